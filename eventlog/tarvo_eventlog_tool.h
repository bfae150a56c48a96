/*
 * The few operations that the command-line tool calls in the shared library beside those of
 * tarvo_eventlog.h: the tool logs through the library that the installation loads, and these
 * let it name the program in its records, attach to the event queue without a banner, and say
 * where a record did not go. Not installed: the library exports them in its version node
 * TARVO_EVENTLOG_PRIVATE (cmake/tarvo_eventlog.map), for the tool of the same build alone.
 */
#ifndef TARVO_EVENTLOG_TOOL_H
#define TARVO_EVENTLOG_TOOL_H

#include <stdint.h>

#include "tarvo_eventlog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The size of the texts of TarvoEventLogToolState. */
#define TARVO_EVENTLOG_TOOL_TEXT_SIZE 600

/* What the library knows of this process's logging after a record. */
typedef struct TarvoEventLogToolState {
    int attached;       /* nonzero when the load made the machine-wide mutex */
    int32_t queue;      /* the event queue's handle: 0 before an attach, -1 after a failed one */
    int fileWritten;    /* nonzero when the last write sequence reached the day's file */
    char mutexName[64]; /* the mutex's base name */
    char path[TARVO_EVENTLOG_TOOL_TEXT_SIZE];    /* the day's file of the last sequence */
    char failure[TARVO_EVENTLOG_TOOL_TEXT_SIZE]; /* why it missed the file, or empty */
} TarvoEventLogToolState;

/*
 * Names the program in the bracket of this process's records from now on (moduleName null
 * keeps the executable's name) and, when attachQueue is nonzero, attaches the process to the
 * event queue without writing a banner: the first half of TarvoEventLogOpen. The queue
 * service's status (0 when attached; 0 when not asked to attach).
 */
TARVO_EVENTLOG_API int TarvoEventLogToolAttach(const char* moduleName, int attachQueue);

/* Fills state with what the library knows after the last record of this process. */
TARVO_EVENTLOG_API void TarvoEventLogToolOutcome(TarvoEventLogToolState* state);

#ifdef __cplusplus
}
#endif

#endif /* TARVO_EVENTLOG_TOOL_H */
