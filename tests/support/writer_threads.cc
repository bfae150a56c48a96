/*
 * Runs a set of logging threads to their end and folds their failed calls into one result.
 */
#include "tests/support/writer_threads.h"

#include <atomic>
#include <thread>
#include <vector>

#include "eventlog/tarvo_eventlog.h"

namespace testutil {

int LogFromThreads(const std::string& prefix, int threads, int records, void (*afterEach)()) {
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is copied because the loop goes on changing it; the rest is captured by reference,
        // which holds because the workers are joined before the function returns.
        workers.emplace_back([&, t] {
            for (int n = 0; n < records; ++n) {
                std::string text = prefix + "-T" + std::to_string(t) + "-" + std::to_string(n);
                if (TarvoEventLog(100, 0, 0, nullptr, text.c_str(),
                                  static_cast<const char*>(nullptr)) != 1) {
                    failures.fetch_add(1);
                }
                if (afterEach != nullptr) {
                    afterEach();
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return failures.load() == 0 ? 0 : 1;
}

}  // namespace testutil
