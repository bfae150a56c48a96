// tarvo-eventlog: the command-line tool of the event logger.
//
//   tarvo-eventlog queue [--count N] [--timeout SECONDS] [--name NAME]
//       drains records from the event queue "EventLogQ" and prints each one.
//   tarvo-eventlog info
//       shows the installation's settings as this process sees them: the site file, the
//       alarm directory, today's file, the retention period, the locale's date and time.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eventlog/logger_state.h"
#include "logfiles/daily_file.h"
#include "logfiles/retention.h"
#include "platform/os.h"
#include "platform/process_io.h"
#include "platform/services.h"
#include "support/localetext.h"
#include "support/mbtext.h"
#include "support/timerec.h"

namespace {

constexpr char kQueueName[] = "EventLogQ";

int Usage(const char* reason) {
    if (reason != nullptr) {
        std::fprintf(stderr, "tarvo-eventlog: %s\n", reason);
    }
    std::fprintf(stderr,
                 "usage: tarvo-eventlog info\n"
                 "       tarvo-eventlog queue [--count N] [--timeout SECONDS] [--name NAME]\n"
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
    long count = -1;   // every record until the time-out
    long timeout = 1;  // seconds to wait for the next record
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
            std::fprintf(stderr, "tarvo-eventlog: the queue cannot be read (status %d)\n", status);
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

const char* OrNone(const char* value) {
    return value != nullptr ? value : "(not set)";
}

int InfoCommand(int argc, char** argv) {
    if (argc > 0 && std::strcmp(argv[0], "--help") == 0) {
        std::printf(
            "usage: tarvo-eventlog info\n"
            "Shows the settings that the library uses in this process: the site configuration\n"
            "file, the alarm directory and the name of today's file in it, the retention\n"
            "period, the terminal-services state, the code page, and the date and time as\n"
            "records and banners write them.\n");
        return 0;
    }
    if (argc > 0) {
        return Usage("info takes no arguments");
    }
    char siteFile[kPathSize];
    if (OsGetEnv("TARVO_SITE_CONFIG", siteFile, sizeof siteFile) < 0) {
        std::snprintf(siteFile, sizeof siteFile, "%s", SiteConfigDefaultPath());
    }
    TimeRecord now{};
    CaptureTime(&now);
    CaptureDate(&now);
    char date[32];
    char time[32];
    FormatDateText(&now, date);
    FormatTimeText(&now, time);
    const char* alarmPath = ConfigTableGet("ALMPATH");
    char todaysFile[kPathSize];
    ComposeDatedPath(todaysFile, alarmPath, "", "EVT", now, kPathSize);
    std::printf("site configuration  %s%s\n", siteFile,
                OsStatFile(siteFile).exists ? "" : " (missing: no values)");
    std::printf("alarm directory     %s\n", OrNone(alarmPath));
    std::printf("today's file        %s\n", todaysFile[0] != '\0' ? todaysFile : "(too long)");
    std::printf("local configuration %s\n", OrNone(ConfigTableGet("LOCPATH")));
    std::printf("retention period    %d days\n", RetentionDays());
    std::printf("node name           %s\n", OrNone(ConfigTableGet("NODENAME")));
    std::printf("terminal services   %s\n", (IsTerminalServer() & 0xffff) != 0 ? "on" : "off");
    std::printf("code page           %d\n", MbActiveCodePage());
    std::printf("date and time       %s %s\n", date, time);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    OsSetBinaryStandardOutput();
    if (argc < 2) {
        return Usage(nullptr);
    }
    if (std::strcmp(argv[1], "info") == 0) {
        return InfoCommand(argc - 2, argv + 2);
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
