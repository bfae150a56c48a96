// A logging process for the many-writers tests: THREADS threads each log RECORDS records
// "PREFIX-T<thread>-<n>" through the library, n counting up from 0.
//
//   log_writer PREFIX THREADS RECORDS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "eventlog/tarvo_eventlog.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: log_writer PREFIX THREADS RECORDS\n");
        return 2;
    }
    std::string prefix = argv[1];
    int threads = std::atoi(argv[2]);
    int records = std::atoi(argv[3]);
    std::vector<std::thread> workers;
    std::vector<int> failures(static_cast<size_t>(threads), 0);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int n = 0; n < records; ++n) {
                std::string text = prefix + "-T" + std::to_string(t) + "-" + std::to_string(n);
                if (TarvoEventLog(100, 0, 0, nullptr, text.c_str(),
                                  static_cast<const char*>(nullptr)) != 1) {
                    failures[static_cast<size_t>(t)]++;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    int failed = 0;
    for (int f : failures) {
        failed += f;
    }
    return failed == 0 ? 0 : 1;
}
