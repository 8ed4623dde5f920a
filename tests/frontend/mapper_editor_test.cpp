// The mapper editor on a headless video driver: its picture read back glyph by
// glyph through the video BIOS font, clicks and host keys pushed into SDL's
// queue as a user makes them, binds added, stepped through, deleted and given
// options, the mapper file saved, and the editor opened through the "mapper"
// hot key from the machine's event queue with the real keyboard controller.
#include "frontend/mapper_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include <gtest/gtest.h>

#include "bios/keyboard_controller.h"
#include "config/config_registry.h"
#include "config/section.h"
#include "frontend/gfx_state.h"
#include "frontend/host_hooks.h"
#include "frontend/launcher.h"
#include "frontend/mapper.h"
#include "frontend/mapper_binds.h"
#include "frontend/mapper_buttons.h"
#include "frontend/mapper_events.h"
#include "frontend/mapper_file.h"
#include "frontend/mapper_keyboard.h"
#include "frontend/sdl_section.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "support/emulated_time.h"
#include "support/font_text.h"
#include "support/temp_folder.h"

namespace {
void Ignore(bool) { }

int output_resets = 0;
void CountResets(GfxCallbackKind kind)
{
    if (kind == GFX_CallBackReset)
        ++output_resets;
}

std::vector<std::pair<KeyboardKey, bool>> keys_passed;
void RecordKey(KeyboardKey key, bool pressed)
{
    keys_passed.emplace_back(key, pressed);
}

uint8_t PixelAt(int x, int y)
{
    if (x < 0 || y < 0 || x >= int(MAPPER_PICTURE_WIDTH) || y >= int(MAPPER_PICTURE_HEIGHT))
        return 0;
    return MAPPER_Picture()[size_t(x) + size_t(y) * MAPPER_PICTURE_WIDTH];
}

// What the picture says at (x, y), `cells` characters at most.
std::string TextAt(int x, int y, size_t cells)
{
    return ReadFontText([](int px, int py) { return PixelAt(px, py) != 0; }, x, y, cells);
}

// The colour of the text's dots (0 when none is lit).
uint8_t TextColorAt(int x, int y, size_t cells)
{
    uint8_t color = 0;
    for (int py = y; py < y + 14; ++py)
        for (int px = x; px < x + int(cells) * 8; ++px)
            color = std::max(color, PixelAt(px, py));
    return color;
}

void PushKey(uint8_t type, SDLKey key)
{
    SDL_Event event {};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

void PushRelease(int x, int y)
{
    SDL_Event event {};
    event.type = SDL_MOUSEBUTTONUP;
    event.button.type = SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_RELEASED;
    event.button.x = uint16_t(x);
    event.button.y = uint16_t(y);
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

void PushQuit()
{
    SDL_Event event {};
    event.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

// The editor takes what is queued and draws its picture again.
void Settle()
{
    MAPPER_HandleEditorEvents();
    MAPPER_RedrawEditor();
}

void Click(int x, int y)
{
    PushRelease(x, y);
    Settle();
}

std::vector<std::string> BindTexts(const char* event_name)
{
    std::vector<std::string> texts;
    for (const CBind* bind : MAPPER_FindEvent(event_name)->Binds())
        texts.push_back(bind->ConfigText());
    return texts;
}

CBindList& KeySlot(int keysym)
{
    return static_cast<CKeyBindGroup*>(MAPPER_BindGroups().front())->Slot(unsigned(keysym));
}

// Places on the screen (text positions: two pixels inside the buttons).
// The event caption ends where the message begins; the bind caption's last
// rows meet the Add and Del buttons' frames.
constexpr int EVENT_TEXT_X = 2, EVENT_TEXT_Y = 352;
constexpr size_t EVENT_CELLS = 22;
constexpr int BIND_TEXT_X = 2, BIND_TEXT_Y = 367;
constexpr size_t BIND_CELLS = 30;
constexpr int MESSAGE_X = 182, MESSAGE_Y = 352;
constexpr size_t MESSAGE_CELLS = 57;
constexpr int ESC_X = 15, ESC_Y = 20;   // inside Esc's button
constexpr int F1_X = 70, F1_Y = 20;     // inside F1's button
constexpr int ADD_X = 270, ADD_Y = 390; // Add
constexpr int DEL_X = 320, DEL_Y = 390; // Del
constexpr int NEXT_X = 270, NEXT_Y = 410;
constexpr int SAVE_X = 420, SAVE_Y = 460;

struct Control {
    int x, y;
    const char* text;
};
// The bind controls, shown while a bind is selected.
constexpr Control BIND_CONTROLS[] = {{302, 382, "Del"}, {252, 402, "Next"}, {22, 412, "mod1"},
    {22, 434, "mod2"}, {22, 456, "mod3"}, {102, 412, "hold"}};

class MapperEditor : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        config_registry = registry;
        GUI_AddSdlSection();
        // Two hot keys before the editor's own, so its button is the third.
        MAPPER_RegisterHotkey(Ignore, HK_Q, MAPPER_MOD2, "shutdown", "ShutDownAltQ");
        MAPPER_RegisterHotkey(Ignore, HK_F10, MAPPER_MOD1, "capmouse", "Cap Mouse");
        MAPPER_ReadSettings(registry->FindSection("sdl"));
    }
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        gfx_state = GfxState {};
        talu_state = TaluState {};
        gfx_state.output_callback = CountResets;
        output_resets = 0;
        keys_passed.clear();
        MAPPER_SetKeySink(RecordKey);
        MAPPER_SetScanCodes(false);
        MAPPER_SetBindFilePath(m_folder.File("quarvo.map"));
        testing::internal::CaptureStdout();
        MAPPER_PrepareBindings(); // no file yet: the factory binds
        testing::internal::GetCapturedStdout();
        Open();
        output_resets = 0;
    }
    void TearDown() override
    {
        MAPPER_SetKeySink(nullptr);
        TALU_Shutdown();
        talu_state = TaluState {};
        gfx_state = GfxState {};
        SDL_Quit();
    }
    // Enters the editor and leaves it by a host quit request: the screen and
    // the selection stay as entering left them.
    static void Open()
    {
        PushQuit();
        MAPPER_RunEditor();
        MAPPER_RedrawEditor();
    }
    static void ExpectBindControls(bool shown)
    {
        for (const Control& control : BIND_CONTROLS) {
            SCOPED_TRACE(control.text);
            EXPECT_EQ(TextAt(control.x, control.y, 4), shown ? control.text : "");
        }
    }

    static ConfigRegistry* registry;
    TempFolder m_folder;
};
ConfigRegistry* MapperEditor::registry = new ConfigRegistry(nullptr);

} // namespace

TEST_F(MapperEditor, OpensWithNoEventSelectedAndAddHidden)
{
    EXPECT_EQ(TextAt(EVENT_TEXT_X, EVENT_TEXT_Y, EVENT_CELLS), "EVENT:none");
    EXPECT_EQ(TextAt(MESSAGE_X, MESSAGE_Y, MESSAGE_CELLS), "Select an event to change.");
    EXPECT_EQ(TextColorAt(MESSAGE_X, MESSAGE_Y, 26), MAPPER_COLOR_WHITE);
    EXPECT_EQ(TextAt(252, 382, 3), "") << "Add";
    EXPECT_EQ(TextAt(BIND_TEXT_X, BIND_TEXT_Y, BIND_CELLS), "") << "the bind caption";
    ExpectBindControls(false);
    EXPECT_EQ(TextAt(402, 452, 4), "Save");
    EXPECT_EQ(TextAt(452, 452, 4), "Exit");

    // Buttons of the layout: their texts, and grey for events without binds.
    struct Shown {
        int x, y;
        const char* text;
        uint8_t color;
    };
    const Shown buttons[] = {
        {7, 12, "ESC", MAPPER_COLOR_WHITE},
        {371, 12, "F12", MAPPER_COLOR_WHITE},
        {371, 32, "\x1B", MAPPER_COLOR_WHITE}, // Backspace: glyph 27, the left arrow
        {399, 52, "ENTER", MAPPER_COLOR_WHITE},
        {371, 72, "\\|", MAPPER_COLOR_WHITE},
        {371, 92, "SHIFT", MAPPER_COLOR_WHITE},
        {147, 112, "SPACE", MAPPER_COLOR_WHITE},
        {511, 92, "\x18", MAPPER_COLOR_WHITE},  // Up
        {539, 112, "\x1A", MAPPER_COLOR_WHITE}, // Right
        {91, 212, "ENT", MAPPER_COLOR_WHITE},
        {7, 292, "Mod1", MAPPER_COLOR_WHITE},
        {119, 292, "Mod3", MAPPER_COLOR_WHITE}, // both Shift keys
        {287, 152, "Disabled", MAPPER_COLOR_GREY},
        {539, 172, "UP", MAPPER_COLOR_GREY},          // no joystick group takes its bind
        {259, 232, "ShutDownAl", MAPPER_COLOR_WHITE}, // the next button covers the rest
        {343, 232, "Cap Mouse", MAPPER_COLOR_WHITE},
        {427, 232, "Mapper", MAPPER_COLOR_WHITE},
    };
    for (const Shown& button : buttons) {
        SCOPED_TRACE(button.text);
        EXPECT_EQ(TextAt(button.x, button.y, std::string(button.text).size()), button.text);
        EXPECT_EQ(PixelAt(button.x - 2, button.y - 2), button.color) << "frame";
    }
}

TEST_F(MapperEditor, ClickingAnEventShowsItsFirstBind)
{
    Click(ESC_X, ESC_Y);
    EXPECT_EQ(PixelAt(5, 10), MAPPER_COLOR_GREEN);
    EXPECT_EQ(TextAt(EVENT_TEXT_X, EVENT_TEXT_Y, EVENT_CELLS), "EVENT:key_esc");
    EXPECT_EQ(TextAt(MESSAGE_X, MESSAGE_Y, MESSAGE_CELLS),
        "Select a different event or hit the Add/Del/Next buttons.");
    EXPECT_EQ(TextAt(BIND_TEXT_X, BIND_TEXT_Y, BIND_CELLS), "BIND:Key escape");
    EXPECT_EQ(TextAt(252, 382, 3), "Add");
    ExpectBindControls(true);

    // Next with one bind comes round to the same one.
    Click(NEXT_X, NEXT_Y);
    EXPECT_EQ(TextAt(BIND_TEXT_X, BIND_TEXT_Y, BIND_CELLS), "BIND:Key escape");

    // Another event: Esc's button is white again, F1's green.
    Click(F1_X, F1_Y);
    EXPECT_EQ(PixelAt(5, 10), MAPPER_COLOR_WHITE);
    EXPECT_EQ(PixelAt(61, 10), MAPPER_COLOR_GREEN);
    EXPECT_EQ(TextAt(EVENT_TEXT_X, EVENT_TEXT_Y, EVENT_CELLS), "EVENT:key_f1");
}

TEST_F(MapperEditor, AddTurnsTheNextHostKeyIntoABind)
{
    Click(ESC_X, ESC_Y);
    Click(ADD_X, ADD_Y);
    const char* waiting = "Press a key/joystick button or move the joystick.";
    EXPECT_EQ(TextAt(MESSAGE_X, MESSAGE_Y, MESSAGE_CELLS), waiting);
    EXPECT_EQ(TextColorAt(MESSAGE_X, MESSAGE_Y, 10), MAPPER_COLOR_RED);
    ExpectBindControls(false);

    // Moving the mouse or letting a key go makes no bind; waiting goes on.
    SDL_Event motion {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 100;
    ASSERT_EQ(SDL_PushEvent(&motion), 0);
    PushKey(SDL_KEYUP, SDLK_a);
    Settle();
    EXPECT_EQ(TextAt(MESSAGE_X, MESSAGE_Y, MESSAGE_CELLS), waiting);
    EXPECT_EQ(BindTexts("key_esc"), (std::vector<std::string> {"key 27"}));

    PushKey(SDL_KEYDOWN, SDLK_F2);
    Settle();
    EXPECT_EQ(BindTexts("key_esc"), (std::vector<std::string> {"key 27", "key 283"}));
    EXPECT_EQ(TextAt(MESSAGE_X, MESSAGE_Y, MESSAGE_CELLS),
        "Select a different event or hit the Add/Del/Next buttons.");
    EXPECT_EQ(TextAt(BIND_TEXT_X, BIND_TEXT_Y, BIND_CELLS), "BIND:Key escape");
    EXPECT_EQ(PixelAt(5, 10), MAPPER_COLOR_GREEN);

    // The new bind works at once: F2 presses the emulated Esc as well as F2.
    keys_passed.clear();
    SDL_Event press {};
    press.type = SDL_KEYDOWN;
    press.key.keysym.sym = SDLK_F2;
    MAPPER_DispatchEvent(press);
    EXPECT_EQ(
        keys_passed, (std::vector<std::pair<KeyboardKey, bool>> {{KBD_f2, true}, {KBD_esc, true}}));
}

TEST_F(MapperEditor, DelRemovesTheBindAtThePositionAndFreesItsKey)
{
    Click(ESC_X, ESC_Y);
    Click(ADD_X, ADD_Y);
    PushKey(SDL_KEYDOWN, SDLK_F2);
    Settle();
    Click(NEXT_X, NEXT_Y);
    EXPECT_EQ(TextAt(BIND_TEXT_X, BIND_TEXT_Y, BIND_CELLS), "BIND:Key f2");

    Click(DEL_X, DEL_Y); // F2's bind goes; the position wraps to Escape's
    EXPECT_EQ(BindTexts("key_esc"), (std::vector<std::string> {"key 27"}));
    EXPECT_EQ(TextAt(BIND_TEXT_X, BIND_TEXT_Y, BIND_CELLS), "BIND:Key escape");
    EXPECT_EQ(KeySlot(SDLK_F2).size(), 1u) << "only F2's own bind is left on the key";

    Click(DEL_X, DEL_Y);
    EXPECT_TRUE(BindTexts("key_esc").empty());
    EXPECT_TRUE(KeySlot(SDLK_ESCAPE).empty());
    ExpectBindControls(false);
    EXPECT_EQ(TextAt(BIND_TEXT_X, BIND_TEXT_Y, BIND_CELLS), "");
    EXPECT_EQ(PixelAt(5, 10), MAPPER_COLOR_GREEN) << "green until another event is chosen";

    // The host key no longer reaches the emulated Escape.
    keys_passed.clear();
    SDL_Event press {};
    press.type = SDL_KEYDOWN;
    press.key.keysym.sym = SDLK_ESCAPE;
    MAPPER_DispatchEvent(press);
    EXPECT_TRUE(keys_passed.empty());

    Click(F1_X, F1_Y);
    EXPECT_EQ(PixelAt(5, 10), MAPPER_COLOR_GREY);
}

// A bind the editor deletes while it holds its event leaves the hold list.
TEST_F(MapperEditor, DeletingAHoldingBindLeavesTheHoldList)
{
    Click(ESC_X, ESC_Y);
    Click(102 + 10, 412); // hold
    SDL_Event key {};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_ESCAPE;
    MAPPER_DispatchEvent(key);
    key.type = SDL_KEYUP;
    MAPPER_DispatchEvent(key);
    ASSERT_EQ(MAPPER_HoldList().size(), 1u);
    Click(DEL_X, DEL_Y);
    EXPECT_TRUE(MAPPER_HoldList().empty());
}

TEST_F(MapperEditor, CheckButtonsChangeTheSelectedBindAtOnce)
{
    struct Case {
        const char* name;
        int x, y;           // the check button's text
        uint64_t modifiers; // what it sets on the bind
        uint64_t flags;
    };
    const Case cases[] = {
        {"mod1", 22, 412, MAPPER_MOD1, 0},
        {"mod2", 22, 434, MAPPER_MOD2, 0},
        {"mod3", 22, 456, MAPPER_MOD3, 0},
        {"hold", 102, 412, 0, BIND_HOLD},
    };
    Click(ESC_X, ESC_Y);
    const CBind* bind = MAPPER_FindEvent("key_esc")->Binds().front();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The square sits at the right end of the 60 x 20 button.
        const int square_x = c.x - 2 + 60 - 20 + 2, square_y = c.y;
        EXPECT_EQ(PixelAt(square_x + 5, square_y + 5), 0);
        Click(c.x + 8, c.y + 4);
        EXPECT_EQ(bind->modifiers, c.modifiers);
        EXPECT_EQ(bind->flags, c.flags);
        for (int d = 0; d < 16; ++d)
            EXPECT_EQ(PixelAt(square_x + d, square_y + d), MAPPER_COLOR_WHITE) << d;
        EXPECT_EQ(PixelAt(square_x + 16, square_y + 8), 0) << "side 16";
        Click(c.x + 8, c.y + 4);
        EXPECT_EQ(bind->modifiers, 0u);
        EXPECT_EQ(bind->flags, 0u);
        EXPECT_EQ(PixelAt(square_x + 5, square_y + 5), 0);
    }

    // Without Save: Escape with mod1 set no longer presses the emulated key
    // unless Ctrl is held.
    Click(22 + 8, 412 + 4);
    keys_passed.clear();
    SDL_Event key {};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_ESCAPE;
    MAPPER_DispatchEvent(key);
    EXPECT_TRUE(keys_passed.empty());
}

TEST_F(MapperEditor, SaveWritesEveryEventOrLogsWhyNot)
{
    Click(ESC_X, ESC_Y);
    Click(ADD_X, ADD_Y);
    PushKey(SDL_KEYDOWN, SDLK_F2);
    Settle();

    struct Case {
        const char* why;
        std::string path;
        bool written;
    };
    const Case cases[] = {
        {"the folder exists", m_folder.File("quarvo.map"), true},
        {"the folder is missing", m_folder.File("gone/quarvo.map"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MAPPER_SetBindFilePath(c.path);
        Click(F1_X, F1_Y); // a fresh message line
        Click(ESC_X, ESC_Y);
        testing::internal::CaptureStdout();
        Click(SAVE_X, SAVE_Y);
        const std::string log = testing::internal::GetCapturedStdout();
        if (c.written) {
            EXPECT_EQ(log, "");
            EXPECT_EQ(TextAt(MESSAGE_X, MESSAGE_Y, MESSAGE_CELLS), "Mapper file saved.");
            const std::string file = ReadWholeFile(c.path);
            EXPECT_NE(file.find("\nkey_esc \"key 27\" \"key 283\" \n"), std::string::npos) << file;
            EXPECT_NE(file.find("\nmod_3 \"key 303\" \"key 304\" \n"), std::string::npos) << file;
            // An event without binds keeps its line (no joystick group takes these).
            EXPECT_NE(file.find("\njbutton_0_0 \n"), std::string::npos) << file;
            EXPECT_EQ(file.find('\r'), std::string::npos) << "LF line ends";
            EXPECT_EQ(file.back(), '\n');
        } else {
            EXPECT_EQ(log, "Can't open " + c.path + " for saving the mappings\n");
            EXPECT_EQ(TextAt(MESSAGE_X, MESSAGE_Y, MESSAGE_CELLS),
                "Select a different event or hit the Add/Del/Next buttons.");
        }
    }
}

TEST_F(MapperEditor, DisabledCaptionsTakeNoClick)
{
    Click(ESC_X, ESC_Y);
    for (int x : {300, 410, 520}) {
        SCOPED_TRACE(x);
        Click(x, 160);
        EXPECT_EQ(TextAt(EVENT_TEXT_X, EVENT_TEXT_Y, EVENT_CELLS), "EVENT:key_esc");
        EXPECT_EQ(PixelAt(x - 10, 150), MAPPER_COLOR_GREY);
    }
}

// A caption keeps at most its buffer's text, and text running off the
// picture's right edge does not reappear on the next rows.
TEST_F(MapperEditor, CaptionsAreCutToTheirBufferAndThePicture)
{
    CCaptionButton caption(600, 100);
    const std::string name(300, 'X');
    caption.SetText("BIND:%s", name.c_str());
    EXPECT_EQ(std::string(caption.Text()), "BIND:" + name.substr(0, CCaptionButton::TEXT_SIZE - 6));

    std::fill(MAPPER_Picture().begin(), MAPPER_Picture().end(), 0);
    caption.Paint();
    size_t lit_left = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 600; ++x)
            lit_left += PixelAt(x, y) != 0;
    EXPECT_EQ(lit_left, 0u);
    EXPECT_EQ(TextAt(602, 102, 5), "BIND:");
}

// Each visit re-creates the emulator's output on leaving, a host quit request
// only ends the editor, the cursor is as it was, and an event chosen on the
// last visit has its own colour again.
TEST_F(MapperEditor, EveryVisitEndsWithTheOutputRecreated)
{
    Click(ESC_X, ESC_Y);
    SDL_ShowCursor(SDL_DISABLE);
    output_resets = 0;
    for (int visit = 1; visit <= 10; ++visit) {
        SCOPED_TRACE(visit);
        PushQuit();
        MAPPER_RunEditor();
        EXPECT_EQ(output_resets, visit);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    }
    MAPPER_RedrawEditor();
    EXPECT_EQ(PixelAt(5, 10), MAPPER_COLOR_WHITE);
    EXPECT_EQ(TextAt(EVENT_TEXT_X, EVENT_TEXT_Y, EVENT_CELLS), "EVENT:none");
}

// Ctrl+F1 through the keyboard group as the event pump hands keys over: the
// press does nothing, the release schedules the editor on the machine's event
// queue, and when it opens the keyboard controller's queue is emptied, so the
// guest sees no F1 and no key left over.
TEST_F(MapperEditor, CtrlF1OpensTheEditorFromTheEventQueueAfterTheRelease)
{
    IO_Initialize();
    PAGING_Initialize();
    MEM_Initialize(16);
    reg_flags = 2; // IF clear: the bytes wait for the test's reads
    cpu_cycles_per_tick = 10000;
    cpu_tick_cycles_left = cpu_cycles_per_tick;
    cpu_slice_cycles = 0;
    Section_prop cpu {"cpu"};
    PIC_Startup(&cpu);
    KBC_Startup(&cpu);
    MAPPER_SetKeySink(nullptr); // the real keyboard controller

    auto host_key = [](uint8_t type, SDLKey key) {
        SDL_Event event {};
        event.type = type;
        event.key.keysym.sym = key;
        MAPPER_DispatchEvent(event);
    };
    std::vector<uint8_t> bytes;
    auto take_bytes = [&](double ms) {
        for (double waited = 0; waited < ms; waited += 0.05) {
            if (IO_PortReadByte(0x64) & 1)
                bytes.push_back(uint8_t(IO_PortReadByte(0x60)));
            EMULATED_RunFor(0.05);
        }
    };

    PushQuit(); // ends the editor once it is open
    const int pending = PIC_PendingEventCount();
    host_key(SDL_KEYDOWN, SDLK_LCTRL);
    host_key(SDL_KEYDOWN, SDLK_F1);
    EXPECT_EQ(PIC_PendingEventCount(), pending + 1) << "only the Ctrl byte's delivery";
    host_key(SDL_KEYUP, SDLK_F1);
    host_key(SDL_KEYUP, SDLK_LCTRL);
    EXPECT_EQ(output_resets, 0) << "not opened from the hot key itself";
    take_bytes(0.2); // before the delivery delay: nothing arrived yet
    EXPECT_TRUE(bytes.empty());
    EMULATED_RunFor(0.01); // the editor's event is due at once
    EXPECT_EQ(output_resets, 1) << "the editor ran";
    take_bytes(5);
    EXPECT_TRUE(bytes.empty()) << "the queue was emptied: " << bytes.size() << " bytes";
    EXPECT_EQ(IO_PortReadByte(0x64) & 1, 0);

    cpu.RunShutdowns(true);
    MEM_Shutdown();
    cpu_tick_cycles_left = cpu_cycles_per_tick = 3000;
    cpu_slice_cycles = 0;
}
