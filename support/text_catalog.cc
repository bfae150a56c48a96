// The texts of the catalogues in whole characters, and the dictionary overlay of the built-in
// message tables. Texts that an overlay puts into a table are copied once and never freed: the
// table refers to them for the life of the process.
#include "support/text_catalog.h"

#include <cstddef>
#include <cstdlib>
#include <mutex>

#include "os/os.h"
#include "services/services.h"
#include "support/mbtext.h"
#include "support/path.h"

namespace tarvo {

namespace {

// The longest text an overlay gives a row: CopyTableText's destinations hold 256 bytes.
constexpr size_t kMaxOverlayText = 255;

struct OverlayText {
    OverlayText* next;
    char text[kMaxOverlayText + 1];
};

// The overlays and their lock. The lock is ready before any code runs, has nothing to destroy
// at the end, and is kept across a fork from the library's load on, so that a forked child finds
// it free. The texts stay reachable for as long as the process lives, like the tables that refer
// to them.
struct OverlayState {
    OsLock lock;
    OverlayText* texts GUARDED_BY(lock) = nullptr;
};
constinit OverlayState overlays;
[[maybe_unused]] const bool overlayLockKept =
    (OsKeepLockAcrossFork(&overlays.lock, ForkLockLevel::kOuter, nullptr), true);

struct WholeCopy {
    char* destination;
    size_t size;
};

void CopyWholeCharacters(const char* text, void* context) {
    auto* copy = static_cast<WholeCopy*>(context);
    MbsNbCpyS(copy->destination, copy->size, text, kMbTruncate);
}

}  // namespace

int TextCatalogGet(const int32_t* handle, int32_t number, char* position, int32_t room) {
    if (position == nullptr || room < 1) {
        return 0;
    }
    WholeCopy copy{position, static_cast<size_t>(room)};
    return TextCatalogReadMessage(handle, number, CopyWholeCharacters, &copy) != 0 ? 1 : 0;
}

int TextCatalogModuleName(const int32_t* handle, char* name, int32_t size) {
    if (name == nullptr || size < 1) {
        return 0;
    }
    // A catalogue names its module with at most a path's room.
    WholeCopy copy{name, static_cast<size_t>(size < kPathSize ? size : kPathSize)};
    if (TextCatalogReadPath(handle, CopyWholeCharacters, &copy) == 0) {
        name[0] = '\0';
        return 0;
    }
    return 1;
}

int TextCatalogOverlay(MessageTableEntry* rows, const char* path) {
    if (rows == nullptr) {
        return -1;
    }
    TextModule module{};
    if (!TextModuleLoad(path, &module)) {
        return -1;
    }
    int replaced = 0;
    {
        OsLockHold guard(overlays.lock);
        // Each row is tested before it is overlaid, so a row emptied here still lets the rows
        // behind it be overlaid, though lookups then end at it.
        for (MessageTableEntry* row = rows; row->text != nullptr && row->text[0] != '\0'; ++row) {
            const char* text = TextModuleFind(module, row->id);
            if (text == nullptr) {
                continue;
            }
            auto* copy = static_cast<OverlayText*>(std::malloc(sizeof(OverlayText)));
            if (copy == nullptr) {
                continue;
            }
            MbsNbCpyS(copy->text, sizeof copy->text, text, kMbTruncate);
            copy->next = overlays.texts;
            overlays.texts = copy;
            row->text = copy->text;
            ++replaced;
        }
    }
    TextModuleFree(&module);
    return replaced;
}

}  // namespace tarvo
