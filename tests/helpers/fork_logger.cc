// A fresh process that forks while its threads are busy: THREADS threads log records
// "P0-T<thread>-<n>" through the library, two threads of the host's own keep the C library's
// process-wide locks busy (one sets the locale, one converts times to local time), and the main
// thread forks FORKS children one after the other, each of which logs "P1-T0-<child>" and ends.
// A child that has not ended after SECONDS is killed and counts as hung; after the third one no
// more children are forked.
//
//   fork_logger THREADS FORKS SECONDS
//
// Reports "hung=H failed=F logged=L", L being the records of the logging threads, or "no fork"
// where processes are not forked.
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "eventlog/tarvo_eventlog.h"
#include "tests/support/test_util.h"

namespace {

char childText[64];

int LogOneRecord() {
    return TarvoEventLog(100, 0, 0, nullptr, childText, static_cast<const char*>(nullptr)) == 1 ? 0
                                                                                                : 1;
}

int Nothing() {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fork_logger THREADS FORKS SECONDS\n");
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const int forks = std::atoi(argv[2]);
    const unsigned seconds = static_cast<unsigned>(std::atoi(argv[3]));
    if (testutil::RunForkedWithin(Nothing, 5) < 0) {
        std::printf("no fork\n");
        return 0;
    }
    std::atomic<bool> stop{false};
    std::atomic<long> logged{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int n = 0; !stop.load(); ++n) {
                std::string text = "P0-T" + std::to_string(t) + "-" + std::to_string(n);
                if (TarvoEventLog(100, 0, 0, nullptr, text.c_str(),
                                  static_cast<const char*>(nullptr)) == 1) {
                    logged.fetch_add(1);
                } else {
                    failures.fetch_add(1);
                }
            }
        });
    }
    // The host's threads, not the library's: each holds a lock of the C library's most of the
    // time (the locale's, then the time zone's).
    workers.emplace_back([&] {
        while (!stop.load()) {
            std::setlocale(LC_ALL, "C");
        }
    });
    workers.emplace_back([&] {
        for (std::time_t t = std::time(nullptr); !stop.load(); t += 3607) {
            std::localtime(&t);
        }
    });
    int hung = 0;
    for (int i = 0; i < forks && hung < 3; ++i) {
        std::snprintf(childText, sizeof childText, "P1-T0-%d", i);
        const int status = testutil::RunForkedWithin(LogOneRecord, seconds);
        hung += status < 0 ? 1 : 0;
        failures += status > 0 ? 1 : 0;
    }
    stop = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::printf("hung=%d failed=%d logged=%ld\n", hung, failures.load(), logged.load());
    return 0;
}
