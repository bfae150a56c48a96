// A cursor kept in a file between readings: read bounded and checked, and written whole.
#include "reader/cursor_file.h"

#include <cstdio>

#include "os/os.h"
#include "reader/entries.h"
#include "reader/visible_text.h"

namespace tarvo {

// The checks run from cheap to costly: kind, size, bytes, then form. *cursor is set only with
// kCursor and *why only with kBad. The form accepted is the one CursorKeeper::Write leaves: a
// cursor and a newline.
CursorFileState ReadCursorFile(const std::string& path, std::string* cursor, std::string* why) {
    OsReadableFile file{};
    const uint32_t error = OsOpenToRead(path.c_str(), false, &file);
    if (error != 0) {
        if (OsErrorIsMissingFile(error)) {
            return CursorFileState::kNone;
        }
        *why = SystemMessage(error);
        return CursorFileState::kBad;
    }
    if (file.file == kOsRawNone) {
        *why = std::string(OsFileKindName(file.kind)) + ", not a regular file";
        return CursorFileState::kBad;
    }
    // Checked before the buffer is made, so a huge file costs no memory and the 32-bit length of
    // the read below cannot be cut short.
    if (file.size > kCursorFileMax) {
        OsRawClose(file.file);
        *why = std::to_string(file.size) + " bytes, more than a cursor file holds (at most " +
               std::to_string(kCursorFileMax) + ")";
        return CursorFileState::kBad;
    }
    // The bytes it had when opened: a read at its end fails, as on Win32.
    std::string text(static_cast<size_t>(file.size), '\0');
    size_t got = 0;
    uint32_t readError = 0;
    // A read may give fewer bytes than asked for, so the next one goes on from got.
    while (got < text.size()) {
        uint32_t transferred = 0;
        if (!OsRawReadAt(file.file, text.data() + got, static_cast<uint32_t>(text.size() - got),
                         got, &transferred) ||
            transferred == 0) {
            readError = OsLastError();
            break;
        }
        got += transferred;
    }
    OsRawClose(file.file);
    if (readError != 0) {
        *why = SystemMessage(readError);
        return CursorFileState::kBad;
    }
    text.resize(got);
    // One line end is taken off, "\n" or "\r\n". A second one stays in the text and is refused
    // below as more than one line.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
    }
    if (text.empty()) {
        return CursorFileState::kNone;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
            *why = byte == '\n' ? "more than one line"
                                : "a control character at byte " + std::to_string(i);
            return CursorFileState::kBad;
        }
    }
    // Parsed only to check the form: the caller gets the text itself.
    EntryOptions parsed;
    if (!ParseCursor(text, &parsed)) {
        std::string shown;
        AppendVisibleText(&shown, std::string_view(text).substr(0, 80));
        *why = "no cursor FILE:OFFSET: \"" + shown + (text.size() > 80 ? "...\"" : "\"");
        return CursorFileState::kBad;
    }
    *cursor = text;
    return CursorFileState::kCursor;
}

std::string CursorKeeper::Cursor() const {
    return shownSource != nullptr ? shownSource->path + ":" + std::to_string(shownOffset) : start;
}

uint32_t CursorKeeper::Write(int64_t nowNs) {
    if (path.empty()) {
        return 0;
    }
    const std::string cursor = Cursor();
    if (cursor.empty() || cursor == written) {
        return 0;
    }
    const std::string content = cursor + "\n";
    const uint32_t error = OsReplaceFileWhole(path.c_str(), content.data(), content.size());
    // Set for a failed write too, since AfterPass counts the second until the next try from here.
    writtenNs = nowNs;
    if (error != 0) {
        failed = true;
        // The same error is told once; a different one, or the same after a success, is told
        // again.
        if (error != toldError) {
            std::fprintf(stderr, "tarvo-eventlog: show: cannot write the cursor file \"%s\": %s\n",
                         path.c_str(), SystemMessage(error).c_str());
        }
        toldError = error;
        return error;
    }
    toldError = 0;
    // Set only after a success, so a cursor that could not be written still differs and is tried
    // again.
    written = cursor;
    return 0;
}

void CursorKeeper::AfterPass(int64_t nowNs) {
    const bool burstOver = !shownSincePass;
    shownSincePass = false;
    // A write that failed is tried again a second later, not at every pass.
    const bool secondPassed = writtenNs == INT64_MIN || nowNs - writtenNs >= 1000000000;
    // After a write at 5.0 s, a pass at 5.4 s that showed entries does not write, but a quiet one
    // at 5.6 s does. While toldError is set, only the second counts.
    if ((burstOver && toldError == 0) || secondPassed) {
        Write(nowNs);
    }
}

}  // namespace tarvo
