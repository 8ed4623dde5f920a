// tests/support/run_command.h -- runs a shell command for tests that check a
// real program from the outside, and collects its standard output and status.
#pragma once

#include <string>

struct CommandRun {
    int status = -1; // exit status, -1 when the program did not exit normally
    std::string out; // everything the command wrote to its standard output
};

CommandRun RunCommand(const std::string& shell_command);
