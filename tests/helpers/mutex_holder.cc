// A second process for the named-mutex tests. BASE is a base name as the library passes it to
// GlobalObjectName ("EvntLogSem", "Global\EvntLogSem"): the helper opens the object that the
// library would open under it.
//
//   mutex_holder BASE MARKER hold      take the mutex, create MARKER, then hold it until killed
//   mutex_holder BASE MARKER take      take the mutex, create MARKER, release it and exit
//   mutex_holder BASE MARKER announce  take the mutex, announce a usual record in the records'
//                                      word, create MARKER, then hold both until killed (a
//                                      writer killed while it wrote)
#include <cstdio>
#include <cstring>

#include "eventlog/late_records.h"
#include "os/os.h"
#include "services/services.h"
#include "tests/support/test_util.h"

using namespace tarvo;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mutex_holder BASE MARKER hold|take|announce\n");
        return 2;
    }
    char name[260];
    std::memset(name, 0, sizeof name);
    if (GlobalObjectName(argv[1], name, sizeof name) != 0) {
        return 3;
    }
    OsHandle mutex = OsCreateNamedMutex(name);
    if (mutex == nullptr || OsWaitMutex(mutex) != 0) {
        return 3;
    }
    if (std::strcmp(argv[3], "announce") == 0) {
        char wordName[260] = {};
        if (GlobalObjectName("Global\\EvntLogSemRecordWord", wordName, sizeof wordName) != 0) {
            return 3;
        }
        const OsSharedWord word = OsOpenSharedWord(wordName);
        if (word.word == nullptr) {
            return 3;
        }
        AnnounceUsualRecord(word.word);
    }
    testutil::WriteFile(argv[2], "owned");
    if (std::strcmp(argv[3], "take") != 0) {
        for (;;) {
            testutil::SleepMs(1000);
        }
    }
    int released = OsReleaseMutex(mutex);
    OsCloseMutex(mutex);
    return released != 0 ? 0 : 4;
}
