// frontend/mapper_keyboard.h -- the keyboard's bind group: one bind list per
// host key, and the translation between host key symbols and PC scan codes
// ("usescancodes").
#pragma once

#include <cstdint>
#include <string>

#include <SDL.h>

#include "frontend/mapper_binds.h"

constexpr int MAPPER_KEY_SLOTS = 323;    // SDL 1.2 key symbols 0..322
constexpr int MAPPER_SCAN_ENTRIES = 223; // set-1 codes, extended keys as code + 128

// Scan codes on: fills in the extended keys and builds the reverse table.
// Off: slots are key symbols.
void MAPPER_SetScanCodes(bool on);
bool MAPPER_ScanCodesOn();

// The set-1 code (extended keys as code + 128) of an X keycode, 0 when the
// key has none. X servers number keys as the kernel's input codes + 8.
int MAPPER_X11KeycodeToScan(int keycode);

// The key slot a host key lands in.
unsigned MAPPER_KeySlotOfKeysym(const SDL_keysym& keysym);
// The key symbol a slot stands for (the mapper file names keys by symbol).
int MAPPER_KeysymOfSlot(unsigned slot);
// Key symbol to scan code; only meaningful with scan codes on.
int MAPPER_ScanOfKeysym(int keysym);

class CKeyBind final : public CBind {
public:
    CKeyBind(CBindList* slot_list, unsigned key_slot);
    std::string ConfigText() const override;
    std::string DisplayText() const override;
    unsigned KeySlot() const { return m_slot; }

private:
    unsigned m_slot;
};

// Owns the binds on its slots.
class CKeyBindGroup final : public CBindGroup {
public:
    CKeyBindGroup() = default;
    ~CKeyBindGroup() override;
    CBind* BindFromConfig(char*& cursor) override;
    CBind* BindFromHostEvent(const SDL_Event& event) override;
    bool HandleHostEvent(const SDL_Event& event) override;
    const char* ConfigPrefix() const override { return "key"; }
    const char* DisplayPrefix() const override { return "Key"; }
    CBindList& Slot(unsigned slot) { return m_slots[slot]; }

private:
    CBind* NewBind(unsigned slot);
    CBindList m_slots[MAPPER_KEY_SLOTS];
};
