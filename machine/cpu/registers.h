// machine/cpu/registers.h -- the one architectural state of the emulated CPU:
// general registers, segment registers, the mode and system-register record,
// flag bits and masks, and the stack and pending-exception operations that every
// engine (interpreter cores, recompiler) and host service uses.
#pragma once

#include <cstdint>

#include "machine/types.h"

// ---------------------------------------------------------------------------
// General registers. Each 32-bit register is stored little-endian so that its
// low word and (for the first four) its two low bytes alias it in place.
// ---------------------------------------------------------------------------
union GuestRegister {
    uint32_t dword;
    uint16_t word;
    struct {
        uint8_t low;
        uint8_t high;
    } byte;
};
static_assert(sizeof(GuestRegister) == 4);

enum GuestRegisterIndex : uint8_t {
    REG_EAX = 0,
    REG_ECX = 1,
    REG_EDX = 2,
    REG_EBX = 3,
    REG_ESP = 4,
    REG_EBP = 5,
    REG_ESI = 6,
    REG_EDI = 7,
};

struct GuestRegisters {
    GuestRegister gpr[8]; // EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI
    union {
        uint32_t eip; // address of the executing instruction until it completes
        uint16_t ip;  // its low half, in place
    };
    uint32_t flags; // EFLAGS layout; CF/PF/AF/ZF/SF/OF stale while a lazy op is recorded
};
extern GuestRegisters guest_registers;

#define reg_eax   guest_registers.gpr[REG_EAX].dword
#define reg_ecx   guest_registers.gpr[REG_ECX].dword
#define reg_edx   guest_registers.gpr[REG_EDX].dword
#define reg_ebx   guest_registers.gpr[REG_EBX].dword
#define reg_esp   guest_registers.gpr[REG_ESP].dword
#define reg_ebp   guest_registers.gpr[REG_EBP].dword
#define reg_esi   guest_registers.gpr[REG_ESI].dword
#define reg_edi   guest_registers.gpr[REG_EDI].dword
#define reg_ax    guest_registers.gpr[REG_EAX].word
#define reg_cx    guest_registers.gpr[REG_ECX].word
#define reg_dx    guest_registers.gpr[REG_EDX].word
#define reg_bx    guest_registers.gpr[REG_EBX].word
#define reg_sp    guest_registers.gpr[REG_ESP].word
#define reg_bp    guest_registers.gpr[REG_EBP].word
#define reg_si    guest_registers.gpr[REG_ESI].word
#define reg_di    guest_registers.gpr[REG_EDI].word
#define reg_al    guest_registers.gpr[REG_EAX].byte.low
#define reg_ah    guest_registers.gpr[REG_EAX].byte.high
#define reg_cl    guest_registers.gpr[REG_ECX].byte.low
#define reg_ch    guest_registers.gpr[REG_ECX].byte.high
#define reg_dl    guest_registers.gpr[REG_EDX].byte.low
#define reg_dh    guest_registers.gpr[REG_EDX].byte.high
#define reg_bl    guest_registers.gpr[REG_EBX].byte.low
#define reg_bh    guest_registers.gpr[REG_EBX].byte.high
#define reg_eip   guest_registers.eip
#define reg_ip    guest_registers.ip
#define reg_flags guest_registers.flags

// ---------------------------------------------------------------------------
// Segment registers: a value and a linear base each; no limit or rights.
// ---------------------------------------------------------------------------
enum SegmentIndex : uint8_t {
    SEG_ES = 0,
    SEG_CS = 1,
    SEG_SS = 2,
    SEG_DS = 3,
    SEG_FS = 4,
    SEG_GS = 5,
};
extern uint16_t segment_values[6];
extern uint32_t segment_bases[6];

// ---------------------------------------------------------------------------
// Flags.
// ---------------------------------------------------------------------------
constexpr uint32_t FLAGBIT_CF = 0x1;
constexpr uint32_t FLAGBIT_PF = 0x4;
constexpr uint32_t FLAGBIT_AF = 0x10;
constexpr uint32_t FLAGBIT_ZF = 0x40;
constexpr uint32_t FLAGBIT_SF = 0x80;
constexpr uint32_t FLAGBIT_TF = 0x100;
constexpr uint32_t FLAGBIT_IF = 0x200;
constexpr uint32_t FLAGBIT_DF = 0x400;
constexpr uint32_t FLAGBIT_OF = 0x800;
constexpr uint32_t FLAGBIT_IOPL = 0x3000;
constexpr uint32_t FLAGBIT_NT = 0x4000;
constexpr uint32_t FLAGBIT_RF = 0x10000;
constexpr uint32_t FLAGBIT_VM = 0x20000;
constexpr uint32_t FLAGBIT_AC = 0x40000;
constexpr uint32_t FLAGBIT_ID = 0x200000;

constexpr uint32_t FLAGMASK_ALL = 0x7FD5;        // CF PF AF ZF SF TF IF DF OF IOPL NT
constexpr uint32_t FLAGMASK_NO_IOPL = 0x4FD5;    // as above without IOPL
constexpr uint32_t FLAGMASK_NO_IOPL_IF = 0x4DD5; // as above without IOPL and IF
constexpr uint32_t FLAGMASK_ALL_VM = 0x27FD5;    // FLAGMASK_ALL plus VM

// ---------------------------------------------------------------------------
// Execution engines.
// ---------------------------------------------------------------------------
// A core runs the current slice. Result: below 0 stop, 0 slice used up, 1-127 a
// callback number, above 127 leave the loop.
using CoreRunFunction = int64_t (*)();

// ---------------------------------------------------------------------------
// Mode and system registers.
// ---------------------------------------------------------------------------
struct CpuState {
    uint32_t cpl = 0;              // 0-3; 3 in virtual-8086 mode; 0 in real mode
    uint32_t memory_privilege = 0; // 0 while the CPU itself reads descriptors/TSS, else 3
    uint32_t cr0 = 0;
    bool protected_mode = false; // CR0.PE
    uint32_t gdt_base = 0, gdt_limit = 0;
    uint32_t ldt_base = 0, ldt_limit = 0, ldt_selector = 0;
    uint32_t idt_base = 0, idt_limit = 0;
    uint32_t stack_mask = 0xFFFF, stack_keep_mask = 0xFFFF0000;
    bool stack_big = false; // SS is a 32-bit stack segment
    bool code_big = false;  // CS is a 32-bit code segment
    uint32_t halt_cs = 0, halt_eip = 0;
    CoreRunFunction halt_saved_core = nullptr;
    uint32_t exception_number = 0;
    uint32_t exception_error = 0;
    int32_t direction = 1; // +1 when DF is clear, -1 when set
    bool trap_skip = false;
    uint32_t debug_registers[8] = {};
    uint32_t test_registers[8] = {};
};
extern CpuState cpu_state;

inline uint32_t CPU_Iopl()
{
    return (reg_flags & FLAGBIT_IOPL) >> 12;
}

// The flags POPF and IRET may change in protected mode at the current CPL
// (Intel SDM vol. 2, POPF and IRET): IOPL only at CPL 0, IF only while CPL is
// not above IOPL.
inline uint32_t CPU_ProtectedFlagMask()
{
    if (cpu_state.cpl == 0)
        return FLAGMASK_ALL;
    if (CPU_Iopl() < cpu_state.cpl)
        return FLAGMASK_NO_IOPL_IF;
    return FLAGMASK_NO_IOPL;
}

// The stack masks and stack_big always change together: a 16-bit stack keeps
// the high half of ESP, a 32-bit stack uses all of it.
inline void CPU_SetStackSize(bool big)
{
    cpu_state.stack_big = big;
    cpu_state.stack_mask = big ? 0xFFFFFFFFu : 0xFFFFu;
    cpu_state.stack_keep_mask = big ? 0u : 0xFFFF0000u;
}

// ---------------------------------------------------------------------------
// Exceptions.
// ---------------------------------------------------------------------------
enum ExceptionVector : uint32_t {
    EXC_DIVIDE = 0,
    EXC_DEBUG = 1,
    EXC_BREAKPOINT = 3,
    EXC_OVERFLOW = 4,
    EXC_BOUND = 5,
    EXC_INVALID_OPCODE = 6,
    EXC_DOUBLE_FAULT = 8,
    EXC_INVALID_TSS = 10,
    EXC_NOT_PRESENT = 11,
    EXC_STACK = 12,
    EXC_GENERAL_PROTECTION = 13,
    EXC_PAGE_FAULT = 14,
    EXC_BLOCK_OVERWRITTEN = 0xFFFF, // recompiler pseudo value, never delivered
};

// Records an exception as pending; always returns true, so a faulting operation
// can `return CPU_SetPendingFault(...)`.
inline bool CPU_SetPendingFault(uint32_t number, uint32_t error)
{
    cpu_state.exception_number = number;
    cpu_state.exception_error = error;
    return true;
}

// Delivers an exception now, returning to the current EIP (the faulting
// instruction). Vectors from 8 up push the error code.
void CPU_RaiseException(uint32_t vector, uint32_t error = 0);

// Flags written under a mask (plus cpu_flag_mask); bit 1 always set; keeps
// cpu_state.direction in step with DF.
void CPU_MergeFlags(uint32_t value, uint32_t mask);

// Stack operations: SS base plus an offset within stack_mask. The memory access
// comes before ESP changes, so a page fault leaves ESP as it was.
void CPU_PushWord(uint16_t value);
void CPU_PushDword(uint32_t value);
uint16_t CPU_PopWord();
uint32_t CPU_PopDword();

// A word or dword, by the size of the operand or gate at hand.
inline void CPU_PushSized(bool big, uint32_t value)
{
    if (big)
        CPU_PushDword(value);
    else
        CPU_PushWord(uint16_t(value));
}

inline uint32_t CPU_PopSized(bool big)
{
    return big ? CPU_PopDword() : CPU_PopWord();
}

// The word or dword `offset` bytes above the stack top, without popping.
uint32_t CPU_PeekStack(bool big, uint32_t offset);

// ESP on a 32-bit stack, SP (high half kept) on a 16-bit one.
inline void CPU_SetStackPointer(uint32_t value)
{
    if (cpu_state.stack_big)
        reg_esp = value;
    else
        reg_sp = uint16_t(value);
}

// POP Sreg: true when the segment load faulted (ESP unchanged).
bool CPU_PopSegmentRegister(SegmentIndex segment, bool operand_32);

// ENTER.
void CPU_BuildStackFrame(bool operand_32, uint32_t bytes, uint32_t level);
