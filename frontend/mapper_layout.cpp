// The key, joystick and modifier events in the order of the editor's layout
// (the order of their lines in a saved mapper file), and the release of every
// held key when the window loses the focus.
#include <cstdio>
#include <string>

#include "config/string_util.h"
#include "frontend/mapper.h"
#include "frontend/mapper_binds.h"
#include "frontend/mapper_events.h"

namespace {
CEvent* caps_lock_event = nullptr;
CEvent* num_lock_event = nullptr;

struct LayoutKey {
    const char* name;
    KeyboardKey key;
};
// Row by row as the editor draws the keyboard: main block, the six keys above
// the arrows, the arrows, the keypad.
constexpr LayoutKey LAYOUT_KEYS[] = {{"esc", KBD_esc}, {"f1", KBD_f1}, {"f2", KBD_f2},
    {"f3", KBD_f3}, {"f4", KBD_f4}, {"f5", KBD_f5}, {"f6", KBD_f6}, {"f7", KBD_f7}, {"f8", KBD_f8},
    {"f9", KBD_f9}, {"f10", KBD_f10}, {"f11", KBD_f11}, {"f12", KBD_f12}, {"grave", KBD_grave},
    {"1", KBD_1}, {"2", KBD_2}, {"3", KBD_3}, {"4", KBD_4}, {"5", KBD_5}, {"6", KBD_6},
    {"7", KBD_7}, {"8", KBD_8}, {"9", KBD_9}, {"0", KBD_0}, {"minus", KBD_minus},
    {"equals", KBD_equals}, {"bspace", KBD_backspace}, {"tab", KBD_tab}, {"q", KBD_q}, {"w", KBD_w},
    {"e", KBD_e}, {"r", KBD_r}, {"t", KBD_t}, {"y", KBD_y}, {"u", KBD_u}, {"i", KBD_i},
    {"o", KBD_o}, {"p", KBD_p}, {"lbracket", KBD_leftbracket}, {"rbracket", KBD_rightbracket},
    {"enter", KBD_enter}, {"capslock", KBD_capslock}, {"a", KBD_a}, {"s", KBD_s}, {"d", KBD_d},
    {"f", KBD_f}, {"g", KBD_g}, {"h", KBD_h}, {"j", KBD_j}, {"k", KBD_k}, {"l", KBD_l},
    {"semicolon", KBD_semicolon}, {"quote", KBD_quote}, {"backslash", KBD_backslash},
    {"lshift", KBD_leftshift}, {"lessthan", KBD_extra_lt_gt}, {"z", KBD_z}, {"x", KBD_x},
    {"c", KBD_c}, {"v", KBD_v}, {"b", KBD_b}, {"n", KBD_n}, {"m", KBD_m}, {"comma", KBD_comma},
    {"period", KBD_period}, {"slash", KBD_slash}, {"rshift", KBD_rightshift},
    {"lctrl", KBD_leftctrl}, {"lalt", KBD_leftalt}, {"space", KBD_space}, {"ralt", KBD_rightalt},
    {"rctrl", KBD_rightctrl}, {"printscreen", KBD_printscreen}, {"scrolllock", KBD_scrolllock},
    {"pause", KBD_pause}, {"insert", KBD_insert}, {"home", KBD_home}, {"pageup", KBD_pageup},
    {"delete", KBD_delete}, {"end", KBD_end}, {"pagedown", KBD_pagedown}, {"up", KBD_up},
    {"left", KBD_left}, {"down", KBD_down}, {"right", KBD_right}, {"numlock", KBD_numlock},
    {"kp_divide", KBD_kpdivide}, {"kp_multiply", KBD_kpmultiply}, {"kp_minus", KBD_kpminus},
    {"kp_7", KBD_kp7}, {"kp_8", KBD_kp8}, {"kp_9", KBD_kp9}, {"kp_plus", KBD_kpplus},
    {"kp_4", KBD_kp4}, {"kp_5", KBD_kp5}, {"kp_6", KBD_kp6}, {"kp_1", KBD_kp1}, {"kp_2", KBD_kp2},
    {"kp_3", KBD_kp3}, {"kp_enter", KBD_kpenter}, {"kp_0", KBD_kp0}, {"kp_period", KBD_kpperiod}};

void AddButtonEvent(int stick, int button)
{
    char name[16];
    std::snprintf(name, sizeof(name), "jbutton_%d_%d", stick, button);
    MAPPER_AddEvent(new CJButtonEvent(name, stick, button));
}

// Both directions of one axis, "-" first, linked to each other.
void AddAxisEvents(int stick, int axis)
{
    char name[16];
    std::snprintf(name, sizeof(name), "jaxis_%d_%d-", stick, axis);
    auto* negative = new CJAxisEvent(name, stick, axis, false, nullptr);
    MAPPER_AddEvent(negative);
    std::snprintf(name, sizeof(name), "jaxis_%d_%d+", stick, axis);
    auto* positive = new CJAxisEvent(name, stick, axis, true, negative);
    MAPPER_AddEvent(positive);
    negative->SetOpposite(positive);
}

void AddHatEvent(int direction)
{
    char name[16];
    std::snprintf(name, sizeof(name), "jhat_0_0_%d", direction);
    MAPPER_AddEvent(new CJHatEvent(name, 0, 0, direction));
}
} // namespace

// The joystick type is not chosen by the game port yet: the layout of the
// four-axis sticks is used, without the extra buttons of the CH sticks.
void MAPPER_BuildEditorLayout()
{
    if (caps_lock_event)
        return;
    for (const LayoutKey& key : LAYOUT_KEYS) {
        const std::string name = std::string("key_") + key.name;
        auto* event = new CKeyEvent(name.c_str(), key.key);
        MAPPER_AddEvent(event);
        if (key.key == KBD_capslock)
            caps_lock_event = event;
        else if (key.key == KBD_numlock)
            num_lock_event = event;
    }
    AddButtonEvent(0, 0);
    AddButtonEvent(0, 1);
    AddAxisEvents(0, 1);
    AddAxisEvents(0, 0);
    AddButtonEvent(0, 2);
    AddButtonEvent(0, 3);
    AddButtonEvent(1, 0);
    AddButtonEvent(1, 1);
    AddAxisEvents(0, 2);
    AddAxisEvents(0, 3);
    AddAxisEvents(1, 0);
    AddAxisEvents(1, 1);
    AddButtonEvent(0, 4);
    AddButtonEvent(0, 5);
    for (int direction : {0, 3, 2, 1})
        AddHatEvent(direction);
    for (int number = 1; number <= 3; ++number) {
        const std::string name = "mod_" + std::to_string(number);
        MAPPER_AddEvent(new CModEvent(name.c_str(), number));
    }
}

CEvent* MAPPER_CapsLockEvent()
{
    return caps_lock_event;
}

CEvent* MAPPER_NumLockEvent()
{
    return num_lock_event;
}

CEvent* MAPPER_FindEvent(const char* name)
{
    for (CEvent* event : MAPPER_Events()) {
        if (UTIL_EqualsIgnoreCase(event->Name(), name))
            return event;
    }
    return nullptr;
}

// Caps Lock and Num Lock are spared: releasing them would toggle the
// emulated lock states.
void MAPPER_ReleaseHeldKeys()
{
    const std::vector<CEvent*> events = MAPPER_Events();
    for (CEvent* event : events) {
        if (event != caps_lock_event && event != num_lock_event)
            MAPPER_ReleaseAllBinds(event);
    }
}
