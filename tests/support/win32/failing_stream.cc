/*
 * Makes a fully buffered stream over a pipe with no reader: small writes rest in the buffer, and
 * the flush that reaches the pipe fails.
 */
#include "tests/support/failing_stream.h"

#include <fcntl.h>
#include <io.h>

namespace testutil {

std::FILE* OpenStreamThatCannotFlush() {
    int ends[2] = {-1, -1};
    if (_pipe(ends, 4096, _O_BINARY) != 0) {
        return nullptr;
    }
    _close(ends[0]);
    std::FILE* stream = _fdopen(ends[1], "wb");
    if (stream == nullptr) {
        _close(ends[1]);
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IOFBF, 4096);
    return stream;
}

}  // namespace testutil
