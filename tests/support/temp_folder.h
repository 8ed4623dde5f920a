// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

class TempFolder {
public:
    // mkdtemp's template: every folder's path has its length.
    static constexpr char PATTERN[] = "/tmp/quarvo-test-XXXXXX";

    TempFolder()
    {
        char pattern[sizeof(PATTERN)];
        std::memcpy(pattern, PATTERN, sizeof(PATTERN));
        const char* made = mkdtemp(pattern);
        m_path = made ? made : "";
    }
    ~TempFolder()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // The text with this folder's path written as PATTERN, so that what a run
    // writes about its files compares with a golden text.
    std::string Masked(std::string text) const;

    // Writes the bytes exactly as given (no line-end conversion).
    std::string Write(const std::string& name, const std::string& contents) const
    {
        const std::string path = File(name);
        std::ofstream out(path, std::ios::binary);
        out << contents;
        return path;
    }

private:
    std::string m_path;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// The same, or "<missing>" when there is no such file: a check that a run
// wrote nothing there then does not pass on an empty file.
inline std::string ReadFileOrMissing(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Every `from` in `text` becomes `to` (a replacement is not searched again).
inline void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

inline std::string TempFolder::Masked(std::string text) const
{
    ReplaceAll(text, m_path, PATTERN);
    return text;
}
