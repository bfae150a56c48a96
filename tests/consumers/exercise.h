/*
 * Calls every operation of the library through pointers that a program found by name at run
 * time (dlsym, GetProcAddress), and logs one record of each kind of call, each with
 * "TEXT <way>" as its first text:
 *     TEXT variadic         TarvoEventLog with a data block
 *     TEXT va_list          TarvoEventLogV
 *     TEXT array            TarvoEventLogTexts with two texts
 *     TEXT system error     TarvoEventLogWin32 with error code 2 (file not found)
 * Gives 0 when every record went through the file step.
 */
#ifndef TARVO_CONSUMER_EXERCISE_H
#define TARVO_CONSUMER_EXERCISE_H

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <tarvo_eventlog.h>

typedef int (*LogFn)(uint32_t, int16_t, uint32_t, const void*, ...);
typedef int (*LogVFn)(uint32_t, int16_t, uint32_t, const void*, va_list);
typedef int (*LogTextsFn)(uint32_t, int16_t, uint32_t, const void*, int32_t, const char* const*);
typedef void (*OpenFn)(void);
typedef void (*CloseFn)(void);
typedef void (*Win32Fn)(const char*, uint32_t);

struct TarvoOperations {
    LogFn log;
    LogVFn logV;
    LogTextsFn logTexts;
    OpenFn open;
    CloseFn close;
    Win32Fn win32;
};

/* The names that the library exports, in the order of the fields above. */
static const char* const kOperationNames[] = {"TarvoEventLog",      "TarvoEventLogV",
                                              "TarvoEventLogTexts", "TarvoEventLogOpen",
                                              "TarvoEventLogClose", "TarvoEventLogWin32"};

static int CallLogV(LogVFn logV, uint32_t number, const char* first, ...) {
    va_list texts;
    int result;
    va_start(texts, first);
    result = logV(number, 0, 0, NULL, texts);
    va_end(texts);
    return result;
}

static int Exercise(const struct TarvoOperations* ops, const char* text) {
    static const unsigned char data[] = {0x00, 0x09, 0x0A, 0xFF};
    char variadic[200], viaList[200], array[200], systemError[200];
    const char* texts[2];
    int results[3];
    snprintf(variadic, sizeof variadic, "%s variadic", text);
    snprintf(viaList, sizeof viaList, "%s va_list", text);
    snprintf(array, sizeof array, "%s array", text);
    snprintf(systemError, sizeof systemError, "%s system error", text);
    texts[0] = array;
    texts[1] = "second text";

    ops->open();
    results[0] = ops->log(1001, 0, (uint32_t)sizeof data, data, variadic, (const char*)NULL);
    results[1] = CallLogV(ops->logV, 1002, "", viaList, (const char*)NULL);
    results[2] = ops->logTexts(1003, 0, 0, NULL, 2, texts);
    ops->win32(systemError, 2);
    ops->close();
    printf("TarvoEventLog: %d, TarvoEventLogV: %d, TarvoEventLogTexts: %d\n", results[0],
           results[1], results[2]);
    return results[0] == TARVO_EVENTLOG_WRITTEN && results[1] == TARVO_EVENTLOG_WRITTEN &&
                   results[2] == TARVO_EVENTLOG_WRITTEN
               ? 0
               : 1;
}

#endif /* TARVO_CONSUMER_EXERCISE_H */
