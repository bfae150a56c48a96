#include "support/path.h"

#include <cstring>

#include "support/mbtext.h"

namespace tarvo {

namespace {

// The path being built: the destination, its capacity and the bytes used so far.
struct PathText {
    char* text;
    size_t size;
    size_t used;
};

// Appends part whole, or fails and leaves the text as it was.
bool AppendPart(PathText& path, const char* part) {
    size_t length = std::strlen(part);
    if (length > path.size - 1 - path.used) {
        return false;
    }
    std::memcpy(path.text + path.used, part, length);
    path.used += length;
    path.text[path.used] = '\0';
    return true;
}

size_t LengthOrZero(const char* text) {
    return text != nullptr ? std::strlen(text) : 0;
}

int Overflow(char* destination) {
    destination[0] = '\0';
    return kPathTooLong;
}

}  // namespace

int ComposePathStyled(PathStyle style, char* destination, const char* directory, const char* name,
                      const char* extension, int16_t size) {
    if (destination == nullptr || size <= 0) {
        return kPathTooLong;  // no room even for the empty text
    }
    destination[0] = '\0';
    if (name == nullptr) {
        return kPathTooLong;  // a path needs a name
    }
    // The parts that are dropped below still count here.
    size_t total = LengthOrZero(directory) + std::strlen(name) + LengthOrZero(extension);
    size_t capacity = static_cast<size_t>(size);
    if (total + 1 >= capacity) {
        return kPathTooLong;
    }

    if (FwdMbsChr(name, '.') != nullptr) {
        extension = nullptr;  // the name brings its own extension, or a ".." that needs none
    }
    const unsigned separator = style == PathStyle::kWindows ? '\\' : '/';
    if (ReadMbChar(name) == separator) {
        directory = nullptr;  // the name is rooted
    } else if (style == PathStyle::kWindows && *name != '\0' &&
               ReadMbChar(FwdMbsInc(name)) == ':') {
        directory = nullptr;  // the name has its own drive
    }

    PathText path{destination, capacity, 0};
    if (directory != nullptr) {
        if (!AppendPart(path, directory)) {
            return Overflow(destination);
        }
        if (*directory != '\0') {
            unsigned last = ReadMbChar(FwdMbsDec(destination, destination + path.used));
            bool ends = last == separator || (style == PathStyle::kWindows && last == ':');
            if (!ends && !AppendPart(path, style == PathStyle::kWindows ? "\\" : "/")) {
                return Overflow(destination);
            }
        }
    }
    if (!AppendPart(path, name)) {
        return Overflow(destination);
    }
    if (extension != nullptr && *extension != '\0') {
        if (ReadMbChar(extension) != '.' && !AppendPart(path, ".")) {
            return Overflow(destination);
        }
        if (!AppendPart(path, extension)) {
            return Overflow(destination);
        }
    }
    return kPathComposed;
}

int ComposePath(char* destination, const char* directory, const char* name, const char* extension,
                int16_t size) {
    return ComposePathStyled(OsNativePathStyle(), destination, directory, name, extension, size);
}

}  // namespace tarvo
