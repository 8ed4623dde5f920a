// Parsing file names into FCBs (int 21h AH=29h): the drive letter against the
// mounted drives, '*' and '?', the separator skip and the fields the flags
// keep, with the result code and how far SI moved.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/drives/dos_drive.h"
#include "support/dos_machine.h"
#include "support/fake_drive.h"
#include "support/int21_calls.h"

using dos_machine::DosMachine;
using dos_machine::Int21Call;
using dos_machine::Int21Calls;

// All cases are laid out in guest memory first and run as one batch; the results are then matched
// to the cases by index. AL is 01h when a '?' was stored, FFh for a drive that is not mounted and
// 00h otherwise.
TEST(DosParseFcbName, FieldsFlagsAndResults)
{
    struct Case {
        std::string text;
        uint8_t flags;
        uint8_t result;
        // Counts from the first character of the text, leading blanks included, and covers
        // characters that were read but not stored. "LONGFILENAME.TEXT rest" gives 12 + 1 + 4 =
        // 17, although only 8 and 3 characters are kept.
        uint16_t consumed;
        std::string fcb; // drive byte as a digit, then the 11 name bytes
        const char* why;
    };
    // Leading blanks are skipped even without bit 0, which is why "  ;file.c" still moves SI by 2
    // before ';' stops it. An unmounted drive does not stop the parse: "c:*.txt" still stores
    // drive 3 and the whole name.
    const Case cases[] = {
        {"a:*.txt", 0x00, 0x01, 7, "1????????TXT", "'*' fills the name with '?'"},
        {"c:*.txt", 0x00, 0xFF, 7, "3????????TXT", "C: is not mounted"},
        {"  ;file.c", 0x01, 0x00, 9, "0FILE    C  ", "bit 0 skips one separator"},
        {"  ;file.c", 0x00, 0x00, 2, "0           ", "without it ';' ends the parse"},
        {".BAK", 0x04, 0x00, 4, "0OLDNAME BAK", "bit 2 keeps the name"},
        {"new", 0x08, 0x00, 3, "0NEW     EXT", "bit 3 keeps the extension"},
        {"new", 0x00, 0x00, 3, "0NEW        ", "without it the extension is blanked"},
        {"x.y", 0x02, 0x00, 3, "5X       Y  ", "bit 2 keeps the drive byte"},
        {"x.y", 0x00, 0x00, 3, "0X       Y  ", "without it the drive byte is 0"},
        {"LONGFILENAME.TEXT rest", 0x00, 0x00, 17, "0LONGFILETEX", "long fields are cut"},
        {"ab?d.e*", 0x00, 0x01, 7, "0AB?D    E??", "'?' in the name, '*' in the extension"},
        {"abcdefgh?.x", 0x00, 0x00, 11, "0ABCDEFGHX  ",
            "a '?' beyond the eighth place is not stored"},
        {"b:", 0x00, 0x00, 2, "2           ", "a drive alone"},
        {"\x83:x", 0x00, 0x00, 3, "1X          ", "code page 437 a-circumflex is A:"},
        {"::x", 0x00, 0x00, 2, "0           ", "a terminator before ':' gives nothing"},
        {"a b", 0x00, 0x00, 1, "0A          ", "a blank ends the name"},
        {"=x", 0x01, 0x00, 2, "0X          ", "'=' is a separator"},
        {"a/b", 0x00, 0x00, 1, "0A          ", "'/' ends the name"},
    };

    DosMachine machine;
    // The slots must be filled before the calls run, because the result code depends on which
    // drives are mounted.
    dos_drive_slots[0] = new FakeDrive; // A:
    dos_drive_slots[1] = new FakeDrive; // B:
    Int21Calls program(machine);
    std::vector<Int21Call> calls;
    std::vector<uint16_t> texts;
    std::vector<uint16_t> fcbs;
    for (const Case& c : cases) {
        texts.push_back(program.Place(c.text));
        // An FCB that already holds drive 5, a name and an extension.
        const uint16_t fcb = program.Reserve(0x28);
        // The old contents make a kept field differ from a blanked one. The hex escape ends at 'O'
        // because that is no hex digit; a name starting with A to F would be swallowed by it.
        program.PutText(fcb, "\x05OLDNAME EXT");
        // Nonzero bytes at 0Ch to 0Fh let the last check show that the call cleared them.
        program.PutBytes(uint16_t(fcb + 0x0C), {0x12, 0x34, 0x56, 0x78});
        fcbs.push_back(fcb);
        // The flags go in AL, so flags 04h make AX 2904h; the text's offset goes in SI and the
        // FCB's in DI.
        calls.push_back({uint16_t(0x2900 | c.flags), 0, 0, 0, texts.back(), fcb});
    }
    const auto results = program.Run(calls);
    // The loop indexes `cases`, `texts` and `fcbs` by result number, so a different count has to
    // end the test here.
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text + ": " + c.why);
        EXPECT_EQ(results[i].ax & 0xFF, c.result);
        EXPECT_EQ(results[i].si, texts[i] + c.consumed);
        const auto bytes = program.BytesAt(fcbs[i], 16);
        EXPECT_EQ(char('0' + bytes[0]) + std::string(bytes.begin() + 1, bytes.begin() + 12), c.fcb);
        // The OR of the four bytes is zero only if every one of them is.
        EXPECT_EQ(bytes[0x0C] | bytes[0x0D] | bytes[0x0E] | bytes[0x0F], 0)
            << "the current block and the record size are cleared";
    }
}
