#include "tests/support/failing_stream.h"

namespace testutil {

std::FILE* OpenStreamThatCannotFlush() {
    std::FILE* stream = std::fopen("/dev/full", "wb");
    if (stream != nullptr) {
        // Fully buffered, so that a small write waits for the flush.
        std::setvbuf(stream, nullptr, _IOFBF, 4096);
    }
    return stream;
}

}  // namespace testutil
