/*
 * Exercises the text helpers behind command lines and settings. Most of them edit the caller's
 * buffer in place, so the tests pass writable arrays, and a later check may work on what an
 * earlier call left. The number parsers are tested with malformed input too, because they compute
 * a result from it and report no error.
 */
#include "config/string_util.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

TEST(StringUtil, TakeSwitch)
{
    struct Case {
        const char* line;
        const char* name;
        bool found;
        const char* left;
    };
    // A switch ends at a blank, another slash or the end of the line, so "/wide" is not "/w".
    // Blanks after it go only when nothing follows: "dir /w  " leaves "dir ", but "dir /w /p"
    // keeps both blanks.
    const Case cases[] = {
        {"dir /w /p", "W", true, "dir  /p"},
        {"dir /wide", "w", false, "dir /wide"},
        {"copy a/b", "b", true, "copy a"},
        {"mount /?", "?", true, "mount "},
        {"dir /w  ", "w", true, "dir "},
        {"dir /x /w", "w", true, "dir /x "},
        {"dir /w/p", "w", true, "dir /p"},
        {"dir", "w", false, "dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.name);
        char line[64];
        strcpy(line, c.line);
        EXPECT_EQ(UTIL_TakeSwitch(line, c.name), c.found);
        EXPECT_STREQ(line, c.left);
    }
}

TEST(StringUtil, TakeWordHonoursQuotes)
{
    char line[] = "  \"my file\" x";
    char* cursor = line;
    // Each call moves the cursor past the word it returns. At the end it keeps giving an empty
    // text, not null.
    EXPECT_STREQ(UTIL_TakeWord(cursor), "my file");
    EXPECT_STREQ(UTIL_TakeWord(cursor), "x");
    EXPECT_STREQ(UTIL_TakeWord(cursor), "");
    EXPECT_STREQ(UTIL_TakeWord(cursor), "");

    // Without a closing quote the mark is an ordinary character and the blank ends the word.
    char open_quote[] = "\"abc def";
    cursor = open_quote;
    EXPECT_STREQ(UTIL_TakeWord(cursor), "\"abc");
    EXPECT_STREQ(UTIL_TakeWord(cursor), "def");
}

TEST(StringUtil, FindSwitchCutsTheWord)
{
    char line[] = "format a: /s /q";
    // The returned text stops after "/s" although "/q" follows in the buffer.
    EXPECT_STREQ(UTIL_FindSwitch(line), "/s");
    char none[] = "no switches";
    EXPECT_EQ(UTIL_FindSwitch(none), nullptr);
}

TEST(StringUtil, UncheckedNumberParsers)
{
    struct Case {
        const char* text;
        int32_t decimal;
        uint32_t hex;
    };
    // Decimal digits are character codes minus 48, unchecked: 'A' is 65 - 48 = 17, 'b' is 50 and
    // 'C' is 19, so "AbC" gives 1700 + 500 + 19 = 2219.
    const Case cases[] = {
        {"-12", -12, 0x12}, // "-" adds 0 to the hex result
        {"1a", 59, 0x1a},   // 'a' counts as the digit 49 in decimal
        {"ff", 54 * 10 + 54, 0xff},
        {"AbC", 17 * 100 + 50 * 10 + 19, 0xabc},
        {"g1", 55 * 10 + 1, 1}, // 'g' counts as 0 in hex
        {"", 0, 0},
        {"-", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UTIL_ParseDecimal(c.text), c.decimal);
        EXPECT_EQ(UTIL_ParseHex(c.text), c.hex);
    }
}

TEST(StringUtil, TrimmingAndCase)
{
    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {" \t\r\n ", ""},
        {"  a b \r\n", "a b"},
        {"\va\v", "\va\v"}, // vertical tab is not trimmed
        {"\fx\f", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        UTIL_TrimString(text);
        EXPECT_EQ(text, c.trimmed);
    }

    char spaced[] = "  word \t ";
    EXPECT_STREQ(UTIL_TrimSpace(spaced), "word");
    char mixed[] = "MiXeD 1";
    EXPECT_STREQ(UTIL_LowerCString(mixed), "mixed 1");
    // Works on the buffer already lowered by the call above.
    EXPECT_STREQ(UTIL_UpperCString(mixed), "MIXED 1");
    char path[] = "a/b/c";
    UTIL_ReplaceChar(path, '/', '\\');
    EXPECT_STREQ(path, "a\\b\\c");
}
