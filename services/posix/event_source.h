#pragma once

namespace tarvo {

// A registered event-log source: the identifier under which its reports reach the journal.
struct PosixEventSource {
    char identifier[64];
    PosixEventSource* releasedNext;  // the list of released registrations, which stay allocated
};

}  // namespace tarvo
