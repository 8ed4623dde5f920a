// frontend/mapper_binds.h -- binds (one host input tied to one mapper event,
// with a modifier mask and a hold option), the bind groups that own the host
// inputs, and how a host input fires and releases its binds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <SDL.h>

class CEvent;
class CBind;

// The binds that sit on one host input (a key slot, a joystick button...).
using CBindList = std::list<CBind*>;

constexpr uint64_t BIND_HOLD = 1; // flags bit 0

class CBind {
public:
    explicit CBind(CBindList* slot);
    // Takes the bind off its slot list (not off its event or the hold list).
    virtual ~CBind();
    CBind(const CBind&) = delete;
    CBind& operator=(const CBind&) = delete;

    // The bind's token in the mapper file ("key 27") and on the editor screen.
    virtual std::string ConfigText() const = 0;
    virtual std::string DisplayText() const = 0;

    uint64_t modifiers = 0; // MapperModifier mask that must be held
    uint64_t flags = 0;     // BIND_HOLD
    CEvent* event = nullptr;
    CBindList* slot;
    bool active = false;  // engaged its event, input not released yet
    bool holding = false; // sits in the hold list

private:
    // Its own place in the slot list: a slot with many binds (a mapper file
    // of 100,000 on one key) loses each in constant time, not by a scan.
    CBindList::iterator m_place;
};

// The host inputs of one device.
class CBindGroup {
public:
    CBindGroup() = default;
    virtual ~CBindGroup() = default;
    CBindGroup(const CBindGroup&) = delete;
    CBindGroup& operator=(const CBindGroup&) = delete;

    // One mapper-file token of this device; advances the cursor past the words
    // taken. Null when the token is not this group's or out of range.
    virtual CBind* BindFromConfig(char*& cursor) = 0;
    // A bind for the host input behind the event (the editor's Add).
    virtual CBind* BindFromHostEvent(const SDL_Event& event) = 0;
    // Fires or releases binds; true stops the dispatch.
    virtual bool HandleHostEvent(const SDL_Event& event) = 0;
    virtual const char* ConfigPrefix() const = 0;
    virtual const char* DisplayPrefix() const = 0;
};

// The groups in creation order (keyboard first); the mapper owns them.
std::vector<CBindGroup*>& MAPPER_BindGroups();
void MAPPER_ClearBindGroups();
void MAPPER_AddBindGroup(CBindGroup* group);

// Activates the binds of one host input whose mask is the best one the held
// modifiers satisfy. value: 0..32767; trigger: on/off source.
void MAPPER_FireMatchingBinds(CBindList& list, int64_t value, bool trigger);
// Releases every active bind of one host input, whatever the modifiers now.
void MAPPER_ReleaseBinds(CBindList& list, bool trigger);
// Releases one bind as MAPPER_ReleaseBinds does.
void MAPPER_ReleaseBind(CBind* bind, bool trigger);
// Releases every bind of the event (trigger true).
void MAPPER_ReleaseAllBinds(CEvent* event);
// Binds released once that keep their event on until the next release.
const std::list<CBind*>& MAPPER_HoldList();
