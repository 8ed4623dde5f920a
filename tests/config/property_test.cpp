/*
 * Feeds text to configuration properties and checks three results together: what ParseValue
 * returns, what is stored, and the exact warning on standard output. A section's Define calls hand
 * out the properties as pointers; the tests set limits on them, parse through the pointer and read
 * back mostly through the section by name. Table rows run in order on the same property, so a row
 * can depend on the value left by the row before. The path test also sets config_file_dir, a
 * global, and clears it when its table is done.
 */
#include <string>

#include <gtest/gtest.h>

#include "config/config_registry.h"
#include "config/messages.h"
#include "config/section.h"

namespace {
// Runs fn and returns what it logged.
template <typename Fn> std::string Logged(Fn fn)
{
    // GoogleTest permits one active capture of standard output at a time, so fn must not start its
    // own.
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}
} // namespace

TEST(Property, IntRangeClampsWithWarning)
{
    Section_prop section("quarvo");
    Prop_int* memsize = section.DefineInt("memsize", CHANGE_WHEN_IDLE, 16);
    memsize->SetMinMax(1, 63);
    struct Case {
        const char* text;
        int32_t stored;
        const char* log;
    };
    // A number out of range still counts as accepted: 64 is stored as 63, a warning is printed and
    // ParseValue returns true. The boundaries themselves, 1 and 63, pass without a warning.
    const Case cases[] = {
        {"64", 63,
            "64 is outside the allowed range 1-63 for variable: memsize.\n"
            "It has been set to the closest boundary: 63.\n"},
        {"0", 1,
            "0 is outside the allowed range 1-63 for variable: memsize.\n"
            "It has been set to the closest boundary: 1.\n"},
        {"63", 63, ""},
        {"1", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool result = false;
        EXPECT_EQ(Logged([&] { result = memsize->ParseValue(c.text); }), c.log);
        EXPECT_TRUE(result);
        EXPECT_EQ(section.ReadInt("memsize"), c.stored);
    }
    // A text that is no number changes nothing and says nothing.
    EXPECT_EQ(Logged([&] { EXPECT_FALSE(memsize->ParseValue("lots")); }), "");
    // The 1 is what the last table row stored, which shows that the refused text left it alone.
    EXPECT_EQ(section.ReadInt("memsize"), 1);
}

TEST(Property, IntWithoutRangeTakesAnything)
{
    Section_prop section("s");
    Prop_int* any = section.DefineInt("any", CHANGE_ALWAYS, 0);
    EXPECT_TRUE(any->ParseValue("-123456"));
    EXPECT_EQ(section.ReadInt("any"), -123456);
}

TEST(Property, RefusedValuesFallBackToDefault)
{
    Section_prop section("sblaster");
    Prop_int* rate = section.DefineInt("rate", CHANGE_ONLY_AT_START, 44100);
    // Allowed values are written as text in the property's own notation, so "220" in the hex list
    // below matches the default 0x220.
    rate->SetAllowedValues({"44100", "22050"});
    Prop_hex* base = section.DefineHex("sbbase", CHANGE_WHEN_IDLE, 0x220);
    base->SetAllowedValues({"220", "240", "260"});
    Prop_string* cycles = section.DefineString("cycles", CHANGE_ALWAYS, "auto");
    // "%u" admits an unsigned number: "3000" is accepted though it is not listed, while "fast" is
    // refused.
    cycles->SetAllowedValues({"auto", "fixed", "max", "%u"});
    Prop_bool* flag = section.DefineBool("flag", CHANGE_ALWAYS, false);

    struct Case {
        Property* property;
        const char* text;
        bool result;
        const char* stored;
        const char* log;
    };
    // Order matters here. A row with a good value comes before the refused ones, so a return to
    // the default is visible: rate holds 22050 when "12345" puts it back to 44100, and flag holds
    // true when "no" puts it back to false.
    const Case cases[] = {
        {rate, "22050", true, "22050", ""},
        {rate, "12345", false, "44100",
            "\"12345\" is not a valid value for variable: rate.\n"
            "It might now be reset to the default value: 44100\n"},
        {base, "240", true, "240", ""},
        {base, "abc0", false, "220",
            "\"abc0\" is not a valid value for variable: sbbase.\n"
            "It might now be reset to the default value: 220\n"},
        {base, "zz", false, "220", // no number offers 0, which is not allowed
            "\"0\" is not a valid value for variable: sbbase.\n"
            "It might now be reset to the default value: 220\n"},
        {cycles, "FIXED", true, "fixed", ""},
        {cycles, "3000", true, "3000", ""},
        {cycles, "fast", false, "auto",
            "\"fast\" is not a valid value for variable: cycles.\n"
            "It might now be reset to the default value: auto\n"},
        {flag, "on", true, "true", ""},
        {flag, "no", false, "false", // an unknown word keeps the default
            "\"no\" is not a valid value for variable: flag.\n"
            "It might now be reset to the default value: false\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property->Name()) + "=" + c.text);
        // Starts as the opposite of the expected result, so the check below cannot pass unless
        // ParseValue assigned it.
        bool result = !c.result;
        EXPECT_EQ(Logged([&] { result = c.property->ParseValue(c.text); }), c.log);
        EXPECT_EQ(result, c.result);
        // Comparing as text lets one table cover int, hex, string and bool properties.
        EXPECT_EQ(c.property->GetValue().ToString(), c.stored);
    }
}

TEST(Property, PathResolvesAgainstConfigFolder)
{
    Section_prop section("quarvo");
    Prop_path* captures = section.DefinePath("captures", CHANGE_ALWAYS, "capture");
    // Before the first parse the default is returned as it is, with no folder in front.
    EXPECT_EQ(captures->ResolvedPath(), "capture");

    struct Case {
        const char* folder;
        const char* text;
        bool result;
        const char* resolved;
    };
    // A relative path is joined to the folder with a slash, an absolute one ignores the folder,
    // and an empty folder adds nothing. Empty text returns false, yet it still replaces the stored
    // text and leaves the resolved path empty.
    const Case cases[] = {
        {"/home/u/cfg", "capture", true, "/home/u/cfg/capture"},
        {"/home/u/cfg", "/var/caps", true, "/var/caps"},
        {"", "capture", true, "capture"},
        {"/home/u/cfg", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.text);
        // Set before the parse, so that parsing and resolving both see this row's folder.
        config_file_dir = c.folder;
        EXPECT_EQ(captures->ParseValue(c.text), c.result);
        EXPECT_EQ(captures->ResolvedPath(), c.resolved);
        EXPECT_EQ(section.ReadString("captures"), c.text); // the text is kept as typed
    }
    // The global outlives this test, so a folder left here would change how later tests resolve
    // relative paths.
    config_file_dir.clear();

    // The tilde check is skipped when HOME is unset. With HOME=/home/u, "~/caps" resolves to
    // "/home/u/caps".
    const char* home = getenv("HOME");
    if (home) {
        EXPECT_TRUE(captures->ParseValue("~/caps"));
        EXPECT_EQ(captures->ResolvedPath(), std::string(home) + "/caps");
    }
}

namespace {
// "cycles" as the machine declares it: a type word and the rest as parameters.
struct CyclesFixture : testing::Test {
    CyclesFixture()
    {
        cycles = section.DefineMultiValueRemainder("cycles", CHANGE_ALWAYS, " ");
        Prop_string* type = cycles->SubSection()->DefineString("type", CHANGE_ALWAYS, "auto");
        type->SetAllowedValues({"auto", "fixed", "max", "%u"});
        // At this point "type" is the one part defined; "parameters" is added after the parse and
        // starts from its own empty default.
        cycles->ParseValue("auto");
        cycles->SubSection()->DefineString("parameters", CHANGE_ALWAYS, "");
    }
    // The parts live in the property's own subsection, so they are not looked up by name in the
    // outer section.
    std::string Part(const char* name) const { return cycles->SubSection()->ReadString(name); }

    Section_prop section {"cpu"};
    Prop_multival_remain* cycles;
};
} // namespace

TEST_F(CyclesFixture, SplitsTypeAndRemainder)
{
    struct Case {
        const char* text;
        bool result;
        const char* own;
        const char* type;
        const char* parameters;
    };
    // The first word goes to "type" and what follows the separators goes unsplit to "parameters":
    // "  fixed   4000" gives "fixed" and "4000", while the property's own text keeps its blanks.
    // "3000" has no remainder, which clears the earlier "4000". The two refused rows reset the own
    // text to "auto" but leave the parts at "3000" and "", so they rely on the row before them.
    const Case cases[] = {
        {"max 105% limit 50000", true, "max 105% limit 50000", "max", "105% limit 50000"},
        {"  fixed   4000", true, "  fixed   4000", "fixed", "4000"},
        {"3000", true, "3000", "3000", ""},
        {"bogus 1", false, "auto", "3000", ""},  // refused: own text back to the defaults
        {"MAX 3000", false, "auto", "3000", ""}, // parts are checked before lower-casing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The capture keeps warnings from the refused rows out of the test output; their wording
        // is not checked here.
        testing::internal::CaptureStdout();
        EXPECT_EQ(cycles->ParseValue(c.text), c.result);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(section.ReadString("cycles"), c.own);
        EXPECT_EQ(Part("type"), c.type);
        EXPECT_EQ(Part("parameters"), c.parameters);
    }
    EXPECT_EQ(section.ReadMultiValueRemainder("cycles"), cycles);
    // A property with a remainder is found by both readers, whereas the plain one in
    // MultiValueWithoutRemainder gives null to the remainder reader.
    EXPECT_EQ(section.ReadMultiValue("cycles"), cycles);
}

TEST_F(CyclesFixture, SuggestsTheFirstPartsValues)
{
    const std::vector<Value>& suggested = cycles->SuggestedValues();
    // The list is the one set on "type", in its given order; cycles itself was given none. The
    // assertion stops the test before index 3 could run past a shorter list.
    ASSERT_EQ(suggested.size(), 4u);
    EXPECT_EQ(suggested[0].ToString(), "auto");
    EXPECT_EQ(suggested[3].ToString(), "%u");
}

TEST(Property, MultiValueWithoutRemainder)
{
    Section_prop section("render");
    Prop_multival* scaler = section.DefineMultiValue("scaler", CHANGE_ALWAYS, " ");
    // The false result does not mean the text was dropped: it is stored even though there is no
    // part to receive it.
    EXPECT_FALSE(scaler->ParseValue("normal2x")); // no parts yet: only its own text
    EXPECT_EQ(section.ReadString("scaler"), "normal2x");
    Prop_string* type = scaler->SubSection()->DefineString("type", CHANGE_ALWAYS, "normal2x");
    type->SetAllowedValues({"normal2x", "normal3x", "hq3x"});
    Prop_string* force = scaler->SubSection()->DefineString("force", CHANGE_ALWAYS, "");
    // The empty text is in the list because it is what "force" holds when the line has a single
    // word.
    force->SetAllowedValues({"", "forced"});

    struct Case {
        const char* text;
        bool result;
        const char* type;
        const char* force;
    };
    // The second row also shows that a missing word resets its part: "force" goes from "forced"
    // back to "".
    const Case cases[] = {
        {"normal3x forced", true, "normal3x", "forced"}, {"normal3x", true, "normal3x", ""},
        {"hq3x forced extra", true, "hq3x", "forced"}, // the rest after the last part is unused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scaler->ParseValue(c.text), c.result);
        EXPECT_EQ(scaler->SubSection()->ReadString("type"), c.type);
        EXPECT_EQ(scaler->SubSection()->ReadString("force"), c.force);
    }
    EXPECT_EQ(section.ReadMultiValueRemainder("scaler"), nullptr);
}

TEST(Property, HelpTextIsAMessage)
{
    Section_prop section("s");
    Prop_bool* odd = section.DefineBool("OddName", CHANGE_ALWAYS, true);
    // A lookup without a definition gives this placeholder text and not a null pointer. Messages
    // are shared beyond the section, so a help text defined elsewhere under the same name would
    // break this check.
    EXPECT_STREQ(odd->GetHelpText(), "Message not Found!\n");
    odd->SetHelpText("First.");
    odd->SetHelpText("Second."); // the first definition wins
    EXPECT_STREQ(odd->GetHelpText(), "First.");
    // The key is "CONFIG_" followed by the property name in upper case, so OddName becomes
    // CONFIG_ODDNAME.
    EXPECT_STREQ(MESSAGES_Lookup("CONFIG_ODDNAME"), "First.");
}
