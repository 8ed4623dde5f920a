// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/quarvo-frontend-XXXXXX";
        const char* made = mkdtemp(pattern);
        // An empty path marks a failed creation, and the destructor then removes nothing.
        m_path = made ? made : "";
    }
    ~TempDir()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    // A copy's destructor would delete the folder while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string Write(const std::string& name, const std::string& contents) const
    {
        std::ofstream out(File(name), std::ios::binary);
        out << contents;
        return File(name);
    }

private:
    std::string m_path;
};

// A missing file reads as an empty string, so use FileExists to tell it from an empty one.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

inline bool FileExists(const std::string& path)
{
    std::ifstream in(path);
    return in.good();
}
