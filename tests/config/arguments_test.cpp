/*
 * Checks ArgumentList through what a caller sees: the words left in the list, the value written to
 * the output variable and the return value. A list comes from a DOS style command tail, or from
 * argv for the host, and lookups can also take what they find out of it. One list therefore often
 * serves several checks in a row, and their order matters, as each take shortens it.
 */
#include "config/arguments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {
using Words = std::vector<std::string>;

// The program name is fixed, so a test gives only the tail.
ArgumentList Line(const std::string& tail)
{
    return ArgumentList::FromCommandTail("prog", tail);
}
} // namespace

TEST(Arguments, SplitsCommandTails)
{
    struct Case {
        const char* tail;
        Words words;
    };
    // A closing quote ends its word even with no space after it, so "c d"d gives two words. An
    // open quote runs to the end, a quote inside a word is kept, and a tab does not separate
    // words.
    const Case cases[] = {
        {"a  b \"c d\"d e", {"a", "b", "c d", "d", "e"}},
        {"\"abc", {"abc"}},
        {"x\"y", {"x\"y"}},
        {"   ", {}},
        {"\"\" x", {"", "x"}},
        {"tab\there", {"tab\there"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(Line(c.tail).Arguments(), c.words);
    }
    const char* argv[] = {"quarvo", "-conf", "my file.conf"};
    ArgumentList host = ArgumentList::FromArgv(3, argv);
    EXPECT_EQ(host.ProgramName(), "quarvo");
    EXPECT_EQ(host.Arguments(), Words({"-conf", "my file.conf"}));
    EXPECT_EQ(ArgumentList::FromArgv(0, argv).Count(), 0u);
}

TEST(Arguments, FindsAndTakesSwitches)
{
    ArgumentList args = Line("-fullscreen -conf");
    EXPECT_TRUE(args.HasSwitch("-FULLSCREEN"));
    EXPECT_FALSE(args.HasSwitch("-full"));
    std::string value = "untouched";
    // The last argument asks for removal, but a failed lookup removes nothing, so both words are
    // still counted below.
    EXPECT_FALSE(args.GetStringAfter("-conf", value, true)); // last: no value
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(args.Count(), 2u);

    args = Line("-lang de.lng -noconsole");
    EXPECT_TRUE(args.GetStringAfter("-LANG", value, true));
    EXPECT_EQ(value, "de.lng");
    EXPECT_EQ(args.Arguments(), Words({"-noconsole"}));
    EXPECT_TRUE(args.HasSwitch("-noconsole", true));
    EXPECT_EQ(args.Count(), 0u);

    // Success means that a word follows the switch, not that it is a number. The hexadecimal
    // lookup then keeps the old 2A0h, while the integer one overwrites 22050 with 0.
    args = Line("-rate 22050 -port 2A0 -bad xyz -size abc");
    int32_t number = -1;
    uint32_t hex = 7;
    EXPECT_TRUE(args.GetIntAfter("-rate", number));
    EXPECT_EQ(number, 22050);
    EXPECT_TRUE(args.GetHexAfter("-port", hex));
    EXPECT_EQ(hex, 0x2a0u);
    EXPECT_TRUE(args.GetHexAfter("-bad", hex));
    EXPECT_EQ(hex, 0x2a0u); // no hexadecimal number: unchanged
    EXPECT_TRUE(args.GetIntAfter("-size", number));
    EXPECT_EQ(number, 0);

    args = Line("-Tfoo -tbar");
    EXPECT_TRUE(args.GetPrefixed("-t", value, true)); // case-sensitive
    EXPECT_EQ(value, "bar");
    EXPECT_EQ(args.Arguments(), Words({"-Tfoo"}));
}

TEST(Arguments, RestAndJoins)
{
    std::string out;
    // Only the prefix is cut off, so the space before the next word stays. Words with spaces get
    // their quotes back.
    EXPECT_TRUE(Line("/C dir /w").GetRestAfterPrefix("/c", out));
    EXPECT_EQ(out, " dir /w");
    EXPECT_TRUE(Line("/Cdir").GetRestAfterPrefix("/C", out));
    EXPECT_EQ(out, "dir");
    EXPECT_TRUE(Line("\"/Cmy dir\" \"a b\"").GetRestAfterPrefix("/C", out));
    EXPECT_EQ(out, "\"my dir\" \"a b\"");
    // A failure here empties the output, whereas a failed JoinAll below leaves it as it was.
    EXPECT_FALSE(Line("dir").GetRestAfterPrefix("/C", out));
    EXPECT_EQ(out, "");

    EXPECT_TRUE(Line("x -c a b").GetRestAfter("-C", out));
    EXPECT_EQ(out, " a b");
    EXPECT_FALSE(Line("x").GetRestAfter("-c", out));

    EXPECT_TRUE(Line("ab c").JoinAll(out));
    EXPECT_EQ(out, "ab c");
    // Words of 2 and 1 characters give 5, one more than the joined text has.
    EXPECT_EQ(Line("ab c").JoinedLength(), 5u);
    EXPECT_EQ(Line("").JoinedLength(), 0u);
    out = "kept";
    EXPECT_FALSE(Line("").JoinAll(out));
    EXPECT_EQ(out, "kept");

    std::string nth;
    ArgumentList three = Line("a b c");
    EXPECT_TRUE(three.GetArgument(3, nth));
    EXPECT_EQ(nth, "c");
    EXPECT_FALSE(three.GetArgument(0, nth));
    EXPECT_FALSE(three.GetArgument(4, nth));
}

TEST(Arguments, AdvanceAndCollect)
{
    ArgumentList batch = ArgumentList::FromCommandTail("x.bat", "a b");
    batch.AdvanceArguments(1);
    EXPECT_EQ(batch.ProgramName(), "a");
    EXPECT_EQ(batch.Arguments(), Words({"b"}));
    // Advancing by more than the one word left empties the name too.
    batch.AdvanceArguments(2);
    EXPECT_EQ(batch.ProgramName(), "");
    EXPECT_EQ(batch.Count(), 0u);

    Words out = {"C:\\Program Files\\quarvo.exe"};
    // The entry already in the output is quoted as well.
    Line("\"C:\\Program Files\\x\" -c").CollectAll(out);
    EXPECT_EQ(out, Words({"\"C:\\Program Files\\quarvo.exe\"", "\"C:\\Program Files\\x\"", "-c"}));
}

TEST(Arguments, TakeOptionWalksOptionGroups)
{
    const char* table[] = {"-r", "-wc", "-l", ""};
    ArgumentList args = Line("-wc file.conf -l");
    Words out;
    // The result is the table index plus 2: "-wc" at index 1 gives 3. Words up to the next option
    // go to the output. 0 means words before an option, 1 an empty list.
    EXPECT_EQ(args.TakeOption(table, out), 3);
    EXPECT_EQ(out, Words({"file.conf"}));
    EXPECT_EQ(args.Arguments(), Words({"-l"}));
    EXPECT_EQ(args.TakeOption(table, out), 4);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(args.TakeOption(table, out), 1);

    args = Line("plain -R x");
    EXPECT_EQ(args.TakeOption(table, out), 0); // no option first
    EXPECT_EQ(out, Words({"plain"}));
    EXPECT_EQ(args.TakeOption(table, out), 2);
    EXPECT_EQ(out, Words({"x"}));

    // With no options in the table nothing stops the walk, so "-r" is an ordinary word.
    const char* empty_table[] = {""};
    args = Line("a -r b");
    EXPECT_EQ(args.TakeOption(empty_table, out), 0);
    EXPECT_EQ(out, Words({"a", "-r", "b"}));
}
