// The real program on a host without a usable audio device: SDL starts, the
// mixer logs SDL's reason and runs in no-sound mode, and the run ends in
// order.
#include <string>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/temp_folder.h"

TEST(HostAudio, ProgramRunsOnWithoutAnAudioDevice)
{
    TempFolder home;
    const std::string command = "cd '" + home.Path() + "' && env -u XDG_CONFIG_HOME HOME='"
        + home.Path()
        + "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=nosuch '" QUARVO_BINARY_DIR
          "/quarvo' -noconsole -exit </dev/null >/dev/null 2>&1";
    const CommandRun run = RunCommand(command);
    EXPECT_EQ(run.status, 0);
    const std::string log = ReadWholeFile(home.File("stdout.txt"));
    EXPECT_NE(
        log.find(
            "\nMIXER: Can't open audio: No available audio device , running in nosound mode.\n"),
        std::string::npos)
        << log;
}
