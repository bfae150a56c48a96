// Environment variables and the executable's path.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "os/os.h"

extern char** environ;

namespace tarvo {

int OsGetEnv(const char* name, char* buffer, size_t size) {
    const char* value = getenv(name);
    if (value == nullptr) {
        return -1;
    }
    size_t length = std::strlen(value);
    if (size > 0) {
        size_t copied = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, value, copied);
        buffer[copied] = '\0';
    }
    return static_cast<int>(length);
}

int OsSetEnv(const char* name, const char* value) {
    return value != nullptr ? setenv(name, value, 1) : unsetenv(name);
}

bool OsVisitEnvironment(const char* prefix, OsEnvironmentVisitor visit, void* context) {
    const size_t prefixLength = std::strlen(prefix);
    char** entries = environ;
    if (entries == nullptr) {
        return true;  // an empty environment (clearenv)
    }
    for (; *entries != nullptr; ++entries) {
        const char* entry = *entries;
        // Most names differ from the prefix within its first two bytes: the one or two
        // comparisons most entries cost.
        if (prefixLength > 0 &&
            (entry[0] != prefix[0] || (prefixLength > 1 && entry[1] != prefix[1]))) {
            continue;
        }
        if (std::strncmp(entry, prefix, prefixLength) != 0) {
            continue;
        }
        const char* equals = std::strchr(entry + prefixLength, '=');
        if (equals == nullptr) {
            continue;  // not a variable: getenv finds no value in it either
        }
        const OsEnvironmentEntry found{
            entry + prefixLength, static_cast<size_t>(equals - entry) - prefixLength, equals + 1};
        if (!visit(context, found)) {
            break;
        }
    }
    return true;
}

bool OsSameEnvName(const char* name, size_t length, const char* other) {
    return std::strncmp(name, other, length) == 0 && other[length] == '\0';
}

uint32_t OsProcessId() {
    return static_cast<uint32_t>(getpid());
}

uint32_t OsGetModuleFileName(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    ssize_t length = readlink("/proc/self/exe", buffer, size - 1);
    if (length <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

OsFileStamp OsStatFile(const char* path) {
    OsFileStamp stamp{};
    struct stat info {};
    if (path == nullptr || stat(path, &info) != 0) {
        return stamp;
    }
    stamp.exists = 1;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modifiedNs =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.identity =
        static_cast<uint64_t>(info.st_ino) ^ (static_cast<uint64_t>(info.st_dev) << 40);
    return stamp;
}

PathStyle OsNativePathStyle() {
    return PathStyle::kPosix;
}

}  // namespace tarvo
