// The host code emitter: instruction encodings (Intel SDM vol. 2, chapter 2
// and the instruction pages) for guest-variable access, calls, memory and
// port access, cycle charging and block exits.
#include "recompiler/emitter.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "config/fatal_error.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/paging.h"
#include "recompiler/checked_memory.h"
#include "recompiler/decoder.h"
#include "recompiler/exit_list.h"
#include "recompiler/flag_calls.h"
#include "recompiler/helper_guard.h"
#include "recompiler/helpers_flags.h"

namespace {

constexpr uint8_t REX_W = 0x48;
constexpr uint8_t OPERAND_SIZE_16 = 0x66;

// Legacy prefixes and opcode bytes of one operation, at most four.
struct Opcode {
    uint8_t bytes[4];
    uint8_t count;
};

constexpr uint8_t ModRm(unsigned mod, unsigned reg, unsigned rm)
{
    return uint8_t((mod << 6) | ((reg & 7) << 3) | (rm & 7));
}

void EmitOpcode(const Opcode& op)
{
    for (uint8_t i = 0; i < op.count; ++i)
        DYNREC_EmitByte(op.bytes[i]);
}

void EmitImmediate(uint32_t size, uint32_t value)
{
    for (uint32_t i = 0; i < size; ++i)
        DYNREC_EmitByte(uint8_t(value >> (8 * i)));
}

// `op` with ModRM reg field `reg` and the variable as its memory operand,
// followed by an immediate of `imm_size` bytes. `reg_is_eax`: the operation's
// register operand is eax (not merely a reg field of 0), so a temporary
// address register must be rcx.
void EmitVariableOperation(const Opcode& op, unsigned reg, bool reg_is_eax, const void* variable,
    uint32_t imm_size = 0, uint32_t imm = 0)
{
    const uint64_t address = reinterpret_cast<uintptr_t>(variable);
    // RIP-relative: the displacement counts from the end of the instruction.
    const uint64_t end
        = reinterpret_cast<uintptr_t>(dynrec_cache.write_pos) + op.count + 1 + 4 + imm_size;
    const int64_t distance = int64_t(address - end);
    if (distance >= INT32_MIN && distance <= INT32_MAX) {
        EmitOpcode(op);
        DYNREC_EmitByte(ModRm(0, reg, 5));
        DYNREC_EmitDword(uint32_t(distance));
    } else if (address < 0x80000000u) {
        // [disp32] through a SIB byte without base or index; the displacement
        // is sign-extended to 64 bits.
        EmitOpcode(op);
        DYNREC_EmitByte(ModRm(0, reg, 4));
        DYNREC_EmitByte(0x25);
        DYNREC_EmitDword(uint32_t(address));
    } else {
        const unsigned temp = reg_is_eax ? HOST_ECX : HOST_EAX;
        DYNREC_EmitByte(uint8_t(0x50 + temp)); // push
        DYNREC_EmitByte(REX_W);
        DYNREC_EmitByte(uint8_t(0xB8 + temp)); // mov temp, imm64
        DYNREC_EmitQword(address);
        EmitOpcode(op);
        DYNREC_EmitByte(ModRm(0, reg, temp));
        EmitImmediate(imm_size, imm);
        DYNREC_EmitByte(uint8_t(0x58 + temp)); // pop
        return;
    }
    EmitImmediate(imm_size, imm);
}

Opcode Sized(bool dword, uint8_t opcode)
{
    return dword ? Opcode {{opcode}, 1} : Opcode {{OPERAND_SIZE_16, opcode}, 2};
}

// mov r11, the lookup tables (the callee may have changed r11).
void EmitTableRegister()
{
    DYNREC_EmitBytes({0x49, 0xBB});
    DYNREC_EmitQword(reinterpret_cast<uintptr_t>(paging_tables.read_host));
}

// The guest registers held in r8-r10, which a callee may change, are kept on
// the stack across a call; their three pushes also bring rsp to a multiple of
// 16.
void EmitSaveCallerSavedHeld()
{
    DYNREC_EmitBytes({0x41, 0x50, 0x41, 0x51, 0x41, 0x52}); // push r8; push r9; push r10
}

void EmitRestoreCallerSavedHeld()
{
    DYNREC_EmitBytes({0x41, 0x5A, 0x41, 0x59, 0x41, 0x58}); // pop r10; pop r9; pop r8
}

void EmitAlignedCallTo(uint64_t function)
{
    EmitSaveCallerSavedHeld();
    DYNREC_EmitBytes({REX_W, 0xB8}); // mov rax, function
    DYNREC_EmitQword(function);
    DYNREC_EmitBytes({0xFF, 0xD0}); // call rax
    EmitRestoreCallerSavedHeld();
    EmitTableRegister();
}

// A checked memory helper, which leaves the lazy-flag record alone.
template <typename... Args> void EmitMemoryCall(uint32_t (*helper)(Args...))
{
    EmitAlignedCallTo(reinterpret_cast<uintptr_t>(helper));
}

// Hands the address register to the first argument: mov edi, ebx.
void EmitAddressArgument()
{
    DYNREC_EmitMove(DYNREC_ARG1, DYNREC_ADDRESS_REG);
}

// The guest register the code just written stored, still in the host register
// it came from, so that a load of it right after needs no memory access (a
// load from a store still in flight waits on the host). It holds only while
// nothing but loads into other registers was written since (`end` is
// write_pos): no path then reaches the load without passing the store. A
// patch, which may aim a jump at write_pos, forgets it.
struct StoredRegister {
    const void* variable = nullptr;
    HostReg reg = HOST_EAX;
    bool dword = false;
    const uint8_t* end = nullptr;
};
StoredRegister stored_register;

// The guest register whose dword is at `variable`, or -1.
int GuestAt(const void* variable)
{
    const auto* const p = static_cast<const uint8_t*>(variable);
    const auto* const first = reinterpret_cast<const uint8_t*>(&guest_registers.gpr[0]);
    if (p < first || p >= first + sizeof(guest_registers.gpr) || (p - first) % 4 != 0)
        return -1;
    return int((p - first) / 4);
}

// The first guest register with a byte in [variable, +size), or -1.
int GuestOverlapping(const void* variable, uint32_t size)
{
    const auto* const p = static_cast<const uint8_t*>(variable);
    const auto* const first = reinterpret_cast<const uint8_t*>(&guest_registers.gpr[0]);
    const auto* const last = first + sizeof(guest_registers.gpr);
    if (p + size <= first || p >= last)
        return -1;
    return int((std::max(p, first) - first) / 4);
}

// The stored register for a load of `variable` at write_pos, or null.
const StoredRegister* StoredCopy(const void* variable, bool dword)
{
    const StoredRegister& s = stored_register;
    if (s.end != dynrec_cache.write_pos || s.variable != variable || (dword && !s.dword))
        return nullptr;
    return &s;
}

// After a load into r: the stored register still holds its value unless r is
// that register.
void AfterLoadInto(HostReg r, bool was_tracked)
{
    StoredRegister& s = stored_register;
    if (was_tracked && r != s.reg)
        s.end = dynrec_cache.write_pos;
    else
        s.end = nullptr;
}

// Around a register-only operation that writes r: the stored register stays
// in use when it was before and r is another register.
template <typename Emit> void KeepingStoredRegister(HostReg r, Emit emit)
{
    const bool tracked = stored_register.end == dynrec_cache.write_pos;
    emit();
    AfterLoadInto(r, tracked);
}

// The host register of the guest register whose dword is at `variable`, or
// -1 (not a register, or one only in memory).
int HostOf(const void* variable)
{
    const int guest = GuestAt(variable);
    return guest < 0 ? -1 : DYNREC_HOST_OF_GUEST[guest];
}

// REX with B (the ModRM rm field) for a host register above 7.
void EmitRexB(int host)
{
    if (host >= 8)
        DYNREC_EmitByte(0x41);
}

// op with ModRM mod 3: reg field `reg`, rm the host register.
void EmitWithHostRm(std::initializer_list<uint8_t> prefixes, uint8_t opcode, unsigned reg, int host,
    bool byte_form = false)
{
    for (const uint8_t b : prefixes)
        DYNREC_EmitByte(b);
    if (byte_form)
        DYNREC_EmitByte(uint8_t(0x40 | (host >= 8 ? 1 : 0))); // REX: bpl, r12b-r15b
    else
        EmitRexB(host);
    DYNREC_EmitByte(opcode);
    DYNREC_EmitByte(ModRm(3, reg, unsigned(host)));
}

// mov host, [the guest register's dword]
void EmitReloadHost(int guest)
{
    const int host = DYNREC_HOST_OF_GUEST[guest];
    const Opcode op = host >= 8 ? Opcode {{0x44, 0x8B}, 2} : Opcode {{0x8B}, 1};
    EmitVariableOperation(op, unsigned(host & 7), false, &guest_registers.gpr[guest].dword);
}

// After code that may have written the variable some other way than a plain
// store: the host register of a guest register in it is loaded again.
void ReloadOverlapping(const void* variable, uint32_t size)
{
    const int guest = GuestOverlapping(variable, size);
    if (guest >= 0 && DYNREC_HOST_OF_GUEST[guest] >= 0)
        EmitReloadHost(guest);
}

// The write-back state of the block being written, by guest register bit.
// `dirty` only grows while a block is written: a register once stored in its
// host register alone counts as dirty from there to the block's end, even
// where a write-back made the file current again, so that every path that
// reaches a point (a jump over a call included) finds a superset of what it
// left unstored. `relied_clean` holds the registers some code took from the
// file or left in it as current (a call, an exit, an operation on the file)
// while they were not dirty; a jump back to the block's start may skip the
// write-back only when none of them is dirty at its end.
struct HeldState {
    uint8_t dirty = 0;
    uint8_t relied_clean = 0;
    bool called_routine = false;
};
HeldState held;

constexpr uint8_t HELD_MASK = [] {
    uint8_t mask = 0;
    for (int guest = 0; guest < 8; ++guest)
        if (DYNREC_HOST_OF_GUEST[guest] >= 0)
            mask = uint8_t(mask | (1u << guest));
    return mask;
}();

// mov [variable], the host register of the guest register
void EmitStoreHostTo(int guest, const void* variable)
{
    const int host = DYNREC_HOST_OF_GUEST[guest];
    const Opcode op = host >= 8 ? Opcode {{0x44, 0x89}, 2} : Opcode {{0x89}, 1};
    EmitVariableOperation(op, unsigned(host & 7), false, variable);
}

// mov [the guest register's dword], host
void EmitStoreHost(int guest)
{
    EmitStoreHostTo(guest, &guest_registers.gpr[guest].dword);
}

void StoreDirty(uint8_t mask)
{
    for (int guest = 0; guest < 8; ++guest)
        if (mask & (1u << guest))
            EmitStoreHost(guest);
}

// Before code that reads or writes the file at [variable, +size) in memory:
// the held register there is stored when it is dirty, else relied on.
void WriteBackOverlapping(const void* variable, uint32_t size)
{
    const int guest = GuestOverlapping(variable, size);
    if (guest < 0 || DYNREC_HOST_OF_GUEST[guest] < 0)
        return;
    const uint8_t bit = uint8_t(1u << guest);
    if (held.dirty & bit)
        EmitStoreHost(guest);
    else
        held.relied_clean = uint8_t(held.relied_clean | bit);
}

uint32_t (*const CONDITION_HELPERS[16])() noexcept = {DYNREC_ConditionO, DYNREC_ConditionNO,
    DYNREC_ConditionB, DYNREC_ConditionNB, DYNREC_ConditionZ, DYNREC_ConditionNZ,
    DYNREC_ConditionBE, DYNREC_ConditionNBE, DYNREC_ConditionS, DYNREC_ConditionNS,
    DYNREC_ConditionP, DYNREC_ConditionNP, DYNREC_ConditionL, DYNREC_ConditionNL,
    DYNREC_ConditionLE, DYNREC_ConditionNLE};

} // namespace

void DYNREC_EmitBytes(std::initializer_list<uint8_t> bytes)
{
    for (const uint8_t b : bytes)
        DYNREC_EmitByte(b);
}

void DYNREC_EmitWord(uint16_t value)
{
    EmitImmediate(2, value);
}

void DYNREC_EmitDword(uint32_t value)
{
    EmitImmediate(4, value);
}

void DYNREC_EmitQword(uint64_t value)
{
    DYNREC_EmitDword(uint32_t(value));
    DYNREC_EmitDword(uint32_t(value >> 32));
}

void DYNREC_PatchBytes(uint8_t* at, const uint8_t* bytes, size_t count)
{
    stored_register.end = nullptr;
    std::memcpy(DYNREC_WritableByte(dynrec_cache.area, at), bytes, count);
}

void DYNREC_PatchDword(uint8_t* at, uint32_t value)
{
    DYNREC_PatchBytes(at, reinterpret_cast<const uint8_t*>(&value), sizeof(value));
}

uint8_t* DYNREC_EmitJumpField(std::initializer_list<uint8_t> opcode)
{
    DYNREC_EmitBytes(opcode);
    uint8_t* const field = dynrec_cache.write_pos;
    DYNREC_EmitDword(0);
    return field;
}

void DYNREC_PatchJumpToHere(uint8_t* field)
{
    if (field)
        DYNREC_PatchDword(field, uint32_t(dynrec_cache.write_pos - (field + 4)));
}

// ---------------------------------------------------------------------------
// Guest variables.
// ---------------------------------------------------------------------------
void DYNREC_EmitLoadVariable(HostReg r, const void* variable, bool dword)
{
    const bool tracked = stored_register.end == dynrec_cache.write_pos;
    if (const int host = HostOf(variable); host >= 0) {
        // Stored from r just before: r holds it already.
        if (const StoredRegister* const copy = StoredCopy(variable, dword);
            copy && dword && copy->reg == r)
            return;
        if (dword) {
            EmitWithHostRm({}, 0x8B, r, host); // mov r, host
        } else {
            EmitRexB(host); // movzx r, host16
            DYNREC_EmitBytes({0x0F, 0xB7, ModRm(3, r, unsigned(host))});
        }
        AfterLoadInto(r, tracked);
        return;
    }
    if (const StoredRegister* const copy = StoredCopy(variable, dword)) {
        const HostReg from = copy->reg;
        if (!dword)
            DYNREC_EmitBytes({0x0F, 0xB7, ModRm(3, r, from)}); // movzx r, from16
        else if (r != from)
            DYNREC_EmitMove(r, from);
        if (r == from)
            stored_register.dword = false; // the word is still there
        stored_register.end = dynrec_cache.write_pos;
        return;
    }
    WriteBackOverlapping(variable, dword ? 4 : 2);
    const Opcode op = dword ? Opcode {{0x8B}, 1} : Opcode {{0x0F, 0xB7}, 2};
    EmitVariableOperation(op, r, r == HOST_EAX, variable);
    AfterLoadInto(r, tracked);
}

bool DYNREC_EmitLoadRegisterPlus(HostReg r, const void* variable, int32_t displacement)
{
    const int host = HostOf(variable);
    if (host < 0)
        return false;
    KeepingStoredRegister(r, [&] {
        // lea r, [host + displacement]; r12 as a base takes a SIB byte
        const bool short_form = displacement >= -128 && displacement <= 127;
        EmitRexB(host);
        DYNREC_EmitByte(0x8D);
        DYNREC_EmitByte(ModRm(short_form ? 1 : 2, r, unsigned(host)));
        if ((host & 7) == 4)
            DYNREC_EmitByte(0x24);
        if (short_form)
            DYNREC_EmitByte(uint8_t(displacement));
        else
            DYNREC_EmitDword(uint32_t(displacement));
    });
    return true;
}

bool DYNREC_EmitLoadRegisterSum(
    HostReg r, const void* first, const void* second, int32_t displacement, unsigned scale)
{
    const int base = HostOf(first);
    const int index = HostOf(second);
    if (base < 0 || index < 0)
        return false;
    KeepingStoredRegister(r, [&] {
        // lea r, [base + index * 2^scale + displacement]; mod 1 or 2, so that
        // rbp and r13 as a base need no special form; the 32-bit operand size
        // cuts the sum to 32 bits
        const bool short_form = displacement >= -128 && displacement <= 127;
        const uint8_t rex = uint8_t(0x40 | (index >= 8 ? 2 : 0) | (base >= 8 ? 1 : 0));
        if (rex != 0x40)
            DYNREC_EmitByte(rex);
        DYNREC_EmitByte(0x8D);
        DYNREC_EmitByte(ModRm(short_form ? 1 : 2, r, 4));
        DYNREC_EmitByte(
            uint8_t((scale << 6) | ((unsigned(index) & 7) << 3) | (unsigned(base) & 7)));
        if (short_form)
            DYNREC_EmitByte(uint8_t(displacement));
        else
            DYNREC_EmitDword(uint32_t(displacement));
    });
    return true;
}

void DYNREC_EmitLoadByteVariable(HostReg r, const void* variable)
{
    if (const int host = HostOf(variable); host >= 0) {
        // movzx r, host8 (the low byte; a REX prefix names bpl)
        DYNREC_EmitBytes({uint8_t(0x40 | (host >= 8 ? 1 : 0)), 0x0F, 0xB6});
        DYNREC_EmitByte(ModRm(3, r, unsigned(host)));
        return;
    }
    WriteBackOverlapping(variable, 1);
    EmitVariableOperation(Opcode {{0x0F, 0xB6}, 2}, r, r == HOST_EAX, variable);
}

void DYNREC_EmitStoreVariable(HostReg r, const void* variable, bool dword)
{
    if (const int host = HostOf(variable); host >= 0) {
        // The host register alone; the file gets it at the write-back.
        if (dword)
            EmitWithHostRm({}, 0x89, r, host); // mov host, r
        else
            EmitWithHostRm({0x66}, 0x89, r, host); // mov host16, r16
        held.dirty = uint8_t(held.dirty | (1u << GuestAt(variable)));
    } else {
        WriteBackOverlapping(variable, dword ? 4 : 2);
        EmitVariableOperation(Sized(dword, 0x89), r, r == HOST_EAX, variable);
    }
    if (GuestAt(variable) >= 0)
        stored_register = StoredRegister {variable, r, dword, dynrec_cache.write_pos};
}

void DYNREC_EmitStoreVariable(HostReg r, const void* variable, bool dword, uint8_t prefix)
{
    if (!prefix) {
        DYNREC_EmitStoreVariable(r, variable, dword);
        return;
    }
    const Opcode op
        = dword ? Opcode {{prefix, 0x89}, 2} : Opcode {{OPERAND_SIZE_16, prefix, 0x89}, 3};
    EmitVariableOperation(op, r, r == HOST_EAX, variable);
}

// Without a REX prefix the byte registers 4-7 are AH, CH, DH and BH; the low
// bytes of esi and edi need one (40h, which changes nothing else).
void DYNREC_EmitStoreByteVariable(HostReg r, const void* variable)
{
    if (const int host = HostOf(variable); host >= 0) {
        EmitWithHostRm({}, 0x88, r, host, true); // mov host8, r8 (the low byte)
        held.dirty = uint8_t(held.dirty | (1u << GuestAt(variable)));
        return;
    }
    // AH, CH, DH, BH: into the current file, then the whole register back.
    WriteBackOverlapping(variable, 1);
    const Opcode op = r >= 4 ? Opcode {{0x40, 0x88}, 2} : Opcode {{0x88}, 1};
    EmitVariableOperation(op, r, r == HOST_EAX, variable);
    ReloadOverlapping(variable, 1);
}

void DYNREC_EmitAddVariable(HostReg r, const void* variable)
{
    KeepingStoredRegister(r, [&] {
        if (const int host = HostOf(variable); host >= 0)
            EmitWithHostRm({}, 0x03, r, host); // add r, host
        else if (const StoredRegister* const copy = StoredCopy(variable, true))
            DYNREC_EmitBytes({0x03, ModRm(3, r, copy->reg)}); // add r, stored
        else {
            WriteBackOverlapping(variable, 4);
            EmitVariableOperation(Opcode {{0x03}, 1}, r, r == HOST_EAX, variable);
        }
    });
}

void DYNREC_EmitAddWordVariable(HostReg r, const void* variable)
{
    if (const int host = HostOf(variable); host >= 0)
        EmitWithHostRm({OPERAND_SIZE_16}, 0x03, r, host); // add r16, host16
    else {
        WriteBackOverlapping(variable, 2);
        EmitVariableOperation(Opcode {{OPERAND_SIZE_16, 0x03}, 2}, r, r == HOST_EAX, variable);
    }
}

void DYNREC_EmitStoreGuestRegisterTo(unsigned guest, const void* variable)
{
    EmitStoreHostTo(int(guest & 7), variable);
}

void DYNREC_EmitOperationWithGuestRegister(uint8_t opcode, HostReg r, unsigned guest)
{
    const int host = DYNREC_HOST_OF_GUEST[guest & 7];
    EmitWithHostRm({}, opcode, r, host);
}

void DYNREC_EmitOnGuestRegister(uint8_t opcode, unsigned reg, bool reg_is_guest,
    unsigned destination, unsigned size, bool writes)
{
    const int host = DYNREC_HOST_OF_GUEST[destination & 7];
    const unsigned reg_field = reg_is_guest ? unsigned(DYNREC_HOST_OF_GUEST[reg & 7]) : reg & 7;
    if (size == 2)
        DYNREC_EmitByte(OPERAND_SIZE_16);
    const uint8_t rex = uint8_t((reg_field >= 8 ? 4 : 0) | (host >= 8 ? 1 : 0));
    if (rex || size == 1)
        DYNREC_EmitByte(uint8_t(0x40 | rex));
    DYNREC_EmitByte(size == 1 ? uint8_t(opcode - 1) : opcode);
    DYNREC_EmitByte(ModRm(3, reg_field & 7, unsigned(host & 7)));
    if (writes)
        held.dirty = uint8_t(held.dirty | (1u << (destination & 7)));
}

void DYNREC_EmitAddImmediateToVariable(const void* variable, uint32_t imm, bool dword)
{
    if (const int host = HostOf(variable); host >= 0) {
        // add host, imm (add host16, imm16 keeps the high half)
        const int32_t value = dword ? int32_t(imm) : int16_t(imm);
        const bool short_form = value >= -128 && value <= 127;
        EmitWithHostRm(dword ? std::initializer_list<uint8_t> {}
                             : std::initializer_list<uint8_t> {OPERAND_SIZE_16},
            short_form ? 0x83 : 0x81, 0, host);
        if (short_form)
            DYNREC_EmitByte(uint8_t(value));
        else
            EmitImmediate(dword ? 4 : 2, imm);
        held.dirty = uint8_t(held.dirty | (1u << GuestAt(variable)));
        return;
    }
    WriteBackOverlapping(variable, dword ? 4 : 2);
    if (!dword)
        EmitVariableOperation(Opcode {{OPERAND_SIZE_16, 0x81}, 2}, 0, false, variable, 2, imm);
    else if (imm < 128)
        EmitVariableOperation(Opcode {{0x83}, 1}, 0, false, variable, 1, imm);
    else
        EmitVariableOperation(Opcode {{0x81}, 1}, 0, false, variable, 4, imm);
    ReloadOverlapping(variable, dword ? 4 : 2);
}

void DYNREC_EmitDecrementVariable(const void* variable, bool dword)
{
    if (const int host = HostOf(variable); host >= 0) {
        // dec host; the host flags are the decrement's
        if (dword)
            EmitWithHostRm({}, 0xFF, 1, host);
        else
            EmitWithHostRm({OPERAND_SIZE_16}, 0xFF, 1, host);
        held.dirty = uint8_t(held.dirty | (1u << GuestAt(variable)));
        return;
    }
    WriteBackOverlapping(variable, dword ? 4 : 2);
    EmitVariableOperation(Sized(dword, 0xFF), 1, false, variable);
}

void DYNREC_EmitCompareVariableWithZero(const void* variable, bool dword)
{
    WriteBackOverlapping(variable, dword ? 4 : 2);
    EmitVariableOperation(Sized(dword, 0x83), 7, false, variable, 1, 0);
}

void DYNREC_EmitClearHighWord(const void* variable)
{
    WriteBackOverlapping(static_cast<const uint8_t*>(variable) + 2, 2);
    EmitVariableOperation(Opcode {{OPERAND_SIZE_16, 0xC7}, 2}, 0, false,
        static_cast<const uint8_t*>(variable) + 2, 2, 0);
    ReloadOverlapping(static_cast<const uint8_t*>(variable) + 2, 2);
}

void DYNREC_EmitVariableOperation(std::initializer_list<uint8_t> opcode, unsigned reg,
    bool reg_is_eax, const void* variable, uint32_t imm_size, uint32_t imm)
{
    assert(opcode.size() >= 1 && opcode.size() <= 3);
    Opcode op {{}, uint8_t(opcode.size())};
    std::copy(opcode.begin(), opcode.end(), op.bytes);
    WriteBackOverlapping(variable, 4);
    EmitVariableOperation(op, reg, reg_is_eax, variable, imm_size, imm);
    ReloadOverlapping(variable, 4);
}

void DYNREC_EmitAddressSum(
    HostReg r, const void* first, const void* second, unsigned scale, int32_t displacement)
{
    // r is a base register of the LEA forms: never esp or ebp (which would
    // mean "SIB" and "no base"), and esi carries the index term.
    assert(r != 4 && r != 5 && (r != HOST_ESI || !first));
    if (first && DYNREC_EmitLoadRegisterSum(r, first, second, displacement, scale))
        return;
    if (scale == 0 && displacement == 0) {
        DYNREC_EmitLoadVariable(r, second, true);
        if (first)
            DYNREC_EmitAddVariable(r, first);
        return;
    }
    if (first) {
        DYNREC_EmitLoadVariable(r, first, true);
        DYNREC_EmitLoadVariable(HOST_ESI, second, true);
        // lea r32, [r + rsi * 2^scale + displacement]: the 32-bit operand
        // size cuts the sum to 32 bits, as the guest's address size does.
        const bool none = displacement == 0;
        const bool short_form = displacement >= -128 && displacement <= 127;
        DYNREC_EmitByte(0x8D);
        DYNREC_EmitByte(ModRm(none ? 0 : short_form ? 1 : 2, r, 4));
        DYNREC_EmitByte(uint8_t((scale << 6) | (HOST_ESI << 3) | r));
        if (none)
            return;
        if (short_form)
            DYNREC_EmitByte(uint8_t(displacement));
        else
            DYNREC_EmitDword(uint32_t(displacement));
        return;
    }
    // lea r32, [r * 2^scale + displacement] (the displacement would be
    // sign-extended to 64 bits, and the scaled index may carry past 32)
    DYNREC_EmitLoadVariable(r, second, true);
    DYNREC_EmitByte(0x8D);
    DYNREC_EmitByte(ModRm(0, r, 4));
    DYNREC_EmitByte(uint8_t((scale << 6) | (r << 3) | 5));
    DYNREC_EmitDword(uint32_t(displacement));
}

// ---------------------------------------------------------------------------
// Registers.
// ---------------------------------------------------------------------------
void DYNREC_EmitMove(HostReg to, HostReg from)
{
    KeepingStoredRegister(to, [&] { DYNREC_EmitBytes({0x8B, ModRm(3, to, from)}); });
}

void DYNREC_EmitLoadImmediate(HostReg r, uint32_t value)
{
    KeepingStoredRegister(r, [&] {
        DYNREC_EmitByte(uint8_t(0xB8 + r));
        DYNREC_EmitDword(value);
    });
}

void DYNREC_EmitAddImmediate(HostReg r, uint32_t value)
{
    KeepingStoredRegister(r, [&] {
        DYNREC_EmitBytes({0x81, ModRm(3, 0, r)});
        DYNREC_EmitDword(value);
    });
}

void DYNREC_EmitZeroExtendWord(HostReg r)
{
    KeepingStoredRegister(r, [&] { DYNREC_EmitBytes({0x0F, 0xB7, ModRm(3, r, r)}); });
}

// ---------------------------------------------------------------------------
// Calls.
// ---------------------------------------------------------------------------
void DYNREC_EmitReloadGuestRegisters()
{
    for (int guest = 0; guest < 8; ++guest)
        if (DYNREC_HOST_OF_GUEST[guest] >= 0)
            EmitReloadHost(guest);
}

void DYNREC_EmitWriteBack()
{
    StoreDirty(held.dirty);
    held.relied_clean = uint8_t(held.relied_clean | (HELD_MASK & ~held.dirty));
}

void DYNREC_EmitWriteBackForRoutine()
{
    DYNREC_EmitWriteBack();
    held.called_routine = true;
}

void DYNREC_EmitWriteBackAtExit()
{
    StoreDirty(held.dirty);
}

void DYNREC_BeginHeldRegisters()
{
    held = HeldState {};
}

bool DYNREC_RoutineCalled()
{
    return held.called_routine;
}

bool DYNREC_MayLoopToBlockStart()
{
    return !held.called_routine && (held.relied_clean & held.dirty) == 0;
}

void DYNREC_EmitAlignedCall(const void* function)
{
    DYNREC_EmitWriteBackForRoutine();
    DYNREC_EmitPureCall(function);
    DYNREC_EmitReloadGuestRegisters();
}

void DYNREC_EmitPureCall(const void* function)
{
    DYNREC_ForgetKnownRecord();
    EmitAlignedCallTo(reinterpret_cast<uintptr_t>(function));
}

void DYNREC_EmitRealigningCall(const void* function)
{
    DYNREC_EmitWriteBackForRoutine();
    DYNREC_EmitPureRealigningCall(function);
    DYNREC_EmitReloadGuestRegisters();
}

// For code whose stack depth is not known: rsp is saved in rax, aligned, and
// restored by the pop after the call.
void DYNREC_EmitPureRealigningCall(const void* function)
{
    DYNREC_ForgetKnownRecord();
    EmitSaveCallerSavedHeld();
    DYNREC_EmitBytes({REX_W, 0x8B, 0xC4});       // mov rax, rsp
    DYNREC_EmitBytes({REX_W, 0x83, 0xEC, 0x08}); // sub rsp, 8
    DYNREC_EmitBytes({REX_W, 0x83, 0xE4, 0xF0}); // and rsp, -16
    DYNREC_EmitBytes({REX_W, 0x83, 0xC4, 0x08}); // add rsp, 8
    DYNREC_EmitByte(0x50);                       // push rax
    DYNREC_EmitBytes({REX_W, 0xB8});             // mov rax, function
    DYNREC_EmitQword(reinterpret_cast<uintptr_t>(function));
    DYNREC_EmitBytes({0xFF, 0xD0}); // call rax
    DYNREC_EmitByte(0x5C);          // pop rsp
    EmitRestoreCallerSavedHeld();
    EmitTableRegister();
}

// ---------------------------------------------------------------------------
// Memory and ports.
// ---------------------------------------------------------------------------
void DYNREC_EmitCheckedMemoryCall(bool write, unsigned size)
{
    EmitAddressArgument();
    if (write)
        EmitMemoryCall(size == 1 ? DYNREC_WriteByteChecked
                : size == 2      ? DYNREC_WriteWordChecked
                                 : DYNREC_WriteDwordChecked);
    else
        EmitMemoryCall(size == 1 ? DYNREC_ReadByteChecked
                : size == 2      ? DYNREC_ReadWordChecked
                                 : DYNREC_ReadDwordChecked);
}

void DYNREC_EmitReadResult(HostReg r, unsigned size)
{
    if (size == 1)
        DYNREC_EmitLoadByteVariable(r, &dynrec_read_result);
    else
        DYNREC_EmitLoadVariable(r, &dynrec_read_result, size == 4);
}

void DYNREC_EmitReadByteMemory(HostReg r)
{
    DYNREC_EmitCheckedMemoryCall(false, 1);
    DYNREC_EmitFaultCheck();
    DYNREC_EmitReadResult(r, 1);
}

void DYNREC_EmitReadMemory(HostReg r, bool dword)
{
    DYNREC_EmitCheckedMemoryCall(false, dword ? 4 : 2);
    DYNREC_EmitFaultCheck();
    DYNREC_EmitReadResult(r, dword ? 4 : 2);
}

void DYNREC_EmitWriteByteMemory(HostReg r)
{
    DYNREC_EmitMove(DYNREC_ARG2, r);
    DYNREC_EmitCheckedMemoryCall(true, 1);
    DYNREC_EmitFaultCheck();
}

void DYNREC_EmitWriteMemory(HostReg r, bool dword)
{
    DYNREC_EmitMove(DYNREC_ARG2, r);
    DYNREC_EmitCheckedMemoryCall(true, dword ? 4 : 2);
    DYNREC_EmitFaultCheck();
}

uint32_t DYNREC_CheckIoPermission(uint32_t port, uint32_t width)
{
    return DYNREC_Guard([=]() -> uint32_t { return CPU_CheckIoPermission(port, width) ? 1 : 0; });
}

void DYNREC_EmitIoCheck(uint32_t width)
{
    DYNREC_EmitWriteBackForRoutine();
    DYNREC_EmitLoadImmediate(DYNREC_ARG2, width);
    EmitAddressArgument();
    DYNREC_EmitPureRealigningCall(DYNREC_CheckIoPermission);
    DYNREC_EmitFaultCheck();
}

void DYNREC_EmitIoCheckImmediate(uint32_t port, uint32_t width)
{
    DYNREC_EmitWriteBackForRoutine();
    DYNREC_EmitLoadImmediate(DYNREC_ARG2, width);
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, port);
    DYNREC_EmitPureRealigningCall(DYNREC_CheckIoPermission);
    DYNREC_EmitFaultCheck();
}

// ---------------------------------------------------------------------------
// Cycles, exits, conditions.
// ---------------------------------------------------------------------------
void DYNREC_EmitCycleCharge()
{
    if (dynrec_decode.instr_count == 0)
        dynrec_decode.instr_count = 1;
    const uint32_t count = dynrec_decode.instr_count;
    // sub dword [cpu_slice_cycles], count
    if (count < 128)
        EmitVariableOperation(Opcode {{0x83}, 1}, 5, false, &cpu_slice_cycles, 1, count);
    else
        EmitVariableOperation(Opcode {{0x81}, 1}, 5, false, &cpu_slice_cycles, 4, count);
}

void DYNREC_EmitJumpThroughLink(CacheBlock* const* slot_to)
{
    DYNREC_EmitWriteBack();
    DYNREC_EmitBytes({REX_W, 0xA1}); // mov rax, [moffs64]
    DYNREC_EmitQword(reinterpret_cast<uintptr_t>(slot_to));
    DYNREC_EmitBytes({0xFF, 0x60, uint8_t(offsetof(CacheBlock, code))}); // jmp [rax + d8]
}

void DYNREC_EmitConditionCall(unsigned condition)
{
    DYNREC_EmitPureCall(CONDITION_HELPERS[condition & 15]);
}

void DYNREC_EmitReturn(BlockExit exit)
{
    DYNREC_EmitWriteBack();
    DYNREC_EmitByte(0xB8);
    DYNREC_EmitDword(exit);
    DYNREC_EmitByte(0xC3);
}

void DYNREC_ForgetStoredRegister()
{
    stored_register.end = nullptr;
}

void DYNREC_IllegalOption(const char* text)
{
    UTIL_FatalError("DynrecCore: illegal option in %s", text);
}
