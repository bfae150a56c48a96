// The purge stamp's descriptor that the POSIX low-level files keep from one pass to the next.
#pragma once

// The library's unload: the kept descriptor is closed, at once or, where a thread is using it,
// by that thread once it is done with it; until KeptDescriptorAttach nothing is kept anew.
void KeptDescriptorDetach();
// The library's load: descriptors are kept again from the next pass on.
void KeptDescriptorAttach();
