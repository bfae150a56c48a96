// The event queue on Win32: a ring of fixed-size slots in a file of the machine, mapped into
// every process that uses it.
//
// A queue of base name N (N as GlobalObjectName makes it: "Global\EventLogQ") is a file and two
// named kernel objects:
//
//   the ring   the file N in the queue directory (%ProgramData%\Tarvo\queue, or the directory
//              that the environment variable TARVO_QUEUE_DIR names), without its "Global\"
//              prefix: a 64-byte RingHeader, then `capacity` slots of `messageSize` bytes, each
//              holding one NUL-terminated message. The file keeps the messages while no
//              process has the queue open, so a record logged before any reader came waits
//              for it;
//   "N.lock"   a mutex that guards the ring; a sender waits for it 100 ms at most, so a
//              logging process is never held up for long;
//   "N.items"  a semaphore counting the messages, on which readers wait.
//
// The two kernel objects go with their last handle, and the first process to open the queue
// again makes them anew, the semaphore with the count of messages that the file holds. They
// are in the namespace that every session shares, as the file is the machine's.
//
// The ring counts the messages put in and taken out since it was made; each operation ends
// with one store to its counter, so a process that dies while it holds the lock leaves either
// the whole message or none. The semaphore follows the ring under the lock; should it fall
// out of step (a process died between the two), readers correct it as they go.
//
// The first process to open the queue makes the ring with its own sizes, clamped to what this
// service allows; a queue that exists keeps its own. A file that holds no ring of this service
// (cut short, never finished, damaged) is made into a new, empty ring; a ring whose counters
// are out of order loses the messages it held, which cannot be told from garbage. Every
// account may send and read (read and write the file, take the lock, count the semaphore);
// none but the creator, the system and the administrators may change the file's or the
// objects' rights, or remove the file.
//
// Handles are this service's own numbers, counted up from 1 and never used twice, so that 0,
// -1 and a closed handle name no queue. Every handle of one queue name shares one set of
// objects, so opening again and again costs no kernel handles.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/thread_safety.h"
#include "os/win32/security.h"
#include "services/native.h"
#include "services/services.h"
#include "services/win32/data_directory.h"

namespace tarvo {

namespace {

constexpr uint32_t kRingMagic = 0x51765254;  // "TRvQ"
constexpr uint32_t kRingVersion = 1;
constexpr int32_t kMaxMessageSize = 8192;
constexpr int32_t kMaxCapacity = 4096;
constexpr DWORD kLockWaitMs = 100;  // senders and readers
constexpr DWORD kReceiveSliceMs = 1000;
constexpr DWORD kOpenLockWaitMs = 2000;
constexpr size_t kMaxObjectName = MAX_PATH;
constexpr char kLockSuffix[] = ".lock";
constexpr char kItemsSuffix[] = ".items";
constexpr size_t kLongestSuffix = sizeof kItemsSuffix - 1;
constexpr char kQueueDirectoryVariable[] = "TARVO_QUEUE_DIR";

struct RingHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t messageSize;  // bytes per slot, the NUL included
    uint32_t capacity;     // number of slots
    uint64_t sent;         // messages put in; the next goes to slot sent % capacity
    uint64_t received;     // messages taken out; the oldest is in slot received % capacity
    uint32_t reserved[8];
};
static_assert(sizeof(RingHeader) == 64, "the slots start at byte 64");

// What each kind of object grants every account, and its full rights.
constexpr DWORD kLockUse = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr DWORD kItemsUse = SYNCHRONIZE | SEMAPHORE_MODIFY_STATE;
// Reading and writing the ring's bytes (a mapping for reading and writing needs both) and
// its size; not its attributes, extended attributes, rights or name.
constexpr DWORD kFileUse = FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Adding a file to the queue directory and passing through it; not listing, removing or
// renaming what is in it.
constexpr DWORD kDirectoryUse = FILE_TRAVERSE | FILE_ADD_FILE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The objects of one queue name, shared by every handle of this process to it.
struct SharedQueue {
    std::string name;
    HANDLE lock = nullptr;
    HANDLE file = nullptr;
    HANDLE mapping = nullptr;
    HANDLE items = nullptr;
    RingHeader* ring = nullptr;
    // The ring's sizes as it was found, checked against the size of the file: the header in
    // the mapping is compared with them before every use.
    uint32_t messageSize = 0;
    uint32_t capacity = 0;
    int refs = 0;  // open handles, and operations under way
};

struct HandleEntry {
    SharedQueue* queue;  // null once closed
    bool reader;
};

struct QueueTable {
    OsLock lock;
    std::vector<SharedQueue*> queues GUARDED_BY(lock);
    std::vector<HandleEntry> handles GUARDED_BY(lock);  // handle h is handles[h - 1]
};

// Ready before any code runs, so that no first call builds it, and never destroyed: handles
// outlive exit.
union TableStorage {
    QueueTable table;
    constexpr TableStorage() : table() {}
    ~TableStorage() {}
};
constinit TableStorage tableStorage;

QueueTable& Table() {
    return tableStorage.table;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// The path of the ring file of the queue with the given base name. The "Global\" prefix is
// dropped; a queue of one session ("Local\N") gets a file of its own session ("Local.1.N");
// every character that a file name cannot hold becomes ".". False when it does not fit.
bool RingFilePath(const char* base, char* out, size_t size) {
    char directory[MAX_PATH];
    int length = OsGetEnv(kQueueDirectoryVariable, directory, sizeof directory);
    if (length < 0) {
        if (!InstallationDataPath("queue", directory, sizeof directory)) {
            return false;
        }
    } else if (length == 0 || static_cast<size_t>(length) >= sizeof directory) {
        return false;  // set, but to nothing or to more than a path holds
    }
    const char* rest = base;
    char session[16] = "";
    if (NameHasNamespace(base, kGlobalNamespace)) {
        rest += sizeof kGlobalNamespace - 1;
    } else if (NameHasNamespace(base, kLocalNamespace)) {
        rest += sizeof kLocalNamespace - 1;
        DWORD id = 0;
        ProcessIdToSessionId(GetCurrentProcessId(), &id);
        std::snprintf(session, sizeof session, "Local.%lu.", static_cast<unsigned long>(id));
    }
    int written = std::snprintf(out, size, "%s\\%s", directory, session);
    if (written < 0 || static_cast<size_t>(written) + std::strlen(rest) >= size) {
        return false;
    }
    char* name = out + written;
    for (size_t i = 0; rest[i] != '\0'; ++i) {
        const char c = rest[i];
        name[i] = (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr)
                      ? '.'
                      : c;
    }
    name[std::strlen(rest)] = '\0';
    return true;
}

// Makes the directory of the ring file when it is missing: with the queue's access list, and
// its parent (%ProgramData%\Tarvo) with the rights that its own parent hands down.
bool MakeRingDirectory(const char* path) {
    char directory[MAX_PATH];
    const char* slash = std::strrchr(path, '\\');
    if (slash == nullptr || static_cast<size_t>(slash - path) >= sizeof directory) {
        return false;
    }
    std::memcpy(directory, path, static_cast<size_t>(slash - path));
    directory[slash - path] = '\0';
    ObjectSecurity security;
    if (!BuildObjectSecurity(&security, kDirectoryUse, FILE_ALL_ACCESS)) {
        return false;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (CreateDirectoryA(directory, &security.attributes) ||
            GetLastError() == ERROR_ALREADY_EXISTS) {
            return true;
        }
        char* parentEnd = std::strrchr(directory, '\\');
        if (GetLastError() != ERROR_PATH_NOT_FOUND || parentEnd == nullptr) {
            return false;
        }
        *parentEnd = '\0';
        const bool parentMade =
            CreateDirectoryA(directory, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
        *parentEnd = '\\';
        if (!parentMade) {
            return false;
        }
    }
    return false;
}

void Destroy(SharedQueue* queue) {
    if (queue == nullptr) {
        return;
    }
    if (queue->ring != nullptr) {
        UnmapViewOfFile(queue->ring);
    }
    for (HANDLE handle : {queue->items, queue->mapping, queue->file, queue->lock}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    delete queue;
}

uint64_t RingBytes(uint32_t messageSize, uint32_t capacity) {
    return sizeof(RingHeader) + static_cast<uint64_t>(messageSize) * capacity;
}

// A header of this service whose sizes are in range and whose slots fit a file of fileSize
// bytes. Its counters are not looked at.
bool HeaderFits(const RingHeader& header, uint64_t fileSize) {
    return header.magic == kRingMagic && header.version == kRingVersion &&
           header.messageSize >= 1 &&
           header.messageSize <= static_cast<uint32_t>(kMaxMessageSize) && header.capacity >= 1 &&
           header.capacity <= static_cast<uint32_t>(kMaxCapacity) &&
           RingBytes(header.messageSize, header.capacity) <= fileSize;
}

bool CountersInOrder(const RingHeader* ring, uint32_t capacity) {
    return ring->received <= ring->sent && ring->sent - ring->received <= capacity;
}

// The ring's header agrees with the sizes it had when this process mapped it, and its
// counters are in order.
bool RingIsSound(const SharedQueue* queue) {
    const RingHeader* ring = queue->ring;
    return ring->magic == kRingMagic && ring->version == kRingVersion &&
           ring->messageSize == queue->messageSize && ring->capacity == queue->capacity &&
           CountersInOrder(ring, queue->capacity);
}

char* Slot(SharedQueue* queue, uint64_t number) {
    return reinterpret_cast<char*>(queue->ring) + sizeof(RingHeader) +
           static_cast<size_t>(number % queue->capacity) * queue->messageSize;
}

int16_t LockRing(SharedQueue* queue, DWORD waitMs) {
    DWORD result = WaitForSingleObject(queue->lock, waitMs);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        return kQueueOk;  // abandoned: every change is one store, so the ring is whole
    }
    return result == WAIT_TIMEOUT ? kQueueBusy : kQueueSystemError;
}

// Opens the ring file, or makes it when there is none. Only a plain file of one name is taken:
// no directory, device, link or file that has other names too, which could let the queue
// write where its caller did not mean to.
HANDLE OpenRingFile(const char* path, uint64_t* size) {
    ObjectSecurity security;
    if (!BuildObjectSecurity(&security, kFileUse, FILE_ALL_ACCESS)) {
        return nullptr;
    }
    HANDLE file = nullptr;
    for (int attempt = 0; attempt < 2 && file == nullptr; ++attempt) {
        // An existing file is opened for the rights of use alone: the access list grants
        // other accounts no more.
        file =
            CreateFileA(path, kFileUse, FILE_SHARE_READ | FILE_SHARE_WRITE, &security.attributes,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            file = nullptr;
            if (GetLastError() != ERROR_PATH_NOT_FOUND || !MakeRingDirectory(path)) {
                return nullptr;
            }
        }
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (file == nullptr || GetFileType(file) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        information.nNumberOfLinks != 1) {
        if (file != nullptr) {
            CloseHandle(file);
        }
        return nullptr;
    }
    *size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return file;
}

// Opens the ring, or makes it when there is none; the caller holds the queue's lock.
int16_t OpenRing(SharedQueue* queue, const char* path, int32_t messageSize, int32_t capacity) {
    uint64_t fileSize = 0;
    queue->file = OpenRingFile(path, &fileSize);
    if (queue->file == nullptr) {
        return kQueueSystemError;
    }
    RingHeader found{};
    DWORD got = 0;
    const bool whole = fileSize >= sizeof found &&
                       ReadFile(queue->file, &found, sizeof found, &got, nullptr) &&
                       got == sizeof found && HeaderFits(found, fileSize);
    const uint32_t ringMessageSize = whole ? found.messageSize : static_cast<uint32_t>(messageSize);
    const uint32_t ringCapacity = whole ? found.capacity : static_cast<uint32_t>(capacity);
    const uint64_t bytes = RingBytes(ringMessageSize, ringCapacity);
    if (!whole && fileSize < bytes) {
        // A new file, or one too short for its ring: it takes this caller's sizes. A file is
        // never made shorter, as another process may have it mapped.
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(bytes);
        if (!SetFilePointerEx(queue->file, end, nullptr, FILE_BEGIN) ||
            !SetEndOfFile(queue->file)) {
            return kQueueSystemError;
        }
    }
    queue->mapping =
        CreateFileMappingA(queue->file, nullptr, PAGE_READWRITE, static_cast<DWORD>(bytes >> 32),
                           static_cast<DWORD>(bytes), nullptr);
    if (queue->mapping == nullptr) {
        return kQueueSystemError;
    }
    queue->ring = static_cast<RingHeader*>(
        MapViewOfFile(queue->mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes));
    if (queue->ring == nullptr) {
        return kQueueSystemError;
    }
    RingHeader* ring = queue->ring;
    if (!whole) {
        // The magic comes last: a process that dies before it leaves a file that the next
        // open makes anew.
        ring->magic = 0;
        std::atomic_thread_fence(std::memory_order_release);
        std::memset(ring->reserved, 0, sizeof ring->reserved);
        ring->messageSize = ringMessageSize;
        ring->capacity = ringCapacity;
        ring->sent = 0;
        ring->received = 0;
        ring->version = kRingVersion;
        std::atomic_thread_fence(std::memory_order_release);
        ring->magic = kRingMagic;
    } else if (!CountersInOrder(ring, ringCapacity)) {
        // Counters that no sequence of sends and receives gives (a file damaged on disk, or
        // written by something else): which slots hold messages cannot be known.
        ring->received = ring->sent;
    }
    queue->messageSize = ringMessageSize;
    queue->capacity = ringCapacity;
    return RingIsSound(queue) ? kQueueOk : kQueueSystemError;
}

// Makes or opens the objects of a queue. On failure everything made is released.
int16_t OpenShared(const std::string& name, int32_t messageSize, int32_t capacity,
                   SharedQueue** out, bool create) {
    char path[MAX_PATH];
    if (!RingFilePath(name.c_str(), path, sizeof path)) {
        return kQueueBadArgument;
    }
    // The queue is its ring file: without the file there is no queue to open.
    if (!create && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        return kQueueNotFound;
    }
    auto* queue = new (std::nothrow) SharedQueue;
    if (queue == nullptr) {
        return kQueueSystemError;
    }
    queue->name = name;
    ObjectSecurity lockSecurity;
    ObjectSecurity itemsSecurity;
    if (!BuildObjectSecurity(&lockSecurity, kLockUse, MUTEX_ALL_ACCESS) ||
        !BuildObjectSecurity(&itemsSecurity, kItemsUse, SEMAPHORE_ALL_ACCESS)) {
        Destroy(queue);
        return kQueueSystemError;
    }
    queue->lock =
        CreateMutexExA(&lockSecurity.attributes, (name + kLockSuffix).c_str(), 0, kLockUse);
    if (queue->lock == nullptr) {
        Destroy(queue);
        return kQueueSystemError;
    }
    // Making the ring and its semaphore happens under the lock, so that no process sees a
    // ring whose header is not written yet, and the semaphore starts from the ring's count.
    int16_t status = LockRing(queue, kOpenLockWaitMs);
    if (status != kQueueOk) {
        Destroy(queue);
        return status;
    }
    status = OpenRing(queue, path, messageSize, capacity);
    if (status == kQueueOk) {
        LONG waiting = static_cast<LONG>(queue->ring->sent - queue->ring->received);
        queue->items = CreateSemaphoreExA(&itemsSecurity.attributes, waiting,
                                          static_cast<LONG>(queue->capacity),
                                          (name + kItemsSuffix).c_str(), 0, kItemsUse);
        if (queue->items == nullptr) {
            status = kQueueSystemError;
        }
    }
    ReleaseMutex(queue->lock);
    if (status != kQueueOk) {
        Destroy(queue);
        return status;
    }
    *out = queue;
    return kQueueOk;
}

SharedQueue* FindQueue(QueueTable& table, const std::string& name) REQUIRES(table.lock) {
    for (SharedQueue* queue : table.queues) {
        if (queue->name == name) {
            return queue;
        }
    }
    return nullptr;
}

// Drops one reference; the last one releases the kernel objects. The caller holds the
// table's lock.
void Unref(QueueTable& table, SharedQueue* queue) REQUIRES(table.lock) {
    if (--queue->refs > 0) {
        return;
    }
    for (size_t i = 0; i < table.queues.size(); ++i) {
        if (table.queues[i] == queue) {
            table.queues.erase(table.queues.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    Destroy(queue);
}

// The queue behind an open handle of the given direction, kept alive until Release.
SharedQueue* Acquire(int32_t handle, bool reader) {
    QueueTable& table = Table();
    OsLockHold guard(table.lock);
    if (handle <= 0 || static_cast<size_t>(handle) > table.handles.size()) {
        return nullptr;
    }
    const HandleEntry& entry = table.handles[static_cast<size_t>(handle) - 1];
    if (entry.queue == nullptr || entry.reader != reader) {
        return nullptr;
    }
    entry.queue->refs++;
    return entry.queue;
}

void Release(SharedQueue* queue) {
    QueueTable& table = Table();
    OsLockHold guard(table.lock);
    Unref(table, queue);
}

int16_t Open(const char* name, int32_t* handle, int32_t messageSize, int32_t messageCount,
             bool reader, bool create = true) {
    if (name == nullptr || handle == nullptr || name[0] == '\0') {
        return kQueueBadArgument;
    }
    char base[kMaxObjectName + 1];
    if (NativeGlobalObjectName(name, base, sizeof base) != 0 ||
        std::strlen(base) + kLongestSuffix >= kMaxObjectName) {
        return kQueueBadArgument;
    }
    messageSize = Clamp(messageSize, 1, kMaxMessageSize);
    messageCount = Clamp(messageCount, 1, kMaxCapacity);
    try {
        const std::string key(base);
        QueueTable& table = Table();
        SharedQueue* fresh = nullptr;
        for (int pass = 0; pass < 2; ++pass) {
            {
                OsLockHold guard(table.lock);
                if (table.handles.size() >= 0x7ffffff0u) {
                    Destroy(fresh);
                    return kQueueHandlesExhausted;
                }
                SharedQueue* queue = FindQueue(table, key);
                if (queue == nullptr && fresh != nullptr) {
                    table.queues.push_back(fresh);
                    queue = fresh;
                    fresh = nullptr;
                }
                if (queue != nullptr) {
                    table.handles.push_back(HandleEntry{queue, reader});
                    queue->refs++;
                    *handle = static_cast<int32_t>(table.handles.size());
                    Destroy(fresh);  // another thread opened the same queue meanwhile
                    return kQueueOk;
                }
            }
            // Not open in this process yet: open it without holding the table, so that sends
            // to other queues go on meanwhile, then look again.
            int16_t status = OpenShared(key, messageSize, messageCount, &fresh, create);
            if (status != kQueueOk) {
                return status;
            }
        }
        Destroy(fresh);
        return kQueueSystemError;
    } catch (...) {
        return kQueueSystemError;
    }
}

}  // namespace

int16_t NativeQueueOpen(const char* name, int32_t* handle, int32_t messageSize,
                        int32_t messageCount) {
    return Open(name, handle, messageSize, messageCount, false);
}

int16_t QueueOpenReader(const char* name, int32_t* handle, int32_t messageSize,
                        int32_t messageCount) {
    return Open(name, handle, messageSize, messageCount, true);
}

int16_t QueueOpenExistingReader(const char* name, int32_t* handle) {
    return Open(name, handle, 1, 1, true, false);
}

int16_t NativeQueueSend(int32_t handle, const char* message) {
    if (message == nullptr) {
        return kQueueBadArgument;
    }
    SharedQueue* queue = Acquire(handle, false);
    if (queue == nullptr) {
        return kQueueNoSuchHandle;
    }
    size_t length = std::strlen(message) + 1;
    int16_t status = kQueueOk;
    if (length > queue->messageSize) {
        status = kQueueTooLong;
    } else if ((status = LockRing(queue, kLockWaitMs)) == kQueueOk) {
        RingHeader* ring = queue->ring;
        if (!RingIsSound(queue)) {
            status = kQueueSystemError;
        } else if (ring->sent - ring->received >= queue->capacity) {
            status = kQueueFull;
        } else {
            std::memcpy(Slot(queue, ring->sent), message, length);
            // The message is whole before the count says so, even if this process dies here.
            std::atomic_thread_fence(std::memory_order_release);
            ring->sent = ring->sent + 1;
            // A semaphore at its maximum is out of step; readers go by the ring.
            ReleaseSemaphore(queue->items, 1, nullptr);
        }
        ReleaseMutex(queue->lock);
    }
    Release(queue);
    return status;
}

int16_t NativeQueueClose(int32_t handle) {
    QueueTable& table = Table();
    OsLockHold guard(table.lock);
    if (handle <= 0 || static_cast<size_t>(handle) > table.handles.size()) {
        return kQueueNoSuchHandle;
    }
    HandleEntry& entry = table.handles[static_cast<size_t>(handle) - 1];
    if (entry.queue == nullptr) {
        return kQueueNoSuchHandle;
    }
    SharedQueue* queue = entry.queue;
    entry.queue = nullptr;
    Unref(table, queue);
    return kQueueOk;
}

int16_t QueueReceive(int32_t handle, char* buffer, int32_t size, int32_t timeoutMs) {
    if (buffer == nullptr || size <= 0) {
        return kQueueBadArgument;
    }
    SharedQueue* queue = Acquire(handle, true);
    if (queue == nullptr) {
        return kQueueNoSuchHandle;
    }
    const ULONGLONG start = GetTickCount64();
    int16_t status = kQueueBusy;
    for (;;) {
        // Wait in slices, looking at the ring after each: a count that a process which died
        // between sending and counting never gave cannot hold a reader up for good.
        DWORD wait = kReceiveSliceMs;
        bool last = false;
        if (timeoutMs >= 0) {
            ULONGLONG elapsed = GetTickCount64() - start;
            ULONGLONG left = elapsed >= static_cast<ULONGLONG>(timeoutMs)
                                 ? 0
                                 : static_cast<ULONGLONG>(timeoutMs) - elapsed;
            if (left <= kReceiveSliceMs) {
                wait = static_cast<DWORD>(left);
                last = true;
            }
        }
        DWORD result = WaitForSingleObject(queue->items, wait);
        if (result != WAIT_OBJECT_0 && result != WAIT_TIMEOUT) {
            status = kQueueSystemError;
            break;
        }
        const bool counted = result == WAIT_OBJECT_0;
        status = LockRing(queue, kLockWaitMs);
        if (status != kQueueOk) {
            if (counted) {
                ReleaseSemaphore(queue->items, 1, nullptr);  // the message stays for later
            }
            break;
        }
        RingHeader* ring = queue->ring;
        bool taken = false;
        if (!RingIsSound(queue)) {
            status = kQueueSystemError;
        } else if (ring->sent > ring->received) {
            const char* slot = Slot(queue, ring->received);
            const void* end = std::memchr(slot, '\0', queue->messageSize);
            size_t length = end != nullptr
                                ? static_cast<size_t>(static_cast<const char*>(end) - slot)
                                : queue->messageSize;
            size_t room = static_cast<size_t>(size) - 1;
            size_t copied = length < room ? length : room;
            std::memcpy(buffer, slot, copied);
            buffer[copied] = '\0';
            ring->received = ring->received + 1;
            if (!counted) {
                // The wait ended just before the message's count came: take the count too,
                // so that the semaphore stays in step with the ring.
                WaitForSingleObject(queue->items, 0);
            }
            taken = true;
        }
        ReleaseMutex(queue->lock);
        if (taken || status != kQueueOk) {
            break;
        }
        if (last) {
            status = kQueueBusy;
            break;
        }
        // No message: either the time slice ended, or the count belonged to a message that a
        // reader whose wait had ended took meanwhile. Wait again for the time that is left.
    }
    Release(queue);
    return status;
}

int16_t QueueRemove(const char* name) {
    char base[kMaxObjectName + 1];
    char path[MAX_PATH];
    if (name == nullptr || NativeGlobalObjectName(name, base, sizeof base) != 0 ||
        !RingFilePath(base, path, sizeof path)) {
        return kQueueBadArgument;
    }
    // The kernel objects go with their last handle; the file stays until it is removed. While
    // a process has the queue open, the file cannot be removed.
    return DeleteFileA(path) ? kQueueOk : kQueueSystemError;
}

}  // namespace tarvo
