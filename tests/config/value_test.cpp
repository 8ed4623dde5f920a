/*
 * Checks a value that holds one of several kinds: how text is parsed into it, how it prints, and
 * when it refuses an operation. A value takes its kind from the first parse or assignment and
 * keeps it from then on, so the tables make a new value for each row. Text that cannot be parsed
 * gives false, while using the wrong kind throws.
 */
#include "config/value.h"

#include <gtest/gtest.h>

#include "config/fatal_error.h"

TEST(Value, ParseByKind)
{
    struct Case {
        const char* text;
        ValueKind kind;
        bool understood;
        const char* shown; // ToString after the parse, when understood
    };
    // Integers stop at the first character that is no digit, and a flag is read from the first
    // word alone. 4294967295 is 2^32 - 1, whose low 32 bits are all ones, hence -1. 0.125 lies
    // exactly between 0.12 and 0.13 and rounds to the even digit.
    const Case cases[] = {
        {"On", VALUE_BOOL, true, "true"},
        {" TRUE ", VALUE_BOOL, true, "true"},
        {"enabled extra", VALUE_BOOL, true, "true"},
        {"0", VALUE_BOOL, true, "false"},
        {"Disabled", VALUE_BOOL, true, "false"},
        {"42abc", VALUE_INT, true, "42"},
        {" 42", VALUE_INT, true, "42"},
        {"-17", VALUE_INT, true, "-17"},
        {"4294967295", VALUE_INT, true, "-1"}, // low 32 bits of the number read
        {"220", VALUE_HEX, true, "220"},
        {"2A0", VALUE_HEX, true, "2a0"},
        {"ffffffff", VALUE_HEX, true, "ffffffff"},
        {"1.5", VALUE_DOUBLE, true, "1.50"},
        {"3", VALUE_DOUBLE, true, "3.00"},
        {"0.125", VALUE_DOUBLE, true, "0.12"},
        {"Mixed Case", VALUE_STRING, true, "Mixed Case"},
        {"", VALUE_STRING, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Value value;
        EXPECT_EQ(value.ParseAs(c.text, c.kind), c.understood);
        EXPECT_EQ(value.Kind(), c.kind);
        EXPECT_EQ(value.ToString(), c.shown);
    }
}

TEST(Value, FailedParseKeepsNumberAndSetsKind)
{
    struct Case {
        const char* text;
        ValueKind kind;
        const char* seed; // parsed first, successfully
        const char* kept;
    };
    // Refused numbers leave the seed in place, but a refused flag becomes true. Its rows therefore
    // start from "false", since a seed of "true" would hide the change.
    const Case cases[] = {
        {"abc", VALUE_INT, "7", "7"},
        {"99999999999999999999", VALUE_INT, "7", "7"}, // does not fit 64 bits
        {" 220", VALUE_HEX, "10", "10"},               // hex does not skip blanks
        {"yes", VALUE_BOOL, "false", "true"},          // unknown words leave the flag true
        {"", VALUE_BOOL, "false", "true"},
        {"nan", VALUE_DOUBLE, "2", "2.00"},
        {"inf", VALUE_DOUBLE, "2", "2.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Value value;
        ASSERT_TRUE(value.ParseAs(c.seed, c.kind));
        // VALUE_KEEP parses with the kind the seed has already set.
        EXPECT_FALSE(value.ParseAs(c.text, VALUE_KEEP));
        EXPECT_EQ(value.ToString(), c.kept);
    }
    // A fresh value takes the kind even when the text is refused.
    Value fresh;
    EXPECT_FALSE(fresh.ParseAs("abc", VALUE_INT));
    EXPECT_EQ(fresh.Kind(), VALUE_INT);
    EXPECT_EQ(fresh.AsInt(), 0);
}

TEST(Value, KindIsFixedOnceSet)
{
    Value value;
    value = Value(int32_t(5));
    EXPECT_EQ(value.Kind(), VALUE_INT);
    EXPECT_THROW(value = Value("text"), Value::WrongType);
    // The refused assignment must leave both the kind and the number as they were.
    EXPECT_EQ(value.AsInt(), 5);
    EXPECT_THROW(value.ParseAs("1", VALUE_HEX), Value::WrongType);
    EXPECT_THROW(value.AsText(), Value::WrongType);
    EXPECT_THROW(value.AsHex(), Value::WrongType);
    EXPECT_THROW(value.AsBool(), Value::WrongType);
    EXPECT_THROW(value.AsDouble(), Value::WrongType);

    Value empty;
    // Keeping the kind needs one to keep, so a value that has none throws here instead of
    // returning false.
    EXPECT_THROW(empty.ParseAs("1", VALUE_KEEP), Value::WrongType);
    EXPECT_THROW(empty.ParseAs("1", VALUE_NONE), Value::WrongType);

    value = value; // assigning to itself changes nothing
    EXPECT_EQ(value.AsInt(), 5);
}

TEST(Value, CopiesOwnTheirText)
{
    Value original("auto");
    Value copy(original);
    // Changing the original after the copy shows whether the two share storage; the copy must
    // still read "auto".
    original.StoreText("max");
    EXPECT_STREQ(copy.AsText(), "auto");
    EXPECT_STREQ(original.AsText(), "max");
}

TEST(Value, Equality)
{
    struct Case {
        Value a;
        Value b;
        bool equal;
        const char* why;
    };
    // The constructor argument's type picks the kind: int32_t makes an int and an unsigned number
    // makes a hex. Value(int32_t(1)) and Value(1u) therefore differ although both hold 1.
    const Case cases[] = {
        {Value("Auto"), Value("auto"), false, "texts compare byte by byte"},
        {Value("auto"), Value("auto"), true, "same text"},
        {Value(int32_t(1)), Value(1u), false, "int and hex are different kinds"},
        {Value(0x220u), Value(0x220u), true, "same hex"},
        {Value(true), Value(true), true, "same flag"},
        {Value::Double(0.5), Value::Double(0.5), true, "same double"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.a.Equals(c.b), c.equal);
    }
    Value none_a;
    Value none_b;
    // Comparing an empty value with itself is true, but two separate empty values cannot be
    // compared and raise a fatal error, as does printing one.
    EXPECT_TRUE(none_a.Equals(none_a));
    EXPECT_THROW(none_a.Equals(none_b), FatalError);
    EXPECT_THROW(none_a.ToString(), FatalError);
}
