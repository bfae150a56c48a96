// What the loaders of os/ tell the library's core: the shared object's constructor and
// destructor, the DLL's entry point, and the start and exit of a program that links the objects
// in (Windows). The library's core defines these (eventlog/lifetime.cc); os/ only calls them, so
// nothing is registered while static objects are made, and no order of their making matters.
#pragma once

namespace tarvo {

// The load: registers the event-log source and makes the machine-wide mutex; nonzero on
// success. On failure it has already run the unload's steps.
int ProcessAttach();

// The unload: gives back what the load made.
void ProcessDetach();

// Nonzero while the load succeeded and the unload has not run: the exported operations do
// nothing in a process whose load could not make the mutex.
int LoggerIsAttached();

}  // namespace tarvo
