// machine/callbacks.h -- the bridge from guest code into host code.
//
// Callback slot n (1-127) owns 32 bytes of guest code at F000:1000+32n, its
// stub. The four-byte callback instruction FE 38 lo hi (lo hi = the slot number)
// makes every CPU engine return n to the main loop, which calls the slot's
// handler; the stub's other instructions (STI, IRET, end-of-interrupt writes)
// run as ordinary guest code. 256 trampolines at F000:2000+6n execute INT n and
// then the stop callback, so host code can run any guest interrupt.
#pragma once

#include <cstdint>

#include "machine/types.h"

class Section;

// A callback handler: 0 lets the guest continue; any other value ends the
// innermost MACHINE_RunLoop with that value.
using CallbackFn = uintptr_t (*)();

constexpr uintptr_t CALLBACK_SLOT_COUNT = 128;

// The callback instruction: FE with ModRM 38h, then the 16-bit slot number.
constexpr uint8_t CALLBACK_OPCODE = 0xFE;
constexpr uint8_t CALLBACK_MODRM = 0x38;
constexpr uint32_t CALLBACK_INSTRUCTION_LENGTH = 4;

// Where stubs and trampolines live.
constexpr uint16_t CALLBACK_SEGMENT = 0xF000;
constexpr uint16_t CALLBACK_STUB_OFFSET = 0x1000;
constexpr uint32_t CALLBACK_STUB_SIZE = 32;
constexpr uint16_t CALLBACK_TRAMPOLINE_OFFSET = 0x2000;
constexpr uint32_t CALLBACK_TRAMPOLINE_SIZE = 6;

// The offset and physical address of slot n's own stub area, and the far
// pointer that interrupt vectors hold for it.
constexpr uint16_t CALLBACK_StubOffset(uintptr_t slot)
{
    return uint16_t(CALLBACK_STUB_OFFSET + CALLBACK_STUB_SIZE * slot);
}
constexpr PhysAddress CALLBACK_StubAddress(uintptr_t slot)
{
    return (PhysAddress(CALLBACK_SEGMENT) << 4) + CALLBACK_StubOffset(slot);
}
constexpr FarPtr16 CALLBACK_StubPointer(uintptr_t slot)
{
    return FarPtr16Make(CALLBACK_SEGMENT, CALLBACK_StubOffset(slot));
}
constexpr uint16_t CALLBACK_TrampolineOffset(uint8_t vector)
{
    return uint16_t(CALLBACK_TRAMPOLINE_OFFSET + CALLBACK_TRAMPOLINE_SIZE * vector);
}

// Kinds of stub. Each is written with or without the callback instruction;
// values 18, 19 and above 21 are not kinds.
enum CallbackStub : uint32_t {
    STUB_NEAR_RET = 0,
    STUB_FAR_RET = 1,
    STUB_FAR_RET_POP8 = 2,
    STUB_IRET = 3,
    STUB_IRETD = 4,
    STUB_STI_IRET = 5,
    STUB_EOI_MASTER_IRET = 6,
    STUB_IRQ0_TIMER = 7,
    STUB_IRQ1_KEYBOARD = 8,
    STUB_IRQ9_REDIRECT = 9,
    STUB_IRQ12_MOUSE = 10,
    STUB_IRQ12_RETURN = 11,
    STUB_IRQ6_PCJR_KEYBOARD = 12,
    STUB_MOUSE_IRET = 13,
    STUB_INT29_TTY = 14,
    STUB_INT16_KEYWAIT = 15,
    STUB_HOOKABLE_RETF = 16,
    STUB_TANDY_DAC_IRQ = 17,
    STUB_INT21 = 20,
    STUB_INT13_DISK = 21,
};

// How a CallbackHolder placed its slot.
enum CallbackPlacement : uint32_t {
    CALLBACK_PLACEMENT_HANDLER_ONLY = 0, // no stub written
    CALLBACK_PLACEMENT_STUB = 1,         // stub written, at its slot or at an address
    CALLBACK_PLACEMENT_RESERVED = 2,
};

// Handlers by slot. A free slot holds CALLBACK_FreeSlotTrap; a slot taken but
// not given a handler holds null. Slot 0 is never handed out.
extern CallbackFn callback_table[CALLBACK_SLOT_COUNT];

// The special slots, set by CALLBACK_Startup.
extern uintptr_t callback_stop_slot; // ends the run: trampolines and CALLBACK_CallFar return here
extern uintptr_t callback_idle_slot; // twelve NOPs, then ends the run (CALLBACK_RunIdle)
extern uintptr_t callback_default_slot;  // IRET for vectors nobody else serves
extern uintptr_t callback_default2_slot; // the same, for vector 0Eh
extern uintptr_t callback_portio_slot;   // IN/OUT + RETF replays of the port registry, no handler

// Slots and stubs.
uintptr_t CALLBACK_ReserveSlot(); // first free slot, taken with a null handler
void CALLBACK_ReleaseSlot(uintptr_t slot);
// Writes the stub of the kind at the physical address, straight into guest RAM
// past any page handler; returns its length.
uint32_t CALLBACK_EmitStub(
    uintptr_t slot, CallbackStub kind, PhysAddress address, bool with_callback);
uint32_t CALLBACK_EmitStubChecked(uintptr_t slot, CallbackStub kind, PhysAddress address,
    bool with_callback); // 0 for slots of 128 or more
// Writes the kind's stub at the slot's own place (with the callback instruction
// when a handler is given), stores the handler and a copy of the description.
bool CALLBACK_BindSlot(
    uintptr_t slot, CallbackFn handler, CallbackStub kind, const char* description);
bool CALLBACK_Bind(uintptr_t slot, CallbackFn handler, CallbackStub kind,
    const char* description); // false for slots of 128 or more
// The same with the stub at another address; returns its length (0 for slots
// of 128 or more).
uint32_t CALLBACK_BindAt(uintptr_t slot, CallbackFn handler, CallbackStub kind, PhysAddress address,
    const char* description);
void CALLBACK_SetName(uintptr_t slot, const char* text);
void CALLBACK_SetNameOrClear(uintptr_t slot, const char* text);
const char* CALLBACK_GetName(uintptr_t slot); // null when none or for slots above 127
void CALLBACK_ClearStub(uintptr_t slot);      // zeroes the slot's 32 bytes

// Running guest code from host code.
int64_t CALLBACK_CallInterrupt(uint8_t vector);           // runs INT vector through its trampoline
void CALLBACK_CallFar(uint16_t segment, uint16_t offset); // returns when the procedure's RETF does
void CALLBACK_RunIdle(); // lets the guest run briefly with interrupts enabled

// Flags returned through the caller's interrupt frame (FLAGS at SS:SP+4, as the
// stub sees it); the stub's IRET hands them to the caller.
void CALLBACK_SetReturnCF(bool on);
void CALLBACK_SetReturnZF(bool on);
void CALLBACK_SetReturnIF(bool on);

// The trivial handlers.
uintptr_t CALLBACK_NoOpHandler();               // 0
uintptr_t CALLBACK_EndRunHandler();             // 1
[[noreturn]] uintptr_t CALLBACK_FreeSlotTrap(); // fatal "Illegal CallBack Called"

// Init function of the main section: frees every slot, binds the stop, idle,
// default and port-access slots, fills the interrupt vector table and writes
// the 256 trampolines.
void CALLBACK_Startup(Section* section);

// Owns one slot for a module object; its destructor gives the slot back and
// restores the vector it hooked (unless the guest changed it since).
class CallbackHolder {
public:
    CallbackHolder() = default;
    ~CallbackHolder();
    CallbackHolder(const CallbackHolder&) = delete;
    CallbackHolder& operator=(const CallbackHolder&) = delete;

    void Bind(CallbackFn handler, CallbackStub kind, const char* description);
    // Returns the stub's length.
    uint32_t BindAt(
        CallbackFn handler, CallbackStub kind, PhysAddress address, const char* description);
    void BindHandlerOnly(CallbackFn handler, const char* description);
    // Points the interrupt vector at the slot's stub, remembering the old one.
    void HookVector(uint8_t vector);
    void Release();

    bool Installed() const { return m_installed; }
    uintptr_t Slot() const { return m_slot; }
    FarPtr16 StubPointer() const { return CALLBACK_StubPointer(m_slot); }

private:
    void Take(CallbackPlacement placement);

    bool m_installed = false;
    uintptr_t m_slot = 0;
    CallbackPlacement m_placement = CALLBACK_PLACEMENT_HANDLER_ONLY;
    FarPtr16 m_saved_vector = 0;
    uint8_t m_vector = 0;
    bool m_vector_hooked = false;
};
