// tests/support/child_process.h -- runs a program of the build as a child
// process and watches it from outside: its standard output and error through
// one pipe, an optional address-space limit, a signal sent once its output
// shows a given text, its peak memory, and a deadline after which a child that
// has not ended is killed (the test then fails on `hung`, it does not wait for
// ever).
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ChildOptions {
    std::vector<std::string> argv; // argv[0] is the program's path
    // "NAME=value" set for the child on top of the test's environment; a bare
    // "NAME" removes the variable.
    std::vector<std::string> env;
    std::string folder;               // the child's working folder; empty: the test's
    uint64_t address_space_limit = 0; // bytes (RLIMIT_AS, as "ulimit -v"); 0: none
    std::string signal_when;          // send `signal` once the output holds this text
    std::function<bool()> signal_if;  // or once this, asked every 50 ms, holds
    int signal = SIGTERM;
    int deadline_seconds = 60;
};

struct ChildResult {
    int status = -1;    // exit status; -1 when a signal ended the child
    int end_signal = 0; // the signal that ended it
    bool signal_sent = false;
    bool hung = false;   // killed at the deadline
    long max_rss_kb = 0; // peak resident memory
    std::string out;     // standard output and error, interleaved
};

ChildResult RunChild(const ChildOptions& options);

// The real quarvo, headless, as a user runs it from HOME: -noconsole, one -c
// per command, the extra arguments, then -exit; no display, no sound, UTC,
// plus the extra environment ("NAME=value"). Expects it to end by itself with
// status 0.
ChildResult RunQuarvoHeadless(const std::string& home, const std::vector<std::string>& commands,
    const std::vector<std::string>& extra = {}, const std::vector<std::string>& extra_env = {});
