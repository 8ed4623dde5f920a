// The editor's layout: the key, joystick and modifier events with their
// buttons, in the order of their lines in a saved mapper file, the hot keys'
// buttons; and the release of every held key when the window loses the focus.
#include <cstdio>
#include <cstring>
#include <string>

#include "bios/gameport.h"
#include "config/string_util.h"
#include "frontend/mapper.h"
#include "frontend/mapper_binds.h"
#include "frontend/mapper_buttons.h"
#include "frontend/mapper_editor.h"
#include "frontend/mapper_events.h"

namespace {
// Null until MAPPER_BuildEditorLayout has run. It doubles as that function's "already built" mark,
// and MAPPER_ReleaseHeldKeys compares against it to leave this key alone.
CEvent* caps_lock_event = nullptr;
CEvent* num_lock_event = nullptr;

// One row of the keyboard drawing. The text is what the button shows, while the name gets "key_"
// put in front to form the event name, so changing a name changes which event MAPPER_FindEvent
// finds for it.
struct LayoutKey {
    const char* text;
    const char* name;
    KeyboardKey key;
    uint64_t x, y;
    // The defaults are one key cell: neighbouring keys sit 28 apart and rows 20 apart. Larger keys
    // override them. Space starts at 145 with width 168 and so ends at 313, where the right ALT
    // begins; the keypad's "+" is 40 high and covers the rows at 170 and 190.
    uint64_t width = 28, height = 20;
};
// A drawing of the 102-key keyboard, row by row: the main block, the six keys
// above the arrows, the arrows, the keypad. Glyphs 24-27 of the code page 437
// font are the arrows.
constexpr LayoutKey LAYOUT_KEYS[] = {
    {"ESC", "esc", KBD_esc, 5, 10},
    {"F1", "f1", KBD_f1, 61, 10},
    {"F2", "f2", KBD_f2, 89, 10},
    {"F3", "f3", KBD_f3, 117, 10},
    {"F4", "f4", KBD_f4, 145, 10},
    {"F5", "f5", KBD_f5, 173, 10},
    {"F6", "f6", KBD_f6, 201, 10},
    {"F7", "f7", KBD_f7, 229, 10},
    {"F8", "f8", KBD_f8, 257, 10},
    {"F9", "f9", KBD_f9, 285, 10},
    {"F10", "f10", KBD_f10, 313, 10},
    {"F11", "f11", KBD_f11, 341, 10},
    {"F12", "f12", KBD_f12, 369, 10},
    {"`~", "grave", KBD_grave, 5, 30},
    {"1!", "1", KBD_1, 33, 30},
    {"2@", "2", KBD_2, 61, 30},
    {"3#", "3", KBD_3, 89, 30},
    {"4$", "4", KBD_4, 117, 30},
    {"5%", "5", KBD_5, 145, 30},
    {"6^", "6", KBD_6, 173, 30},
    {"7&", "7", KBD_7, 201, 30},
    {"8*", "8", KBD_8, 229, 30},
    {"9(", "9", KBD_9, 257, 30},
    {"0)", "0", KBD_0, 285, 30},
    {"-_", "minus", KBD_minus, 313, 30},
    {"=+", "equals", KBD_equals, 341, 30},
    {"\x1B", "bspace", KBD_backspace, 369, 30},
    {"TAB", "tab", KBD_tab, 5, 50, 56},
    {"Q", "q", KBD_q, 61, 50},
    {"W", "w", KBD_w, 89, 50},
    {"E", "e", KBD_e, 117, 50},
    {"R", "r", KBD_r, 145, 50},
    {"T", "t", KBD_t, 173, 50},
    {"Y", "y", KBD_y, 201, 50},
    {"U", "u", KBD_u, 229, 50},
    {"I", "i", KBD_i, 257, 50},
    {"O", "o", KBD_o, 285, 50},
    {"P", "p", KBD_p, 313, 50},
    {"[{", "lbracket", KBD_leftbracket, 341, 50},
    {"]}", "rbracket", KBD_rightbracket, 369, 50},
    {"ENTER", "enter", KBD_enter, 397, 50, 56, 40},
    {"CLCK", "capslock", KBD_capslock, 5, 70, 56},
    {"A", "a", KBD_a, 61, 70},
    {"S", "s", KBD_s, 89, 70},
    {"D", "d", KBD_d, 117, 70},
    {"F", "f", KBD_f, 145, 70},
    {"G", "g", KBD_g, 173, 70},
    {"H", "h", KBD_h, 201, 70},
    {"J", "j", KBD_j, 229, 70},
    {"K", "k", KBD_k, 257, 70},
    {"L", "l", KBD_l, 285, 70},
    {";:", "semicolon", KBD_semicolon, 313, 70},
    {"'\"", "quote", KBD_quote, 341, 70},
    {"\\|", "backslash", KBD_backslash, 369, 70},
    {"SHIFT", "lshift", KBD_leftshift, 5, 90, 56},
    {"<>", "lessthan", KBD_extra_lt_gt, 61, 90},
    {"Z", "z", KBD_z, 89, 90},
    {"X", "x", KBD_x, 117, 90},
    {"C", "c", KBD_c, 145, 90},
    {"V", "v", KBD_v, 173, 90},
    {"B", "b", KBD_b, 201, 90},
    {"N", "n", KBD_n, 229, 90},
    {"M", "m", KBD_m, 257, 90},
    {",<", "comma", KBD_comma, 285, 90},
    {".>", "period", KBD_period, 313, 90},
    {"/?", "slash", KBD_slash, 341, 90},
    {"SHIFT", "rshift", KBD_rightshift, 369, 90, 84},
    {"CTRL", "lctrl", KBD_leftctrl, 5, 110, 56},
    {"ALT", "lalt", KBD_leftalt, 89, 110, 56},
    {"SPACE", "space", KBD_space, 145, 110, 168},
    {"ALT", "ralt", KBD_rightalt, 313, 110, 56},
    {"CTRL", "rctrl", KBD_rightctrl, 397, 110, 56},
    {"PRT", "printscreen", KBD_printscreen, 481, 10},
    {"SCL", "scrolllock", KBD_scrolllock, 509, 10},
    {"PAU", "pause", KBD_pause, 537, 10},
    {"INS", "insert", KBD_insert, 481, 30},
    {"HOM", "home", KBD_home, 509, 30},
    {"PUP", "pageup", KBD_pageup, 537, 30},
    {"DEL", "delete", KBD_delete, 481, 50},
    {"END", "end", KBD_end, 509, 50},
    {"PDN", "pagedown", KBD_pagedown, 537, 50},
    {"\x18", "up", KBD_up, 509, 90},
    {"\x1B", "left", KBD_left, 481, 110},
    {"\x19", "down", KBD_down, 509, 110},
    {"\x1A", "right", KBD_right, 537, 110},
    {"NUM", "numlock", KBD_numlock, 5, 150},
    {"/", "kp_divide", KBD_kpdivide, 33, 150},
    {"*", "kp_multiply", KBD_kpmultiply, 61, 150},
    {"-", "kp_minus", KBD_kpminus, 89, 150},
    {"7", "kp_7", KBD_kp7, 5, 170},
    {"8", "kp_8", KBD_kp8, 33, 170},
    {"9", "kp_9", KBD_kp9, 61, 170},
    {"+", "kp_plus", KBD_kpplus, 89, 170, 28, 40},
    {"4", "kp_4", KBD_kp4, 5, 190},
    {"5", "kp_5", KBD_kp5, 33, 190},
    {"6", "kp_6", KBD_kp6, 61, 190},
    {"1", "kp_1", KBD_kp1, 5, 210},
    {"2", "kp_2", KBD_kp2, 33, 210},
    {"3", "kp_3", KBD_kp3, 61, 210},
    {"ENT", "kp_enter", KBD_kpenter, 89, 210, 28, 40},
    {"0", "kp_0", KBD_kp0, 5, 230, 56},
    {".", "kp_period", KBD_kpperiod, 61, 230},
};

// Where a joystick event's button sits; events without one get none.
struct Place {
    uint64_t x, y;
    // Null means the event has no button; the coordinates are then not looked at.
    const char* text;
};
constexpr Place NO_BUTTON {0, 0, nullptr};

// The event must already exist, since the button is given a pointer to it. Joystick buttons have
// one fixed size, 28 by 20, the same cell as a plain key.
void AddEventButton(CEvent* event, const Place& place)
{
    if (place.text)
        MAPPER_AddButton(new CEventButton(place.x, place.y, 28, 20, place.text, event));
}

void AddButtonEvent(int stick, int button, const Place& place)
{
    char name[16];
    // The name is built from the stick and button numbers, so stick 0, button 4 gives
    // "jbutton_0_4". That is 11 characters and the terminator, which fits the 16 bytes; a longer
    // name would be cut short by snprintf.
    std::snprintf(name, sizeof(name), "jbutton_%d_%d", stick, button);
    auto* event = new CJButtonEvent(name, stick, button);
    // Registered even when the place is NO_BUTTON, so the event exists under its name for any
    // joystick type and only its drawing is left out.
    MAPPER_AddEvent(event);
    AddEventButton(event, place);
}

// Both directions of one axis, "-" first, linked to each other.
void AddAxisEvents(int stick, int axis, const Place& minus, const Place& plus)
{
    char name[16];
    std::snprintf(name, sizeof(name), "jaxis_%d_%d-", stick, axis);
    // The opposite is null here because the positive event does not exist yet; the last line of
    // the function closes the link.
    auto* negative = new CJAxisEvent(name, stick, axis, false, nullptr);
    MAPPER_AddEvent(negative);
    AddEventButton(negative, minus);
    // The same buffer is written again, which is possible only because the negative event has been
    // created and registered by now.
    std::snprintf(name, sizeof(name), "jaxis_%d_%d+", stick, axis);
    auto* positive = new CJAxisEvent(name, stick, axis, true, negative);
    MAPPER_AddEvent(positive);
    AddEventButton(positive, plus);
    // Completes the pair: the positive event got its partner through the constructor, the negative
    // one gets it here. Without this call the link would run one way only.
    negative->SetOpposite(positive);
}

// Direction is 0 for up, 1 for right, 2 for down and 3 for left, as the calls in AddJoystickEvents
// place them. Stick and hat number are fixed at 0, so direction 3 is named "jhat_0_0_3".
void AddHatEvent(int direction, const Place& place)
{
    char name[16];
    std::snprintf(name, sizeof(name), "jhat_0_0_%d", direction);
    auto* event = new CJHatEvent(name, 0, 0, direction);
    MAPPER_AddEvent(event);
    AddEventButton(event, place);
}

void AddCaption(uint64_t x, const char* text)
{
    // The width of 84 spans three 28-wide cells, so a caption covers exactly the button group
    // below it, whose first row starts at 170.
    auto* caption = new CTextButton(x, 150, 84, 20, text);
    // The grey colour hangs on the exact caption text, so rewording "Disabled" in the caption
    // table must be matched here.
    if (std::strcmp(text, "Disabled") == 0)
        caption->color = MAPPER_COLOR_GREY;
    MAPPER_AddButton(caption);
}

// The emulated joystick as the joystick type wires it: stick 0's two buttons
// and first two axes drawn as a cross, beside them stick 1 (two sticks) or
// stick 0's second pair, the CH stick's extra buttons, and the hat.
void AddJoystickEvents(JoystickKind kind)
{
    AddButtonEvent(0, 0, {285, 170, "1"});
    AddButtonEvent(0, 1, {341, 170, "2"});
    AddAxisEvents(0, 1, {313, 170, "Y-"}, {313, 190, "Y+"});
    AddAxisEvents(0, 0, {285, 190, "X-"}, {341, 190, "X+"});
    // Both branches create the same event names, buttons 2 and 3 and axes 2 and 3 of stick 0 and
    // two of each for stick 1. They differ in which of them are drawn and in the order of
    // registration, which is also the order of lines in the saved file.
    if (kind == JOYKIND_2AXIS) {
        AddButtonEvent(1, 0, {397, 170, "1"});
        AddButtonEvent(1, 1, {453, 170, "2"});
        AddButtonEvent(0, 2, NO_BUTTON);
        AddButtonEvent(0, 3, NO_BUTTON);
        AddAxisEvents(1, 0, {397, 190, "X-"}, {453, 190, "X+"});
        AddAxisEvents(1, 1, {425, 170, "Y-"}, {425, 190, "Y+"});
        AddAxisEvents(0, 2, NO_BUTTON, NO_BUTTON);
        AddAxisEvents(0, 3, NO_BUTTON, NO_BUTTON);
    } else {
        // Taken for each type other than two sticks, including JOYKIND_NONE: the buttons are still
        // drawn then, under captions that read "Disabled".
        AddButtonEvent(0, 2, {397, 170, "3"});
        AddButtonEvent(0, 3, {453, 170, "4"});
        AddButtonEvent(1, 0, NO_BUTTON);
        AddButtonEvent(1, 1, NO_BUTTON);
        AddAxisEvents(0, 2, {397, 190, "X-"}, {453, 190, "X+"});
        AddAxisEvents(0, 3, {425, 170, "Y-"}, {425, 190, "Y+"});
        AddAxisEvents(1, 0, NO_BUTTON, NO_BUTTON);
        AddAxisEvents(1, 1, NO_BUTTON, NO_BUTTON);
    }
    // Buttons 5 and 6 fill the cells to the left and right of the hat's "UP" at 537. For other
    // types the events are made without a button.
    const bool ch = kind == JOYKIND_CH;
    AddButtonEvent(0, 4, ch ? Place {509, 170, "5"} : NO_BUTTON);
    AddButtonEvent(0, 5, ch ? Place {565, 170, "6"} : NO_BUTTON);
    AddHatEvent(0, {537, 170, "UP"});
    AddHatEvent(3, {509, 190, "LFT"});
    AddHatEvent(2, {537, 190, "DWN"});
    AddHatEvent(1, {565, 190, "RGT"});
    struct Captions {
        JoystickKind kind;
        const char* texts[3];
    };
    constexpr Captions CAPTIONS[] = {
        {JOYKIND_2AXIS, {"Joystick 1", "Joystick 2", "Disabled"}},
        {JOYKIND_4AXIS, {"Axis 1/2", "Axis 3/4", "Disabled"}},
        {JOYKIND_4AXIS_2, {"Axis 1/2", "Axis 3/4", "Disabled"}},
        {JOYKIND_FCS, {"Axis 1/2", "Axis 3", "Hat/D-pad"}},
        {JOYKIND_CH, {"Axis 1/2", "Axis 3/4", "Hat/D-pad"}},
        {JOYKIND_NONE, {"Disabled", "Disabled", "Disabled"}},
    };
    // An unresolved "auto" gets no captions.
    for (const Captions& captions : CAPTIONS) {
        if (captions.kind != kind)
            continue;
        // Left edges of the three groups, matching the leftmost buttons placed above: 285 for the
        // first cross, 397 for the second, 509 for the hat. Moving a group means changing both
        // places.
        const uint64_t xs[3] = {285, 397, 509};
        for (int i = 0; i < 3; ++i)
            AddCaption(xs[i], captions.texts[i]);
    }
}
} // namespace

void MAPPER_BuildEditorLayout()
{
    // A second call would register each event and button again. The test works because the key
    // table contains a KBD_capslock row, which sets this pointer during the first call.
    if (caps_lock_event)
        return;
    // Table order is registration order, so moving a row also moves its line in a saved mapper
    // file.
    for (const LayoutKey& key : LAYOUT_KEYS) {
        const std::string name = std::string("key_") + key.name;
        auto* event = new CKeyEvent(name.c_str(), key.key);
        MAPPER_AddEvent(event);
        MAPPER_AddButton(new CEventButton(key.x, key.y, key.width, key.height, key.text, event));
        if (key.key == KBD_capslock)
            caps_lock_event = event;
        else if (key.key == KBD_numlock)
            num_lock_event = event;
    }
    // The joystick type is read once, here. As the layout is built a single time, gameport_type
    // has to hold its final value before this call; a later change would not rearrange the
    // buttons.
    AddJoystickEvents(gameport_type);
    for (int number = 1; number <= 3; ++number) {
        // Numbers 1 to 3 give "mod_1" to "mod_3", with buttons at x 5, 61 and 117 in the row at y
        // 290.
        const std::string name = "mod_" + std::to_string(number);
        auto* event = new CModEvent(name.c_str(), number);
        MAPPER_AddEvent(event);
        const std::string text = "Mod" + std::to_string(number);
        MAPPER_AddButton(
            new CEventButton(5 + 56 * uint64_t(number - 1), 290, 50, 20, text.c_str(), event));
    }
    // The hot keys four to a row, right of the keypad.
    uint64_t column = 3, row = 11;
    // These events are not registered here, they only get buttons. A hot key missing from the list
    // at this moment gets none from this loop.
    for (CHandlerEvent* event : MAPPER_HandlerEvents()) {
        // The first button lands at x 5 + 84 * 3 = 257 and y 10 + 20 * 11 = 230, just below the
        // joystick rows, which end at 210.
        MAPPER_AddButton(
            new CEventButton(5 + 84 * column, 10 + 20 * row, 84, 20, event->ButtonText(), event));
        // Columns run from 3 to 6, so the fourth button is at x 509 and the fifth goes back to
        // 257, one row down at y 250.
        if (++column == 7) {
            column = 3;
            ++row;
        }
    }
    MAPPER_AddEditorControls();
}

// Null before the layout is built, so callers must allow for that; the same holds for
// MAPPER_NumLockEvent.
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
        // Case is ignored and the first registered match wins. An unknown name gives null.
        if (UTIL_EqualsIgnoreCase(event->Name(), name))
            return event;
    }
    return nullptr;
}

// Caps Lock and Num Lock are spared: releasing them would toggle the
// emulated lock states.
void MAPPER_ReleaseHeldKeys()
{
    // The loop walks its own copy of the list, so its iterators stay valid even if a release were
    // to change the registered events.
    const std::vector<CEvent*> events = MAPPER_Events();
    for (CEvent* event : events) {
        // The two lock keys are recognised by pointer, not by name.
        if (event != caps_lock_event && event != num_lock_event)
            MAPPER_ReleaseAllBinds(event);
    }
}
