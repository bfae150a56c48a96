// Reports the national-language record that this process builds from its environment, and the
// texts it gives for 5 March 2024, 09:05:00:
//
//   order=1 date=. time=: flags=7 zeros=1 locale=C 05.03.2024 09:05:00
//
// "zeros" tells whether every byte of the record but its four fields is zero, "locale" is the
// process's own locale afterwards (which building the record must leave as it was).
//
// With "fork-while-building N" it forks N fresh copies of itself, none of which has the record
// yet; in each, one thread builds the record while another forks, and the forked child must get
// the record at once. It reports "hung=K of N", or "no fork" where processes are not forked.
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "services/services.h"
#include "support/localetext.h"
#include "tests/support/test_util.h"

using namespace tarvo;

namespace {

int GetTheRecord() {
    return NlsDateTimeInfo() != nullptr ? 0 : 1;
}

// In a copy that has not built the record: a child forked while another thread builds it.
int ForkWhileBuilding() {
    std::atomic<bool> started{false};
    std::thread first([&] {
        started = true;
        NlsDateTimeInfo();
    });
    while (!started.load()) {
    }
    const int child = testutil::RunForkedWithin(GetTheRecord, 2);
    first.join();
    return child == 0 ? 0 : 1;
}

int ForkWhileBuildingTimes(int times) {
    if (testutil::RunForkedWithin(GetTheRecord, 5) < 0) {
        std::printf("no fork\n");
        return 0;
    }
    int hung = 0;
    for (int i = 0; i < times; ++i) {
        hung += testutil::RunForkedWithin(ForkWhileBuilding, 10) != 0 ? 1 : 0;
    }
    std::printf("hung=%d of %d\n", hung, times);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "fork-while-building") == 0) {
        return ForkWhileBuildingTimes(std::atoi(argv[2]));
    }
    const NlsFormatInfo* info = NlsDateTimeInfo();
    if (info == nullptr) {
        std::printf("no record\n");
        return 1;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(info);
    int order = static_cast<int>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                 static_cast<unsigned>(bytes[3]) << 24);
    int zeros = 1;
    for (unsigned i = 4; i < sizeof *info; ++i) {
        if (i != 15 && i != 17 && i != 50 && bytes[i] != 0) {
            zeros = 0;
        }
    }
    TimeRecord record{0, 0, 5, 9, 5, 3, 2024, 2};
    char date[32];
    char time[32];
    FormatDateText(&record, date);
    FormatTimeText(&record, time);
    const char* locale = std::setlocale(LC_ALL, nullptr);
    std::printf("order=%d date=%c time=%c flags=%u zeros=%d locale=%s %s %s\n", order,
                info->dateSeparator, info->timeSeparator, info->dateFlags, zeros,
                locale != nullptr ? locale : "?", date, time);
    return 0;
}
