// The bounded whole-file reader at its edges: the cap itself, one byte past
// it, an empty file, a missing one (no log line) and a file with more bytes
// than its size says. Files that are no regular file are refused through the
// real program in tests/robustness.
#include "config/host_file.h"

#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

TEST(HostFile, ReadsUpToTheCap)
{
    TempFolder folder;
    constexpr size_t CAP = 200000; // several read pieces
    struct Case {
        const char* name;
        size_t size; // bytes written; SIZE_MAX: no file
        HostFileRead result;
        const char* log; // expected refusal text, "" for no log line
    };
    const Case cases[] = {
        {"at-cap.conf", CAP, HostFileRead::Read, ""},
        {"past-cap.conf", CAP + 1, HostFileRead::Refused,
            "HOST: test file FOLDER/past-cap.conf not read: it holds 200001 bytes, more than "
            "the 200000 a test file may have\n"},
        {"empty.conf", 0, HostFileRead::Read, ""},
        {"missing.conf", SIZE_MAX, HostFileRead::Missing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        for (size_t i = 0; c.size != SIZE_MAX && i < c.size; ++i)
            bytes.push_back(char('a' + i % 26));
        if (c.size != SIZE_MAX)
            folder.Write(c.name, bytes);
        std::string contents = "left over";
        testing::internal::CaptureStdout();
        const HostFileRead result
            = HOST_ReadWholeFile(folder.File(c.name), CAP, "test file", contents);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(contents, c.result == HostFileRead::Read ? bytes : "");
        std::string want = c.log;
        const size_t at = want.find("FOLDER");
        if (at != std::string::npos)
            want.replace(at, 6, folder.Path());
        EXPECT_EQ(log, want);
    }
}

// A regular file whose size is not known beforehand (the kernel's files under
// /proc report 0) is read to its end but cut off one byte past the cap, as a
// file that grows while it is read would be.
TEST(HostFile, SizeZeroFileWithMoreBytesIsStillCapped)
{
    std::string contents;
    testing::internal::CaptureStdout();
    const HostFileRead small = HOST_ReadWholeFile("/proc/self/maps", 16, "test file", contents);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(small, HostFileRead::Refused);
    EXPECT_NE(log.find("it holds at least 17 bytes, more than the 16"), std::string::npos) << log;
    EXPECT_EQ(HOST_ReadWholeFile("/proc/self/maps", HOST_TEXT_FILE_LIMIT, "test file", contents),
        HostFileRead::Read);
    EXPECT_NE(contents.find("[stack]"), std::string::npos);
}

// The writer never waits on a FIFO nobody reads and never writes through a
// name that is no regular file; a regular file is created or emptied.
TEST(HostFile, CreatesOnlyRegularFiles)
{
    TempFolder folder;
    ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.File("folder").c_str(), 0700), 0);
    folder.Write("old.conf", "old contents that are longer");
    struct Case {
        std::string path;
        bool created;
    };
    const Case cases[] = {
        {folder.File("new.conf"), true},
        {folder.File("old.conf"), true},
        {folder.File("fifo"), false},
        {folder.File("folder"), false},
        {"/dev/null", false},
        {folder.File("no/such/folder.conf"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FILE* file = HOST_CreateTextFile(c.path);
        EXPECT_EQ(file != nullptr, c.created);
        if (!file)
            continue;
        std::fputs("[cpu]\n", file);
        std::fclose(file);
        EXPECT_EQ(ReadWholeFile(c.path), "[cpu]\n");
    }
}

} // namespace
