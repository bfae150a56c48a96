#include "os/posix/write_whole.h"

#include <errno.h>
#include <unistd.h>

namespace tarvo {

bool WriteWhole(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace tarvo
