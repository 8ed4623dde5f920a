// The Tandy DAC sound BIOS (int 1Ah AH=81h-85h) on the DOS machine, on the
// Sound Blaster path: the machine's own card (base 220h, IRQ 7, DMA 1) with a
// recorder on its DSP command port, and the real DMA controller and
// interrupt controllers. The BIOS is set up as on a machine whose Tandy
// sound device asked for it. Time constants follow the Sound Blaster
// Hardware Programming Guide: 256 - 1,000,000 / rate.
#include "bios/tandy_dac.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bios/bios_data_area.h"
#include "machine/dma.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "sound/sblaster.h"
#include "support/dos_machine.h"

namespace {

using dos_machine::DosMachine;

std::vector<uint8_t> dsp_commands;
int dsp_acknowledged = 0;

void RecordDsp(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    dsp_commands.push_back(uint8_t(value));
}

uint64_t AcknowledgeDsp(uint32_t /*port*/, uint32_t /*width*/)
{
    ++dsp_acknowledged;
    return 0xFF;
}

struct Channel1 {
    uint8_t page;
    uint16_t address;
    uint16_t count;
};

Channel1 ReadChannel1()
{
    const Dma8237Channel* channel = DMA_ChannelAt(1);
    return {channel->page_register, channel->base_address, channel->base_count};
}

class TandyDac : public testing::Test {
protected:
    void SetUp() override
    {
        dsp_commands.clear();
        dsp_acknowledged = 0;
        m_dsp.Attach(0x22C, RecordDsp, IO_WIDTH_BYTE);
        m_ack.Attach(0x22E, AcknowledgeDsp, IO_WIDTH_BYTE);
        TANDYDAC_Teardown();
        TANDYDAC_Setup(true);
        m_psp = m_machine.MakePsp();
    }
    void TearDown() override
    {
        m_dsp.Detach();
        m_ack.Detach();
    }
    // int 1Ah with the registers and ES; "AX=hhhh BX=hhhh CX=hhhh DX=hhhh CF=c".
    std::string Call(
        uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0)
    {
        const auto run
            = m_machine.RunIn(m_psp, DosMachine::ReadProgram("dacbios"), {ax, bx, cx, dx, es});
        const std::vector<std::string> lines = run.Lines();
        return lines.empty() ? "no output" : lines[0];
    }
    // IRQ 7 as the card raises it at the end of a page: int 0Fh from a guest.
    void PageEnds()
    {
        const auto run = m_machine.RunIn(m_psp, {0xCD, 0x0F, 0xCB}, {});
        EXPECT_EQ(run.exit_status, -1);
    }

    DosMachine m_machine;
    uint16_t m_psp = 0;
    IO_writeHandler m_dsp;
    IO_readHandler m_ack;
};

TEST_F(TandyDac, PlaysAcrossThePageSplitThroughTheSoundBlaster)
{
    const BiosData bda;
    EXPECT_EQ(bda.Get(BDA_FIELD(tandy_dac_page)), 0xFF) << "set up, idle";
    EXPECT_EQ(Call(0x8100), "AX=00C4 BX=0000 CX=0000 DX=0000 CF=0")
        << "no Tandy DAC port on this path, not busy";

    // 1000 bytes at 1000:FF00 = 1FF00h: 256 bytes to the end of page 1 first.
    EXPECT_EQ(Call(0x8300, 0xFF00, 1000, 100, 0x1000), "AX=0000 BX=FF00 CX=03E8 DX=0064 CF=0");
    Channel1 first = ReadChannel1();
    EXPECT_EQ(first.page, 0x01);
    EXPECT_EQ(first.address, 0xFF00);
    EXPECT_EQ(first.count, 0x00FF) << "256 bytes";
    EXPECT_EQ(bda.Get(BDA_FIELD(tandy_dac_length)), 744) << "left for the next page";
    EXPECT_EQ(dsp_commands, std::vector<uint8_t>({0xD0, 0xD1, 0x40, 0xE5, 0x14, 0xFF, 0x00}))
        << "halt, speaker on, time constant 229 for divider 100, 8-bit play of 256";
    EXPECT_EQ(MEM_ReadWord(0x0F * 4 + 2), 0xF000) << "IRQ 7's vector on the DAC stub";

    EXPECT_EQ(Call(0x8200, 0, 10, 100), "AX=0000 BX=0000 CX=000A DX=0064 CF=1")
        << "a recording while playing: busy";

    dsp_commands.clear();
    PageEnds();
    Channel1 second = ReadChannel1();
    EXPECT_EQ(second.page, 0x02);
    EXPECT_EQ(second.address, 0x0000);
    EXPECT_EQ(second.count, 743) << "the 744 bytes that remained";
    EXPECT_EQ(bda.Get(BDA_FIELD(tandy_dac_length)), 0);
    EXPECT_EQ(dsp_acknowledged, 1) << "the interrupt acknowledged at base + 0Eh";
    EXPECT_EQ(dsp_commands, std::vector<uint8_t>({0xD0, 0xD1, 0x40, 0xE5, 0x14, 0xE7, 0x02}));

    // The last page's interrupt: the vector goes back to what it was.
    const uint32_t saved = bda.Get(BDA_FIELD(tandy_dac_vector));
    PageEnds();
    EXPECT_EQ(MEM_ReadDword(0x0F * 4), saved);
    EXPECT_EQ(Call(0x8100), "AX=00C4 BX=0000 CX=0000 DX=0000 CF=1")
        << "the DMA count has not run out: still playing";

    // Stop: the 16-byte silence at F000:A084 replaces it, which is not busy.
    dsp_commands.clear();
    EXPECT_EQ(Call(0x8400), "AX=0000 BX=0000 CX=0000 DX=0000 CF=0");
    const Channel1 silence = ReadChannel1();
    EXPECT_EQ(silence.page, 0x0F);
    EXPECT_EQ(silence.address, 0xA084);
    EXPECT_EQ(silence.count, 9) << "ten bytes of it";
    EXPECT_EQ(MEM_ReadByte(0xFA084), 0x80);
    EXPECT_EQ(dsp_commands, std::vector<uint8_t>({0xD0, 0xD1, 0x40, 0xF9, 0x14, 0x09, 0x00}))
        << "divider 1Ch: time constant 249";
    EXPECT_EQ(Call(0x8100), "AX=00C4 BX=0000 CX=0000 DX=0000 CF=0");
    EXPECT_EQ(Call(0x8500), "AX=0000 BX=0000 CX=0000 DX=0000 CF=0") << "reset";

    // Tear-down: the DSP's speaker off and halted, the vector given back.
    dsp_commands.clear();
    TANDYDAC_Teardown();
    EXPECT_EQ(dsp_commands, std::vector<uint8_t>({0xD3, 0xD0}));
    EXPECT_EQ(bda.Get(BDA_FIELD(tandy_dac_page)), 0);
    EXPECT_EQ(MEM_ReadDword(0x0F * 4), saved);
}

TEST_F(TandyDac, RecordingContinuesOnTheNextPage)
{
    const BiosData bda;
    // 70000h + F000h: 4096 bytes on page 7, the rest on page 8.
    EXPECT_EQ(Call(0x8205, 0xF000, 0x1800, 0x0123, 0x7000), "AX=0005 BX=F000 CX=1800 DX=0123 CF=0");
    EXPECT_EQ(bda.Get(BDA_FIELD(tandy_dac_rate)), 0x1000 | 0xA000 | 0x0123)
        << "volume 5 in bits 13-15, the record bit 12 set";
    EXPECT_EQ(ReadChannel1().count, 0x0FFF);
    EXPECT_EQ(dsp_commands.at(4), 0x24) << "8-bit record";
    dsp_commands.clear();
    PageEnds();
    EXPECT_EQ(ReadChannel1().page, 0x08);
    EXPECT_EQ(ReadChannel1().count, 0x07FF);
    EXPECT_EQ(dsp_commands.at(4), 0x24) << "recording again";
    EXPECT_EQ(bda.Get(BDA_FIELD(tandy_dac_rate)) & 0x1000, 0x1000)
        << "cleared by the interrupt, set again by the next page's start";
}

TEST_F(TandyDac, AbsentWithoutADevice)
{
    SBLASTER_Teardown(nullptr); // the card goes
    TANDYDAC_Teardown();
    TANDYDAC_Setup(true);
    dsp_commands.clear();
    const BiosData bda;
    EXPECT_EQ(bda.Get(BDA_FIELD(tandy_dac_page)), 0) << "no DAC BIOS";
    struct Row {
        uint16_t ax;
        const char* result;
    };
    const Row rows[] = {
        {0x8100, "AX=8100 BX=0000 CX=0010 DX=0020"},
        {0x8300, "AX=8300 BX=0000 CX=0010 DX=0020"},
        {0x8400, "AX=8400 BX=0000 CX=0010 DX=0020"},
        {0x8500, "AX=8500 BX=0000 CX=0010 DX=0020"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        EXPECT_EQ(Call(row.ax, 0, 0x10, 0x20).substr(0, 31), row.result)
            << "returns with nothing changed";
    }
    EXPECT_TRUE(dsp_commands.empty());
}

} // namespace

namespace {

// On a Tandy machine without a Sound Blaster the Tandy sound device asks for
// the DAC BIOS itself, and the transfer runs on its DAC until the DMA count
// runs out.
TEST(TandyDacOnTheDac, PlaysUntilTheDmaCountRunsOut)
{
    {
        DosMachine machine({"quarvo.machine=tandy", "sblaster.sbtype=none"});
        const BiosData bda;
        EXPECT_EQ(bda.Get(BDA_FIELD(tandy_dac_page)), 0xFF) << "set up by the BIOS";
        const uint32_t vector = MEM_ReadDword(0x0F * 4);
        const auto run = machine.Run("dacplay", {0, 0, 0, 200});
        const std::vector<std::string> lines = run.Lines();
        ASSERT_EQ(lines.size(), 2u) << run.output;
        EXPECT_EQ(lines[0], "play AH=00 CF=0");
        EXPECT_EQ(lines[1].substr(0, 11), "idle after ");
        EXPECT_LT(std::stoi(lines[1].substr(11, 4), nullptr, 16), 100) << lines[1];
        EXPECT_EQ(lines[1].substr(15), " waits, port 00C4") << "AH=81h: the DAC's base port";
        EXPECT_EQ(bda.Get(BDA_FIELD(tandy_dac_length)), 0);
        EXPECT_EQ(DMA_ChannelAt(1)->current_count, 0xFFFF) << "all 200 bytes fetched";
        EXPECT_EQ(MEM_ReadDword(0x0F * 4), vector) << "IRQ 7's vector given back at the end";
    }
}

} // namespace
