// tarvo-eventlog seal --setup: the collector's sealing state and the auditor's key; and
// tarvo-eventlog verify: what the seals vouch for in the collector's copies (reader/seal.h).
#pragma once

namespace tarvo {

// argv holds the arguments after the command's name. Each gives the exit status.
int SealCommand(int argc, char** argv);
int VerifyCommand(int argc, char** argv);

}  // namespace tarvo
