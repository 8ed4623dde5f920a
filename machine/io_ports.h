// machine/io_ports.h -- the I/O port registry: one handler per port and access
// width, reached by the cores' IN/OUT/INS/OUTS, the recompiler and host code.
//
// Unclaimed ports read all ones and ignore writes; a wide access to ports that
// only have narrower handlers is split into narrower accesses, lowest port first.
// Byte and word accesses charge a small I/O delay to the running CPU slice.
// Port numbers are taken modulo 10000h.
#pragma once

#include <cstdint>

class Section;

// Read handler: port, width in bytes (1, 2, 4); the low 8/16/32 bits count.
using IoReadFn = uint64_t (*)(uint32_t port, uint32_t width);
// Write handler: port, value (low 8/16/32 bits significant), width in bytes.
using IoWriteFn = void (*)(uint32_t port, uint32_t value, uint32_t width);

// Width bits of a handler mask.
constexpr uint32_t IO_WIDTH_BYTE = 1;
constexpr uint32_t IO_WIDTH_WORD = 2;
constexpr uint32_t IO_WIDTH_DWORD = 4;
constexpr uint32_t IO_WIDTH_ANY = 7;

// Entries per width: ports 0-FFFFh and three spare entries that splitting a wide
// access at the top ports reaches.
constexpr uint32_t IO_TABLE_ENTRIES = 0x10003;

uint8_t IO_PortReadByte(uint32_t port);
uint16_t IO_PortReadWord(uint32_t port);
uint32_t IO_PortReadDword(uint32_t port);
void IO_PortWriteByte(uint32_t port, uint8_t value);
void IO_PortWriteWord(uint32_t port, uint16_t value);
void IO_PortWriteDword(uint32_t port, uint32_t value);

// Plain installation for ranges a device manages itself; a later attach replaces
// earlier functions. Ranges are cut at the end of the port space.
void IO_AttachReader(uint32_t first_port, IoReadFn handler, uint32_t width_mask, uint32_t count);
void IO_AttachWriter(uint32_t first_port, IoWriteFn handler, uint32_t width_mask, uint32_t count);
void IO_DetachReader(uint32_t first_port, uint32_t width_mask, uint32_t count);
void IO_DetachWriter(uint32_t first_port, uint32_t width_mask, uint32_t count);

// The defaults every entry starts with.
uint64_t IO_SplitOrBlankRead(uint32_t port, uint32_t width);
uint64_t IO_ReadNothing(uint32_t port, uint32_t width);
void IO_SplitOrBlankWrite(uint32_t port, uint32_t value, uint32_t width);
void IO_WriteNothing(uint32_t port, uint32_t value, uint32_t width);

// Owned handler ranges: installed at most once at a time, detached on
// destruction, so a module's ports return to the defaults when it goes. One
// template serves both directions; Install and Remove are the plain functions
// above.
template <typename HandlerFn, void (*Install)(uint32_t, HandlerFn, uint32_t, uint32_t),
    void (*Remove)(uint32_t, uint32_t, uint32_t)>
class IO_OwnedRange {
public:
    IO_OwnedRange() = default;
    IO_OwnedRange(const IO_OwnedRange&) = delete;
    IO_OwnedRange& operator=(const IO_OwnedRange&) = delete;
    ~IO_OwnedRange() { Detach(); }

    void Attach(uint32_t first_port, HandlerFn handler, uint32_t width_mask, uint32_t count = 1);
    void Detach();
    bool IsInstalled() const { return m_installed; }

private:
    bool m_installed = false;
    uint32_t m_port = 0;
    uint32_t m_width_mask = 0;
    uint32_t m_count = 0;
};

// Both instances are compiled once, in io_ports.cpp.
extern template class IO_OwnedRange<IoReadFn, IO_AttachReader, IO_DetachReader>;
extern template class IO_OwnedRange<IoWriteFn, IO_AttachWriter, IO_DetachWriter>;

class IO_readHandler final : public IO_OwnedRange<IoReadFn, IO_AttachReader, IO_DetachReader> { };
class IO_writeHandler final : public IO_OwnedRange<IoWriteFn, IO_AttachWriter, IO_DetachWriter> { };

// Set-up without a configuration: every entry back to the defaults.
void IO_Initialize();
void IO_Startup(Section* section);
void IO_Teardown(Section* section);
