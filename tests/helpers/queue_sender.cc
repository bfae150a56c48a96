// A process that sends to a queue and ends, for the tests of what a queue keeps after its
// senders are gone.
//
//   queue_sender NAME MESSAGE...    open queue NAME, send each MESSAGE in order, close, exit
#include <cstdio>

#include "services/services.h"

using namespace tarvo;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: queue_sender NAME MESSAGE...\n");
        return 2;
    }
    int32_t handle = 0;
    int16_t status = QueueOpen(argv[1], &handle, 200, 500);
    if (status != kQueueOk) {
        std::fprintf(stderr, "queue_sender: open: status %d\n", status);
        return 3;
    }
    for (int i = 2; i < argc; ++i) {
        status = QueueSend(handle, argv[i]);
        if (status != kQueueOk) {
            std::fprintf(stderr, "queue_sender: send %d: status %d\n", i - 1, status);
            return 4;
        }
    }
    QueueClose(handle);
    return 0;
}
