// tarvo-eventlog receive: the collector's end of the copy of the nodes' day files. rsyslog's
// omprog hands it one line of a node's day file per message, with the node's name, the file's
// name and the line's offset in that file, and the line is written at that offset of
// BASE/NODE/FILE. A line sent twice lands on itself and a line that comes early leaves room for
// those before it: the copy is the node's file byte for byte, whatever the order the lines come
// in and however often each comes.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// What became of the messages so far.
struct ReceiveCounts {
    uint64_t placed = 0;     // written at the end of their copy
    uint64_t early = 0;      // written past the end, leaving room for lines still to come
    uint64_t filled = 0;     // written into the room that an early line left
    uint64_t again = 0;      // already in their copy, byte for byte: nothing written
    uint64_t rewritten = 0;  // other bytes stood there (the node's file was made anew)
    uint64_t refused = 0;    // not a message of a node's day file: dropped
};

// The copies written to, and the counts. The copies stay open between messages, at most
// kOpenCopies of them, the least recently used closed first.
struct Receiver {
    static constexpr size_t kOpenCopies = 64;
    static constexpr uint64_t kNowhere = ~uint64_t{0};
    struct Copy {
        std::string path;  // BASE/NODE/FILE
        std::fstream file;
        uint64_t size = 0;  // the copy's length: what stands in it, holes included
        uint64_t behindLastWrite = kNowhere;  // where the stream stands after its last write
        uint64_t lastUse = 0;                 // the number of the message that last wrote it
    };
    std::string base;
    std::vector<Copy> open;
    uint64_t messages = 0;
    ReceiveCounts counts;
};

enum class ReceiveResult {
    kDone,     // placed, or already there
    kRefused,  // not a message of a node's day file (why says what is wrong): dropped
    kFailed,   // the copy could not be written (why names the path and the error): send it again
};

// Takes one message "NODE FILE OFFSET LINE", without the LF that ends it: NODE a name of
// letters, digits, '.', '_' and '-' that starts with a letter or digit, FILE a day file's name
// (YYMMDD.EVT), OFFSET the line's first byte in that file, LINE its bytes without the LF.
ReceiveResult ReceiveMessage(Receiver* receiver, std::string_view message, std::string* why);

// Reads the messages of in, one a line, until its end, and answers each on out as omprog waits
// for it: "OK" once when ready and for each message taken or refused, "ERROR: ..." for one that
// could not be written (rsyslog then keeps it and sends it again). Refusals and failures are told
// on err, and the counts at the end. Gives the exit status: 0 at the end of the input, 1 when the
// base directory cannot be used.
int RunReceiver(const std::string& base, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace tarvo
