// The guest side of a bare-machine run: where the image goes, the debug ports,
// a floppy reader behind INT 13h for as long as no disk BIOS serves it, and the
// emulated-time limit.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "bios/disk_bios.h"
#include "config/fatal_error.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "tools/bare_machine/bare_machine.h"

namespace {

constexpr uint32_t DEBUG_PORT = 0xE9; // qemu isa-debugcon / Bochs port E9h hack
constexpr uint32_t EXIT_PORT = 0xF4;  // qemu isa-debug-exit
constexpr uint32_t SECTOR_SIZE = 512;
constexpr PhysAddress BOOT_ADDRESS = 0x7C00;
constexpr PhysAddress ROM_ADDRESS = 0xF0000;
constexpr uint32_t ROM_SIZE = 0x10000;
// 8254 control word: counter 0, low then high byte, mode 0. Counter 0 stops
// with its output low until a count is written (Intel 8254 datasheet).
constexpr uint32_t PIT_CONTROL_PORT = 0x43;
constexpr uint8_t PIT_COUNTER0_STOPPED = 0x30;

// INT 13h status codes (IBM PC AT Technical Reference, diskette BIOS).
constexpr uint8_t DISK_OK = 0x00;
constexpr uint8_t DISK_BAD_COMMAND = 0x01;
constexpr uint8_t DISK_SECTOR_NOT_FOUND = 0x04;
constexpr uint8_t DISK_CONTROLLER_FAILURE = 0x20;
constexpr uint8_t DISK_TIMEOUT = 0x80; // no such drive

struct FloppyGeometry {
    uint64_t bytes;
    uint32_t cylinders, heads, sectors;
};
// The PC's standard diskette formats; other sizes are read as 1.44 MB disks
// that end early.
constexpr FloppyGeometry FLOPPY_FORMATS[] = {
    {163840, 40, 1, 8},
    {184320, 40, 1, 9},
    {327680, 40, 2, 8},
    {368640, 40, 2, 9},
    {737280, 80, 2, 9},
    {1228800, 80, 2, 15},
    {1474560, 80, 2, 18},
    {2949120, 80, 2, 36},
};

struct BareMachineRun {
    BareImage image;
    FloppyGeometry geometry {};
    int output_fd = -1;
    std::string pending_output;
    uint64_t max_ms = 0;
    uint64_t start_ticks = 0;
    bool int13_logged = false;
    IO_writeHandler debug_write;
    IO_readHandler debug_read;
    IO_writeHandler exit_write;
    CallbackHolder disk_service;
};
std::unique_ptr<BareMachineRun> run;

void DebugPortWrite(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    run->pending_output.push_back(char(value & 0xFF));
    if (run->pending_output.size() >= 4096)
        BARE_FlushGuestOutput();
}

// Reading the port returns E9h, as on Bochs and qemu, so a guest can tell the
// port is there.
uint64_t DebugPortRead(uint32_t /*port*/, uint32_t /*width*/)
{
    return DEBUG_PORT;
}

void ExitPortWrite(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    throw BareMachineExit {int(value & 0xFF)};
}

void CheckTimeLimit()
{
    if (pic_elapsed_ticks - run->start_ticks >= run->max_ms) {
        CONSOLE_PrintLine(
            "BARE: time limit of %llu ms reached", static_cast<unsigned long long>(run->max_ms));
        throw BareMachineExit {BARE_EXIT_TIME_LIMIT};
    }
}

void DiskReturn(uint8_t status)
{
    reg_ah = status;
    CALLBACK_SetReturnCF(status != DISK_OK);
}

// AH=02h: read AL sectors from cylinder CH (bits 8-9 in CL bits 6-7), head DH,
// sector CL bits 0-5 into ES:BX.
void DiskRead()
{
    const FloppyGeometry& g = run->geometry;
    const uint32_t count = reg_al;
    const uint32_t cylinder = reg_ch | (uint32_t(reg_cl & 0xC0) << 2);
    const uint32_t sector = reg_cl & 0x3F;
    const uint32_t head = reg_dh;
    if (count == 0 || sector == 0 || sector > g.sectors || head >= g.heads
        || cylinder >= g.cylinders) {
        reg_al = 0;
        DiskReturn(DISK_SECTOR_NOT_FOUND);
        return;
    }
    const uint64_t first = (uint64_t(cylinder) * g.heads + head) * g.sectors + (sector - 1);
    uint8_t buffer[SECTOR_SIZE];
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = (first + i) * SECTOR_SIZE;
        if (offset >= run->image.size) {
            reg_al = uint8_t(i);
            DiskReturn(DISK_SECTOR_NOT_FOUND);
            return;
        }
        // A last sector that the image file only partly holds reads as zeros
        // beyond its end.
        const size_t available = size_t(std::min<uint64_t>(SECTOR_SIZE, run->image.size - offset));
        std::memset(buffer, 0, sizeof(buffer));
        if (!run->image.ReadAt(offset, buffer, available)) {
            reg_al = uint8_t(i);
            DiskReturn(DISK_CONTROLLER_FAILURE);
            return;
        }
        MEM_WriteFromHost(segment_bases[SEG_ES] + reg_bx + i * SECTOR_SIZE, buffer, SECTOR_SIZE);
    }
    reg_al = uint8_t(count);
    DiskReturn(DISK_OK);
}

uintptr_t DiskService()
{
    if (reg_dl != 0) {
        DiskReturn(DISK_TIMEOUT);
        return 0;
    }
    switch (reg_ah) {
    case 0x00: // reset
        DiskReturn(DISK_OK);
        break;
    case 0x02:
        DiskRead();
        break;
    default:
        if (!run->int13_logged) {
            CONSOLE_PrintLine("BARE: INT 13h AH=%02Xh is not served", reg_ah);
            run->int13_logged = true;
        }
        DiskReturn(DISK_BAD_COMMAND);
        break;
    }
    return 0;
}

FloppyGeometry GeometryFor(uint64_t size)
{
    for (const FloppyGeometry& g : FLOPPY_FORMATS) {
        if (g.bytes == size)
            return g;
    }
    return {size, 80, 2, 18};
}

void LoadSegment(SegmentIndex segment, uint16_t value)
{
    segment_values[segment] = value;
    segment_bases[segment] = uint32_t(value) << 4;
}

uint8_t* RamFor(PhysAddress address, uint32_t size)
{
    uint8_t* host = MEM_HostRange(address, size);
    if (!host)
        UTIL_FatalError("BARE: Guest memory does not reach %05X", address + size - 1);
    MEM_HostWroteRange(address, size);
    return host;
}

} // namespace

void BARE_Boot(const BareMachineOptions& options, BareImage image, int guest_output_fd)
{
    run = std::make_unique<BareMachineRun>();
    run->image = std::move(image);
    run->geometry = GeometryFor(run->image.size);
    run->output_fd = guest_output_fd;
    run->debug_write.Attach(DEBUG_PORT, DebugPortWrite, IO_WIDTH_BYTE);
    run->debug_read.Attach(DEBUG_PORT, DebugPortRead, IO_WIDTH_BYTE);
    run->exit_write.Attach(EXIT_PORT, ExitPortWrite, IO_WIDTH_BYTE);
    if (options.max_ms) {
        run->max_ms = options.max_ms;
        run->start_ticks = pic_elapsed_ticks;
        PIC_AddTickListener(CheckTimeLimit);
    }

    for (auto segment : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS})
        LoadSegment(segment, 0);
    std::memset(&guest_registers.gpr, 0, sizeof(guest_registers.gpr));
    if (options.kind == BootKind::Rom) {
        // As after a reset: F000:FFF0, interrupts off. The ROM is the whole
        // BIOS, so nothing of the machine's own start-up stays visible: guest
        // RAM below it reads zero and F0000h-FFFFFh holds the ROM alone. The
        // interrupt controllers mask every line and counter 0 of the timer
        // waits for a count, until the ROM programs them (a ROM that never
        // does gets no timer interrupt).
        std::memset(RamFor(0, ROM_ADDRESS), 0, ROM_ADDRESS);
        std::memcpy(RamFor(ROM_ADDRESS, ROM_SIZE), run->image.boot.data(), ROM_SIZE);
        for (uint32_t irq = 0; irq < 16; ++irq)
            PIC_MaskIrq(irq, true);
        IO_PortWriteByte(PIT_CONTROL_PORT, PIT_COUNTER0_STOPPED);
        LoadSegment(SEG_CS, 0xF000);
        reg_eip = 0xFFF0;
        reg_flags = 0x0002;
    } else {
        std::memcpy(RamFor(BOOT_ADDRESS, SECTOR_SIZE), run->image.boot.data(), SECTOR_SIZE);
        reg_eip = BOOT_ADDRESS;
        reg_sp = BOOT_ADDRESS;
        reg_dl = 0; // booted from drive A:
        reg_flags = 0x0202;
        // Serve diskette reads only while no disk BIOS has claimed INT 13h;
        // a disk BIOS gets the image as drive A: (read-only: the run never
        // changes its image). A size that is no diskette format reads as a
        // 1.44 MB disk that ends early, as the reader here takes it.
        if (MEM_ReadDword(0x13 * 4) == CALLBACK_StubPointer(callback_default_slot)) {
            run->disk_service.Bind(DiskService, STUB_INT13_DISK, "bare-machine INT 13h");
            run->disk_service.HookVector(0x13);
        } else if (FILE* file = fdopen(dup(run->image.fd), "rb")) {
            auto image = std::make_shared<DiskImage>(
                file, options.image_path.c_str(), uint32_t(run->image.size / 1024), false);
            if (!image->active)
                image->ChangeGeometry(2, 80, 18, DISK_SECTOR_SIZE);
            biosdisk_slots[0] = image;
            BIOSDISK_UpdateDisketteTable();
        }
    }
    LAZYFLAGS_Discard();
}

void BARE_FlushGuestOutput()
{
    if (!run || run->output_fd < 0)
        return;
    const std::string& out = run->pending_output;
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = write(run->output_fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    run->pending_output.clear();
}

void BARE_Shutdown()
{
    if (!run)
        return;
    BARE_FlushGuestOutput();
    if (run->max_ms)
        PIC_RemoveTickListener(CheckTimeLimit);
    run.reset();
}
