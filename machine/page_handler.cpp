// Base page handler forms and the three handlers of the memory unit: RAM, ROM
// and unbacked ("illegal") physical memory. The paging placeholders live with
// the paging unit.
#include "machine/page_handler.h"

#include "config/fatal_error.h"
#include "frontend/console.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"

// Handlers here need to supply little more than byte operations, because the base class builds
// words and dwords from virtual byte calls and its checked forms from the plain ones. RAM and ROM
// instead supply host pointers into the guest RAM array, which let accesses skip these calls.
// Unbacked addresses go through the byte path and share one pair of log counters.
RAMPageHandler ram_page_handler;
ROMPageHandler rom_page_handler;
IllegalPageHandler illegal_page_handler;
OpenBusPageHandler open_bus_page_handler;

void MEM_ConstructPageHandlers() { }

uint8_t PageHandler::ReadByte(LinearAddress address)
{
    // Reached when a handler has neither host memory nor its own ReadByte. The cast prints
    // addresses from 80000000h up as negative numbers.
    UTIL_FatalError("No byte handler for read from %d", int(address));
}

uint16_t PageHandler::ReadWord(LinearAddress address)
{
    // Separate statements fix the order, low address first, which matters when a read has side
    // effects. Bytes 34h, 12h give 1234h.
    const uint16_t low = ReadByte(address);
    const uint16_t high = ReadByte(address + 1);
    return uint16_t(low | (high << 8));
}

uint32_t PageHandler::ReadDword(LinearAddress address)
{
    uint32_t value = ReadByte(address);
    // Widening before the shift keeps a top byte of 80h or more out of the sign bit of int.
    value |= uint32_t(ReadByte(address + 1)) << 8;
    value |= uint32_t(ReadByte(address + 2)) << 16;
    value |= uint32_t(ReadByte(address + 3)) << 24;
    return value;
}

void PageHandler::WriteByte(LinearAddress address, uint8_t /*value*/)
{
    UTIL_FatalError("No byte handler for write to %d", int(address));
}

void PageHandler::WriteWord(LinearAddress address, uint16_t value)
{
    WriteByte(address, uint8_t(value));
    WriteByte(address + 1, uint8_t(value >> 8));
}

void PageHandler::WriteDword(LinearAddress address, uint32_t value)
{
    WriteByte(address, uint8_t(value));
    WriteByte(address + 1, uint8_t(value >> 8));
    WriteByte(address + 2, uint8_t(value >> 16));
    WriteByte(address + 3, uint8_t(value >> 24));
}

uint8_t* PageHandler::HostReadPointer(uint32_t /*phys_page*/)
{
    return nullptr;
}
uint8_t* PageHandler::HostWritePointer(uint32_t /*phys_page*/)
{
    return nullptr;
}

// A handler that can fault must override the checked forms, since these always report success.
bool PageHandler::ReadByteChecked(LinearAddress address, uint8_t* value)
{
    *value = ReadByte(address);
    return false;
}
bool PageHandler::ReadWordChecked(LinearAddress address, uint16_t* value)
{
    *value = ReadWord(address);
    return false;
}
bool PageHandler::ReadDwordChecked(LinearAddress address, uint32_t* value)
{
    *value = ReadDword(address);
    return false;
}
bool PageHandler::WriteByteChecked(LinearAddress address, uint8_t value)
{
    WriteByte(address, value);
    return false;
}
bool PageHandler::WriteWordChecked(LinearAddress address, uint16_t value)
{
    WriteWord(address, value);
    return false;
}
bool PageHandler::WriteDwordChecked(LinearAddress address, uint32_t value)
{
    WriteDword(address, value);
    return false;
}

// The RAM handler is only ever installed on pages inside the RAM array (the
// handler table covers RAM pages only), so the pointer stays inside it.
uint8_t* RAMPageHandler::HostReadPointer(uint32_t phys_page)
{
    // The size_t cast comes before the multiplication, which in 32 bits would wrap from page
    // 100000h on.
    return MEM_HostBase() + size_t(phys_page) * MEM_PAGE_SIZE;
}
uint8_t* RAMPageHandler::HostWritePointer(uint32_t phys_page)
{
    return MEM_HostBase() + size_t(phys_page) * MEM_PAGE_SIZE;
}

// Without this override a guest write to ROM would end in the base class's fatal error.
void ROMPageHandler::WriteByte(LinearAddress /*address*/, uint8_t /*value*/) { }
void ROMPageHandler::WriteWord(LinearAddress /*address*/, uint16_t /*value*/) { }
void ROMPageHandler::WriteDword(LinearAddress /*address*/, uint32_t /*value*/) { }

uint8_t IllegalPageHandler::ReadByte(LinearAddress address)
{
    // A dword read arrives as four byte reads, so it uses up four log entries and yields
    // FFFFFFFFh.
    if (logged_reads < LOG_LIMIT) {
        ++logged_reads;
        CONSOLE_PrintLine("Illegal read from %x, CS:IP %8x:%8x", address,
            unsigned(segment_values[SEG_CS]), reg_eip);
    }
    return 0xFF;
}

void IllegalPageHandler::WriteByte(LinearAddress address, uint8_t /*value*/)
{
    if (logged_writes < LOG_LIMIT) {
        ++logged_writes;
        CONSOLE_PrintLine("Illegal write to %x, CS:IP %8x:%8x", address,
            unsigned(segment_values[SEG_CS]), reg_eip);
    }
}
