// A whole text written to a descriptor, however many writes it takes.
#pragma once

#include <cstddef>

namespace tarvo {

// Writes length bytes of text to fd, again after an interrupted or partial write. Gives the
// bytes written: length, or fewer when the descriptor takes no more (errno as the last write
// left it).
size_t WriteAsMuchAs(int fd, const char* text, size_t length);

// The same, true when every byte was written.
bool WriteWhole(int fd, const char* text, size_t length);

}  // namespace tarvo
