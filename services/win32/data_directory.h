// Where this installation keeps its machine-wide data on Win32.
#pragma once

#include <cstddef>

namespace tarvo {

// Writes into out (size bytes, NUL included) the path of leaf in Tarvo in the machine's
// application-data directory, %ProgramData%, which every account of the machine shares:
// "C:\ProgramData\Tarvo\site.conf" for "site.conf". Without a usable ProgramData variable, the
// usual C:\ProgramData. False when the path does not fit (out then holds the empty text).
bool InstallationDataPath(const char* leaf, char* out, size_t size);

}  // namespace tarvo
