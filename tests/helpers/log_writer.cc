// A logging process for the many-writers tests: THREADS threads each log RECORDS records
// "PREFIX-T<thread>-<n>" through the library, n counting up from 0. With "patient" its waits for
// the machine-wide mutex are patient (testutil::PatientMutexWaits), so that a pass that is due
// runs at its record whatever other test runs of the machine hold.
//
//   log_writer PREFIX THREADS RECORDS [patient]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tests/support/test_util.h"
#include "tests/support/writer_threads.h"

int main(int argc, char** argv) {
    if (argc != 4 && (argc != 5 || std::strcmp(argv[4], "patient") != 0)) {
        std::fprintf(stderr, "usage: log_writer PREFIX THREADS RECORDS [patient]\n");
        return 2;
    }
    std::unique_ptr<testutil::PatientMutexWaits> patient;
    if (argc == 5) {
        patient = std::make_unique<testutil::PatientMutexWaits>();
    }
    std::string prefix = argv[1];
    int threads = std::atoi(argv[2]);
    int records = std::atoi(argv[3]);
    return testutil::LogFromThreads(prefix, threads, records);
}
