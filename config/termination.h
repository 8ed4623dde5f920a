// config/termination.h -- the host's request to end the program. SIGTERM,
// SIGHUP and SIGINT only set a flag; start-up checks it wherever a long read or
// loop passes and the event pump before every tick, and either turns it into
// the quit request, so the run ends with the orderly shut-down of what has
// started.
#pragma once

// Catches SIGTERM, SIGHUP and SIGINT. SIGHUP and SIGINT stay ignored when the
// program was started with them ignored (nohup, a background job). Each
// handler catches one signal: a second one of the same kind ends the process
// at once, for a shut-down that does not finish.
void HOST_InstallTerminationHandlers();

// True while a termination signal waits to be turned into the quit request.
bool HOST_TerminationPending();

// When a termination signal is pending: logs it, records it as the one that
// ends the run and gives true.
bool HOST_TakeTermination();

// When a termination signal is pending: takes it and raises the quit request
// (QuitRequest with 0), which unwinds up to main.
void HOST_QuitOnTermination();

// The signal that ended the run (0 when none did), once it has been taken.
int HOST_TerminationSignal();

// For main, after the orderly shut-down: logs that it is complete when a
// termination signal ended the run.
void HOST_LogTerminationDone();
