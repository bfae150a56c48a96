// The texts of the resource-text library's catalogues, copied in whole characters of the
// process's code page, and the dictionary overlay of the built-in message tables.
#pragma once

#include <cstdint>

#include "support/message_table.h"

namespace tarvo {

// Writes message number of the catalogue behind *handle at position, NUL-terminated within
// room bytes (a longer text is cut in whole characters). Nonzero when the catalogue had the
// message; 0 when not, when the handle names no catalogue or the room is below 1, and
// position is then left as it was.
int TextCatalogGet(const int32_t* handle, int32_t number, char* position, int32_t room);

// Writes the path of the catalogue module behind *handle into name (size bytes, NUL
// included; at most kPathSize - 1 bytes of it, cut in whole characters). Nonzero when the
// handle names an open catalogue; otherwise the empty text and 0.
int TextCatalogModuleName(const int32_t* handle, char* name, int32_t size);

// Replaces the text of every row, from rows up to the first entry with an empty text, whose id
// the dictionary module at path lists, by the dictionary's text (at most 255 bytes; the texts
// stay for the life of the process). Gives the number of rows replaced, or -1 and no change
// when the module cannot be read.
int TextCatalogOverlay(MessageTableEntry* rows, const char* path);

}  // namespace tarvo
