// Mapper events and the hot-key registry.
#include "frontend/mapper_events.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bios/keyboard_controller.h"
#include "frontend/mapper_binds.h"

namespace {
// Owns every event; no event is deleted before the program ends.
std::vector<std::unique_ptr<CEvent>>& OwnedEvents()
{
    static std::vector<std::unique_ptr<CEvent>> events;
    return events;
}
// Plain pointers to the events held by OwnedEvents. MAPPER_AddEvent appends to both, so the two
// stay in the same order.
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

// The back pointer lets a bind reach its event. Duplicates are not checked for, so a bind must be
// added only once.
void CEvent::AddBind(CBind* bind)
{
    m_binds.push_back(bind);
    bind->event = this;
}

// The bind itself is neither deleted nor changed and still points at this event. A bind that is
// not in the list changes nothing.
void CEvent::RemoveBind(CBind* bind)
{
    m_binds.erase(std::remove(m_binds.begin(), m_binds.end(), bind), m_binds.end());
}

void CEvent::ClearBinds()
{
    m_binds.clear();
}

// Only the step from 0 to 1 applies the state. With two sources held, the count goes 1, 2, then 1,
// 0 on release: the event turns on at the first press and off at the last release.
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

// The pointer must come from new and be added once, because the unique_ptr deletes it at the end
// of the program.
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
    // The button text identifies a hot key. Registering it again changes nothing and the first
    // handler and key stay, so settings can be read more than once.
    for (const CHandlerEvent* existing : handler_events) {
        if (std::strcmp(existing->ButtonText(), button_text) == 0)
            return;
    }
    char name[16];
    // The prefix takes 5 of the 15 characters, so at most ten of event_name remain: "mapper"
    // becomes "hand_mapper".
    std::snprintf(name, sizeof(name), "hand_%s", event_name);
    auto* event = new CHandlerEvent(name, handler, key, modifiers, button_text);
    MAPPER_AddEvent(event);
    handler_events.push_back(event);
}

namespace {
uint64_t modifier_mask = 0;
MapperKeySink key_sink = KBC_QueueKeyEvent;
} // namespace

void MAPPER_SetKeySink(MapperKeySink sink)
{
    // Null brings back the default, so key_sink is never null and CKeyEvent calls it unchecked.
    key_sink = sink ? sink : KBC_QueueKeyEvent;
}

MapperStickState mapper_virtual_sticks[2];

uint64_t MAPPER_ModifierMask()
{
    return modifier_mask;
}

CKeyEvent::CKeyEvent(const char* name, KeyboardKey key)
    : CTriggeredEvent(name)
    , m_key(key)
{
}

void CKeyEvent::ApplyState(bool on)
{
    key_sink(m_key, on);
}

// The number counts from 1: modifier 3 gets 1 << 2 = 4. Zero would make the shift count negative.
CModEvent::CModEvent(const char* name, int number)
    : CTriggeredEvent(name)
    , m_bit(uint64_t(1) << (number - 1))
{
}

void CModEvent::ApplyState(bool on)
{
    // Reached only for the first and last source, so letting go of one of two held Ctrl keys keeps
    // the bit set.
    if (on)
        modifier_mask |= m_bit;
    else
        modifier_mask &= ~m_bit;
}

CJButtonEvent::CJButtonEvent(const char* name, int stick, int button)
    : CTriggeredEvent(name)
    , m_stick(stick)
    , m_button(button)
{
}

// Neither index is checked: stick must be 0 or 1 and button 0 to 7.
void CJButtonEvent::ApplyState(bool on)
{
    mapper_virtual_sticks[m_stick].buttons[m_button] = on;
}

// Four directions per hat: hat 2, direction 3 is slot 11, and the 16 slots hold four hats.
CJHatEvent::CJHatEvent(const char* name, int stick, int hat, int direction)
    : CTriggeredEvent(name)
    , m_stick(stick)
    , m_index(hat * 4 + direction)
{
}

void CJHatEvent::ApplyState(bool on)
{
    mapper_virtual_sticks[m_stick].hats[m_index] = on;
}

// The opposite may be null at first, because the two directions point at each other and one has to
// be created before the other; SetOpposite completes the pair.
CJAxisEvent::CJAxisEvent(
    const char* name, int stick, int axis, bool positive, CJAxisEvent* opposite)
    : CContinuousEvent(name)
    , m_stick(stick)
    , m_axis(axis)
    , m_positive(positive)
    , m_opposite(opposite)
{
}

// The flag is ignored and the position comes from current_value, which must be set before the
// call. A value of 32767 on the negative direction stores -32767.
void CJAxisEvent::ApplyState(bool /*on*/)
{
    const int64_t value = m_positive ? current_value : -current_value;
    mapper_virtual_sticks[m_stick].axes[m_axis] = int16_t(value);
}

// Both directions write the same axis slot, so an on/off source on either one counts.
bool CJAxisEvent::AxisInUse()
{
    return m_activity != 0 || (m_opposite && m_opposite->m_activity != 0);
}

void CJAxisEvent::ReapplyOpposite()
{
    if (m_opposite)
        m_opposite->ApplyState(true);
}

// On/off sources are counted and always written. Analogue ones are not counted, and are written
// only while no on/off source holds either direction.
void CJAxisEvent::Engage(bool trigger)
{
    if (trigger) {
        if (m_activity < MAX_ACTIVITY)
            ++m_activity;
        ApplyState(true);
    } else if (!AxisInUse()) {
        ApplyState(true);
    }
}

void CJAxisEvent::Disengage(bool trigger)
{
    if (trigger) {
        // Another on/off source still holds this direction, so the axis stays. A count already at
        // 0 is not lowered.
        if (m_activity != 0 && --m_activity > 0)
            return;
        // This direction's count is 0 here, so in use means the opposite is held: with left and
        // right both down, releasing right moves the axis back to left.
        if (AxisInUse())
            ReapplyOpposite();
        else
            ApplyState(false);
    } else if (!AxisInUse()) {
        ApplyState(false);
    }
}
