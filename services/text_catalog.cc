// The resource-text library: catalogue modules of numbered message texts. The copies of their
// texts in whole characters, and the dictionary overlay of the built-in message tables, are
// support/text_catalog.cc's.
//
// A module is a text file in the code page of the process. Each line "<number>\t<text>" gives
// the text of one message number (decimal, an optional sign); every other line is ignored,
// and the first line of a number wins. The line ends at a line feed, and a carriage return in
// front of it is not part of the text. The same on every platform.
//
// An open catalogue is read into memory whole, so later changes of the file do not reach it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "services/native.h"
#include "services/services.h"

namespace tarvo {

namespace {

constexpr int kMaxCatalogues = 64;
constexpr size_t kMaxModuleBytes = 1u << 20;

struct Catalogue {
    bool open;
    char* path;  // the path as it was opened, a copy of its own
    TextModule module;
};

// The catalogues and their lock. The lock is ready before any code runs, has nothing to destroy
// at the end, and is kept across a fork from the library's load on, so that a forked child finds
// it free.
struct CatalogueState {
    OsLock lock;
    Catalogue open[kMaxCatalogues] GUARDED_BY(lock) = {};
};
constinit CatalogueState catalogues;
[[maybe_unused]] const bool catalogueLockKept =
    (OsKeepLockAcrossFork(&catalogues.lock, ForkLockLevel::kOuter, nullptr), true);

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

Catalogue* Lookup(const int32_t* handle) {
    if (handle == nullptr || *handle < 1 || *handle > kMaxCatalogues) {
        return nullptr;
    }
    Catalogue* catalogue = &catalogues.open[*handle - 1];
    return catalogue->open ? catalogue : nullptr;
}

}  // namespace

bool TextModuleLoad(const char* path, TextModule* module) {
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

void TextModuleFree(TextModule* module) {
    std::free(module->content);
    module->content = nullptr;
    module->size = 0;
}

const char* TextModuleFind(const TextModule& module, int32_t number) {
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

int TextCatalogOpen(const char* path, int32_t* handle) {
    if (handle == nullptr) {
        return 0;
    }
    TextModule module{};
    if (!TextModuleLoad(path, &module)) {
        return 0;
    }
    const size_t pathSize = std::strlen(path) + 1;
    char* pathCopy = static_cast<char*>(std::malloc(pathSize));
    if (pathCopy == nullptr) {
        TextModuleFree(&module);
        return 0;
    }
    std::memcpy(pathCopy, path, pathSize);
    OsLockHold guard(catalogues.lock);
    for (int i = 0; i < kMaxCatalogues; ++i) {
        Catalogue& catalogue = catalogues.open[i];
        if (!catalogue.open) {
            catalogue.open = true;
            catalogue.path = pathCopy;
            catalogue.module = module;
            *handle = i + 1;
            return 1;
        }
    }
    std::free(pathCopy);
    TextModuleFree(&module);
    return 0;
}

int TextCatalogReadMessage(const int32_t* handle, int32_t number, TextCatalogReader read,
                           void* context) {
    OsLockHold guard(catalogues.lock);
    Catalogue* catalogue = Lookup(handle);
    if (catalogue == nullptr) {
        return 0;
    }
    const char* text = TextModuleFind(catalogue->module, number);
    if (text == nullptr) {
        return 0;
    }
    read(text, context);
    return 1;
}

int TextCatalogReadPath(const int32_t* handle, TextCatalogReader read, void* context) {
    OsLockHold guard(catalogues.lock);
    Catalogue* catalogue = Lookup(handle);
    if (catalogue == nullptr) {
        return 0;
    }
    read(catalogue->path, context);
    return 1;
}

int NativeTextCatalogClose(const int32_t* handle) {
    OsLockHold guard(catalogues.lock);
    Catalogue* catalogue = Lookup(handle);
    if (catalogue == nullptr) {
        return 0;
    }
    TextModuleFree(&catalogue->module);
    std::free(catalogue->path);
    catalogue->path = nullptr;
    catalogue->open = false;
    return 1;
}

}  // namespace tarvo
