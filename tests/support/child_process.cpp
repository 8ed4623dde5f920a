/*
 * Forks a program with its output on one pipe, then loops: read, send the signal when its
 * condition holds, reap, check the deadline. Argument and environment texts are built before the
 * fork, so the child allocates nothing before execve. RunQuarvoHeadless fills in the options for a
 * headless run, passes them to RunChild and turns a hang or a nonzero status into test failures.
 */
#include "support/child_process.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace {

// Changes apply in order, and each first drops the entry of its name, so "A=1" followed by "A=2"
// leaves one entry, A=2.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        env.emplace_back(*entry);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& entry) {
            // The "=" belongs to the comparison: without it, a change to HOME would also drop
            // HOMEPATH.
            return entry.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    return env;
}

// The pointers lead into `texts`, which must stay alive and unchanged until execve has used them;
// the null marks the end of the list for execve.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildResult RunChild(const ChildOptions& options)
{
    ChildResult result;
    std::vector<std::string> argv_texts = options.argv;
    std::vector<std::string> env_texts = ChildEnvironment(options.env);
    std::vector<char*> argv = Pointers(argv_texts);
    std::vector<char*> envp = Pointers(env_texts);
    int fds[2];
    // On an early return the result keeps status -1 with `hung` false. O_CLOEXEC closes the two
    // pipe descriptors at execve, while the dup2 copies on 1 and 2 survive it.
    if (argv_texts.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return result;

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        // _exit skips the exit handlers and stdio buffers that fork copied from the test.
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0)
            _exit(126);
        if (options.address_space_limit) {
            const rlimit limit {options.address_space_limit, options.address_space_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent holds a write end, read cannot report the end of the output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return result;
    }

    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::seconds(options.deadline_seconds);
    bool open = true;
    int status = 0;
    rusage usage {};
    for (;;) {
        if (open) {
            pollfd watch {fds[0], POLLIN, 0};
            // The 50 ms wait lets a silent child still be checked for its signal and its deadline.
            if (poll(&watch, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t got = read(fds[0], buffer, sizeof(buffer));
                if (got > 0)
                    result.out.append(buffer, size_t(got));
                else if (got == 0 || errno != EINTR)
                    open = false;
            }
        } else {
            usleep(20000);
        }
        // The search covers the whole output so far, so a text split over two reads is found too.
        if (!result.signal_sent
            && ((!options.signal_when.empty()
                    && result.out.find(options.signal_when) != std::string::npos)
                || (options.signal_if && options.signal_if()))) {
            kill(pid, options.signal);
            result.signal_sent = true;
        }
        // Reaped after the pipe's end, so output written just before the exit is kept.
        if (!open && wait4(pid, &status, WNOHANG, &usage) == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            result.hung = true;
            wait4(pid, &status, 0, &usage);
            break;
        }
    }
    close(fds[0]);
    // A child killed at the deadline gives status -1 and end_signal 9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.max_rss_kb = usage.ru_maxrss;
    return result;
}

ChildResult RunQuarvoHeadless(const std::string& home, const std::vector<std::string>& commands,
    const std::vector<std::string>& extra, const std::vector<std::string>& extra_env)
{
    ChildOptions child;
    child.argv = {QUARVO_BINARY_DIR "/quarvo", "-noconsole"};
    for (const std::string& command : commands) {
        child.argv.push_back("-c");
        child.argv.push_back(command);
    }
    child.argv.insert(child.argv.end(), extra.begin(), extra.end());
    child.argv.push_back("-exit");
    child.env = {"HOME=" + home, "XDG_CONFIG_HOME", "SDL_VIDEODRIVER=dummy",
        "SDL_AUDIODRIVER=dummy", "TZ=UTC"};
    // Appended last, so a caller's value replaces the one set above.
    child.env.insert(child.env.end(), extra_env.begin(), extra_env.end());
    child.folder = home;
    child.deadline_seconds = 120;
    const ChildResult result = RunChild(child);
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.status, 0) << result.out;
    return result;
}
