// The kernel handles this process holds, counted one by one.
#pragma once

namespace testutil {

// How many handles this process holds: the handle values from 4 to 0x10000, in steps of 4,
// that GetHandleInformation accepts. -1 on POSIX, which has no such handles.
int CountHandlesByProbe();

}  // namespace testutil
