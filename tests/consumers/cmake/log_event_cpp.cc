// A C++ program of the installation: logs one event through the installed C++ wrapper.
//     log_event_cpp TEXT
// Exits 0 when the record went through the file step.
#include <cstdio>
#include <tarvo_eventlog.hpp>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: log_event_cpp TEXT\n");
        return 2;
    }
    int result;
    {
        tarvo::LogSession session;
        const unsigned char data[] = {0x0A, 0xFF};
        result = tarvo::Log(1001, tarvo::kPlain, tarvo::Bytes(data, sizeof data),
                            {argv[1], "Operator request"});
    }
    std::printf("tarvo::Log: %d\n", result);
    return result == TARVO_EVENTLOG_WRITTEN ? 0 : 1;
}
