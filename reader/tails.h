// The ends of a node's day files that stop without a line end: the day's last record cut at
// 199 bytes, say. The node's file input sends a line only once its LF is there, so such an end
// waits for a record that may never come; `tarvo-eventlog tails` prints them for the node's
// rsyslogd to send (deploy/rsyslog/node.conf, deploy/systemd/tarvo-eventlog-tails.*), and the
// collector writes them without a line end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

struct DayFileTail {
    std::string name;     // YYMMDD.EVT
    uint64_t offset = 0;  // where the end without a line end starts in the file
    std::string bytes;    // that end: no LF in it
};

// What one look at a directory takes in.
struct TailLimits {
    int settleSeconds = 10;         // an end is taken once its file has stood this long unchanged
    int recentSeconds = 2 * 86400;  // files changed longer ago than this are left alone
    size_t maxLine = 65536;         // an end longer than this is not taken (told)
    size_t maxFiles = 100000;       // names of the directory looked at, at most
};

// The ends of the regular day files (YYMMDD.EVT of a calendar day; no link followed) of dir
// that stop without a line end, the newest files among them first. Each file read is read
// from its end, never more than limits.maxLine bytes of it. What could not be read or was left
// out is told in *told, one text each, naming the path and the reason.
std::vector<DayFileTail> UnterminatedTails(const std::string& dir, const TailLimits& limits,
                                           std::vector<std::string>* told);

}  // namespace tarvo
