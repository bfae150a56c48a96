// Message catalogues: up to ten catalogue modules of the resource-text library, open in
// numbered slots, and the fetch of a numbered message with an optional severity prefix and a
// fallback text when the catalogue cannot give it.
//
// Nothing here takes a lock: the slots and the module's texts are not for concurrent use.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "support/path.h"

namespace tarvo {

inline constexpr int kCatalogueSlotCount = 10;
inline constexpr int kCatalogueNameSize = kPathSize;

struct CatalogueSlot {
    char name[kCatalogueNameSize];  // the name given to OpenCatalogues, NUL-terminated
    int32_t handle;                 // the resource-text library's handle; -1: none
};

inline constexpr int kCatalogueTextSize = 260;
inline constexpr int kCatalogueReasonSize = 256;

// The module's state: the slots and the texts of failures and fallbacks. Not for concurrent
// use: no lock guards any of it.
struct MessageCatalogueState {
    // From load on every slot has an empty name and handle 0, which names no catalogue.
    CatalogueSlot slots[kCatalogueSlotCount] = {};
    // The texts handed back or filled for the fallback; each use writes them anew.
    char openFailureText[kCatalogueTextSize] = {};
    char moduleNameText[kCatalogueTextSize] = {};
    char reasonText[kCatalogueReasonSize] = {};
};

extern constinit MessageCatalogueState messageCatalogues;

// Severity codes of GetMessageText; any other value gives no prefix.
inline constexpr int8_t kSeverityNone = 0;
inline constexpr int8_t kSeverityWarning = 1;
inline constexpr int8_t kSeverityError = 2;
inline constexpr int8_t kSeverityStatus = 3;
inline constexpr int8_t kSeverityFatal = 4;

// Results of GetMessageText.
inline constexpr int kMessageFetched = 0;
inline constexpr int kMessageFallback = 100;

// Opens the catalogues named by the arguments, the list ended by a null, into slots 0 on
// (names after the tenth are ignored). Gives 0 when all were opened; 1 when the list is empty
// (the slots are left as they are) or a catalogue failed to open, which a warning box
// "Cannot open <name>.dll" reports; the slots opened before it stay open. Every other slot
// then has handle -1.
int OpenCatalogues(const char* name, ...);

// Opens one catalogue. A name without "." gets the extension ".DLL"; a name without a
// directory part is looked for in the "NLSPATH" directory; a name with both a "." and a
// directory part is taken as it is. Null when it was opened and *handle written; otherwise
// the open-failure text "TEXT ERROR(<path>): Unable to open file" (kept until the next
// failure), and *handle keeps its value.
const char* OpenCatalogue(const char* name, int32_t* handle);

// The same with the path rules of the given platform: Windows rules ("\" separates
// directories, a drive ends at ":"), or POSIX rules ("/" separates directories).
const char* OpenCatalogueStyled(PathStyle style, const char* name, int32_t* handle);

// Closes one catalogue; a failure is not reported.
void CloseCatalogue(int32_t handle);

// Closes the catalogues of slots 0 on, up to the first slot with an empty name or handle -1.
// The slots keep their names and handles.
void CloseCatalogues();

// The handle of a slot; the slot number must lie between 0 and 9.
int32_t CatalogueHandle(int16_t slot);

// Writes message number of the catalogue behind handle into destination (room bytes, NUL
// included; never null). Severities 1 to 4 put "WARNING-", "ERROR-", "STATUS-" or "FATAL-",
// the number zero-padded to four digits and ": " in front of it. Gives 0 when the catalogue
// gave the text, 100 when the fallback "FLS ERROR (<module>):Message not available for
// number<n>" (as much as the room holds) stands in its place. A room that cannot hold the
// prefix, the number and a NUL gets no prefix.
int GetMessageText(int32_t handle, int16_t number, char* destination, int16_t room,
                   int8_t severity);

// Writes "FLS ERROR ", "(" name "):" and reason to destination, each piece only when it
// leaves a byte free besides its NUL within the remaining room; every piece counts against
// the room whether it was written or not. A null destination or a room of zero or less
// receives nothing.
void ComposeFallbackText(const char* name, const char* reason, char* destination, int16_t room);

}  // namespace tarvo
