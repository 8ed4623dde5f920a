// recompiler/emitter.h -- writing x86-64 host code into the block being
// translated, at dynrec_cache.write_pos.
//
// Calls between generated and compiled code follow the System V AMD64
// convention in both directions: integer arguments in edi, esi, edx, ecx, the
// result in eax, rsp a multiple of 16 at every call, rbx, rbp and r12-r15 kept
// by the callee. The entry thunk saves rbx, so generated code uses it freely;
// at the first instruction of a block rsp is 8 modulo 16, and it is back at
// that depth at every instruction boundary. Every argument is passed
// zero-extended from 32 bits and a truth value as 0 or 1.
//
// Every guest register is also held in a host register (see below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "recompiler/block_exit.h"
#include "recompiler/code_cache.h"

// Guest state is reached at its host address (a "variable": a register of
// guest_registers, a segment base, cpu_slice_cycles, dynrec_read_result...).
// Each access takes the shortest form that reaches it: RIP-relative when the
// variable lies within +-2 GB of the instruction, the 32-bit absolute form
// when it lies in the low 2 GB (its displacement is sign-extended, so the low
// 2 GB and not the low 4 GB), and otherwise a 64-bit address in rax (rcx when
// the operation's own register is eax), saved and restored around it.

// The entry thunk loads every guest register into a host register: EAX into
// r12d, ECX r13d, EDX r14d, EBX r15d and ESI ebp, which it saves as the
// callee-saved registers they are, and EDI r8d, EBP r9d and ESP r10d, which
// every call from generated code keeps on the stack around the callee. Within
// a block the host register is the current value and generated code writes
// only that; the guest register file in memory, which the rest of the
// machine reads, gets the registers written so far (the dirty ones) back
// wherever anything else may read it: before every call that may read or
// change it (followed by a reload), before every exit, linked ones
// included, in every deferred exit (fault paths, the slow way of memory
// accesses), and before generated code operates on the file itself. So
// every block is entered, and every exit, fault handler and routine finds
// the file current.
//
// The host register (encoding number) holding each guest register, -1 for
// those only in memory.
constexpr int8_t DYNREC_HOST_OF_GUEST[8] = {12, 13, 14, 15, 10, 9, 5, 8};
// Calls keep exactly r8-r10 (EDI, EBP, ESP) on the stack around the callee.
static_assert(
    DYNREC_HOST_OF_GUEST[7] == 8 && DYNREC_HOST_OF_GUEST[5] == 9 && DYNREC_HOST_OF_GUEST[4] == 10,
    "the caller-saved held registers are r8-r10");

// Host registers of generated code by their x86 encoding numbers; only the
// eight low registers, in their 32-bit forms.
enum HostReg : uint8_t {
    HOST_EAX = 0,
    HOST_ECX = 1,
    HOST_EDX = 2,
    HOST_EBX = 3,
    HOST_ESI = 6,
    HOST_EDI = 7,
};

// Fixed roles in every translator.
constexpr HostReg DYNREC_RESULT_REG = HOST_EAX;  // helper results, the BlockExit at ret
constexpr HostReg DYNREC_ADDRESS_REG = HOST_EBX; // a guest address or port, kept across calls
constexpr HostReg DYNREC_ARG1 = HOST_EDI;        // first helper argument
constexpr HostReg DYNREC_ARG2 = HOST_ESI;        // second; index term of address sums
constexpr HostReg DYNREC_ARG3 = HOST_EDX;        // third
constexpr HostReg DYNREC_ARG4 = HOST_ECX;        // fourth

// r11 holds paging_tables.read_host, the base of the inline memory lookup
// (recompiler/inline_memory.h): the entry thunk loads it, and every call
// from generated code loads it again after it returns.
//
// The aligned call sequence (the pushes of r8-r10, the call, their pops),
// with the load of r11 after it; the flag-call list rewrites these 34 bytes
// in place, and the helper's 64-bit address sits at bytes 8 to 15.
constexpr uint32_t DYNREC_ALIGNED_CALL_SIZE = 34;
constexpr uint32_t DYNREC_ALIGNED_CALL_TARGET = 8;

// Raw bytes at write_pos, through the area's writable view.
inline void DYNREC_EmitByte(uint8_t value)
{
    *DYNREC_WritableByte(dynrec_cache.area, dynrec_cache.write_pos) = value;
    ++dynrec_cache.write_pos;
}
void DYNREC_EmitBytes(std::initializer_list<uint8_t> bytes);
void DYNREC_EmitWord(uint16_t value);
void DYNREC_EmitDword(uint32_t value);
void DYNREC_EmitQword(uint64_t value);
// Rewrites bytes already emitted.
void DYNREC_PatchBytes(uint8_t* at, const uint8_t* bytes, size_t count);
void DYNREC_PatchDword(uint8_t* at, uint32_t value);
// The bytes of a rel32 jump (E9, 0F 8x, or a test before it) with the field
// left at 0; the field is returned for DYNREC_PatchJumpToHere, which aims it
// at write_pos (a null field is left alone).
uint8_t* DYNREC_EmitJumpField(std::initializer_list<uint8_t> opcode);
void DYNREC_PatchJumpToHere(uint8_t* field);

// Guest-variable operations. `dword` false means the 16-bit form.
void DYNREC_EmitLoadVariable(HostReg r, const void* variable, bool dword); // mov / movzx
void DYNREC_EmitLoadByteVariable(HostReg r, const void* variable);         // movzx r, byte
// r = the guest register at `variable` + displacement, with one LEA when
// that register is held in a host register; false, with nothing emitted,
// when it is not.
bool DYNREC_EmitLoadRegisterPlus(HostReg r, const void* variable, int32_t displacement);
// r = the sum of two guest registers (the second times 2^scale) and a
// displacement, in 32 bits, with one LEA when both are held in host
// registers; false, with nothing emitted, otherwise.
bool DYNREC_EmitLoadRegisterSum(
    HostReg r, const void* first, const void* second, int32_t displacement, unsigned scale = 0);
void DYNREC_EmitStoreVariable(HostReg r, const void* variable, bool dword); // mov [A], r
// With a prefix byte before the opcode: 0x48 gives the 64-bit store of rax
// the block prologue uses.
void DYNREC_EmitStoreVariable(HostReg r, const void* variable, bool dword, uint8_t prefix);
void DYNREC_EmitStoreByteVariable(HostReg r, const void* variable); // the low byte of r
void DYNREC_EmitAddVariable(HostReg r, const void* variable);       // r += [A], 32 bits
void DYNREC_EmitAddWordVariable(HostReg r, const void* variable);   // r16 += word [A]
// [A] += imm: the 8-bit immediate form when imm is below 128, else 32 bits;
// the 16-bit form always takes a 16-bit immediate. A guest register held in a
// host register is added to there (the sign-extended 8-bit form where it
// fits).
void DYNREC_EmitAddImmediateToVariable(const void* variable, uint32_t imm, bool dword);
// dec word/dword [A], and cmp word/dword [A], 0: the host flags say zero.
void DYNREC_EmitDecrementVariable(const void* variable, bool dword);
void DYNREC_EmitCompareVariableWithZero(const void* variable, bool dword);
// mov word [A + 2], 0: a 16-bit target in the dword at A, zero-extended.
void DYNREC_EmitClearHighWord(const void* variable);
// Any operation with the variable as its memory operand: up to three opcode
// bytes, the ModRM reg field (an opcode extension or a register; `reg_is_eax`
// when that register is eax), then an immediate of `imm_size` bytes. For
// example {0x83}, 7 with a one-byte immediate is cmp dword [A], imm8.
void DYNREC_EmitVariableOperation(std::initializer_list<uint8_t> opcode, unsigned reg,
    bool reg_is_eax, const void* variable, uint32_t imm_size = 0, uint32_t imm = 0);

// r = first + second * 2^scale + displacement (first may be null), in 32
// bits; esi is the index term's scratch register.
void DYNREC_EmitAddressSum(
    HostReg r, const void* first, const void* second, unsigned scale, int32_t displacement);

// mov [variable], guest register `guest` (its dword, from its host
// register), and op r, that register (an opcode of the op r32, r/m32 forms,
// ADD 03h, OR 0Bh, AND 23h, SUB 2Bh, XOR 33h...).
void DYNREC_EmitStoreGuestRegisterTo(unsigned guest, const void* variable);
void DYNREC_EmitOperationWithGuestRegister(uint8_t opcode, HostReg r, unsigned guest);

// An operation straight on the host register of guest register
// `destination`, its ModRM rm operand, for an instruction nothing reads the
// flags of: `reg` is the ModRM reg field, an opcode extension or, with
// `reg_is_guest`, the guest register whose host register is the source.
// `size` 2 (66h prefix) or 4, or 1 for the low bytes of EAX to EBX (opcode
// one below the dword form). Immediates the form takes follow from the
// caller. `writes`: the destination counts as written.
void DYNREC_EmitOnGuestRegister(uint8_t opcode, unsigned reg, bool reg_is_guest,
    unsigned destination, unsigned size, bool writes = true);

// Register-only operations.
void DYNREC_EmitMove(HostReg to, HostReg from);           // mov to, from (32 bits)
void DYNREC_EmitLoadImmediate(HostReg r, uint32_t value); // mov r, imm32
void DYNREC_EmitAddImmediate(HostReg r, uint32_t value);  // add r, imm32
void DYNREC_EmitZeroExtendWord(HostReg r);                // movzx r, r16

// Calls of compiled functions, each followed by the reload of the guest
// registers held in host registers (the function may change the register
// file); the pure forms are for functions that leave it alone (the ALU,
// shift, condition and checked memory helpers, lookups).
void DYNREC_EmitAlignedCall(const void* function);
void DYNREC_EmitRealigningCall(const void* function);
void DYNREC_EmitPureCall(const void* function);
void DYNREC_EmitPureRealigningCall(const void* function);
template <typename R, typename... Args> void DYNREC_EmitAlignedCall(R (*function)(Args...))
{
    DYNREC_EmitAlignedCall(reinterpret_cast<const void*>(function));
}
template <typename R, typename... Args> void DYNREC_EmitRealigningCall(R (*function)(Args...))
{
    DYNREC_EmitRealigningCall(reinterpret_cast<const void*>(function));
}
template <typename R, typename... Args> void DYNREC_EmitPureCall(R (*function)(Args...))
{
    DYNREC_EmitPureCall(reinterpret_cast<const void*>(function));
}
template <typename R, typename... Args> void DYNREC_EmitPureRealigningCall(R (*function)(Args...))
{
    DYNREC_EmitPureRealigningCall(reinterpret_cast<const void*>(function));
}
// Loads the host registers of the guest registers from the file.
void DYNREC_EmitReloadGuestRegisters();

// The write-back of the held registers written so far in the block, before
// code that reads the file (the calls above do it themselves); the exit form
// is for the deferred exits, written after the block's last instruction.
void DYNREC_EmitWriteBack();
void DYNREC_EmitWriteBackAtExit();
// The same before a call that the calls above do not make and that may run
// guest code (a page-fault handler).
void DYNREC_EmitWriteBackForRoutine();
// A new block: no register written yet.
void DYNREC_BeginHeldRegisters();
// Whether the block calls a routine before the code written here (one that
// may change the CPU state: load a segment, switch modes, change the flags).
bool DYNREC_RoutineCalled();
// Whether a jump from here back to the block's first instruction may go
// there directly, past the prologue, with the registers the block wrote
// still unstored: no call of a routine in the block (none can have changed
// code, mode or mapping under it), and no code before here that took the
// file as current for a register the block writes (it would find the value
// of the pass before in the file).
bool DYNREC_MayLoopToBlockStart();

// Guest memory at the address register through the checked helpers, each
// followed by its fault check; reads leave the value zero-extended in r.
void DYNREC_EmitReadByteMemory(HostReg r);
void DYNREC_EmitReadMemory(HostReg r, bool dword);
void DYNREC_EmitWriteByteMemory(HostReg r);
void DYNREC_EmitWriteMemory(HostReg r, bool dword);
// Their parts: the call of the checked helper of `size` bytes on the address
// register (a write's value in esi), and the value a read left, zero-extended
// into r.
void DYNREC_EmitCheckedMemoryCall(bool write, unsigned size);
void DYNREC_EmitReadResult(HostReg r, unsigned size);
// The I/O permission check of `width` bytes at the port in the address
// register, or at a fixed port; each with its fault check.
void DYNREC_EmitIoCheck(uint32_t width);
void DYNREC_EmitIoCheckImmediate(uint32_t port, uint32_t width);
// What generated code calls for the check (the CPU routine returns bool).
uint32_t DYNREC_CheckIoPermission(uint32_t port, uint32_t width);

// cpu_slice_cycles -= the block's instruction count so far (at least 1).
void DYNREC_EmitCycleCharge();
// Leaves through an exit slot: mov rax, [slot's `to`]; jmp [rax + code].
void DYNREC_EmitJumpThroughLink(CacheBlock* const* slot_to);
// The aligned call of condition helper 0-15 (O, NO, B, NB, Z, NZ, BE, NBE, S,
// NS, P, NP, L, NL, LE, NLE); the result is in eax, tested with or eax, eax.
void DYNREC_EmitConditionCall(unsigned condition);
// mov eax, exit; ret.
void DYNREC_EmitReturn(BlockExit exit);

// A load of a guest register right after its store takes the host register
// the store came from; code written over again from an earlier position, or
// a new block, must not take that for the store's code: this forgets it.
void DYNREC_ForgetStoredRegister();

// Fatal "DynrecCore: illegal option in %s": a generator was given an
// operation number it does not know.
[[noreturn]] void DYNREC_IllegalOption(const char* text);
