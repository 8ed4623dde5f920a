// The mapper's settings, the mapper file and the default binds.
#include "frontend/mapper_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bios/gameport.h"
#include "bios/keyboard_controller.h"
#include "config/host_file.h"
#include "config/property.h"
#include "config/section.h"
#include "config/string_util.h"
#include "frontend/console.h"
#include "frontend/event_pump.h"
#include "frontend/mapper.h"
#include "frontend/mapper_binds.h"
#include "frontend/mapper_buttons.h"
#include "frontend/mapper_events.h"
#include "frontend/mapper_joystick.h"
#include "frontend/mapper_keyboard.h"
#include "machine/pic_events.h"

namespace {
std::string bind_file_path;

// One emulated key and its host key. The name is the event's name without "key_", which
// MAPPER_AddFactoryBindings puts in front.
struct DefaultKey {
    const char* name;
    int keysym;
};
// SDL 1.2 key symbols of the emulated keys, in the order of the default lines.
constexpr DefaultKey DEFAULT_KEYS[] = {{"f1", 282}, {"f2", 283}, {"f3", 284}, {"f4", 285},
    {"f5", 286}, {"f6", 287}, {"f7", 288}, {"f8", 289}, {"f9", 290}, {"f10", 291}, {"f11", 292},
    {"f12", 293}, {"1", 49}, {"2", 50}, {"3", 51}, {"4", 52}, {"5", 53}, {"6", 54}, {"7", 55},
    {"8", 56}, {"9", 57}, {"0", 48}, {"a", 97}, {"b", 98}, {"c", 99}, {"d", 100}, {"e", 101},
    {"f", 102}, {"g", 103}, {"h", 104}, {"i", 105}, {"j", 106}, {"k", 107}, {"l", 108}, {"m", 109},
    {"n", 110}, {"o", 111}, {"p", 112}, {"q", 113}, {"r", 114}, {"s", 115}, {"t", 116}, {"u", 117},
    {"v", 118}, {"w", 119}, {"x", 120}, {"y", 121}, {"z", 122}, {"space", 32}, {"esc", 27},
    {"equals", 61}, {"grave", 96}, {"tab", 9}, {"enter", 13}, {"bspace", 8}, {"lbracket", 91},
    {"rbracket", 93}, {"minus", 45}, {"capslock", 301}, {"semicolon", 59}, {"quote", 39},
    {"backslash", 92}, {"lshift", 304}, {"rshift", 303}, {"lalt", 308}, {"ralt", 307},
    {"lctrl", 306}, {"rctrl", 305}, {"comma", 44}, {"period", 46}, {"slash", 47},
    {"printscreen", 316}, {"scrolllock", 302}, {"pause", 19}, {"pagedown", 281}, {"pageup", 280},
    {"insert", 277}, {"home", 278}, {"delete", 127}, {"end", 279}, {"up", 273}, {"left", 276},
    {"down", 274}, {"right", 275}, {"kp_0", 256}, {"kp_1", 257}, {"kp_2", 258}, {"kp_3", 259},
    {"kp_4", 260}, {"kp_5", 261}, {"kp_6", 262}, {"kp_7", 263}, {"kp_8", 264}, {"kp_9", 265},
    {"numlock", 300}, {"kp_divide", 267}, {"kp_multiply", 268}, {"kp_minus", 269}, {"kp_plus", 270},
    {"kp_period", 266}, {"kp_enter", 271}, {"lessthan", 60}};
// An entry lost or added by accident stops the build.
static_assert(sizeof(DEFAULT_KEYS) / sizeof(DEFAULT_KEYS[0]) == 102);

// Written as mapper file lines: the event name, then the bind in quotes. The hat lines pair
// direction d with SDL's hat bit 1 << d, so direction 2, down, has 4.
constexpr const char* DEFAULT_JOYSTICK_LINES[]
    = {"jbutton_0_0 \"stick_0 button 0\"", "jbutton_0_1 \"stick_0 button 1\"",
        "jbutton_0_2 \"stick_0 button 2\"", "jbutton_0_3 \"stick_0 button 3\"",
        "jbutton_0_4 \"stick_0 button 4\"", "jbutton_0_5 \"stick_0 button 5\"",
        "jbutton_1_0 \"stick_1 button 0\"", "jbutton_1_1 \"stick_1 button 1\"",
        "jaxis_0_0- \"stick_0 axis 0 0\"", "jaxis_0_0+ \"stick_0 axis 0 1\"",
        "jaxis_0_1- \"stick_0 axis 1 0\"", "jaxis_0_1+ \"stick_0 axis 1 1\"",
        "jaxis_0_2- \"stick_0 axis 2 0\"", "jaxis_0_2+ \"stick_0 axis 2 1\"",
        "jaxis_0_3- \"stick_0 axis 3 0\"", "jaxis_0_3+ \"stick_0 axis 3 1\"",
        "jaxis_1_0- \"stick_1 axis 0 0\"", "jaxis_1_0+ \"stick_1 axis 0 1\"",
        "jaxis_1_1- \"stick_1 axis 1 0\"", "jaxis_1_1+ \"stick_1 axis 1 1\"",
        "jhat_0_0_0 \"stick_0 hat 0 1\"", "jhat_0_0_1 \"stick_0 hat 0 2\"",
        "jhat_0_0_2 \"stick_0 hat 0 4\"", "jhat_0_0_3 \"stick_0 hat 0 8\""};

// Each word brings its own leading space, so it can follow a bind's text directly.
// MAPPER_ParseBindLine reads the same words back.
void ModifierWords(std::string& text, uint64_t modifiers)
{
    if (modifiers & MAPPER_MOD1)
        text += " mod1";
    if (modifiers & MAPPER_MOD2)
        text += " mod2";
    if (modifiers & MAPPER_MOD3)
        text += " mod3";
}

// Ctrl+F1: the editor opens once the keys are let go, from the event queue.
void EditorHotkey(bool pressed)
{
    if (!pressed)
        PIC_ScheduleEvent(MAPPER_OpenEditorEvent, 0, 0);
}

// The host's lock state becomes the emulated one: each bind presses and
// releases the lock key once.
void AlignLockKey(CEvent* event)
{
    // The lock events are null until the layout is built.
    if (!event)
        return;
    // A copy, so the loop does not depend on the event's own list while binds are engaged and
    // released. An event without binds sends nothing.
    const std::vector<CBind*> binds = event->Binds();
    for (CBind* bind : binds) {
        // Full deflection, set before Engage because an axis event takes its position from this
        // value.
        event->current_value = 32767;
        if (event->IsTriggerKind()) {
            // A bind that is already active has been counted, and engaging it again would need a
            // second release.
            if (!bind->active) {
                bind->active = true;
                event->Engage(true);
            }
        } else {
            event->Engage(true);
        }
        MAPPER_ReleaseBind(bind, false);
    }
}
} // namespace

void MAPPER_SetBindFilePath(const std::string& path)
{
    bind_file_path = path;
}

const std::string& MAPPER_BindFilePath()
{
    return bind_file_path;
}

// Taken by value because the parser cuts words in place. In key_a "key 97 mod1" the name is key_a,
// the quoted part is one word, a group reads "key 97" from it, and mod1 is left as an option. Used
// for both file lines and factory binds.
void MAPPER_ParseBindLine(std::string line)
{
    char* cursor = UTIL_TrimSpace(line.data());
    const char* name = UTIL_TakeWord(cursor);
    CEvent* event = MAPPER_FindEvent(name);
    if (!event) {
        CONSOLE_PrintLine("Can't find matching event for %s", name);
        return;
    }
    for (;;) {
        char* bind_text = UTIL_TakeWord(cursor);
        // An empty word marks the end of the line, so an empty pair of quotes also ends it.
        if (*bind_text == '\0')
            break;
        // Each group reads its own copy: taking a word cuts the text behind it.
        CBind* bind = nullptr;
        // Declared outside the group loop because options points into its buffer and is read after
        // the loop. The break keeps the buffer from being overwritten by the next group.
        std::string attempt;
        char* options = nullptr;
        for (CBindGroup* group : MAPPER_BindGroups()) {
            attempt = bind_text;
            char* inner = attempt.data();
            bind = group->BindFromConfig(inner);
            if (bind) {
                options = inner;
                break;
            }
        }
        // No group knows this text; it is dropped and the rest of the line is still read.
        if (!bind)
            continue;
        event->AddBind(bind);
        // Options may come in any order and may repeat, since each only sets a bit. Unknown words
        // are ignored.
        for (;;) {
            const char* option = UTIL_TakeWord(options);
            if (*option == '\0')
                break;
            if (UTIL_EqualsIgnoreCase(option, "mod1"))
                bind->modifiers |= MAPPER_MOD1;
            else if (UTIL_EqualsIgnoreCase(option, "mod2"))
                bind->modifiers |= MAPPER_MOD2;
            else if (UTIL_EqualsIgnoreCase(option, "mod3"))
                bind->modifiers |= MAPPER_MOD3;
            else if (UTIL_EqualsIgnoreCase(option, "hold"))
                bind->flags |= BIND_HOLD;
        }
    }
}

// Lines are read whole, however long: a file the editor saved with many binds
// on one event reads back with all of them. The file goes through the bounded
// reader: a FIFO, a device or a file past the text cap is refused (logged) and
// taken as missing, so the factory binds apply.
bool MAPPER_ReadBindFile()
{
    std::string contents;
    if (HOST_ReadWholeFile(bind_file_path, HOST_TEXT_FILE_LIMIT, "mapper file", contents)
        != HostFileRead::Read)
        return false;
    size_t start = 0;
    while (start < contents.size()) {
        // A last line without a newline runs to the end of the contents; start then becomes size +
        // 1 and the loop ends.
        size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        MAPPER_ParseBindLine(contents.substr(start, end - start));
        start = end + 1;
    }
    CONSOLE_PrintLine("MAPPER: Loading mapper settings from %s", bind_file_path.c_str());
    // An empty file also counts as read, so the factory binds are not added and the events stay
    // unbound.
    return true;
}

bool MAPPER_WriteBindFile()
{
    // Opening for writing empties an existing file at once, before any line is written.
    std::FILE* file = std::fopen(bind_file_path.c_str(), "wt");
    if (!file) {
        CONSOLE_PrintLine("Can't open %s for saving the mappings", bind_file_path.c_str());
        return false;
    }
    // Every event gets a line, even one without binds. Its quoted binds carry their modifiers and
    // hold inside the quotes, as MAPPER_ParseBindLine expects.
    for (const CEvent* event : MAPPER_Events()) {
        std::string line = std::string(event->Name()) + " ";
        for (const CBind* bind : event->Binds()) {
            std::string text = bind->ConfigText();
            ModifierWords(text, bind->modifiers);
            if (bind->flags & BIND_HOLD)
                text += " hold";
            line += "\"" + text + "\" ";
        }
        line += "\n";
        std::fputs(line.c_str(), file);
    }
    // Buffered text may reach the disk only now, so a write can still fail after the last fputs.
    const bool written = std::fclose(file) == 0;
    if (!written)
        CONSOLE_PrintLine("Can't open %s for saving the mappings", bind_file_path.c_str());
    return written;
}

// Everything goes through the file parser, so the events and the bind groups must exist before
// this call; without them the lines would add nothing.
void MAPPER_AddFactoryBindings()
{
    for (const DefaultKey& key : DEFAULT_KEYS) {
        // The entry {"a", 97} becomes the line key_a "key 97".
        MAPPER_ParseBindLine(
            std::string("key_") + key.name + " \"key " + std::to_string(key.keysym) + "\"");
    }
    // These are the same host keys as rctrl and lctrl above, so Ctrl both presses the emulated key
    // and holds mod1. Alt does so for mod2 and Shift for mod3.
    MAPPER_ParseBindLine("mod_1 \"key 305\"");
    MAPPER_ParseBindLine("mod_1 \"key 306\"");
    MAPPER_ParseBindLine("mod_2 \"key 307\"");
    MAPPER_ParseBindLine("mod_2 \"key 308\"");
    MAPPER_ParseBindLine("mod_3 \"key 303\"");
    MAPPER_ParseBindLine("mod_3 \"key 304\"");
    const std::vector<CHandlerEvent*>& hotkeys = MAPPER_HandlerEvents();
    // The editor's own hot key, F1 with mod1, gives hand_mapper "key 282 mod1".
    auto add = [](const CHandlerEvent* event, uint64_t modifiers) {
        std::string text = "key " + std::to_string(MAPPER_HotkeySymbol(event->DefaultKey()));
        ModifierWords(text, modifiers);
        MAPPER_ParseBindLine(std::string(event->Name()) + " \"" + text + "\"");
    };
    // Modifiers must match exactly: a hot key on the same F-key with all three modifiers does not
    // count as taken. Only the default chords are compared.
    auto taken = [&](MapperHotkey key, uint64_t modifiers) {
        return std::any_of(hotkeys.begin(), hotkeys.end(), [&](const CHandlerEvent* other) {
            return other->DefaultKey() == key && uint64_t(other->DefaultModifiers()) == modifiers;
        });
    };
    for (const CHandlerEvent* event : hotkeys) {
        const uint64_t modifiers = uint64_t(event->DefaultModifiers());
        add(event, modifiers);
        // X desktops switch virtual terminals with Ctrl+Alt+F1..F12 and
        // pass those chords to no program: such a hot key also gets
        // Ctrl+Shift (mod3 sits on both Shift keys) with its F-key, unless
        // another hot key has that chord already.
        const MapperHotkey key = event->DefaultKey();
        // The range test needs HK_F1 to HK_F12 to be consecutive values. The extra chord is a
        // second bind on the same event, beside the first.
        if (key >= HK_F1 && key <= HK_F12 && modifiers == (MAPPER_MOD1 | MAPPER_MOD2)
            && !taken(key, MAPPER_MOD1 | MAPPER_MOD3))
            add(event, MAPPER_MOD1 | MAPPER_MOD3);
    }
    // A line whose stick no group recognises finds its event but adds no bind.
    for (const char* line : DEFAULT_JOYSTICK_LINES)
        MAPPER_ParseBindLine(line);
}

void MAPPER_ReadSettings(Section* section)
{
    // The cast is unchecked, so the caller must pass a property section.
    auto* props = static_cast<Section_prop*>(section);
    MAPPER_ResetJoysticks();
    // Releases all emulated buttons and hats and centres the axes, so nothing held earlier carries
    // over.
    for (MapperStickState& stick : mapper_virtual_sticks)
        stick = MapperStickState {};
    MAPPER_SetScanCodes(props->ReadBool("usescancodes"));
    MAPPER_SetBindFilePath(props->ReadPath("mapperfile")->ResolvedPath());
    // Registered before MAPPER_PrepareBindings reads any bind, because a line for hand_mapper
    // needs its event to exist. A repeated call is ignored by the button text.
    MAPPER_RegisterHotkey(EditorHotkey, HK_F1, MAPPER_MOD1, "mapper", "Mapper");
}

// The order matters: events first, since lines are matched to them by name, then the groups that
// turn text into binds, and only then the file or the factory binds.
void MAPPER_PrepareBindings()
{
    MAPPER_ResetJoysticks();
    // The joystick type is settled before MAPPER_AddJoystickGroups builds the groups.
    if (gameport_type != JOYKIND_NONE)
        MAPPER_ResolveJoystickType();
    MAPPER_BuildEditorLayout();
    MAPPER_ClearBindGroups();
    // The key group is added first and is therefore the first one asked, both for file text and
    // for the editor's new binds.
    MAPPER_AddBindGroup(new CKeyBindGroup);
    MAPPER_AddJoystickGroups();
    if (!MAPPER_ReadBindFile())
        MAPPER_AddFactoryBindings();
    // The buttons existed before the binds were read, so their colours are brought up to date
    // here.
    for (const std::unique_ptr<CButton>& button : MAPPER_Buttons())
        button->UpdateColor();
    // Comes after the binds are in place, because AlignLockKey works through the lock events'
    // binds.
    const SDLMod held = SDL_GetModState();
    if (held & KMOD_CAPS)
        AlignLockKey(MAPPER_CapsLockEvent());
    if (held & KMOD_NUM)
        AlignLockKey(MAPPER_NumLockEvent());
}

void MAPPER_ReleaseBindings()
{
    MAPPER_ClearBindGroups();
    MAPPER_ResetJoysticks();
}

// Runs from the event queue and returns only when the editor closes. The editor's loop takes the
// host events meanwhile, so buffered keys and remembered Alt keys are dropped first and cannot go
// stale.
void MAPPER_OpenEditorEvent(uintptr_t /*value*/)
{
    KBC_FlushBuffer();
    GFX_ForgetAltKeys();
    MAPPER_RunEditor();
}
