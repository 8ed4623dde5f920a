// The 8042 keyboard controller with an enhanced 101/102-key keyboard in scan
// code set 1 (IBM PC AT Technical Reference, "Keyboard"; IBM Keyboard
// Technical Reference, scan code set 1 and the keyboard commands EDh, F3h).
//
// Not emulated: the controller's command byte, its self test and the keyboard
// interface tests (AAh, ABh), scan code sets 2 and 3, the keyboard's own
// buffer; ADh (disable keyboard) is accepted and delivery simply goes on. Of
// the keyboard commands only EDh (LEDs, the byte is not kept) and F3h
// (typematic rate and delay) take a parameter; every command is answered with
// FAh. Port 61h bit 4 (the refresh request, which toggles every 15 us on an AT)
// changes on every read, which is all that refresh polling loops look for; bit
// 5 is the output of timer counter 2 at the moment of the read, which delay
// calibration loops time themselves by.
#include "bios/keyboard_controller.h"

#include "config/fatal_error.h"
#include "config/section.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "machine/timer.h"
#include "sound/pcspeaker.h"

namespace {

constexpr uint32_t DATA_PORT = 0x60;
constexpr uint32_t CONTROL_PORT = 0x61;
constexpr uint32_t STATUS_PORT = 0x64;

constexpr uint32_t KEYBOARD_IRQ = 1;
constexpr uint32_t PCJR_KEYBOARD_IRQ = 6;

constexpr uint8_t PREFIX_EXTENDED = 0xE0;
constexpr uint8_t BREAK_BIT = 0x80;
constexpr uint8_t ACKNOWLEDGE = 0xFA;

// Keyboard commands (port 60h) and controller commands (port 64h).
constexpr uint8_t KEYBOARD_SET_LEDS = 0xED;
constexpr uint8_t KEYBOARD_SET_TYPEMATIC = 0xF3;
constexpr uint8_t CONTROLLER_ENABLE_KEYBOARD = 0xAE;
constexpr uint8_t CONTROLLER_READ_OUTPUT_PORT = 0xD0;
constexpr uint8_t CONTROLLER_WRITE_OUTPUT_PORT = 0xD1;
constexpr uint8_t OUTPUT_PORT_A20 = 0x02; // output port bit 1 drives the A20 gate

// Status register: bit 0 output buffer full; bits 2-4 system flag, last write
// was a command, keyboard not inhibited.
constexpr uint8_t STATUS_EMPTY = 0x1C;
constexpr uint8_t STATUS_FULL = 0x1D;

constexpr uint8_t PORT61_REFRESH_TOGGLE = 0x10;
constexpr uint8_t PORT61_TIMER2_OUTPUT = 0x20;
constexpr uint8_t PORT61_TIMER2_GATE = 0x01;
constexpr uint8_t PORT61_SPEAKER_BITS = 0x03;

constexpr uint32_t DEFAULT_DELAY_MS = 500;
constexpr uint32_t DEFAULT_RATE_MS = 33;

// Typematic repeat period by the low five bits of the F3h parameter and delay
// by bits 5-6, in milliseconds (IBM Keyboard Technical Reference: 30 down to 2
// characters per second; 250 to 1000 ms).
constexpr uint16_t TYPEMATIC_RATES[32] = {33, 37, 42, 46, 50, 54, 58, 63, 67, 75, 83, 92, 100, 109,
    118, 125, 133, 149, 167, 182, 200, 217, 233, 250, 270, 303, 333, 370, 400, 435, 476, 500};
constexpr uint16_t TYPEMATIC_DELAYS[4] = {250, 500, 750, 1000};

struct MakeCode {
    uint8_t code;
    bool extended; // sent after an E0h prefix
};

// Set 1 make codes by KeyboardKey (index 0 unused).
constexpr MakeCode MAKE_CODES[KBD_LAST + 1] = {
    {0x00, false},                                              // none
    {0x02, false}, {0x03, false}, {0x04, false}, {0x05, false}, // 1-4
    {0x06, false}, {0x07, false}, {0x08, false}, {0x09, false}, // 5-8
    {0x0A, false}, {0x0B, false},                               // 9 0
    {0x10, false}, {0x11, false}, {0x12, false}, {0x13, false}, // Q W E R
    {0x14, false}, {0x15, false}, {0x16, false}, {0x17, false}, // T Y U I
    {0x18, false}, {0x19, false},                               // O P
    {0x1E, false}, {0x1F, false}, {0x20, false}, {0x21, false}, // A S D F
    {0x22, false}, {0x23, false}, {0x24, false}, {0x25, false}, // G H J K
    {0x26, false},                                              // L
    {0x2C, false}, {0x2D, false}, {0x2E, false}, {0x2F, false}, // Z X C V
    {0x30, false}, {0x31, false}, {0x32, false},                // B N M
    {0x3B, false}, {0x3C, false}, {0x3D, false}, {0x3E, false}, // F1-F4
    {0x3F, false}, {0x40, false}, {0x41, false}, {0x42, false}, // F5-F8
    {0x43, false}, {0x44, false}, {0x57, false}, {0x58, false}, // F9-F12
    {0x01, false}, {0x0F, false}, {0x0E, false}, {0x1C, false}, // Esc Tab BS Enter
    {0x39, false},                                              // Space
    {0x38, false}, {0x38, true}, {0x1D, false}, {0x1D, true},   // Alt, Ctrl left/right
    {0x2A, false}, {0x36, false},                               // Shift left/right
    {0x3A, false}, {0x46, false}, {0x45, false},                // Caps Scroll Num
    {0x29, false}, {0x0C, false}, {0x0D, false}, {0x2B, false}, // ` - = backslash
    {0x1A, false}, {0x1B, false}, {0x27, false}, {0x28, false}, // [ ] ; '
    {0x34, false}, {0x33, false}, {0x35, false}, {0x56, false}, // . , / <>
    {0x00, false}, {0x00, false},                               // Print Screen, Pause
    {0x52, true}, {0x47, true}, {0x49, true}, {0x53, true},     // Ins Home PgUp Del
    {0x4F, true}, {0x51, true},                                 // End PgDn
    {0x4B, true}, {0x48, true}, {0x50, true}, {0x4D, true},     // Left Up Down Right
    {0x4F, false}, {0x50, false}, {0x51, false},                // keypad 1 2 3
    {0x4B, false}, {0x4C, false}, {0x4D, false},                // keypad 4 5 6
    {0x47, false}, {0x48, false}, {0x49, false}, {0x52, false}, // keypad 7 8 9 0
    {0x35, true}, {0x37, false}, {0x4A, false}, {0x4E, false},  // keypad / * - +
    {0x1C, true}, {0x53, false},                                // keypad Enter .
};

// The two keys with sequences of their own.
constexpr uint8_t PRINT_SCREEN_MAKE[] = {0xE0, 0x2A, 0xE0, 0x37};
constexpr uint8_t PRINT_SCREEN_BREAK[] = {0xE0, 0xAA, 0xE0, 0xB7};
constexpr uint8_t PAUSE_MAKE[] = {0xE1, 0x1D, 0x45};
constexpr uint8_t PAUSE_BREAK[] = {0xE1, 0x9D, 0xC5};

enum KbcCommandState : uint8_t {
    KBC_AWAIT_NONE,
    KBC_AWAIT_LED_BYTE,
    KBC_AWAIT_RATE_BYTE,
    KBC_AWAIT_OUTPUT_BYTE,
};

struct KbcState {
    uint8_t queue[KBC_QUEUE_SIZE] = {};
    uint32_t used = 0;
    uint32_t position = 0;
    bool delivery_scheduled = false;
    uint8_t output = 0;
    bool unread = false;
    uint8_t port61 = 0;         // as last written
    uint8_t refresh_toggle = 0; // port 61h bit 4 as last read
    KbcCommandState command = KBC_AWAIT_NONE;
    KeyboardKey repeat_key = KBD_NONE;
    uint32_t wait = 0; // ms until the next repeat, 0 = none
    uint32_t delay = DEFAULT_DELAY_MS;
    uint32_t rate = DEFAULT_RATE_MS;
};
KbcState kbc;

void KBC_DeliverNext(uintptr_t /*value*/);

void ScheduleDelivery()
{
    kbc.delivery_scheduled = true;
    PIC_ScheduleEvent(KBC_DeliverNext, KBC_DELIVERY_DELAY_MS);
}

// Delivery waits until the guest has taken the byte in the output buffer.
void ScheduleDeliveryWhenReady()
{
    if (kbc.used > 0 && !kbc.delivery_scheduled && !kbc.unread)
        ScheduleDelivery();
}

void EmptyQueue()
{
    kbc.used = 0;
    kbc.position = 0;
    PIC_CancelEvents(KBC_DeliverNext);
    kbc.delivery_scheduled = false;
}

void KBC_AddToQueue(uint8_t byte)
{
    if (kbc.used >= KBC_QUEUE_SIZE)
        return;
    kbc.queue[(kbc.position + kbc.used) % KBC_QUEUE_SIZE] = byte;
    ++kbc.used;
    ScheduleDeliveryWhenReady();
}

template <size_t N> void AddSequence(const uint8_t (&bytes)[N])
{
    for (uint8_t byte : bytes)
        KBC_AddToQueue(byte);
}

void KBC_SetOutputByte(uint8_t byte)
{
    kbc.output = byte;
    kbc.unread = true;
    PIC_RaiseIrq(machine_kind == MACHINE_PCJR ? PCJR_KEYBOARD_IRQ : KEYBOARD_IRQ);
}

void KBC_DeliverNext(uintptr_t /*value*/)
{
    kbc.delivery_scheduled = false;
    if (kbc.used == 0)
        return;
    const uint8_t byte = kbc.queue[kbc.position];
    --kbc.used;
    kbc.position = (kbc.position + 1) % KBC_QUEUE_SIZE;
    KBC_SetOutputByte(byte);
}

void KBC_TypematicTick()
{
    if (kbc.wait == 0)
        return;
    if (--kbc.wait == 0)
        KBC_QueueKeyEvent(kbc.repeat_key, true);
}

void KBC_Shutdown(Section* /*section*/)
{
    PIC_RemoveTickListener(KBC_TypematicTick);
    EmptyQueue();
    kbc.repeat_key = KBD_NONE;
    kbc.wait = 0;
}

} // namespace

void KBC_QueueKeyEvent(KeyboardKey key, bool pressed)
{
    if (key == KBD_printscreen) {
        if (pressed)
            AddSequence(PRINT_SCREEN_MAKE);
        else
            AddSequence(PRINT_SCREEN_BREAK);
        return;
    }
    if (key == KBD_pause) {
        if (pressed)
            AddSequence(PAUSE_MAKE);
        else
            AddSequence(PAUSE_BREAK);
        return;
    }
    if (key == KBD_NONE || key > KBD_LAST)
        UTIL_FatalError("Unsupported key press");
    const MakeCode make = MAKE_CODES[key];
    uint8_t code = make.code;
    if (!pressed) {
        if (kbc.repeat_key == key) {
            kbc.repeat_key = KBD_NONE;
            kbc.wait = 0;
        }
        code |= BREAK_BIT;
    } else {
        kbc.wait = kbc.repeat_key == key ? kbc.rate : kbc.delay;
        kbc.repeat_key = key;
    }
    if (make.extended)
        KBC_AddToQueue(PREFIX_EXTENDED);
    KBC_AddToQueue(code);
}

void KBC_FlushBuffer()
{
    EmptyQueue();
    kbc.repeat_key = KBD_NONE;
    kbc.wait = 0;
}

uint64_t KBC_ReadDataPort(uint32_t /*port*/, uint32_t /*width*/)
{
    kbc.unread = false;
    ScheduleDeliveryWhenReady();
    return kbc.output;
}

void KBC_WriteDataPort(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    const uint8_t byte = uint8_t(value);
    switch (kbc.command) {
    case KBC_AWAIT_NONE:
        // A command to the keyboard: what it had not sent yet is gone.
        EmptyQueue();
        if (byte == KEYBOARD_SET_LEDS)
            kbc.command = KBC_AWAIT_LED_BYTE;
        else if (byte == KEYBOARD_SET_TYPEMATIC)
            kbc.command = KBC_AWAIT_RATE_BYTE;
        KBC_AddToQueue(ACKNOWLEDGE);
        break;
    case KBC_AWAIT_LED_BYTE:
        kbc.command = KBC_AWAIT_NONE;
        EmptyQueue();
        KBC_AddToQueue(ACKNOWLEDGE);
        break;
    case KBC_AWAIT_RATE_BYTE:
        kbc.delay = TYPEMATIC_DELAYS[(byte >> 5) & 3];
        kbc.rate = TYPEMATIC_RATES[byte & 0x1F];
        kbc.command = KBC_AWAIT_NONE;
        EmptyQueue();
        KBC_AddToQueue(ACKNOWLEDGE);
        break;
    case KBC_AWAIT_OUTPUT_BYTE:
        MEM_SetA20((byte & OUTPUT_PORT_A20) != 0);
        kbc.command = KBC_AWAIT_NONE;
        break;
    }
}

uint64_t KBC_ReadPort61(uint32_t /*port*/, uint32_t /*width*/)
{
    kbc.refresh_toggle ^= PORT61_REFRESH_TOGGLE;
    const uint8_t written = kbc.port61 & uint8_t(~(PORT61_REFRESH_TOGGLE | PORT61_TIMER2_OUTPUT));
    return written | kbc.refresh_toggle | (TIMER_OutputLevel(2) ? PORT61_TIMER2_OUTPUT : 0);
}

void KBC_WritePort61(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    const uint8_t byte = uint8_t(value);
    const uint8_t changed = byte ^ kbc.port61;
    if (changed & PORT61_TIMER2_GATE)
        TIMER_SetChannel2Gate((byte & PORT61_TIMER2_GATE) != 0);
    if (changed & PORT61_SPEAKER_BITS)
        PCSPEAKER_SetPortMode(byte & PORT61_SPEAKER_BITS);
    kbc.port61 = byte;
}

uint64_t KBC_ReadStatusPort(uint32_t /*port*/, uint32_t /*width*/)
{
    return kbc.unread ? STATUS_FULL : STATUS_EMPTY;
}

void KBC_WriteCommandPort(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    switch (uint8_t(value)) {
    case CONTROLLER_ENABLE_KEYBOARD:
        ScheduleDeliveryWhenReady();
        break;
    case CONTROLLER_READ_OUTPUT_PORT:
        KBC_SetOutputByte(MEM_IsA20On() ? OUTPUT_PORT_A20 : 0x00);
        break;
    case CONTROLLER_WRITE_OUTPUT_PORT:
        kbc.command = KBC_AWAIT_OUTPUT_BYTE;
        break;
    default: // ADh (disable keyboard) and the rest
        break;
    }
}

void KBC_Startup(Section* section)
{
    IO_AttachReader(DATA_PORT, KBC_ReadDataPort, IO_WIDTH_BYTE, 1);
    IO_AttachWriter(DATA_PORT, KBC_WriteDataPort, IO_WIDTH_BYTE, 1);
    IO_AttachReader(CONTROL_PORT, KBC_ReadPort61, IO_WIDTH_BYTE, 1);
    IO_AttachWriter(CONTROL_PORT, KBC_WritePort61, IO_WIDTH_BYTE, 1);
    IO_AttachReader(STATUS_PORT, KBC_ReadStatusPort, IO_WIDTH_BYTE, 1);
    IO_AttachWriter(STATUS_PORT, KBC_WriteCommandPort, IO_WIDTH_BYTE, 1);
    PIC_AddTickListener(KBC_TypematicTick);
    kbc = KbcState {};
    EmptyQueue();
    section->RegisterShutdown(KBC_Shutdown);
}
