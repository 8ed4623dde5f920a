// frontend/mapper_events.h -- the mapper's events: what a host input can do
// (press an emulated key, move a joystick axis, hold a mapper modifier, call a
// hot-key handler), and the mapper-wide event lists.
#pragma once

#include <cstdint>
#include <vector>

#include "bios/keyboard_keys.h"
#include "frontend/host_hooks.h"

class CBind;

class CEvent {
public:
    explicit CEvent(const char* name);
    virtual ~CEvent() = default;
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    virtual void ApplyState(bool on) = 0;
    // trigger: the source is an on/off input (key, button, hat direction)
    // rather than an analogue axis.
    virtual void Engage(bool trigger) = 0;
    virtual void Disengage(bool trigger) = 0;
    virtual bool IsTriggerKind() = 0;

    void AddBind(CBind* bind);
    // Takes the bind off the event's list (the editor's Del).
    void RemoveBind(CBind* bind);
    // Forgets every bind (their groups are going away).
    void ClearBinds();
    const char* Name() const { return m_name; }
    uint64_t ActivityCount() const { return m_activity; }
    const std::vector<CBind*>& Binds() const { return m_binds; }

    int64_t current_value = 0; // of the last input that engaged or released the event

protected:
    std::vector<CBind*> m_binds; // not owned
    uint64_t m_activity = 0;     // sources holding the event on
    char m_name[16];             // at most 15 characters
};

// An on/off event: on with its first source, off with its last.
class CTriggeredEvent : public CEvent {
public:
    using CEvent::CEvent;
    void Engage(bool trigger) override;
    void Disengage(bool trigger) override;
    bool IsTriggerKind() override { return true; }
};

// A hot key: "hand_" + its name, calling a host function.
class CHandlerEvent final : public CTriggeredEvent {
public:
    CHandlerEvent(const char* name, MapperHandlerFn handler, MapperHotkey key, int modifiers,
        const char* button_text);
    void ApplyState(bool on) override { m_handler(on); }

    MapperHotkey DefaultKey() const { return m_key; }
    int DefaultModifiers() const { return m_modifiers; }
    const char* ButtonText() const { return m_button_text; }
    MapperHandlerFn Handler() const { return m_handler; }

private:
    MapperHotkey m_key;
    int m_modifiers;
    MapperHandlerFn m_handler;
    const char* m_button_text; // the caller's text, valid for the whole run
};

// Every event in creation order (the line order of a saved mapper file), and
// the hot-key events in registration order. Events live for the whole run.
const std::vector<CEvent*>& MAPPER_Events();
const std::vector<CHandlerEvent*>& MAPPER_HandlerEvents();
// Appends an event the mapper creates (it then owns it).
void MAPPER_AddEvent(CEvent* event);

// The SDL 1.2 key symbol a hot key's default key stands for; 0 (no host key)
// for a value outside the table.
int MAPPER_HotkeySymbol(int key);

// The three mapper modifiers held now (MAPPER_MOD1..3 bits).
uint64_t MAPPER_ModifierMask();

// Where the key events go: the keyboard controller (KBC_QueueKeyEvent) unless
// replaced (a test watching the keys the mapper passes on).
using MapperKeySink = void (*)(KeyboardKey key, bool pressed);
void MAPPER_SetKeySink(MapperKeySink sink);

// A key of the emulated keyboard.
class CKeyEvent final : public CTriggeredEvent {
public:
    CKeyEvent(const char* name, KeyboardKey key);
    void ApplyState(bool on) override;
    KeyboardKey Key() const { return m_key; }

private:
    KeyboardKey m_key;
};

// One of the three mapper modifiers ("mod_1".."mod_3").
class CModEvent final : public CTriggeredEvent {
public:
    CModEvent(const char* name, int number);
    void ApplyState(bool on) override;

private:
    uint64_t m_bit;
};

// The emulated joysticks as the mapper sets them; the joystick groups copy
// them into the game port.
struct MapperStickState {
    bool buttons[8];
    int16_t axes[8]; // -32767..32767, 0 = centre
    bool hats[16];   // hat * 4 + direction (up, right, down, left)
};
extern MapperStickState mapper_virtual_sticks[2];

class CJButtonEvent final : public CTriggeredEvent {
public:
    CJButtonEvent(const char* name, int stick, int button);
    void ApplyState(bool on) override;

private:
    int m_stick;
    int m_button;
};

class CJHatEvent final : public CTriggeredEvent {
public:
    // direction: 0 up, 1 right, 2 down, 3 left
    CJHatEvent(const char* name, int stick, int hat, int direction);
    void ApplyState(bool on) override;

private:
    int m_stick;
    int m_index;
};

// An analogue event.
class CContinuousEvent : public CEvent {
public:
    using CEvent::CEvent;
    bool IsTriggerKind() override { return false; }
    virtual bool AxisInUse() = 0;
    virtual void ReapplyOpposite() = 0;
};

// One direction of one emulated joystick axis. An on/off source (a key, a
// button) holding it overrides an analogue one.
class CJAxisEvent final : public CContinuousEvent {
public:
    CJAxisEvent(const char* name, int stick, int axis, bool positive, CJAxisEvent* opposite);
    void ApplyState(bool on) override;
    void Engage(bool trigger) override;
    void Disengage(bool trigger) override;
    bool AxisInUse() override;
    void ReapplyOpposite() override;
    void SetOpposite(CJAxisEvent* opposite) { m_opposite = opposite; }

private:
    int m_stick;
    int m_axis;
    bool m_positive;
    CJAxisEvent* m_opposite;
};

// Creates the key, joystick and modifier events in the editor's order (the
// line order of a saved mapper file after the hot keys); once per run.
void MAPPER_BuildEditorLayout();
// The Caps Lock and Num Lock events (null before the layout is built).
CEvent* MAPPER_CapsLockEvent();
CEvent* MAPPER_NumLockEvent();
// The first event of that name, ignoring case; null when none.
CEvent* MAPPER_FindEvent(const char* name);
