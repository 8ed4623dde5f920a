// Binds and their activation by host inputs.
#include "frontend/mapper_binds.h"

#include <algorithm>
#include <memory>

#include "frontend/mapper.h"
#include "frontend/mapper_events.h"

namespace {
std::vector<std::unique_ptr<CBindGroup>> owned_groups;
std::vector<CBindGroup*> bind_groups;
std::list<CBind*> hold_list;

constexpr int64_t TRIGGER_THRESHOLD = 25000;
} // namespace

CBind::CBind(CBindList* slot_list)
    : slot(slot_list)
    , m_place(slot->insert(slot->end(), this))
{
}

// A bind the editor deletes while it holds its event leaves the hold list as
// well, so the list never points at a deleted bind.
CBind::~CBind()
{
    slot->erase(m_place);
    if (holding)
        hold_list.remove(this);
}

std::vector<CBindGroup*>& MAPPER_BindGroups()
{
    return bind_groups;
}

void MAPPER_ClearBindGroups()
{
    for (CEvent* event : MAPPER_Events())
        event->ClearBinds();
    hold_list.clear();
    bind_groups.clear();
    owned_groups.clear();
}

void MAPPER_AddBindGroup(CBindGroup* group)
{
    owned_groups.emplace_back(group);
    bind_groups.push_back(group);
}

void MAPPER_FireMatchingBinds(CBindList& list, int64_t value, bool trigger)
{
    // The largest satisfied mask wins: Ctrl+F1 fires the hot key, not F1.
    const uint64_t held = MAPPER_ModifierMask();
    uint64_t best = 0;
    for (const CBind* bind : list) {
        if ((bind->modifiers & held) == bind->modifiers && bind->modifiers > best)
            best = bind->modifiers;
    }
    // Copied first: a handler may end the run or change the binds.
    const std::vector<CBind*> binds(list.begin(), list.end());
    for (CBind* bind : binds) {
        if (bind->modifiers != best)
            continue;
        CEvent* event = bind->event;
        if (!event)
            continue;
        if (event->IsTriggerKind()) {
            if (value > TRIGGER_THRESHOLD) {
                event->current_value = value;
                // A holding bind still holds its event on: the press that
                // ends the hold engages nothing more, so its release lets
                // the event go instead of leaving it on for good.
                if (!bind->active) {
                    bind->active = true;
                    if (!bind->holding)
                        event->Engage(trigger);
                }
            } else if (bind->active) {
                bind->active = false;
                event->Disengage(trigger);
            }
        } else {
            event->current_value = value;
            event->Engage(trigger);
        }
    }
}

void MAPPER_ReleaseBind(CBind* bind, bool trigger)
{
    CEvent* event = bind->event;
    if (!event)
        return;
    if (!event->IsTriggerKind()) {
        event->current_value = 0;
        event->Disengage(trigger);
        return;
    }
    if (!bind->active)
        return;
    bind->active = false;
    if (bind->flags & BIND_HOLD) {
        if (!bind->holding) {
            hold_list.push_back(bind);
            bind->holding = true;
            return;
        }
        hold_list.remove(bind);
        bind->holding = false;
    }
    event->Disengage(trigger);
}

void MAPPER_ReleaseBinds(CBindList& list, bool trigger)
{
    const std::vector<CBind*> binds(list.begin(), list.end());
    for (CBind* bind : binds)
        MAPPER_ReleaseBind(bind, trigger);
}

void MAPPER_ReleaseAllBinds(CEvent* event)
{
    const std::vector<CBind*> binds = event->Binds();
    for (CBind* bind : binds)
        MAPPER_ReleaseBind(bind, true);
}

const std::list<CBind*>& MAPPER_HoldList()
{
    return hold_list;
}

void MAPPER_DispatchEvent(const SDL_Event& event)
{
    const std::vector<CBindGroup*> groups = bind_groups;
    for (CBindGroup* group : groups) {
        if (group->HandleHostEvent(event))
            return;
    }
}
