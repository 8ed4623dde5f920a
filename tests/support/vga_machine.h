// tests/support/vga_machine.h -- a machine with the video adapter for tests:
// the port registry, paging, 2 MB of guest memory, the interrupt controllers
// with their timed events, and VGA_Startup for a chosen machine kind and SVGA
// chip. Registers are programmed through the ports, as a guest would, and
// emulated time runs as the main loop runs it.
#pragma once

#include <cstdint>

#include "config/section.h"
#include "machine/machine_startup.h"

// One mode's registers in the order they are programmed: the miscellaneous
// output, sequencer 00h-04h, CRTC 00h-18h, graphics 00h-08h, attribute
// 00h-14h.
struct VgaModeRegisters {
    uint8_t misc;
    uint8_t seq[5];
    uint8_t crtc[25];
    uint8_t gfx[9];
    uint8_t attr[21];
};

class VgaMachine {
public:
    explicit VgaMachine(MachineKind kind = MACHINE_VGA, SvgaCardType chip = CARD_VGA_ONLY);
    ~VgaMachine();
    VgaMachine(const VgaMachine&) = delete;
    VgaMachine& operator=(const VgaMachine&) = delete;

    // Runs emulated time forward by `ms` with a core that executes exactly the
    // cycles it is given; timed events run when they fall due.
    static void RunFor(double ms);
    // Number of display re-setups waiting to run. Takes them off the queue.
    static int TakePendingSetups();

    static void Out(uint32_t port, uint8_t value);
    static uint8_t In(uint32_t port);
    static void WriteSeq(uint8_t index, uint8_t value);
    static uint8_t ReadSeq(uint8_t index);
    static void WriteGfx(uint8_t index, uint8_t value);
    static uint8_t ReadGfx(uint8_t index);
    // Through 3D4h/3D5h: the misc output must have selected the colour ports.
    static void WriteCrtc(uint8_t index, uint8_t value);
    static uint8_t ReadCrtc(uint8_t index);
    // Reset the flip-flop (input status 1), then write the index byte as
    // given (bit 5 clear hands the palette to the CPU) and the data.
    static void WriteAttr(uint8_t index, uint8_t value);
    static uint8_t ReadAttr(uint8_t index);

    // Mode set through the ports, as the BIOS programs them: 80x25 colour
    // text (memory at B8000h, odd/even); 640x480 16-colour planar (A0000h
    // 64 KB); 320x200 256-colour chain-4; the same unchained ("mode X");
    // 320x200 in 4 colours (mode 04h, B8000h, two row banks).
    static void SetTextMode();
    static void SetPlanarMode();
    static void SetChain4Mode();
    static void SetUnchainedMode();
    static void SetCgaMode();
    // The EGA's 640x200 16-colour mode (0Eh: a 262-line frame) and its
    // 640x350 monochrome graphics mode (0Fh, CRTC at 3B4h).
    static void SetEgaColorMode();
    static void SetEgaMonoMode();
    // DAC entry i: red (i AND 7) x 9, green ((i >> 3) AND 7) x 9, blue
    // (i >> 6) x 21; every entry has a 16-bit colour of its own.
    static void LoadRampPalette();
    // Any register set, the CRTC at 3B4h or 3D4h as the misc output selects.
    static void Program(const VgaModeRegisters& regs);

private:
    Section_prop m_section {"cpu"};
    MachineKind m_saved_kind;
    SvgaCardType m_saved_chip;
};
