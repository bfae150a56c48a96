// The process's console on POSIX: its controlling terminal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/native.h"

int NativeConsolePuts(const char* text) {
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t length = std::strlen(text);
    ssize_t written = write(fd, text, length);
    close(fd);
    return written == static_cast<ssize_t>(length) ? 0 : -1;
}

// One key, without waiting for Enter: the terminal is put in non-canonical mode for the read
// and restored after it.
int NativeConsoleGetch() {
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
    ssize_t n = read(fd, &key, 1);
    if (restore) {
        tcsetattr(fd, TCSANOW, &saved);
    }
    close(fd);
    return n == 1 ? key : -1;
}
