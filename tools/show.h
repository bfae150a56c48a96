// tarvo-eventlog show: the records of day files, selected, merged and printed as text, raw bytes
// or JSON lines, and followed as they are written.
#pragma once

namespace tarvo {

// argv holds the arguments after "show". Gives the exit status.
int ShowCommand(int argc, char** argv);

}  // namespace tarvo
