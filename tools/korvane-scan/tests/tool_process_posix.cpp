/*
 * Starts one program with posix_spawn, given its own arguments, environment and standard streams,
 * and watches it until it ends or the guard runs out. RunTool prepares the child's descriptors as
 * a list of file actions, then polls every 5 ms: it empties the pipe or terminal, looks at the
 * output's size, asks whether the child has ended and sends any signal that is due. Streams that
 * go to files are read back after the child has ended.
 */
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "scratch_folder.h"
#include "tool_process.h"

extern char** environ;

namespace testhost {

namespace {

constexpr auto kGuard = std::chrono::seconds(40);

// An inherited entry is dropped when it starts with a changed name and its "=", so a change to
// KORVANE_VS_PAGES compares 17 characters and leaves a longer name with the same start alone. The
// changes then go at the end; an empty value leaves the variable set but empty.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& change : changes) {
            replaced = replaced || text.compare(0, change.first.size() + 1, change.first + "=") == 0;
        }
        if (!replaced) {
            result.push_back(text);
        }
    }
    for (const auto& change : changes) {
        result.push_back(change.first + "=" + change.second);
    }
    return result;
}

// The pointers lead into the strings' own buffers, so `texts` must outlive the spawn and stay
// unaltered until then. The closing null is how posix_spawn finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(&text[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::string ToolPath() { return KORVANE_SCAN_TOOL; }

ToolRun RunTool(const ToolCall& call) {
    ToolRun run;
    // A folder for each run keeps runs that go on side by side from writing into each other's
    // streams.
    ScratchFolder streams;
    const std::string outPath = streams.File("stdout");
    const std::string errPath = streams.File("stderr");

    std::vector<std::string> argv = {call.program.empty() ? ToolPath() : call.program};
    argv.insert(argv.end(), call.args.begin(), call.args.end());
    std::vector<std::string> envp = EnvironmentWith(call.environment);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envpPointers = Pointers(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int outputPipe[2] = {-1, -1};
    if (call.outputIsPipe && pipe(outputPipe) == 0) {
        // Without O_NONBLOCK the polling loop would hang in read() while the tool is silent, and
        // neither the signals nor the guard would come.
        fcntl(outputPipe[0], F_SETFL, fcntl(outputPipe[0], F_GETFL) | O_NONBLOCK);
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
        posix_spawn_file_actions_addclose(&actions, outputPipe[1]);
        posix_spawn_file_actions_addclose(&actions, outputPipe[0]);
    } else {
        // Appending wins over keeping when both are set; with neither, the file is emptied first.
        posix_spawn_file_actions_addopen(&actions, 1,
                                         call.outputFile.empty() ? outPath.c_str() : call.outputFile.c_str(),
                                         O_WRONLY | O_CREAT |
                                             (call.appendToOutputFile ? O_APPEND : (call.keepOutputFile ? 0 : O_TRUNC)),
                                         0644);
    }
    int terminal = -1;
    int terminalSide = -1;
    int closedPipe[2] = {-1, -1};
    if (call.errorToClosedPipe && pipe(closedPipe) == 0) {
        // The reader is gone before the tool starts, so its first write to stderr already meets a
        // broken pipe.
        close(closedPipe[0]);
        posix_spawn_file_actions_adddup2(&actions, closedPipe[1], 2);
        posix_spawn_file_actions_addclose(&actions, closedPipe[1]);
    } else if (call.errorIsTerminal && openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr) == 0) {
        fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
        posix_spawn_file_actions_adddup2(&actions, terminalSide, 2);
        posix_spawn_file_actions_addclose(&actions, terminalSide);
        posix_spawn_file_actions_addclose(&actions, terminal);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // File actions run in the order they were added, so these closes must come after the opens and
    // dup2s above, which would otherwise fill the descriptors again.
    for (int fd : call.closedDescriptors) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    // The tool gets SIGINT as a terminal would deliver it, even where the
    // test runner ignores it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    // Ignored signals stay ignored across exec, and blocked ones stay blocked, hence the default
    // actions here and the empty mask below.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigmask(&attributes, &noMask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, which strerror gets below. It does not search
    // PATH, so the program must be given as a path.
    const int spawned =
        posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(), envpPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (terminalSide >= 0) {
        close(terminalSide);
    }
    if (closedPipe[1] >= 0) {
        close(closedPipe[1]);
    }
    if (outputPipe[1] >= 0) {
        close(outputPipe[1]);
    }
    std::string terminalText;
    std::string pipeText;
    // Reads until nothing is waiting (-1 on a non-blocking descriptor) or the other end is closed
    // (0). A descriptor of -1, a stream not in use, is skipped.
    auto drain = [](int fd, std::string* text) {
        char buffer[4096];
        ssize_t got = 0;
        while (fd >= 0 && (got = read(fd, buffer, sizeof(buffer))) > 0) {
            text->append(buffer, static_cast<std::size_t>(got));
        }
    };
    auto drainTerminal = [&] {
        drain(terminal, &terminalText);
        drain(outputPipe[0], &pipeText);
    };
    if (spawned != 0) {
        if (outputPipe[0] >= 0) {
            close(outputPipe[0]);
        }
        if (terminal >= 0) {
            close(terminal);
        }
        run.startError = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return run;
    }

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + kGuard;
    // Starts as true when neither trigger is set, so no signal is sent for them. The two triggers
    // share this flag: whichever comes first sends the only signal.
    bool interrupted = call.interruptOnceErrorHolds.empty() && call.interruptOnceOutputExceeds < 0;
    int status = 0;
    const std::string watchedOutput = call.outputFile.empty() ? outPath : call.outputFile;
    for (;;) {
        // Emptied on every turn, since a tool that fills the pipe or terminal would block in its
        // write and never end.
        drainTerminal();
        struct stat output {};
        if (outputPipe[0] < 0 && stat(watchedOutput.c_str(), &output) == 0) {
            run.outputPeak = std::max<long long>(run.outputPeak, output.st_size);
            if (call.interruptOnceOutputExceeds >= 0 && output.st_size > call.interruptOnceOutputExceeds &&
                !interrupted) {
                kill(pid, call.interruptSignal);
                interrupted = true;
            }
        }
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (!interrupted && !call.interruptOnceErrorHolds.empty() &&
            ReadText(errPath).find(call.interruptOnceErrorHolds) != std::string::npos) {
            kill(pid, call.interruptSignal);
            interrupted = true;
        }
        // Kept apart from `interrupted`, so this signal is sent once whether or not a trigger
        // fired. The loop goes on: after 2 seconds, a tool has some 38 left to end before the
        // guard.
        if (call.interruptAfterSeconds > 0 && !run.interruptedLate &&
            std::chrono::steady_clock::now() > start + std::chrono::seconds(call.interruptAfterSeconds)) {
            kill(pid, call.interruptSignal);
            run.interruptedLate = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait returns, and it leaves no zombie
            // behind.
            waitpid(pid, &status, 0);
            run.killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A tool ended by a signal has no exit status, so exitCode stays -1.
    if (!run.killed && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.out = run.rawOut = ReadText(outPath);
    if (outputPipe[0] >= 0) {
        // Takes what the tool wrote between the loop's last drain and its end.
        drain(outputPipe[0], &pipeText);
        close(outputPipe[0]);
        run.out = run.rawOut = pipeText;
    }
    if (terminal >= 0) {
        drainTerminal();
        close(terminal);
        run.err = terminalText;
    } else {
        run.err = ReadText(errPath);
    }
    return run;
}

}  // namespace testhost
