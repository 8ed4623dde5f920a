// Hot-key registration and the on/off counting of mapper events.
#include "frontend/mapper_events.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/host_hooks.h"

namespace {
std::vector<bool> calls;
void RecordingHandler(bool pressed)
{
    calls.push_back(pressed);
}
void OtherHandler(bool) { }

CHandlerEvent* FindByButton(const char* text)
{
    for (CHandlerEvent* event : MAPPER_HandlerEvents()) {
        if (std::strcmp(event->ButtonText(), text) == 0)
            return event;
    }
    return nullptr;
}
} // namespace

TEST(MapperHotkeys, RegistrationByButtonText)
{
    const size_t before = MAPPER_HandlerEvents().size();
    MAPPER_RegisterHotkey(RecordingHandler, HK_Q, MAPPER_MOD2, "testquit", "Test Quit A");
    MAPPER_RegisterHotkey(RecordingHandler, HK_F4, MAPPER_MOD2, "testquit", "Test Quit B");
    // Same button text: dropped, whatever else differs.
    MAPPER_RegisterHotkey(OtherHandler, HK_F1, 0, "another", "Test Quit A");
    MAPPER_RegisterHotkey(OtherHandler, HK_S, MAPPER_MOD1, "averyveryverylongname", "Test Long");

    const auto& events = MAPPER_HandlerEvents();
    ASSERT_EQ(events.size(), before + 3);
    EXPECT_STREQ(events[before]->Name(), "hand_testquit");
    EXPECT_STREQ(events[before + 1]->Name(), "hand_testquit");
    EXPECT_EQ(events[before + 1]->DefaultKey(), HK_F4);
    EXPECT_EQ(events[before]->Handler(), &RecordingHandler);
    // The name is cut to 15 characters in all.
    EXPECT_STREQ(events[before + 2]->Name(), "hand_averyveryv");
    // Handler events are part of the mapper's whole event list too.
    EXPECT_EQ(MAPPER_Events().back(), events.back());
}

TEST(MapperHotkeys, FirstSourceOnLastSourceOff)
{
    MAPPER_RegisterHotkey(RecordingHandler, HK_F5, 0, "counting", "Test Counting");
    CHandlerEvent* event = FindByButton("Test Counting");
    ASSERT_NE(event, nullptr);
    calls.clear();
    event->Engage(true);
    event->Engage(true); // a second input holding the same event
    event->Disengage(true);
    EXPECT_EQ(calls, std::vector<bool>({true}));
    event->Disengage(true);
    EXPECT_EQ(calls, std::vector<bool>({true, false}));
    // A release with nothing held changes nothing.
    event->Disengage(true);
    EXPECT_EQ(calls, std::vector<bool>({true, false}));
    EXPECT_EQ(event->ActivityCount(), 0u);
}

TEST(MapperHotkeys, DefaultKeySymbols)
{
    struct Case {
        int key;
        int symbol;
    };
    // SDL 1.2 key symbols as the mapper file writes them.
    const Case cases[] = {{HK_F1, 282}, {HK_F12, 293}, {HK_RETURN, 13}, {HK_KP_MINUS, 269},
        {HK_SCROLL_LOCK, 302}, {HK_PRINT_SCREEN, 316}, {HK_PAUSE, 19}, {HK_ESCAPE2, 27},
        {HK_ESCAPE, 27}, {HK_Q, 113}, {HK_S, 115}, {-1, 0}, {21, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(MAPPER_HotkeySymbol(c.key), c.symbol);
    }
}
