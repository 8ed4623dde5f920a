// tests/support/pm_fixture.h -- a small protected-mode machine for tests of the
// CPU's descriptor, interrupt, far-transfer and control-register operations:
// real guest memory (4 MB, paging off) with a GDT, an IDT and task-state
// segments written into it at fixed addresses, and helpers to build descriptors
// and to enter a privilege level directly.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/types.h"

namespace pm_fixture {

// Where the tables live in guest RAM (linear = physical, paging off).
constexpr LinearAddress GDT_BASE = 0x10000;
constexpr LinearAddress IDT_BASE = 0x11000;
constexpr LinearAddress LDT_BASE = 0x12000;
constexpr LinearAddress TSS_A_BASE = 0x20000;     // the running task after EnterProtected
constexpr LinearAddress TSS_B_BASE = 0x24000;     // a second task
constexpr uint32_t TSS_LIMIT = 0x67 + 0x2000 + 1; // 104 bytes, I/O bitmap at 0x68, end byte
constexpr uint32_t GDT_ENTRIES = 32;

// Selectors of the standard GDT.
constexpr uint16_t SEL_CODE0 = 0x08;    // 32-bit code, DPL 0, base 0, 4 GB
constexpr uint16_t SEL_DATA0 = 0x10;    // 32-bit writable data, DPL 0
constexpr uint16_t SEL_CODE3 = 0x1B;    // 32-bit code, DPL 3 (RPL 3)
constexpr uint16_t SEL_DATA3 = 0x23;    // 32-bit writable data, DPL 3 (RPL 3)
constexpr uint16_t SEL_TSS_A = 0x28;    // 32-bit TSS at TSS_A_BASE
constexpr uint16_t SEL_TSS_B = 0x30;    // 32-bit TSS at TSS_B_BASE
constexpr uint16_t SEL_CODE16 = 0x38;   // 16-bit code, DPL 0, base 0x40000
constexpr uint16_t SEL_DATA16 = 0x40;   // 16-bit writable data, DPL 0, base 0x50000
constexpr uint16_t SEL_CONFORM0 = 0x48; // readable conforming code, DPL 0
constexpr uint16_t SEL_DATA2 = 0x50;    // writable data, DPL 2
constexpr uint16_t SEL_ABSENT = 0x58;   // writable data, not present
constexpr uint16_t SEL_LDT = 0x60;      // LDT at LDT_BASE, 4 entries
constexpr uint16_t SEL_FREE = 0x68;     // first entry tests fill themselves

// Descriptor builders. `type` is the 5-bit type field (S bit included).
DescriptorEntry Segment(uint32_t base, uint32_t limit, uint32_t type, uint32_t dpl, bool big = true,
    bool present = true, bool granular = false);
DescriptorEntry Gate(uint32_t selector, uint32_t offset, uint32_t type, uint32_t dpl,
    uint32_t params = 0, bool present = true);

void SetGdtEntry(uint32_t selector, const DescriptorEntry& entry);
void SetIdtEntry(uint32_t vector, const DescriptorEntry& entry);
void SetLdtEntry(uint32_t selector, const DescriptorEntry& entry);
DescriptorEntry GdtEntry(uint32_t selector);

// Real mode, zeroed registers, low 1 MB (tables and stacks) cleared, paging
// off, CPU kind 486, an empty pending record and lazy flags current.
void ResetReal();

// ResetReal, then the standard GDT, the IDT register (256 entries, all empty),
// PE set, TR = SEL_TSS_A (busy), and CS/SS/DS/ES at `cpl` with the standard
// 32-bit segments. ESP = 0x9000. The TSS names ring-0 stack SEL_DATA0:0x8000.
void EnterProtected(uint32_t cpl);

// Loads a segment register straight from its GDT entry (value, base, stack size
// for SS, code size for CS), bypassing the checks under test.
void ForceSegment(SegmentIndex segment, uint16_t selector);

// Virtual-8086 mode at cpl 3: VM set, every segment a real-mode value.
void EnterV86(uint16_t cs, uint16_t ss, uint16_t sp);

void SetFlags(uint32_t flags); // whole word, bit 1 forced, lazy flags current
uint32_t Flags();              // materialised flags word

uint32_t ReadDword(LinearAddress address);
uint16_t ReadWord(LinearAddress address);
void WriteDword(LinearAddress address, uint32_t value);
void WriteWord(LinearAddress address, uint16_t value);

// `count` dwords or words from SS:ESP upwards (the most recently pushed first).
std::vector<uint32_t> StackDwords(uint32_t count);
std::vector<uint32_t> StackWords(uint32_t count);

// Writes the incoming state of a 32-bit TSS.
struct TssState {
    uint32_t cr3 = 0;
    uint32_t eip = 0;
    uint32_t eflags = 0x2;
    uint32_t gpr[8] = {};
    uint16_t segments[6] = {}; // ES, CS, SS, DS, FS, GS
    uint16_t ldt = 0;
};
void WriteTss(LinearAddress base, const TssState& state);
void SetInnerStack(LinearAddress tss_base, uint32_t level, uint16_t ss, uint32_t esp);

} // namespace pm_fixture
