// Callback slots, the stubs that reach them from guest code, and the operations
// that let host code run guest code and return.
//
// Stub bytes are guest-visible interface: BIOS, DOS and video code chain and
// patch them and rely on their lengths and offsets, so every kind is written
// byte for byte here. Stubs go straight into guest RAM, past the page handlers,
// because most of them live in the BIOS ROM area at F0000h.
#include "machine/callbacks.h"

#include <cstring>
#include <optional>
#include <string>

#include "config/fatal_error.h"
#include "frontend/console.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/main_loop.h"
#include "machine/memory.h"

CallbackFn callback_table[CALLBACK_SLOT_COUNT] = {};
uintptr_t callback_stop_slot = 0;
uintptr_t callback_idle_slot = 0;
uintptr_t callback_default_slot = 0;
uintptr_t callback_default2_slot = 0;
uintptr_t callback_portio_slot = 0;

namespace {

// x86 opcodes used by the stubs (Intel SDM vol. 2).
constexpr uint8_t OP_NOP = 0x90;
constexpr uint8_t OP_STI = 0xFB;
constexpr uint8_t OP_IRET = 0xCF;
constexpr uint8_t OP_RETF = 0xCB;
constexpr uint8_t OP_INT = 0xCD;

constexpr uint32_t IDLE_NOPS = 12; // room for pending interrupts to be taken

std::optional<std::string> callback_names[CALLBACK_SLOT_COUNT];

// Free slots trap until CALLBACK_Startup runs, too.
[[maybe_unused]] const bool slots_start_free = [] {
    for (auto& entry : callback_table)
        entry = CALLBACK_FreeSlotTrap;
    return true;
}();

void CheckSlot(uintptr_t slot)
{
    if (slot >= CALLBACK_SLOT_COUNT)
        UTIL_FatalError("CALLBACK: Slot %lu does not exist", static_cast<unsigned long>(slot));
}

// Guest RAM at a physical address that host code is about to fill, checked so
// that host code placing fixed content can never write past the RAM array. The
// bytes are reported as written (translated code over them is dropped).
uint8_t* RamAt(PhysAddress address, uint32_t length)
{
    uint8_t* host = MEM_HostRange(address, length);
    if (!host)
        UTIL_FatalError("CALLBACK: Guest code at %05X lies outside RAM", address);
    MEM_HostWroteRange(address, length);
    return host;
}

// Collects a stub's bytes, then copies them into guest RAM. Bytes that a stub
// jumps over without writing keep what memory already holds.
class StubBuilder {
public:
    StubBuilder(uintptr_t slot, bool with_callback)
        : m_slot(slot)
        , m_with_callback(with_callback)
    {
    }
    void Bytes(std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes) {
            m_written[m_length] = true;
            m_bytes[m_length++] = b;
        }
    }
    void Repeat(uint8_t b, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            Bytes({b});
    }
    void Skip(uint32_t count) { m_length += count; }
    // The callback instruction, when this form has it.
    void Callback()
    {
        if (m_with_callback)
            Bytes({CALLBACK_OPCODE, CALLBACK_MODRM, uint8_t(m_slot), uint8_t(m_slot >> 8)});
    }
    bool WithCallback() const { return m_with_callback; }
    uint32_t Store(PhysAddress address) const
    {
        uint8_t* ram = RamAt(address, m_length);
        for (uint32_t i = 0; i < m_length; ++i) {
            if (m_written[i])
                ram[i] = m_bytes[i];
        }
        return m_length;
    }

private:
    uintptr_t m_slot;
    bool m_with_callback;
    uint8_t m_bytes[CALLBACK_STUB_SIZE] = {};
    bool m_written[CALLBACK_STUB_SIZE] = {};
    uint32_t m_length = 0;
};

void BuildStub(StubBuilder& s, CallbackStub kind)
{
    switch (kind) {
    case STUB_NEAR_RET:
        s.Callback();
        s.Bytes({0xC3}); // RET
        break;
    case STUB_FAR_RET:
        s.Callback();
        s.Bytes({OP_RETF});
        break;
    case STUB_FAR_RET_POP8:
        s.Callback();
        s.Bytes({0xCA, 0x08, 0x00}); // RETF 8
        break;
    case STUB_IRET:
        s.Callback();
        s.Bytes({OP_IRET});
        break;
    case STUB_IRETD:
        s.Callback();
        s.Bytes({0x66, OP_IRET}); // IRETD
        break;
    case STUB_STI_IRET:
        s.Bytes({OP_STI});
        s.Callback();
        s.Bytes({OP_IRET});
        break;
    case STUB_EOI_MASTER_IRET:
        s.Callback();
        // PUSH AX; MOV AL,20h; OUT 20h,AL (non-specific EOI, Intel 8259A
        // datasheet); POP AX; IRET
        s.Bytes({0x50, 0xB0, 0x20, 0xE6, 0x20, 0x58, OP_IRET});
        break;
    case STUB_IRQ0_TIMER:
        s.Bytes({OP_STI});
        s.Callback();
        // PUSH DS; PUSH AX; PUSH DX; INT 1Ch; CLI; MOV AL,20h; OUT 20h,AL;
        // POP DX; POP AX; POP DS; IRET
        s.Bytes({0x1E, 0x50, 0x52, OP_INT, 0x1C, 0xFA, 0xB0, 0x20, 0xE6, 0x20, 0x5A, 0x58, 0x1F,
            OP_IRET});
        break;
    case STUB_IRQ1_KEYBOARD:
        // PUSH AX; IN AL,60h; MOV AH,4Fh; STC; INT 15h (the keyboard intercept)
        s.Bytes({0x50, 0xE4, 0x60, 0xB4, 0x4F, 0xF9, OP_INT, 0x15});
        if (s.WithCallback()) {
            s.Bytes({0x73, 0x04}); // JNC over the callback: the intercept ate the key
            s.Callback();
        }
        // CLI; MOV AL,20h; OUT 20h,AL; POP AX; IRET
        s.Bytes({0xFA, 0xB0, 0x20, 0xE6, 0x20, 0x58, OP_IRET});
        // Second entry, the print-screen path: CLI; MOV AL,20h; OUT 20h,AL;
        // PUSH BP; INT 05h; POP BP; POP AX; IRET
        s.Bytes({0xFA, 0xB0, 0x20, 0xE6, 0x20, 0x55, OP_INT, 0x05, 0x5D, 0x58, OP_IRET});
        break;
    case STUB_IRQ9_REDIRECT:
        s.Callback();
        // PUSH AX; MOV AL,61h; OUT A0h,AL (specific EOI for line 1 of the
        // slave); INT 0Ah; CLI; POP AX; IRET
        s.Bytes({0x50, 0xB0, 0x61, 0xE6, 0xA0, OP_INT, 0x0A, 0xFA, 0x58, OP_IRET});
        break;
    case STUB_IRQ12_MOUSE:
        // No return instruction: the handler always redirects the guest.
        if (!s.WithCallback())
            UTIL_FatalError("int74 callback must implement a callback handler!");
        // PUSH DS; PUSH ES; PUSHAD; CLD; STI
        s.Bytes({0x1E, 0x06, 0x66, 0x60, 0xFC, OP_STI});
        s.Callback();
        break;
    case STUB_IRQ12_RETURN:
        s.Callback();
        // CLI; MOV AL,20h; OUT A0h,AL; OUT 20h,AL; POPAD; POP ES; POP DS; IRET
        s.Bytes({0xFA, 0xB0, 0x20, 0xE6, 0xA0, 0xE6, 0x20, 0x66, 0x61, 0x07, 0x1F, OP_IRET});
        break;
    case STUB_IRQ6_PCJR_KEYBOARD:
        // PUSH AX; IN AL,60h; CMP AL,E0h; JE to the CLI below
        s.Bytes({0x50, 0xE4, 0x60, 0x3C, 0xE0, 0x74, uint8_t(s.WithCallback() ? 0x0B : 0x07)});
        s.Callback();
        // PUSH DS; PUSH 40h; POP DS; INT 09h; POP DS; CLI; MOV AL,20h;
        // OUT 20h,AL; POP AX; IRET
        s.Bytes({0x1E, 0x6A, 0x40, 0x1F, OP_INT, 0x09, 0x1F, 0xFA, 0xB0, 0x20, 0xE6, 0x20, 0x58,
            OP_IRET});
        break;
    case STUB_MOUSE_IRET:
        s.Bytes({0xEB, 0x07}); // JMP over seven bytes the mouse driver owns
        s.Skip(7);
        s.Callback();
        s.Bytes({OP_IRET});
        break;
    case STUB_INT29_TTY:
        s.Callback();
        // PUSH AX; PUSH BX; MOV AH,0Eh; MOV BX,0007h; INT 10h; POP BX; POP AX;
        // IRET
        s.Bytes({0x50, 0x53, 0xB4, 0x0E, 0xBB, 0x07, 0x00, OP_INT, 0x10, 0x5B, 0x58, OP_IRET});
        break;
    case STUB_INT16_KEYWAIT:
        // STI; [callback]; IRET; NOPs; JMP back to what follows the STI. A
        // handler that finds no key moves IP past the IRET, so the guest idles
        // through the NOPs with interrupts on and asks again. Without the
        // callback the jump lands on the IRET.
        s.Bytes({OP_STI});
        s.Callback();
        s.Bytes({OP_IRET});
        s.Repeat(OP_NOP, IDLE_NOPS);
        s.Bytes({0xEB, uint8_t(s.WithCallback() ? 0xED : 0xF1)});
        break;
    case STUB_HOOKABLE_RETF:
        // JMP +3 over three NOPs: a program that chains the entry point
        // overwrites the first five bytes with a far jump (XMS 3.0).
        s.Bytes({0xEB, 0x03, OP_NOP, OP_NOP, OP_NOP});
        s.Callback();
        s.Bytes({OP_RETF});
        break;
    case STUB_TANDY_DAC_IRQ:
        s.Callback();
        // PUSH AX; MOV AX,91FBh; INT 15h; CLI; MOV AL,20h; OUT 20h,AL; POP AX;
        // IRET
        s.Bytes(
            {0x50, 0xB8, 0xFB, 0x91, OP_INT, 0x15, 0xFA, 0xB0, 0x20, 0xE6, 0x20, 0x58, OP_IRET});
        break;
    case STUB_INT21:
        s.Bytes({OP_STI});
        s.Callback();
        // IRET; then a RETF and a delay routine: PUSH CX; MOV CX,0140h;
        // LOOP $; POP CX; IRET
        s.Bytes({OP_IRET, OP_RETF, 0x51, 0xB9, 0x40, 0x01, 0xE2, 0xFE, 0x59, OP_IRET});
        break;
    case STUB_INT13_DISK:
        s.Bytes({OP_STI});
        s.Callback();
        s.Bytes({OP_IRET, OP_INT, 0x0E, OP_IRET}); // second entry: INT 0Eh; IRET
        break;
    default:
        UTIL_FatalError("CALLBACK:Setup:Illegal type %d", int(kind));
    }
}

void StoreName(uintptr_t slot, const char* text)
{
    if (text)
        callback_names[slot] = std::string(text);
    else
        callback_names[slot].reset();
}

void WriteBytes(PhysAddress address, std::initializer_list<uint8_t> bytes)
{
    uint8_t* ram = RamAt(address, uint32_t(bytes.size()));
    std::memcpy(ram, bytes.begin(), bytes.size());
}

void WriteCallbackInstruction(PhysAddress address, uintptr_t slot)
{
    WriteBytes(address, {CALLBACK_OPCODE, CALLBACK_MODRM, uint8_t(slot), uint8_t(slot >> 8)});
}

// Linear address of the FLAGS image in the interrupt frame the stub sees.
LinearAddress ReturnFlagsAddress()
{
    return segment_bases[SEG_SS] + uint16_t(reg_sp + 4);
}

void SetReturnFlag(uint16_t bit, bool on)
{
    const LinearAddress address = ReturnFlagsAddress();
    uint16_t flags = MEM_ReadWord(address);
    flags = on ? uint16_t(flags | bit) : uint16_t(flags & ~bit);
    MEM_WriteWord(address, flags);
}

struct SavedCodePosition {
    uint16_t cs_value = segment_values[SEG_CS];
    uint32_t cs_base = segment_bases[SEG_CS];
    uint32_t eip = reg_eip;

    // The saved base, not value x 16: the caller may be in protected mode.
    void Restore() const
    {
        segment_values[SEG_CS] = cs_value;
        segment_bases[SEG_CS] = cs_base;
        reg_eip = eip;
    }
};

void LoadCallbackCode(uint16_t offset)
{
    segment_values[SEG_CS] = CALLBACK_SEGMENT;
    segment_bases[SEG_CS] = PhysAddress(CALLBACK_SEGMENT) << 4;
    reg_eip = offset;
}

} // namespace

uintptr_t CALLBACK_ReserveSlot()
{
    for (uintptr_t slot = 1; slot < CALLBACK_SLOT_COUNT; ++slot) {
        if (callback_table[slot] == CALLBACK_FreeSlotTrap) {
            callback_table[slot] = nullptr;
            return slot;
        }
    }
    UTIL_FatalError("CALLBACK:Can't allocate handler.");
}

void CALLBACK_ReleaseSlot(uintptr_t slot)
{
    CheckSlot(slot);
    callback_table[slot] = CALLBACK_FreeSlotTrap;
    callback_names[slot].reset();
}

uint32_t CALLBACK_EmitStub(
    uintptr_t slot, CallbackStub kind, PhysAddress address, bool with_callback)
{
    StubBuilder builder(slot, with_callback);
    BuildStub(builder, kind);
    return builder.Store(address);
}

uint32_t CALLBACK_EmitStubChecked(
    uintptr_t slot, CallbackStub kind, PhysAddress address, bool with_callback)
{
    if (slot >= CALLBACK_SLOT_COUNT)
        return 0;
    return CALLBACK_EmitStub(slot, kind, address, with_callback);
}

bool CALLBACK_BindSlot(
    uintptr_t slot, CallbackFn handler, CallbackStub kind, const char* description)
{
    CheckSlot(slot);
    CALLBACK_BindAt(slot, handler, kind, CALLBACK_StubAddress(slot), description);
    return true;
}

bool CALLBACK_Bind(uintptr_t slot, CallbackFn handler, CallbackStub kind, const char* description)
{
    if (slot >= CALLBACK_SLOT_COUNT)
        return false;
    return CALLBACK_BindSlot(slot, handler, kind, description);
}

uint32_t CALLBACK_BindAt(uintptr_t slot, CallbackFn handler, CallbackStub kind, PhysAddress address,
    const char* description)
{
    if (slot >= CALLBACK_SLOT_COUNT)
        return 0;
    const uint32_t length = CALLBACK_EmitStub(slot, kind, address, handler != nullptr);
    callback_table[slot] = handler;
    StoreName(slot, description);
    return length;
}

void CALLBACK_SetName(uintptr_t slot, const char* text)
{
    CheckSlot(slot);
    StoreName(slot, text ? text : "");
}

void CALLBACK_SetNameOrClear(uintptr_t slot, const char* text)
{
    CheckSlot(slot);
    StoreName(slot, text);
}

const char* CALLBACK_GetName(uintptr_t slot)
{
    if (slot >= CALLBACK_SLOT_COUNT || !callback_names[slot])
        return nullptr;
    return callback_names[slot]->c_str();
}

void CALLBACK_ClearStub(uintptr_t slot)
{
    CheckSlot(slot);
    std::memset(RamAt(CALLBACK_StubAddress(slot), CALLBACK_STUB_SIZE), 0, CALLBACK_STUB_SIZE);
}

int64_t CALLBACK_CallInterrupt(uint8_t vector)
{
    const SavedCodePosition saved;
    // CS is loaded directly, without a descriptor lookup, whatever the mode.
    LoadCallbackCode(CALLBACK_TrampolineOffset(vector));
    const int64_t result = MACHINE_RunLoop();
    saved.Restore();
    return result;
}

void CALLBACK_CallFar(uint16_t segment, uint16_t offset)
{
    // A far return address pointing at the stop stub; the procedure's RETF
    // takes it off again.
    reg_sp = uint16_t(reg_sp - 4);
    const uint32_t ss_base = segment_bases[SEG_SS];
    MEM_WriteWord(ss_base + reg_sp, CALLBACK_StubOffset(callback_stop_slot));
    MEM_WriteWord(ss_base + uint16_t(reg_sp + 2), CALLBACK_SEGMENT);
    const SavedCodePosition saved;
    segment_values[SEG_CS] = segment;
    segment_bases[SEG_CS] = uint32_t(segment) << 4;
    reg_eip = offset;
    MACHINE_RunLoop();
    saved.Restore();
}

void CALLBACK_RunIdle()
{
    const uint32_t saved_flags = reg_flags;
    const SavedCodePosition saved;
    LoadCallbackCode(CALLBACK_StubOffset(callback_idle_slot));
    reg_flags |= FLAGBIT_IF;
    MACHINE_RunLoop();
    saved.Restore();
    reg_flags = (reg_flags & ~FLAGBIT_IF) | (saved_flags & FLAGBIT_IF);
    // With fixed cycles, idling gives up the rest of the slice.
    if (!cpu_max_mode && cpu_slice_cycles > 0)
        cpu_slice_cycles = 0;
}

void CALLBACK_SetReturnCF(bool on)
{
    SetReturnFlag(uint16_t(FLAGBIT_CF), on);
}
void CALLBACK_SetReturnZF(bool on)
{
    SetReturnFlag(uint16_t(FLAGBIT_ZF), on);
}
void CALLBACK_SetReturnIF(bool on)
{
    SetReturnFlag(uint16_t(FLAGBIT_IF), on);
}

uintptr_t CALLBACK_NoOpHandler()
{
    return 0;
}
uintptr_t CALLBACK_EndRunHandler()
{
    return 1;
}
uintptr_t CALLBACK_FreeSlotTrap()
{
    UTIL_FatalError("Illegal CallBack Called");
}

void CALLBACK_Startup(Section* /*section*/)
{
    for (uintptr_t slot = 0; slot < CALLBACK_SLOT_COUNT; ++slot) {
        callback_table[slot] = CALLBACK_FreeSlotTrap;
        callback_names[slot].reset();
    }

    // "stop": the callback instruction alone.
    callback_stop_slot = CALLBACK_ReserveSlot();
    callback_table[callback_stop_slot] = CALLBACK_EndRunHandler;
    StoreName(callback_stop_slot, "stop");
    WriteCallbackInstruction(CALLBACK_StubAddress(callback_stop_slot), callback_stop_slot);

    // "idle": NOPs, so pending interrupts are taken, then the callback.
    callback_idle_slot = CALLBACK_ReserveSlot();
    callback_table[callback_idle_slot] = CALLBACK_EndRunHandler;
    StoreName(callback_idle_slot, "idle");
    const PhysAddress idle = CALLBACK_StubAddress(callback_idle_slot);
    std::memset(RamAt(idle, IDLE_NOPS), OP_NOP, IDLE_NOPS);
    WriteCallbackInstruction(idle + IDLE_NOPS, callback_idle_slot);

    callback_default_slot = CALLBACK_ReserveSlot();
    CALLBACK_BindSlot(callback_default_slot, CALLBACK_NoOpHandler, STUB_IRET, "default");
    callback_default2_slot = CALLBACK_ReserveSlot();
    CALLBACK_BindSlot(callback_default2_slot, CALLBACK_NoOpHandler, STUB_IRET, "default");

    // Vectors 60h-65h are the user interrupts and 70h-FFh belong to the second
    // interrupt controller and to later owners; they are left alone here.
    for (uint32_t vector = 0; vector < 0x70; ++vector) {
        if (vector >= 0x60 && vector <= 0x65)
            continue;
        MEM_WriteDword(vector * 4, CALLBACK_StubPointer(callback_default_slot));
    }
    MEM_WriteDword(0x0E * 4, CALLBACK_StubPointer(callback_default2_slot));

    // Trampolines: INT n, then the stop callback.
    for (uint32_t vector = 0; vector < 256; ++vector) {
        const PhysAddress at
            = (PhysAddress(CALLBACK_SEGMENT) << 4) + CALLBACK_TrampolineOffset(uint8_t(vector));
        WriteBytes(at, {OP_INT, uint8_t(vector)});
        WriteCallbackInstruction(at + 2, callback_stop_slot);
    }

    // Port-access replays after an I/O-permission fault: the port registry
    // sends the guest to offset 0/2/4 (IN byte/word/dword) or 8/10/12 (OUT).
    callback_portio_slot = CALLBACK_ReserveSlot();
    const PhysAddress portio = CALLBACK_StubAddress(callback_portio_slot);
    WriteBytes(portio + 0, {0xEC, OP_RETF});        // IN AL,DX
    WriteBytes(portio + 2, {0xED, OP_RETF});        // IN AX,DX
    WriteBytes(portio + 4, {0x66, 0xED, OP_RETF});  // IN EAX,DX
    WriteBytes(portio + 8, {0xEE, OP_RETF});        // OUT DX,AL
    WriteBytes(portio + 10, {0xEF, OP_RETF});       // OUT DX,AX
    WriteBytes(portio + 12, {0x66, 0xEF, OP_RETF}); // OUT DX,EAX
}

// ---------------------------------------------------------------------------
// CallbackHolder
// ---------------------------------------------------------------------------

CallbackHolder::~CallbackHolder()
{
    if (!m_installed)
        return;
    // Destructors run during shut-down, which goes on after a failure.
    try {
        Release();
    } catch (const FatalError& error) {
        CONSOLE_PrintLine("%s", error.Text().c_str());
    }
}

void CallbackHolder::Take(CallbackPlacement placement)
{
    if (m_installed)
        UTIL_FatalError("Callback handler object already installed");
    m_slot = CALLBACK_ReserveSlot();
    m_installed = true;
    m_placement = placement;
}

void CallbackHolder::Bind(CallbackFn handler, CallbackStub kind, const char* description)
{
    Take(CALLBACK_PLACEMENT_STUB);
    CALLBACK_BindSlot(m_slot, handler, kind, description);
}

uint32_t CallbackHolder::BindAt(
    CallbackFn handler, CallbackStub kind, PhysAddress address, const char* description)
{
    Take(CALLBACK_PLACEMENT_STUB);
    return CALLBACK_BindAt(m_slot, handler, kind, address, description);
}

void CallbackHolder::BindHandlerOnly(CallbackFn handler, const char* description)
{
    Take(CALLBACK_PLACEMENT_HANDLER_ONLY);
    callback_table[m_slot] = handler;
    StoreName(m_slot, description);
}

void CallbackHolder::HookVector(uint8_t vector)
{
    if (m_vector_hooked)
        UTIL_FatalError("double usage of vector handler");
    m_vector = vector;
    m_vector_hooked = true;
    m_saved_vector = MEM_ReadDword(LinearAddress(vector) * 4);
    MEM_WriteDword(LinearAddress(vector) * 4, CALLBACK_StubPointer(m_slot));
}

void CallbackHolder::Release()
{
    if (!m_installed)
        return;
    switch (m_placement) {
    case CALLBACK_PLACEMENT_HANDLER_ONLY:
        break;
    case CALLBACK_PLACEMENT_STUB:
        // A vector that somebody changed since is theirs now: leave it.
        if (m_vector_hooked
            && MEM_ReadDword(LinearAddress(m_vector) * 4) == CALLBACK_StubPointer(m_slot))
            MEM_WriteDword(LinearAddress(m_vector) * 4, m_saved_vector);
        // The slot's own area is cleared even when the stub went elsewhere.
        CALLBACK_ClearStub(m_slot);
        break;
    case CALLBACK_PLACEMENT_RESERVED:
        UTIL_FatalError("Callback:SETUP at not handled yet.");
    default:
        UTIL_FatalError("what kind of callback is this!");
    }
    CALLBACK_ReleaseSlot(m_slot);
    m_installed = false;
    m_vector_hooked = false;
}
