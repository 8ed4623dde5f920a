/*
 * Turns termination signals into an orderly end of the program. The handler just stores the signal
 * number; normal code later polls it, moves it to taken_signal and logs or throws from there,
 * since neither is allowed in a signal handler.
 */
#include "config/termination.h"

#include <csignal>

#include "config/fatal_error.h"
#include "frontend/console.h"

namespace {

// The number of the signal that arrived, 0 while none has.
volatile sig_atomic_t pending_signal = 0;
// Outlives the pending flag, which is cleared on taking, so the closing log line still knows a
// signal ended the run.
int taken_signal = 0;

void OnTerminationSignal(int signal)
{
    pending_signal = signal;
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "a termination signal";
    }
}

void Catch(int signal, bool keep_ignored)
{
    struct sigaction action { };
    if (keep_ignored && sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
        return;
    // Clears what the query above filled in.
    action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes interrupted system calls where possible; SA_RESETHAND restores the
    // default action after one delivery, so a repeat kills the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(signal, &action, nullptr);
}

} // namespace

void HOST_InstallTerminationHandlers()
{
    Catch(SIGTERM, false);
    Catch(SIGHUP, true);
    Catch(SIGINT, true);
}

bool HOST_TerminationPending()
{
    return pending_signal != 0;
}

bool HOST_TakeTermination()
{
    const int signal = pending_signal;
    if (signal == 0)
        return false;
    pending_signal = 0;
    taken_signal = signal;
    CONSOLE_PrintLine("HOST: %s received, shutting down", SignalName(signal));
    return true;
}

void HOST_QuitOnTermination()
{
    if (HOST_TakeTermination())
        throw QuitRequest {0};
}

int HOST_TerminationSignal()
{
    return taken_signal;
}

void HOST_LogTerminationDone()
{
    if (taken_signal != 0)
        CONSOLE_PrintLine("HOST: shut-down complete");
}
