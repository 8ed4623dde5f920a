// The real program, headless, on each 6845 machine: quarvo -machine NAME
// -noconsole reaches the DOS prompt, and a COM program run from a mounted
// folder sets every legacy mode and prints what the mode set left in the BIOS
// data area and the 6845 into OUT.TXT, which must equal its golden file (the
// same lines the probe gives as a boot image under bare-machine).
#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

namespace {

TEST(PreVgaDos, ModeSetsFromTheDosPrompt)
{
    const std::vector<uint8_t> program = dos_machine::DosMachine::ReadProgram("legacy_modes");
    ASSERT_FALSE(program.empty());
    for (const char* machine : {"hercules", "cga", "tandy", "pcjr"}) {
        SCOPED_TRACE(machine);
        TempFolder home;
        std::system(("mkdir -p '" + home.File("DIR") + "'").c_str());
        home.Write("DIR/MODES.COM", std::string(program.begin(), program.end()));
        RunQuarvoHeadless(home.Path(), {"mount c " + home.File("DIR"), "c:", "MODES > OUT.TXT"},
            {"-machine", machine});
        EXPECT_EQ(ReadFileOrMissing(home.File("DIR/OUT.TXT")),
            ReadFileOrMissing(std::string(QUARVO_SOURCE_DIR) + "/tests/guest/legacy_modes."
                + machine + ".expect"));
    }
}

} // namespace
