// DOS path names through int 21h AH=60h (the true name): upper case, blanks
// dropped, '/' as '\', runs of dots, 8.3 cutting, the characters a name may
// hold, and the 80-character limits, with the error each fault reports.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/drives/dos_drive.h"
#include "support/dos_machine.h"
#include "support/int21_calls.h"
#include "support/memory_drive.h"

using dos_machine::DosMachine;
using dos_machine::Int21Call;
using dos_machine::Int21Calls;

namespace {

struct PathCase {
    std::string path;
    // Even the root has the true name "C:\", so an empty string can never be a successful result
    // and is free to mark failure.
    std::string true_name; // empty: the call fails
    // Expected in AX with carry set; it is not compared when the call succeeds. Code 2 is file not
    // found and 3 is path not found.
    uint16_t error;
    const char* why;
};

// Builds the inputs around the length limit, where blanks count although they are dropped from the
// result. "\A", 76 blanks and "B" make 2 + 76 + 1 = 79 characters after the drive.
std::string Blanks(size_t count)
{
    return std::string(count, ' ');
}

} // namespace

// The call works on the text of the path: names such as C:\X succeed although no such file is
// added to the drive.
TEST(DosPaths, TrueNameOfEveryKind)
{
    DosMachine machine;
    auto* c = new MemoryDrive;
    for (const char* dir : {"A", "A\\B", "A\\B\\C", "DIR"})
        c->AddDirectory(dir);
    // Three levels are needed to tell the dot runs apart: from A\B\C, ".." leaves A\B and "..."
    // leaves A.
    c->SetCurrentDir("A\\B\\C");
    // Slots count from A: as 0, so slot 2 is C: and slot 3 is D:.
    dos_drive_slots[2] = c;
    // D: stands in a directory 71 characters deep.
    auto* d = new MemoryDrive;
    // Eight names of eight letters and seven separators make 71 characters. A further separator
    // and ABCDEFG give 79, which still passes; ABCDEFGH gives 80 and fails. The count leaves out
    // the leading "D:\".
    d->SetCurrentDir(
        "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH");
    dos_drive_slots[3] = d;

    const std::vector<PathCase> cases = {
        {"z:/dir/../file.txt", "Z:\\FILE.TXT", 0, "'/' is '\\', '..' goes up, upper case"},
        {"C:\\A B.TXT", "C:\\AB.TXT", 0, "blanks are dropped wherever they stand"},
        {"C:\\LONGFILENAME.TEXT", "C:\\LONGFILE.TEX", 0, "name cut to 8, extension to 3"},
        {"C:...", "C:\\A", 0, "three dots go up two levels from A\\B\\C"},
        {"C:..", "C:\\A\\B", 0, "two dots go up one level"},
        {"C:...\\X", "C:\\A\\X", 0, "and the path goes on from there"},
        {"C:\\..\\..\\X", "C:\\X", 0, "above the root stays at the root"},
        {"C:\\A\\.\\\\B", "C:\\A\\B", 0, "'.' and empty components change nothing"},
        {"C:X", "C:\\A\\B\\C\\X", 0, "relative to the drive's current directory"},
        {"C:\\", "C:\\", 0, "the root"},
        {"C:\\{A}~!#.$%&", "C:\\{A}~!#.$%&", 0, "symbols a name may hold"},
        {"C:\\*.?", "C:\\*.?", 0, "wildcards pass"},
        {"C:\\\xE5X", "C:\\\xE5X", 0, "code page letters DOS accepts"},
        {"C:\\A\"B", "", 3, "a double quote"},
        {"C:\\A|B", "", 3, "a bar"},
        {"C:\\\x80X", "", 3, "a code page letter DOS refuses"},
        {"C:\\A.B.C", "", 2, "two dots in the last component"},
        {"C:\\A.B.C\\D", "", 3, "two dots in a directory"},
        {"", "", 2, "an empty path"},
        {" X", "", 2, "a path that starts with a blank"},
        {"Q:\\X", "", 3, "a drive that is not mounted"},
        {"1:\\X", "", 3, "no drive letter"},
        {"C:\\A" + Blanks(76) + "B", "C:\\AB", 0, "79 characters after the drive"},
        {"C:\\A" + Blanks(77) + "B", "", 3, "80 characters, the last no blank"},
        {"C:\\A" + Blanks(78), "C:\\A", 0, "80 characters ending in a blank"},
        {"C:\\A" + Blanks(78) + "B", "C:\\A", 0, "the 81st is ignored after a blank 80th"},
        {"C:\\A" + Blanks(77) + "BC", "", 3, "81 characters, the 80th no blank"},
        {"D:ABCDEFG", std::string("D:\\") + d->current_dir + "\\ABCDEFG", 0,
            "a result of 79 characters"},
        {"D:ABCDEFGH", "", 3, "a result of 80 characters"},
    };

    Int21Calls program(machine);
    std::vector<Int21Call> calls;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Every case has a 100h-byte page for its path and another for its result, ample for the
        // longest path of 83 characters. Result offsets stay within 16 bits for up to 96 cases,
        // the last page then being FF00h.
        const uint16_t in = uint16_t(Int21Calls::DATA + i * 0x100);
        const uint16_t out = uint16_t(0xA000 + i * 0x100);
        program.PutText(in, cases[i].path);
        // The result starts out empty, so a call that reports success without writing a name is
        // caught by the comparison.
        program.PutText(out, "");
        // The last two values are the offsets of the path and of the result buffer, which function
        // 60h takes in SI and DI.
        calls.push_back({0x6000, 0, 0, 0, in, out});
    }
    const auto results = program.Run(calls);
    // The loop below indexes the results by case number, so a run that returned fewer must stop
    // here.
    ASSERT_EQ(results.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].why);
        if (cases[i].true_name.empty()) {
            EXPECT_TRUE(results[i].Carry());
            EXPECT_EQ(results[i].ax, cases[i].error);
        } else {
            EXPECT_FALSE(results[i].Carry());
            // The offset must be computed as it was when the calls were set up, or the name of
            // another case would be read.
            EXPECT_EQ(program.TextAt(uint16_t(0xA000 + i * 0x100)), cases[i].true_name);
        }
    }
}
