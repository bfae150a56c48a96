// Record texts as a terminal may be given them: every control character in a visible escaped
// form, read in the code page the day files were written in: the active code page
// (support/mbtext.h), which is the machine's, shared by its writers and its reader, or the one
// a reading command was told (--code-page: a collector's copy of another node). A control byte or
// character could otherwise move the cursor, clear the screen or set a window's title from a
// record.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo {

// Appends text to out with each control character escaped: C0 and DEL, and C1 (0x80 to 0x9F as
// single bytes of a single-byte code page, U+0080 to U+009F in UTF-8), as "\n", "\r", "\t" or
// "\xHH" for a byte and "\u00HH" for a UTF-8 character. In a double-byte code page a lead byte
// and the byte after it are one character, shown as they are (in Shift_JIS the bytes 0x81 to
// 0x9F lead characters and are no C1); in UTF-8 a byte that starts no valid sequence is
// escaped. Every other byte stays as it is.
void AppendVisibleText(std::string* out, std::string_view text);

// The length of the valid UTF-8 sequence at text[at], whose first byte is 0x80 or more: 2 to 4,
// or 0 when the bytes there are no valid sequence (overlong, a surrogate, past U+10FFFF, cut).
size_t Utf8SequenceLength(std::string_view text, size_t at);

}  // namespace tarvo
