// The support library's built-in message tables: the severity prefixes and its own error texts,
// looked up by id, and the dictionary overlay that translates them once per process.
//
// A table is an array of entries: a header entry, whose aux field is the table's overlay state
// and whose text names the dictionary module in two words, then rows of id and text, ended by
// the first entry whose text is empty.
//
// The resource-text library receives the rows as they stand (TextCatalogOverlay), so it is
// built against this very struct: the fields keep their order (aux, text, id) with the natural
// alignment of the build. On a 64-bit build an entry takes 24 bytes (aux at 0, text at 8, id at
// 16); nothing in this library or in our resource-text layer depends on the 8-byte packed form.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "support/path.h"

namespace tarvo {

struct MessageTableEntry {
    int16_t aux;       // carried with the entry, read by nothing; in the header: the state
    const char* text;  // NUL-terminated; in the header: the two words naming the dictionary
    int16_t id;        // the text's id; 0 and unused in the header
};

using MessageTable = MessageTableEntry[];

// Overlay states of a table header.
inline constexpr int16_t kTableNotOverlaid = -1;
inline constexpr int16_t kTableOverlaid = -2;

// Results of CopyTableText.
inline constexpr int kTableTextFound = 0;
inline constexpr int kTableTextMissing = 100;

// The room that CopyTableText relies on at its destination: the smallest destination its
// callers give. A longer text (only an overlay could make one) is cut to fit, in whole
// characters, and our dictionary layer never gives a longer one.
inline constexpr int kTableTextRoom = 256;

inline constexpr int kPrefixTableEntries = 8;  // header, six rows, closing entry
inline constexpr int kTextTableEntries = 15;   // header, thirteen rows, closing entry
inline constexpr int kOverlayWorkSize = 260;

// The module's state: the built-in tables, writable, since the overlay replaces row texts, and
// the overlay's work texts. Not for concurrent use: no lock guards any of it.
struct MessageTableState {
    MessageTableEntry prefix[kPrefixTableEntries];
    MessageTableEntry text[kTextTableEntries];
    // The header split into words, the module name, the module path, and the report of a
    // malformed header. The second word of the header last split stays behind for the report.
    char headerWords[kOverlayWorkSize] = {};
    char* headerSecondWord = nullptr;
    char moduleName[kOverlayWorkSize] = {};
    char modulePath[kPathSize] = {};
    char reportText[kOverlayWorkSize] = {};
};

extern constinit MessageTableState messageTables;

// Copies the text of the row with that id, with its NUL, to destination (which holds
// kTableTextRoom bytes) and gives 0; gives 100 with "*?*" when the table has no such row.
int CopyTableText(MessageTable table, char* destination, int16_t id);

// The row's own text (the caller only reads it), or null when the table has no such row.
const char* FindTableText(MessageTable table, int16_t id);

// Runs the overlay unless the table has had it (state -2).
void EnsureOverlay(MessageTable table);

// Hands the rows to the resource-text library with the path of the dictionary module that the
// header names, in the "NLSPATH" directory; afterwards the state is -2 whatever came of it. A
// table whose header text is null is left alone. A header without two words is reported once
// in a warning box.
void OverlayDictionary(MessageTable table);

// The same with the path rules of the given platform, for the dictionary module's path.
void OverlayDictionaryStyled(PathStyle style, MessageTable table);

// Composes a module path as the runtime's _makepath_s does, into destination (size bytes, NUL
// included): the directory (null or empty: none), a separator unless the directory already
// ends in one, the name, and the extension with a "." in front unless it has one. Windows
// rules: "\" and "/" both end a directory, "\" is the one added; POSIX rules: only "/". Gives
// 0, or 34 with the empty text when the path does not fit.
int MakeModulePath(PathStyle style, char* destination, int size, const char* directory,
                   const char* name, const char* extension);

// Shows "FLS INTERNAL ERROR: " message "\n\r (" detail ")  Dictionary: " and the second word
// of the header last split, when it had one, in a warning box (260 bytes at most).
void ReportInternalError(const char* message, const char* detail);

// Shows a warning text to the person at the machine and returns once it was acknowledged.
void ShowWarningBox(const char* text);

}  // namespace tarvo
