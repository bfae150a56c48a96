// Runs a piece of a test while one file can still be opened for reading and writing but can
// no longer be deleted.
#pragma once

#include <string>

namespace testutil {

// The result when the platform cannot arrange an undeletable file here.
inline constexpr int kCannotMakeUndeletable = 77;

// Runs body while the file at path is undeletable and gives body's result. On POSIX the body
// runs in a child process without the right to change the file's directory (a child of the
// superuser gives up its rights first) and is ended after 30 seconds (result -1); what the
// body records in memory stays in the child, so it reports through its result. On Windows the
// file is held open without delete sharing while the body runs.
int RunWithUndeletableFile(const std::string& path, int (*body)());

}  // namespace testutil
