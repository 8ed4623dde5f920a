/*
 * Checks how a section runs its registered callbacks, turns lines of text into property values,
 * and writes itself out again. The callbacks append to one shared list, so its contents give both
 * which ones ran and in what order; a test using it must clear it first. Property sections split a
 * line into name and value, while line sections keep the text as it came. Shutdowns also run on
 * destruction, which is why some sections live in an inner block that ends before the checks.
 */
#include "config/section.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "support/temp_folder.h"

namespace {
std::vector<std::string> calls;
void InitA(Section*)
{
    calls.push_back("init A");
}
void InitB(Section*)
{
    calls.push_back("init B");
}
void DownA(Section*)
{
    calls.push_back("A");
}
void DownB(Section*)
{
    calls.push_back("B");
}
void DownC(Section*)
{
    calls.push_back("C");
}
// Raises an error where the other callbacks record their call, so it leaves no entry in the list.
void DownFails(Section*)
{
    UTIL_FatalError("cannot release");
}

std::string Written(const Section& section)
{
    TempFolder folder;
    const std::string path = folder.File("body");
    FILE* file = fopen(path.c_str(), "w");
    section.WriteData(file);
    // Closing flushes the buffered output, which must happen before the file is read back.
    fclose(file);
    return ReadWholeFile(path);
}
} // namespace

TEST(Section, ShutdownsRunNewestFirst)
{
    calls.clear();
    {
        Section_line section("autoexec");
        section.RegisterShutdown(DownA, false);
        section.RegisterShutdown(DownB, true);
        section.RegisterShutdown(DownC, false);
        // With false, just the shutdown registered with true runs, and it is then taken off the
        // list. A and C wait for the destructor.
        section.RunShutdowns(false); // only the changeable one
        EXPECT_EQ(calls, std::vector<std::string>({"B"}));
        section.RunShutdowns(false); // it was removed
        EXPECT_EQ(calls.size(), 1u);
    }
    // Destruction runs the rest, newest first.
    EXPECT_EQ(calls, std::vector<std::string>({"B", "C", "A"}));
}

TEST(Section, FailingShutdownDoesNotStopTheOthers)
{
    calls.clear();
    // The capture must span the block's end, because the error is logged while the section is
    // being destroyed.
    testing::internal::CaptureStdout();
    {
        Section_prop section("cpu");
        section.RegisterShutdown(DownA);
        section.RegisterShutdown(DownFails);
        section.RegisterShutdown(DownB);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    // Destruction calls B, then the failing callback, then A, so the error must be caught between
    // calls and must not leave the destructor.
    EXPECT_EQ(calls, std::vector<std::string>({"B", "A"}));
    EXPECT_NE(log.find("cannot release"), std::string::npos);
}

TEST(Section, InitsRunInOrderOrOnlyChangeable)
{
    calls.clear();
    Section_prop section("dos");
    section.RegisterInit(InitA, false);
    section.RegisterInit(InitB, true);
    section.RunInits(true);
    // Unlike shutdowns, inits stay registered after running: true runs both, and false then runs B
    // a second time.
    section.RunInits(false);
    EXPECT_EQ(calls, std::vector<std::string>({"init A", "init B", "init B"}));
}

TEST(Section, HandleLineSplitsTrimsAndUnquotes)
{
    Section_prop section("s");
    section.DefineString("machine", CHANGE_ALWAYS, "x");
    section.DefineInt("memsize", CHANGE_ALWAYS, 16);
    section.DefineString("a", CHANGE_ALWAYS, "");

    struct Case {
        const char* line;
        bool result;
        const char* property;
        const char* value;
    };
    // The line is split at the first equals sign, so "a=b=c" stores "b=c". One matching pair of
    // quotes is removed and blanks inside it are trimmed too; mismatched quotes or a single one
    // stay in the value. The last three lines are refused, and "a" still holding "b=c" shows they
    // changed nothing.
    const Case cases[] = {
        {"machine = svga ", true, "machine", "svga"},
        {"MemSize=32", true, "memsize", "32"},
        {"machine=\"svga_s3\"", true, "machine", "svga_s3"},
        {"machine='svga_s3'", true, "machine", "svga_s3"},
        {"machine=\"svga_s3'", true, "machine", "\"svga_s3'"},
        {"machine=\"\"", true, "machine", ""},
        {"machine=\" padded \"", true, "machine", "padded"},
        {"machine=\"", true, "machine", "\""},
        {"a=b=c", true, "a", "b=c"},
        {"=5", false, "a", "b=c"},
        {"no equals sign", false, "a", "b=c"},
        {"unknown=1", false, "a", "b=c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(section.HandleLine(c.line), c.result);
        EXPECT_EQ(section.ValueText(c.property), c.value);
    }
}

TEST(Section, ReadersMatchExactly)
{
    Section_prop section("s");
    section.DefineInt("memsize", CHANGE_ALWAYS, 16);
    section.DefineHex("sbbase", CHANGE_ALWAYS, 0x220);
    section.DefineBool("xms", CHANGE_ALWAYS, true);
    section.DefinePath("language", CHANGE_ALWAYS, "");
    // The second definition is kept as a property of its own. Lookups stop at the first, but
    // writing the section puts out both.
    section.DefineInt("memsize", CHANGE_ALWAYS, 99); // shadowed by the first

    EXPECT_EQ(section.ReadInt("memsize"), 16);
    // A name that is not found, here because of its case, gives zero or an empty text. A name
    // found with the wrong kind throws instead, as "sbbase" does below.
    EXPECT_EQ(section.ReadInt("MemSize"), 0);
    EXPECT_EQ(section.ReadHex("sbbase"), 0x220u);
    EXPECT_TRUE(section.ReadBool("xms"));
    EXPECT_EQ(section.ReadString("nothing"), "");
    EXPECT_EQ(section.ReadDouble("nothing"), 0.0);
    EXPECT_NE(section.ReadPath("language"), nullptr);
    EXPECT_EQ(section.ReadPath("memsize"), nullptr); // another class
    EXPECT_EQ(section.ReadMultiValue("memsize"), nullptr);
    EXPECT_THROW(section.ReadInt("sbbase"), Value::WrongType);
    EXPECT_EQ(section.ValueText("MEMSIZE"), "16"); // ignoring case
    EXPECT_EQ(section.ValueText("nothing"), "PROP_NOT_EXIST");
    EXPECT_EQ(section.PropertyAt(1)->Name(), "sbbase");
    // Positions count from 0 in order of definition; the five properties, duplicate included, end
    // at index 4.
    EXPECT_EQ(section.PropertyAt(5), nullptr);
    EXPECT_EQ(Written(section), "memsize=16\nsbbase=220\nxms=true\nlanguage=\nmemsize=99\n");
}

TEST(Section, LineSectionKeepsLinesAsGiven)
{
    Section_line section("autoexec");
    EXPECT_TRUE(section.HandleLine("mount c /home/games"));
    EXPECT_TRUE(section.HandleLine("  c:"));
    // Indentation survives and a newline is added after every line.
    EXPECT_EQ(section.Text(), "mount c /home/games\n  c:\n");
    EXPECT_EQ(section.ValueText("mount"), "PROP_NOT_EXIST");
    EXPECT_EQ(Written(section), section.Text());
}
