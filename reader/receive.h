// The collector's end of the copy of the nodes' day files (`tarvo-eventlog receive`). rsyslog's
// omprog hands it one line of a node's day file per message, with the node's name, the file's
// name and the line's offset in that file, and the line is written at that offset of
// BASE/NODE/FILE. A line sent twice lands on itself and a line that comes early leaves room for
// those before it: the copy is the node's file byte for byte, whatever the order the lines come
// in and however often each comes.
//
// The node's file input sends every line but an empty one, and each line it sends stood after
// an LF (or at the file's start): so a line at offset N also tells that the byte at N - 1 is an
// LF, which is how an empty line before it reaches the copy. A line the node cut at its line
// limit is written without the LF it did not send, and the cut is told. Room that stays open
// longer than a set time (a hole: lines that do not come) is told to the journal, and again
// when it fills.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// What the receiving end accepts and when it tells; `receive`'s options set them.
struct ReceiveSettings {
    // A line may start at most this far past the end of its copy: room for the lines still on
    // their way, not for an offset that no node's file could have reached by now.
    uint64_t window = uint64_t{256} << 20;
    // The nodes' message size limit (their rsyslog's maxMessageSize), which holds a line and its
    // framing: a line that fills a message of that size, framing included, was cut there.
    // Longer lines are refused, longer messages unread.
    size_t maxLine = 65536;
    // A hole open this long is told to the journal.
    uint64_t holeReportMs = 60000;
};

// What became of the messages so far.
struct ReceiveCounts {
    uint64_t placed = 0;     // written at the end of their copy
    uint64_t early = 0;      // written past the end, leaving room for lines still to come
    uint64_t filled = 0;     // written into the room that an early line left
    uint64_t again = 0;      // already in their copy, byte for byte: nothing written
    uint64_t rewritten = 0;  // other bytes stood there (the node's file was made anew)
    uint64_t refused = 0;    // not a message of a node's day file: dropped
    uint64_t cut = 0;        // lines the node cut at its line limit: the rest of each is lost
    uint64_t unwatched = 0;  // holes given up, the oldest first, when more than kHoles stood
};

// Room in a copy that no line has filled yet: [start, end) of the copy at `path`.
struct ReceiveHole {
    std::string path;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t at = 0;        // where it began, for the reports
    uint64_t openedMs = 0;  // when it was made
    bool told = false;      // told to the journal as open
};

// The copies written to, the holes they have, and the counts. The copies stay open between
// messages, at most kOpenCopies of them, the least recently used closed first; at most kHoles
// holes are watched, the oldest given up first (counted, and told with the counts).
struct Receiver {
    static constexpr size_t kOpenCopies = 64;
    static constexpr size_t kHoles = 4096;
    static constexpr uint64_t kNowhere = ~uint64_t{0};
    struct Copy {
        std::string path;  // BASE/NODE/FILE
        std::fstream file;
        uint64_t size = 0;  // the copy's length: what stands in it, holes included
        uint64_t behindLastWrite = kNowhere;  // where the stream stands after its last write
        bool lastWriteEndsLine = false;       // that write's last byte is an LF
        uint64_t lastUse = 0;                 // the number of the message that last wrote it
    };
    std::string base;
    ReceiveSettings settings;
    std::vector<Copy> open;
    std::vector<ReceiveHole> holes;
    uint64_t messages = 0;
    size_t nextLook = 0;  // the hole CheckHoles looks at first
    uint64_t nowMs = 0;   // the time of the message being taken (a steady clock's)
    ReceiveCounts counts;
};

// YYMMDD.EVT of a day that the calendar has.
bool IsDayFileName(std::string_view name);

enum class ReceiveResult {
    kDone,     // placed, or already there (why, when not empty, says what to tell)
    kCut,      // written without an LF: the node cut the line at its limit (why tells the loss)
    kRefused,  // not a message of a node's day file (why says what is wrong): dropped
    kFailed,   // the copy could not be written (why names the path and the error): send it again
};

// Takes one message "NODE FILE OFFSET LINE", without the LF that ends it: NODE a name of
// letters, digits, '.', '_' and '-' that starts with a letter or digit, FILE a day file's name
// (YYMMDD.EVT of a calendar day), OFFSET the line's first byte in that file, LINE its bytes
// without the LF. OFFSET followed by '-' ("120-") tells a line without a line end: the end of a
// file that stops inside a line, written as it is.
ReceiveResult ReceiveMessage(Receiver* receiver, std::string_view message, std::string* why);

// What a look at the holes found: each text one report, for the journal and the log.
struct HoleReport {
    bool open;  // true: a hole that has stood open the set time; false: one that filled
    std::string text;
};

// Looks at the holes at receiver->nowMs: one open longer than the set time is reported once,
// and a reported one again when no byte of it is missing any more (whichever receiving end
// wrote it). Reads each copy where its holes start, never more than a window of it.
std::vector<HoleReport> CheckHoles(Receiver* receiver);

// Reads the messages of in, one a line, until its end, and answers each on out as omprog waits
// for it: "OK" once when ready and for each message taken or refused, "ERROR: ..." for one that
// could not be written (rsyslog then keeps it and sends it again). A message longer than the
// settings allow is refused without being held whole; input that ends inside a message is not
// written (rsyslog never had its answer, and gives it again). Refusals and failures are told on
// err, holes on err and to the journal (a look every second while the input waits), and the
// counts at the end. Gives the exit status: 0 at the end of the input, 1 when the base
// directory cannot be used.
int RunReceiver(const std::string& base, const ReceiveSettings& settings, std::istream& in,
                std::ostream& out, std::ostream& err);

}  // namespace tarvo
