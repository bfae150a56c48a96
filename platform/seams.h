// Seams through which tests steer the clock and record or replace the calls into the
// installation's services.
//
// Production code never branches on a seam: each operation listed here always calls through
// one function pointer that starts out at the real implementation. Setting a seam to null
// restores the real implementation. Each setter returns the previous function.
#pragma once

#include <cstdint>

#include "platform/os.h"

using LocalTimeFn = void (*)(OsLocalTime* out);
using WallClockFn = int64_t (*)();
using QueueOpenFn = int16_t (*)(const char* name, int32_t* handle, int32_t messageSize,
                                int32_t messageCount);
using QueueSendFn = int16_t (*)(int32_t handle, const char* message);
using QueueCloseFn = int16_t (*)(int32_t handle);
using GlobalObjectNameFn = int16_t (*)(const char* baseName, char* out, int32_t size);
using IsTerminalServerFn = int (*)();
using CreateNamedMutexFn = OsHandle (*)(const char* name);
using RegisterEventSourceFn = OsHandle (*)(const char* sourceName);
using DeregisterEventSourceFn = void (*)(OsHandle source);

using ConsolePutsFn = int (*)(const char* text);
using ConsoleGetchFn = int (*)();
using ConsoleInForegroundFn = int (*)();
using FindFirstFn = OsHandle (*)(const char* pattern, OsFindMatch* match);

LocalTimeFn SeamSetLocalTime(LocalTimeFn fn);
// Tests move the wall clock on through this seam rather than wait: marks of files judge a file
// changed shortly before them by this clock.
WallClockFn SeamSetWallClock(WallClockFn fn);
ConsolePutsFn SeamSetConsolePuts(ConsolePutsFn fn);
ConsoleGetchFn SeamSetConsoleGetch(ConsoleGetchFn fn);
// Tests decide through this seam whether a report may wait for a key.
ConsoleInForegroundFn SeamSetConsoleInForeground(ConsoleInForegroundFn fn);
// Tests record the patterns that a purge pass looks up through this seam.
FindFirstFn SeamSetFindFirst(FindFirstFn fn);
QueueOpenFn SeamSetQueueOpen(QueueOpenFn fn);
QueueSendFn SeamSetQueueSend(QueueSendFn fn);
QueueCloseFn SeamSetQueueClose(QueueCloseFn fn);
GlobalObjectNameFn SeamSetGlobalObjectName(GlobalObjectNameFn fn);
IsTerminalServerFn SeamSetIsTerminalServer(IsTerminalServerFn fn);
CreateNamedMutexFn SeamSetCreateNamedMutex(CreateNamedMutexFn fn);
RegisterEventSourceFn SeamSetRegisterEventSource(RegisterEventSourceFn fn);
DeregisterEventSourceFn SeamSetDeregisterEventSource(DeregisterEventSourceFn fn);

using ShowWarningBoxFn = int (*)(const char* text, const char* caption);
using TextCatalogCloseFn = int (*)(const int32_t* handle);
// Tests see the texts of warning boxes through this seam, and no box waits for a person.
ShowWarningBoxFn SeamSetShowWarningBox(ShowWarningBoxFn fn);
// Tests see which catalogue handles are closed through this seam.
TextCatalogCloseFn SeamSetTextCatalogClose(TextCatalogCloseFn fn);
