// Joining a directory, a file name and an extension into one path of bounded size. Separators
// are found by whole characters of multibyte text, so the trail byte of a double-byte
// character is never taken for a separator, a drive colon or a dot.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace tarvo {

// The room of a path in the library's buffers, its NUL included (Windows's MAX_PATH).
inline constexpr int kPathSize = 260;

inline constexpr int kPathComposed = 0;
inline constexpr int kPathTooLong = 1301;

// Composes directory, name and extension into destination, which holds size bytes (NUL
// included), by the path rules of style:
// - an extension is added only when the name has no "." anywhere; it gets a "." in front
//   unless it begins with one;
// - Windows rules: a name that begins with "\" or has ":" as its second character keeps its
//   own place and drops the directory; a "\" is added after a directory that ends neither in
//   "\" nor in ":";
// - POSIX rules: a name that begins with "/" drops the directory; a "/" is added after a
//   directory that does not end in "/".
// The directory and the extension may be null or empty (none). Returns 0, or 1301 with the
// empty text in destination when the path does not fit: already when the three lengths plus
// the NUL reach size, and also when an added separator or dot would overflow it.
int ComposePathStyled(PathStyle style, char* destination, const char* directory, const char* name,
                      const char* extension, int16_t size);

// The same with the path rules of this platform.
int ComposePath(char* destination, const char* directory, const char* name, const char* extension,
                int16_t size);

}  // namespace tarvo
