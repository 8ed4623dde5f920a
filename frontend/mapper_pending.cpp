// Until the mapper's bind groups, file and editor exist: no mapper file is
// read, no joystick is polled, and a host key fires the hot keys whose default
// key and modifiers it matches (Ctrl counts as the first mapper modifier, Alt
// as the second), so the front end's hot keys already work. Weak, so the real
// mapper's definitions replace them.
#include <map>

#include "frontend/mapper.h"
#include "frontend/mapper_events.h"

namespace {
// Hot-key events engaged by a key still held, by key symbol.
std::multimap<int, CHandlerEvent*>& HeldHotkeys()
{
    static std::multimap<int, CHandlerEvent*> held;
    return held;
}

int ModifierMask(SDLMod mod)
{
    int mask = MAPPER_MOD_NONE;
    if (mod & KMOD_CTRL)
        mask |= MAPPER_MOD1;
    if (mod & KMOD_ALT)
        mask |= MAPPER_MOD2;
    return mask;
}
} // namespace

__attribute__((weak)) void MAPPER_ReadSettings(Section* /*section*/) { }

__attribute__((weak)) void MAPPER_PrepareBindings() { }

__attribute__((weak)) void MAPPER_RunEditor() { }

__attribute__((weak)) void MAPPER_PollJoysticks() { }

__attribute__((weak)) void MAPPER_DispatchEvent(const SDL_Event& event)
{
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
        return;
    const int symbol = event.key.keysym.sym;
    if (event.type == SDL_KEYUP) {
        auto& held = HeldHotkeys();
        auto range = held.equal_range(symbol);
        std::vector<CHandlerEvent*> released;
        for (auto it = range.first; it != range.second; ++it)
            released.push_back(it->second);
        held.erase(range.first, range.second);
        for (CHandlerEvent* hotkey : released)
            hotkey->Disengage(true);
        return;
    }
    const int mask = ModifierMask(event.key.keysym.mod);
    // Copied first: a handler may end the run by unwinding through here.
    std::vector<CHandlerEvent*> matching;
    for (CHandlerEvent* hotkey : MAPPER_HandlerEvents()) {
        if (MAPPER_HotkeySymbol(hotkey->DefaultKey()) == symbol
            && hotkey->DefaultModifiers() == mask)
            matching.push_back(hotkey);
    }
    for (CHandlerEvent* hotkey : matching) {
        HeldHotkeys().emplace(symbol, hotkey);
        hotkey->Engage(true);
    }
}

__attribute__((weak)) void MAPPER_ReleaseHeldKeys()
{
    auto& held = HeldHotkeys();
    std::vector<CHandlerEvent*> released;
    for (auto& entry : held)
        released.push_back(entry.second);
    held.clear();
    for (CHandlerEvent* hotkey : released)
        hotkey->Disengage(true);
}
