// The keyboard BIOS's IRQ 1 handler: scan code set 1 to key words, the shift,
// lock and prefix states in the data area, Alt+keypad codes, the Pause and
// Print Screen keys (IBM PC AT Technical Reference, keyboard BIOS; the key
// words of the enhanced keyboard from the IBM PS/2 and PC BIOS Interface
// Technical Reference, int 16h).
//
// Not emulated: SysReq (Alt+Print Screen) and Ctrl+Break (no int 1Bh is
// issued); the LED byte is kept in the data area but not sent to the keyboard.
#include "bios/bios_data_area.h"
#include "bios/keyboard_bios.h"
#include "dos/keyboard_layout.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"

namespace {

// The key words of scan codes 00h-58h: normal, with Shift, with Ctrl, with Alt;
// 0000h is no key. A character F0h marks a combination that only the enhanced
// int 16h calls hand out; for the keypad keys the Alt column's low byte is the
// digit that Alt+keypad typing adds.
enum ScanColumn : uint8_t { COLUMN_NORMAL, COLUMN_SHIFT, COLUMN_CTRL, COLUMN_ALT };
constexpr uint32_t SCAN_TABLE_ROWS = 0x59;
constexpr uint16_t bioskbd_scan_table[SCAN_TABLE_ROWS][4] = {
    {0x0000, 0x0000, 0x0000, 0x0000}, // 00h
    {0x011B, 0x011B, 0x011B, 0x01F0}, // 01h
    {0x0231, 0x0221, 0x0000, 0x7800}, // 02h
    {0x0332, 0x0340, 0x0300, 0x7900}, // 03h
    {0x0433, 0x0423, 0x0000, 0x7A00}, // 04h
    {0x0534, 0x0524, 0x0000, 0x7B00}, // 05h
    {0x0635, 0x0625, 0x0000, 0x7C00}, // 06h
    {0x0736, 0x075E, 0x071E, 0x7D00}, // 07h
    {0x0837, 0x0826, 0x0000, 0x7E00}, // 08h
    {0x0938, 0x092A, 0x0000, 0x7F00}, // 09h
    {0x0A39, 0x0A28, 0x0000, 0x8000}, // 0Ah
    {0x0B30, 0x0B29, 0x0000, 0x8100}, // 0Bh
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200}, // 0Ch
    {0x0D3D, 0x0D2B, 0x0000, 0x8300}, // 0Dh
    {0x0E08, 0x0E08, 0x0E7F, 0x0EF0}, // 0Eh
    {0x0F09, 0x0F00, 0x9400, 0x0000}, // 0Fh
    {0x1071, 0x1051, 0x1011, 0x1000}, // 10h
    {0x1177, 0x1157, 0x1117, 0x1100}, // 11h
    {0x1265, 0x1245, 0x1205, 0x1200}, // 12h
    {0x1372, 0x1352, 0x1312, 0x1300}, // 13h
    {0x1474, 0x1454, 0x1414, 0x1400}, // 14h
    {0x1579, 0x1559, 0x1519, 0x1500}, // 15h
    {0x1675, 0x1655, 0x1615, 0x1600}, // 16h
    {0x1769, 0x1749, 0x1709, 0x1700}, // 17h
    {0x186F, 0x184F, 0x180F, 0x1800}, // 18h
    {0x1970, 0x1950, 0x1910, 0x1900}, // 19h
    {0x1A5B, 0x1A7B, 0x1A1B, 0x1AF0}, // 1Ah
    {0x1B5D, 0x1B7D, 0x1B1D, 0x1BF0}, // 1Bh
    {0x1C0D, 0x1C0D, 0x1C0A, 0x0000}, // 1Ch
    {0x0000, 0x0000, 0x0000, 0x0000}, // 1Dh
    {0x1E61, 0x1E41, 0x1E01, 0x1E00}, // 1Eh
    {0x1F73, 0x1F53, 0x1F13, 0x1F00}, // 1Fh
    {0x2064, 0x2044, 0x2004, 0x2000}, // 20h
    {0x2166, 0x2146, 0x2106, 0x2100}, // 21h
    {0x2267, 0x2247, 0x2207, 0x2200}, // 22h
    {0x2368, 0x2348, 0x2308, 0x2300}, // 23h
    {0x246A, 0x244A, 0x240A, 0x2400}, // 24h
    {0x256B, 0x254B, 0x250B, 0x2500}, // 25h
    {0x266C, 0x264C, 0x260C, 0x2600}, // 26h
    {0x273B, 0x273A, 0x0000, 0x27F0}, // 27h
    {0x2827, 0x2822, 0x0000, 0x28F0}, // 28h
    {0x2960, 0x297E, 0x0000, 0x29F0}, // 29h
    {0x0000, 0x0000, 0x0000, 0x0000}, // 2Ah
    {0x2B5C, 0x2B7C, 0x2B1C, 0x2BF0}, // 2Bh
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00}, // 2Ch
    {0x2D78, 0x2D58, 0x2D18, 0x2D00}, // 2Dh
    {0x2E63, 0x2E43, 0x2E03, 0x2E00}, // 2Eh
    {0x2F76, 0x2F56, 0x2F16, 0x2F00}, // 2Fh
    {0x3062, 0x3042, 0x3002, 0x3000}, // 30h
    {0x316E, 0x314E, 0x310E, 0x3100}, // 31h
    {0x326D, 0x324D, 0x320D, 0x3200}, // 32h
    {0x332C, 0x333C, 0x0000, 0x33F0}, // 33h
    {0x342E, 0x343E, 0x0000, 0x34F0}, // 34h
    {0x352F, 0x353F, 0x0000, 0x35F0}, // 35h
    {0x0000, 0x0000, 0x0000, 0x0000}, // 36h
    {0x372A, 0x372A, 0x9600, 0x37F0}, // 37h
    {0x0000, 0x0000, 0x0000, 0x0000}, // 38h
    {0x3920, 0x3920, 0x3920, 0x3920}, // 39h
    {0x0000, 0x0000, 0x0000, 0x0000}, // 3Ah
    {0x3B00, 0x5400, 0x5E00, 0x6800}, // 3Bh
    {0x3C00, 0x5500, 0x5F00, 0x6900}, // 3Ch
    {0x3D00, 0x5600, 0x6000, 0x6A00}, // 3Dh
    {0x3E00, 0x5700, 0x6100, 0x6B00}, // 3Eh
    {0x3F00, 0x5800, 0x6200, 0x6C00}, // 3Fh
    {0x4000, 0x5900, 0x6300, 0x6D00}, // 40h
    {0x4100, 0x5A00, 0x6400, 0x6E00}, // 41h
    {0x4200, 0x5B00, 0x6500, 0x6F00}, // 42h
    {0x4300, 0x5C00, 0x6600, 0x7000}, // 43h
    {0x4400, 0x5D00, 0x6700, 0x7100}, // 44h
    {0x0000, 0x0000, 0x0000, 0x0000}, // 45h
    {0x0000, 0x0000, 0x0000, 0x0000}, // 46h
    {0x4700, 0x4737, 0x7700, 0x0007}, // 47h
    {0x4800, 0x4838, 0x8D00, 0x0008}, // 48h
    {0x4900, 0x4939, 0x8400, 0x0009}, // 49h
    {0x4A2D, 0x4A2D, 0x8E00, 0x4AF0}, // 4Ah
    {0x4B00, 0x4B34, 0x7300, 0x0004}, // 4Bh
    {0x4CF0, 0x4C35, 0x8F00, 0x0005}, // 4Ch
    {0x4D00, 0x4D36, 0x7400, 0x0006}, // 4Dh
    {0x4E2B, 0x4E2B, 0x9000, 0x4EF0}, // 4Eh
    {0x4F00, 0x4F31, 0x7500, 0x0001}, // 4Fh
    {0x5000, 0x5032, 0x9100, 0x0002}, // 50h
    {0x5100, 0x5133, 0x7600, 0x0003}, // 51h
    {0x5200, 0x5230, 0x9200, 0x0000}, // 52h
    {0x5300, 0x532E, 0x9300, 0x0000}, // 53h
    {0x0000, 0x0000, 0x0000, 0x0000}, // 54h
    {0x0000, 0x0000, 0x0000, 0x0000}, // 55h
    {0x565C, 0x567C, 0x0000, 0x0000}, // 56h
    {0x8500, 0x8700, 0x8900, 0x8B00}, // 57h
    {0x8600, 0x8800, 0x8A00, 0x8C00}, // 58h
};

constexpr uint8_t CODE_ACKNOWLEDGE = 0xFA;
constexpr uint8_t CODE_PREFIX_E0 = 0xE0;
constexpr uint8_t CODE_PREFIX_E1 = 0xE1;
constexpr uint8_t CODE_CTRL = 0x1D;
constexpr uint8_t CODE_LEFT_SHIFT = 0x2A;
constexpr uint8_t CODE_RIGHT_SHIFT = 0x36;
constexpr uint8_t CODE_PRINT_SCREEN = 0x37; // after E0h; without it keypad *
constexpr uint8_t CODE_ALT = 0x38;
constexpr uint8_t CODE_CAPS_LOCK = 0x3A;
constexpr uint8_t CODE_NUM_LOCK = 0x45; // after E1h: the end of the Pause sequence
constexpr uint8_t CODE_SCROLL_LOCK = 0x46;
constexpr uint8_t CODE_INSERT = 0x52;
constexpr uint8_t CODE_ENTER = 0x1C;
constexpr uint8_t CODE_SLASH = 0x35;
constexpr uint8_t BREAK = 0x80;

constexpr uint8_t LAST_TABLE_CODE = 0x58;

// Keys of the numeric keypad that double as cursor keys (the gray keys send
// the same codes after E0h).
constexpr bool IsKeypadKey(uint8_t code)
{
    return code >= 0x47 && code <= 0x53 && code != 0x4A && code != 0x4E;
}

// Stub layout after the callback: CLI; MOV AL,20h; OUT 20h,AL (5 bytes) then
// POP AX; IRET (2 bytes), then the print-screen entry.
constexpr uint32_t SKIP_END_OF_INTERRUPT = 5;
constexpr uint32_t TO_PRINT_SCREEN_ENTRY = 7;

constexpr uint32_t PIC_MASTER_COMMAND = 0x20;
constexpr uint8_t PIC_EOI = 0x20;

struct KeyboardFlags {
    uint8_t flags1;
    uint8_t flags2;
    uint8_t flags3;
    uint8_t leds;

    bool E0() const { return (flags3 & KBD_FLAG3_E0_PREFIX) != 0; }
    bool E1() const { return (flags3 & KBD_FLAG3_E1_PREFIX) != 0; }
    bool Shift() const { return (flags1 & (KBD_FLAG1_LEFT_SHIFT | KBD_FLAG1_RIGHT_SHIFT)) != 0; }
    bool Ctrl() const { return (flags1 & KBD_FLAG1_CTRL) != 0; }
    bool Alt() const { return (flags1 & KBD_FLAG1_ALT) != 0; }
};

void Store(uint16_t word)
{
    if (word != 0)
        BIOSKBD_EnqueueKey(word); // a full buffer drops it
}

// Ctrl or Alt went up on one side: the combined bit stays while the other
// side's key is held.
void ReleaseCtrl(KeyboardFlags& f)
{
    if (f.E0())
        f.flags3 &= ~KBD_FLAG3_RIGHT_CTRL;
    else
        f.flags2 &= ~KBD_FLAG2_LEFT_CTRL;
    if (!(f.flags2 & KBD_FLAG2_LEFT_CTRL) && !(f.flags3 & KBD_FLAG3_RIGHT_CTRL))
        f.flags1 &= ~KBD_FLAG1_CTRL;
}

void ReleaseAlt(KeyboardFlags& f)
{
    if (f.E0())
        f.flags3 &= ~KBD_FLAG3_RIGHT_ALT;
    else
        f.flags2 &= ~KBD_FLAG2_LEFT_ALT;
    if ((f.flags2 & KBD_FLAG2_LEFT_ALT) || (f.flags3 & KBD_FLAG3_RIGHT_ALT))
        return;
    f.flags1 &= ~KBD_FLAG1_ALT;
    // The code typed on the keypad while Alt was down becomes a key.
    const BiosData bda;
    const uint8_t typed = bda.Get(BDA_FIELD(alt_keypad));
    if (typed != 0) {
        BIOSKBD_EnqueueKey(typed);
        bda.Set(BDA_FIELD(alt_keypad), 0);
    }
}

void KeypadKey(uint8_t code, const KeyboardFlags& f)
{
    const uint16_t* words = bioskbd_scan_table[code];
    if (f.E0()) {
        // A gray cursor key: its scan code with the character E0h.
        if (f.Alt()) {
            Store(uint16_t(words[COLUMN_NORMAL] + 0x5000));
        } else if (f.Ctrl()) {
            Store(uint16_t((words[COLUMN_CTRL] & 0xFF00) | 0x00E0));
        } else {
            const bool shifted
                = (f.flags1 & (KBD_FLAG1_RIGHT_SHIFT | KBD_FLAG1_LEFT_SHIFT | KBD_FLAG1_NUM_LOCK))
                != 0;
            const uint16_t word = shifted ? words[COLUMN_SHIFT] : words[COLUMN_NORMAL];
            Store(uint16_t((word & 0xFF00) | 0x00E0));
        }
        return;
    }
    if (f.Alt()) {
        const BiosData bda;
        const uint8_t typed = bda.Get(BDA_FIELD(alt_keypad));
        bda.Set(BDA_FIELD(alt_keypad), uint8_t(typed * 10 + (words[COLUMN_ALT] & 0xFF)));
        return;
    }
    if (f.Ctrl()) {
        Store(words[COLUMN_CTRL]);
        return;
    }
    const bool num_lock = (f.flags1 & KBD_FLAG1_NUM_LOCK) != 0;
    Store(f.Shift() != num_lock ? words[COLUMN_SHIFT] : words[COLUMN_NORMAL]);
}

void OrdinaryKey(uint8_t code, const KeyboardFlags& f)
{
    const uint16_t* words = bioskbd_scan_table[code];
    uint16_t word = f.Alt() ? words[COLUMN_ALT]
        : f.Ctrl()          ? words[COLUMN_CTRL]
        : f.Shift()         ? words[COLUMN_SHIFT]
                            : words[COLUMN_NORMAL];
    // Caps Lock turns letters round, and only letters.
    if (f.flags1 & KBD_FLAG1_CAPS_LOCK) {
        const uint8_t character = uint8_t(word);
        if (f.Shift() && character >= 'A' && character <= 'Z')
            word = words[COLUMN_NORMAL];
        else if (!f.Shift() && character >= 'a' && character <= 'z')
            word = words[COLUMN_SHIFT];
    }
    // Keypad Enter and keypad slash come after E0h.
    if (f.E0() && code == CODE_ENTER)
        Store(f.Alt() ? 0xA600 : uint16_t(0xE000 | (word & 0xFF)));
    else if (f.E0() && code == CODE_SLASH)
        Store(f.Alt() ? 0xA400 : f.Ctrl() ? 0x9500 : 0xE02F);
    else
        Store(word);
}

// The last code of the Pause key: the machine waits here, with interrupts
// serviced, until the next make code clears the pause bit. False when the
// handler is to finish as usual.
bool Pause(KeyboardFlags& f)
{
    const BiosData bda;
    f.flags3 &= ~KBD_FLAG3_E1_PREFIX;
    bda.Set(BDA_FIELD(keyboard_flags3), f.flags3);
    if (f.flags2 & (KBD_FLAG2_LEFT_CTRL | KBD_FLAG2_PAUSE))
        return false;
    bda.Set(BDA_FIELD(keyboard_flags2), uint8_t(f.flags2 | KBD_FLAG2_PAUSE));
    IO_PortWriteByte(PIC_MASTER_COMMAND, PIC_EOI);
    while (bda.Get(BDA_FIELD(keyboard_flags2)) & KBD_FLAG2_PAUSE)
        CALLBACK_RunIdle();
    // The end-of-interrupt has been sent.
    reg_eip += SKIP_END_OF_INTERRUPT;
    return true;
}

} // namespace

uintptr_t BIOSKBD_ServiceIrq1()
{
    const BiosData bda;
    KeyboardFlags f {bda.Get(BDA_FIELD(keyboard_flags1)), bda.Get(BDA_FIELD(keyboard_flags2)),
        bda.Get(BDA_FIELD(keyboard_flags3)), bda.Get(BDA_FIELD(keyboard_leds))};
    const uint8_t code = reg_al;
    if (KEYBLAYOUT_TranslateKey(code, f.flags1, f.flags2, f.flags3))
        return 0;

    switch (code) {
    case CODE_ACKNOWLEDGE:
        break;
    case CODE_PREFIX_E1:
        f.flags3 |= KBD_FLAG3_E1_PREFIX;
        break;
    case CODE_PREFIX_E0:
        f.flags3 |= KBD_FLAG3_E0_PREFIX;
        break;
    case CODE_CTRL:
        if (f.E1())
            break;
        f.flags1 |= KBD_FLAG1_CTRL;
        if (f.E0())
            f.flags3 |= KBD_FLAG3_RIGHT_CTRL;
        else
            f.flags2 |= KBD_FLAG2_LEFT_CTRL;
        break;
    case CODE_CTRL | BREAK:
        if (!f.E1())
            ReleaseCtrl(f);
        break;
    case CODE_LEFT_SHIFT:
        f.flags1 |= KBD_FLAG1_LEFT_SHIFT;
        break;
    case CODE_LEFT_SHIFT | BREAK:
        f.flags1 &= ~KBD_FLAG1_LEFT_SHIFT;
        break;
    case CODE_RIGHT_SHIFT:
        f.flags1 |= KBD_FLAG1_RIGHT_SHIFT;
        break;
    case CODE_RIGHT_SHIFT | BREAK:
        f.flags1 &= ~KBD_FLAG1_RIGHT_SHIFT;
        break;
    case CODE_ALT:
        f.flags1 |= KBD_FLAG1_ALT;
        if (f.E0())
            f.flags3 |= KBD_FLAG3_RIGHT_ALT;
        else
            f.flags2 |= KBD_FLAG2_LEFT_ALT;
        break;
    case CODE_ALT | BREAK:
        ReleaseAlt(f);
        break;
    case CODE_CAPS_LOCK:
        f.flags2 |= KBD_FLAG2_CAPS_KEY;
        break;
    case CODE_CAPS_LOCK | BREAK:
        f.flags1 ^= KBD_FLAG1_CAPS_LOCK;
        f.leds ^= KBD_LED_CAPS_LOCK;
        f.flags2 &= ~KBD_FLAG2_CAPS_KEY;
        break;
    case CODE_NUM_LOCK:
        if (f.E1()) {
            if (Pause(f))
                return 0;
        } else {
            f.flags2 |= KBD_FLAG2_NUM_KEY;
        }
        break;
    case CODE_NUM_LOCK | BREAK:
        if (f.E1()) {
            f.flags3 &= ~KBD_FLAG3_E1_PREFIX;
        } else {
            f.flags1 ^= KBD_FLAG1_NUM_LOCK;
            f.leds ^= KBD_LED_NUM_LOCK;
            f.flags2 &= ~KBD_FLAG2_NUM_KEY;
        }
        break;
    case CODE_SCROLL_LOCK:
        f.flags2 |= KBD_FLAG2_SCROLL_KEY;
        break;
    case CODE_SCROLL_LOCK | BREAK:
        f.flags1 ^= KBD_FLAG1_SCROLL_LOCK;
        f.leds ^= KBD_LED_SCROLL_LOCK;
        f.flags2 &= ~KBD_FLAG2_SCROLL_KEY;
        break;
    case CODE_INSERT | BREAK:
        if (f.E0()) {
            f.flags1 ^= KBD_FLAG1_INSERT;
            f.flags2 &= ~KBD_FLAG2_INSERT_KEY;
        }
        break;
    case CODE_PRINT_SCREEN | BREAK:
        break;
    case CODE_PRINT_SCREEN:
        if (f.E0()) {
            // On to the stub's second entry, which calls int 05h.
            reg_eip += TO_PRINT_SCREEN_ENTRY;
            break;
        }
        OrdinaryKey(code, f);
        break;
    default:
        if (IsKeypadKey(code)) {
            if (code == CODE_INSERT && f.E0())
                f.flags2 |= KBD_FLAG2_INSERT_KEY;
            KeypadKey(code, f);
        } else if (code <= LAST_TABLE_CODE) {
            OrdinaryKey(code, f);
        }
        break;
    }

    bda.Set(BDA_FIELD(keyboard_flags1), f.flags1);
    if (code != CODE_PREFIX_E0)
        f.flags3 &= ~KBD_FLAG3_E0_PREFIX;
    if (!(code & BREAK))
        f.flags2 &= ~KBD_FLAG2_PAUSE;
    bda.Set(BDA_FIELD(keyboard_flags2), f.flags2);
    bda.Set(BDA_FIELD(keyboard_flags3), f.flags3);
    bda.Set(BDA_FIELD(keyboard_leds), f.leds);
    return 0;
}
