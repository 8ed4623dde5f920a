// The video BIOS's palette services on the machines before the VGA: the
// port writes that reach the Tandy 1000's and the PCjr's video array and the
// CGA's colour select register, recorded at those ports, and the EGA's
// attribute registers, which it cannot read back, taken from the adapter.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine/io_ports.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/int10_calls.h"
#include "video/vga_state.h"

namespace {

using dos_machine::DosMachine;
using PortWrite = std::pair<uint16_t, uint8_t>;

std::vector<PortWrite> recorded;

void Record(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    recorded.push_back({uint16_t(port), uint8_t(value)});
}

// Records the writes to 3D9h (colour select), 3DAh (array index; PCjr data
// too) and 3DEh (Tandy array data) while it lives.
class PortRecorder {
public:
    PortRecorder()
    {
        recorded.clear();
        for (uint16_t port : PORTS)
            IO_AttachWriter(port, Record, IO_WIDTH_BYTE, 1);
    }
    ~PortRecorder()
    {
        for (uint16_t port : PORTS)
            IO_DetachWriter(port, IO_WIDTH_BYTE, 1);
    }

private:
    static constexpr uint16_t PORTS[] = {0x3D9, 0x3DA, 0x3DE};
};

std::vector<PortWrite> Array(std::initializer_list<uint8_t> index_value_pairs, bool pcjr)
{
    std::vector<PortWrite> out;
    const uint8_t* p = index_value_pairs.begin();
    for (size_t i = 0; i + 1 < index_value_pairs.size(); i += 2) {
        out.push_back({0x3DA, p[i]});
        out.push_back({uint16_t(pcjr ? 0x3DA : 0x3DE), p[i + 1]});
    }
    return out;
}

std::vector<PortWrite> Then(std::vector<PortWrite> writes, std::vector<PortWrite> more)
{
    writes.insert(writes.end(), more.begin(), more.end());
    return writes;
}

TEST(VideoBiosPalette, TandyAndPcjrVideoArray)
{
    const PortWrite array_off = {0x3DA, 0x00};
    struct Case {
        const char* machine;
        uint16_t mode;
        VgaModeType type;     // what the adapter shows for the mode
        uint8_t color_select; // byte 466h
        Int10Regs request;
        std::vector<PortWrite> writes;
        const char* why;
    };
    const Case cases[] = {
        {"tandy", 0x06, VMODE_TANDY2, 0x3F, {0x1000, 0x0C01},
            Then(Array({0x1F, 0x0C}, false), {array_off}),
            "640x200 two colours: colour 1 is palette register 0Fh"},
        {"tandy", 0x06, VMODE_TANDY2, 0x3F, {0x1000, 0x0500},
            Then(Array({0x10, 0x05}, false), {array_off}), "and colour 0 register 00h"},
        {"tandy", 0x06, VMODE_TANDY2, 0x3F, {0x1000, 0x0510}, {array_off}, "no register 10h"},
        {"tandy", 0x04, VMODE_TANDY4, 0x10, {0x1000, 0x0702},
            Then(Array({0x1C, 0x07}, false), {array_off}),
            "320x200 four colours, palette 0: colour 2 from register 0Ch"},
        {"tandy", 0x04, VMODE_TANDY4, 0x20, {0x1000, 0x0702},
            Then(Array({0x1D, 0x07}, false), {array_off}), "palette 1: register 0Dh"},
        {"tandy", 0x04, VMODE_TANDY4, 0x30, {0x1000, 0x0704}, {array_off}, "no colour 4"},
        {"tandy", 0x09, VMODE_TANDY16, 0x00, {0x1000, 0x0805},
            Then(Array({0x15, 0x08}, false), {array_off}), "16 colours: register 05h"},
        {"tandy", 0x09, VMODE_TANDY16, 0x00, {0x1001, 0x0400},
            Then(Array({0x02, 0x04}, false), {array_off}), "border"},
        {"pcjr", 0x09, VMODE_TANDY16, 0x00, {0x1000, 0x0713},
            Then(Array({0x13, 0x07}, true), {array_off}), "PCjr: register 03h, data at 3DAh"},
        {"pcjr", 0x04, VMODE_TANDY4, 0x30, {0x0B00, 0x0101},
            Then(Array({0x11, 0x03, 0x12, 0x05, 0x13, 0x0F}, true), {array_off}),
            "AH=0Bh palette 1: cyan, magenta, white"},
        {"pcjr", 0x06, VMODE_TANDY2, 0x3F, {0x0B00, 0x0100},
            Then(Array({0x11, 0x00}, true), {array_off}), "palette 0 in two colours"},
        {"pcjr", 0x09, VMODE_TANDY16, 0x00, {0x0B00, 0x0015}, Array({0x10, 0x05, 0x02, 0x05}, true),
            "background and border"},
        {"tandy", 0x09, VMODE_TANDY16, 0x00, {0x0B00, 0x0003},
            Then(Then(Then(Array({0x02, 0x03}, false), {array_off}), Array({0x10, 0x03}, false)),
                {array_off, {0x3D9, 0x03}}),
            "Tandy mode 9: border, palette register 0, colour select"},
        {"cga", 0x04, VMODE_NONE, 0x30, {0x0B00, 0x0101}, {{0x3D9, 0x30}},
            "CGA palette 1 through the colour select"},
        {"cga", 0x04, VMODE_NONE, 0x30, {0x1000, 0x0101}, {}, "the CGA has no palette registers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DosMachine machine({std::string("quarvo.machine=") + c.machine});
        Int10({c.mode});
        // The adapter's registers for these machines are another module's;
        // its mode type is what the palette routines look at.
        vga_state.mode = c.type;
        MEM_WriteByte(0x466, c.color_select);
        PortRecorder recorder;
        Int10(c.request);
        EXPECT_EQ(recorded, c.writes);
    }
}

TEST(VideoBiosPalette, AllRegistersOfThePcjr)
{
    DosMachine machine({"quarvo.machine=pcjr"});
    uint8_t table[17];
    for (uint8_t i = 0; i < 17; ++i)
        table[i] = uint8_t(0x0F - (i & 0x0F));
    MEM_WriteFromHost(0x20000, table, sizeof(table));
    PortRecorder recorder;
    Int10({0x1002, 0, 0, 0x0000}, 0x2000);
    std::vector<PortWrite> want;
    for (uint8_t i = 0; i < 16; ++i)
        want = Then(want, Array({uint8_t(0x10 + i), table[i]}, true));
    want = Then(want, Array({0x02, table[16]}, true));
    EXPECT_EQ(recorded, want);
}

TEST(VideoBiosPalette, EgaWritesWhatItCannotReadBack)
{
    DosMachine machine({"quarvo.machine=ega"});
    Int10({0x0003});
    Int10({0x1003, 0x0000}); // intensity
    EXPECT_EQ(vga_state.attr.mode_control, 0x00) << "eight-dot cells, no blink";
    EXPECT_EQ(MEM_ReadByte(0x465) & 0x20, 0x00);
    Int10({0x1003, 0x0001});
    EXPECT_EQ(vga_state.attr.mode_control, 0x08);
    EXPECT_EQ(MEM_ReadByte(0x465) & 0x20, 0x20);
    Int10({0x1000, 0x0531}); // register 31h is 11h on the EGA
    EXPECT_EQ(vga_state.attr.overscan_color, 0x05);
    const Int10Regs out = Int10({0x1007, 0xAA03}); // the EGA has no AX=1007h
    EXPECT_EQ(out.bx, 0xAA03);
    EXPECT_EQ(vga_state.attr.disabled & VGA_ATTR_CPU_OWNS_PALETTE, 0) << "the display is on";
}

} // namespace
