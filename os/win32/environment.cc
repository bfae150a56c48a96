// Environment variables and the executable's path, on Win32.
//
// The environment is the process's own block (GetEnvironmentVariableA and
// SetEnvironmentVariableA); child processes inherit it.
#include "os/win32/windows_lean.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "os/os.h"

namespace tarvo {

namespace {

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void CopyBounded(char* buffer, size_t size, const char* value, size_t length) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    size_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, value, copied);
    buffer[copied] = '\0';
}

// The walks made, for tests: a relaxed count, touched only by walks.
std::atomic<uint64_t> environmentWalks{0};

}  // namespace

int OsGetEnv(const char* name, char* buffer, size_t size) {
    if (name == nullptr) {
        return -1;
    }
    char small[1024];
    DWORD room = sizeof small;
    char* value = small;
    std::unique_ptr<char[]> large;
    // The value may grow between the calls: ask again until it fits.
    for (int attempt = 0; attempt < 4; ++attempt) {
        SetLastError(ERROR_SUCCESS);
        DWORD result = GetEnvironmentVariableA(name, value, room);
        if (result == 0) {
            if (GetLastError() != ERROR_SUCCESS) {
                CopyBounded(buffer, size, "", 0);
                return -1;  // not set (ERROR_ENVVAR_NOT_FOUND), or not readable
            }
            CopyBounded(buffer, size, "", 0);  // set, and empty
            return 0;
        }
        if (result < room) {
            CopyBounded(buffer, size, value, result);
            return static_cast<int>(result);
        }
        // Too small: result is the room the value needs, its NUL included.
        large.reset(new (std::nothrow) char[result]);
        if (large == nullptr) {
            CopyBounded(buffer, size, "", 0);
            return static_cast<int>(result - 1);
        }
        value = large.get();
        room = result;
    }
    CopyBounded(buffer, size, "", 0);
    return -1;
}

int OsSetEnv(const char* name, const char* value) {
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    return SetEnvironmentVariableA(name, value) ? 0 : -1;
}

void OsEnvironmentNoteBegin() {}

void OsEnvironmentNoteEnd() {}

// The block is a copy made anew at each call, and nothing cheaper than reading it tells of a
// change: a mark is never valid, and every look walks.
void OsMarkEnvironment(const char*, OsEnvironmentMark* mark) {
    *mark = OsEnvironmentMark{};
}

bool OsEnvironmentUnchangedSince(const OsEnvironmentMark&) {
    return false;
}

uint64_t OsEnvironmentWalks() {
    return environmentWalks.load(std::memory_order_relaxed);
}

bool OsSameEnvName(const char* name, size_t length, const char* other) {
    for (size_t i = 0; i < length; ++i) {
        if (AsciiUpper(name[i]) != AsciiUpper(other[i]) || other[i] == '\0') {
            return false;
        }
    }
    return other[length] == '\0';
}

bool OsVisitEnvironment(const char* prefix, OsEnvironmentVisitor visit, void* context) {
    environmentWalks.fetch_add(1, std::memory_order_relaxed);
    // The block is a copy, made anew at each call: it is given back before the result.
    char* block = GetEnvironmentStringsA();
    if (block == nullptr) {
        return false;
    }
    const size_t prefixLength = std::strlen(prefix);
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
        // Entries whose name begins with "=" are the drives' current directories.
        const char* equals = std::strchr(entry + 1, '=');
        if (equals == nullptr || static_cast<size_t>(equals - entry) < prefixLength) {
            continue;
        }
        bool matches = true;
        for (size_t i = 0; i < prefixLength && matches; ++i) {
            matches = AsciiUpper(entry[i]) == AsciiUpper(prefix[i]);
        }
        if (!matches) {
            continue;
        }
        const OsEnvironmentEntry found{
            entry + prefixLength, static_cast<size_t>(equals - entry) - prefixLength, equals + 1};
        if (!visit(context, found)) {
            break;
        }
    }
    FreeEnvironmentStringsA(block);
    return true;
}

uint32_t OsProcessId() {
    return static_cast<uint32_t>(GetCurrentProcessId());
}

uint32_t OsGetModuleFileName(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    DWORD length = GetModuleFileNameA(nullptr, buffer, size);
    if (length == 0) {
        buffer[0] = '\0';
        return 0;
    }
    if (length >= size) {
        // Truncated; older systems leave the buffer without its NUL.
        buffer[size - 1] = '\0';
        return size - 1;
    }
    buffer[length] = '\0';
    return length;
}

PathStyle OsNativePathStyle() {
    return PathStyle::kWindows;
}

}  // namespace tarvo
