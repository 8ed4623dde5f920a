// frontend/mapper_events.h -- the mapper's events: what a host input can do
// (press an emulated key, move a joystick axis, call a hot-key handler). This
// part holds the event base classes, the hot-key (handler) events and the
// mapper-wide event lists.
#pragma once

#include <cstdint>
#include <vector>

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
