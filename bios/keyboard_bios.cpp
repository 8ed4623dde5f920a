// The keyboard BIOS's set-up, its key buffer and int 16h (IBM PC AT Technical
// Reference, keyboard BIOS; the enhanced functions 10h-12h of the IBM PS/2
// and PC BIOS Interface Technical Reference). The buffer pointers live in the
// data area and programs rewrite them, so every operation reads them afresh.
//
// Not emulated: AH=03h sub-functions other than 00h and 05h, AH=09h/0Ah
// (keyboard capabilities and ID) and the 122-key functions 20h-22h, which
// answer nothing, as on a BIOS without them.
#include "bios/keyboard_bios.h"

#include "bios/bios_data_area.h"
#include "machine/callbacks.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"

namespace {

constexpr uint16_t ROM_SEGMENT = 0xF000;
constexpr uint16_t IRQ1_STUB_OFFSET = 0xE987;
constexpr PhysAddress IRQ1_STUB_ADDRESS = 0xFE987;

constexpr uint32_t KEYBOARD_DATA_PORT = 0x60;
constexpr uint8_t KEYBOARD_SET_TYPEMATIC = 0xF3;
constexpr uint8_t TYPEMATIC_DEFAULT = 0x20; // 500 ms delay, 30 characters per second

// The character of a key word that only the enhanced calls pass on.
constexpr uint8_t EXTENDED_ONLY = 0xF0;
// The character the gray keys of the enhanced keyboard carry.
constexpr uint8_t GRAY_KEY = 0xE0;

void BufferBounds(const BiosData& bda, uint16_t& start, uint16_t& end)
{
    // The PCjr's BIOS has no movable buffer.
    if (machine_kind == MACHINE_PCJR) {
        start = KBD_BUFFER_START;
        end = KBD_BUFFER_END;
        return;
    }
    start = bda.Get(BDA_FIELD(key_buffer_start));
    end = bda.Get(BDA_FIELD(key_buffer_end));
}

uint16_t NextPosition(uint16_t position, uint16_t start, uint16_t end)
{
    const uint16_t next = uint16_t(position + 2);
    return next >= end ? start : next;
}

// The enhanced calls' form: an extended-only combination keeps its scan code.
uint16_t EnhancedForm(uint16_t word)
{
    if ((word & 0xFF) == EXTENDED_ONLY && (word >> 8) != 0)
        return word & 0xFF00;
    return word;
}

// AH=00h and AH=10h find nothing to hand out: the handler returns past the
// stub's IRET into its NOP loop, which runs with interrupts on and then asks
// again. Until a key comes the machine is idle, as a BIOS that halts in its
// wait loop would be: the rest of the slice is given up, so the guest asks
// once per timed event (a timer or keyboard interrupt among them) instead of
// spinning through the whole millisecond.
void WaitForKey()
{
    reg_eip += 1;
    CPU_IdleRestOfSlice();
}

void ReadKey()
{
    uint16_t word = 0;
    if (BIOSKBD_TakeKey(word) && !BIOSKBD_FilterEnhancedKey(word))
        reg_ax = word;
    else
        WaitForKey();
}

void PeekKey()
{
    CALLBACK_SetReturnIF(true);
    uint16_t word = 0;
    while (BIOSKBD_PeekKey(word)) {
        if (!BIOSKBD_FilterEnhancedKey(word)) {
            CALLBACK_SetReturnZF(false);
            reg_ax = word;
            return;
        }
        BIOSKBD_TakeKey(word);
    }
    CALLBACK_SetReturnZF(true);
}

void ReadShiftFlags()
{
    reg_al = BiosData().Get(BDA_FIELD(keyboard_flags1));
}

void SetTypematic()
{
    uint8_t parameter = 0;
    if (reg_al == 0x00)
        parameter = TYPEMATIC_DEFAULT;
    else if (reg_al == 0x05)
        parameter = uint8_t(((reg_bh << 5) & 0x60) | (reg_bl & 0x1F));
    else
        return;
    IO_PortWriteByte(KEYBOARD_DATA_PORT, KEYBOARD_SET_TYPEMATIC);
    IO_PortWriteByte(KEYBOARD_DATA_PORT, parameter);
}

void StoreKey()
{
    reg_al = BIOSKBD_EnqueueKey(reg_cx) ? 0x00 : 0x01;
}

void ReadEnhancedKey()
{
    uint16_t word = 0;
    if (BIOSKBD_TakeKey(word))
        reg_ax = EnhancedForm(word);
    else
        WaitForKey();
}

void PeekEnhancedKey()
{
    CALLBACK_SetReturnIF(true);
    uint16_t word = 0;
    if (BIOSKBD_PeekKey(word)) {
        CALLBACK_SetReturnZF(false);
        reg_ax = EnhancedForm(word);
    } else {
        CALLBACK_SetReturnZF(true);
    }
}

// AL the shift flags; AH: bits 0-3 left Ctrl, left Alt, right Ctrl, right Alt;
// bits 4-6 Scroll, Num and Caps Lock held; bit 7 SysReq held.
void ReadEnhancedShiftFlags()
{
    const BiosData bda;
    const uint8_t flags2 = bda.Get(BDA_FIELD(keyboard_flags2));
    const uint8_t flags3 = bda.Get(BDA_FIELD(keyboard_flags3));
    reg_al = bda.Get(BDA_FIELD(keyboard_flags1));
    reg_ah = uint8_t((flags2 & 0x73) | (flags3 & 0x0C) | ((flags2 << 5) & 0x80));
}

struct KeyboardService {
    uint8_t function;
    void (*handler)();
};

// int 16h by AH.
constexpr KeyboardService KEYBOARD_SERVICES[] = {
    {0x00, ReadKey},                // -> AX key word (waits)
    {0x01, PeekKey},                // -> ZF clear and AX key word, ZF set when none
    {0x02, ReadShiftFlags},         // -> AL shift flags
    {0x03, SetTypematic},           // AL 00h default, 05h BH delay BL rate
    {0x05, StoreKey},               // CX key word -> AL 00h stored, 01h buffer full
    {0x10, ReadEnhancedKey},        // -> AX key word (waits)
    {0x11, PeekEnhancedKey},        // -> ZF clear and AX key word, ZF set when none
    {0x12, ReadEnhancedShiftFlags}, // -> AX extended shift flags
};

} // namespace

void BIOSKBD_Setup()
{
    const BiosData bda;
    bda.Set(BDA_FIELD(key_buffer_start), KBD_BUFFER_START);
    bda.Set(BDA_FIELD(key_buffer_end), KBD_BUFFER_END);
    bda.Set(BDA_FIELD(key_head), KBD_BUFFER_START);
    bda.Set(BDA_FIELD(key_tail), KBD_BUFFER_START);
    bda.Set(BDA_FIELD(keyboard_flags1), 0);
    bda.Set(BDA_FIELD(keyboard_flags2), 0);
    bda.Set(BDA_FIELD(keyboard_flags3), KBD_FLAG3_ENHANCED);
    bda.Set(BDA_FIELD(alt_keypad), 0);
    bda.Set(BDA_FIELD(keyboard_leds), 0x10);

    const uintptr_t int16 = CALLBACK_ReserveSlot();
    CALLBACK_Bind(int16, BIOSKBD_ServiceInt16, STUB_INT16_KEYWAIT, "Keyboard");
    MEM_WriteDword(0x16 * 4, CALLBACK_StubPointer(int16));

    const uintptr_t irq1 = CALLBACK_ReserveSlot();
    CALLBACK_BindAt(
        irq1, BIOSKBD_ServiceIrq1, STUB_IRQ1_KEYBOARD, IRQ1_STUB_ADDRESS, "IRQ 1 Keyboard");
    MEM_WriteDword(0x09 * 4, FarPtr16Make(ROM_SEGMENT, IRQ1_STUB_OFFSET));

    if (machine_kind == MACHINE_PCJR) {
        const uintptr_t irq6 = CALLBACK_ReserveSlot();
        CALLBACK_Bind(irq6, nullptr, STUB_IRQ6_PCJR_KEYBOARD, "PCJr kb irq");
        MEM_WriteDword(0x0E * 4, CALLBACK_StubPointer(irq6));
    }
}

bool BIOSKBD_EnqueueKey(uint16_t word)
{
    const BiosData bda;
    if (bda.Get(BDA_FIELD(keyboard_flags2)) & KBD_FLAG2_PAUSE)
        return true;
    uint16_t start = 0;
    uint16_t end = 0;
    BufferBounds(bda, start, end);
    const uint16_t tail = bda.Get(BDA_FIELD(key_tail));
    const uint16_t next = NextPosition(tail, start, end);
    if (next == bda.Get(BDA_FIELD(key_head)))
        return false;
    bda.Set(BDA_WordAt(tail), word);
    bda.Set(BDA_FIELD(key_tail), next);
    return true;
}

bool BIOSKBD_TakeKey(uint16_t& word)
{
    const BiosData bda;
    const uint16_t head = bda.Get(BDA_FIELD(key_head));
    if (head == bda.Get(BDA_FIELD(key_tail)))
        return false;
    uint16_t start = 0;
    uint16_t end = 0;
    BufferBounds(bda, start, end);
    word = bda.Get(BDA_WordAt(head));
    bda.Set(BDA_FIELD(key_head), NextPosition(head, start, end));
    return true;
}

bool BIOSKBD_PeekKey(uint16_t& word)
{
    const BiosData bda;
    const uint16_t head = bda.Get(BDA_FIELD(key_head));
    if (head == bda.Get(BDA_FIELD(key_tail)))
        return false;
    word = bda.Get(BDA_WordAt(head));
    return true;
}

bool BIOSKBD_FilterEnhancedKey(uint16_t& word)
{
    const uint8_t scan = uint8_t(word >> 8);
    const uint8_t character = uint8_t(word);
    if (scan == GRAY_KEY) {
        // Keypad Enter and keypad slash: the main keys' scan codes.
        const uint8_t old_scan = (character == 0x0D || character == 0x0A) ? 0x1C : 0x35;
        word = uint16_t((old_scan << 8) | character);
        return false;
    }
    if (scan > 0x84) // F11, F12 and the combinations only the enhanced keyboard has
        return true;
    if (character == EXTENDED_ONLY && scan != 0)
        return true;
    if (character == GRAY_KEY && scan != 0) {
        word = uint16_t(scan << 8);
        return false;
    }
    return false;
}

uintptr_t BIOSKBD_ServiceInt16()
{
    for (const KeyboardService& service : KEYBOARD_SERVICES) {
        if (service.function == reg_ah) {
            service.handler();
            break;
        }
    }
    return 0;
}
