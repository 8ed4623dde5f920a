/*
 * Runs the command through popen and reads its output to the end before pclose, which waits for
 * the exit and gives the status.
 */
#include "support/run_command.h"

#include <cstdio>
#include <sys/wait.h>

CommandRun RunCommand(const std::string& shell_command)
{
    CommandRun run;
    FILE* pipe = popen(shell_command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
