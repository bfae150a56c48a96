#include "support/message_table.h"
#include "support/path.h"
#include "support/text_catalog.h"

#include <cstring>

#include "services/services.h"
#include "support/mbtext.h"

namespace tarvo {

constinit MessageTableState messageTables = {
    .prefix =
        {
            {kTableNotOverlaid, "flsglob prefix", 0},
            {7, "WARNING-", 0},
            {6, "ERROR-", 1},
            {6, "STATUS-", 2},
            {6, "FATAL-", 3},
            {5, "MENU LOAD ERROR", 4},
            {6, "FLS ERROR ", 5},
            {0, "", -1},
        },
    .text =
        {
            {kTableNotOverlaid, "flsglob text", 0},
            {6, "TEXT ERROR", 0},
            {6, "Maximum opened TEXT files exceeded", 1},
            {6, "Unable to open file", 2},
            {6, "Error reading file", 3},
            {6, "Attempt to use or close an unopened file", 4},
            {6, "Message number out-of-range", 5},
            {6, "Message not available for number", 6},
            {6, "File ID out-of-range", 7},
            {6, "Memory allocation", 8},
            {6, "Can't open file", 9},
            {6, "Reading menu file", 10},
            {6, "Wrong GOV file version.", 11},
            {6, "**UNKNOWN**", 12},
            {0, "", -1},
        },
};

namespace {

constexpr int kPathRangeError = 34;  // the runtime's ERANGE
constexpr int kPathInvalid = 22;     // the runtime's EINVAL

// Appends text to the text in destination (size bytes, NUL included), as much as fits in
// whole characters; the NUL always stays inside.
void AppendBounded(char* destination, size_t size, const char* text) {
    size_t length = std::strlen(destination);
    if (text == nullptr || length + 1 >= size) {
        return;
    }
    FwdMbsNbCpyS(destination + length, size - length, text, kMbTruncate);
}

// Appends text whole, or gives false when it does not fit.
bool AppendWhole(char* destination, size_t size, size_t* length, const char* text) {
    size_t add = std::strlen(text);
    if (*length + add + 1 > size) {
        return false;
    }
    std::memcpy(destination + *length, text, add + 1);
    *length += add;
    return true;
}

bool IsSeparator(const char* position, const char* separators) {
    return *position != '\0' && FwdMbsChr(separators, ReadMbChar(position)) != nullptr;
}

// The runtime's _mbstok_s over whole characters: the next word of text (or, with a null text,
// of the text that *context points into), with the separator behind it overwritten by NUL.
// Leading separators are skipped and a run of them separates like one. Null when no word is
// left.
char* NextWord(char* text, const char* separators, char** context) {
    char* position = text != nullptr ? text : *context;
    if (position == nullptr) {
        return nullptr;
    }
    while (IsSeparator(position, separators)) {
        position = FwdMbsInc(position);
    }
    if (*position == '\0') {
        *context = position;
        return nullptr;
    }
    char* word = position;
    while (*position != '\0' && !IsSeparator(position, separators)) {
        position = FwdMbsInc(position);
    }
    if (*position != '\0') {
        char* next = FwdMbsInc(position);
        std::memset(position, '\0', static_cast<size_t>(next - position));
        position = next;
    }
    *context = position;
    return word;
}

const MessageTableEntry* FindRow(MessageTable table, int16_t id) {
    for (const MessageTableEntry* entry = &table[1];
         entry->text != nullptr && entry->text[0] != '\0'; ++entry) {
        if (entry->id == id) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace

int CopyTableText(MessageTable table, char* destination, int16_t id) {
    EnsureOverlay(table);
    const MessageTableEntry* row = FindRow(table, id);
    if (row == nullptr) {
        std::memcpy(destination, "*?*", 4);
        return kTableTextMissing;
    }
    FwdMbsNbCpyS(destination, kTableTextRoom, row->text, kMbTruncate);
    return kTableTextFound;
}

const char* FindTableText(MessageTable table, int16_t id) {
    EnsureOverlay(table);
    const MessageTableEntry* row = FindRow(table, id);
    return row != nullptr ? row->text : nullptr;
}

void EnsureOverlay(MessageTable table) {
    if (table[0].aux != kTableOverlaid) {
        OverlayDictionary(table);
    }
}

void OverlayDictionary(MessageTable table) {
    OverlayDictionaryStyled(OsNativePathStyle(), table);
}

void OverlayDictionaryStyled(PathStyle style, MessageTable table) {
    MessageTableState& state = messageTables;
    MessageTableEntry& header = table[0];
    if (header.text == nullptr || header.aux == kTableOverlaid) {
        return;
    }
    // The split works on a copy: the table's own header text is never written.
    FwdMbsNbCpyS(state.headerWords, sizeof state.headerWords, header.text, kMbTruncate);
    state.headerSecondWord = nullptr;
    char* context = nullptr;
    char* first = NextWord(state.headerWords, " ", &context);
    if (first == nullptr) {
        ReportInternalError("BAD Dictionary header", "");
        header.aux = kTableOverlaid;
        return;
    }
    char* second = NextWord(nullptr, " ", &context);
    if (second == nullptr) {
        ReportInternalError("BAD Dictionary header", first);
        header.aux = kTableOverlaid;
        return;
    }
    state.headerSecondWord = second;

    state.moduleName[0] = '\0';
    AppendBounded(state.moduleName, sizeof state.moduleName, first);
    AppendBounded(state.moduleName, sizeof state.moduleName, "_");
    AppendBounded(state.moduleName, sizeof state.moduleName, second);
    // A path that does not fit is the empty text, which names no module.
    MakeModulePath(style, state.modulePath, sizeof state.modulePath, ConfigTableGet("NLSPATH"),
                   state.moduleName, ".DLL");
    TextCatalogOverlay(&table[1], state.modulePath);
    header.aux = kTableOverlaid;
}

int MakeModulePath(PathStyle style, char* destination, int size, const char* directory,
                   const char* name, const char* extension) {
    if (destination == nullptr || size <= 0) {
        return kPathInvalid;
    }
    destination[0] = '\0';
    size_t room = static_cast<size_t>(size);
    size_t length = 0;
    bool fits = true;
    if (directory != nullptr && directory[0] != '\0') {
        fits = AppendWhole(destination, room, &length, directory);
        if (fits) {
            uint16_t last = ReadMbChar(FwdMbsDec(destination, destination + length));
            bool ends = style == PathStyle::kWindows ? (last == '\\' || last == '/') : last == '/';
            if (!ends) {
                fits = AppendWhole(destination, room, &length,
                                   style == PathStyle::kWindows ? "\\" : "/");
            }
        }
    }
    if (fits && name != nullptr) {
        fits = AppendWhole(destination, room, &length, name);
    }
    if (fits && extension != nullptr && extension[0] != '\0') {
        if (extension[0] != '.') {
            fits = AppendWhole(destination, room, &length, ".");
        }
        fits = fits && AppendWhole(destination, room, &length, extension);
    }
    if (!fits) {
        destination[0] = '\0';
        return kPathRangeError;
    }
    return 0;
}

void ReportInternalError(const char* message, const char* detail) {
    MessageTableState& state = messageTables;
    state.reportText[0] = '\0';
    AppendBounded(state.reportText, sizeof state.reportText, "FLS INTERNAL ERROR: ");
    AppendBounded(state.reportText, sizeof state.reportText, message);
    AppendBounded(state.reportText, sizeof state.reportText, "\n\r (");
    AppendBounded(state.reportText, sizeof state.reportText, detail);
    AppendBounded(state.reportText, sizeof state.reportText, ")  Dictionary: ");
    if (state.headerSecondWord != nullptr) {
        AppendBounded(state.reportText, sizeof state.reportText, state.headerSecondWord);
    }
    ShowWarningBox(state.reportText);
}

void ShowWarningBox(const char* text) {
    // No caption: the system's own default caption applies.
    OsShowWarningBox(text != nullptr ? text : "", nullptr);
}

}  // namespace tarvo
