// machine/memory.h -- guest memory: the RAM array, the physical-page handler
// table, the accessors every part of the machine reads and writes through, copies
// and strings, the A20 gate and the page-chain allocator of XMS and EMS.
//
// The accessors take linear addresses and run through the paging TLB. For RAM
// the fast path is one shift, one table load, one null test and one host load or
// store; only word accesses at page offset FFFh and dword accesses at FFDh-FFFh
// are split into bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/page_handler.h"
#include "machine/paging.h"
#include "machine/types.h"

class Section;

// Handle of a chain of 4 KB pages above the first megabyte and 64 KB; equal to
// its first page. 0 or negative: no chain.
using PageChainId = int32_t;

constexpr uint32_t MEM_PAGE_SIZE = 4096;
constexpr uint32_t MEM_RESERVED_PAGES = 272; // pages 0-271 are never handed out

// ---------------------------------------------------------------------------
// Accessors. Values are little-endian at any alignment.
// ---------------------------------------------------------------------------
uint16_t MEM_ReadWordSplit(LinearAddress address);
uint32_t MEM_ReadDwordSplit(LinearAddress address);
void MEM_WriteWordSplit(LinearAddress address, uint16_t value);
void MEM_WriteDwordSplit(LinearAddress address, uint32_t value);

// Fault-reporting split forms: true when a page fault is pending (a read leaves
// *value untouched; a write leaves the bytes before the faulting one written).
bool MEM_ReadWordSplitChecked(LinearAddress address, uint16_t* value);
bool MEM_ReadDwordSplitChecked(LinearAddress address, uint32_t* value);
bool MEM_WriteWordSplitChecked(LinearAddress address, uint16_t value);
bool MEM_WriteDwordSplitChecked(LinearAddress address, uint32_t value);

// Always-inlined fast paths.
[[gnu::always_inline]] inline uint8_t MEM_ReadByteInline(LinearAddress address)
{
    const uintptr_t bias = paging_tables.read_host[address >> 12];
    if (bias)
        return *reinterpret_cast<const uint8_t*>(bias + address);
    return paging_tables.read_handler[address >> 12]->ReadByte(address);
}

[[gnu::always_inline]] inline uint16_t MEM_ReadWordInline(LinearAddress address)
{
    if ((address & 0xFFF) == 0xFFF)
        return MEM_ReadWordSplit(address);
    const uintptr_t bias = paging_tables.read_host[address >> 12];
    if (bias) {
        uint16_t value;
        std::memcpy(&value, reinterpret_cast<const void*>(bias + address), sizeof(value));
        return value;
    }
    return paging_tables.read_handler[address >> 12]->ReadWord(address);
}

[[gnu::always_inline]] inline uint32_t MEM_ReadDwordInline(LinearAddress address)
{
    if ((address & 0xFFF) >= 0xFFD)
        return MEM_ReadDwordSplit(address);
    const uintptr_t bias = paging_tables.read_host[address >> 12];
    if (bias) {
        uint32_t value;
        std::memcpy(&value, reinterpret_cast<const void*>(bias + address), sizeof(value));
        return value;
    }
    return paging_tables.read_handler[address >> 12]->ReadDword(address);
}

[[gnu::always_inline]] inline void MEM_WriteByteInline(LinearAddress address, uint8_t value)
{
    const uintptr_t bias = paging_tables.write_host[address >> 12];
    if (bias) {
        *reinterpret_cast<uint8_t*>(bias + address) = value;
        return;
    }
    paging_tables.write_handler[address >> 12]->WriteByte(address, value);
}

[[gnu::always_inline]] inline void MEM_WriteWordInline(LinearAddress address, uint16_t value)
{
    if ((address & 0xFFF) == 0xFFF) {
        MEM_WriteWordSplit(address, value);
        return;
    }
    const uintptr_t bias = paging_tables.write_host[address >> 12];
    if (bias) {
        std::memcpy(reinterpret_cast<void*>(bias + address), &value, sizeof(value));
        return;
    }
    paging_tables.write_handler[address >> 12]->WriteWord(address, value);
}

[[gnu::always_inline]] inline void MEM_WriteDwordInline(LinearAddress address, uint32_t value)
{
    if ((address & 0xFFF) >= 0xFFD) {
        MEM_WriteDwordSplit(address, value);
        return;
    }
    const uintptr_t bias = paging_tables.write_host[address >> 12];
    if (bias) {
        std::memcpy(reinterpret_cast<void*>(bias + address), &value, sizeof(value));
        return;
    }
    paging_tables.write_handler[address >> 12]->WriteDword(address, value);
}

// The accessors. They are the forms above; a core's run loop calls those
// directly, because the compiler stops inlining ordinary inline functions into
// a function as large as that loop.
inline uint8_t MEM_ReadByte(LinearAddress address)
{
    return MEM_ReadByteInline(address);
}
inline uint16_t MEM_ReadWord(LinearAddress address)
{
    return MEM_ReadWordInline(address);
}
inline uint32_t MEM_ReadDword(LinearAddress address)
{
    return MEM_ReadDwordInline(address);
}
inline void MEM_WriteByte(LinearAddress address, uint8_t value)
{
    MEM_WriteByteInline(address, value);
}
inline void MEM_WriteWord(LinearAddress address, uint16_t value)
{
    MEM_WriteWordInline(address, value);
}
inline void MEM_WriteDword(LinearAddress address, uint32_t value)
{
    MEM_WriteDwordInline(address, value);
}

// Fault-reporting single accesses (true when a page fault is pending; nothing
// stored or written then). Same page test as the plain forms.
inline bool MEM_ReadByteChecked(LinearAddress address, uint8_t* value)
{
    const uintptr_t bias = paging_tables.read_host[address >> 12];
    if (bias) {
        *value = *reinterpret_cast<const uint8_t*>(bias + address);
        return false;
    }
    return paging_tables.read_handler[address >> 12]->ReadByteChecked(address, value);
}
inline bool MEM_ReadWordChecked(LinearAddress address, uint16_t* value)
{
    if ((address & 0xFFF) == 0xFFF)
        return MEM_ReadWordSplitChecked(address, value);
    const uintptr_t bias = paging_tables.read_host[address >> 12];
    if (bias) {
        std::memcpy(value, reinterpret_cast<const void*>(bias + address), sizeof(*value));
        return false;
    }
    return paging_tables.read_handler[address >> 12]->ReadWordChecked(address, value);
}
inline bool MEM_ReadDwordChecked(LinearAddress address, uint32_t* value)
{
    if ((address & 0xFFF) >= 0xFFD)
        return MEM_ReadDwordSplitChecked(address, value);
    const uintptr_t bias = paging_tables.read_host[address >> 12];
    if (bias) {
        std::memcpy(value, reinterpret_cast<const void*>(bias + address), sizeof(*value));
        return false;
    }
    return paging_tables.read_handler[address >> 12]->ReadDwordChecked(address, value);
}
inline bool MEM_WriteByteChecked(LinearAddress address, uint8_t value)
{
    const uintptr_t bias = paging_tables.write_host[address >> 12];
    if (bias) {
        *reinterpret_cast<uint8_t*>(bias + address) = value;
        return false;
    }
    return paging_tables.write_handler[address >> 12]->WriteByteChecked(address, value);
}
inline bool MEM_WriteWordChecked(LinearAddress address, uint16_t value)
{
    if ((address & 0xFFF) == 0xFFF)
        return MEM_WriteWordSplitChecked(address, value);
    const uintptr_t bias = paging_tables.write_host[address >> 12];
    if (bias) {
        std::memcpy(reinterpret_cast<void*>(bias + address), &value, sizeof(value));
        return false;
    }
    return paging_tables.write_handler[address >> 12]->WriteWordChecked(address, value);
}
inline bool MEM_WriteDwordChecked(LinearAddress address, uint32_t value)
{
    if ((address & 0xFFF) >= 0xFFD)
        return MEM_WriteDwordSplitChecked(address, value);
    const uintptr_t bias = paging_tables.write_host[address >> 12];
    if (bias) {
        std::memcpy(reinterpret_cast<void*>(bias + address), &value, sizeof(value));
        return false;
    }
    return paging_tables.write_handler[address >> 12]->WriteDwordChecked(address, value);
}

// The accessors by operand width (T is uint8_t, uint16_t or uint32_t), so one
// template serves all three sizes.
template <typename T> inline T MEM_Read(LinearAddress address)
{
    if constexpr (sizeof(T) == 1)
        return MEM_ReadByte(address);
    else if constexpr (sizeof(T) == 2)
        return MEM_ReadWord(address);
    else
        return MEM_ReadDword(address);
}
template <typename T> inline void MEM_Write(LinearAddress address, T value)
{
    if constexpr (sizeof(T) == 1)
        MEM_WriteByte(address, value);
    else if constexpr (sizeof(T) == 2)
        MEM_WriteWord(address, value);
    else
        MEM_WriteDword(address, value);
}
template <typename T> inline bool MEM_ReadChecked(LinearAddress address, T* value)
{
    if constexpr (sizeof(T) == 1)
        return MEM_ReadByteChecked(address, value);
    else if constexpr (sizeof(T) == 2)
        return MEM_ReadWordChecked(address, value);
    else
        return MEM_ReadDwordChecked(address, value);
}
template <typename T> inline bool MEM_WriteChecked(LinearAddress address, T value)
{
    if constexpr (sizeof(T) == 1)
        return MEM_WriteByteChecked(address, value);
    else if constexpr (sizeof(T) == 2)
        return MEM_WriteWordChecked(address, value);
    else
        return MEM_WriteDwordChecked(address, value);
}

// ---------------------------------------------------------------------------
// Copies and strings: byte by byte in ascending order through the TLB, 32-bit
// address arithmetic that wraps.
// ---------------------------------------------------------------------------
void MEM_ReadToHost(LinearAddress address, void* destination, size_t count);
void MEM_WriteFromHost(LinearAddress address, const void* source, size_t count);
// An overlapping copy to a higher destination repeats the first bytes, as a
// forward byte loop does.
void MEM_CopyBytes(LinearAddress destination, LinearAddress source, size_t count);
void MEM_CopyBlock(LinearAddress destination, LinearAddress source, size_t count);
// A copy between physical addresses, for host code that is handed physical
// addresses (the BIOS block move). With paging off it is the copy above,
// linear and physical addresses being the same; with paging on it passes the
// paging unit and reaches the pages' host memory: a source page without host
// memory reads as FFh, a destination page without it is left alone.
void MEM_CopyPhysical(PhysAddress destination, PhysAddress source, size_t count);
// Length of the zero-terminated string at `address`, looking at 1024 bytes at
// most; 0 when no terminator lies within them.
size_t MEM_StringLength(LinearAddress address);
// Copies a zero-terminated string inside guest memory, terminator included; stops
// after MEM_STRING_COPY_LIMIT bytes when no terminator turns up.
constexpr size_t MEM_STRING_COPY_LIMIT = 65536;
void MEM_CopyString(LinearAddress destination, LinearAddress source);
// Copies the zero-terminated string at `address` into a host buffer of
// `capacity` bytes: at most capacity - 1 characters, stopping before a zero
// byte, then a terminating zero. Capacity 0 stores nothing.
void MEM_ReadStringToHost(LinearAddress address, char* destination, size_t capacity);

// ---------------------------------------------------------------------------
// RAM and the physical-page handler table.
// ---------------------------------------------------------------------------
PageHandler* MEM_HandlerOfPage(uint32_t phys_page);
// Sets table entries of RAM pages (entries beyond RAM are ignored); no TLB change.
void MEM_AssignPageHandler(uint32_t first_page, uint32_t count, PageHandler* handler);
void MEM_RestoreRamHandler(uint32_t first_page, uint32_t count);
// Declares the linear-frame-buffer window and its 16 register pages 16 MB after
// the window's start, then flushes the TLB.
void MEM_SetFrameBufferPages(uint32_t first_page, uint32_t page_count, PageHandler* window_handler,
    PageHandler* register_handler);
// RAM pages of the range read as open bus (FFh, writes lost), or open-bus
// pages become RAM again; pages with any other handler stay as they are. The
// TLB is flushed.
void MEM_SetOpenBus(uint32_t first_page, uint32_t count, bool open);
void MEM_MakeRomE0000();
void MEM_MakeRomD0000();
uint64_t MEM_PageCount();
uint8_t* MEM_HostBase();
// Host bytes of guest RAM from a physical address on, or null when any of the
// `length` bytes lies beyond RAM (or no RAM exists): the one bounds check for
// host code reaching into the RAM array.
uint8_t* MEM_HostRange(uint64_t address, uint64_t length);

// Host code that writes guest RAM through MEM_HostRange or MEM_HostBase, past
// the page handlers (DMA towards memory, callback stubs, ROM and font images,
// the paging unit's accessed and dirty bits), reports the physical bytes it
// wrote. Pages whose handler holds translated code (PAGE_CODE_CACHED) pass the
// part of the range on them to `mem_code_write_hook`, which drops the
// translations the bytes belong to; every other page costs one handler test.
// Writes ROM contents (BIOS bytes, fonts, tables) straight into guest RAM past
// the read-only page handlers, reporting them as above; fatal when RAM does
// not reach the last byte.
void MEM_WriteRom(PhysAddress address, const void* bytes, uint32_t count);
using MemCodeWriteHook = void (*)(PageHandler* handler, uint32_t offset, uint32_t length);
extern MemCodeWriteHook mem_code_write_hook;
void MEM_HostWroteRange(uint64_t address, uint64_t length);

// ---------------------------------------------------------------------------
// Page chains (XMS, EMS).
// ---------------------------------------------------------------------------
uint32_t MEM_FreePageCount();
uint32_t MEM_LargestFreeRun();
PageChainId MEM_AllocChain(uint32_t count, bool contiguous);
uint32_t MEM_BestFreePage();
void MEM_FreeChain(PageChainId handle);
bool MEM_ResizeChain(PageChainId& handle, uint32_t count, bool contiguous);
int32_t MEM_ChainNext(uint32_t page);
uint32_t MEM_ChainSkip(uint32_t page, uint32_t steps);
uint32_t MEM_ChainLength(PageChainId handle);

// ---------------------------------------------------------------------------
// A20 gate and port 92h.
// ---------------------------------------------------------------------------
bool MEM_IsA20On();
void MEM_SetA20(bool on);
uint64_t MEM_ReadPort92(uint32_t port, uint32_t width);
void MEM_WritePort92(uint32_t port, uint32_t value, uint32_t width);

// ---------------------------------------------------------------------------
// Set-up. MEM_Initialize builds RAM of `megabytes` MB with the ROM pages of the
// PC (C0000h-C7FFFh, F0000h-FFFFFh), A20 closed and port 92h attached, without a
// configuration; it expects the port registry and paging to be set up.
// MEM_Shutdown frees it all again.
// ---------------------------------------------------------------------------
void MEM_Initialize(uint32_t megabytes);
void MEM_Shutdown();
void MEMORY_Startup(Section* section);
void MEMORY_Teardown(Section* section);
