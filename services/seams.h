// Seams through which tests record or replace the calls into the installation's services, as
// os/seams.h does for the primitives.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace tarvo {

using QueueOpenFn = int16_t (*)(const char* name, int32_t* handle, int32_t messageSize,
                                int32_t messageCount);
using QueueSendFn = int16_t (*)(int32_t handle, const char* message);
using QueueCloseFn = int16_t (*)(int32_t handle);
using GlobalObjectNameFn = int16_t (*)(const char* baseName, char* out, int32_t size);
using IsTerminalServerFn = int (*)();
using RegisterEventSourceFn = OsHandle (*)(const char* sourceName);
using DeregisterEventSourceFn = void (*)(OsHandle source);

using ConsolePutsFn = int (*)(const char* text);
using ConsoleGetchFn = int (*)();
using ConsoleInForegroundFn = int (*)();

ConsolePutsFn SeamSetConsolePuts(ConsolePutsFn fn);
ConsoleGetchFn SeamSetConsoleGetch(ConsoleGetchFn fn);
// Tests decide through this seam whether a report may wait for a key.
ConsoleInForegroundFn SeamSetConsoleInForeground(ConsoleInForegroundFn fn);
QueueOpenFn SeamSetQueueOpen(QueueOpenFn fn);
QueueSendFn SeamSetQueueSend(QueueSendFn fn);
QueueCloseFn SeamSetQueueClose(QueueCloseFn fn);
GlobalObjectNameFn SeamSetGlobalObjectName(GlobalObjectNameFn fn);
IsTerminalServerFn SeamSetIsTerminalServer(IsTerminalServerFn fn);
RegisterEventSourceFn SeamSetRegisterEventSource(RegisterEventSourceFn fn);
DeregisterEventSourceFn SeamSetDeregisterEventSource(DeregisterEventSourceFn fn);

using ShowWarningBoxFn = int (*)(const char* text, const char* caption);
using TextCatalogCloseFn = int (*)(const int32_t* handle);
// Tests see the texts of warning boxes through this seam, and no box waits for a person.
ShowWarningBoxFn SeamSetShowWarningBox(ShowWarningBoxFn fn);
// Tests see which catalogue handles are closed through this seam.
TextCatalogCloseFn SeamSetTextCatalogClose(TextCatalogCloseFn fn);

}  // namespace tarvo
