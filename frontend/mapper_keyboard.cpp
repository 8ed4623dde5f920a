// The keyboard's bind group and the key-symbol / scan-code tables.
#include "frontend/mapper_keyboard.h"

#include <cstdio>
#include <cstring>

#include "config/string_util.h"
#include "dos/keyboard_layout.h"
#include "frontend/mapper_events.h"

namespace {
bool scan_codes_on = false;

// Key symbol of every set-1 scan code (SDL 1.2 key symbols); the extended
// keys (code + 128) are filled in when scan codes are turned on.
int scan_to_keysym[MAPPER_SCAN_ENTRIES] = {
    0, 27, 49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 45, 61, 8, 9,                // 0-15
    113, 119, 101, 114, 116, 121, 117, 105, 111, 112, 91, 93, 13, 306, 97, 115, // 16-31
    100, 102, 103, 104, 106, 107, 108, 59, 39, 96, 304, 92, 122, 120, 99, 118,  // 32-47
    98, 110, 109, 44, 46, 47, 303, 268, 308, 32, 301, 282, 283, 284, 285, 286,  // 48-63
    287, 288, 289, 290, 291, 300, 302, 263, 264, 265, 269, 260, 261, 262, 270,  // 64-78
    257, 258, 259, 256, 266, 0, 0, 60, 292, 293,                                // 79-88
};
uint8_t keysym_to_scan[MAPPER_KEY_SLOTS];

struct ExtendedKey {
    int scan;
    int keysym;
};
// Keys with an E0 prefix (IBM AT Technical Reference, scan code set 1).
constexpr ExtendedKey EXTENDED_KEYS[] = {{156, 271}, {157, 305}, {181, 267}, {183, 316}, {184, 307},
    {197, 19}, {199, 278}, {200, 273}, {201, 280}, {203, 276}, {205, 275}, {207, 279}, {208, 274},
    {209, 281}, {210, 277}, {211, 127}, {219, 310}, {220, 309}, {221, 319}};

// X keycodes (evdev: input code + 8) of the keys beyond the first 88.
struct X11Key {
    int keycode;
    int scan;
};
constexpr X11Key X11_EXTENDED_KEYS[] = {{104, 156}, {105, 157}, {106, 181}, {107, 183}, {108, 184},
    {110, 199}, {111, 200}, {112, 201}, {113, 203}, {114, 205}, {115, 207}, {116, 208}, {117, 209},
    {118, 210}, {119, 211}, {127, 197}, {133, 219}, {134, 220}, {135, 221}};
} // namespace

void MAPPER_SetScanCodes(bool on)
{
    scan_codes_on = on;
    if (!on)
        return;
    for (const ExtendedKey& key : EXTENDED_KEYS)
        scan_to_keysym[key.scan] = key.keysym;
    std::memset(keysym_to_scan, 0, sizeof(keysym_to_scan));
    for (int scan = 0; scan < MAPPER_SCAN_ENTRIES; ++scan) {
        const int keysym = scan_to_keysym[scan];
        if (keysym < MAPPER_KEY_SLOTS)
            keysym_to_scan[keysym] = uint8_t(scan);
    }
}

bool MAPPER_ScanCodesOn()
{
    return scan_codes_on;
}

int MAPPER_X11KeycodeToScan(int keycode)
{
    if (keycode >= 9 && keycode <= 96)
        return keycode - 8;
    for (const X11Key& key : X11_EXTENDED_KEYS) {
        if (key.keycode == keycode)
            return key.scan;
    }
    return 0;
}

int MAPPER_ScanOfKeysym(int keysym)
{
    if (keysym < 0 || keysym >= MAPPER_KEY_SLOTS)
        return 0;
    return keysym_to_scan[keysym];
}

// SDL 1.2 on X11 reports the X keycode as the scan code; it becomes a set-1
// code here. The windib driver's substitution for keys that share a code with
// their extended twin does not arise: that driver does not exist on this host.
unsigned MAPPER_KeySlotOfKeysym(const SDL_keysym& keysym)
{
    if (!scan_codes_on) {
        // The less-than key of 102-key keyboards, which the host reports as backslash.
        if (keysym.scancode == 86 && keysym.sym == SDLK_BACKSLASH)
            return 60;
        return keysym.sym < MAPPER_KEY_SLOTS ? unsigned(keysym.sym) : 0;
    }
    const int scan = MAPPER_X11KeycodeToScan(keysym.scancode);
    if (scan != 0)
        return unsigned(scan);
    return unsigned(MAPPER_ScanOfKeysym(keysym.sym));
}

int MAPPER_KeysymOfSlot(unsigned slot)
{
    if (!scan_codes_on)
        return int(slot);
    return slot < unsigned(MAPPER_SCAN_ENTRIES) ? scan_to_keysym[slot] : 0;
}

CKeyBind::CKeyBind(CBindList* slot_list, unsigned key_slot)
    : CBind(slot_list)
    , m_slot(key_slot)
{
}

std::string CKeyBind::ConfigText() const
{
    return "key " + std::to_string(MAPPER_KeysymOfSlot(m_slot));
}

std::string CKeyBind::DisplayText() const
{
    return std::string("Key ") + SDL_GetKeyName(SDLKey(MAPPER_KeysymOfSlot(m_slot)));
}

CKeyBindGroup::~CKeyBindGroup()
{
    for (CBindList& slot : m_slots) {
        while (!slot.empty())
            delete slot.front(); // takes itself off the slot
    }
}

CBind* CKeyBindGroup::NewBind(unsigned slot)
{
    return new CKeyBind(&m_slots[slot], slot);
}

CBind* CKeyBindGroup::BindFromConfig(char*& cursor)
{
    char* word = UTIL_TakeWord(cursor);
    if (!word || std::strlen(word) < 3 || !UTIL_StartsWithIgnoreCase(word, "key"))
        return nullptr;
    char* number = UTIL_TakeWord(cursor);
    const int32_t keysym = number ? UTIL_ParseDecimal(number) : 0;
    // A key number from the file indexes the slots only when it names a key.
    if (keysym < 0 || keysym >= MAPPER_KEY_SLOTS)
        return nullptr;
    return NewBind(scan_codes_on ? unsigned(keysym_to_scan[keysym]) : unsigned(keysym));
}

CBind* CKeyBindGroup::BindFromHostEvent(const SDL_Event& event)
{
    if (event.type != SDL_KEYDOWN)
        return nullptr;
    return NewBind(MAPPER_KeySlotOfKeysym(event.key.keysym));
}

bool CKeyBindGroup::HandleHostEvent(const SDL_Event& event)
{
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
        return false;
    const unsigned slot_index = MAPPER_KeySlotOfKeysym(event.key.keysym);
    CBindList& slot = m_slots[slot_index];
    if (event.type == SDL_KEYDOWN) {
        // By its slot: an X keyboard map with an AltGr level reports the key
        // as ISO_Level3_Shift, not as Right Alt.
        if (MAPPER_KeysymOfSlot(slot_index) == SDLK_RALT && KEYBLAYOUT_AltGrActive()) {
            // AltGr: the key still reaches the guest, whose layout takes it
            // as its AltGr shift, but it engages no mapper modifier, so
            // AltGr+Q types '@' instead of ending the run.
            CBindList keys;
            for (CBind* bind : slot) {
                if (!dynamic_cast<const CModEvent*>(bind->event))
                    keys.push_back(bind);
            }
            MAPPER_FireMatchingBinds(keys, 32767, true);
        } else {
            MAPPER_FireMatchingBinds(slot, 32767, true);
        }
    } else {
        MAPPER_ReleaseBinds(slot, true);
    }
    return false;
}
