// The real program, headless, over a host folder: DIR below a temporary HOME
// is mounted as C: (the current drive) and OUT as D:, so that what a run
// prints into files on D: changes no listing of C:.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

class FolderRun {
public:
    FolderRun();
    // A file of DIR, written as given.
    void Put(const std::string& name, const std::string& contents) const;
    // A host shell command run in HOME; the test fails when it fails.
    void Host(const std::string& command) const;
    // mount c DIR, mount d OUT, c:, the commands, -exit (each a -c line);
    // `extra` goes to the program's command line before -exit.
    void Run(const std::vector<std::string>& commands, const std::vector<std::string>& extra = {});
    // A file of OUT (with HOME written as /tmp/quarvo-test-XXXXXX, the same
    // length), of DIR, or of HOME; "<missing>" when there is none.
    std::string Output(const std::string& name) const;
    std::string File(const std::string& name) const { return Read("DIR/" + name); }
    std::string Read(const std::string& name) const;
    const std::string& Home() const { return m_home.Path(); }
    const ChildResult& Result() const { return m_result; }

private:
    TempFolder m_home;
    ChildResult m_result;
};

// A file of tests/shell/golden.
std::string ShellGolden(const std::string& name);
// Lines of a DOS text file, each ended with CR LF.
std::string DosLines(const std::vector<std::string>& lines);
