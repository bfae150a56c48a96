// Kernel-object names on Win32: the name as given. "Global\" at its start places the object
// in the namespace that every terminal-services session shares.
#include <cstring>

#include "platform/native.h"

int16_t NativeGlobalObjectName(const char* baseName, char* out, int32_t size) {
    if (out == nullptr || size <= 0) {
        return 1301;
    }
    out[0] = '\0';
    if (baseName == nullptr) {
        return 1301;
    }
    size_t length = std::strlen(baseName);
    if (length + 1 > static_cast<size_t>(size)) {
        return 1301;
    }
    std::memcpy(out, baseName, length + 1);
    return 0;
}
