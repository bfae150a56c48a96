// tarvo-eventlog: the command-line tool of the event logger.
//
//   tarvo-eventlog queue [--count N] [--timeout SECONDS] [--name NAME]
//       drains records from the event queue "EventLogQ" and prints each one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process_io.h"
#include "platform/services.h"

namespace {

constexpr char kQueueName[] = "EventLogQ";

int Usage(const char* reason) {
    if (reason != nullptr) {
        std::fprintf(stderr, "tarvo-eventlog: %s\n", reason);
    }
    std::fprintf(stderr,
                 "usage: tarvo-eventlog queue [--count N] [--timeout SECONDS] [--name NAME]\n"
                 "       tarvo-eventlog COMMAND --help\n");
    return 2;
}

bool ParseNumber(const char* text, long minimum, long maximum, long* out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < minimum || value > maximum) {
        return false;
    }
    *out = value;
    return true;
}

int QueueCommand(int argc, char** argv) {
    const char* queueName = kQueueName;
    long count = -1;     // every record until the time-out
    long timeout = 1;    // seconds to wait for the next record
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "usage: tarvo-eventlog queue [--count N] [--timeout SECONDS] [--name NAME]\n"
                "Prints each record of the event queue \"%s\" on its own.\n"
                "  --count N          stop after N records (default: no limit)\n"
                "  --timeout SECONDS  stop when no record comes for this long (default 1;\n"
                "                     0 takes only what is there, -1 waits without end)\n"
                "  --name NAME        read another queue of the installation\n",
                kQueueName);
            return 0;
        }
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            if (!ParseNumber(argv[++i], 0, 1000000000, &count)) {
                return Usage("--count takes a whole number from 0");
            }
        } else if (std::strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
            queueName = argv[++i];
        } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            if (!ParseNumber(argv[++i], -1, 86400, &timeout)) {
                return Usage("--timeout takes whole seconds from -1 to 86400");
            }
        } else {
            return Usage("queue: unknown argument");
        }
    }
    int32_t handle = 0;
    int16_t status = QueueOpenReader(queueName, &handle, 200, 500);
    if (status != kQueueOk) {
        std::fprintf(stderr, "tarvo-eventlog: the queue cannot be opened (status %d)\n", status);
        return 1;
    }
    char record[256];
    long received = 0;
    int32_t timeoutMs = timeout < 0 ? -1 : static_cast<int32_t>(timeout * 1000);
    while (count < 0 || received < count) {
        status = QueueReceive(handle, record, sizeof record, timeoutMs);
        if (status == kQueueBusy) {
            break;
        }
        if (status != kQueueOk) {
            std::fprintf(stderr, "tarvo-eventlog: the queue cannot be read (status %d)\n",
                         status);
            QueueClose(handle);
            return 1;
        }
        std::fputs(record, stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        ++received;
    }
    QueueClose(handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    OsSetBinaryStandardOutput();
    if (argc < 2) {
        return Usage(nullptr);
    }
    if (std::strcmp(argv[1], "queue") == 0) {
        return QueueCommand(argc - 2, argv + 2);
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        Usage(nullptr);
        return 0;
    }
    return Usage("unknown command");
}
