// I/O port registry. Three handler tables per direction (byte, word, dword),
// indexed by port. Every entry starts with a default that splits a wide access
// into two narrower ones and answers a byte access to an unclaimed port with all
// ones, replacing itself by a handler that does so at once.
//
// In virtual-8086 mode an access the task's I/O permission bitmap denies is not
// made here: it is replayed through the guest's monitor (machine/fault_replay).
#include "machine/io_ports.h"

#include <memory>
#include <type_traits>

#include "config/fatal_error.h"
#include "config/section.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/fault_replay.h"

namespace {
IoReadFn io_read_table[3][IO_TABLE_ENTRIES];
IoWriteFn io_write_table[3][IO_TABLE_ENTRIES];

constexpr uint32_t PORT_SPACE = 0x10000;

// Mask bit of each table row (byte, word, dword).
constexpr uint32_t ROW_WIDTHS[3] = {IO_WIDTH_BYTE, IO_WIDTH_WORD, IO_WIDTH_DWORD};

// Ports a range touches, cut at the end of the port space so the spare entries
// keep their defaults.
uint32_t RangeCount(uint32_t first_port, uint32_t count)
{
    if (first_port >= PORT_SPACE)
        return 0;
    const uint32_t room = PORT_SPACE - first_port;
    return count < room ? count : room;
}

// An access charges its delay only while the slice has room for three of them,
// so a burst of port accesses cannot starve the slice of instructions.
inline void ChargeDelay(int32_t divisor)
{
    const int32_t delay = cpu_cycles_per_tick > 0 ? cpu_cycles_per_tick / divisor : 0;
    if (int64_t(cpu_slice_cycles) >= 3 * int64_t(delay)) {
        cpu_slice_cycles -= delay;
        cpu_io_delay_cycles += delay;
    }
}
constexpr int32_t READ_DELAY_DIVISOR = 1024;
constexpr int32_t WRITE_DELAY_DIVISOR = 1365;

class IO final : public Module_base {
public:
    explicit IO(Section* section)
        : Module_base(section)
    {
        IO_Initialize();
    }
};
std::unique_ptr<IO> io_module;

// The tables hold their defaults from the start, so a port access before the
// registry is set up reads all ones instead of calling through a null entry.
struct InitialTables {
    InitialTables() { IO_Initialize(); }
} initial_tables;
} // namespace

uint64_t IO_ReadNothing(uint32_t /*port*/, uint32_t /*width*/)
{
    return ~uint64_t(0);
}

void IO_WriteNothing(uint32_t /*port*/, uint32_t /*value*/, uint32_t /*width*/) { }

uint64_t IO_SplitOrBlankRead(uint32_t port, uint32_t width)
{
    if (width == 1) {
        io_read_table[0][port] = IO_ReadNothing;
        return 0xFF;
    }
    if (width == 2) {
        const uint64_t low = io_read_table[0][port](port, 1) & 0xFF;
        const uint64_t high = io_read_table[0][port + 1](port + 1, 1) & 0xFF;
        return low | (high << 8);
    }
    const uint64_t low = io_read_table[1][port](port, 2) & 0xFFFF;
    const uint64_t high = io_read_table[1][port + 2](port + 2, 2) & 0xFFFF;
    return low | (high << 16);
}

void IO_SplitOrBlankWrite(uint32_t port, uint32_t value, uint32_t width)
{
    if (width == 1) {
        io_write_table[0][port] = IO_WriteNothing;
        return;
    }
    if (width == 2) {
        io_write_table[0][port](port, value & 0xFF, 1);
        io_write_table[0][port + 1](port + 1, (value >> 8) & 0xFF, 1);
        return;
    }
    io_write_table[1][port](port, value & 0xFFFF, 2);
    io_write_table[1][port + 2](port + 2, (value >> 16) & 0xFFFF, 2);
}

namespace {
// One access of sizeof(Value) bytes. Byte and word accesses charge the delay;
// dword accesses are left free.
template <typename Value> Value PortRead(uint32_t port)
{
    constexpr uint32_t width = sizeof(Value);
    port &= 0xFFFF;
    if (FAULT_PortAccessDenied(port, width))
        return Value(FAULT_ReplayPortRead(port, width));
    if constexpr (width < 4)
        ChargeDelay(READ_DELAY_DIVISOR);
    return Value(io_read_table[width / 2][port](port, width));
}

template <typename Value> void PortWrite(uint32_t port, Value value)
{
    constexpr uint32_t width = sizeof(Value);
    port &= 0xFFFF;
    if (FAULT_PortAccessDenied(port, width)) {
        FAULT_ReplayPortWrite(port, value, width);
        return;
    }
    if constexpr (width < 4)
        ChargeDelay(WRITE_DELAY_DIVISOR);
    io_write_table[width / 2][port](port, value, width);
}
} // namespace

uint8_t IO_PortReadByte(uint32_t port)
{
    return PortRead<uint8_t>(port);
}

uint16_t IO_PortReadWord(uint32_t port)
{
    return PortRead<uint16_t>(port);
}

uint32_t IO_PortReadDword(uint32_t port)
{
    return PortRead<uint32_t>(port);
}

void IO_PortWriteByte(uint32_t port, uint8_t value)
{
    PortWrite(port, value);
}

void IO_PortWriteWord(uint32_t port, uint16_t value)
{
    PortWrite(port, value);
}

void IO_PortWriteDword(uint32_t port, uint32_t value)
{
    PortWrite(port, value);
}

void IO_AttachReader(uint32_t first_port, IoReadFn handler, uint32_t width_mask, uint32_t count)
{
    const uint32_t ports = RangeCount(first_port, count);
    for (int row = 0; row < 3; ++row) {
        if (!(width_mask & ROW_WIDTHS[row]))
            continue;
        for (uint32_t i = 0; i < ports; ++i)
            io_read_table[row][first_port + i] = handler;
    }
}

void IO_AttachWriter(uint32_t first_port, IoWriteFn handler, uint32_t width_mask, uint32_t count)
{
    const uint32_t ports = RangeCount(first_port, count);
    for (int row = 0; row < 3; ++row) {
        if (!(width_mask & ROW_WIDTHS[row]))
            continue;
        for (uint32_t i = 0; i < ports; ++i)
            io_write_table[row][first_port + i] = handler;
    }
}

void IO_DetachReader(uint32_t first_port, uint32_t width_mask, uint32_t count)
{
    IO_AttachReader(first_port, IO_SplitOrBlankRead, width_mask, count);
}

void IO_DetachWriter(uint32_t first_port, uint32_t width_mask, uint32_t count)
{
    IO_AttachWriter(first_port, IO_SplitOrBlankWrite, width_mask, count);
}

template <typename HandlerFn, void (*Install)(uint32_t, HandlerFn, uint32_t, uint32_t),
    void (*Remove)(uint32_t, uint32_t, uint32_t)>
void IO_OwnedRange<HandlerFn, Install, Remove>::Attach(
    uint32_t first_port, HandlerFn handler, uint32_t width_mask, uint32_t count)
{
    if (m_installed) {
        UTIL_FatalError("%s already installed port %x",
            std::is_same_v<HandlerFn, IoReadFn> ? "IO_readHandler" : "IO_writeHandler", first_port);
    }
    m_installed = true;
    m_port = first_port;
    m_width_mask = width_mask;
    m_count = count;
    Install(first_port, handler, width_mask, count);
}

template <typename HandlerFn, void (*Install)(uint32_t, HandlerFn, uint32_t, uint32_t),
    void (*Remove)(uint32_t, uint32_t, uint32_t)>
void IO_OwnedRange<HandlerFn, Install, Remove>::Detach()
{
    if (!m_installed)
        return;
    Remove(m_port, m_width_mask, m_count);
    m_installed = false;
}

template class IO_OwnedRange<IoReadFn, IO_AttachReader, IO_DetachReader>;
template class IO_OwnedRange<IoWriteFn, IO_AttachWriter, IO_DetachWriter>;

void IO_Initialize()
{
    for (int row = 0; row < 3; ++row) {
        for (uint32_t port = 0; port < IO_TABLE_ENTRIES; ++port) {
            io_read_table[row][port] = IO_SplitOrBlankRead;
            io_write_table[row][port] = IO_SplitOrBlankWrite;
        }
    }
}

void IO_Startup(Section* section)
{
    io_module = std::make_unique<IO>(section);
    section->RegisterShutdown(IO_Teardown, false);
}

void IO_Teardown(Section* /*section*/)
{
    io_module.reset();
}
