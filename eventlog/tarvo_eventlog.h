/*
 * The Tarvo event logger: the C interface that the processes of an installation call.
 *
 * TarvoEventLog turns one event into one text record of at most 199 bytes (local date and
 * time, node and program name, the texts, a hex dump of the data) and delivers it to the
 * event queue "EventLogQ" and to the day's file YYMMDD.EVT in the alarm directory; an event of
 * kind 3 is also reported to the operating system's event log.
 *
 * Usable from C and C++. Every operation may be called from any thread.
 */
#ifndef TARVO_EVENTLOG_H
#define TARVO_EVENTLOG_H

#include <stdarg.h>
#include <stdint.h>

/*
 * The operations use the C calling convention. The shared library exports exactly these
 * names (an export list on Linux, a module-definition file for the Windows DLL).
 */
#ifndef TARVO_EVENTLOG_API
#define TARVO_EVENTLOG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The most texts one record takes; a longer list is read up to its 64th text. */
#define TARVO_EVENTLOG_MAX_TEXTS 64

/* The report kind that also goes to the operating system's event log. */
#define TARVO_EVENTLOG_KIND_SYSTEM_LOG 3

/* Results of TarvoEventLog. */
#define TARVO_EVENTLOG_WRITTEN 1 /* the record reached the queue and the day's file */
/* The record did not reach the day's file (its directory missing or not writable, the disk
 * full, ...), or the machine-wide mutex was not released afterwards. The process reports the
 * start and the end of such an outage once each to the system's event log. */
#define TARVO_EVENTLOG_NOT_WRITTEN 0
#define TARVO_EVENTLOG_NOT_RELEASED 0
/* The queue open failed: the record went to the day's file only (as far as it could). */
#define TARVO_EVENTLOG_NO_QUEUE (-1)
#define TARVO_EVENTLOG_REFUSED 3410 /* the queue refused the record: no file write */

/*
 * Logs one event. The texts follow the data and end with a null pointer:
 *     TarvoEventLog(1001, 0, 0, NULL, "Pump 3 started", "Operator request", (char *)NULL);
 * Returns TARVO_EVENTLOG_WRITTEN, TARVO_EVENTLOG_NOT_WRITTEN, TARVO_EVENTLOG_NO_QUEUE or
 * TARVO_EVENTLOG_REFUSED.
 */
TARVO_EVENTLOG_API int TarvoEventLog(uint32_t eventNumber, int16_t kind, uint32_t dataSize,
                                     const void* data, ...);

/* Attaches the process to the event queue and writes a banner block into the day's file. */
TARVO_EVENTLOG_API void TarvoEventLogOpen(void);

/* Releases the event queue. Records may still be logged afterwards. */
TARVO_EVENTLOG_API void TarvoEventLogClose(void);

/*
 * Logs a failed system call: the caller's text, the program's full path and the system's
 * message for the error code (a Windows error number; an errno value on POSIX). A code for
 * which the system has no message logs nothing.
 */
TARVO_EVENTLOG_API void TarvoEventLogWin32(const char* text, uint32_t errorCode);

/*
 * For bindings from other languages: the same as TarvoEventLog with the texts as a va_list
 * (ended by a null pointer) or as an array of textCount texts (at most 64 are used).
 */
TARVO_EVENTLOG_API int TarvoEventLogV(uint32_t eventNumber, int16_t kind, uint32_t dataSize,
                                      const void* data, va_list texts);
TARVO_EVENTLOG_API int TarvoEventLogTexts(uint32_t eventNumber, int16_t kind, uint32_t dataSize,
                                          const void* data, int32_t textCount,
                                          const char* const* texts);

#ifdef __cplusplus
}
#endif

#endif /* TARVO_EVENTLOG_H */
