// A second process for the named-mutex tests.
//
//   mutex_holder NAME MARKER hold      take the mutex, create MARKER, then hold it until killed
//   mutex_holder NAME MARKER take      take the mutex, create MARKER, release it and exit
#include <cstdio>
#include <cstring>

#include "platform/os.h"
#include "tests/support/test_util.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mutex_holder NAME MARKER hold|take\n");
        return 2;
    }
    OsHandle mutex = OsCreateNamedMutex(argv[1]);
    if (mutex == nullptr || OsWaitMutex(mutex) != 0) {
        return 3;
    }
    testutil::WriteFile(argv[2], "owned");
    if (std::strcmp(argv[3], "hold") == 0) {
        for (;;) {
            testutil::SleepMs(1000);
        }
    }
    int released = OsReleaseMutex(mutex);
    OsCloseMutex(mutex);
    return released != 0 ? 0 : 4;
}
