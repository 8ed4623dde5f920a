// The mapper file: factory binds written and read back byte for byte, the
// liberal line syntax, key numbers in both scan-code modes, numbers outside
// the key slots, long lines and unknown events.
#include "frontend/mapper_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/host_hooks.h"
#include "frontend/mapper.h"
#include "frontend/mapper_binds.h"
#include "frontend/mapper_events.h"
#include "frontend/mapper_keyboard.h"
#include "support/temp_folder.h"

namespace {
void Ignore(bool) { }

class MapperFile : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        MAPPER_RegisterHotkey(Ignore, HK_Q, MAPPER_MOD2, "shutdown", "ShutDownAltQ");
        MAPPER_RegisterHotkey(Ignore, HK_F1, MAPPER_MOD1, "mapper", "Mapper");
        MAPPER_RegisterHotkey(Ignore, HK_F5, MAPPER_MOD1 | MAPPER_MOD2, "video", "Video");
        // Ctrl+Shift+F7 is this one's own, so the next gets no second chord.
        MAPPER_RegisterHotkey(Ignore, HK_F7, MAPPER_MOD1 | MAPPER_MOD3, "other", "Other");
        MAPPER_RegisterHotkey(Ignore, HK_F7, MAPPER_MOD1 | MAPPER_MOD2, "caprawopl", "Cap OPL");
    }
    void TearDown() override
    {
        MAPPER_SetScanCodes(false);
        MAPPER_SetBindFilePath("");
    }
    // Binds from the file at path (factory binds when there is none).
    static void Prepare(bool scan_codes, const std::string& path)
    {
        MAPPER_SetScanCodes(scan_codes);
        MAPPER_SetBindFilePath(path);
        testing::internal::CaptureStdout();
        MAPPER_PrepareBindings();
        testing::internal::GetCapturedStdout();
    }
    // Every event's binds as the file names them.
    static std::vector<std::string> AllBinds()
    {
        std::vector<std::string> all;
        for (const CEvent* event : MAPPER_Events()) {
            std::string line = event->Name();
            for (const CBind* bind : event->Binds()) {
                line += " [" + bind->ConfigText() + " m" + std::to_string(bind->modifiers)
                    + (bind->flags & BIND_HOLD ? " hold" : "") + "]";
            }
            all.push_back(line);
        }
        return all;
    }
    static std::vector<std::string> Binds(const char* name)
    {
        std::vector<std::string> texts;
        for (const CBind* bind : MAPPER_FindEvent(name)->Binds())
            texts.push_back(bind->ConfigText());
        return texts;
    }
};

TEST_F(MapperFile, FactoryBindsRoundTripInBothModes)
{
    for (bool scan_codes : {false, true}) {
        SCOPED_TRACE(scan_codes ? "scan codes" : "key symbols");
        TempFolder folder;
        Prepare(scan_codes, folder.File("none.map"));
        const std::vector<std::string> factory = AllBinds();
        MAPPER_SetBindFilePath(folder.File("first.map"));
        ASSERT_TRUE(MAPPER_WriteBindFile());

        Prepare(scan_codes, folder.File("first.map"));
        EXPECT_EQ(AllBinds(), factory);
        MAPPER_SetBindFilePath(folder.File("second.map"));
        ASSERT_TRUE(MAPPER_WriteBindFile());
        const std::string first = ReadWholeFile(folder.File("first.map"));
        EXPECT_EQ(ReadWholeFile(folder.File("second.map")), first);
        EXPECT_NE(first.find("\nkey_esc \"key 27\" \n"), std::string::npos);
        // A Ctrl+Alt+F-key hot key also takes Ctrl+Shift (mod3: both Shift
        // keys) with its F-key, which an X desktop passes to programs, where
        // no other hot key has that chord.
        EXPECT_NE(first.find("\nhand_video \"key 286 mod1 mod2\" \"key 286 mod1 mod3\" \n"),
            std::string::npos);
        EXPECT_NE(first.find("\nmod_3 \"key 303\" \"key 304\" \n"), std::string::npos);
        // An event without binds keeps its line (no joystick group takes these).
        EXPECT_NE(first.find("\njbutton_0_0 \n"), std::string::npos);
        EXPECT_NE(first.find("\nhand_other \"key 288 mod1 mod3\" \n"), std::string::npos);
        EXPECT_NE(first.find("\nhand_caprawopl \"key 288 mod1 mod2\" \n"), std::string::npos);
    }
}

TEST_F(MapperFile, LinesAndKeyNumbers)
{
    struct Row {
        const char* what;
        bool scan_codes;
        const char* line;
        const char* event;
        std::vector<std::string> binds; // config text, then modifiers and hold
    };
    const Row rows[] = {
        {"quoted with options in any case", false, "KEY_ESC \"key 27 MOD1 hold\"", "key_esc",
            {"key 27 m1 hold"}},
        {"options after the number", false, "  key_x   \"key 120 mod3 mod2 junk\"  ", "key_x",
            {"key 120 m6"}},
        // Unquoted: "key" without a number is key symbol 0; "27" is no bind.
        {"unquoted bind", false, "key_esc key 27", "key_esc", {"key 0 m0"}},
        // Only the first three letters of the group word count: "keyboard" is a
        // key token too, without a number.
        {"case of the group word", false, "key_y \"KEY 13\" keyboard", "key_y",
            {"key 13 m0", "key 0 m0"}},
        {"Up with scan codes", true, "key_up \"key 273\"", "key_up", {"key 273 m0"}},
        {"no such key symbol", false, "key_esc \"key 999\" \"key 323\"", "key_esc", {}},
        {"no such key symbol, scan codes", true, "key_esc \"key 999\"", "key_esc", {}},
        {"negative", false, "key_esc \"key -5\"", "key_esc", {}},
        {"negative, scan codes", true, "key_esc \"key -5\" \"key 27\"", "key_esc", {"key 27 m0"}},
        {"joystick token without a group", false, "jbutton_0_0 \"stick_0 button 0\"", "jbutton_0_0",
            {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        folder.Write("test.map", std::string(row.line) + "\n");
        Prepare(row.scan_codes, folder.File("test.map"));
        std::vector<std::string> binds;
        for (const CBind* bind : MAPPER_FindEvent(row.event)->Binds()) {
            binds.push_back(bind->ConfigText() + " m" + std::to_string(bind->modifiers)
                + (bind->flags & BIND_HOLD ? " hold" : ""));
        }
        EXPECT_EQ(binds, row.binds);
        // Only the named event has binds: the file replaces the factory binds.
        EXPECT_TRUE(MAPPER_FindEvent("key_a")->Binds().empty());
    }
}

TEST_F(MapperFile, UpReadsIntoItsScanCodeSlot)
{
    TempFolder folder;
    folder.Write("test.map", "key_up \"key 273\"\n");
    Prepare(true, folder.File("test.map"));
    const auto& binds = MAPPER_FindEvent("key_up")->Binds();
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(static_cast<const CKeyBind*>(binds[0])->KeySlot(), 200u);
}

TEST_F(MapperFile, LongLineKeepsEveryBind)
{
    TempFolder folder;
    std::string line = "key_a";
    std::vector<std::string> expected;
    for (int keysym = 1; line.size() < 2000; keysym = keysym % 322 + 1) {
        line += " \"key " + std::to_string(keysym) + "\"";
        expected.push_back("key " + std::to_string(keysym));
    }
    ASSERT_GE(line.size(), 2000u);
    folder.Write("long.map", line + "\n");
    Prepare(false, folder.File("long.map"));
    EXPECT_EQ(Binds("key_a"), expected);

    // Saved and read again, the binds are all still there.
    MAPPER_SetBindFilePath(folder.File("saved.map"));
    ASSERT_TRUE(MAPPER_WriteBindFile());
    Prepare(false, folder.File("saved.map"));
    EXPECT_EQ(Binds("key_a"), expected);
}

TEST_F(MapperFile, UnknownEventIsLogged)
{
    TempFolder folder;
    folder.Write("test.map", "key_nosuch \"key 27\"\nkey_b \"key 98\"\n");
    MAPPER_SetScanCodes(false);
    MAPPER_SetBindFilePath(folder.File("test.map"));
    testing::internal::CaptureStdout();
    MAPPER_PrepareBindings();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Can't find matching event for key_nosuch\n"), std::string::npos) << log;
    EXPECT_NE(log.find("MAPPER: Loading mapper settings from " + folder.File("test.map")),
        std::string::npos)
        << log;
    EXPECT_EQ(Binds("key_b"), std::vector<std::string>({"key 98"}));
}

TEST_F(MapperFile, UnwritableFileIsLogged)
{
    MAPPER_SetBindFilePath("/nonexistent/folder/quarvo.map");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(MAPPER_WriteBindFile());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Can't open /nonexistent/folder/quarvo.map for saving the mappings"),
        std::string::npos)
        << log;
}
} // namespace
