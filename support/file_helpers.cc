#include "support/file_helpers.h"

std::FILE* OpenStream(const char* name, const char* mode) {
    std::FILE* stream = nullptr;
    if (name != nullptr && mode != nullptr) {
        stream = std::fopen(name, mode);
    }
    return stream;
}

int CloseStream(std::FILE* stream) { return std::fclose(stream) == 0 ? 0 : -1; }
