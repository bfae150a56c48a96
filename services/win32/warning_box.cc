// The warning box on Win32: a modal message box with a warning icon and one OK button, owned
// by the window that has the calling thread's focus, if any.
#include <windows.h>

#include "services/native.h"

namespace tarvo {

namespace {

constexpr UINT kWarningOkStyle = 0x30;  // MB_ICONWARNING | MB_OK

}  // namespace

int NativeShowWarningBox(const char* text, const char* caption) {
    int result = MessageBoxA(GetFocus(), text != nullptr ? text : "", caption, kWarningOkStyle);
    return result == IDOK ? 1 : 0;
}

}  // namespace tarvo
