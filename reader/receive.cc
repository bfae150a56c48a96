#include "reader/receive.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <istream>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

#include "services/event_log.h"
#include "support/timerec.h"

namespace tarvo {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kHoleOpenEvent = 1;
constexpr uint32_t kHoleFilledEvent = 2;
constexpr uint32_t kLineCutEvent = 3;

// The most of a copy one look at a hole reads, and all the looks at the holes together.
constexpr size_t kHoleLook = 64 * 1024;
constexpr size_t kLookBudget = 16 * kHoleLook;

// Room for NODE, FILE, OFFSET and their spaces in front of a line.
constexpr size_t kHeadRoom = 64 + 1 + 10 + 1 + 20 + 1;

// The framing of a line in the node's message (deploy/rsyslog/node.conf, TarvoForward) besides
// the node's name and the offset's digits: "<13>1 - ", " tarvo ", " ", the file's ten bytes and
// " - ". The node's rsyslog cuts the whole message at its size limit.
constexpr size_t kNodeFraming = 8 + 7 + 1 + 10 + 3;

// ASCII only, whatever the locale.
bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsNodeName(std::string_view name) {
    if (name.empty() || name.size() > 64 || !IsLetterOrDigit(name[0])) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return IsLetterOrDigit(c) || c == '.' || c == '_' || c == '-';
    });
}

// Digits, and a '-' after them for a line without a line end (*open).
bool ParseOffset(std::string_view text, uint64_t* offset, bool* open) {
    *open = text.ends_with('-');
    if (*open) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 19) {  // 19 digits never overflow 64 bits
        return false;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    *offset = value;
    return true;
}

// The next field of a message up to its space; false when there is no space.
bool TakeField(std::string_view* rest, std::string_view* field) {
    const size_t space = rest->find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    *field = rest->substr(0, space);
    rest->remove_prefix(space + 1);
    return true;
}

std::string ErrorText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

Receiver::Copy* FindCopy(Receiver* receiver, const std::string& path) {
    for (Receiver::Copy& copy : receiver->open) {
        if (copy.path == path) {
            return &copy;
        }
    }
    return nullptr;
}

// The length of the copy at path as the system tells it now; 0 when there is none.
uint64_t SizeNow(const std::string& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(size);
}

// The open copy at path, opened (and made, with its node's directory) when it is not.
Receiver::Copy* OpenCopy(Receiver* receiver, const std::string& path, std::string_view node,
                         std::string* why) {
    if (Receiver::Copy* copy = FindCopy(receiver, path)) {
        return copy;
    }
    if (receiver->open.size() >= Receiver::kOpenCopies) {
        receiver->open.erase(std::min_element(receiver->open.begin(), receiver->open.end(),
                                              [](const Receiver::Copy& a, const Receiver::Copy& b) {
                                                  return a.lastUse < b.lastUse;
                                              }));
    }
    std::error_code error;
    const fs::path directory = fs::path(receiver->base) / std::string(node);
    if (fs::create_directory(directory, error)) {
        fs::permissions(
            directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, error);
    } else if (error) {
        *why = ErrorText("cannot make the directory", directory.string(), error.value());
        return nullptr;
    }
    errno = 0;
    if (!fs::exists(path, error)) {
        // Made empty and given its mode before a byte is in it; never emptied: another
        // receiving end may have made it and written to it meanwhile.
        std::ofstream made(path, std::ios::binary | std::ios::app);
        if (!made) {
            *why = ErrorText("cannot make", path, errno);
            return nullptr;
        }
        made.close();
        fs::permissions(
            path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, error);
    }
    Receiver::Copy copy;
    copy.path = path;
    copy.file.open(path, std::ios::in | std::ios::out | std::ios::binary);
    const uintmax_t size = fs::file_size(path, error);
    if (!copy.file || error) {
        *why = ErrorText("cannot open", path, error ? error.value() : errno);
        return nullptr;
    }
    copy.size = size;
    receiver->open.push_back(std::move(copy));
    return &receiver->open.back();
}

// Writes bytes at offset of the copy and hands them to the system; false (with why) when that
// failed, and the copy is then closed so that the next message opens it afresh. This is the one
// place where a copy's bytes are written.
bool WriteAt(Receiver* receiver, Receiver::Copy* copy, uint64_t offset, std::string_view bytes,
             std::string* why) {
    errno = 0;
    copy->file.clear();
    // A line that follows the last one written goes on where the stream stands: no seek.
    if (copy->behindLastWrite != offset) {
        copy->file.seekp(static_cast<std::streamoff>(offset));
    }
    copy->behindLastWrite = Receiver::kNowhere;
    copy->file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    copy->file.flush();
    if (!copy->file) {
        *why = ErrorText("cannot write to", copy->path, errno != 0 ? errno : EIO);
        receiver->open.erase(receiver->open.begin() + (copy - receiver->open.data()));
        return false;
    }
    copy->behindLastWrite = offset + bytes.size();
    copy->lastWriteEndsLine = !bytes.empty() && bytes.back() == '\n';
    copy->size = std::max(copy->size, offset + bytes.size());
    return true;
}

// The bytes of a stream at offset, as many as stand there of length.
std::string ReadAt(std::istream* file, uint64_t offset, size_t length) {
    std::string there(length, '\0');
    file->clear();
    file->seekg(static_cast<std::streamoff>(offset));
    file->read(there.data(), static_cast<std::streamsize>(length));
    there.resize(static_cast<size_t>(std::max<std::streamsize>(file->gcount(), 0)));
    file->clear();
    return there;
}

std::string ReadAt(Receiver::Copy* copy, uint64_t offset, size_t length) {
    copy->behindLastWrite = Receiver::kNowhere;
    return ReadAt(&copy->file, offset, length);
}

// The holes of path after [from, to) of it was written: a write past the copy's end (at
// `sizeBefore`) opens one, and what was written is no hole any more. A hole already told and now
// filled stays, empty, for CheckHoles to tell.
void UpdateHoles(Receiver* receiver, const std::string& path, uint64_t sizeBefore, uint64_t from,
                 uint64_t to) {
    std::vector<ReceiveHole>& holes = receiver->holes;
    const size_t count = holes.size();
    for (size_t i = 0; i < count; ++i) {
        ReceiveHole& hole = holes[i];
        if (hole.path != path || hole.end <= from || to <= hole.start) {
            continue;
        }
        if (to < hole.end && hole.start < from) {
            // Split: the part behind the line is a hole of its own, as old as this one.
            ReceiveHole behind = hole;
            behind.start = to;
            behind.at = to;
            hole.end = from;
            holes.push_back(std::move(behind));  // hole is not used after this
        } else if (hole.start < from) {
            hole.end = from;
        } else {
            hole.start = std::min(std::max(hole.start, to), hole.end);
        }
    }
    holes.erase(std::remove_if(holes.begin(), holes.end(),
                               [](const ReceiveHole& h) { return h.start >= h.end && !h.told; }),
                holes.end());
    if (from > sizeBefore) {
        holes.push_back({path, sizeBefore, from, sizeBefore, receiver->nowMs, false});
    }
    if (holes.size() > Receiver::kHoles) {
        const size_t over = holes.size() - Receiver::kHoles;
        receiver->counts.unwatched += over;
        holes.erase(holes.begin(), holes.begin() + static_cast<std::ptrdiff_t>(over));
    }
}

std::string Where(const std::string& path, uint64_t offset) {
    return "offset " + std::to_string(offset) + " of " + path;
}

}  // namespace

bool IsDayFileName(std::string_view name) {
    if (name.size() != 10 || name.substr(6) != ".EVT" ||
        !std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    auto number = [&](size_t at) { return (name[at] - '0') * 10 + (name[at + 1] - '0'); };
    return IsDayOfYear(static_cast<int16_t>(number(0)), number(2), number(4));
}

ReceiveResult ReceiveMessage(Receiver* receiver, std::string_view message, std::string* why) {
    ++receiver->messages;
    why->clear();
    std::string_view line = message;
    std::string_view node;
    std::string_view file;
    std::string_view offsetText;
    uint64_t offset = 0;
    bool noLineEnd = false;  // the offset ends in '-': the line has no line end (yet)
    if (!TakeField(&line, &node) || !TakeField(&line, &file) || !TakeField(&line, &offsetText)) {
        *why = "not \"NODE FILE OFFSET LINE\"";
    } else if (!IsNodeName(node)) {
        *why = "not a node's name: \"" + std::string(node) + "\"";
    } else if (!IsDayFileName(file)) {
        *why = "not a day file's name: \"" + std::string(file) + "\"";
    } else if (!ParseOffset(offsetText, &offset, &noLineEnd)) {
        *why = "not an offset in a day file: \"" + std::string(offsetText) + "\"";
    } else if (line.size() > receiver->settings.maxLine) {
        *why = "a line of " + std::to_string(line.size()) + " bytes at " +
               Where(std::string(node) + "/" + std::string(file), offset) +
               ", longer than the node's line limit of " +
               std::to_string(receiver->settings.maxLine);
    }
    const std::string path = receiver->base + "/" + std::string(node) + "/" + std::string(file);
    if (why->empty()) {
        // A line cannot start beyond what its file could hold by now: the copy's length (as
        // every receiving end has written it) and the window of lines still on their way.
        Receiver::Copy* known = FindCopy(receiver, path);
        uint64_t size = known != nullptr ? known->size : 0;
        if (offset > size + receiver->settings.window) {
            size = std::max(size, SizeNow(path));
        }
        if (offset > size + receiver->settings.window) {
            *why = "node " + std::string(node) + ", file " + std::string(file) +
                   ": a line at offset " + std::to_string(offset) + " lies beyond what the file " +
                   "can hold by now (its copy has " + std::to_string(size) +
                   " bytes, and lines may come up to " + std::to_string(receiver->settings.window) +
                   " bytes early)";
        }
    }
    if (!why->empty()) {
        ++receiver->counts.refused;
        return ReceiveResult::kRefused;
    }
    Receiver::Copy* copy = OpenCopy(receiver, path, node, why);
    if (copy == nullptr) {
        return ReceiveResult::kFailed;
    }
    copy->lastUse = receiver->messages;
    if (offset + line.size() + 1 >= copy->size) {
        // Other receiving ends may write the same copy (rsyslog runs one per worker).
        copy->size = std::max(copy->size, SizeNow(path));
    }
    // A line the node cut at its limit has no LF after it; any other line has one.
    const bool cut =
        line.size() + kNodeFraming + node.size() + offsetText.size() >= receiver->settings.maxLine;
    std::string bytes(line);
    if (!cut && !noLineEnd) {
        bytes += '\n';
    }
    // The byte before the line is an LF: the end of the line before it, or an empty line that
    // the node does not send. Written with the line where it is not there yet.
    // A line that follows the one just written, after its LF, needs no look.
    const uint64_t before = offset > 0 ? offset - 1 : 0;
    const bool follows =
        offset == copy->size && copy->behindLastWrite == offset && copy->lastWriteEndsLine;
    const std::string there = before < copy->size && !follows
                                  ? ReadAt(copy, before, bytes.size() + (offset - before))
                                  : "";
    const bool lineEndBefore = offset > 0 && !follows && (there.empty() || there[0] == '\0');
    const std::string_view thereOfLine =
        std::string_view(there).substr(std::min<size_t>(there.size(), offset - before));
    uint64_t* count = &receiver->counts.placed;
    if (offset > copy->size) {
        count = &receiver->counts.early;
    } else if (offset < copy->size) {
        if (thereOfLine == bytes && !lineEndBefore) {
            ++receiver->counts.again;
            return ReceiveResult::kDone;
        }
        // Room (NUL bytes) and bytes that are already ours may be written; others were the
        // node's file before it was made anew.
        bool room = false;
        bool ours = true;
        for (size_t i = 0; i < thereOfLine.size() && ours; ++i) {
            room = room || thereOfLine[i] == '\0';
            ours = thereOfLine[i] == '\0' || thereOfLine[i] == bytes[i];
        }
        count = !ours  ? &receiver->counts.rewritten
                : room ? &receiver->counts.filled
                       : &receiver->counts.placed;
        if (count == &receiver->counts.rewritten) {
            *why = "other bytes stood at " + Where(copy->path, offset) +
                   ": written over (was the node's file made anew?)";
        }
    }
    const uint64_t from = lineEndBefore ? before : offset;
    const std::string written = lineEndBefore ? "\n" + bytes : bytes;
    const uint64_t sizeBefore = copy->size;
    const std::string copyPath = copy->path;
    if (!WriteAt(receiver, copy, from, written, why)) {
        return ReceiveResult::kFailed;
    }
    UpdateHoles(receiver, copyPath, sizeBefore, from, from + written.size());
    ++*count;
    if (!cut) {
        return ReceiveResult::kDone;
    }
    {
        ++receiver->counts.cut;
        *why = "node " + std::string(node) + ", file " + std::string(file) +
               ": the line at offset " + std::to_string(offset) +
               " reached the node's line limit of " + std::to_string(receiver->settings.maxLine) +
               " bytes with its framing (" + std::to_string(line.size()) +
               " of the line): the node cut it there, the rest of it is lost (a gap in " +
               copyPath + " up to the next line)";
    }
    return ReceiveResult::kCut;
}

std::vector<HoleReport> CheckHoles(Receiver* receiver) {
    std::vector<HoleReport> reports;
    const uint64_t limit = receiver->settings.holeReportMs;
    // One look reads at most kLookBudget bytes in all; it starts where the last one stopped.
    size_t budget = kLookBudget;
    const size_t count = receiver->holes.size();
    for (size_t n = 0; n < count; ++n) {
        ReceiveHole& hole = receiver->holes[(receiver->nextLook + n) % count];
        const uint64_t age = receiver->nowMs - std::min(receiver->nowMs, hole.openedMs);
        if (!hole.told && age < limit) {
            continue;
        }
        // Another receiving end may have written it: what stands in the copy tells.
        if (hole.start < hole.end) {
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(kHoleLook, hole.end - hole.start));
            if (want > budget) {
                receiver->nextLook = (receiver->nextLook + n) % count;
                break;
            }
            budget -= want;
            std::string there;
            if (Receiver::Copy* copy = FindCopy(receiver, hole.path)) {
                there = ReadAt(copy, hole.start, want);
            } else {
                std::ifstream file(hole.path, std::ios::binary);
                there = ReadAt(&file, hole.start, want);
            }
            const size_t nul = there.find('\0');
            hole.start += nul == std::string::npos ? there.size() : nul;
            if (there.empty()) {
                hole.start = hole.end;  // the copy is shorter now: made anew
            }
        }
        const std::string bytes = std::to_string(hole.end - hole.start);
        if (hole.start >= hole.end) {
            if (hole.told) {
                reports.push_back({false, "the hole at " + Where(hole.path, hole.at) +
                                              " is filled after " + std::to_string(age / 1000) +
                                              " s"});
            }
            hole.told = false;
            hole.end = hole.start;
        } else if (!hole.told) {
            hole.told = true;
            reports.push_back({true, bytes + " bytes missing at " + Where(hole.path, hole.start) +
                                         " for " + std::to_string(age / 1000) +
                                         " s: the lines there have not come"});
        }
    }
    receiver->holes.erase(
        std::remove_if(receiver->holes.begin(), receiver->holes.end(),
                       [](const ReceiveHole& h) { return h.start >= h.end && !h.told; }),
        receiver->holes.end());
    return reports;
}

namespace {

enum class InputLine { kMessage, kTooLong, kCutShort, kEnd };

// The next message of in up to its LF, at most limit bytes of it kept: a longer one is read to
// its end and dropped.
InputLine ReadMessage(std::streambuf* in, size_t limit, std::string* message) {
    message->clear();
    bool tooLong = false;
    for (;;) {
        const int c = in->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            return message->empty() && !tooLong ? InputLine::kEnd : InputLine::kCutShort;
        }
        if (c == '\n') {
            return tooLong ? InputLine::kTooLong : InputLine::kMessage;
        }
        if (message->size() < limit) {
            message->push_back(static_cast<char>(c));
        } else {
            tooLong = true;
        }
    }
}

uint64_t SteadyMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Tells what the holes' look found: in the log, and to the journal.
void TellHoles(const std::vector<HoleReport>& reports, OsHandle journal, std::ostream& err) {
    for (const HoleReport& report : reports) {
        err << "tarvo-eventlog receive: " << report.text << "\n";
        const char* texts[] = {report.text.c_str()};
        OsReportEvent(journal, report.open ? kEventTypeWarning : kEventTypeInformation, 0,
                      report.open ? kHoleOpenEvent : kHoleFilledEvent, 1, texts, 0, nullptr);
    }
    err.flush();
}

}  // namespace

int RunReceiver(const std::string& base, const ReceiveSettings& settings, std::istream& in,
                std::ostream& out, std::ostream& err) {
    std::error_code error;
    if (!fs::is_directory(base, error)) {
        err << "tarvo-eventlog receive: the base directory " << base
            << " is none: " << (error ? error.message() : std::string("not a directory")) << "\n";
        return 1;
    }
    Receiver receiver;
    receiver.base = base;
    receiver.settings = settings;
    const OsHandle journal = OsRegisterEventSource("tarvo-eventlog-receive");

    // The receiver is the messages' and the look's in turn: the look comes every second while
    // the input waits, so that a hole is told also when nothing more arrives.
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    uint64_t lastLook = SteadyMs();
    auto look = [&] {
        receiver.nowMs = SteadyMs();
        if (receiver.nowMs - lastLook >= 1000 || settings.holeReportMs == 0) {
            lastLook = receiver.nowMs;
            TellHoles(CheckHoles(&receiver), journal, err);
        }
    };
    std::thread watcher([&] {
        std::unique_lock<std::mutex> hold(lock);
        while (!done) {
            wake.wait_for(hold, std::chrono::seconds(1));
            if (!done) {
                look();
            }
        }
    });

    out << "OK\n" << std::flush;
    std::string message;
    std::string why;
    for (;;) {
        const InputLine got = ReadMessage(in.rdbuf(), settings.maxLine + kHeadRoom, &message);
        if (got == InputLine::kEnd) {
            break;
        }
        std::lock_guard<std::mutex> hold(lock);
        if (got == InputLine::kCutShort) {
            err << "tarvo-eventlog receive: the input ended inside a message (" << message.size()
                << " bytes without their LF): not written\n";
            break;
        }
        if (got == InputLine::kTooLong) {
            ++receiver.counts.refused;
            err << "tarvo-eventlog receive: dropped a message: longer than "
                << settings.maxLine + kHeadRoom << " bytes: \"" << message.substr(0, 40)
                << "...\"\n";
            out << "OK\n";
        } else {
            receiver.nowMs = SteadyMs();
            switch (ReceiveMessage(&receiver, message, &why)) {
                case ReceiveResult::kDone:
                    if (!why.empty()) {
                        err << "tarvo-eventlog receive: " << why << "\n";
                    }
                    out << "OK\n";
                    break;
                case ReceiveResult::kCut: {
                    err << "tarvo-eventlog receive: " << why << "\n";
                    const char* texts[] = {why.c_str()};
                    OsReportEvent(journal, kEventTypeWarning, 0, kLineCutEvent, 1, texts, 0,
                                  nullptr);
                    out << "OK\n";
                    break;
                }
                case ReceiveResult::kRefused:
                    err << "tarvo-eventlog receive: dropped a message: " << why << "\n";
                    out << "OK\n";
                    break;
                case ReceiveResult::kFailed:
                    err << "tarvo-eventlog receive: " << why << "\n";
                    out << "ERROR: " << why << "\n";
                    break;
            }
            look();
        }
        out.flush();
        err.flush();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    wake.notify_all();
    watcher.join();
    receiver.nowMs = SteadyMs();
    TellHoles(CheckHoles(&receiver), journal, err);
    const ReceiveCounts& c = receiver.counts;
    err << "tarvo-eventlog receive: " << c.placed << " placed, " << c.early << " early, "
        << c.filled << " filled, " << c.again << " again, " << c.rewritten << " rewritten, "
        << c.refused << " refused, " << c.cut << " cut, " << c.unwatched
        << " holes no longer watched\n";
    for (const ReceiveHole& hole : receiver.holes) {
        err << "tarvo-eventlog receive: still missing: " << hole.end - hole.start << " bytes at "
            << Where(hole.path, hole.start) << "\n";
    }
    OsDeregisterEventSource(journal);
    return 0;
}

}  // namespace tarvo
