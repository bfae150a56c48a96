// The event queue on POSIX: a POSIX message queue named "/" and the queue's name.
//
// Handles are this service's own numbers, counted up from 1 and never used twice, so that 0,
// -1 and a closed handle name no queue. Every handle of one queue name and direction shares
// one message-queue descriptor, so opening again and again costs no descriptors.
#include <errno.h>
#include <fcntl.h>
#include <mqueue.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "services/native.h"
#include "services/services.h"

namespace tarvo {

namespace {

// One open message-queue descriptor, shared by the handles of the same path and direction. A
// record whose users is 0 is a free slot, which Open fills again before it lets the vector grow.
struct Descriptor {
    // The translated path, such as "/Events", not the name the caller passed; cleared when the
    // slot becomes free.
    std::string name;
    bool reader;
    mqd_t mqd;
    int users;
    // The queue's real message size as mq_getattr reports it, which can differ from the size the
    // caller asked for.
    long messageSize;
};

struct HandleEntry {
    int descriptor;  // index into descriptors; -1 once closed
};

struct QueueTable {
    OsLock lock;
    std::vector<Descriptor> descriptors GUARDED_BY(lock);
    std::vector<HandleEntry> handles GUARDED_BY(lock);  // handle h is handles[h - 1]
};

// Made at the first use, as the library loads, and never destroyed.
constinit OsStateHome<QueueTable> tableHome;

QueueTable& Table() {
    return OsStateOf<tableHome>();
}

// Made as the library loads, before any thread can hold its lock.
[[maybe_unused]] const bool tableMade = (Table(), true);

// A file that cannot be opened, or that does not begin with a number, gives the fallback.
long ReadLimit(const char* path, long fallback) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return fallback;
    }
    long value = fallback;
    if (std::fscanf(file, "%ld", &value) != 1) {
        value = fallback;
    }
    std::fclose(file);
    return value;
}

// Creates the queue with as many messages as the system lets this process have, or opens it
// as it is when it exists already.
mqd_t OpenSystemQueue(const std::string& path, bool reader, long messageSize, long messageCount,
                      bool create) {
    // A sender is non-blocking, so that mq_send on a full queue fails at once with EAGAIN. A
    // reader stays blocking, because QueueReceive decides how long to wait by the call it makes.
    int flags = (reader ? O_RDONLY : O_WRONLY | O_NONBLOCK) | O_CREAT | O_CLOEXEC;
    if (!create) {
        return mq_open(path.c_str(), flags & ~O_CREAT);
    }
    // Any account of the installation may send; only the creating account may read.
    const mode_t mode = 0622;
    long maxMessages = ReadLimit("/proc/sys/fs/mqueue/msg_max", 10);
    long maxSize = ReadLimit("/proc/sys/fs/mqueue/msgsize_max", 8192);
    mq_attr attributes{};
    // Asking for 20000 bytes under a limit of 8192 gives 8192. A zero or negative request is
    // raised to 1 below, since mq_open refuses such attributes.
    attributes.mq_msgsize = messageSize < maxSize ? messageSize : maxSize;
    attributes.mq_maxmsg = messageCount < maxMessages ? messageCount : maxMessages;
    if (attributes.mq_msgsize < 1) {
        attributes.mq_msgsize = 1;
    }
    if (attributes.mq_maxmsg < 1) {
        attributes.mq_maxmsg = 1;
    }
    for (;;) {
        // O_EXCL tells creating from opening: only the call that made the queue sets its mode, and
        // a queue that exists already keeps its own mode and sizes.
        mqd_t mqd = mq_open(path.c_str(), flags | O_EXCL, mode, &attributes);
        if (mqd != static_cast<mqd_t>(-1)) {
            fchmod(mqd, mode);  // the umask must not lock other accounts out
            return mqd;
        }
        if (errno == EEXIST) {
            mqd = mq_open(path.c_str(), flags & ~O_CREAT);
            if (mqd != static_cast<mqd_t>(-1) || errno != ENOENT) {
                return mqd;
            }
            continue;  // removed meanwhile: create it
        }
        // A per-user limit on queue memory (RLIMIT_MSGQUEUE) or the system's limits.
        if ((errno == EMFILE || errno == ENOMEM || errno == EINVAL) && attributes.mq_maxmsg > 1) {
            // Only the message count shrinks, never the message size: a count of 10 is tried as
            // 10, 5, 2 and 1, and a failure at 1 goes back to the caller.
            attributes.mq_maxmsg /= 2;
            continue;
        }
        return mqd;
    }
}

int16_t Open(const char* name, int32_t* handle, int32_t messageSize, int32_t messageCount,
             bool reader, bool create = true) {
    if (name == nullptr || handle == nullptr || name[0] == '\0') {
        return kQueueBadArgument;
    }
    char path[300];
    if (NativeGlobalObjectName(name, path, sizeof path) != 0) {
        return kQueueBadArgument;
    }
    QueueTable& table = Table();
    OsLockHold guard(table.lock);
    if (table.handles.size() >= 0x7ffffff0u) {
        return kQueueHandlesExhausted;
    }
    int index = -1;
    for (size_t i = 0; i < table.descriptors.size(); ++i) {
        Descriptor& d = table.descriptors[i];
        if (d.users > 0 && d.reader == reader && d.name == path) {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index < 0) {
        mqd_t mqd = OpenSystemQueue(path, reader, messageSize, messageCount, create);
        if (mqd == static_cast<mqd_t>(-1)) {
            return (!create && errno == ENOENT) ? kQueueNotFound : kQueueSystemError;
        }
        mq_attr attributes{};
        mq_getattr(mqd, &attributes);
        Descriptor fresh{path, reader, mqd, 0, attributes.mq_msgsize};
        for (size_t i = 0; i < table.descriptors.size(); ++i) {
            if (table.descriptors[i].users == 0) {
                table.descriptors[i] = fresh;
                index = static_cast<int>(i);
                break;
            }
        }
        if (index < 0) {
            table.descriptors.push_back(fresh);
            index = static_cast<int>(table.descriptors.size() - 1);
        }
    }
    table.descriptors[index].users++;
    table.handles.push_back(HandleEntry{index});
    *handle = static_cast<int32_t>(table.handles.size());
    return kQueueOk;
}

// The descriptor behind a handle, or null; the caller holds the table's lock.
Descriptor* Lookup(QueueTable& table, int32_t handle) REQUIRES(table.lock) {
    if (handle <= 0 || static_cast<size_t>(handle) > table.handles.size()) {
        return nullptr;
    }
    int index = table.handles[handle - 1].descriptor;
    return index < 0 ? nullptr : &table.descriptors[index];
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
    // With create false the two sizes are never read; the 1s only fill the parameters.
    return Open(name, handle, 1, 1, true, false);
}

int16_t NativeQueueSend(int32_t handle, const char* message) {
    if (message == nullptr) {
        return kQueueBadArgument;
    }
    QueueTable& table = Table();
    OsLockHold guard(table.lock);
    Descriptor* d = Lookup(table, handle);
    if (d == nullptr || d->reader) {
        return kQueueNoSuchHandle;
    }
    size_t length = std::strlen(message) + 1;
    if (static_cast<long>(length) > d->messageSize) {
        return kQueueTooLong;
    }
    if (mq_send(d->mqd, message, length, 0) == 0) {
        return kQueueOk;
    }
    return errno == EAGAIN ? kQueueFull : kQueueSystemError;
}

int16_t NativeQueueClose(int32_t handle) {
    QueueTable& table = Table();
    OsLockHold guard(table.lock);
    Descriptor* d = Lookup(table, handle);
    if (d == nullptr) {
        return kQueueNoSuchHandle;
    }
    table.handles[handle - 1].descriptor = -1;
    if (--d->users == 0) {
        mq_close(d->mqd);
        d->name.clear();
    }
    return kQueueOk;
}

int16_t QueueReceive(int32_t handle, char* buffer, int32_t size, int32_t timeoutMs) {
    if (buffer == nullptr || size <= 0) {
        return kQueueBadArgument;
    }
    mqd_t mqd;
    long messageSize;
    {
        QueueTable& table = Table();
        OsLockHold guard(table.lock);
        Descriptor* d = Lookup(table, handle);
        if (d == nullptr || !d->reader) {
            return kQueueNoSuchHandle;
        }
        mqd = d->mqd;
        messageSize = d->messageSize;
    }
    std::vector<char> message(static_cast<size_t>(messageSize) + 1);
    ssize_t received;
    if (timeoutMs < 0) {
        received = mq_receive(mqd, message.data(), static_cast<size_t>(messageSize), nullptr);
    } else {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000;
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000;
        }
        received = mq_timedreceive(mqd, message.data(), static_cast<size_t>(messageSize), nullptr,
                                   &deadline);
    }
    if (received < 0) {
        return errno == ETIMEDOUT ? kQueueBusy : kQueueSystemError;
    }
    message[static_cast<size_t>(received)] = '\0';
    std::snprintf(buffer, static_cast<size_t>(size), "%s", message.data());
    return kQueueOk;
}

int16_t QueueRemove(const char* name) {
    char path[300];
    if (name == nullptr || NativeGlobalObjectName(name, path, sizeof path) != 0) {
        return kQueueBadArgument;
    }
    // A queue that does not exist gives kQueueSystemError here, not kQueueNotFound.
    return mq_unlink(path) == 0 ? kQueueOk : kQueueSystemError;
}

}  // namespace tarvo
