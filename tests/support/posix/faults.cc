/*
 * Brings faults about with real kernel means: resource limits, a tmpfs mount, FIFOs, a second
 * account and a pseudo-terminal. What would change this process for good, such as a limit or a
 * dropped account, happens in a forked child, whose result comes back as an exit status or as text
 * through a pipe. An alarm bounds each such child, so that a hanging body cannot hang the test.
 * RunOnTerminal needs two levels: a session leader that owns the terminal and watches the program,
 * while the test process types the key and collects output.
 */
#include "tests/support/faults.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <mqueue.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace testutil {

namespace {

// Serves as both the user id and the group id.
constexpr uid_t kOtherAccount = 65534;

// Takes fork's result directly, so a failed fork counts as unavailable. An exit status carries
// only eight bits: a body that returns 256 arrives here as 0, and one that returns 77 looks like
// kFaultUnavailable. Death by a signal, the alarm's included, gives -1.
int WaitForChild(pid_t child) {
    if (child < 0) {
        return kFaultUnavailable;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a child: gives up the superuser's rights for the other account's.
bool BecomeOtherAccount() {
    if (geteuid() != 0) {
        return false;
    }
    // The order matters: once setuid has given up user 0, the process may no longer change its
    // groups. Called as the superuser, setuid replaces the saved id too, so there is no way back.
    return setgroups(0, nullptr) == 0 && setgid(kOtherAccount) == 0 && setuid(kOtherAccount) == 0 &&
           geteuid() == kOtherAccount;
}

// Runs attempt in a child of the other account and gives back the text it wrote.
std::string AsOtherAccount(std::string (*attempt)(const char*), const char* name) {
    if (geteuid() != 0) {
        return "unavailable";
    }
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return "unavailable";
    }
    // Output still buffered would be copied into the child and could come out twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        alarm(30);
        std::string text = BecomeOtherAccount() ? attempt(name) : "unavailable";
        ssize_t written = write(pipeEnds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    // While the parent held this end open, its read loop would never see the end of the pipe.
    close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    // Reads to the end before waiting, so that the child cannot block on a full pipe while the
    // parent waits for it.
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    WaitForChild(child);
    return text.empty() ? "unavailable" : text;
}

const char* Outcome(bool done) {
    return done ? "done" : "denied";
}

// The name must begin with a slash, as it is joined directly to the directory. Where only locking
// is allowed the text is "write=denied chmod=denied unlink=denied replace=denied lock=done".
std::string TamperWithLockFile(const char* name) {
    std::string path = std::string("/dev/shm") + name;
    std::string text;
    // O_NONBLOCK keeps the open from waiting if a FIFO stands at the path.
    int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
    text += std::string("write=") + Outcome(fd >= 0);
    if (fd >= 0) {
        close(fd);
    }
    text += std::string(" chmod=") + Outcome(chmod(path.c_str(), 0666) == 0);
    text += std::string(" unlink=") + Outcome(unlink(path.c_str()) == 0);
    std::string planted = path + ".planted";
    int plantedFd = open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (plantedFd >= 0) {
        close(plantedFd);
    }
    bool replaced = plantedFd >= 0 && rename(planted.c_str(), path.c_str()) == 0;
    // Clears the planted file away when the rename was refused; after a successful one the name is
    // already gone.
    unlink(planted.c_str());
    text += std::string(" replace=") + Outcome(replaced);
    // Taking the lock is every account's right.
    int lockFd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    // flock works on a read-only descriptor. With LOCK_NB a lock held elsewhere reads as "denied"
    // instead of blocking.
    bool locked = lockFd >= 0 && flock(lockFd, LOCK_EX | LOCK_NB) == 0;
    if (lockFd >= 0) {
        close(lockFd);
    }
    text += std::string(" lock=") + Outcome(locked);
    return text;
}

std::string TamperWithMessageQueue(const char* name) {
    std::string text;
    mqd_t reader = mq_open(name, O_RDONLY | O_NONBLOCK);
    text += std::string("read=") + Outcome(reader != static_cast<mqd_t>(-1));
    if (reader != static_cast<mqd_t>(-1)) {
        mq_close(reader);
    }
    mqd_t sender = mq_open(name, O_WRONLY | O_NONBLOCK);
    // On Linux a queue descriptor is a file descriptor, so fchmod applies to it. A queue that
    // cannot be opened for sending also reports chmod=denied.
    bool changed = sender != static_cast<mqd_t>(-1) && fchmod(sender, 0666) == 0;
    text += std::string(" send=") + Outcome(sender != static_cast<mqd_t>(-1));
    text += std::string(" chmod=") + Outcome(changed);
    if (sender != static_cast<mqd_t>(-1)) {
        mq_close(sender);
    }
    // Comes last, because a successful unlink takes away the name that the opens above need.
    text += std::string(" unlink=") + Outcome(mq_unlink(name) == 0);
    return text;
}

}  // namespace

int RunWithFileSizeLimit(uint64_t bytes, int (*body)()) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        alarm(60);
        signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered; the hard one stays unlimited, so that LiftFileSizeLimit
        // can raise the soft one again from inside the body.
        rlimit limit{static_cast<rlim_t>(bytes), RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(kFaultUnavailable);
        }
        _exit(body());
    }
    return WaitForChild(child);
}

void LiftFileSizeLimit() {
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
}

int RunAsOtherAccount(int (*body)()) {
    if (geteuid() != 0) {
        return kFaultUnavailable;
    }
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        alarm(60);
        _exit(BecomeOtherAccount() ? body() : kFaultUnavailable);
    }
    return WaitForChild(child);
}

bool IsSuperuser() {
    return geteuid() == 0;
}

bool MountSmallFileSystem(const std::string& directory, uint64_t bytes) {
    if (geteuid() != 0) {
        return false;
    }
    // For 65536 bytes this gives "size=65536,mode=1777", a directory in which every account may
    // create files.
    std::string options = "size=" + std::to_string(bytes) + ",mode=1777";
    return mount("tarvo-test", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

void UnmountFileSystem(const std::string& directory) {
    // Detaches at once even if files on it are still open, where a plain unmount would fail as
    // busy.
    umount2(directory.c_str(), MNT_DETACH);
}

bool MakeFifo(const std::string& path) {
    return mkfifo(path.c_str(), 0666) == 0;
}

int OpenFifoReader(const std::string& path) {
    // A non-blocking open for reading succeeds without a writer.
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

std::string ReadFifo(int reader) {
    std::string bytes;
    char buffer[512];
    ssize_t n;
    // Ends on 0 when no writer has the FIFO open, and on -1 when one has but nothing is waiting.
    // What is read is consumed, so the next call gives only newer bytes.
    while ((n = read(reader, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

void CloseFifoReader(int reader) {
    if (reader >= 0) {
        close(reader);
    }
}

SilentPipe::SilentPipe(const std::string& fifoPath) {
    if (MakeFifo(fifoPath)) {
        path_ = fifoPath;
    }
}

SilentPipe::~SilentPipe() {
    Release();
}

// A writer that comes and goes: an open that waits for one returns, and its reads see the end.
void SilentPipe::Release() {
    if (path_.empty()) {
        return;
    }
    // With no reader at the other end this open fails at once instead of waiting, so Release may
    // be called at any time and more than once.
    int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
        close(writer);
    }
}

namespace {

// The exit statuses of the session leader that RunOnTerminal's program runs under.
constexpr int kLeaderStopped = 250;
// These share the exit status with the program's own result, so a program run here must not end
// with 250 to 252 itself.
constexpr int kLeaderTimedOut = 251;
constexpr int kLeaderOther = 252;

// Global because a signal handler receives nothing but the signal number. It is set before the
// handler is installed: kill with 0 would hit the leader's own group.
volatile pid_t runningOnTerminal = 0;
void EndRunOnTerminal(int) {
    kill(runningOnTerminal, SIGKILL);
}

// In the forked session leader: the program in a group of its own, and its end.
[[noreturn]] void LeadSession(const char* slaveName, const std::string& path,
                              std::vector<char*>& argv, bool foreground, bool inputIsTerminal,
                              int timeoutMs) {
    // Only a session leader without a terminal acquires one by opening it, so this must precede
    // the open.
    setsid();
    int slave = open(slaveName, O_RDWR);  // the session's controlling terminal from now on
    if (slave < 0) {
        _exit(kLeaderOther);
    }
    termios settings{};
    tcgetattr(slave, &settings);
    settings.c_lflag |= TOSTOP;
    tcsetattr(slave, TCSANOW, &settings);
    // Holds the program back until its group and the timer are set; otherwise it could write while
    // still in the background and be stopped by mistake.
    int go[2];
    if (pipe(go) != 0) {
        _exit(kLeaderOther);
    }
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        char byte;
        close(go[1]);
        while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        int input = inputIsTerminal ? slave : open("/dev/null", O_RDONLY);
        dup2(input, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    if (child < 0) {
        _exit(kLeaderOther);
    }
    // Both sides set the group, so that it exists whichever of them runs first.
    setpgid(child, child);
    if (foreground) {
        tcsetpgrp(slave, child);
    }
    runningOnTerminal = child;
    signal(SIGALRM, EndRunOnTerminal);
    // Rounds up to whole seconds: 1500 ms gives 2. Rounding down would turn 500 ms into alarm(0),
    // which sets no alarm.
    alarm(static_cast<unsigned>((timeoutMs + 999) / 1000));
    close(go[0]);
    while (write(go[1], "g", 1) < 0 && errno == EINTR) {
    }
    int status = 0;
    // WUNTRACED makes a stop by the terminal visible; without it the wait would last until the
    // alarm.
    while (waitpid(child, &status, WUNTRACED) < 0) {
        if (errno != EINTR) {
            _exit(kLeaderOther);
        }
    }
    if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        _exit(kLeaderStopped);
    }
    // The alarm handler kills with SIGKILL, so that signal is read as the timeout.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        _exit(kLeaderTimedOut);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : kLeaderOther);
}

}  // namespace

TerminalRun RunOnTerminal(const char* program, const std::vector<std::string>& arguments,
                          bool foreground, bool inputIsTerminal, int keyAfterMs, int timeoutMs) {
    TerminalRun run;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
        if (master >= 0) {
            close(master);
        }
        return run;
    }
    const std::string slaveName = ptsname(master);
    std::string path = HelperPath(program);
    // execv wants writable strings; the copies own them and must not be resized once argv points
    // into them.
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv{path.data()};
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t leader = fork();
    if (leader == 0) {
        LeadSession(slaveName.c_str(), path, argv, foreground, inputIsTerminal, timeoutMs);
    }
    if (leader < 0) {
        close(master);
        return run;
    }
    run.ran = true;
    bool typed = false;
    int status = 0;
    for (;;) {
        const long elapsed =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
        // A negative keyAfterMs types nothing. A failed write leaves typed false, so the next
        // round tries again.
        if (!typed && keyAfterMs >= 0 && elapsed >= keyAfterMs) {
            typed = write(master, "k", 1) == 1;
        }
        pollfd ready{master, POLLIN, 0};
        // Waits at most 10 ms, so the key and the leader's end are noticed promptly. Output is
        // drained as it comes, or a program that writes much would block on a full terminal.
        if (poll(&ready, 1, 10) > 0 && (ready.revents & POLLIN) != 0) {
            char buffer[512];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                run.output.append(buffer, static_cast<size_t>(n));
            }
        }
        pid_t ended = waitpid(leader, &status, WNOHANG);
        if (ended == leader) {
            run.endedMs = elapsed;
            break;
        }
    }
    char buffer[512];
    ssize_t n;
    // Collects what was written between the last poll and the end; the read fails once the slave
    // side is closed everywhere.
    while ((n = read(master, buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : kLeaderOther;
    run.stopped = code == kLeaderStopped;
    run.timedOut = code == kLeaderTimedOut;
    // Holds the leader's code in the special cases too: a stopped run has status 250.
    run.status = code;
    return run;
}

void ShareDirectory(const std::string& path) {
    // chmod ignores the umask, which would trim a mode given to mkdir. The sticky bit limits
    // removal to a file's owner, the directory's owner and the superuser.
    chmod(path.c_str(), 01777);
}

std::string TamperWithMutexAsOtherAccount(const char* mutexName) {
    return AsOtherAccount(TamperWithLockFile, mutexName);
}

std::string TamperWithQueueAsOtherAccount(const char* queueName) {
    return AsOtherAccount(TamperWithMessageQueue, queueName);
}

}  // namespace testutil
