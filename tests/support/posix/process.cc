/*
 * Starts helper programs, forks copies of the test process and cancels threads, and turns the way
 * each ended into a plain result. A Child carries the process id from StartHelper to the waiting
 * functions; its running flag is cleared once the process is reaped, and from then on they no
 * longer touch the id. Forked copies never become a Child: RunForkedWithin starts, times and reaps
 * them itself.
 */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>

#include "tests/support/test_util.h"

extern char** environ;

namespace testutil {

Child StartHelper(const char* program, const std::vector<std::string>& arguments,
                  const std::string& outputPath, const std::string& inputPath) {
    std::string path = HelperPath(program);
    std::vector<char*> argv;
    argv.push_back(path.data());
    // argv wants writable char pointers, so the arguments are copied. The copies are complete
    // before a pointer is taken, and they and path must stay unchanged until posix_spawn returns.
    std::vector<std::string> copies(arguments);
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    Child child;
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The actions run in the order they were added: descriptor 1 is the output file by now, so
        // 2 joins it and shares its write position. The other way round, errors would go to the
        // old output.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (!inputPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    }
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        child.id = pid;
        child.running = true;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

int WaitChild(Child& child) {
    if (!child.running) {
        return -1;
    }
    int status = 0;
    pid_t pid = static_cast<pid_t>(child.id);
    while (waitpid(pid, &status, 0) < 0) {
    }
    child.running = false;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildEnded(const Child& child) {
    if (!child.running) {
        return true;
    }
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped by a later wait. With WNOHANG a child still running
    // also gives 0, but leaves si_pid at the 0 set above.
    if (waitid(P_PID, static_cast<id_t>(child.id), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return true;
    }
    return info.si_pid != 0;
}

int WaitChildPeak(Child& child, uint64_t* peakBytes) {
    *peakBytes = 0;
    if (!child.running) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    while (wait4(static_cast<pid_t>(child.id), &status, 0, &usage) < 0 && errno == EINTR) {
    }
    child.running = false;
    *peakBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void KillChild(Child& child) {
    // A Child that never started has id 0, and kill with 0 would signal this process's own group;
    // a reaped id may already belong to another process.
    if (child.running) {
        kill(static_cast<pid_t>(child.id), SIGKILL);
        WaitChild(child);
    }
}

int RunForked(int (*body)()) {
    return RunForkedWithin(body, 0);
}

int RunForkedWithin(int (*body)(), unsigned seconds) {
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // whose text would otherwise come out twice. Only the low 8 bits of the result survive:
        // 256 arrives as 0.
        _exit(body());
    }
    // The time is kept here, not in the copy: a copy may hang before it runs a line of its own
    // (in the system's fork handlers).
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Zero seconds means no limit, and waitpid blocks. Otherwise it returns 0 at once while
        // the copy runs, and the loop looks again about every millisecond.
        const pid_t done = waitpid(pid, &status, seconds == 0 ? 0 : WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (seconds != 0 && std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        if (done == 0) {
            usleep(1000);
        }
    }
}

namespace {

struct Repeated {
    void (*body)();
};

void* RepeatUntilCancelled(void* argument) {
    const Repeated* repeated = static_cast<const Repeated*>(argument);
    for (;;) {
        repeated->body();
        // Gives every round a cancellation point, so the thread can be cancelled even when body
        // has none.
        pthread_testcancel();
    }
    return nullptr;
}

}  // namespace

bool RunAndCancelThread(void (*body)(), int afterMs) {
    // The thread reads this from the caller's stack, which is why the join below has to come
    // before the return.
    Repeated repeated{body};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, RepeatUntilCancelled, &repeated) != 0) {
        return false;
    }
    SleepMs(afterMs);
    pthread_cancel(thread);
    void* result = nullptr;
    return pthread_join(thread, &result) == 0 && result == PTHREAD_CANCELED;
}

}  // namespace testutil
