// Kernel-object names on Win32.
//
// A name without a namespace prefix lands in the namespace of the caller's own session, and
// since services run in session 0 and the operator's programs in sessions 1 and up, two
// processes of one machine would make two objects of the same name. So a name without a
// prefix is placed in "Global\", the namespace that every session shares; a name that already
// names its namespace ("Global\" or "Local\", in any letter case, as the object manager
// compares the prefix) is kept as it is.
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
    const bool hasPrefix =
        NameHasNamespace(baseName, kGlobalNamespace) || NameHasNamespace(baseName, kLocalNamespace);
    const size_t prefixLength = hasPrefix ? 0 : sizeof kGlobalNamespace - 1;
    const size_t length = std::strlen(baseName);
    if (prefixLength + length + 1 > static_cast<size_t>(size)) {
        return 1301;
    }
    std::memcpy(out, kGlobalNamespace, prefixLength);
    std::memcpy(out + prefixLength, baseName, length + 1);
    return 0;
}

}  // namespace tarvo
