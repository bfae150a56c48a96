// The shared library as a host loads it at run time: found beside the test programs, loaded,
// asked for its operations by name and unloaded again; and the count of what this process
// holds open, which an unload must give back.
#pragma once

#include <string>

namespace testutil {

// The path of the shared library (the DLL on Windows) that the build made with the tests.
std::string SharedLibraryPath();

// Loads the library; null when it cannot be loaded.
void* LoadSharedLibrary(const std::string& path);

// The address of an operation the library exports, or null.
void* SharedLibraryOperation(void* library, const char* name);

// Unloads the library; true when it was unloaded and no longer lies in this process.
bool UnloadSharedLibrary(void* library, const std::string& path);

// While one lives, the leak checker of a sanitized build does not count what the calling thread
// allocates. The library keeps some memory for as long as the process lives (the mutex and the
// event-source registration, which threads still running at its end may use), so that every
// unload of the shared library leaves it behind.
class LeakCheckPause {
  public:
    LeakCheckPause();
    ~LeakCheckPause();
    LeakCheckPause(const LeakCheckPause&) = delete;
    LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

// How many descriptors (POSIX) or handles (Win32) this process holds open; -1 when that cannot
// be told.
int CountOpenDescriptors();

// How many handles this process holds, each handle value from 4 to 0x10000 probed one by one
// (Win32: it counts where the system's own count gives nothing); -1 on POSIX, which has no
// such handles.
int CountHandlesByProbe();

// How many of this process's descriptors are open on the file at path; -1 when that cannot be
// told (Win32).
int CountDescriptorsOn(const std::string& path);

}  // namespace testutil
