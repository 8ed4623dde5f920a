// Host keys through the mapper's keyboard group to the emulated keyboard and
// the hot keys: modifier masks, hold binds, joystick axes under a key, the
// factory binds and the X keycodes of every key. The keys the mapper passes on
// to the keyboard controller are recorded on their way.
#include "frontend/mapper_binds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bios/keyboard_controller.h"
#include "frontend/host_hooks.h"
#include "frontend/mapper.h"
#include "frontend/mapper_events.h"
#include "frontend/mapper_file.h"
#include "frontend/mapper_keyboard.h"

namespace {
// Every key that reaches the sink is appended here in order, with true for a press. Tests compare
// the whole log, so a surplus or missing key fails as surely as a wrong one.
std::vector<std::pair<KeyboardKey, bool>> kbc_keys;
} // namespace

namespace {
// Installed once as the mapper's key sink, in place of the real keyboard controller.
void RecordKey(KeyboardKey key, bool pressed)
{
    kbc_keys.emplace_back(key, pressed);
}
} // namespace

namespace {
using KeyLog = std::vector<std::pair<KeyboardKey, bool>>;

// Calls are kept per label in the order they came. Reading a label that never fired creates an
// empty list, which compares equal to "no calls" without a special case.
std::map<std::string, std::vector<bool>> hotkey_calls;
// A hot key handler is told only whether it was pressed, not which hot key it belongs to. Each
// recorder is therefore its own function with its label built in.
#define RECORDER(fn, label)                                                                        \
    void fn(bool pressed)                                                                          \
    {                                                                                              \
        hotkey_calls[label].push_back(pressed);                                                    \
    }
RECORDER(MapperKey, "mapper")
RECORDER(ShutdownKey, "shutdown")
RECORDER(Mask0Key, "mask0")
RECORDER(Mask1Key, "mask1")
RECORDER(Mask5Key, "mask5")
RECORDER(TwoKeysKey, "twokeys")

class MapperKeys : public testing::Test {
protected:
    // Registration runs once for the whole suite, because the events outlive a single test;
    // Prepare then rebuilds only their binds.
    static void SetUpTestSuite()
    {
        MAPPER_SetKeySink(RecordKey);
        // Four events share the name "shutdown", each with its own default key. The order matters
        // to FactoryBinds, which expects the binds as Q, F4, Escape, F9. The event name is this
        // name with "hand_" in front.
        MAPPER_RegisterHotkey(ShutdownKey, HK_Q, MAPPER_MOD2, "shutdown", "ShutDownAltQ");
        MAPPER_RegisterHotkey(ShutdownKey, HK_F4, MAPPER_MOD2, "shutdown", "ShutDownAltF4");
        MAPPER_RegisterHotkey(
            ShutdownKey, HK_ESCAPE, MAPPER_MOD1, "shutdown", "ShutDownCtrlEscape");
        MAPPER_RegisterHotkey(ShutdownKey, HK_F9, MAPPER_MOD1, "shutdown", "ShutDown");
        MAPPER_RegisterHotkey(MapperKey, HK_F1, MAPPER_MOD1, "mapper", "Mapper");
        // A key of -1 means no factory bind. These events stay silent until a test gives them a
        // key with a bind line.
        MAPPER_RegisterHotkey(Mask0Key, MapperHotkey(-1), 0, "mask0", "Mask 0");
        MAPPER_RegisterHotkey(Mask1Key, MapperHotkey(-1), 0, "mask1", "Mask 1");
        MAPPER_RegisterHotkey(Mask5Key, MapperHotkey(-1), 0, "mask5", "Mask 5");
        MAPPER_RegisterHotkey(TwoKeysKey, MapperHotkey(-1), 0, "twokeys", "Two Keys");
    }
    void SetUp() override { Prepare(false); }
    // Scan-code mode and the bind file path are global to the mapper, so they are put back for
    // whatever suite runs next.
    void TearDown() override
    {
        MAPPER_SetScanCodes(false);
        MAPPER_SetBindFilePath("");
    }
    // Factory binds (no mapper file) in the given scan-code mode.
    void Prepare(bool scan_codes)
    {
        // Mode and path come before MAPPER_PrepareBindings, which builds the binds from them. The
        // path leads to no file, so the user's own mapper file can't change the result.
        MAPPER_SetScanCodes(scan_codes);
        MAPPER_SetBindFilePath("/nonexistent/quarvo-test.map");
        MAPPER_PrepareBindings();
        // The logs are emptied last, so nothing recorded during preparation counts as a test's own
        // key.
        kbc_keys.clear();
        hotkey_calls.clear();
    }
    // Sends one keyboard event through the mapper's normal entry point. With the default scan code
    // of 0 the symbol alone identifies the key; the X keycode tests do the reverse and pass symbol
    // 0.
    static void Key(uint8_t type, int sym, int scancode = 0)
    {
        SDL_Event event {};
        event.type = type;
        event.key.type = type;
        event.key.keysym.sym = SDLKey(sym);
        event.key.keysym.scancode = uint8_t(scancode);
        MAPPER_DispatchEvent(event);
    }
    static void Down(int sym) { Key(SDL_KEYDOWN, sym); }
    static void Up(int sym) { Key(SDL_KEYUP, sym); }
    // Names need not be unique; where several events share one, the first is returned. A missing
    // name is reported with its text.
    static CEvent* Event(const char* name)
    {
        CEvent* event = MAPPER_FindEvent(name);
        EXPECT_NE(event, nullptr) << name;
        return event;
    }
    // Turns an event's binds into short texts in bind order. Modifiers and hold are added in a
    // fixed order after the key, so Ctrl+F1 reads "key 282 mod1".
    static std::vector<std::string> BindTexts(const char* name)
    {
        std::vector<std::string> texts;
        for (const CBind* bind : Event(name)->Binds()) {
            std::string text = bind->ConfigText();
            if (bind->modifiers & MAPPER_MOD1)
                text += " mod1";
            if (bind->modifiers & MAPPER_MOD2)
                text += " mod2";
            if (bind->modifiers & MAPPER_MOD3)
                text += " mod3";
            if (bind->flags & BIND_HOLD)
                text += " hold";
            texts.push_back(text);
        }
        return texts;
    }
};

// These are SDL 1.2 key symbols, the same numbers that bind lines use: "key 291" is F10.
constexpr int SYM_F1 = 282, SYM_F10 = 291, SYM_LCTRL = 306, SYM_RCTRL = 305, SYM_X = 120;
constexpr int SYM_Y = 121, SYM_ESC = 27;

TEST_F(MapperKeys, F1WithAndWithoutCtrl)
{
    struct Row {
        const char* what;
        int ctrl; // 0: no Ctrl
        KeyLog keys;
        std::vector<bool> mapper;
    };
    // Ctrl itself still reaches the emulated keyboard, but F1 doesn't: the bind with mod1 beats
    // the plain one, so the program inside never sees an F1 that opened the mapper.
    const Row rows[] = {
        {"F1 alone", 0, {{KBD_f1, true}, {KBD_f1, false}}, {}},
        {"Left Ctrl+F1", SYM_LCTRL, {{KBD_leftctrl, true}, {KBD_leftctrl, false}}, {true, false}},
        {"Right Ctrl+F1", SYM_RCTRL, {{KBD_rightctrl, true}, {KBD_rightctrl, false}},
            {true, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        kbc_keys.clear();
        hotkey_calls.clear();
        if (row.ctrl)
            Down(row.ctrl);
        // Ctrl goes down before F1 and comes up after it, so the modifier is active for both
        // halves of the key press.
        Down(SYM_F1);
        Up(SYM_F1);
        if (row.ctrl)
            Up(row.ctrl);
        EXPECT_EQ(kbc_keys, row.keys);
        EXPECT_EQ(hotkey_calls["mapper"], row.mapper);
        // A modifier left set here would change which binds fire in the next row.
        EXPECT_EQ(MAPPER_ModifierMask(), 0u);
    }
}

TEST_F(MapperKeys, CtrlReleasedBeforeF1StillReleasesTheHotkey)
{
    Down(SYM_LCTRL);
    Down(SYM_F1);
    // Once Ctrl is up the mask is 0, and a fresh look-up for F1 would find the plain bind. The
    // release has to go to the bind that was pressed, otherwise the hot key would stay down and
    // the emulated keyboard would get an F1 release without a press.
    Up(SYM_LCTRL);
    Up(SYM_F1);
    EXPECT_EQ(hotkey_calls["mapper"], std::vector<bool>({true, false}));
    EXPECT_EQ(kbc_keys, KeyLog({{KBD_leftctrl, true}, {KBD_leftctrl, false}}));
}

TEST_F(MapperKeys, LargestSatisfiedMaskWins)
{
    // F10 becomes a third modifier besides the factory's two Shift keys, so that Shift need not be
    // held.
    MAPPER_ParseBindLine("mod_3 \"key 291\"");
    // X already types a letter through its factory bind, which also has mask 0. That bind doesn't
    // keep this one from firing.
    MAPPER_ParseBindLine("hand_mask0 \"key 120\"");
    MAPPER_ParseBindLine("hand_mask1 \"key 120 mod1\"");
    MAPPER_ParseBindLine("hand_mask5 \"key 120 mod1 mod3\"");
    struct Row {
        const char* what;
        std::vector<int> held;
        const char* fires;
    };
    // The mask adds 1 for mod1, 2 for mod2 and 4 for mod3. A bind is satisfied when all its bits
    // are held, and the largest satisfied mask wins. Holding mod1 and mod3 gives 5, which
    // satisfies masks 0, 1 and 5, so 5 fires alone.
    const Row rows[] = {
        {"nothing held", {}, "mask0"},
        {"mod1", {SYM_LCTRL}, "mask1"},
        {"mod1 + mod3", {SYM_LCTRL, SYM_F10}, "mask5"},
        // mask 5 is not satisfied by mod3 alone: the plain bind fires.
        {"mod3", {SYM_F10}, "mask0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Only the hot keys are compared. The held Ctrl and F10 may leave entries in the key log,
        // which this test doesn't look at.
        hotkey_calls.clear();
        for (int sym : row.held)
            Down(sym);
        Down(SYM_X);
        Up(SYM_X);
        for (int sym : row.held)
            Up(sym);
        // The two labels that should not fire are checked as well, which shows that a winning bind
        // silences the smaller masks.
        for (const char* label : {"mask0", "mask1", "mask5"}) {
            SCOPED_TRACE(label);
            const std::vector<bool> expected = std::strcmp(label, row.fires) == 0
                ? std::vector<bool> {true, false}
                : std::vector<bool> {};
            EXPECT_EQ(hotkey_calls[label], expected);
        }
    }
}

TEST_F(MapperKeys, MaskFourBeatsMaskThree)
{
    MAPPER_ParseBindLine("mod_3 \"key 291\"");
    // The labels are only recorder names here: hand_mask1 carries mask 1 + 2 = 3, and hand_mask5
    // carries mask 4.
    MAPPER_ParseBindLine("hand_mask1 \"key 120 mod1 mod2\"");
    MAPPER_ParseBindLine("hand_mask5 \"key 120 mod3\"");
    // Symbol 308 is Left Alt, which is mod2. All three modifiers give mask 7, so both binds are
    // satisfied. The numerically larger mask wins, although it names one modifier and the other
    // names two.
    for (int sym : {SYM_LCTRL, 308, SYM_F10})
        Down(sym);
    Down(SYM_X);
    Up(SYM_X);
    for (int sym : {SYM_LCTRL, 308, SYM_F10})
        Up(sym);
    EXPECT_EQ(hotkey_calls["mask5"], std::vector<bool>({true, false}));
    EXPECT_TRUE(hotkey_calls["mask1"].empty());
}

TEST_F(MapperKeys, OneEventOnTwoKeys)
{
    // Both binds feed one event, which counts its active binds. The handler hears the count leave
    // 0 and return to 0, not the steps between.
    MAPPER_ParseBindLine("hand_twokeys \"key 120\" \"key 121\"");
    Down(SYM_X);
    Down(SYM_Y);
    Up(SYM_X);
    // The second press took the count from 1 to 2 and the first release back to 1, so the press is
    // still the only call.
    EXPECT_EQ(hotkey_calls["twokeys"], std::vector<bool>({true}));
    Up(SYM_Y);
    EXPECT_EQ(hotkey_calls["twokeys"], std::vector<bool>({true, false}));
    EXPECT_EQ(Event("hand_twokeys")->ActivityCount(), 0u);
}

TEST_F(MapperKeys, HoldBindKeepsTheKeyDownUntilTheSecondRelease)
{
    // The event pointer stays valid while the groups are cleared; only the binds go.
    CEvent* esc = Event("key_esc");
    // The factory bind of Escape goes; a hold bind takes its place.
    MAPPER_ClearBindGroups();
    // Bind lines need a group that understands them. With the groups cleared, the "key" line below
    // would find none.
    MAPPER_AddBindGroup(new CKeyBindGroup);
    MAPPER_ParseBindLine("key_esc \"key 27 hold\"");
    // The count shows that the factory bind is really gone, and it guards the index that follows.
    ASSERT_EQ(esc->Binds().size(), 1u);
    const CBind* bind = esc->Binds()[0];

    struct Step {
        uint8_t type;
        KeyLog keys_after;
        bool holding;
        uint64_t count;
    };
    // The first release only marks the bind as holding and puts it on the hold list, so the
    // emulated key stays down. The second press changes nothing. The second release lets the key
    // go and brings the count back to 0.
    const Step steps[] = {
        {SDL_KEYDOWN, {{KBD_esc, true}}, false, 1},
        {SDL_KEYUP, {{KBD_esc, true}}, true, 1},
        {SDL_KEYDOWN, {{KBD_esc, true}}, true, 1},
        {SDL_KEYUP, {{KBD_esc, true}, {KBD_esc, false}}, false, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        Key(steps[i].type, SYM_ESC);
        EXPECT_EQ(kbc_keys, steps[i].keys_after);
        EXPECT_EQ(bind->holding, steps[i].holding);
        // The hold list has to agree with the bind's own flag at each step, since this is the only
        // hold bind.
        EXPECT_EQ(MAPPER_HoldList().size(), steps[i].holding ? 1u : 0u);
        EXPECT_EQ(esc->ActivityCount(), steps[i].count);
    }
}

// The host stick stands for an analogue source on the positive direction.
class StickAxis final : public CBind {
public:
    using CBind::CBind;
    std::string ConfigText() const override { return "stick_0 axis 0 1"; }
    std::string DisplayText() const override { return "Axis 0+"; }
};

TEST_F(MapperKeys, KeyOnAnAxisOverridesTheHostStick)
{
    // The key drives the negative direction and the stick the positive one, so two events compete
    // for one axis value.
    MAPPER_ParseBindLine("jaxis_0_0- \"key 120\"");
    CBindList stick_slot;
    // The bind is given its slot when it is built; firing the slot below stands in for a movement
    // of the stick.
    auto* stick = new StickAxis(&stick_slot);
    Event("jaxis_0_0+")->AddBind(stick);
    // A reference, so each check reads the axis as it is at that moment.
    const int16_t& axis = mapper_virtual_sticks[0].axes[0];

    MAPPER_FireMatchingBinds(stick_slot, 20000, false);
    EXPECT_EQ(axis, 20000);
    Down(SYM_X);
    // A key has no analogue range, so it pushes the axis to its full -32767.
    EXPECT_EQ(axis, -32767);
    MAPPER_FireMatchingBinds(stick_slot, 30000, false);
    EXPECT_EQ(axis, -32767) << "the held key wins over the moving stick";
    // The stick was last reported at 30000, but the axis goes to 0. The stick counts again only
    // when it next moves, as the following call shows.
    Up(SYM_X);
    EXPECT_EQ(axis, 0) << "releasing the key centres the axis";
    MAPPER_FireMatchingBinds(stick_slot, 30000, false);
    EXPECT_EQ(axis, 30000);
    // Releasing the slot is how the stick reports its rest position, and it centres the axis too.
    MAPPER_ReleaseBinds(stick_slot, false);
    EXPECT_EQ(axis, 0);
    // The test made this bind itself and deletes it while the slot it belongs to still exists.
    delete stick;
}

TEST_F(MapperKeys, FactoryBinds)
{
    // Each modifier has its right and left key, in that order: 305 and 306 are Ctrl, 307 and 308
    // Alt, 303 and 304 Shift.
    EXPECT_EQ(BindTexts("mod_1"), std::vector<std::string>({"key 305", "key 306"}));
    EXPECT_EQ(BindTexts("mod_2"), std::vector<std::string>({"key 307", "key 308"}));
    EXPECT_EQ(BindTexts("mod_3"), std::vector<std::string>({"key 303", "key 304"}));
    EXPECT_EQ(BindTexts("hand_mapper"), std::vector<std::string>({"key 282 mod1"}));
    // Four events are named hand_shutdown; every default line lands on the first.
    EXPECT_EQ(BindTexts("hand_shutdown"),
        std::vector<std::string>({"key 113 mod2", "key 285 mod2", "key 27 mod1", "key 290 mod1"}));
    EXPECT_EQ(BindTexts("key_esc"), std::vector<std::string>({"key 27"}));
    // Symbol 60 is the '<' character. Without scan codes the extra key next to Left Shift is found
    // by what it types.
    EXPECT_EQ(BindTexts("key_lessthan"), std::vector<std::string>({"key 60"}));
    // Joystick lines find no group yet.
    EXPECT_TRUE(BindTexts("jbutton_0_0").empty());
    EXPECT_TRUE(BindTexts("jaxis_0_0-").empty());
}

TEST_F(MapperKeys, ReleaseHeldKeysSparesTheLocks)
{
    // 301 is Caps Lock and 300 is Num Lock.
    for (int sym : {301, 300, SYM_X, SYM_LCTRL})
        Down(sym);
    kbc_keys.clear();
    // The two ordinary keys are released in the order they were pressed, and the modifier mask
    // falls to 0 with Ctrl. The locks stay down.
    MAPPER_ReleaseHeldKeys();
    EXPECT_EQ(kbc_keys, KeyLog({{KBD_x, false}, {KBD_leftctrl, false}}));
    EXPECT_EQ(MAPPER_ModifierMask(), 0u);
    // X and Ctrl have been released already, so letting go of the real keys adds nothing for them.
    // Only the two locks, still down until now, add a release.
    for (int sym : {301, 300, SYM_X, SYM_LCTRL})
        Up(sym);
    EXPECT_EQ(kbc_keys,
        KeyLog(
            {{KBD_x, false}, {KBD_leftctrl, false}, {KBD_capslock, false}, {KBD_numlock, false}}));
}

TEST_F(MapperKeys, LessThanKeyWithoutScanCodes)
{
    // Both keys arrive with symbol 92, so the scan code has to tell them apart: 86 gives the extra
    // key, 51 the real backslash.
    Key(SDL_KEYDOWN, 92, 86); // reported as backslash by the host
    Key(SDL_KEYDOWN, 92, 51);
    EXPECT_EQ(kbc_keys, KeyLog({{KBD_extra_lt_gt, true}, {KBD_backslash, true}}));
    // The releases aren't compared; they keep the two keys from staying down after the test.
    Key(SDL_KEYUP, 92, 86);
    Key(SDL_KEYUP, 92, 51);
}

// The kernel's input codes (linux/input-event-codes.h); an X server numbers
// its keys as input code + 8. Each of the emulated keys arrives from its X
// keycode alone, without help from the key symbol.
TEST_F(MapperKeys, EveryKeyFromItsX11Keycode)
{
    std::ifstream header("/usr/include/linux/input-event-codes.h");
    ASSERT_TRUE(header) << "linux-libc-dev is needed";
    std::map<std::string, int> codes;
    std::string line;
    while (std::getline(header, line)) {
        // "#define KEY_ESC 1" (decimal values only; aliases are skipped)
        char name[64];
        int code = 0;
        char end = 0;
        // The character after the number decides. If the line ends there, sscanf returns 2 and end
        // stays 0; a space or tab before a comment is accepted too. A hexadecimal value reads as 0
        // followed by 'x' and is refused, and an alias has no number, so sscanf returns 1. The
        // width 63 leaves room in name for the closing zero.
        if (std::sscanf(line.c_str(), "#define %63s %d%c", name, &code, &end) >= 2
            && std::strncmp(name, "KEY_", 4) == 0 && (end == 0 || std::isspace(end)))
            codes[name] = code;
    }
    struct Row {
        const char* input;
        KeyboardKey key;
    };
    const Row rows[] = {{"KEY_ESC", KBD_esc}, {"KEY_1", KBD_1}, {"KEY_2", KBD_2}, {"KEY_3", KBD_3},
        {"KEY_4", KBD_4}, {"KEY_5", KBD_5}, {"KEY_6", KBD_6}, {"KEY_7", KBD_7}, {"KEY_8", KBD_8},
        {"KEY_9", KBD_9}, {"KEY_0", KBD_0}, {"KEY_MINUS", KBD_minus}, {"KEY_EQUAL", KBD_equals},
        {"KEY_BACKSPACE", KBD_backspace}, {"KEY_TAB", KBD_tab}, {"KEY_Q", KBD_q}, {"KEY_W", KBD_w},
        {"KEY_E", KBD_e}, {"KEY_R", KBD_r}, {"KEY_T", KBD_t}, {"KEY_Y", KBD_y}, {"KEY_U", KBD_u},
        {"KEY_I", KBD_i}, {"KEY_O", KBD_o}, {"KEY_P", KBD_p}, {"KEY_LEFTBRACE", KBD_leftbracket},
        {"KEY_RIGHTBRACE", KBD_rightbracket}, {"KEY_ENTER", KBD_enter},
        {"KEY_LEFTCTRL", KBD_leftctrl}, {"KEY_A", KBD_a}, {"KEY_S", KBD_s}, {"KEY_D", KBD_d},
        {"KEY_F", KBD_f}, {"KEY_G", KBD_g}, {"KEY_H", KBD_h}, {"KEY_J", KBD_j}, {"KEY_K", KBD_k},
        {"KEY_L", KBD_l}, {"KEY_SEMICOLON", KBD_semicolon}, {"KEY_APOSTROPHE", KBD_quote},
        {"KEY_GRAVE", KBD_grave}, {"KEY_LEFTSHIFT", KBD_leftshift},
        {"KEY_BACKSLASH", KBD_backslash}, {"KEY_Z", KBD_z}, {"KEY_X", KBD_x}, {"KEY_C", KBD_c},
        {"KEY_V", KBD_v}, {"KEY_B", KBD_b}, {"KEY_N", KBD_n}, {"KEY_M", KBD_m},
        {"KEY_COMMA", KBD_comma}, {"KEY_DOT", KBD_period}, {"KEY_SLASH", KBD_slash},
        {"KEY_RIGHTSHIFT", KBD_rightshift}, {"KEY_KPASTERISK", KBD_kpmultiply},
        {"KEY_LEFTALT", KBD_leftalt}, {"KEY_SPACE", KBD_space}, {"KEY_CAPSLOCK", KBD_capslock},
        {"KEY_F1", KBD_f1}, {"KEY_F2", KBD_f2}, {"KEY_F3", KBD_f3}, {"KEY_F4", KBD_f4},
        {"KEY_F5", KBD_f5}, {"KEY_F6", KBD_f6}, {"KEY_F7", KBD_f7}, {"KEY_F8", KBD_f8},
        {"KEY_F9", KBD_f9}, {"KEY_F10", KBD_f10}, {"KEY_NUMLOCK", KBD_numlock},
        {"KEY_SCROLLLOCK", KBD_scrolllock}, {"KEY_KP7", KBD_kp7}, {"KEY_KP8", KBD_kp8},
        {"KEY_KP9", KBD_kp9}, {"KEY_KPMINUS", KBD_kpminus}, {"KEY_KP4", KBD_kp4},
        {"KEY_KP5", KBD_kp5}, {"KEY_KP6", KBD_kp6}, {"KEY_KPPLUS", KBD_kpplus},
        {"KEY_KP1", KBD_kp1}, {"KEY_KP2", KBD_kp2}, {"KEY_KP3", KBD_kp3}, {"KEY_KP0", KBD_kp0},
        {"KEY_KPDOT", KBD_kpperiod}, {"KEY_102ND", KBD_extra_lt_gt}, {"KEY_F11", KBD_f11},
        {"KEY_F12", KBD_f12}, {"KEY_KPENTER", KBD_kpenter}, {"KEY_RIGHTCTRL", KBD_rightctrl},
        {"KEY_KPSLASH", KBD_kpdivide}, {"KEY_SYSRQ", KBD_printscreen},
        {"KEY_RIGHTALT", KBD_rightalt}, {"KEY_HOME", KBD_home}, {"KEY_UP", KBD_up},
        {"KEY_PAGEUP", KBD_pageup}, {"KEY_LEFT", KBD_left}, {"KEY_RIGHT", KBD_right},
        {"KEY_END", KBD_end}, {"KEY_DOWN", KBD_down}, {"KEY_PAGEDOWN", KBD_pagedown},
        {"KEY_INSERT", KBD_insert}, {"KEY_DELETE", KBD_delete}, {"KEY_PAUSE", KBD_pause}};
    // A row dropped by accident would leave a key untested without any failure, so the number of
    // rows is fixed at compile time.
    static_assert(std::size(rows) == 102);
    // SetUp prepared the binds for key symbols; this test needs them built again for scan codes.
    Prepare(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        // Indexing the map with an unknown name would add it with code 0 and test keycode 8
        // instead, so a missing name stops the test here.
        ASSERT_EQ(codes.count(row.input), 1u);
        // KEY_ESC is input code 1, so its keycode is 9. The field in the SDL event has 8 bits,
        // which is enough for each row.
        const int keycode = codes[row.input] + 8;
        kbc_keys.clear();
        Key(SDL_KEYDOWN, 0, keycode);
        Key(SDL_KEYUP, 0, keycode);
        EXPECT_EQ(kbc_keys, KeyLog({{row.key, true}, {row.key, false}}));
    }
}

TEST_F(MapperKeys, ScanCodeSlotsOfExtendedKeys)
{
    Prepare(true);
    struct Row {
        int keycode;
        unsigned slot;
    };
    // IBM AT Technical Reference: the E0 keys, code + 128.
    const Row rows[] = {{104, 156}, {111, 200}, {127, 197}, {105, 157}, {80, 72}, {36, 28}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keycode);
        // The symbol stays 0, so the slot can come only from the keycode.
        SDL_keysym keysym {};
        keysym.scancode = uint8_t(row.keycode);
        EXPECT_EQ(MAPPER_KeySlotOfKeysym(keysym), row.slot);
    }
    // An unknown keycode falls back to the key symbol.
    SDL_keysym up {};
    up.scancode = 200;
    // The Up arrow belongs in slot 200, the same one its keycode 111 leads to above.
    up.sym = SDLK_UP;
    EXPECT_EQ(MAPPER_KeySlotOfKeysym(up), 200u);
}
} // namespace
