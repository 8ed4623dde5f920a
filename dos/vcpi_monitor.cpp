// The virtual-8086 monitor behind the VCPI server's interrupt table. Every
// gate leads through a stub that calls the monitor entry, so the monitor
// finds on its stack the stub's return offset (which names the vector), an
// error code for the faults that push one, and the virtual-8086 program's
// frame (Intel SDM vol. 3, 20.3.1: EIP, CS, EFLAGS, ESP, SS, ES, DS, FS, GS).
//
// Interrupts go on to the real-mode vectors with a real-mode frame built on
// the program's stack. A general-protection fault (the one entry on vector
// 0Dh with an error code) is an instruction that IOPL 3 does not let
// virtual-8086 code run: port access outside the I/O permission bitmap, HLT,
// moves to and from control registers, and a stray LOCK prefix are carried
// out here. Anything else ends the run, naming the instruction and CS:IP.
#include "config/fatal_error.h"
#include "dos/vcpi.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"

namespace {

constexpr uint16_t STUB_RETURN_BASE = 0x2803;   // return offset pushed by stub 0
constexpr uint16_t SP_WITHOUT_ERROR = 0x1FDA;   // entered from virtual-8086 mode
constexpr uint16_t SP_WITH_ERROR = 0x1FD6;      // the same with an error code
constexpr uint16_t SP_WHILE_HALTED = 0x1FCE;    // entered from the monitor's own HLT
constexpr uint32_t HALTED_FRAME_BYTES = 12 + 2; // EIP, CS, EFLAGS of the monitor, the CALL's word
constexpr uint32_t V86_FRAME = 0x1FDC;          // where the program's frame begins
constexpr uint32_t FRAME_EIP = 0x00;
constexpr uint32_t FRAME_CS = 0x04;
constexpr uint32_t FRAME_EFLAGS = 0x08;
constexpr uint32_t FRAME_ESP = 0x0C;
constexpr uint32_t FRAME_SS = 0x10;

LinearAddress StackAt(uint32_t offset)
{
    return segment_bases[SEG_SS] + ((reg_esp + offset) & cpu_state.stack_mask);
}

[[noreturn]] void Unhandled(const char* what, uint32_t value, uint16_t cs, uint16_t ip)
{
    UTIL_FatalError("%s%x caused a protection fault! (CS:IP %04X:%04X)", what, value, cs, ip);
}

void Reflect(uint32_t vector)
{
    const LinearAddress frame = StackAt(0);
    const uint16_t ip = MEM_ReadWord(frame + FRAME_EIP);
    const uint16_t cs = MEM_ReadWord(frame + FRAME_CS);
    const uint32_t eflags = MEM_ReadDword(frame + FRAME_EFLAGS);
    MEM_WriteWord(frame + FRAME_EIP, MEM_ReadWord(vector * 4));
    MEM_WriteWord(frame + FRAME_CS, MEM_ReadWord(vector * 4 + 2));
    MEM_WriteDword(frame + FRAME_EFLAGS, eflags & ~(FLAGBIT_IF | FLAGBIT_TF));
    // The real-mode frame that the handler's IRET takes off again.
    const uint16_t ss = MEM_ReadWord(frame + FRAME_SS);
    const uint16_t sp = uint16_t(MEM_ReadWord(frame + FRAME_ESP) - 6);
    MEM_WriteWord(frame + FRAME_ESP, sp);
    const LinearAddress stack = LinearAddress(ss) << 4;
    MEM_WriteWord(stack + sp, ip);
    MEM_WriteWord(stack + uint16_t(sp + 2), cs);
    MEM_WriteWord(stack + uint16_t(sp + 4), uint16_t(eflags));
}

void ModrmChecked(const char* what, uint8_t modrm, uint16_t cs, uint16_t ip)
{
    if (modrm < 0xC0 || modrm > 0xE7)
        Unhandled(what, modrm, cs, ip);
}

void EmulateFaultingInstruction()
{
    const LinearAddress frame = StackAt(0);
    const uint16_t ip = MEM_ReadWord(frame + FRAME_EIP);
    const uint16_t cs = MEM_ReadWord(frame + FRAME_CS);
    const LinearAddress code = (LinearAddress(cs) << 4);
    const uint8_t opcode = MEM_ReadByte(code + ip);
    uint16_t next = ip;
    switch (opcode) {
    case 0x0F: {
        const uint8_t second = MEM_ReadByte(code + uint16_t(ip + 1));
        const uint8_t modrm = MEM_ReadByte(code + uint16_t(ip + 2));
        if (second == 0x20) {
            ModrmChecked("Invalid opcode 0x0f 0x20 ", modrm, cs, ip);
            guest_registers.gpr[modrm & 7].dword = CPU_ControlRegisterValue((modrm >> 3) & 7);
        } else if (second == 0x22) {
            ModrmChecked("Invalid opcode 0x0f 0x22 ", modrm, cs, ip);
            const uint32_t index = (modrm >> 3) & 7;
            uint32_t value = guest_registers.gpr[modrm & 7].dword;
            if (index == 0)
                value |= 1; // protected mode stays on
            CPU_StoreControlRegister(index, value);
        } else {
            Unhandled("Unhandled opcode 0x0f ", second, cs, ip);
        }
        next = uint16_t(ip + 3);
        break;
    }
    case 0xE4:
        reg_al = IO_PortReadByte(MEM_ReadByte(code + uint16_t(ip + 1)));
        next = uint16_t(ip + 2);
        break;
    case 0xE5:
        reg_ax = IO_PortReadWord(MEM_ReadByte(code + uint16_t(ip + 1)));
        next = uint16_t(ip + 2);
        break;
    case 0xE6:
        IO_PortWriteByte(MEM_ReadByte(code + uint16_t(ip + 1)), reg_al);
        next = uint16_t(ip + 2);
        break;
    case 0xE7:
        IO_PortWriteWord(MEM_ReadByte(code + uint16_t(ip + 1)), reg_ax);
        next = uint16_t(ip + 2);
        break;
    case 0xEC:
        reg_al = IO_PortReadByte(reg_dx);
        next = uint16_t(ip + 1);
        break;
    case 0xED:
        reg_ax = IO_PortReadWord(reg_dx);
        next = uint16_t(ip + 1);
        break;
    case 0xEE:
        IO_PortWriteByte(reg_dx, reg_al);
        next = uint16_t(ip + 1);
        break;
    case 0xEF:
        IO_PortWriteWord(reg_dx, reg_ax);
        next = uint16_t(ip + 1);
        break;
    case 0xF0: // LOCK: skipped on its own
        next = uint16_t(ip + 1);
        break;
    case 0xF4:
        // The monitor waits with interrupts open; one that arrives enters it
        // again above this frame and is reflected to the program.
        reg_flags |= FLAGBIT_IF;
        CPU_EnterHaltState(reg_eip);
        next = uint16_t(ip + 1);
        break;
    default:
        Unhandled("Unhandled opcode ", opcode, cs, ip);
    }
    MEM_WriteWord(frame + FRAME_EIP, next);
}

} // namespace

uintptr_t V86MON_Dispatch()
{
    const uint32_t vector = uint16_t(MEM_ReadWord(StackAt(0)) - STUB_RETURN_BASE) / 4;
    const uint16_t sp = reg_sp;
    if (vector == 0x0D && sp == SP_WITH_ERROR) {
        CPU_SetStackPointer(reg_esp + 6); // the CALL's word and the error code
        EmulateFaultingInstruction();
        return 0;
    }
    if (sp == SP_WITHOUT_ERROR) {
        CPU_SetStackPointer(reg_esp + 2);
    } else if (sp == SP_WHILE_HALTED) {
        CPU_SetStackPointer(reg_esp + HALTED_FRAME_BYTES);
    } else {
        // An exception with an error code other than the protection fault
        // has no path back to the program.
        const LinearAddress frame = segment_bases[SEG_SS] + V86_FRAME;
        UTIL_FatalError("V86 monitor: exception %02Xh with error code %04X at CS:IP %04X:%04X",
            vector, MEM_ReadWord(StackAt(2)), MEM_ReadWord(frame + FRAME_CS),
            MEM_ReadWord(frame + FRAME_EIP));
    }
    Reflect(vector);
    return 0;
}
