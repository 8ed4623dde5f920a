// shell/autoexec.h -- AUTOEXEC.BAT, composed in memory and served from drive
// Z:. Its lines come from the "autoexec" section, the host command line (-c,
// a file or folder to start) and the devices that announce themselves with
// SET lines; each contributor holds its line as an AutoexecLine.
#pragma once

#include <string>

class BatchFile;
class Section;

class AutoexecLine {
public:
    AutoexecLine() = default;
    ~AutoexecLine() { Remove(); }
    AutoexecLine(const AutoexecLine&) = delete;
    AutoexecLine& operator=(const AutoexecLine&) = delete;

    // The line goes at the end (Append) or the front (Prepend) of the file.
    // A "set NAME=value" line added while the first shell runs sets the
    // variable in its environment at once. Fatal when the object holds a line.
    void Append(const std::string& text);
    void Prepend(const std::string& text);
    // Takes the line (and every equal copy) out of the file; a SET line's
    // variable leaves the first shell's environment.
    void Remove();
    const std::string& Text() const { return m_text; }

private:
    bool m_installed = false;
    std::string m_text;
};

// Composes the image from the lines and registers it on Z: again (while the
// first shell runs).
void AUTOEXEC_Rebuild();
// The image as it stands (for tests and the first registration).
const char* AUTOEXEC_Image();

// Whether the batch file is AUTOEXEC.BAT on a line that came from a -c
// command: a batch file that line starts returns to AUTOEXEC.BAT, as if
// CALLed, so the lines after it (the "exit" of -exit) still run.
bool AUTOEXEC_IsCommandLineAt(const BatchFile& batch);

void AUTOEXEC_Startup(Section* section);
