// The support library's file layer: stream helpers over the runtime's stdio.
#pragma once

#include <cstdio>

// Opens a stream with a stdio mode; null when the open fails.
std::FILE* OpenStream(const char* name, const char* mode);

// Closes a stream: 0, or -1 when the close fails.
int CloseStream(std::FILE* stream);
