// The DLL's load and unload notifications from the Windows loader.
//
// The C runtime has finished its own start-up for the DLL before DllMain runs, and a failed
// start-up never reaches it. Thread notifications do nothing here, but they stay switched
// on: switching them off would also silence the runtime's thread-local callbacks, which free
// each ending thread's thread-local data.
#include "os/win32/windows_lean.h"

#include "os/loader.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            // On failure ProcessAttach has released what it made, and the load fails.
            return tarvo::ProcessAttach() ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            // Alike on an unload (FreeLibrary) and when the process ends: deregistering the
            // source and closing the mutex handle are harmless in both.
            if (tarvo::LoggerIsAttached()) {
                tarvo::ProcessDetach();
            }
            return TRUE;
        default:
            return TRUE;
    }
}
