/*
 * Checks that UTIL_FatalError leaves by throwing a FatalError, and that its formatted text is also
 * kept in the global fatal_error_text.
 */
#include "config/fatal_error.h"

#include <string>

#include <gtest/gtest.h>

TEST(FatalError, CarriesFormattedTextWithLineFeed)
{
    try {
        UTIL_FatalError("No byte handler for read from %d", 4096);
        FAIL() << "UTIL_FatalError returned";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.Text(), "No byte handler for read from 4096\n");
        EXPECT_STREQ(fatal_error_text, "No byte handler for read from 4096\n");
    }
}

TEST(FatalError, LongMessageCutAt1022Characters)
{
    const std::string long_text(3000, 'x');
    try {
        // The line feed survives the cut: 3000 characters become 1022 and the line feed, 1023 in
        // all.
        UTIL_FatalError("%s", long_text.c_str());
        FAIL() << "UTIL_FatalError returned";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.Text(), std::string(1022, 'x') + "\n");
    }
}
