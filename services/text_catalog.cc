// The resource-text library: catalogue modules of numbered message texts, and the dictionary
// overlay of the support library's built-in message tables.
//
// A module is a text file in the code page of the process. Each line "<number>\t<text>" gives
// the text of one message number (decimal, an optional sign); every other line is ignored,
// and the first line of a number wins. The line ends at a line feed, and a carriage return in
// front of it is not part of the text. The same on every platform.
//
// An open catalogue is read into memory whole, so later changes of the file do not reach it.
// Texts that an overlay puts into a table are copied once and never freed: the table refers to
// them for the life of the process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "services/native.h"
#include "services/services.h"
#include "support/mbtext.h"
#include "support/message_table.h"

namespace {

constexpr int kMaxCatalogues = 64;
constexpr size_t kMaxModuleBytes = 1u << 20;
constexpr size_t kPathSize = 260;
// The longest text an overlay gives a row: CopyTableText's destinations hold 256 bytes.
constexpr size_t kMaxOverlayText = 255;

// A module in memory: every line is NUL-terminated in place.
struct Module {
    char* content;
    size_t size;
};

struct Catalogue {
    bool open;
    char path[kPathSize];
    Module module;
};

struct OverlayText {
    OverlayText* next;
    char text[kMaxOverlayText + 1];
};

// The catalogues' lock: ready before any code runs, nothing to destroy at the end, and kept
// across a fork from the library's load on, so that a forked child finds it free.
constinit OsLock catalogueLock;
[[maybe_unused]] const bool catalogueLockKept =
    (OsKeepLockAcrossFork(&catalogueLock, ForkLockLevel::kOuter, nullptr), true);
Catalogue catalogues[kMaxCatalogues];
// Reachable for as long as the process lives, like the tables that refer to the texts.
OverlayText* overlayTexts = nullptr;

// Reads the module at path and splits it into NUL-terminated lines. False when the file cannot
// be read whole or is larger than kMaxModuleBytes.
bool LoadModule(const char* path, Module* module) {
    module->content = nullptr;
    module->size = 0;
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    std::FILE* file = OsOpenReadStream(path, 0);
    if (file == nullptr) {
        return false;
    }
    char* content = static_cast<char*>(std::malloc(kMaxModuleBytes + 1));
    if (content == nullptr) {
        std::fclose(file);
        return false;
    }
    size_t size = std::fread(content, 1, kMaxModuleBytes + 1, file);
    bool complete = std::ferror(file) == 0 && size <= kMaxModuleBytes;
    std::fclose(file);
    if (!complete) {
        std::free(content);
        return false;
    }
    char* shrunk = static_cast<char*>(std::realloc(content, size + 1));
    if (shrunk != nullptr) {
        content = shrunk;
    }
    content[size] = '\0';
    for (size_t i = 0; i < size; ++i) {
        if (content[i] == '\n') {
            content[i] = '\0';
            if (i > 0 && content[i - 1] == '\r') {
                content[i - 1] = '\0';
            }
        }
    }
    module->content = content;
    module->size = size;
    return true;
}

void FreeModule(Module* module) {
    std::free(module->content);
    module->content = nullptr;
    module->size = 0;
}

// The number at the start of a line, and where the text begins behind its tab.
bool ParseLine(const char* line, int32_t* number, const char** text) {
    const char* position = line;
    bool negative = false;
    if (*position == '-' || *position == '+') {
        negative = *position == '-';
        ++position;
    }
    if (*position < '0' || *position > '9') {
        return false;
    }
    int64_t value = 0;
    while (*position >= '0' && *position <= '9') {
        value = value * 10 + (*position - '0');
        if (value > INT32_MAX + int64_t{1}) {
            return false;
        }
        ++position;
    }
    if (*position != '\t') {
        return false;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN) {
        return false;
    }
    *number = static_cast<int32_t>(value);
    *text = position + 1;
    return true;
}

const char* FindMessage(const Module& module, int32_t number) {
    size_t offset = 0;
    while (offset < module.size) {
        const char* line = module.content + offset;
        int32_t lineNumber = 0;
        const char* text = nullptr;
        if (ParseLine(line, &lineNumber, &text) && lineNumber == number) {
            return text;
        }
        // The next line begins behind the NUL that ended this one; the carriage return of
        // a "\r\n" leaves an empty line, which is skipped like any other.
        offset += std::strlen(line) + 1;
    }
    return nullptr;
}

Catalogue* Lookup(const int32_t* handle) {
    if (handle == nullptr || *handle < 1 || *handle > kMaxCatalogues) {
        return nullptr;
    }
    Catalogue* catalogue = &catalogues[*handle - 1];
    return catalogue->open ? catalogue : nullptr;
}

}  // namespace

int TextCatalogOpen(const char* path, int32_t* handle) {
    if (handle == nullptr) {
        return 0;
    }
    Module module{};
    if (!LoadModule(path, &module)) {
        return 0;
    }
    std::lock_guard<OsLock> guard(catalogueLock);
    for (int i = 0; i < kMaxCatalogues; ++i) {
        Catalogue& catalogue = catalogues[i];
        if (!catalogue.open) {
            catalogue.open = true;
            MbsNbCpyS(catalogue.path, sizeof catalogue.path, path, kMbTruncate);
            catalogue.module = module;
            *handle = i + 1;
            return 1;
        }
    }
    FreeModule(&module);
    return 0;
}

int TextCatalogGet(const int32_t* handle, int32_t number, char* position, int32_t room) {
    if (position == nullptr || room < 1) {
        return 0;
    }
    std::lock_guard<OsLock> guard(catalogueLock);
    Catalogue* catalogue = Lookup(handle);
    if (catalogue == nullptr) {
        return 0;
    }
    const char* text = FindMessage(catalogue->module, number);
    if (text == nullptr) {
        return 0;
    }
    MbsNbCpyS(position, static_cast<size_t>(room), text, kMbTruncate);
    return 1;
}

int TextCatalogModuleName(const int32_t* handle, char* name, int32_t size) {
    if (name == nullptr || size < 1) {
        return 0;
    }
    std::lock_guard<OsLock> guard(catalogueLock);
    Catalogue* catalogue = Lookup(handle);
    if (catalogue == nullptr) {
        name[0] = '\0';
        return 0;
    }
    MbsNbCpyS(name, static_cast<size_t>(size), catalogue->path, kMbTruncate);
    return 1;
}

int NativeTextCatalogClose(const int32_t* handle) {
    std::lock_guard<OsLock> guard(catalogueLock);
    Catalogue* catalogue = Lookup(handle);
    if (catalogue == nullptr) {
        return 0;
    }
    FreeModule(&catalogue->module);
    catalogue->path[0] = '\0';
    catalogue->open = false;
    return 1;
}

int TextCatalogOverlay(MessageTableEntry* rows, const char* path) {
    if (rows == nullptr) {
        return -1;
    }
    Module module{};
    if (!LoadModule(path, &module)) {
        return -1;
    }
    int replaced = 0;
    {
        std::lock_guard<OsLock> guard(catalogueLock);
        // Each row is tested before it is overlaid, so a row emptied here still lets the rows
        // behind it be overlaid, though lookups then end at it.
        for (MessageTableEntry* row = rows; row->text != nullptr && row->text[0] != '\0'; ++row) {
            const char* text = FindMessage(module, row->id);
            if (text == nullptr) {
                continue;
            }
            auto* copy = static_cast<OverlayText*>(std::malloc(sizeof(OverlayText)));
            if (copy == nullptr) {
                continue;
            }
            MbsNbCpyS(copy->text, sizeof copy->text, text, kMbTruncate);
            copy->next = overlayTexts;
            overlayTexts = copy;
            row->text = copy->text;
            ++replaced;
        }
    }
    FreeModule(&module);
    return replaced;
}
