/*
 * Takes messages that each carry a node's name, a file's name, an offset and a line, and writes
 * the line at that offset of a copy below the base directory. RunReceiver reads and answers the
 * messages; ReceiveMessage checks the fields, gets the open copy from OpenCopy, compares what
 * stands at the offset through ReadAt and writes through WriteAt. They share the Receiver: its
 * open copies, the message number that orders their use, and the counts. A pointer to a copy holds
 * only until that vector changes, so it is fetched anew for every message.
 */
#include "tools/receive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <ostream>
#include <system_error>

namespace tarvo {

namespace {

namespace fs = std::filesystem;

// Far beyond any day file: an offset past it is none that a node sends.
constexpr uint64_t kLargestOffset = uint64_t{1} << 40;

// ASCII only, whatever the locale.
bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The name becomes a directory below the base, so a '/' is refused, and the first character, a
// letter or digit, rules out "." and "..".
bool IsNodeName(std::string_view name) {
    if (name.empty() || name.size() > 64 || !IsLetterOrDigit(name[0])) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return IsLetterOrDigit(c) || c == '.' || c == '_' || c == '-';
    });
}

// The length is tested first because substr(6) throws on a shorter name. Only the form counts, not
// the calendar: "240305.EVT" passes, "24035.EVT" does not.
bool IsDayFileName(std::string_view name) {
    return name.size() == 10 && name.substr(6) == ".EVT" &&
           std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
}

bool ParseOffset(std::string_view text, uint64_t* offset) {
    // 2^40 is 1099511627776, a number of 13 digits, and thirteen nines are far below 2^64, so the
    // sum below cannot overflow before it is held against the limit.
    if (text.empty() || text.size() > 13) {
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
    return value <= kLargestOffset;
}

// The next field of a message up to its space; false when there is no space.
bool TakeField(std::string_view* rest, std::string_view* field) {
    const size_t space = rest->find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    *field = rest->substr(0, space);
    // Exactly one space goes with the field. Further spaces stay in rest, so a line that begins
    // with spaces or holds some keeps them.
    rest->remove_prefix(space + 1);
    return true;
}

std::string ErrorText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// The open copy of node's file, opened (and made, with its node's directory) when it is not.
Receiver::Copy* OpenCopy(Receiver* receiver, std::string_view node, std::string_view file,
                         std::string* why) {
    const std::string path = receiver->base + "/" + std::string(node) + "/" + std::string(file);
    for (Receiver::Copy& copy : receiver->open) {
        if (copy.path == path) {
            return &copy;
        }
    }
    // Room is made before the new copy is added, so the vector stays within kOpenCopies. Erasing a
    // copy destroys its stream, which closes the file.
    if (receiver->open.size() >= Receiver::kOpenCopies) {
        receiver->open.erase(std::min_element(receiver->open.begin(), receiver->open.end(),
                                              [](const Receiver::Copy& a, const Receiver::Copy& b) {
                                                  return a.lastUse < b.lastUse;
                                              }));
    }
    std::error_code error;
    const fs::path directory = fs::path(receiver->base) / std::string(node);
    // True only when the directory was made by this call; one that exists gives false without an
    // error and keeps the mode it has.
    if (fs::create_directory(directory, error)) {
        fs::permissions(
            directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, error);
    } else if (error) {
        *why = ErrorText("cannot make the directory", directory.string(), error.value());
        return nullptr;
    }
    // The streams tell of a failure by their state alone; errno is cleared so that an older number
    // does not end up in the message.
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
    // With in and out together the file keeps its bytes but has to exist, hence the step above
    // that makes it.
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
// failed, and the copy is then closed so that the next message opens it afresh.
bool WriteAt(Receiver* receiver, Receiver::Copy* copy, uint64_t offset, std::string_view bytes,
             std::string* why) {
    errno = 0;
    copy->file.clear();
    // A line that follows the last one written goes on where the stream stands: no seek.
    if (copy->behindLastWrite != offset) {
        copy->file.seekp(static_cast<std::streamoff>(offset));
    }
    // The position counts as unknown until both the write and the flush have succeeded.
    copy->behindLastWrite = Receiver::kNowhere;
    copy->file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Without the flush the message could be answered "OK" while its bytes are still in this
    // process.
    copy->file.flush();
    if (!copy->file) {
        *why = ErrorText("cannot write to", copy->path, errno != 0 ? errno : EIO);
        // After this the caller's pointer to the copy is stale.
        receiver->open.erase(receiver->open.begin() + (copy - receiver->open.data()));
        return false;
    }
    copy->behindLastWrite = offset + bytes.size();
    // A write inside the copy leaves its length: of 100 bytes, 20 written at 90 make 110, 20
    // written at 40 leave 100.
    copy->size = std::max(copy->size, offset + bytes.size());
    return true;
}

// The bytes of the copy at offset, as many as stand there of length.
std::string ReadAt(Receiver::Copy* copy, uint64_t offset, size_t length) {
    std::string there(length, '\0');
    // The stream has one position for reading and writing, so the next write has to seek again.
    copy->behindLastWrite = Receiver::kNowhere;
    copy->file.clear();
    copy->file.seekg(static_cast<std::streamoff>(offset));
    copy->file.read(there.data(), static_cast<std::streamsize>(length));
    there.resize(static_cast<size_t>(std::max<std::streamsize>(copy->file.gcount(), 0)));
    // A read that meets the end of the file sets the stream's failure bits, which would make the
    // next use fail.
    copy->file.clear();
    return there;
}

}  // namespace

ReceiveResult ReceiveMessage(Receiver* receiver, std::string_view message, std::string* why) {
    ++receiver->messages;
    std::string_view rest = message;
    std::string_view node;
    std::string_view file;
    std::string_view offsetText;
    uint64_t offset = 0;
    if (!TakeField(&rest, &node) || !TakeField(&rest, &file) || !TakeField(&rest, &offsetText)) {
        *why = "not \"NODE FILE OFFSET LINE\"";
    } else if (!IsNodeName(node)) {
        *why = "not a node's name: \"" + std::string(node) + "\"";
    } else if (!IsDayFileName(file)) {
        *why = "not a day file's name: \"" + std::string(file) + "\"";
    } else if (!ParseOffset(offsetText, &offset)) {
        *why = "not an offset in a day file: \"" + std::string(offsetText) + "\"";
    } else {
        // The caller hands in the same string for message after message; an old text left in it
        // would refuse this one.
        why->clear();
    }
    if (!why->empty()) {
        ++receiver->counts.refused;
        return ReceiveResult::kRefused;
    }
    Receiver::Copy* copy = OpenCopy(receiver, node, file, why);
    if (copy == nullptr) {
        return ReceiveResult::kFailed;
    }
    copy->lastUse = receiver->messages;
    std::string line(rest);
    line += '\n';
    uint64_t* count = &receiver->counts.placed;
    // The length kept here may be behind the file's, so it is asked for again before a line is
    // called early or placed.
    if (offset >= copy->size) {
        // Other receiving ends may write the same copy (rsyslog runs one per worker).
        std::error_code error;
        const uintmax_t size = fs::file_size(copy->path, error);
        copy->size = error ? copy->size : std::max<uint64_t>(copy->size, size);
    }
    if (offset > copy->size) {
        count = &receiver->counts.early;
    } else if (offset < copy->size) {
        const std::string there = ReadAt(copy, offset, line.size());
        if (there == line) {
            ++receiver->counts.again;
            return ReceiveResult::kDone;
        }
        // The system reads a hole left by a write past the end as zeros, so zeros alone mean room
        // for this line.
        const bool room = std::all_of(there.begin(), there.end(), [](char c) { return c == '\0'; });
        // A copy that ends within the line is completed: with "tex" standing at the end and "text"
        // and its LF to write, the line counts as placed.
        const bool start = line.compare(0, there.size(), there) == 0;
        count = room    ? &receiver->counts.filled
                : start ? &receiver->counts.placed
                        : &receiver->counts.rewritten;
        if (count == &receiver->counts.rewritten) {
            *why = "other bytes stood at " + std::to_string(offset) + " of " + copy->path +
                   ": written over (was the node's file made anew?)";
        }
    }
    if (!WriteAt(receiver, copy, offset, line, why)) {
        return ReceiveResult::kFailed;
    }
    // Counted after the write, so a message that failed and comes again is not counted twice.
    ++*count;
    return ReceiveResult::kDone;
}

int RunReceiver(const std::string& base, std::istream& in, std::ostream& out, std::ostream& err) {
    std::error_code error;
    if (!fs::is_directory(base, error)) {
        err << "tarvo-eventlog receive: the base directory " << base
            << " is none: " << (error ? error.message() : std::string("not a directory")) << "\n";
        return 1;
    }
    Receiver receiver;
    receiver.base = base;
    out << "OK\n" << std::flush;
    std::string message;
    std::string why;
    while (std::getline(in, message)) {
        switch (ReceiveMessage(&receiver, message, &why)) {
            case ReceiveResult::kDone:
                if (!why.empty()) {
                    err << "tarvo-eventlog receive: " << why << "\n";
                }
                out << "OK\n";
                break;
            case ReceiveResult::kRefused:
                err << "tarvo-eventlog receive: dropped a message: " << why << "\n";
                // A refused message would be refused again, so it is answered as taken and the
                // sender goes on.
                out << "OK\n";
                break;
            case ReceiveResult::kFailed:
                err << "tarvo-eventlog receive: " << why << "\n";
                out << "ERROR: " << why << "\n";
                break;
        }
        // The sender waits for the answer before its next message; an answer left in the buffer
        // would stop both ends.
        out.flush();
        err.flush();
    }
    const ReceiveCounts& c = receiver.counts;
    err << "tarvo-eventlog receive: " << c.placed << " placed, " << c.early << " early, "
        << c.filled << " filled, " << c.again << " again, " << c.rewritten << " rewritten, "
        << c.refused << " refused\n";
    return 0;
}

}  // namespace tarvo
