// The recompiler's x87 routines that reach guest memory: the operands of the
// arithmetic group, loads and stores in every memory format, the control and
// status words and the environment and state images, each the interpreter
// FPU's own under the guard of generated code, and each memory form in one
// call.
#include "machine/cpu/fpu_guest_memory.h"
#include "machine/cpu/fpu_ops.h"
#include "machine/cpu/fpu_state.h"
#include "recompiler/helper_guard.h"
#include "recompiler/helpers_fpu.h"

// Connects generated code to the x87 operations that touch guest memory, and picks the right
// routine for a memory-form instruction. The single-step wrappers each run one FPU operation under
// DYNREC_Guard. GroupForm and StoreAndPop join several steps under one guard, so that one call
// does a whole instruction. Constant tables indexed by escape byte and reg field collect both
// kinds, and DYNREC_FpuMemoryForm looks them up. Arithmetic operands pass through the shared
// transfer slot, so a fetch must come directly before the operation that uses it.
void DYNREC_FpuOperandReal32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_FetchReal32(address); });
}

void DYNREC_FpuOperandInt32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_FetchInt32(address); });
}

void DYNREC_FpuOperandReal64(uint32_t address)
{
    DYNREC_Guard([&] { FPU_FetchReal64(address); });
}

void DYNREC_FpuOperandInt16(uint32_t address)
{
    DYNREC_Guard([&] { FPU_FetchInt16(address); });
}

void DYNREC_FpuLoadReal32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadReal32(address); });
}

void DYNREC_FpuLoadReal64(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadReal64(address); });
}

void DYNREC_FpuLoadReal80(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadReal80(address); });
}

void DYNREC_FpuLoadInt16(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadInt16(address); });
}

void DYNREC_FpuLoadInt32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadInt32(address); });
}

void DYNREC_FpuLoadInt64(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadInt64(address); });
}

void DYNREC_FpuLoadBcd(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadBcd(address); });
}

void DYNREC_FpuStoreReal32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreReal32(address); });
}

void DYNREC_FpuStoreReal64(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreReal64(address); });
}

void DYNREC_FpuStoreReal80(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreReal80(address); });
}

void DYNREC_FpuStoreInt16(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreInt16(address); });
}

void DYNREC_FpuStoreInt32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreInt32(address); });
}

void DYNREC_FpuStoreInt64(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreInt64(address); });
}

void DYNREC_FpuStoreBcd(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreBcd(address); });
}

void DYNREC_FpuLoadControlWord(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadControlWord(address); });
}

void DYNREC_FpuStoreControlWord(uint32_t address)
{
    // The control word is stored as held, with nothing to merge, unlike the status word below,
    // whose TOP field has to be folded in first.
    DYNREC_Guard([&] { MEM_WriteWord(address, fpu_state.control_word); });
}

void DYNREC_FpuStoreStatusWord(uint32_t address)
{
    DYNREC_Guard([&] { MEM_WriteWord(address, FPU_StatusWithTop()); });
}

void DYNREC_FpuLoadEnvironment(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadEnvironment(address); });
}

void DYNREC_FpuStoreEnvironment(uint32_t address)
{
    // On the x87, storing the environment also masks all exceptions afterwards, so the saved image
    // keeps the old masks; a plain store would leave the guest's exceptions unmasked.
    DYNREC_Guard([&] { FPU_StoreEnvironmentAndMask(address); });
}

void DYNREC_FpuRestoreState(uint32_t address)
{
    DYNREC_Guard([&] { FPU_RestoreState(address); });
}

void DYNREC_FpuSaveState(uint32_t address)
{
    DYNREC_Guard([&] { FPU_SaveState(address); });
}

namespace {
// The arithmetic group on a memory operand: reg 2 compares, 3 compares and
// pops, the others compute into ST(0), as FPU_ApplyGroupOperation decodes it.
template <void (*Fetch)(LinearAddress), FpuMemoryFormat Format, uint32_t Reg>
void GroupForm(uint32_t address)
{
    DYNREC_Guard([&] {
        // The fetch comes before FPU_Sti(0) is evaluated. Reading guest memory can run a guest
        // fault handler, so the index of ST(0) is taken from TOP only once the access has
        // completed.
        Fetch(address);
        // Reg is a template argument, so each instance contains just one of the two branches. For
        // reg 3 under D8h the sequence is fetch a 32-bit real, compare with ST(0), pop.
        if constexpr (Reg == 2 || Reg == 3)
            FPU_CompareOperand(FPU_Sti(0), Format);
        else
            FPU_ArithOperand(FPU_ST0_DEST_OPS[Reg], FPU_Sti(0), Format);
        // The pop must follow the compare, which still needs the old ST(0).
        if constexpr (Reg == 3)
            FPU_PopStack();
    });
}

// Builds the eight reg-field entries for one operand type. Fetch and Format have to describe the
// same layout, since the operation interprets the transfer slot by Format alone.
template <void (*Fetch)(LinearAddress), FpuMemoryFormat Format> struct Group {
    static constexpr DynrecFpuMemoryFn FORMS[8]
        = {GroupForm<Fetch, Format, 0>, GroupForm<Fetch, Format, 1>, GroupForm<Fetch, Format, 2>,
            GroupForm<Fetch, Format, 3>, GroupForm<Fetch, Format, 4>, GroupForm<Fetch, Format, 5>,
            GroupForm<Fetch, Format, 6>, GroupForm<Fetch, Format, 7>};
};

// Takes the bare FPU store and not its DYNREC wrapper, so that the store and the pop share one
// guard.
template <void (*Store)(LinearAddress)> void StoreAndPop(uint32_t address)
{
    DYNREC_Guard([&] {
        // Storing first means that a store abandoned through the guard leaves ST(0) on the stack.
        Store(address);
        FPU_PopStack();
    });
}

// The other escapes by reg field; null where the 387 defines nothing.
constexpr DynrecFpuMemoryFn ESCAPE_D9[8] = {DYNREC_FpuLoadReal32, nullptr, DYNREC_FpuStoreReal32,
    StoreAndPop<FPU_StoreReal32>, DYNREC_FpuLoadEnvironment, DYNREC_FpuLoadControlWord,
    DYNREC_FpuStoreEnvironment, DYNREC_FpuStoreControlWord};
// The 80-bit real has only a popping store in the instruction set, at reg 7, so no entry uses the
// plain 80-bit store.
constexpr DynrecFpuMemoryFn ESCAPE_DB[8]
    = {DYNREC_FpuLoadInt32, nullptr, DYNREC_FpuStoreInt32, StoreAndPop<FPU_StoreInt32>, nullptr,
        DYNREC_FpuLoadReal80, nullptr, StoreAndPop<FPU_StoreReal80>};
// Reg 7 stores the status word here and pops nothing, although reg 7 is a popping store under DBh
// and DFh.
constexpr DynrecFpuMemoryFn ESCAPE_DD[8]
    = {DYNREC_FpuLoadReal64, nullptr, DYNREC_FpuStoreReal64, StoreAndPop<FPU_StoreReal64>,
        DYNREC_FpuRestoreState, nullptr, DYNREC_FpuSaveState, DYNREC_FpuStoreStatusWord};
// Packed BCD and 64-bit integers likewise have only popping stores, at reg 6 and 7.
constexpr DynrecFpuMemoryFn ESCAPE_DF[8] = {DYNREC_FpuLoadInt16, nullptr, DYNREC_FpuStoreInt16,
    StoreAndPop<FPU_StoreInt16>, DYNREC_FpuLoadBcd, DYNREC_FpuLoadInt64, StoreAndPop<FPU_StoreBcd>,
    StoreAndPop<FPU_StoreInt64>};

// By escape, D8h ... DFh.
constexpr const DynrecFpuMemoryFn* MEMORY_FORMS[8]
    = {Group<FPU_FetchReal32, FPU_FORMAT_REAL32>::FORMS, ESCAPE_D9,
        Group<FPU_FetchInt32, FPU_FORMAT_INT32>::FORMS, ESCAPE_DB,
        Group<FPU_FetchReal64, FPU_FORMAT_REAL64>::FORMS, ESCAPE_DD,
        Group<FPU_FetchInt16, FPU_FORMAT_INT16>::FORMS, ESCAPE_DF};
} // namespace

DynrecFpuMemoryFn DYNREC_FpuMemoryForm(uint8_t opcode, uint32_t reg)
{
    // Opcode DDh with reg 3 gives row 5, entry 3, the popping 64-bit real store. The masks keep
    // both indices inside the tables but do not reject a wrong opcode: D7h would wrap to row 7.
    // The entry may be null, so test it before calling.
    return MEMORY_FORMS[(opcode - 0xD8u) & 7][reg & 7];
}
