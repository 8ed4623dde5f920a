// machine/page_handler.h -- the objects that serve 4 KB pages of guest memory.
//
// Every physical page has a handler (the memory unit's table); every linear page
// reaches one through the paging TLB, which caches the handler's host pointers so
// that plain RAM is read and written without a virtual call. Handlers receive the
// linear address the access used; a handler that needs the physical address asks
// PAGING_PhysicalAddress while its page is linked.
#pragma once

#include <cstdint>

#include "machine/types.h"

// Page properties, fixed for the life of a handler object.
constexpr uint64_t PAGE_HOST_READ = 0x01;    // HostReadPointer gives host memory for the page
constexpr uint64_t PAGE_HOST_WRITE = 0x02;   // HostWritePointer gives host memory for the page
constexpr uint64_t PAGE_ROM = 0x04;          // the ROM handler (informational)
constexpr uint64_t PAGE_CODE_CACHED = 0x08;  // page holds translated code (recompiler)
constexpr uint64_t PAGE_NO_TRANSLATE = 0x10; // the recompiler builds no code from it
constexpr uint64_t PAGE_PLACEHOLDER = 0x20;  // paging placeholders and the illegal handler

// Base of all page handlers. Subclasses set `flags` in their constructor and keep
// it unchanged while installed. With PAGE_HOST_READ (PAGE_HOST_WRITE) the host
// pointer must be valid for all 4096 bytes of every page the handler serves;
// without it, ReadByte (WriteByte) must be overridden. Multi-byte accesses handed
// to a handler never cross a page boundary. The *Checked forms return true when
// a page fault has been recorded as pending (nothing accessed by the faulting
// byte); the base forms never fault.
class PageHandler {
public:
    PageHandler() = default;
    explicit PageHandler(uint64_t page_flags)
        : flags(page_flags)
    {
    }
    virtual ~PageHandler() = default;

    virtual uint8_t ReadByte(LinearAddress address);
    virtual uint16_t ReadWord(LinearAddress address);
    virtual uint32_t ReadDword(LinearAddress address);
    virtual void WriteByte(LinearAddress address, uint8_t value);
    virtual void WriteWord(LinearAddress address, uint16_t value);
    virtual void WriteDword(LinearAddress address, uint32_t value);
    virtual uint8_t* HostReadPointer(uint32_t phys_page);
    virtual uint8_t* HostWritePointer(uint32_t phys_page);
    virtual bool ReadByteChecked(LinearAddress address, uint8_t* value);
    virtual bool ReadWordChecked(LinearAddress address, uint16_t* value);
    virtual bool ReadDwordChecked(LinearAddress address, uint32_t* value);
    virtual bool WriteByteChecked(LinearAddress address, uint8_t value);
    virtual bool WriteWordChecked(LinearAddress address, uint16_t value);
    virtual bool WriteDwordChecked(LinearAddress address, uint32_t value);

    uint64_t flags = 0;
};

// Plain RAM: host pointers into the guest RAM array; never reached through the
// byte operations in operation.
class RAMPageHandler : public PageHandler {
public:
    RAMPageHandler()
        : PageHandler(PAGE_HOST_READ | PAGE_HOST_WRITE)
    {
    }
    uint8_t* HostReadPointer(uint32_t phys_page) override;
    uint8_t* HostWritePointer(uint32_t phys_page) override;

protected:
    explicit RAMPageHandler(uint64_t page_flags)
        : PageHandler(page_flags)
    {
    }
};

// ROM: reads from the RAM array, guest writes are ignored. Host code places ROM
// content by writing the RAM array directly.
class ROMPageHandler : public RAMPageHandler {
public:
    ROMPageHandler()
        : RAMPageHandler(PAGE_HOST_READ | PAGE_ROM)
    {
    }
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
};

// Physical addresses nothing backs: reads give FFh per byte, writes vanish; the
// first 1000 of each kind are logged.
class IllegalPageHandler : public PageHandler {
public:
    IllegalPageHandler()
        : PageHandler(PAGE_NO_TRANSLATE | PAGE_PLACEHOLDER)
    {
    }
    uint8_t ReadByte(LinearAddress address) override;
    void WriteByte(LinearAddress address, uint8_t value) override;

    static constexpr uint32_t LOG_LIMIT = 1000;
    uint32_t logged_reads = 0;
    uint32_t logged_writes = 0;
};

// Upper-memory addresses that the machine leaves unused: the bus answers FFh
// to every read and takes writes without effect, silently, as a memory
// manager probing for a free range expects.
class OpenBusPageHandler : public PageHandler {
public:
    OpenBusPageHandler()
        : PageHandler(PAGE_NO_TRANSLATE)
    {
    }
    uint8_t ReadByte(LinearAddress /*address*/) override { return 0xFF; }
    void WriteByte(LinearAddress /*address*/, uint8_t /*value*/) override { }
};

// Placeholder behind every unlinked TLB entry: translates the page (walking the
// guest page tables while paging is on), links it and repeats the access.
class InitPageHandler : public PageHandler {
public:
    InitPageHandler()
        : PageHandler(PAGE_NO_TRANSLATE | PAGE_PLACEHOLDER)
    {
    }
    uint8_t ReadByte(LinearAddress address) override;
    uint16_t ReadWord(LinearAddress address) override;
    uint32_t ReadDword(LinearAddress address) override;
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
    bool ReadByteChecked(LinearAddress address, uint8_t* value) override;
    bool ReadWordChecked(LinearAddress address, uint16_t* value) override;
    bool ReadDwordChecked(LinearAddress address, uint32_t* value) override;
    bool WriteByteChecked(LinearAddress address, uint8_t value) override;
    bool WriteWordChecked(LinearAddress address, uint16_t value) override;
    bool WriteDwordChecked(LinearAddress address, uint32_t value) override;
};

// The handler objects of the memory and paging units; they live for the
// whole run, so every table and TLB entry may name them.
extern RAMPageHandler ram_page_handler;
extern ROMPageHandler rom_page_handler;
extern IllegalPageHandler illegal_page_handler;
extern OpenBusPageHandler open_bus_page_handler;
extern InitPageHandler init_page_handler;

// The objects are constructed statically; these exist so start-up code can name
// the step, and do nothing beyond that.
void MEM_ConstructPageHandlers();
void PAGING_ConstructInitHandlers();
