/*
 * Holds a systemd journal ready for one test process at a time. The constructor takes a file lock,
 * then uses a journal that already listens or starts a daemon and polls its socket. The outcome is
 * left in ready_ or reason_, and the destructor stops a daemon started here before it gives up the
 * lock.
 */
#include "tests/support/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/test_util.h"

extern char** environ;

namespace testutil {

namespace {

constexpr char kJournalSocket[] = "/run/systemd/journal/socket";
constexpr char kLockFile[] = "/tmp/tarvo-journal-test.lock";
constexpr int kStartTimeoutMs = 10000;

// Whether a journal listens on its socket. A socket file left behind by a journal that has
// ended refuses the connection.
bool JournalListening() {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy leaves the last byte alone, so the zeroed address keeps the path terminated.
    std::strncpy(address.sun_path, kJournalSocket, sizeof address.sun_path - 1);
    // Connecting a datagram socket sends nothing, so the check leaves no entry in the journal.
    bool listening = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return listening;
}

const char* FindJournald() {
    static const char* const candidates[] = {"/lib/systemd/systemd-journald",
                                             "/usr/lib/systemd/systemd-journald"};
    for (const char* candidate : candidates) {
        if (access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return nullptr;
}

// Ends the daemon: SIGTERM lets it close its files; SIGKILL when it does not end in time.
void StopDaemon(pid_t pid) {
    kill(pid, SIGTERM);
    for (int waited = 0; waited < 5000; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return;
        }
        SleepMs(20);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

JournalSession::JournalSession() {
    // O_CLOEXEC matters here: a daemon that inherited this descriptor would share the flock and
    // keep it held after this process closed its own copy.
    lock_ = open(kLockFile, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    // Blocks until another holder is done, so two processes cannot both find no journal and each
    // start one.
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) {
        reason_ = std::string("cannot take the lock file ") + kLockFile;
        return;
    }
    if (JournalListening()) {
        ready_ = true;
        return;
    }
    const char* journald = FindJournald();
    if (journald == nullptr) {
        reason_ = "no journal is running and systemd-journald is not installed";
        return;
    }
    if (geteuid() != 0) {
        reason_ = "no journal is running, and only root can start systemd-journald";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Must follow the open of descriptor 1, since it copies that one to standard error.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(journald), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, journald, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        reason_ = std::string("cannot start ") + journald;
        return;
    }
    // From here on the destructor would stop this process, so each path below that has already
    // reaped it sets daemon_ back to 0. Otherwise a later signal could hit a reused pid.
    daemon_ = pid;
    for (int waited = 0; waited < kStartTimeoutMs; waited += 20) {
        if (JournalListening()) {
            ready_ = true;
            return;
        }
        int status = 0;
        // Reaps a daemon that ended early, instead of waiting out the full ten seconds.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            daemon_ = 0;
            reason_ = std::string(journald) + " ended at its start";
            return;
        }
        SleepMs(20);
    }
    StopDaemon(pid);
    daemon_ = 0;
    reason_ = std::string(journald) + " did not open " + kJournalSocket;
}

JournalSession::~JournalSession() {
    if (daemon_ != 0) {
        StopDaemon(static_cast<pid_t>(daemon_));
    }
    if (lock_ >= 0) {
        close(lock_);  // releases the lock
    }
}

long CurrentProcessId() {
    return static_cast<long>(getpid());
}

}  // namespace testutil
