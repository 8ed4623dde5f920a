/*
 * Checks the message table: defining and looking up texts, saving them to a language file, loading
 * them back and choosing that file at startup. The table is shared by the whole process and
 * outlives each test, so the tests use keys of their own. Loading replaces texts already defined,
 * whereas a second definition does not.
 */
#include "config/messages.h"

#include <string>

#include <gtest/gtest.h>

#include "config/arguments.h"
#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/section.h"
#include "support/temp_folder.h"

TEST(Messages, DefineLookupRedefine)
{
    MESSAGES_Define("MSGTEST_A", "x");
    // A second definition of a key is ignored, so the first text stays; only MESSAGES_Redefine
    // replaces it. Keys are compared with their case.
    MESSAGES_Define("MSGTEST_A", "y");
    EXPECT_STREQ(MESSAGES_Lookup("MSGTEST_A"), "x");
    EXPECT_STREQ(MESSAGES_Lookup("msgtest_a"), "Message not Found!\n");
    MESSAGES_Redefine("MSGTEST_A", "z");
    EXPECT_STREQ(MESSAGES_Lookup("MSGTEST_A"), "z");
}

TEST(Messages, RedefinedKeyMovesToTheEnd)
{
    TempFolder folder;
    MESSAGES_Define("MSGTEST_FIRST", "1");
    MESSAGES_Define("MSGTEST_SECOND", "2");
    // The file follows the table's order, so the redefined first key must now be written after the
    // second.
    MESSAGES_Redefine("MSGTEST_FIRST", "one");
    const std::string path = folder.File("out.lng");
    ASSERT_TRUE(MESSAGES_SaveFile(path));
    const std::string saved = ReadWholeFile(path);
    EXPECT_LT(saved.find(":MSGTEST_SECOND\n2\n.\n"), saved.find(":MSGTEST_FIRST\none\n.\n"));
    EXPECT_FALSE(MESSAGES_SaveFile(folder.File("missing/out.lng")));
}

TEST(Messages, LanguageFileFormat)
{
    TempFolder folder;
    struct Case {
        const char* file;
        const char* key;
        const char* text;
    };
    // A text runs from its key to a line holding just a dot, and the line feed before that dot is
    // not part of it: "a", an empty line and the dot give "a\n". Without the dot nothing is
    // stored.
    const Case cases[] = {
        {":L_HELLO\nHi\nthere\n.\n", "L_HELLO", "Hi\nthere"},
        {":L_EMPTY\n.\n", "L_EMPTY", ""},
        {":L_TWO\na\n\n.\n", "L_TWO", "a\n"},
        {":L_CRLF\r\nline one\r\nline two\r\n.\r\n", "L_CRLF", "line one\nline two"},
        // A second '.' without a new key stores the key again with everything since ':'.
        {":L_AGAIN\nfirst\n.\nmore\n.\n", "L_AGAIN", "first\nmore"},
        {":L_OPEN\nnever closed\n", "L_OPEN", "Message not Found!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        MESSAGES_LoadFile(folder.Write("lang.lng", c.file));
        EXPECT_STREQ(MESSAGES_Lookup(c.key), c.text);
    }
}

TEST(Messages, RoundTripWithLongTexts)
{
    TempFolder folder;
    const std::string long_line(3000, 'l'); // longer than one 2047-byte piece
    const std::string many_lines = [] {
        std::string text;
        while (text.size() < 25000)
            text += "forty characters of message text here..\n";
        return text;
    }();
    MESSAGES_Define("RT_PLAIN", "two\nlines");
    MESSAGES_Define("RT_TRAILING", "ends with a line feed\n");
    MESSAGES_Define("RT_LONG_LINE", long_line);
    MESSAGES_Define("RT_HUGE", many_lines);
    const std::string path = folder.File("all.lng");
    ASSERT_TRUE(MESSAGES_SaveFile(path));
    // Changed after saving, so the old text can come back only from the file.
    MESSAGES_Redefine("RT_PLAIN", "changed");
    MESSAGES_LoadFile(path);

    EXPECT_STREQ(MESSAGES_Lookup("RT_PLAIN"), "two\nlines");
    EXPECT_STREQ(MESSAGES_Lookup("RT_TRAILING"), "ends with a line feed\n");
    // A line is read in pieces of at most 2047 bytes, each taken as a line.
    EXPECT_EQ(
        MESSAGES_Lookup("RT_LONG_LINE"), long_line.substr(0, 2047) + "\n" + long_line.substr(2047));
    // A message text holds at most 20479 characters; the rest is cut.
    EXPECT_EQ(MESSAGES_Lookup("RT_HUGE"), many_lines.substr(0, 20479));
}

TEST(Messages, MissingFileIsFatal)
{
    EXPECT_THROW(MESSAGES_LoadFile("/nonexistent/quarvo.lng"), FatalError);
    EXPECT_STREQ(fatal_error_text, "MSG:Can't load messages: /nonexistent/quarvo.lng\n");
}

TEST(Messages, StartupPrefersTheLangSwitch)
{
    TempFolder folder;
    const std::string by_switch = folder.Write("switch.lng", ":ST_WHO\nswitch\n.\n");
    const std::string by_property = folder.Write("property.lng", ":ST_WHO\nproperty\n.\n");

    struct Case {
        std::string tail;
        const char* expected;
    };
    const Case cases[] = {
        {"-lang " + by_switch, "switch"},
        {"-lang \"\"", "none"},           // an empty value loads nothing
        {"-noconsole -lang", "property"}, // -lang without a value: the property decides
        {"", "property"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        // Resets the text left by the previous round; otherwise "none" could not show that an
        // empty value loads nothing.
        MESSAGES_Redefine("ST_WHO", "none");
        ArgumentList args = ArgumentList::FromCommandTail("quarvo", c.tail);
        ConfigRegistry registry(&args);
        config_registry = &registry;
        Section_prop* main = registry.AddPropertySection("quarvo", nullptr);
        main->DefinePath("language", CHANGE_ALWAYS, "")->ParseValue(by_property);
        MESSAGES_Startup(main);
        EXPECT_STREQ(MESSAGES_Lookup("ST_WHO"), c.expected);
        // A -lang switch that had a value must be gone from the arguments after startup. The rows
        // without a file name are exempt.
        EXPECT_FALSE(args.HasSwitch("-lang") && c.tail.find(".lng") != std::string::npos);
        // The registry is local to this round, so the global is cleared before it goes away.
        config_registry = nullptr;
    }
}
