#include "support/catalogue.h"
#include "support/text_catalog.h"

#include <cstdarg>
#include <cstring>

#include "services/services.h"
#include "support/mbtext.h"
#include "support/message_table.h"
#include "support/path.h"
#include "support/timerec.h"

namespace tarvo {

constinit MessageCatalogueState messageCatalogues;

namespace {

constexpr int kTextSize = kCatalogueTextSize;
constexpr int kBoxTextSize = 140;

// Ids of the built-in table rows used here.
constexpr int16_t kFallbackPrefixId = 5;  // "FLS ERROR "
constexpr int16_t kTextErrorId = 0;       // "TEXT ERROR"
constexpr int16_t kUnableToOpenId = 2;    // "Unable to open file"
constexpr int16_t kNotAvailableId = 6;    // "Message not available for number"

// Appends as much of text as fits in whole characters; the NUL stays inside size bytes.
void AppendBounded(char* destination, size_t size, const char* text) {
    size_t length = std::strlen(destination);
    if (length + 1 >= size) {
        return;
    }
    FwdMbsNbCpyS(destination + length, size - length, text, kMbTruncate);
}

// Where the file name of a catalogue name begins: behind the first ":" and the last "\" that
// follows it (Windows rules), or behind the last "/" (POSIX rules).
const char* BaseName(PathStyle style, const char* name) {
    if (style == PathStyle::kPosix) {
        const char* slash = FwdMbsRChr(name, '/');
        return slash != nullptr ? FwdMbsInc(slash) : name;
    }
    const char* rest = name;
    const char* colon = FwdMbsChr(name, ':');
    if (colon != nullptr) {
        rest = FwdMbsInc(colon);
    }
    const char* backslash = FwdMbsRChr(rest, '\\');
    return backslash != nullptr ? FwdMbsInc(backslash) : rest;
}

}  // namespace

int OpenCatalogues(const char* name, ...) {
    if (name == nullptr) {
        return 1;
    }
    for (CatalogueSlot& slot : messageCatalogues.slots) {
        slot.handle = -1;
    }
    int result = 0;
    va_list names;
    va_start(names, name);
    const char* current = name;
    for (int i = 0; i < kCatalogueSlotCount && current != nullptr; ++i) {
        CatalogueSlot& slot = messageCatalogues.slots[i];
        if (OpenCatalogue(current, &slot.handle) != nullptr) {
            // The box names what the caller passed, whatever path was tried.
            char boxText[kBoxTextSize] = "Cannot open ";
            AppendBounded(boxText, sizeof boxText, current);
            AppendBounded(boxText, sizeof boxText, ".dll");
            ShowWarningBox(boxText);
            result = 1;
            break;
        }
        FwdMbsNbCpyS(slot.name, sizeof slot.name, current, kMbTruncate);
        if (i + 1 < kCatalogueSlotCount) {
            current = va_arg(names, const char*);
        }
    }
    va_end(names);
    return result;
}

const char* OpenCatalogue(const char* name, int32_t* handle) {
    return OpenCatalogueStyled(OsNativePathStyle(), name, handle);
}

const char* OpenCatalogueStyled(PathStyle style, const char* name, int32_t* handle) {
    char path[kTextSize] = "";
    int32_t opened = -1;
    bool hasDirectory = BaseName(style, name) != name;
    if (FwdMbsStr(name, ".") == nullptr) {
        ComposePathStyled(style, path, ConfigTableGet("NLSPATH"), name, ".DLL", kTextSize);
    } else if (!hasDirectory) {
        // The name keeps its own extension.
        ComposePathStyled(style, path, ConfigTableGet("NLSPATH"), name, "", kTextSize);
    } else {
        // Taken as it is; a name too long for a path is the empty path, which opens nothing.
        FwdMbsNbCpyS(path, sizeof path, name, std::strlen(name));
    }
    if (TextCatalogOpen(path, &opened) != 0) {
        *handle = opened;
        return nullptr;
    }
    MessageCatalogueState& state = messageCatalogues;
    char reason[kTableTextRoom];
    CopyTableText(messageTables.text, state.openFailureText, kTextErrorId);
    AppendBounded(state.openFailureText, sizeof state.openFailureText, "(");
    AppendBounded(state.openFailureText, sizeof state.openFailureText, path);
    AppendBounded(state.openFailureText, sizeof state.openFailureText, "): ");
    CopyTableText(messageTables.text, reason, kUnableToOpenId);
    AppendBounded(state.openFailureText, sizeof state.openFailureText, reason);
    return state.openFailureText;
}

void CloseCatalogue(int32_t handle) {
    int32_t copy = handle;
    TextCatalogClose(&copy);
}

void CloseCatalogues() {
    for (const CatalogueSlot& slot : messageCatalogues.slots) {
        if (slot.name[0] == '\0' || slot.handle == -1) {
            break;
        }
        CloseCatalogue(slot.handle);
    }
}

int32_t CatalogueHandle(int16_t slot) {
    return messageCatalogues.slots[slot].handle;
}

int GetMessageText(int32_t handle, int16_t number, char* destination, int16_t room,
                   int8_t severity) {
    const char* prefix = nullptr;
    if (severity >= kSeverityWarning && severity <= kSeverityFatal) {
        prefix = FindTableText(messageTables.prefix, static_cast<int16_t>(severity - 1));
    }
    char* position = destination;
    int32_t left = room;
    if (prefix != nullptr) {
        char numberText[8];
        int32_t numberLength =
            static_cast<int32_t>(AppendZeroPadded(number, 4, numberText) - numberText);
        int32_t prefixLength = static_cast<int32_t>(std::strlen(prefix));
        // A room that cannot hold the prefix, the number and a NUL gets none of them.
        if (prefixLength + numberLength + 1 <= left) {
            FwdMbsNbCpyS(destination, static_cast<size_t>(left), prefix,
                         static_cast<size_t>(prefixLength));
            left -= prefixLength;
            position = AppendZeroPadded(number, 4, destination + prefixLength);
            left -= numberLength;
            if (left > 2) {
                std::memcpy(position, ": ", 3);
                position += 2;
                left -= 2;
            }
        }
    }

    int32_t handleCopy = handle;
    if (TextCatalogGet(&handleCopy, number, position, left) != 0) {
        return kMessageFetched;
    }

    MessageCatalogueState& state = messageCatalogues;
    CopyTableText(messageTables.text, state.reasonText, kNotAvailableId);
    char numberText[8];
    AppendDecimal(number, numberText);
    size_t length = std::strlen(state.reasonText);
    if (length + std::strlen(numberText) < sizeof state.reasonText) {
        std::memcpy(state.reasonText + length, numberText, std::strlen(numberText) + 1);
    }
    state.moduleNameText[0] = '\0';
    TextCatalogModuleName(&handleCopy, state.moduleNameText, kTextSize);
    state.moduleNameText[kTextSize - 1] = '\0';
    ComposeFallbackText(state.moduleNameText, state.reasonText, position,
                        static_cast<int16_t>(left));
    return kMessageFallback;
}

void ComposeFallbackText(const char* name, const char* reason, char* destination, int16_t room) {
    if (destination == nullptr || room <= 0) {
        return;
    }
    if (name == nullptr) {
        name = "";
    }
    if (reason == nullptr) {
        reason = "";
    }
    destination[0] = '\0';
    char* end = destination;
    int32_t remaining = room;

    // Every piece counts against the room, written or not. The built-in "FLS ERROR " has 10
    // bytes, so it needs a room above 11; an overlaid text is held to the same rule by its own
    // length.
    char prefix[kTableTextRoom];
    CopyTableText(messageTables.prefix, prefix, kFallbackPrefixId);
    int32_t prefixLength = static_cast<int32_t>(std::strlen(prefix));
    if (remaining > prefixLength + 1) {
        std::memcpy(end, prefix, static_cast<size_t>(prefixLength) + 1);
        end += prefixLength;
    }
    remaining -= prefixLength;

    int32_t nameLength = static_cast<int32_t>(std::strlen(name));
    if (remaining > nameLength + 4) {
        *end++ = '(';
        std::memcpy(end, name, static_cast<size_t>(nameLength));
        end += nameLength;
        std::memcpy(end, "):", 3);
        end += 2;
    }
    remaining -= nameLength + 3;

    int32_t reasonLength = static_cast<int32_t>(std::strlen(reason));
    if (remaining > reasonLength + 1) {
        std::memcpy(end, reason, static_cast<size_t>(reasonLength) + 1);
    }
}

}  // namespace tarvo
