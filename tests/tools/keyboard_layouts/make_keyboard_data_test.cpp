// The committed keyboard libraries and code-page fonts are what their script
// makes from Debian's console keymaps, the ROM fonts' glyph sources and
// iconv: the data cannot drift from the script.
#include <string>

#include <gtest/gtest.h>

#include "support/run_command.h"

TEST(KeyboardData, CommittedDataMatchesTheScript)
{
    const std::string source = QUARVO_SOURCE_DIR;
    const CommandRun run
        = RunCommand("python3 " + source + "/tools/keyboard_layouts/make_keyboard_data.py --check "
            + source + "/dos/keyboard_layout_data.cpp 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
}
