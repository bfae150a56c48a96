// The warning box on POSIX: the text on the controlling terminal, where the person at the
// machine acknowledges it with Enter. A process without a terminal writes the text to standard
// error and goes on without waiting.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "os/posix/write_whole.h"
#include "services/native.h"

namespace tarvo {

namespace {

// The caption when none is given, in the place of the message box's default caption.
constexpr const char* kDefaultCaption = "Warning";

bool WriteAll(int fd, const char* text) {
    return WriteWhole(fd, text, std::strlen(text));
}

bool WriteBox(int fd, const char* text, const char* caption) {
    return WriteAll(fd, "\n[") && WriteAll(fd, caption) && WriteAll(fd, "] ") &&
           WriteAll(fd, text) && WriteAll(fd, "\n");
}

}  // namespace

int NativeShowWarningBox(const char* text, const char* caption) {
    if (text == nullptr) {
        text = "";
    }
    if (caption == nullptr) {
        caption = kDefaultCaption;
    }
    int terminal;
    do {
        terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (terminal < 0 && errno == EINTR);
    if (terminal < 0) {
        WriteBox(STDERR_FILENO, text, caption);
        return 0;
    }
    bool acknowledged = false;
    if (WriteBox(terminal, text, caption) && WriteAll(terminal, "Press Enter to continue.")) {
        // Canonical mode hands over a whole line; a terminal in raw mode hands over bytes, of
        // which Enter gives a carriage return.
        for (;;) {
            char key = 0;
            ssize_t n = read(terminal, &key, 1);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            if (key == '\n' || key == '\r') {
                acknowledged = true;
                break;
            }
        }
        WriteAll(terminal, "\n");
    }
    close(terminal);
    return acknowledged ? 1 : 0;
}

}  // namespace tarvo
