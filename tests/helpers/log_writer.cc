// A logging process for the many-writers tests: THREADS threads each log RECORDS records
// "PREFIX-T<thread>-<n>" through the library, n counting up from 0.
//
//   log_writer PREFIX THREADS RECORDS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/writer_threads.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: log_writer PREFIX THREADS RECORDS\n");
        return 2;
    }
    std::string prefix = argv[1];
    int threads = std::atoi(argv[2]);
    int records = std::atoi(argv[3]);
    return testutil::LogFromThreads(prefix, threads, records);
}
