// The process's console on POSIX: its controlling terminal.
//
// A process of a background process group that reads its terminal, changes its settings or
// (where the terminal says so) writes to it is stopped by SIGTTIN or SIGTTOU. The console's
// operations and the writes to standard error block both signals in the calling thread while
// they run: a read then fails instead, and a write or a change of the settings goes through.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "os/posix/write_whole.h"
#include "services/native.h"

namespace tarvo {

namespace {

class TerminalStopsBlocked {
  public:
    TerminalStopsBlocked() {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTTIN);
        sigaddset(&stops, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &stops, &saved_);
    }
    ~TerminalStopsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    TerminalStopsBlocked(const TerminalStopsBlocked&) = delete;
    TerminalStopsBlocked& operator=(const TerminalStopsBlocked&) = delete;

  private:
    sigset_t saved_{};
};

}  // namespace

int NativeConsolePuts(const char* text) {
    TerminalStopsBlocked blocked;
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    bool written = WriteWhole(fd, text, std::strlen(text));
    close(fd);
    return written ? 0 : -1;
}

// One key, without waiting for Enter: the terminal is put in non-canonical mode for the read
// and restored after it.
int NativeConsoleGetch() {
    TerminalStopsBlocked blocked;
    int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    termios saved{};
    bool restore = tcgetattr(fd, &saved) == 0;
    if (restore) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &raw);
    }
    unsigned char key = 0;
    ssize_t n;
    do {
        n = read(fd, &key, 1);
    } while (n < 0 && errno == EINTR);
    if (restore) {
        tcsetattr(fd, TCSANOW, &saved);
    }
    close(fd);
    return n == 1 ? key : -1;
}

int NativeConsoleInForeground() {
    if (isatty(STDIN_FILENO) != 1) {
        return 0;
    }
    int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return 0;
    }
    pid_t foreground = tcgetpgrp(fd);
    close(fd);
    return foreground != -1 && foreground == getpgrp() ? 1 : 0;
}

int OsErrorOutputLine(const char* text) {
    TerminalStopsBlocked blocked;
    bool written =
        WriteWhole(STDERR_FILENO, text, std::strlen(text)) && WriteWhole(STDERR_FILENO, "\n", 1);
    return written ? 0 : -1;
}

}  // namespace tarvo
