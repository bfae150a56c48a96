// The operating system's event log on Win32, and the system's message texts for error codes.
#include "os/win32/windows_lean.h"

#include "services/event_log.h"

namespace tarvo {

// One entry of the source's log: no user identity; the texts and the data as they are.
int NativeReportEvent(OsHandle source, uint16_t type, uint16_t category, uint32_t eventId,
                      int16_t textCount, const char* const* texts, uint32_t dataSize,
                      const void* data) {
    if (source == nullptr) {
        return 0;
    }
    WORD count = (texts != nullptr && textCount > 0) ? static_cast<WORD>(textCount) : 0;
    // ReportEventA reads the texts and the data and changes neither.
    BOOL reported = ReportEventA(static_cast<HANDLE>(source), type, category, eventId, nullptr,
                                 count, data != nullptr ? dataSize : 0, const_cast<LPCSTR*>(texts),
                                 const_cast<void*>(data));
    return reported ? 1 : 0;
}

// The system's own message table, in a buffer that the system allocates (LocalFree releases
// it), in the default language, with no inserts.
uint32_t NativeFormatSystemMessage(uint32_t errorCode, char** text) {
    if (text == nullptr) {
        return 0;
    }
    *text = nullptr;
    char* buffer = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                       errorCode, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    if (length == 0) {
        if (buffer != nullptr) {
            LocalFree(buffer);
        }
        return 0;
    }
    *text = buffer;
    return length;
}

void OsFreeSystemMessage(char* text) {
    if (text != nullptr) {
        LocalFree(text);
    }
}

}  // namespace tarvo
