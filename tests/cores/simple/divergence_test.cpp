// Where the simple core differs from the normal core by design: it takes code
// bytes from the RAM array at the linear address, while the normal core reads
// code as data is read, through the low-memory page map and the page handlers.
// Each row runs the same code on both cores and states what each one executes;
// operand reads of the same program still follow the page map on both.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "cores/simple/coresimple.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/page_handler.h"
#include "machine/paging.h"
#include "support/core_harness.h"

namespace {

// A page whose handler keeps its bytes outside the RAM array, as video memory does.
class DetachedPage final : public PageHandler {
public:
    uint8_t ReadByte(LinearAddress address) override { return bytes[address & 0xFFF]; }
    void WriteByte(LinearAddress address, uint8_t value) override
    {
        bytes[address & 0xFFF] = value;
    }
    std::array<uint8_t, MEM_PAGE_SIZE> bytes {};
};
DetachedPage detached_page;

void WriteHost(PhysAddress address, const std::vector<uint8_t>& bytes)
{
    std::memcpy(MEM_HostBase() + address, bytes.data(), bytes.size());
}

// mov ah,11h / mov ah,66h, each followed by HLT: which copy of the code ran.
const std::vector<uint8_t> CODE_11 = {0xB4, 0x11, 0xF4};
const std::vector<uint8_t> CODE_66 = {0xB4, 0x66, 0xF4};

constexpr uint32_t EMS_FRAME_PAGE = 0xE0;
constexpr uint32_t EMS_BACKING_PAGE = 0x150;
constexpr uint32_t VIDEO_PAGE = 0xA0;

class SimpleCoreDivergence : public ::testing::Test {
protected:
    void TearDown() override
    {
        MEM_SetA20(true);
        PAGING_MapLowPage(EMS_FRAME_PAGE, EMS_FRAME_PAGE);
        MEM_RestoreRamHandler(VIDEO_PAGE, 1);
        PAGING_FlushTlb();
    }
};

TEST_F(SimpleCoreDivergence, CodeComesFromTheRamArrayAtTheLinearAddress)
{
    struct Case {
        const char* why;
        void (*prepare)(); // places the code and changes the memory map
        uint16_t cs, ip;
        uint16_t ax_normal, ax_simple;
    };
    const Case cases[] = {
        {"A20 closed: FFFF:3010 is 103000h in the array, but data there wraps to 3000h",
            [] {
                // mov al,[ds:3010h] with DS = FFFFh reads the wrapped byte: the B4
                // of the code at 3000h.
                WriteHost(0x103000, {0xA0, 0x10, 0x30, 0xF4});
                WriteHost(0x3000, {0xB4, 0x55, 0xF4});
                core_harness::SetRealSegment(SEG_DS, 0xFFFF);
                MEM_SetA20(false);
            },
            0xFFFF, 0x3010, 0x5500, 0x00B4},
        {"EMS frame page: code written through the frame goes to the mapped page",
            [] {
                PAGING_MapLowPage(EMS_FRAME_PAGE, EMS_BACKING_PAGE);
                WriteHost(EMS_FRAME_PAGE * MEM_PAGE_SIZE, CODE_11);
                core_harness::WriteBytes(EMS_FRAME_PAGE * MEM_PAGE_SIZE, CODE_66);
                ASSERT_EQ(MEM_HostBase()[EMS_BACKING_PAGE * MEM_PAGE_SIZE + 1], 0x66);
            },
            0xE000, 0, 0x6600, 0x1100},
        {"video memory: code written to the page stays in its handler",
            [] {
                MEM_AssignPageHandler(VIDEO_PAGE, 1, &detached_page);
                PAGING_FlushTlb();
                WriteHost(VIDEO_PAGE * MEM_PAGE_SIZE, CODE_11);
                core_harness::WriteBytes(VIDEO_PAGE * MEM_PAGE_SIZE, CODE_66);
                ASSERT_EQ(detached_page.bytes[1], 0x66);
            },
            0xA000, 0, 0x6600, 0x1100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (const CoreRunFunction core : {CORENORMAL_Run, CORESIMPLE_Run}) {
            const bool simple = core == CORESIMPLE_Run;
            SCOPED_TRACE(simple ? "simple core" : "normal core");
            core_harness::ResetCpu();
            c.prepare();
            core_harness::SetRealSegment(SEG_CS, c.cs);
            reg_eip = c.ip;
            const auto run = core_harness::RunUntilHalt(core, 10);
            EXPECT_TRUE(run.halted);
            EXPECT_EQ(reg_ax, simple ? c.ax_simple : c.ax_normal);
            TearDown();
        }
    }
}

} // namespace
