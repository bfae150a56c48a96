// The national-language library's character store, as the purge uses it to end its patterns.
#include <cstdint>

#include "services/services.h"

namespace tarvo {

int NlsPutChar(char* position, uint16_t code, uint16_t* scratch, int count) {
    if (scratch != nullptr) {
        *scratch = code;
    }
    if (position == nullptr) {
        return 0;
    }
    int stored = 0;
    for (int i = 0; i < count; ++i) {
        if (code < 256) {
            position[stored++] = static_cast<char>(code);
        } else {
            position[stored++] = static_cast<char>(code >> 8);
            position[stored++] = static_cast<char>(code & 0xff);
        }
    }
    return stored;
}

}  // namespace tarvo
