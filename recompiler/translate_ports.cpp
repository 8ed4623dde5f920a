// Translation of IN and OUT with an immediate port or DX (E4-E7, EC-EF).
// Blocks are found by linear address alone, so one translated in real mode
// may run in virtual-8086 mode: the I/O permission check is emitted for every
// access, behind a run-time test of the protected-mode flag (in real mode
// every port is open). A refused access leaves through the exception exit
// with EIP on the instruction; the port functions themselves report nothing.
//
// A port write may map other memory into low pages (an EMS board, the A20
// gate): a block whose OUT changed the page mapping ends after it, so that the
// next instruction is looked up through the new mapping instead of running on
// in this block or through a link into the old page.
#include <cstdint>

#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/paging.h"
#include "recompiler/code_cache.h"
#include "recompiler/decoder.h"
#include "recompiler/emitter.h"
#include "recompiler/helper_guard.h"
#include "recompiler/integer_translators.h"
#include "recompiler/translate_block.h"
#include "recompiler/translate_operands.h"

namespace {

// The value zero-extended into eax.
template <auto READ> uint32_t ReadPort(uint32_t port)
{
    return DynrecGuarded<READ>::Call(port);
}

// True when the page mapping changed meanwhile, or when the device wrote
// into the running block (a DMA transfer the write started).
template <typename T, void (*WRITE)(uint32_t, T)> uint32_t WritePort(uint32_t port, uint32_t value)
{
    const uint32_t generation = paging_tables.link_generation;
    DynrecGuarded<WRITE>::Call(port, T(value));
    return paging_tables.link_generation != generation || dynrec_cache.running_block_cleared;
}

// The permission check of `width` bytes, skipped at run time outside
// protected mode. A DX port is first loaded into the address register, which
// the access then takes as its port.
void EmitPermissionCheck(bool dx, uint32_t port, uint32_t width)
{
    if (dx)
        DYNREC_EmitLoadVariable(DYNREC_ADDRESS_REG, &reg_edx, false);
    DYNREC_EmitLoadByteVariable(HOST_EAX, &cpu_state.protected_mode);
    uint8_t* const field = DYNREC_EmitJumpField({0x85, 0xC0, 0x0F, 0x84}); // test eax, eax; jz
    if (dx)
        DYNREC_EmitIoCheck(width);
    else
        DYNREC_EmitIoCheckImmediate(port, width);
    DYNREC_PatchJumpToHere(field);
}

void EmitPortArgument(bool dx, uint32_t port)
{
    if (dx)
        DYNREC_EmitMove(DYNREC_ARG1, DYNREC_ADDRESS_REG);
    else
        DYNREC_EmitLoadImmediate(DYNREC_ARG1, port);
}

} // namespace

// E4 E5 IN AL/eAX,imm8; EC ED IN AL/eAX,DX; E6 E7 and EE EF the OUT forms.
DynrecStep DYNREC_TranslatePort(uint8_t opcode)
{
    const bool dx = opcode >= 0xEC;
    const bool out = (opcode & 2) != 0;
    const unsigned width = (opcode & 1) == 0 ? 1 : dynrec_decode.big_op ? 4 : 2;
    const uint32_t port = dx ? 0 : DYNREC_FetchCodeByte();
    EmitPermissionCheck(dx, port, width);
    if (out) {
        if (width == 1)
            DYNREC_EmitLoadByteRegister(DYNREC_ARG2, REG_EAX);
        else
            DYNREC_EmitLoadRegister(DYNREC_ARG2, REG_EAX, width == 4);
        EmitPortArgument(dx, port);
        DYNREC_EmitAlignedCall(width == 1 ? WritePort<uint8_t, IO_PortWriteByte>
                : width == 2              ? WritePort<uint16_t, IO_PortWriteWord>
                                          : WritePort<uint32_t, IO_PortWriteDword>);
        // After a write that changed the mapping or the code: a fresh lookup.
        DYNREC_EmitExitAfterInstructionIf(BLOCK_EXIT_NORMAL);
        return DynrecStep::Continue;
    }
    EmitPortArgument(dx, port);
    DYNREC_EmitAlignedCall(width == 1 ? ReadPort<IO_PortReadByte>
            : width == 2              ? ReadPort<IO_PortReadWord>
                                      : ReadPort<IO_PortReadDword>);
    if (width == 1)
        DYNREC_EmitStoreByteRegister(HOST_EAX, REG_EAX);
    else
        DYNREC_EmitStoreRegister(HOST_EAX, REG_EAX, width == 4);
    return DynrecStep::Continue;
}
