// machine/dma.cpp -- two Intel 8237A DMA controllers and the page registers of
// the PC/AT (8237A data sheet; IBM PC AT Technical Reference, system board I/O
// map). Register numbers follow the data sheet: 0-7 the address and count of
// channels 0-3, 8 command/status, 9 request, 0Ah single mask, 0Bh mode, 0Ch
// clear byte pointer, 0Dh master clear, 0Eh clear mask, 0Fh write all masks.
//
// Not emulated: memory-to-memory transfers, address decrement, the transfer
// type and mode bits of the mode register, the command register and software
// requests. Devices choose the direction by the operation they call, and
// addresses always ascend.
//
// Transfers go straight to the RAM array, so page handlers (video memory, ROM)
// are not involved. Pages of the first megabyte and 64 KB go through the
// first-megabyte map, which keeps the A20 wrap; the EMS page frame (pages
// E0h-EFh) goes through a copy of that map taken at each register write, so a
// transfer keeps its frame pages until the guest next programs the controller.
#include "machine/dma.h"

#include <memory>

#include "config/section.h"
#include "frontend/console.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic_events.h"

namespace {

constexpr uint32_t FRAME_FIRST_PAGE = 0xE0;
constexpr uint32_t FRAME_PAGES = 16;

// Register numbers of the 8237A.
constexpr uint32_t REG_STATUS_COMMAND = 0x08;
constexpr uint32_t REG_REQUEST = 0x09;
constexpr uint32_t REG_SINGLE_MASK = 0x0A;
constexpr uint32_t REG_MODE = 0x0B;
constexpr uint32_t REG_CLEAR_FLIPFLOP = 0x0C;
constexpr uint32_t REG_MASTER_CLEAR = 0x0D;
constexpr uint32_t REG_CLEAR_MASKS = 0x0E;
constexpr uint32_t REG_WRITE_MASKS = 0x0F;

constexpr uint8_t MODE_AUTOINIT = 0x10;
constexpr uint8_t SINGLE_MASK_SET = 0x04;

// Page register ports of the AT and the channel each one serves. Channels 0
// and 4 have none (87h and 8Fh are left unclaimed).
struct PagePort {
    uint32_t port;
    uint8_t channel;
};
constexpr PagePort PRIMARY_PAGE_PORTS[] = {{0x81, 2}, {0x82, 3}, {0x83, 1}};
constexpr PagePort SECONDARY_PAGE_PORTS[] = {{0x89, 6}, {0x8A, 7}, {0x8B, 5}};

constexpr uint32_t SECONDARY_BASE_PORT = 0xC0;

// Guest activity can cross a page boundary on every transfer; keep the log
// readable by allowing only a few wrap lines per second of emulated time.
constexpr uint32_t WRAP_LOG_LINES_PER_SECOND = 8;
constexpr double WRAP_LOG_WINDOW_MS = 1000.0;

uint32_t dma_wrap_mask = 0xFFFF;
uint32_t dma_frame_map[FRAME_PAGES];

struct WrapLogLimit {
    double window_start_ms = 0.0;
    uint32_t lines = 0;
};
WrapLogLimit dma_wrap_log;

void ResetFrameMap()
{
    for (uint32_t i = 0; i < FRAME_PAGES; ++i)
        dma_frame_map[i] = FRAME_FIRST_PAGE + i;
}

// Takes the first-megabyte map's current entries for the EMS page frame.
void RefreshFrameMap()
{
    for (uint32_t i = 0; i < FRAME_PAGES; ++i)
        dma_frame_map[i] = paging_tables.low_pages[FRAME_FIRST_PAGE + i];
}

bool WrapLogAllowed()
{
    const double now = PIC_Now();
    if (now < dma_wrap_log.window_start_ms
        || now - dma_wrap_log.window_start_ms >= WRAP_LOG_WINDOW_MS) {
        dma_wrap_log.window_start_ms = now;
        dma_wrap_log.lines = 0;
    }
    if (dma_wrap_log.lines >= WRAP_LOG_LINES_PER_SECOND)
        return false;
    ++dma_wrap_log.lines;
    return true;
}

// Host byte of a DMA byte offset inside the page at page_base, or null when it
// lies beyond guest RAM.
uint8_t* HostByte(uint32_t page_base, uint64_t offset)
{
    uint64_t page = (page_base >> 12) + (offset >> 12);
    if (page >= FRAME_FIRST_PAGE && page < FRAME_FIRST_PAGE + FRAME_PAGES)
        page = dma_frame_map[page - FRAME_FIRST_PAGE];
    else if (page < PAGING_LOW_PAGES)
        page = paging_tables.low_pages[page];
    uint8_t* ram = MEM_HostBase();
    if (!ram || page >= MEM_PageCount())
        return nullptr;
    return ram + (page << 12) + (offset & 0xFFF);
}

template <typename ByteFn>
void CopyBytes(uint32_t page_base, uint32_t address, uint32_t units, uint8_t shift,
    const char* direction, ByteFn byte_fn)
{
    // The offset stays inside the 64 KB (8-bit) or 128 KB (16-bit) page unless
    // the wrap mask opens it further.
    const uint64_t wrap = ((uint64_t(0x10000) << shift) - 1) | dma_wrap_mask;
    const uint64_t total = uint64_t(units) << shift;
    uint64_t offset = uint64_t(address) << shift;
    for (uint64_t i = 0; i < total; ++i) {
        // Logged for the bytes the wrap moves, so a 16-bit transfer ending on
        // its page's last byte logs nothing.
        if ((offset & ~wrap) && WrapLogAllowed()) {
            CONSOLE_PrintLine("DMA segbound wrapping (%s): %x:%llx size %llx [%x] wrap %x",
                direction, page_base, static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(total - i), unsigned(shift), dma_wrap_mask);
        }
        offset &= wrap;
        byte_fn(HostByte(page_base, offset), i);
        ++offset;
    }
}

// The bytes a transfer wrote, reported to the memory unit in runs of adjacent
// RAM bytes (the wrap and the page maps can break a transfer into several).
class WrittenRuns {
public:
    ~WrittenRuns() { Flush(); }
    void Add(uint8_t* host)
    {
        if (host != m_end) {
            Flush();
            m_start = host;
        }
        m_end = host + 1;
    }

private:
    void Flush()
    {
        if (m_start)
            MEM_HostWroteRange(uint64_t(m_start - MEM_HostBase()), uint64_t(m_end - m_start));
    }
    uint8_t* m_start = nullptr;
    uint8_t* m_end = nullptr;
};

} // namespace

void DMA_CopyFromGuest(
    uint32_t page_base, uint32_t address, uint8_t* destination, uint32_t units, uint8_t shift)
{
    CopyBytes(page_base, address, units, shift, "read",
        [destination](uint8_t* host, uint64_t i) { destination[i] = host ? *host : 0xFF; });
}

void DMA_CopyToGuest(
    uint32_t page_base, uint32_t address, const uint8_t* source, uint32_t units, uint8_t shift)
{
    WrittenRuns written;
    CopyBytes(
        page_base, address, units, shift, "write", [source, &written](uint8_t* host, uint64_t i) {
            if (host) {
                *host = source[i];
                written.Add(host);
            }
        });
}

// ---------------------------------------------------------------------------
// Channels.
// ---------------------------------------------------------------------------
Dma8237Channel::Dma8237Channel(uint8_t number, uint8_t shift)
    : channel_number(number)
    , width_shift(shift)
{
}

void Dma8237Channel::Signal(DmaSignal signal)
{
    if (listener)
        listener(this, signal);
}

void Dma8237Channel::SetListener(DmaListenerFn fn)
{
    listener = fn;
    if (listener)
        listener(this, masked ? DMA_EV_MASKED : DMA_EV_UNMASKED);
    request = listener != nullptr;
}

void Dma8237Channel::SetMasked(bool mask)
{
    masked = mask;
    Signal(mask ? DMA_EV_MASKED : DMA_EV_UNMASKED);
}

void Dma8237Channel::SetPageRegister(uint8_t value)
{
    page_register = value;
    page_base = uint32_t(value >> width_shift) << (16 + width_shift);
}

uint32_t Dma8237Channel::ReadMemory(uint32_t units, void* destination)
{
    return Transfer(units, static_cast<uint8_t*>(destination), nullptr);
}

uint32_t Dma8237Channel::WriteMemory(uint32_t units, const void* source)
{
    return Transfer(units, nullptr, static_cast<const uint8_t*>(source));
}

// Exactly one of the buffers is given: the host side of the transfer.
uint32_t Dma8237Channel::Transfer(uint32_t want, uint8_t* to_host, const uint8_t* from_host)
{
    const auto copy = [&](uint32_t units, uint64_t done) {
        const uint64_t at = done << width_shift;
        if (from_host)
            DMA_CopyToGuest(page_base, current_address, from_host + at, units, width_shift);
        else
            DMA_CopyFromGuest(page_base, current_address, to_host + at, units, width_shift);
    };
    current_address &= dma_wrap_mask;
    uint32_t moved = 0;
    for (;;) {
        const uint32_t left = uint32_t(current_count) + 1;
        if (want < left) {
            copy(want, moved);
            current_address += want;
            current_count = uint16_t(current_count - want);
            return moved + want;
        }
        copy(left, moved);
        want -= left;
        moved += left;
        terminal_count = true;
        Signal(DMA_EV_TERMINAL_COUNT);
        if (autoinit) {
            current_count = base_count;
            current_address = base_address;
            if (want == 0) {
                RefreshFrameMap();
                return moved;
            }
            continue;
        }
        current_address += left;
        current_count = 0xFFFF;
        masked = true;
        RefreshFrameMap();
        Signal(DMA_EV_TRANSFER_DONE);
        return moved;
    }
}

// ---------------------------------------------------------------------------
// Controllers.
// ---------------------------------------------------------------------------
namespace {

class Dma8237 {
public:
    explicit Dma8237(bool secondary);
    Dma8237(const Dma8237&) = delete;
    Dma8237& operator=(const Dma8237&) = delete;

    void WritePort(uint32_t reg, uint8_t value);
    uint8_t ReadPort(uint32_t reg);
    Dma8237Channel* Channel(uint32_t index) { return channels[index & 3].get(); }

    uint8_t is_secondary;
    uint8_t flipflop = 0;
    std::unique_ptr<Dma8237Channel> channels[4];

private:
    // One register port each: 16 write and 16 read handlers (the status read
    // and the FFh of the write-only registers), and the page registers.
    IO_writeHandler m_register_writes[16];
    IO_readHandler m_register_reads[16];
    IO_writeHandler m_page_writes[3];
    IO_readHandler m_page_reads[3];
};

Dma8237::Dma8237(bool secondary)
    : is_secondary(secondary ? 1 : 0)
{
    const uint8_t first = secondary ? 4 : 0;
    const uint8_t shift = secondary ? 1 : 0;
    for (uint8_t i = 0; i < 4; ++i)
        channels[i] = std::make_unique<Dma8237Channel>(uint8_t(first + i), shift);

    for (uint32_t reg = 0; reg < 16; ++reg) {
        const uint32_t port = secondary ? SECONDARY_BASE_PORT + 2 * reg : reg;
        // A word access to an address or count port is one register access,
        // not a split into the next port's register.
        const uint32_t widths = reg < 8 ? IO_WIDTH_BYTE | IO_WIDTH_WORD : IO_WIDTH_BYTE;
        m_register_writes[reg].Attach(port, DMA_HandlePortWrite, widths, 1);
        m_register_reads[reg].Attach(port, DMA_HandlePortRead, widths, 1);
    }
    const PagePort* pages = secondary ? SECONDARY_PAGE_PORTS : PRIMARY_PAGE_PORTS;
    for (uint32_t i = 0; i < 3; ++i) {
        m_page_writes[i].Attach(pages[i].port, DMA_HandlePortWrite, IO_WIDTH_BYTE, 1);
        m_page_reads[i].Attach(pages[i].port, DMA_HandlePortRead, IO_WIDTH_BYTE, 1);
    }
}

void Dma8237::WritePort(uint32_t reg, uint8_t value)
{
    if (reg < 8) {
        Dma8237Channel& channel = *channels[reg >> 1];
        RefreshFrameMap();
        const bool high = flipflop != 0;
        flipflop ^= 1;
        // Writing either byte drops the current address's bits above 15.
        const auto merge = [&](uint32_t old) {
            return high ? (old & 0x00FF) | (uint32_t(value) << 8) : (old & 0xFF00) | value;
        };
        if (reg & 1) {
            channel.base_count = uint16_t(merge(channel.base_count));
            channel.current_count = uint16_t(merge(channel.current_count));
        } else {
            channel.base_address = uint16_t(merge(channel.base_address));
            channel.current_address = merge(channel.current_address & 0xFFFF);
        }
        return;
    }
    switch (reg) {
    case REG_STATUS_COMMAND:
    case REG_REQUEST:
        break;
    case REG_SINGLE_MASK:
        if (value & SINGLE_MASK_SET) {
            channels[value & 3]->SetMasked(true);
        } else {
            RefreshFrameMap();
            channels[value & 3]->SetMasked(false);
        }
        break;
    case REG_MODE:
        RefreshFrameMap();
        channels[value & 3]->autoinit = (value & MODE_AUTOINIT) != 0;
        break;
    case REG_CLEAR_FLIPFLOP:
        flipflop = 0;
        break;
    case REG_MASTER_CLEAR:
        for (auto& channel : channels) {
            channel->SetMasked(true);
            channel->terminal_count = false;
        }
        flipflop = 0;
        break;
    case REG_CLEAR_MASKS:
        RefreshFrameMap();
        for (auto& channel : channels)
            channel->SetMasked(false);
        break;
    case REG_WRITE_MASKS:
        RefreshFrameMap();
        for (uint32_t i = 0; i < 4; ++i)
            channels[i]->SetMasked((value >> i) & 1);
        break;
    default:
        break;
    }
}

uint8_t Dma8237::ReadPort(uint32_t reg)
{
    if (reg < 8) {
        const Dma8237Channel& channel = *channels[reg >> 1];
        const uint32_t value = (reg & 1) ? channel.current_count : channel.current_address;
        const bool high = flipflop != 0;
        flipflop ^= 1;
        return uint8_t(high ? value >> 8 : value);
    }
    if (reg == REG_STATUS_COMMAND) {
        uint8_t status = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            Dma8237Channel& channel = *channels[i];
            status |= uint8_t((channel.terminal_count ? 1u : 0u) << i);
            status |= uint8_t((channel.request ? 1u : 0u) << (4 + i));
            channel.terminal_count = false;
        }
        return status;
    }
    return 0xFF;
}

} // namespace

// ---------------------------------------------------------------------------
// The module.
// ---------------------------------------------------------------------------
namespace {

class DMA final : public Module_base {
public:
    explicit DMA(Section* section)
        : Module_base(section)
    {
        primary = std::make_unique<Dma8237>(false);
        if (MACHINE_IsEgaOrVga())
            secondary = std::make_unique<Dma8237>(true);
    }

    std::unique_ptr<Dma8237> primary;
    std::unique_ptr<Dma8237> secondary;
};

std::unique_ptr<DMA> dma_module;

Dma8237Channel* ChannelOfPagePort(uint32_t port)
{
    for (const PagePort& page : PRIMARY_PAGE_PORTS) {
        if (page.port == port)
            return DMA_ChannelAt(page.channel);
    }
    for (const PagePort& page : SECONDARY_PAGE_PORTS) {
        if (page.port == port)
            return DMA_ChannelAt(page.channel);
    }
    return nullptr;
}
} // namespace

void DMA_HandlePortWrite(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    if (!dma_module)
        return;
    // The registers are a byte wide: of a word access only the low byte counts.
    const uint8_t byte = uint8_t(value);
    if (port < 0x10) {
        dma_module->primary->WritePort(port, byte);
        return;
    }
    if (port >= SECONDARY_BASE_PORT && port < SECONDARY_BASE_PORT + 0x20) {
        if (dma_module->secondary)
            dma_module->secondary->WritePort((port - SECONDARY_BASE_PORT) >> 1, byte);
        return;
    }
    if (Dma8237Channel* channel = ChannelOfPagePort(port)) {
        RefreshFrameMap();
        channel->SetPageRegister(byte);
    }
}

uint64_t DMA_HandlePortRead(uint32_t port, uint32_t /*width*/)
{
    if (!dma_module)
        return 0xFF;
    if (port < 0x10)
        return dma_module->primary->ReadPort(port);
    if (port >= SECONDARY_BASE_PORT && port < SECONDARY_BASE_PORT + 0x20) {
        if (!dma_module->secondary)
            return 0xFF;
        return dma_module->secondary->ReadPort((port - SECONDARY_BASE_PORT) >> 1);
    }
    if (const Dma8237Channel* channel = ChannelOfPagePort(port))
        return channel->page_register;
    return 0;
}

Dma8237Channel* DMA_ChannelAt(uint32_t number)
{
    if (!dma_module || number > 7)
        return nullptr;
    if (number < 4)
        return dma_module->primary->Channel(number);
    if (!dma_module->secondary)
        return nullptr;
    return dma_module->secondary->Channel(number - 4);
}

bool DMA_HasSecondController()
{
    return dma_module && dma_module->secondary;
}

void DMA_RemoveSecondController()
{
    if (dma_module)
        dma_module->secondary.reset();
}

void DMA_SetWrapMask(uint32_t mask)
{
    dma_wrap_mask = mask;
}

void DMA_Teardown(Section* /*section*/)
{
    dma_module.reset();
}

void DMA_Startup(Section* section)
{
    dma_module.reset();
    dma_wrap_mask = 0xFFFF;
    dma_wrap_log = WrapLogLimit {};
    dma_module = std::make_unique<DMA>(section);
    section->RegisterShutdown(DMA_Teardown, false);
    ResetFrameMap();
}
