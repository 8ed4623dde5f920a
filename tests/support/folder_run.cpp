/*
 * Prepares a temporary home with two folders, runs the program on them with a list of shell
 * commands, and reads back the files it left. Put and Host set up the input before Run, and
 * Output, File and Read look at the results after it.
 */
#include "support/folder_run.h"

#include <cstdlib>

#include <gtest/gtest.h>

FolderRun::FolderRun()
{
    Host("mkdir DIR OUT");
}

void FolderRun::Put(const std::string& name, const std::string& contents) const
{
    m_home.Write("DIR/" + name, contents);
}

void FolderRun::Host(const std::string& command) const
{
    // The quotes keep a home path with spaces whole; && stops the command from running elsewhere
    // when cd fails.
    const std::string line = "cd '" + m_home.Path() + "' && " + command;
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
}

void FolderRun::Run(const std::vector<std::string>& commands, const std::vector<std::string>& extra)
{
    // The mounts and the change to C: go first, since the test's commands rely on them.
    std::vector<std::string> lines
        = {"mount c " + m_home.File("DIR"), "mount d " + m_home.File("OUT"), "c:"};
    lines.insert(lines.end(), commands.begin(), commands.end());
    m_result = RunQuarvoHeadless(m_home.Path(), lines, extra);
}

std::string FolderRun::Output(const std::string& name) const
{
    return m_home.Masked(Read("OUT/" + name));
}

std::string FolderRun::Read(const std::string& name) const
{
    return ReadFileOrMissing(m_home.File(name));
}

std::string ShellGolden(const std::string& name)
{
    return ReadWholeFile(std::string(QUARVO_SOURCE_DIR) + "/tests/shell/golden/" + name);
}

std::string DosLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}
