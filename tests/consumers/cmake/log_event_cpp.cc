// A C++ program of the installation: logs events through the installed C++ wrapper, with the
// texts as a list, a vector, a std::list and an array, at the standard that the consumer build
// chose.
//     log_event_cpp TEXT
// Exits 0 when every record went through the file step.
#include <array>
#include <cstdio>
#include <list>
#include <string>
#include <tarvo_eventlog.hpp>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: log_event_cpp TEXT\n");
        return 2;
    }
    const std::string cxx = "C++" + std::to_string(__cplusplus / 100 % 100);
    int results[6];
    {
        tarvo::LogSession session;
        const unsigned char data[] = {0x0A, 0xFF};
        results[0] = tarvo::Log(1001, tarvo::kPlain, tarvo::Bytes(data, sizeof data),
                                {argv[1], "Operator request"});
        std::vector<const char*> texts = {argv[1], "from a vector", cxx.c_str()};
        results[1] = tarvo::Log(1002, tarvo::kPlain, {}, texts);
        const std::array<const char*, 2> fixed = {argv[1], "from a std::array"};
        results[2] = tarvo::Log(1003, tarvo::kPlain, tarvo::Bytes(data, 1), fixed);
        const char* const plain[] = {argv[1], "from an array"};
        results[3] = tarvo::Log(1004, tarvo::kPlain, {}, plain);
        // The event number and a container alone, and a container without data().
        const std::vector<const char*> vec = {argv[1], "a vector alone"};
        results[4] = tarvo::Log(1005, vec);
        const std::list<const char*> linked = {argv[1], "from a list"};
        results[5] = tarvo::Log(1006, tarvo::kPlain, linked);
    }
    int failed = 0;
    for (int result : results) {
        std::printf("tarvo::Log: %d\n", result);
        failed += result != TARVO_EVENTLOG_WRITTEN;
    }
    return failed == 0 ? 0 : 1;
}
