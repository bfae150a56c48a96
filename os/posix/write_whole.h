// A whole text written to a descriptor, however many writes it takes.
#pragma once

#include <cstddef>

namespace tarvo {

// Writes length bytes of text to fd, again after an interrupted or partial write. False when
// the descriptor takes no more.
bool WriteWhole(int fd, const char* text, size_t length);

}  // namespace tarvo
