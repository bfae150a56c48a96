// The real implementations behind the seams of the services, one set per platform. Only
// services/ sees this.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "services/services.h"

namespace tarvo {

int NativeConsolePuts(const char* text);
int NativeConsoleGetch();
int NativeConsoleInForeground();
int16_t NativeQueueOpen(const char* name, int32_t* handle, int32_t messageSize,
                        int32_t messageCount);
int16_t NativeQueueSend(int32_t handle, const char* message);
int16_t NativeQueueClose(int32_t handle);
int16_t NativeGlobalObjectName(const char* baseName, char* out, int32_t size);

// The prefixes of Windows's kernel-object namespaces: every session's, and the caller's own.
inline constexpr char kGlobalNamespace[] = "Global\\";
inline constexpr char kLocalNamespace[] = "Local\\";

// Whether an object's name begins with the namespace prefix, letter case aside, as the object
// manager compares it (the prefixes are ASCII).
inline bool NameHasNamespace(const char* name, const char* prefix) {
    for (; *prefix != '\0'; ++name, ++prefix) {
        char c = *name;
        char p = *prefix;
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        p = (p >= 'a' && p <= 'z') ? static_cast<char>(p - 'a' + 'A') : p;
        if (c != p) {
            return false;
        }
    }
    return true;
}
int NativeIsTerminalServer();
OsHandle NativeRegisterEventSource(const char* sourceName);
void NativeDeregisterEventSource(OsHandle source);

// The national-language record of this process's locale, built from the platform's settings.
NlsFormatInfo NativeNlsFormatInfo();

// The site key TERMINAL_SERVICES: 1 or 0 when it is set to that, -1 otherwise.
int TerminalServicesOverride();

int NativeShowWarningBox(const char* text, const char* caption);
int NativeTextCatalogClose(const int32_t* handle);

}  // namespace tarvo
