// Mapper events and the hot-key registry.
#include "frontend/mapper_events.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// Owns every event; no event is deleted before the program ends.
std::vector<std::unique_ptr<CEvent>>& OwnedEvents()
{
    static std::vector<std::unique_ptr<CEvent>> events;
    return events;
}
std::vector<CEvent*> event_list;
std::vector<CHandlerEvent*> handler_events;

constexpr uint64_t MAX_ACTIVITY = 32767;

// SDL 1.2 key symbols of the hot keys' default keys (SDL_keysym.h): F1-F12,
// Return, keypad minus, Scroll Lock, Print, Pause, Escape (twice), q, s.
constexpr int HOTKEY_SYMBOLS[] = {282, 283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 13,
    269, 302, 316, 19, 27, 27, 113, 115};
} // namespace

CEvent::CEvent(const char* name)
{
    std::snprintf(m_name, sizeof(m_name), "%s", name);
}

void CEvent::AddBind(CBind* bind)
{
    m_binds.push_back(bind);
}

void CTriggeredEvent::Engage(bool /*trigger*/)
{
    if (m_activity == 0)
        ApplyState(true);
    if (m_activity < MAX_ACTIVITY)
        ++m_activity;
}

void CTriggeredEvent::Disengage(bool /*trigger*/)
{
    // An event whose sources were already all released stays off.
    if (m_activity == 0)
        return;
    if (--m_activity == 0)
        ApplyState(false);
}

CHandlerEvent::CHandlerEvent(const char* name, MapperHandlerFn handler, MapperHotkey key,
    int modifiers, const char* button_text)
    : CTriggeredEvent(name)
    , m_key(key)
    , m_modifiers(modifiers)
    , m_handler(handler)
    , m_button_text(button_text)
{
}

const std::vector<CEvent*>& MAPPER_Events()
{
    return event_list;
}

const std::vector<CHandlerEvent*>& MAPPER_HandlerEvents()
{
    return handler_events;
}

void MAPPER_AddEvent(CEvent* event)
{
    OwnedEvents().emplace_back(event);
    event_list.push_back(event);
}

int MAPPER_HotkeySymbol(int key)
{
    if (key < 0 || key >= int(sizeof(HOTKEY_SYMBOLS) / sizeof(HOTKEY_SYMBOLS[0])))
        return 0;
    return HOTKEY_SYMBOLS[key];
}

void MAPPER_RegisterHotkey(MapperHandlerFn handler, MapperHotkey key, int modifiers,
    const char* event_name, const char* button_text)
{
    for (const CHandlerEvent* existing : handler_events) {
        if (std::strcmp(existing->ButtonText(), button_text) == 0)
            return;
    }
    char name[16];
    std::snprintf(name, sizeof(name), "hand_%s", event_name);
    auto* event = new CHandlerEvent(name, handler, key, modifiers, button_text);
    MAPPER_AddEvent(event);
    handler_events.push_back(event);
}
