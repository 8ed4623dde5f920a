// The committed ROM glyph tables are what their script makes from the glyph
// source (Debian's xfonts-terminus): the data cannot drift from the script.
#include <string>

#include <gtest/gtest.h>

#include "support/run_command.h"

TEST(RomFonts, CommittedTablesMatchTheScript)
{
    const std::string source = QUARVO_SOURCE_DIR;
    const CommandRun run = RunCommand("python3 " + source
        + "/tools/rom_fonts/make_rom_fonts.py --check " + source + "/video/rom_fonts.cpp 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
}
