// One day file read through a window (see day_source.h).
#include "reader/day_source.h"

#include <cstring>

#include "reader/entries.h"

namespace tarvo {

namespace {

// Positions this far before the window's end are decided: whether an entry starts there is
// known from the bytes behind it (a record's start and a banner take fewer).
constexpr size_t kDecided = 1024;

// Drops the bytes taken from the window's front.
void Compact(Source* s) {
    if (s->parsed > 0) {
        s->window.erase(0, s->parsed);
        s->windowStart += s->parsed;
        s->clearUntil = s->clearUntil > s->parsed ? s->clearUntil - s->parsed : 0;
        s->parsed = 0;
    }
}

// Reads the next chunk behind the window. *got: the bytes read, 0 at the file's end. 0, or the
// system's error.
uint32_t Fill(Source* s, size_t* got) {
    *got = 0;
    Compact(s);
    if (s->End() >= s->stopAt) {
        return 0;
    }
    if (s->End() >= s->size) {
        uint64_t size = 0;
        OsFileId id{};
        if (const uint32_t error = OsInspectOpenFile(s->file, &size, &id); error != 0) {
            return error;
        }
        s->size = size;
        if (s->End() >= size) {
            return 0;
        }
    }
    const uint64_t at = s->End();
    const uint64_t left = (s->size < s->stopAt ? s->size : s->stopAt) - at;
    const size_t want = left < kSourceChunk ? static_cast<size_t>(left) : kSourceChunk;
    const size_t had = s->window.size();
    s->window.resize(had + want);
    uint32_t read = 0;
    if (OsRawReadAt(s->file, s->window.data() + had, static_cast<uint32_t>(want), at, &read) == 0) {
        read = 0;
        const uint32_t error = OsLastError();
        s->window.resize(had);
        // A file that shrank under the read ends here; any other failure is told.
        uint64_t size = 0;
        OsFileId id{};
        if (OsInspectOpenFile(s->file, &size, &id) == 0 && size <= at) {
            s->size = size;
            return 0;
        }
        return error != 0 ? error : 5;
    }
    s->window.resize(had + read);
    *got = read;
    return 0;
}

// Gives the unparsed run kept so far as the entry.
void EndUnparsed(Source* s, DayFileEntry* entry) {
    entry->kind = DayFileEntryKind::kUnparsed;
    entry->offset = s->unparsedAt;
    entry->bytes = s->unparsed;
    entry->length = s->unparsedLength;
    entry->date = entry->time = entry->node = entry->module = {};
    entry->moment = DayFileMoment{};
    entry->hasNode = entry->cut = false;
    entry->texts.clear();
    entry->data.clear();
    s->inUnparsed = false;
}

// Adds a piece of unparsed bytes to the run, keeping its first kUnparsedKept bytes.
void AddUnparsed(Source* s, std::string_view piece) {
    if (!s->inUnparsed) {
        s->inUnparsed = true;
        s->unparsed.clear();
        s->unparsedAt = s->Next();
        s->unparsedLength = 0;
    }
    if (s->unparsed.size() < kUnparsedKept) {
        const size_t room = kUnparsedKept - s->unparsed.size();
        s->unparsed.append(piece.substr(0, room));
    }
    s->unparsedLength += piece.size();
    s->parsed += piece.size();
}

// The NUL bytes from the window's next one on, across chunks and holes. False when the file
// ends inside them and may grow (more): then nothing is taken.
bool TakeGap(Source* s, bool more, DayFileEntry* entry, uint32_t* error) {
    const uint64_t start = s->Next();
    for (;;) {
        const char* bytes = s->window.data();
        size_t at = s->parsed;
        const size_t size = s->window.size();
        while (at < size && bytes[at] == '\0') {
            ++at;
        }
        s->parsed = at;
        if (at < size) {
            break;
        }
        // The window is all NULs: step over what the system tells is a hole, then read on.
        s->window.clear();
        s->windowStart += s->parsed;
        s->parsed = 0;
        s->clearUntil = 0;
        uint64_t fileSize = 0;
        OsFileId id{};
        if (OsInspectOpenFile(s->file, &fileSize, &id) == 0) {
            s->size = fileSize;
        }
        const uint64_t limit = s->size < s->stopAt ? s->size : s->stopAt;
        const uint64_t data = OsNextDataAt(s->file, s->windowStart, s->size);
        if (data > s->windowStart) {
            s->windowStart = data < limit ? data : limit;
        }
        size_t got = 0;
        *error = Fill(s, &got);
        if (*error != 0) {
            return false;
        }
        if (got == 0) {
            if (more) {
                // The run may go on, or be written over: it is taken once the file is quiet.
                s->window.clear();
                s->windowStart = start;
                s->parsed = 0;
                s->clearUntil = 0;
                return false;
            }
            break;
        }
    }
    entry->kind = DayFileEntryKind::kGap;
    entry->offset = start;
    entry->bytes = {};
    entry->length = s->Next() - start;
    entry->date = entry->time = entry->node = entry->module = {};
    entry->moment = DayFileMoment{};
    entry->hasNode = entry->cut = false;
    entry->texts.clear();
    entry->data.clear();
    return true;
}

}  // namespace

uint32_t OpenSource(Source* source, std::string* why, bool* skipped) {
    *skipped = false;
    if (source->file != kOsRawNone) {
        return 0;
    }
    OsReadableFile opened{};
    const uint32_t error = OsOpenToRead(source->path.c_str(), source->inDirectory, &opened);
    if (error != 0) {
        *why = SystemMessage(error);
        return error;
    }
    if (opened.file == kOsRawNone) {
        *skipped = source->inDirectory;
        *why = std::string(OsFileKindName(opened.kind)) + ", not a regular file";
        return 22;  // EINVAL, ERROR_BAD_COMMAND: no error of the system's
    }
    source->file = opened.file;
    source->opened = true;
    source->id = opened.id;
    source->size = opened.size;
    return 0;
}

void CloseSource(Source* source) {
    source->windowStart = source->Next();  // where the next entry starts stays known
    source->parsed = 0;
    source->clearUntil = 0;
    if (source->file != kOsRawNone) {
        OsRawClose(source->file);
        source->file = kOsRawNone;
    }
    source->window.clear();
    source->window.shrink_to_fit();
    source->unparsed.clear();
    source->unparsed.shrink_to_fit();
}

uint32_t ReopenSource(Source* source) {
    if (source->file != kOsRawNone) {
        return 0;
    }
    const bool wasOpened = source->opened;
    const OsFileId was = source->id;
    std::string why;
    bool skipped = false;
    const uint32_t error = OpenSource(source, &why, &skipped);
    if (error == 0 && wasOpened && !OsSameFile(was, source->id)) {
        RewindSource(source);  // another file took the name: read from its start
    }
    return error;
}

void RewindSource(Source* source) {
    source->window.clear();
    source->windowStart = 0;
    source->parsed = 0;
    source->clearUntil = 0;
    source->inUnparsed = false;
    source->unparsed.clear();
    source->lastMoment = DayFileMoment{};
    source->clock = RealClock{};
}

bool NextInSource(Source* s, const NlsConventions& writer, bool more, DayFileEntry* entry,
                  uint32_t* error) {
    *error = 0;
    bool ended = false;  // a read found the file's end in this call (only without more)
    // Reads on behind the window; false when the caller is to be told that nothing is ready.
    auto readOn = [&]() {
        size_t got = 0;
        if ((*error = Fill(s, &got)) != 0) {
            return false;
        }
        if (got == 0) {
            if (more) {
                return false;  // what the end holds waits until more comes
            }
            ended = true;
        }
        return true;
    };
    for (;;) {
        const char* at = s->window.data() + s->parsed;
        // The next NUL: the window is searched once, not at every entry.
        if (s->clearUntil < s->parsed) {
            s->clearUntil = s->parsed;
        }
        if (s->clearUntil < s->window.size() && s->window[s->clearUntil] != '\0') {
            const void* found =
                std::memchr(s->window.data() + s->clearUntil, 0, s->window.size() - s->clearUntil);
            s->clearUntil =
                found != nullptr
                    ? static_cast<size_t>(static_cast<const char*>(found) - s->window.data())
                    : s->window.size();
        }
        const bool hasNul = s->clearUntil < s->window.size();
        const char* nul = hasNul ? s->window.data() + s->clearUntil : nullptr;
        const size_t segment = s->clearUntil - s->parsed;
        // Bytes that decide nothing yet: read on first.
        const bool final = nul != nullptr || ended;
        if (!final && (segment == 0 || (s->inUnparsed && segment <= kDecided))) {
            if (!readOn()) {
                return false;
            }
            continue;
        }
        if (segment == 0) {
            if (s->inUnparsed) {
                EndUnparsed(s, entry);
                return true;
            }
            if (nul == nullptr) {
                return false;  // the file's end
            }
            return TakeGap(s, more, entry, error);
        }
        const size_t taken = ReadDayFileEntry(at, segment, s->Next(), writer, !final, entry);
        if (taken > 0 && entry->kind != DayFileEntryKind::kUnparsed) {
            if (s->inUnparsed) {
                EndUnparsed(s, entry);  // the entry is read again at the next call
                return true;
            }
            s->parsed += taken;
            s->lastMoment = entry->moment;
            return true;
        }
        if (taken > 0 && !s->inUnparsed && (taken < segment || final)) {
            s->parsed += taken;  // unparsed bytes that fit the window whole
            entry->bytes = entry->bytes.substr(0, kUnparsedKept);
            return true;
        }
        if (taken > 0) {
            AddUnparsed(s, std::string_view(at, taken));
            if (taken < segment || final) {
                EndUnparsed(s, entry);
                return true;
            }
            continue;
        }
        // More is needed: a record or banner starts here and goes on behind the window, or an
        // unparsed run does. A run longer than what is decided is taken in pieces.
        if (segment >= kUnparsedKept + kDecided || (s->inUnparsed && segment > kDecided)) {
            const size_t piece =
                ReadDayFileEntry(at, segment - kDecided, s->Next(), writer, false, entry);
            AddUnparsed(s, std::string_view(at, piece));
            if (piece < segment - kDecided) {
                EndUnparsed(s, entry);
                return true;
            }
            continue;
        }
        if (!readOn()) {
            return false;  // also an entry begun at the end of a file that may grow
        }
    }
}

int64_t StampEntry(Source* source, DayFileEntry* entry) {
    if (entry->kind == DayFileEntryKind::kUnparsed || entry->kind == DayFileEntryKind::kGap) {
        entry->moment = source->lastMoment;
        return source->clock.last != INT64_MIN ? source->clock.last : 0;
    }
    return NextRealMoment(entry->moment, &source->clock);
}

uint32_t EntryBytes(const Source& source, const DayFileEntry& entry,
                    const std::function<void(const char* bytes, size_t size)>& each) {
    if (entry.kind == DayFileEntryKind::kGap) {
        static const char kZeros[4096] = {};
        for (uint64_t left = entry.length; left > 0;) {
            const size_t piece = left < sizeof kZeros ? static_cast<size_t>(left) : sizeof kZeros;
            each(kZeros, piece);
            left -= piece;
        }
        return 0;
    }
    each(entry.bytes.data(), entry.bytes.size());
    if (entry.length <= entry.bytes.size()) {
        return 0;
    }
    // The rest of a long unparsed run, read again.
    OsRawFile file = source.file;
    if (file == kOsRawNone) {
        OsReadableFile opened{};
        const uint32_t error = OsOpenToRead(source.path.c_str(), source.inDirectory, &opened);
        if (error != 0) {
            return error;
        }
        if (opened.file == kOsRawNone || !OsSameFile(opened.id, source.id)) {
            if (opened.file != kOsRawNone) {
                OsRawClose(opened.file);
            }
            return 2;  // the file is gone: ENOENT, ERROR_FILE_NOT_FOUND
        }
        file = opened.file;
    }
    std::string buffer(kSourceChunk, '\0');
    uint32_t error = 0;
    for (uint64_t at = entry.offset + entry.bytes.size(), end = entry.offset + entry.length;
         at < end;) {
        const uint64_t left = end - at;
        const uint32_t want = static_cast<uint32_t>(left < buffer.size() ? left : buffer.size());
        uint32_t got = 0;
        if (OsRawReadAt(file, buffer.data(), want, at, &got) == 0 || got == 0) {
            error = OsLastError() != 0 ? OsLastError() : 5;
            break;
        }
        each(buffer.data(), got);
        at += got;
    }
    if (file != source.file) {
        OsRawClose(file);
    }
    return error;
}

void KeepEntry(const DayFileEntry& entry, KeptEntry* kept) {
    kept->bytes.assign(entry.bytes);
    kept->entry = entry;
    const char* from = entry.bytes.data();
    const char* to = kept->bytes.data();
    auto rebase = [&](std::string_view view) {
        if (view.empty() || from == nullptr || view.data() < from ||
            view.data() + view.size() > from + entry.bytes.size()) {
            return std::string_view();
        }
        return std::string_view(to + (view.data() - from), view.size());
    };
    kept->entry.bytes = kept->bytes;
    kept->entry.date = rebase(entry.date);
    kept->entry.time = rebase(entry.time);
    kept->entry.node = rebase(entry.node);
    kept->entry.module = rebase(entry.module);
    for (size_t i = 0; i < entry.texts.size(); ++i) {
        kept->entry.texts[i] = rebase(entry.texts[i]);
    }
}

}  // namespace tarvo
