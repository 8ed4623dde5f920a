// The joystick bind groups with a host joystick of the test's own in place of
// SDL's: the resolution of "auto" from the joysticks found, button folding,
// the polled button limit, autofire, the four-axis stick on the second host
// joystick, the flight-control hat, the CH codes and the axis directions,
// each row checked on what the game port was handed; the bind tokens of the
// mapper file and of the editor's Add; and a key standing in for the stick,
// read back through port 201h in emulated time.
#include "frontend/mapper_joystick.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bios/gameport.h"
#include "config/section.h"
#include "frontend/host_joystick.h"
#include "frontend/mapper.h"
#include "frontend/mapper_binds.h"
#include "frontend/mapper_events.h"
#include "frontend/mapper_file.h"
#include "frontend/mapper_keyboard.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/init_functions.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "support/emulated_time.h"
#include "support/temp_folder.h"

namespace {

struct FakeStick {
    std::string name = "Pad";
    int axes = 2, buttons = 2, hats = 0;
    bool opens = true;
    std::vector<bool> down = std::vector<bool>(32);
    std::vector<int16_t> axis = std::vector<int16_t>(8);
    std::vector<uint8_t> hat = std::vector<uint8_t>(4);
};

class FakeJoysticks final : public HostJoysticks {
public:
    int Count() override { return int(sticks.size()); }
    const char* Name(int index) override { return sticks[size_t(index)].name.c_str(); }
    HostStick* Open(int index) override
    {
        if (index < 0 || size_t(index) >= sticks.size() || !sticks[size_t(index)].opens)
            return nullptr;
        ++open_handles;
        return reinterpret_cast<HostStick*>(&sticks[size_t(index)]);
    }
    void Close(HostStick*) override { --open_handles; }
    int Axes(HostStick* stick) override { return Of(stick).axes; }
    int Buttons(HostStick* stick) override { return Of(stick).buttons; }
    int Hats(HostStick* stick) override { return Of(stick).hats; }
    bool ButtonDown(HostStick* stick, int button) override
    {
        return button < Of(stick).buttons && Of(stick).down[size_t(button)];
    }
    int16_t Axis(HostStick* stick, int axis) override { return Of(stick).axis[size_t(axis)]; }
    uint8_t Hat(HostStick* stick, int hat) override { return Of(stick).hat[size_t(hat)]; }
    void Update() override { }
    void SetEventsEnabled(bool enable) override { events_enabled = enable; }

    void ReleaseAll()
    {
        for (FakeStick& stick : sticks) {
            std::fill(stick.down.begin(), stick.down.end(), false);
            std::fill(stick.axis.begin(), stick.axis.end(), 0);
            std::fill(stick.hat.begin(), stick.hat.end(), 0);
        }
    }

    std::vector<FakeStick> sticks;
    int open_handles = 0;
    bool events_enabled = true;

private:
    static FakeStick& Of(HostStick* stick) { return *reinterpret_cast<FakeStick*>(stick); }
};

// What the game port was handed: both sticks' buttons and axes.
struct Port {
    bool buttons[4]; // stick 0 button 0, 1; stick 1 button 0, 1
    float axes[4];   // stick 0 X, Y; stick 1 X, Y
};

Port ReadPort()
{
    Port port {};
    for (uint32_t i = 0; i < 4; ++i)
        port.buttons[i] = GAMEPORT_ButtonDown(i / 2, i % 2);
    port.axes[0] = GAMEPORT_AxisX(0);
    port.axes[1] = GAMEPORT_AxisY(0);
    port.axes[2] = GAMEPORT_AxisX(1);
    port.axes[3] = GAMEPORT_AxisY(1);
    return port;
}

std::string Buttons(const Port& port)
{
    std::string text;
    for (bool down : port.buttons)
        text += down ? '1' : '0';
    return text;
}

constexpr float FULL = 32767.0f / 32768.0f;

class MapperJoystick : public testing::Test {
protected:
    void SetUp() override
    {
        HOST_SetJoysticks(&m_host);
        for (uint32_t stick = 0; stick < 2; ++stick) {
            GAMEPORT_SetStickEnabled(stick, false);
            GAMEPORT_SetAxisX(stick, 0.0f);
            GAMEPORT_SetAxisY(stick, 0.0f);
            for (uint32_t button = 0; button < 2; ++button)
                GAMEPORT_SetButton(stick, button, false);
        }
        gameport_button_wrap = true;
        gameport_autofire = false;
        MAPPER_SetScanCodes(false);
        MAPPER_SetBindFilePath(m_folder.File("none.map")); // the default binds
    }
    void TearDown() override
    {
        EndRow();
        MAPPER_ClearBindGroups(); // their joysticks go with the test
        HOST_SetJoysticks(nullptr);
        gameport_type = JOYKIND_AUTO;
        gameport_button_wrap = true;
        gameport_autofire = false;
    }
    // Everything let go, so that no event stays on into the next row.
    void EndRow()
    {
        m_host.ReleaseAll();
        MAPPER_PollJoysticks();
        MAPPER_ReleaseHeldKeys();
        for (MapperStickState& stick : mapper_virtual_sticks)
            stick = MapperStickState {};
    }
    // The bindings for this type and these host joysticks; the log.
    std::string Prepare(JoystickKind kind, const std::vector<FakeStick>& sticks)
    {
        EndRow();
        MAPPER_ClearBindGroups(); // the last row's groups close their joysticks
        m_host.sticks = sticks;
        m_host.open_handles = 0;
        m_host.events_enabled = true;
        gameport_type = kind;
        testing::internal::CaptureStdout();
        MAPPER_PrepareBindings();
        return testing::internal::GetCapturedStdout();
    }
    static FakeStick Stick(int axes, int buttons, int hats = 0)
    {
        FakeStick stick;
        stick.axes = axes;
        stick.buttons = buttons;
        stick.hats = hats;
        return stick;
    }
    static std::vector<std::string> Binds(const char* event)
    {
        std::vector<std::string> texts;
        for (const CBind* bind : MAPPER_FindEvent(event)->Binds())
            texts.push_back(bind->ConfigText());
        return texts;
    }

    FakeJoysticks m_host;
    TempFolder m_folder;
};

} // namespace

TEST_F(MapperJoystick, AutoResolvesFromTheHostJoysticks)
{
    FakeStick closed = Stick(2, 2);
    closed.opens = false;
    struct Case {
        const char* why;
        JoystickKind asked;
        std::vector<FakeStick> sticks;
        JoystickKind resolved;
        const char* log; // the resolution's line, or none
    };
    const char* two = "Two or more joysticks reported, initializing with 2axis\n";
    const char* four = "One joystick reported, initializing with 4axis\n";
    const char* four_2 = "One joystick reported, initializing with 4axis_2\n";
    const Case cases[] = {
        {"no joystick", JOYKIND_AUTO, {}, JOYKIND_NONE, nullptr},
        {"one with axes", JOYKIND_AUTO, {Stick(2, 0)}, JOYKIND_4AXIS, four},
        {"one with a button only", JOYKIND_AUTO, {Stick(0, 1)}, JOYKIND_4AXIS, four},
        {"one with nothing", JOYKIND_AUTO, {Stick(0, 0)}, JOYKIND_NONE, nullptr},
        {"one that does not open", JOYKIND_AUTO, {closed}, JOYKIND_NONE, nullptr},
        {"two usable", JOYKIND_AUTO, {Stick(2, 2), Stick(2, 0)}, JOYKIND_2AXIS, two},
        {"second has one axis, no button", JOYKIND_AUTO, {Stick(2, 2), Stick(1, 0)}, JOYKIND_4AXIS,
            four},
        {"first has one axis and a button", JOYKIND_AUTO, {Stick(1, 1), Stick(0, 1)}, JOYKIND_2AXIS,
            two},
        {"first has one axis, no button", JOYKIND_AUTO, {Stick(1, 0), Stick(2, 0)}, JOYKIND_4AXIS_2,
            four_2},
        {"first has a button, second unusable", JOYKIND_AUTO, {Stick(1, 1), Stick(1, 0)},
            JOYKIND_4AXIS, four},
        {"neither has anything", JOYKIND_AUTO, {Stick(1, 0), Stick(1, 0)}, JOYKIND_AUTO, nullptr},
        {"first does not open", JOYKIND_AUTO, {closed, Stick(2, 2)}, JOYKIND_4AXIS_2, four_2},
        {"first does not open, second unusable", JOYKIND_AUTO, {closed, Stick(0, 0)}, JOYKIND_AUTO,
            nullptr},
        {"asked for fcs", JOYKIND_FCS, {}, JOYKIND_FCS, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string log = Prepare(c.asked, c.sticks);
        EXPECT_EQ(gameport_type, c.resolved);
        for (const char* line : {two, four, four_2})
            EXPECT_EQ(log.find(line) != std::string::npos, c.log == line) << log;
        // The groups poll: SDL's joystick events are switched off.
        EXPECT_EQ(m_host.events_enabled, c.sticks.empty());
    }
}

// The groups of each type: which emulated sticks become present, the host
// joysticks they keep open and their log lines.
TEST_F(MapperJoystick, GroupsPerType)
{
    FakeStick closed = Stick(2, 2);
    closed.opens = false;
    struct Case {
        JoystickKind kind;
        std::vector<FakeStick> sticks;
        bool stick_1_present;
        int handles_open;
        const char* using_line; // the first group's log line
    };
    const Case cases[] = {
        {JOYKIND_NONE, {Stick(2, 2)}, false, 0, nullptr},
        {JOYKIND_2AXIS, {Stick(2, 2)}, false, 1,
            "Using joystick Pad with 2 axes, 2 buttons and 0 hat(s)\n"},
        {JOYKIND_2AXIS, {Stick(2, 2), Stick(3, 4)}, true, 2,
            "Using joystick Pad with 3 axes, 4 buttons and 0 hat(s)\n"},
        {JOYKIND_4AXIS, {Stick(4, 4)}, true, 1,
            "Using joystick Pad with 4 axes, 4 buttons and 0 hat(s)\n"},
        {JOYKIND_FCS, {closed}, true, 0, nullptr},
        {JOYKIND_CH, {Stick(4, 6, 2)}, true, 1,
            "Using joystick Pad with 4 axes, 6 buttons and 2 hat(s)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        GAMEPORT_SetStickEnabled(0, false);
        GAMEPORT_SetStickEnabled(1, false);
        const std::string log = Prepare(c.kind, c.sticks);
        EXPECT_EQ(GAMEPORT_StickEnabled(0), c.kind != JOYKIND_NONE);
        EXPECT_EQ(GAMEPORT_StickEnabled(1), c.stick_1_present);
        EXPECT_EQ(m_host.open_handles, c.handles_open);
        if (c.using_line)
            EXPECT_NE(log.find(c.using_line), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("Using joystick"), std::string::npos) << log;
    }
}

// "buttonwrap" folds the host's buttons onto the emulated ones; at most 16
// host buttons are polled then. Each row holds one host button down.
TEST_F(MapperJoystick, HostButtonsFoldOntoTheEmulatedOnes)
{
    struct Case {
        const char* why;
        JoystickKind kind;
        int host_buttons;
        int held;
        const char* port; // stick 0 buttons 0, 1, stick 1 buttons 0, 1
    };
    const Case cases[] = {
        {"6 buttons on 2: button 0", JOYKIND_2AXIS, 6, 0, "1000"},
        {"button 2 onto list 0", JOYKIND_2AXIS, 6, 2, "1000"},
        {"button 4 onto list 0", JOYKIND_2AXIS, 6, 4, "1000"},
        {"button 1 onto list 1", JOYKIND_2AXIS, 6, 1, "0100"},
        {"button 3 onto list 1", JOYKIND_2AXIS, 6, 3, "0100"},
        {"button 5 onto list 1", JOYKIND_2AXIS, 6, 5, "0100"},
        {"20 buttons: 15 is polled", JOYKIND_4AXIS, 20, 15, "0001"},
        {"20 buttons: 16 is not", JOYKIND_4AXIS, 20, 16, "0000"},
        {"20 buttons: 19 is not", JOYKIND_4AXIS, 20, 19, "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Prepare(c.kind, {Stick(2, c.host_buttons)});
        m_host.sticks[0].down[size_t(c.held)] = true;
        MAPPER_PollJoysticks();
        EXPECT_EQ(Buttons(ReadPort()), c.port);
        m_host.sticks[0].down[size_t(c.held)] = false;
        MAPPER_PollJoysticks();
        EXPECT_EQ(Buttons(ReadPort()), "0000") << "released";
    }
    // Two button lists: the default "stick_0 button 2" has no list to sit on.
    Prepare(JOYKIND_2AXIS, {Stick(2, 6)});
    EXPECT_EQ(Binds("jbutton_0_1"), (std::vector<std::string> {"stick_0 button 1"}));
    EXPECT_TRUE(Binds("jbutton_0_2").empty());
}

TEST_F(MapperJoystick, AutofireTogglesAHeldButtonEveryPoll)
{
    struct Case {
        bool autofire;
        const char* polls; // stick 0 button 0 after each of four polls
    };
    for (const Case& c : {Case {true, "1010"}, Case {false, "1111"}}) {
        SCOPED_TRACE(c.autofire);
        gameport_autofire = c.autofire;
        Prepare(JOYKIND_2AXIS, {Stick(2, 2)});
        m_host.sticks[0].down[0] = true;
        std::string got;
        for (int poll = 0; poll < 4; ++poll) {
            MAPPER_PollJoysticks();
            got += GAMEPORT_ButtonDown(0, 0) ? '1' : '0';
        }
        EXPECT_EQ(got, c.polls);
    }
}

// Host axes, each row a sequence of positions of one host axis, then what
// the game port holds.
TEST_F(MapperJoystick, HostAxesDriveTheWiredSticks)
{
    struct Case {
        const char* why;
        JoystickKind kind;
        std::vector<FakeStick> sticks;
        size_t host;
        int axis;
        std::vector<int16_t> positions;
        int port_axis; // 0 stick 0 X, 1 stick 0 Y, 2 stick 1 X, 3 stick 1 Y
        float want;
    };
    const Case cases[] = {
        {"full left", JOYKIND_2AXIS, {Stick(2, 2)}, 0, 0, {-32768}, 0, -FULL},
        {"right, still right at the next poll", JOYKIND_2AXIS, {Stick(2, 2)}, 0, 0, {20000, 20000},
            0, 20000 / 32768.0f},
        {"+20000 to -20000: the release comes first", JOYKIND_2AXIS, {Stick(2, 2)}, 0, 1,
            {20000, -20000}, 1, -20000 / 32768.0f},
        {"back to the centre", JOYKIND_2AXIS, {Stick(2, 2)}, 0, 1, {20000, 1}, 1, 0.0f},
        {"4axis: axis 3 is stick 1 Y", JOYKIND_4AXIS, {Stick(4, 4)}, 0, 3, {-16384}, 3, -0.5f},
        {"4axis_2: host 1 drives stick 0", JOYKIND_4AXIS_2, {Stick(2, 2), Stick(4, 4)}, 1, 0,
            {32767}, 0, FULL},
        {"4axis_2: host 1 axis 2 is stick 1 X", JOYKIND_4AXIS_2, {Stick(2, 2), Stick(4, 4)}, 1, 2,
            {-32768}, 2, -FULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Prepare(c.kind, c.sticks);
        for (int16_t position : c.positions) {
            m_host.sticks[c.host].axis[size_t(c.axis)] = position;
            MAPPER_PollJoysticks();
        }
        EXPECT_FLOAT_EQ(ReadPort().axes[c.port_axis], c.want);
    }
    // Host 0 under 4axis_2 moves nothing.
    Prepare(JOYKIND_4AXIS_2, {Stick(2, 2), Stick(4, 4)});
    m_host.sticks[0].axis[0] = 32767;
    MAPPER_PollJoysticks();
    EXPECT_FLOAT_EQ(GAMEPORT_AxisX(0), 0.0f);
}

// The flight-control stick's hat becomes stick 1's Y position; a diagonal
// depends on where stick 1 Y stood.
TEST_F(MapperJoystick, FcsHatSetsStickOneY)
{
    struct Case {
        const char* why;
        std::vector<uint8_t> hats; // SDL hat values, one per poll
        float want;
    };
    const Case cases[] = {
        {"centre", {0}, 1.0f},
        {"up", {SDL_HAT_UP}, -1.0f},
        {"up, then up and right", {SDL_HAT_UP, SDL_HAT_RIGHTUP}, -0.5f},
        {"centre straight to up and right", {0, SDL_HAT_RIGHTUP}, -1.0f},
        {"right", {SDL_HAT_RIGHT}, -0.5f},
        {"down", {SDL_HAT_DOWN}, 0.0f},
        {"left", {SDL_HAT_LEFT}, 0.5f},
        {"down, then down and left", {SDL_HAT_DOWN, SDL_HAT_LEFTDOWN}, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Prepare(JOYKIND_FCS, {Stick(3, 4, 1)});
        EXPECT_FLOAT_EQ(GAMEPORT_AxisY(1), 1.0f) << "the hat's centre from the start";
        for (uint8_t hat : c.hats) {
            m_host.sticks[0].hat[0] = hat;
            MAPPER_PollJoysticks();
        }
        EXPECT_FLOAT_EQ(GAMEPORT_AxisY(1), c.want);
    }
}

// CH sticks code their hat and extra buttons on the four buttons; the lowest
// code wins (buttons read pressed where the code's bits are clear).
TEST_F(MapperJoystick, ChCodesOnTheFourButtons)
{
    struct Case {
        const char* why;
        std::vector<int> held;
        uint8_t hat;
        const char* port;
    };
    const Case cases[] = {
        {"nothing: code 15", {}, 0, "0000"},
        {"button 0: code 7", {0}, 0, "1000"},
        {"button 4: code 5", {4}, 0, "1010"},
        {"hat up: code 0", {}, SDL_HAT_UP, "1111"},
        {"button 4 with the hat down: code 1", {4}, SDL_HAT_DOWN, "1110"},
        {"hat left: code 3", {}, SDL_HAT_LEFT, "1100"},
        {"buttons 1 and 3: code 11", {1, 3}, 0, "0100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Prepare(JOYKIND_CH, {Stick(4, 6, 1)});
        for (int button : c.held)
            m_host.sticks[0].down[size_t(button)] = true;
        m_host.sticks[0].hat[0] = c.hat;
        MAPPER_PollJoysticks();
        EXPECT_EQ(Buttons(ReadPort()), c.port);
    }
}

// Mapper-file tokens: numbers outside what the group has, negative ones and
// the placeholder's prefix make no bind.
TEST_F(MapperJoystick, TokensOutsideTheGroupMakeNoBind)
{
    Prepare(JOYKIND_4AXIS, {Stick(4, 4, 1)});
    struct Case {
        const char* token;
        const char* bind; // ConfigText of the bind made, or none
    };
    const Case cases[] = {
        {"stick_0 axis 3 1", "stick_0 axis 3 1"}, {"STICK_0 AXIS 2 0", "stick_0 axis 2 0"},
        {"stick_0 axis 4 0", nullptr}, {"stick_0 axis -1 1", nullptr},
        {"stick_0 button 3", "stick_0 button 3"}, {"stick_0 button 4", nullptr},
        {"stick_0 button -1", nullptr}, {"stick_0 button 99999999999", nullptr},
        {"stick_0 hat 0 6", "stick_0 hat 0 2"}, // the first direction present
        {"stick_0 hat 0 0", nullptr}, {"stick_0 hat 0 -1", nullptr}, {"stick_0 hat 0 16", nullptr},
        {"stick_0 hat 1 1", nullptr}, {"stick_0 wheel 1", nullptr},
        {"stick_1 button 0", nullptr}, // the placeholder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        MAPPER_ParseBindLine(std::string("jbutton_1_1 \"") + c.token + "\"");
        const std::vector<std::string> binds = Binds("jbutton_1_1");
        if (c.bind) {
            ASSERT_EQ(binds.size(), 1u);
            EXPECT_EQ(binds[0], c.bind);
        } else {
            EXPECT_TRUE(binds.empty());
        }
        while (!MAPPER_FindEvent("jbutton_1_1")->Binds().empty()) {
            CBind* bind = MAPPER_FindEvent("jbutton_1_1")->Binds().front();
            MAPPER_FindEvent("jbutton_1_1")->RemoveBind(bind);
            delete bind;
        }
    }

    // Without "buttonwrap" a host joystick without buttons has no button
    // list: no token binds and no host button folds anywhere.
    gameport_button_wrap = false;
    Prepare(JOYKIND_2AXIS, {Stick(2, 0)});
    EXPECT_TRUE(Binds("jbutton_0_0").empty());
    mapper_virtual_sticks[0].buttons[0] = true;
    MAPPER_PollJoysticks();
    EXPECT_FALSE(GAMEPORT_ButtonDown(0, 0));
}

// The editor's Add: host joystick events of the group's own stick make binds;
// axes only when pushed at least 25000 away from the centre.
TEST_F(MapperJoystick, HostEventsBecomeBindsForTheEditor)
{
    Prepare(JOYKIND_2AXIS, {Stick(2, 6, 1)});
    CBindGroup* group = MAPPER_BindGroups()[1];
    auto axis = [](int stick, int number, int value) {
        SDL_Event event {};
        event.type = SDL_JOYAXISMOTION;
        event.jaxis.which = uint8_t(stick);
        event.jaxis.axis = uint8_t(number);
        event.jaxis.value = int16_t(value);
        return event;
    };
    SDL_Event button {};
    button.type = SDL_JOYBUTTONDOWN;
    button.jbutton.button = 5;
    SDL_Event hat {};
    hat.type = SDL_JOYHATMOTION;
    hat.jhat.value = SDL_HAT_LEFTDOWN;
    SDL_Event hat_1 = hat;
    hat_1.jhat.hat = 1;
    struct Case {
        const char* why;
        SDL_Event event;
        const char* display; // DisplayText of the bind, or none
    };
    const Case cases[] = {
        {"axis at 24999", axis(0, 0, 24999), nullptr},
        {"axis at -24999", axis(0, 1, -24999), nullptr},
        {"axis at 25000", axis(0, 0, 25000), "Pad Axis 0+"},
        {"axis at -25000", axis(0, 1, -25000), "Pad Axis 1-"},
        {"axis beyond the emulated two", axis(0, 2, 32767), nullptr},
        {"another host stick", axis(1, 0, 32767), nullptr},
        {"button 5 folds onto 1", button, "Pad Button 1"},
        {"hat down and left: down", hat, "Pad Hat 0 down"},
        {"hat 1", hat_1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CBind* bind = group->BindFromHostEvent(c.event);
        if (c.display) {
            ASSERT_NE(bind, nullptr);
            EXPECT_EQ(bind->DisplayText(), c.display);
            delete bind;
        } else {
            EXPECT_EQ(bind, nullptr);
            delete bind;
        }
    }
    // A group whose joystick is missing names it so.
    FakeStick closed = Stick(2, 2);
    closed.opens = false;
    Prepare(JOYKIND_2AXIS, {closed});
    EXPECT_STREQ(MAPPER_BindGroups()[1]->DisplayPrefix(), "[missing joystick]");
}

// The editor's direct mode: host joystick events straight to the game port.
TEST_F(MapperJoystick, HostEventsGoStraightToThePortInTheDirectMode)
{
    auto event_of = [](uint8_t type, uint8_t number, int value) {
        SDL_Event event {};
        event.type = type;
        if (type == SDL_JOYAXISMOTION) {
            event.jaxis.axis = number;
            event.jaxis.value = int16_t(value);
        } else if (type == SDL_JOYHATMOTION) {
            event.jhat.hat = number;
            event.jhat.value = uint8_t(value);
        } else {
            event.jbutton.button = number;
        }
        return event;
    };
    struct Case {
        const char* why;
        JoystickKind kind;
        std::vector<SDL_Event> events;
        const char* buttons;
        int port_axis;
        float want;
    };
    const Case cases[] = {
        {"2axis: axis 1 is Y, button 3 is 1", JOYKIND_2AXIS,
            {event_of(SDL_JOYAXISMOTION, 1, -16384), event_of(SDL_JOYBUTTONDOWN, 3, 0)}, "0100", 1,
            -0.5f},
        {"4axis: axis 3, button 3 on stick 1", JOYKIND_4AXIS,
            {event_of(SDL_JOYAXISMOTION, 3, 16384), event_of(SDL_JOYBUTTONDOWN, 3, 0)}, "0001", 3,
            0.5f},
        {"fcs: the hat left", JOYKIND_FCS, {event_of(SDL_JOYHATMOTION, 0, SDL_HAT_LEFT)}, "0000", 3,
            0.5f},
        {"ch: button 2 is code 4", JOYKIND_CH, {event_of(SDL_JOYBUTTONDOWN, 2, 0)}, "0010", 0,
            0.0f},
        {"ch: button 2 and hat 0 left, code 3", JOYKIND_CH,
            {event_of(SDL_JOYBUTTONDOWN, 2, 0), event_of(SDL_JOYHATMOTION, 0, SDL_HAT_LEFT)},
            "1100", 0, 0.0f},
        // Straight from right to up: right is let go, code 15 is left.
        {"ch: hat 0 right then up", JOYKIND_CH,
            {event_of(SDL_JOYHATMOTION, 0, SDL_HAT_RIGHT),
                event_of(SDL_JOYHATMOTION, 0, SDL_HAT_UP)},
            "1111", 0, 0.0f},
        {"ch: pressed and let go", JOYKIND_CH,
            {event_of(SDL_JOYBUTTONDOWN, 5, 0), event_of(SDL_JOYBUTTONUP, 5, 0)}, "0000", 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Prepare(c.kind, {Stick(4, 6, 2)});
        for (const SDL_Event& event : c.events)
            MAPPER_DispatchEvent(event);
        const Port port = ReadPort();
        EXPECT_EQ(Buttons(port), c.buttons);
        EXPECT_FLOAT_EQ(port.axes[c.port_axis], c.want);
    }
}

// No host joystick: a key bound to the stick's left moves it at the next
// poll, and a guest timing port 201h sees the short pulse of the far left.
TEST_F(MapperJoystick, KeyOnTheStickReachesPort201)
{
    IO_Initialize();
    PAGING_Initialize();
    MEM_Initialize(16);
    reg_flags = 2;
    cpu_cycles_per_tick = 10000;
    cpu_tick_cycles_left = cpu_cycles_per_tick;
    cpu_slice_cycles = 0;
    Section_prop section {"joystick"};
    section.DefineString("joysticktype", CHANGE_ALWAYS, "2axis");
    section.DefineBool("timed", CHANGE_ALWAYS, true);
    section.DefineBool("autofire", CHANGE_ALWAYS, false);
    section.DefineBool("swap34", CHANGE_ALWAYS, false);
    section.DefineBool("buttonwrap", CHANGE_ALWAYS, false);
    PIC_Startup(&section);
    GAMEPORT_Startup(&section);
    ASSERT_EQ(gameport_type, JOYKIND_2AXIS);

    Prepare(gameport_type, {});
    MAPPER_ParseBindLine("jaxis_0_0- \"key 97\"");
    SDL_Event key {};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_a;
    MAPPER_DispatchEvent(key);
    EXPECT_FLOAT_EQ(GAMEPORT_AxisX(0), 0.0f) << "not before the poll";
    MAPPER_PollJoysticks();
    EXPECT_NEAR(GAMEPORT_AxisX(0), -1.0f, 1e-4);

    // The port's axis bits after a write, read every 0.01 ms of emulated time.
    // Port accesses between slices cost no emulated time.
    auto in = [] {
        const int32_t slice = cpu_slice_cycles;
        const auto value = uint8_t(IO_PortReadByte(0x201));
        cpu_slice_cycles = slice;
        return value;
    };
    const int32_t slice = cpu_slice_cycles;
    IO_PortWriteByte(0x201, 0);
    cpu_slice_cycles = slice;
    double x_fell = -1, y_fell = -1;
    for (double t = 0; t < 2.0; t += 0.01) {
        const uint8_t value = in();
        if (x_fell < 0 && !(value & 1))
            x_fell = t;
        if (y_fell < 0 && !(value & 2))
            y_fell = t;
        EMULATED_RunFor(0.01);
    }
    // 24.2 us at the far left, 0.684 ms at the centre.
    EXPECT_GE(x_fell, 0.0);
    EXPECT_LT(x_fell, 0.05);
    EXPECT_NEAR(y_fell, 0.684, 0.02);

    key.type = SDL_KEYUP;
    MAPPER_DispatchEvent(key);
    MAPPER_PollJoysticks();
    EXPECT_FLOAT_EQ(GAMEPORT_AxisX(0), 0.0f);
    section.RunShutdowns(true);
    MEM_Shutdown();
    cpu_tick_cycles_left = cpu_cycles_per_tick = 3000;
    cpu_slice_cycles = 0;
}
