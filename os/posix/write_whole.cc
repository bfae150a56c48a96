/*
 * Repeats write from where the last one stopped until the whole text is out or the descriptor
 * refuses more.
 */
#include "os/posix/write_whole.h"

#include <errno.h>
#include <unistd.h>

namespace tarvo {

size_t WriteAsMuchAs(int fd, const char* text, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, text + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero ends the loop as well, which could otherwise spin forever.
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

bool WriteWhole(int fd, const char* text, size_t length) {
    return WriteAsMuchAs(fd, text, length) == length;
}

}  // namespace tarvo
