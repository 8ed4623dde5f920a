// The executable memory of translated code: both forms run code written
// through them, no mapping of the process is ever writable and executable,
// the area lies within RIP reach of the guest state and a guard page follows.
// The code cache's own area carries the link stubs and the entry thunk.
#include "recompiler/code_area.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "machine/cpu/registers.h"
#include "recompiler/block_exit.h"
#include "recompiler/code_cache.h"

namespace {

struct Mapping {
    uintptr_t start = 0;
    uintptr_t end = 0;
    std::string rights;
};

// The mapping of /proc/self/maps that holds `address`, or one with empty rights.
Mapping MappingOf(const void* address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, rights;
        fields >> range >> rights;
        const size_t dash = range.find('-');
        Mapping m {std::stoull(range.substr(0, dash), nullptr, 16),
            std::stoull(range.substr(dash + 1), nullptr, 16), rights};
        if (at >= m.start && at < m.end)
            return m;
    }
    return {};
}

// Every mapping of the process that is writable and executable at once.
std::string WritableExecutableMappings()
{
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, rights;
        fields >> range >> rights;
        if (rights.size() >= 3 && rights[1] == 'w' && rights[2] == 'x')
            found += line + "\n";
    }
    return found;
}

int64_t DistanceFromGuestState(const void* address)
{
    return int64_t(reinterpret_cast<uintptr_t>(address))
        - int64_t(reinterpret_cast<uintptr_t>(&guest_registers));
}

TEST(CodeArea, BothFormsRunCodeAndAreNeverWritableAndExecutable)
{
    for (CodeAreaForm form : {CodeAreaForm::Views, CodeAreaForm::Switched}) {
        SCOPED_TRACE(form == CodeAreaForm::Views ? "memfd views" : "switched mapping");
        DynrecCodeArea area;
        ASSERT_TRUE(DYNREC_MapCodeArea(area, 3 * 4096 + 100, form));
        EXPECT_EQ(area.size, 4u * 4096);
        EXPECT_EQ(area.form, form);

        // mov eax, 1234h; ret -- written into the area's last page.
        const uint8_t code[] = {0xB8, 0x34, 0x12, 0x00, 0x00, 0xC3};
        uint8_t* const exec = area.exec + 3 * 4096;
        DYNREC_BeginCodeWrite(area);
        EXPECT_EQ(WritableExecutableMappings(), "");
        std::memcpy(DYNREC_WritableByte(area, exec), code, sizeof(code));
        DYNREC_EndCodeWrite(area);
        EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(exec)(), 0x1234u);

        EXPECT_EQ(MappingOf(exec).rights.substr(0, 3), "r-x");
        EXPECT_EQ(MappingOf(area.exec + area.size).rights.substr(0, 3), "---")
            << "a guard page follows the area";
        EXPECT_LE(std::llabs(DistanceFromGuestState(area.exec)), DYNREC_AREA_REACH);
        EXPECT_LE(std::llabs(DistanceFromGuestState(area.exec + area.size)), DYNREC_AREA_REACH);
        EXPECT_EQ(WritableExecutableMappings(), "");
        DYNREC_UnmapCodeArea(area);
        EXPECT_EQ(area.exec, nullptr);
    }
}

TEST(CodeArea, SwitchedFormIsWritableOnlyBetweenBeginAndEnd)
{
    DynrecCodeArea area;
    ASSERT_TRUE(DYNREC_MapCodeArea(area, 4096, CodeAreaForm::Switched));
    DYNREC_BeginCodeWrite(area);
    DYNREC_BeginCodeWrite(area); // nested, as a stub write inside a translation
    DYNREC_EndCodeWrite(area);
    EXPECT_EQ(MappingOf(area.exec).rights.substr(0, 3), "rw-") << "still inside the outer write";
    DYNREC_EndCodeWrite(area);
    EXPECT_EQ(MappingOf(area.exec).rights.substr(0, 3), "r-x");
    DYNREC_UnmapCodeArea(area);
}

TEST(CodeArea, CacheStubPageHoldsLinkStubsAndEntryThunk)
{
    DYNREC_CacheInit(true);
    ASSERT_TRUE(dynrec_cache.initialised);
    const uint8_t* const stubs = dynrec_cache.area.exec;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stubs) % 4096, 0u);
    const struct {
        uint32_t offset;
        std::vector<uint8_t> bytes;
    } expected[] = {
        {0x00, {0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3}},
        {0x20, {0xB8, 0x03, 0x00, 0x00, 0x00, 0xC3}},
        // push rbx, rbp, r12, r13, r14, r15: the host registers generated code
        // keeps guest registers in
        {0x40, {0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.offset);
        EXPECT_EQ(
            std::vector<uint8_t>(stubs + e.offset, stubs + e.offset + e.bytes.size()), e.bytes);
    }
    EXPECT_EQ(dynrec_cache.link_blocks[0].code, stubs + 0x00);
    EXPECT_EQ(dynrec_cache.link_blocks[1].code, stubs + 0x20);
    // The thunk calls what its argument points at: here slot 1's link stub.
    EXPECT_EQ(dynrec_cache.entry_thunk(dynrec_cache.link_blocks[1].code), BLOCK_EXIT_LINK1);
    EXPECT_EQ(WritableExecutableMappings(), "");
    EXPECT_LE(std::llabs(DistanceFromGuestState(stubs + DYNREC_AREA_SIZE)), DYNREC_AREA_REACH);
}

} // namespace
