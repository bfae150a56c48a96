/*
 * A program of the installation, written in C against the installed library: it opens the
 * log, logs one event with two texts and two data bytes, and closes the log.
 *
 *     log_event TEXT
 *
 * Exits 0 when the record went through the file step (TarvoEventLog gave 1).
 */
#include <stdio.h>
#include <tarvo_eventlog.h>

int main(int argc, char** argv) {
    static const unsigned char data[] = {0x0A, 0xFF};
    int result;
    if (argc != 2) {
        fprintf(stderr, "usage: log_event TEXT\n");
        return 2;
    }
    TarvoEventLogOpen();
    result = TarvoEventLog(1001, 0, (uint32_t)sizeof data, data, argv[1], "Operator request",
                           (const char*)NULL);
    TarvoEventLogClose();
    printf("TarvoEventLog: %d\n", result);
    return result == TARVO_EVENTLOG_WRITTEN ? 0 : 1;
}
