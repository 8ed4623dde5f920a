// The block translation driver: code space, the block's record, the prologue,
// the decode loop over the opcode tables and the ends of a block.
#include "recompiler/translate_block.h"

#include <cstddef>

#include "config/fatal_error.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/paging.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_cache.h"
#include "recompiler/code_page.h"
#include "recompiler/decoder.h"
#include "recompiler/dynrec.h"
#include "recompiler/dynrec_stats.h"
#include "recompiler/emitter.h"
#include "recompiler/entry_tests.h"
#include "recompiler/exit_list.h"
#include "recompiler/flag_calls.h"
#include "recompiler/helper_guard.h"
#include "recompiler/translators.h"

namespace {

// The longest end a block can get (a transfer found at run time, with the
// inline test of its exit slot, after a far address form of EIP's update),
// with the write-back of the held registers, and the exits of its entry
// tests.
constexpr uint64_t END_CODE = 128 + DYNREC_WRITE_BACK_CODE + DYNREC_ENTRY_TEST_EXITS_CODE;
// The Intel SDM's limit of 15 bytes per instruction leaves 14 for prefixes;
// longer runs go to the normal core, which treats them as it does.
constexpr uint32_t MAX_PREFIX_BYTES = 14;

uint8_t* SpaceEnd(const CacheBlock* block)
{
    // The last record of the ring may run into the area's tail.
    return block->code + block->code_size + (block->next ? 0 : DYNREC_TAIL_SIZE);
}

// Room for two more instructions (the one after STI must join its block),
// their exits, the exits collected so far and the block's end.
bool RoomForInstruction(const CacheBlock* block)
{
    const uint32_t exits = dynrec_exits.count + 2 * DYNREC_MAX_EXITS_PER_INSTRUCTION;
    if (exits > DYNREC_EXIT_CAPACITY)
        return false;
    const uint64_t needed = 2 * uint64_t(DYNREC_MAX_INSTRUCTION_CODE) + END_CODE
        + DYNREC_DeferredExitBytes()
        + uint64_t(2 * DYNREC_MAX_EXITS_PER_INSTRUCTION) * DYNREC_MAX_EXIT_CODE;
    return uint64_t(SpaceEnd(block) - dynrec_cache.write_pos) >= needed;
}

// mov rax, block; mov [running_block], rax; then the cycle test: a slice
// already used up returns BLOCK_EXIT_CYCLES before anything runs.
void EmitPrologue(CacheBlock* block)
{
    DYNREC_EmitBytes({0x48, 0xB8});
    DYNREC_EmitQword(reinterpret_cast<uintptr_t>(block));
    DYNREC_EmitStoreVariable(HOST_EAX, &dynrec_cache.running_block, true, 0x48);
    DYNREC_EmitCompareVariableWithZero(&cpu_slice_cycles, true);
    DYNREC_EmitBytes({0x0F, 0x8E}); // jle rel32
    uint8_t* const field = dynrec_cache.write_pos;
    DYNREC_EmitDword(0);
    DYNREC_AddExit(EXIT_CYCLES, field, 0, 0);
}

void EmitAdvance(uint32_t distance)
{
    if (distance != 0)
        DYNREC_EmitAddImmediateToVariable(&reg_eip, distance, cpu_state.code_big);
}

// After the last instruction of a full block: on through exit slot 0.
void EmitLimitExit(CacheBlock* block)
{
    DYNREC_EmitDeferredRecord();
    EmitAdvance(dynrec_decode.code - dynrec_decode.code_start);
    DYNREC_EmitCycleCharge();
    DYNREC_EmitJumpThroughLink(&block->link[0].to);
}

// Before an instruction that is not translated: EIP onto its first prefix,
// the instructions so far charged (this one included), the normal core next.
void EmitInterpretExit()
{
    DYNREC_EmitDeferredRecord();
    EmitAdvance(dynrec_decode.op_start - dynrec_decode.code_start);
    DYNREC_EmitCycleCharge();
    DYNREC_EmitReturn(BLOCK_EXIT_INTERPRET);
}

// The host code of the block at CS:EIP for DYNREC_EmitContinueAtEip, or null.
// Exit slot 0 of the running block is linked to it first where a link may be
// made (the slot is free, the block lies in the running block's page), so
// that the next time the inline test of the slot finds it.
const uint8_t* LinkOrFindNextBlock()
{
    return DYNREC_Guard([]() -> const uint8_t* {
        if (cpu_active_core != DYNREC_Run)
            return nullptr;
        const LinearAddress address = segment_bases[SEG_CS] + reg_eip;
        if (!paging_tables.read_host[address >> 12])
            return nullptr;
        const CodePageHandlerDynRec* const page = DYNREC_LinkedCodePage(address);
        if (!page)
            return nullptr;
        const CacheBlock* const block = page->FindBlock(address);
        if (!block)
            return nullptr;
        ++dynrec_stats.lookups;
        if (DYNREC_LinkExit(BLOCK_EXIT_LINK0))
            ++dynrec_stats.links;
        return block->code;
    });
}

DynrecStep Dispatch(const std::array<DynrecTranslator, 256>& table, uint8_t opcode)
{
    const DynrecTranslator translator = table[opcode];
    return translator ? translator(opcode) : DynrecStep::NotTranslated;
}

// The prefixes and the opcode of one instruction, then its translator.
DynrecStep DecodeInstruction()
{
    DynrecDecodeState& d = dynrec_decode;
    static constexpr SegmentIndex SEGMENT_OF_PREFIX[8]
        = {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_ES, SEG_ES, SEG_ES, SEG_ES};
    for (uint32_t prefixes = 0;; ++prefixes) {
        if (prefixes > MAX_PREFIX_BYTES || !DYNREC_NextOpcodeByteUsable())
            return DynrecStep::NotTranslated;
        const uint8_t opcode = DYNREC_FetchCodeByte();
        switch (opcode) {
        case 0x26: // ES, CS, SS, DS
        case 0x2E:
        case 0x36:
        case 0x3E:
            d.seg_override = true;
            d.seg_index = SEGMENT_OF_PREFIX[(opcode >> 3) & 3];
            continue;
        case 0x64:
        case 0x65:
            d.seg_override = true;
            d.seg_index = opcode == 0x64 ? SEG_FS : SEG_GS;
            continue;
        case 0x66: // a repeated prefix does not toggle back
            d.big_op = !cpu_state.code_big;
            continue;
        case 0x67:
            d.big_addr = !cpu_state.code_big;
            continue;
        case 0xF2:
            d.rep = 1;
            continue;
        case 0xF3:
            d.rep = 2;
            continue;
        case 0x0F:
            if (!DYNREC_NextOpcodeByteUsable())
                return DynrecStep::NotTranslated;
            return Dispatch(dynrec_two_byte_table, DYNREC_FetchCodeByte());
        default:
            return Dispatch(dynrec_one_byte_table, opcode);
        }
    }
}

// One instruction; what it emitted is dropped again when it is not
// translated after all. The bytes it fetched stay part of the block.
DynrecStep TranslateInstruction()
{
    uint8_t* const code_mark = dynrec_cache.write_pos;
    const uint32_t exits_mark = dynrec_exits.count;
    DYNREC_CheckpointFlagCalls();
    DYNREC_StartInstruction();
    DynrecStep step;
    try {
        step = DecodeInstruction();
    } catch (const DynrecFetchRefused&) {
        step = DynrecStep::NotTranslated;
    }
    if (step == DynrecStep::NotTranslated) {
        dynrec_cache.write_pos = code_mark;
        DYNREC_ForgetStoredRegister();
        dynrec_exits.count = exits_mark;
        DYNREC_RollBackFlagCalls();
        return step;
    }
    DYNREC_EndInstructionRecords();
    if (dynrec_cache.write_pos - code_mark > DYNREC_MAX_INSTRUCTION_CODE
        || dynrec_exits.count - exits_mark > DYNREC_MAX_EXITS_PER_INSTRUCTION)
        UTIL_FatalError("DYNREC: the translation of the instruction at %08X is too long",
            dynrec_decode.op_start);
    return step;
}

} // namespace

void DYNREC_EmitContinueAtEip(bool routine)
{
    DYNREC_EmitWriteBack();
    // ecx = CS base + EIP, the linear address to go on at.
    DYNREC_EmitLoadVariable(HOST_ECX, &segment_bases[SEG_CS], true);
    DYNREC_EmitAddVariable(HOST_ECX, &reg_eip);
    uint8_t* real_mode_only = nullptr;
    uint8_t* other_size = nullptr;
    if (routine) {
        // A CPU routine may have switched tasks, and with them the mapping of
        // linear pages, or loaded a CS of the other code size.
        DYNREC_EmitVariableOperation({0x80}, 7, false, &cpu_state.protected_mode, 1, 0);
        real_mode_only = DYNREC_EmitJumpField({0x0F, 0x85});
        DYNREC_EmitVariableOperation(
            {0x80}, 7, false, &cpu_state.code_big, 1, dynrec_decode.block->code_big ? 1 : 0);
        other_size = DYNREC_EmitJumpField({0x0F, 0x85});
    }
    // Slot 0 linked to the block there: straight on into it (a sentinel never
    // matches, and would lead to its link stub anyway).
    DYNREC_EmitBytes({0x48, 0xA1}); // mov rax, [moffs64]
    DYNREC_EmitQword(reinterpret_cast<uintptr_t>(&dynrec_decode.block->link[0].to));
    DYNREC_EmitBytes(
        {0x3B, 0x48, uint8_t(offsetof(CacheBlock, linear_start))});      // cmp ecx, [rax + d8]
    DYNREC_EmitBytes({0x75, 0x03});                                      // jne over the jump
    DYNREC_EmitBytes({0xFF, 0x60, uint8_t(offsetof(CacheBlock, code))}); // jmp [rax + d8]
    DYNREC_PatchJumpToHere(real_mode_only);
    DYNREC_PatchJumpToHere(other_size);
    DYNREC_EmitPureCall(LinkOrFindNextBlock);
    DYNREC_EmitBytes({0x48, 0x85, 0xC0}); // test rax, rax
    DYNREC_EmitBytes({0x74, 0x02});       // jz over the jump
    DYNREC_EmitBytes({0xFF, 0xE0});       // jmp rax
    DYNREC_EmitReturn(BLOCK_EXIT_NORMAL);
}

void DYNREC_EmitExitAfterInstruction(BlockExit exit)
{
    const DynrecDecodeState& d = dynrec_decode;
    DYNREC_EmitAddImmediateToVariable(&reg_eip, d.code - d.code_start, cpu_state.code_big);
    DYNREC_EmitCycleCharge();
    DYNREC_EmitReturn(exit);
}

void DYNREC_EmitExitAfterInstructionIf(BlockExit exit)
{
    uint8_t* const field = DYNREC_EmitJumpField({0x85, 0xC0, 0x0F, 0x84}); // test eax, eax; jz
    DYNREC_EmitExitAfterInstruction(exit);
    DYNREC_PatchJumpToHere(field);
}

CacheBlock* DYNREC_TranslateBlock(CodePageHandlerDynRec* page, LinearAddress address)
{
    const uint16_t offset = uint16_t(address & 0xFFF);
    if (page->Rewrites(offset) > DYNREC_REWRITE_LIMIT || page->coverage[offset] == UINT8_MAX)
        return nullptr;
    CacheBlock* const block = DYNREC_ReserveBlockSpace();
    page->AddBlock(block, offset);
    block->end = offset;
    block->linear_page = address >> 12;
    block->linear_start = address;
    block->code_big = cpu_state.code_big;
    DYNREC_BeginDecode(page, address, block);
    DYNREC_ForgetPendingFlagCalls();
    DYNREC_ForgetKnownRecord();
    DYNREC_ForgetDeferredRecord();
    dynrec_exits.count = 0;

    DYNREC_BeginCodeWrite(dynrec_cache.area);
    DYNREC_ForgetStoredRegister();
    DYNREC_BeginHeldRegisters();
    EmitPrologue(block);
    DYNREC_BeginEntryTests();
    dynrec_decode.body = dynrec_cache.write_pos;
    uint64_t translated = 0;
    bool keep_next = false;
    for (bool open = true; open;) {
        if (!keep_next && !RoomForInstruction(block)) {
            EmitLimitExit(block);
            break;
        }
        const bool after_shadow = keep_next;
        keep_next = false;
        switch (TranslateInstruction()) {
        case DynrecStep::NotTranslated:
            EmitInterpretExit();
            open = false;
            break;
        case DynrecStep::TransferDone:
            ++translated;
            DYNREC_EmitCycleCharge();
            DYNREC_EmitContinueAtEip(false);
            open = false;
            break;
        case DynrecStep::Ended:
            ++translated;
            open = false;
            break;
        case DynrecStep::KeepNext:
            // No limit test and no room test before the next instruction,
            // and the block ends after it: an interrupt STI let through (or
            // the load of SS held back) is taken at that boundary, when the
            // next block's cycle test finds the slice the CPU cut short.
            ++translated;
            keep_next = true;
            break;
        case DynrecStep::Continue:
            ++translated;
            if (dynrec_decode.instr_count >= DYNREC_BLOCK_INSTRUCTIONS || after_shadow) {
                EmitLimitExit(block);
                open = false;
            }
            break;
        }
    }
    DYNREC_EmitEntryTests();
    DYNREC_EmitDeferredExits();
    DYNREC_CloseBlock();
    DYNREC_EndCodeWrite(dynrec_cache.area);

    // The record of the last page read ends at the last byte fetched; a
    // continuation no byte was read from is taken back.
    DynrecDecodeState& d = dynrec_decode;
    if (d.active != block && d.page_offset == 0)
        DYNREC_DetachContinuation(d.active);
    else
        d.active->end = uint16_t(d.page_offset - 1);

    ++dynrec_stats.blocks_translated;
    dynrec_stats.instructions_translated += translated;
    return block;
}
