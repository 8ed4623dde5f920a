// Directory searches (int 21h AH=4Eh/4Fh) on drive Z:: newest file first, the
// 8.3 pattern rules, the volume label, the drive's single search position,
// and the end of a search.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/drives/virtual_drive.h"
#include "dos/dta.h"
#include "dos/guest_record.h"
#include "support/dos_machine.h"
#include "support/int21_calls.h"

using dos_machine::DosMachine;
using dos_machine::Int21Calls;

namespace {

// Registers a handful of files on drive Z:, then drives find-first and find-next through guest int
// 21h calls and compares the names, sizes and attributes left in the guest's transfer area. The
// fixture gives each test its own machine, calling program and transfer area; one helper makes a
// single call, another repeats it until an error. README.TXT is registered twice with texts of
// different length, so a size tells which entry answered. The last test checks the same
// newest-first order through open and seek instead of a search.
const std::string OLD_README = "the first readme";
const std::string NEW_README = "a newer one";
const std::string SMALL = "x";

class ZSearch : public testing::Test {
protected:
    ZSearch()
        : m_program(m_machine)
    {
        // Only these files: not the ones the system registers (programs, AUTOEXEC.BAT).
        VDRIVE_ClearFiles();
        // Goes in first, so it must come last in a listing; the second README.TXT below is added
        // beside it and does not replace it.
        Register("README.TXT", OLD_README);
        for (const char* name : {"A", "AB", "ABC", "A.TXT"})
            Register(name, SMALL);
        Register("README.TXT", NEW_README);
        m_dta = m_program.Reserve(0x40);
        // AH=1Ah makes m_dta the transfer area. It must run before the first search, because
        // Found() reads its results from there.
        m_program.Run({{0x1A00, 0, 0, m_dta}});
    }

    void Register(const char* name, const std::string& data)
    {
        // Only a pointer and a length are passed; the callers use namespace-scope strings, which
        // outlive the machine.
        VDRIVE_RegisterFile(
            name, reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
    }

    // One call; the name found, or "error N".
    std::string Step(uint16_t ax, uint16_t cx = 0, const std::string& pattern = "")
    {
        // Find-next takes no name, so an empty pattern places nothing in the guest and leaves the
        // offset at 0.
        const uint16_t text = pattern.empty() ? 0 : m_program.Place(pattern);
        const auto results = m_program.Run({{ax, 0, cx, text}});
        if (results.size() != 1)
            return "no result";
        if (results[0].Carry())
            return "error " + std::to_string(results[0].ax);
        return Found().name;
    }
    // Reads the fixture's own area, whichever one is current, so a search made into another area
    // has to be read separately.
    DtaResult Found() const { return GuestDta(DOS_Linear(m_program.Psp(), m_dta)).ReadResult(); }

    // The first name and every next one up to the end of the search.
    std::vector<std::string> All(uint16_t mask, const std::string& pattern)
    {
        // The closing error stays in the list, so an expected list also checks how the search
        // ended. A failed first call gives a list of one.
        std::vector<std::string> names = {Step(0x4E00, mask, pattern)};
        // The longest expected list has 8 entries; the limit of 20 stops a search that never
        // reports its end.
        while (names.size() < 20 && names.back().rfind("error", 0) != 0)
            names.push_back(Step(0x4F00));
        return names;
    }

    // Declared before m_program, which is constructed from it and must be destroyed first.
    DosMachine m_machine;
    Int21Calls m_program;
    uint16_t m_dta = 0;
};

} // namespace

TEST_F(ZSearch, PatternsMatchAsEightDotThree)
{
    struct Case {
        uint16_t mask;
        std::string pattern;
        std::vector<std::string> names;
        const char* why;
    };
    // Names compare as blank-padded fields: "A?" accepts "A" because its second character is a
    // blank, but refuses "ABC", whose third character meets a blank in the pattern.
    const Case cases[] = {
        {0x00, "Z:\\*.*", {"README.TXT", "A.TXT", "ABC", "AB", "A", "README.TXT", "error 18"},
            "every file, the newest first, and 18 after the last"},
        {0x00, "Z:\\A?", {"AB", "A", "error 18"}, "? also matches the blank padding"},
        {0x00, "Z:\\*", {"ABC", "AB", "A", "error 18"},
            "no extension in the pattern: none in the name"},
        {0x00, "Z:\\*.TXT", {"README.TXT", "A.TXT", "README.TXT", "error 18"}, "by extension"},
        {0x00, "z:\\abc", {"ABC", "error 18"}, "a plain name ignores case"},
        {0x00, "Z:\\NONE.*", {"error 18"}, "nothing matches"},
        {0x08, "Z:\\*.*",
            {"QUARVO", "README.TXT", "A.TXT", "ABC", "AB", "A", "README.TXT", "error 18"},
            "mask 08h gives the label, then the files"},
        {0x08, "Z:\\NONE", {"QUARVO", "error 18"}, "whatever the pattern; no file follows"},
        {0x08, "Z:\\", {"QUARVO", "error 18"}, "also for the drive root"},
        {0x00, "Z:\\", {"error 18"}, "the root with another mask names nothing"},
        {0x1E, "Z:\\Q*", {"QUARVO", "error 18"},
            "a mask with 08h among others: the label when it matches"},
        {0x1E, "Z:\\A.*", {"A.TXT", "A", "error 18"}, "and not when it does not"},
    };
    // The cases share one machine, so each find-first also has to restart a search that the case
    // before ran to its end.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + ": " + c.why);
        EXPECT_EQ(All(c.mask, c.pattern), c.names);
    }
}

TEST_F(ZSearch, FoundEntriesCarryTheFileData)
{
    EXPECT_EQ(Step(0x4E00, 0, "Z:\\README.TXT"), "README.TXT");
    DtaResult found = Found();
    EXPECT_EQ(found.size, NEW_README.size());
    // Register() passes no date or time, so these are the fixed stamps the drive gives by itself.
    EXPECT_EQ(found.date, 0x2D41);
    EXPECT_EQ(found.time, 0x645C);
    EXPECT_EQ(found.attributes, 0x20);
    EXPECT_EQ(Step(0x4F00), "README.TXT") << "the older entry, hidden from lookups";
    EXPECT_EQ(Found().size, OLD_README.size());
    EXPECT_EQ(Step(0x4E00, 0x08, "Z:\\"), "QUARVO");
    found = Found();
    EXPECT_EQ(found.attributes, 0x08);
    EXPECT_EQ(found.size, 0u);
    EXPECT_EQ(Step(0x4E00, 0, "CON"), "CON") << "a device is found as itself";
    EXPECT_EQ(Found().attributes, 0x40);
}

TEST_F(ZSearch, OneSearchPositionForTheDrive)
{
    const uint16_t second_dta = m_program.Reserve(0x40);
    EXPECT_EQ(Step(0x4E00, 0, "Z:\\*.*"), "README.TXT");
    // A second search in another transfer area starts the drive's position
    // again; the first one then goes on from where the second stopped.
    m_program.Run({{0x1A00, 0, 0, second_dta}});
    // Made without Step(), which would read the name from m_dta and not from the second area.
    const auto second = m_program.Run({{0x4E00, 0, 0, m_program.Place("Z:\\AB*")}});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_FALSE(second[0].Carry());
    EXPECT_EQ(
        GuestDta(DOS_Linear(m_program.Psp(), second_dta)).ReadResult().name, std::string("ABC"));
    m_program.Run({{0x1A00, 0, 0, m_dta}});
    // The order is README.TXT, A.TXT, ABC, AB, A, README.TXT. The second search stopped at ABC, so
    // AB follows; a position kept per area would give A.TXT.
    EXPECT_EQ(Step(0x4F00), "AB");
    // "AB*" would refuse this name, so the first search has kept its own pattern although the
    // position is shared.
    EXPECT_EQ(Step(0x4F00), "A");
}

TEST_F(ZSearch, LookupsTakeTheNewestEntry)
{
    const uint16_t name = m_program.Place("Z:\\README.TXT");
    auto size = [&]() {
        // Opens the file, seeks 0 bytes from its end, which returns the length in AX, and closes
        // it.
        const auto results = m_program.Run({{0x3D00, 0, 0, name}, {0x4202, 0, 0, 0}, {0x3E00, 0}});
        // FFFFh stands for a failed open; it cannot be mistaken for the real lengths, 11 and 16.
        return results.size() == 3 && !results[0].Carry() ? results[1].ax : 0xFFFF;
    };
    EXPECT_EQ(size(), NEW_README.size());
    VDRIVE_UnregisterFile("readme.txt");
    EXPECT_EQ(size(), NEW_README.size()) << "unregistering needs the exact name";
    // Each call takes away one entry, the newest of that name, so two are needed before the name
    // is gone.
    VDRIVE_UnregisterFile("README.TXT");
    EXPECT_EQ(size(), OLD_README.size()) << "the older entry shows again";
    VDRIVE_UnregisterFile("README.TXT");
    EXPECT_EQ(size(), 0xFFFF) << "and then none";
}
