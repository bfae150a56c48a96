// Kernel-object names: POSIX names are "/" and one component, machine-wide already.
//
// "Global\" names the namespace that every session of a Windows machine shares, which is the
// only namespace POSIX has: the prefix (in any letter case, as on Windows) is dropped, so that
// "Global\X" and "X" name one object on both platforms. Any other "\" becomes ".": "Local\X",
// an object of one Windows session, stays apart from the machine-wide "X" here too.
#include <cstring>

#include "services/native.h"

namespace tarvo {

int16_t NativeGlobalObjectName(const char* baseName, char* out, int32_t size) {
    if (out == nullptr || size <= 0) {
        return 1301;
    }
    out[0] = '\0';
    if (baseName == nullptr) {
        return 1301;
    }
    if (NameHasNamespace(baseName, kGlobalNamespace)) {
        baseName += sizeof kGlobalNamespace - 1;
    }
    size_t length = std::strlen(baseName);
    // "/" + the name + NUL, and no longer than a file name may be.
    if (length + 2 > static_cast<size_t>(size) || length > 254) {
        return 1301;
    }
    out[0] = '/';
    for (size_t i = 0; i < length; ++i) {
        out[i + 1] = (baseName[i] == '\\' || baseName[i] == '/') ? '.' : baseName[i];
    }
    out[length + 1] = '\0';
    return 0;
}

}  // namespace tarvo
