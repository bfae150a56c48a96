// The entries selected, newest first (see reverse.h).
//
// A file's entries are found by their starts, reading forward, so a file is read backwards in
// pieces: one pass over it marks where an entry starts every piece's length (with the moment
// that stands before it), and then each piece, from the last on, is read again from its mark
// up to the next and given back in reverse. Only the marks and one piece's entries are held.
#include "reader/reverse.h"

#include <algorithm>
#include <cstdint>

namespace tarvo {

namespace {

// The bytes of a piece at least, and the marks of a file at most (a larger file has longer
// pieces).
constexpr uint64_t kPieceBytes = uint64_t{256} << 10;
constexpr uint64_t kMostMarks = 65536;

struct Mark {
    uint64_t offset;
    DayFileMoment before;  // the moment of the entry before it
    RealClock clock;       // the file's clock before it
};

// One group read newest first.
struct Backwards {
    Group* group = nullptr;
    const EntryOptions* options = nullptr;
    size_t files = 0;  // the files not yet begun: group->files[0, files)
    Source* source = nullptr;
    std::vector<Mark> marks;
    uint64_t end = 0;   // of the file's last entry
    size_t pieces = 0;  // the pieces not yet read: marks[0, pieces)
    std::vector<KeptEntry> batch;
    size_t left = 0;  // batch[0, left) not yet given

    // Starts the piece at marks[i], read up to the next mark.
    void ReadPiece(size_t i) {
        Source& s = *source;
        RewindSource(&s);
        s.windowStart = marks[i].offset;
        s.lastMoment = marks[i].before;
        s.clock = marks[i].clock;
        s.stopAt = i + 1 < marks.size() ? marks[i + 1].offset : end;
        DayFileEntry entry{};
        uint32_t error = 0;
        size_t count = 0;
        while (NextInSource(&s, options->writer, false, &entry, &error)) {
            const int64_t utc = StampEntry(&s, &entry);
            if (count == batch.size()) {
                batch.emplace_back();
            }
            KeptEntry& kept = batch[count++];
            kept.source = &s;
            KeepEntry(entry, &kept);
            kept.utc = utc;
        }
        if (error != 0 && !s.refused) {
            s.refused = true;
            TellUnread(*group, s, SystemMessage(error), false);
        }
        s.stopAt = UINT64_MAX;
        left = count;
    }

    // Marks the pieces of the next older file; false when none is left.
    bool BeginFile() {
        while (files > 0) {
            Source& s = *group->files[--files];
            std::string why;
            bool skipped = false;
            if (s.refused) {
                continue;
            }
            if (OpenSource(&s, &why, &skipped) != 0) {
                s.refused = true;
                TellUnread(*group, s, why, skipped);
                continue;
            }
            RewindSource(&s);
            const uint64_t piece = std::max(kPieceBytes, s.size / kMostMarks);
            marks.clear();
            uint64_t next = 0;
            DayFileEntry entry{};
            uint32_t error = 0;
            end = 0;
            DayFileMoment before{};
            while (NextInSource(&s, options->writer, false, &entry, &error)) {
                if (entry.offset >= next) {
                    marks.push_back(Mark{entry.offset, before, s.clock});
                    next = entry.offset + piece;
                }
                StampEntry(&s, &entry);  // the clock goes on over every entry
                before = s.lastMoment;
                end = entry.offset + entry.length;
            }
            if (error != 0) {
                s.refused = true;
                TellUnread(*group, s, SystemMessage(error), false);
            }
            source = &s;
            pieces = marks.size();
            if (pieces > 0) {
                return true;
            }
            CloseSource(&s);
        }
        return false;
    }

    // The next entry newest first, or null at the group's end.
    const KeptEntry* Next() {
        while (left == 0) {
            if (pieces == 0) {
                if (source != nullptr) {
                    CloseSource(source);
                    source = nullptr;
                }
                if (!BeginFile()) {
                    return nullptr;
                }
            }
            ReadPiece(--pieces);
        }
        return &batch[--left];
    }
};

}  // namespace

void ForEachSelectedNewestFirst(
    std::vector<Group>& groups, const EntryOptions& options,
    const std::function<bool(size_t groupIndex, Group& group, const KeptEntry& kept)>& each) {
    CursorGate gate = CursorGateOf(options);
    std::vector<Backwards> readers(groups.size());
    std::vector<const KeptEntry*> heads(groups.size(), nullptr);
    for (size_t g = 0; g < groups.size(); ++g) {
        readers[g].group = &groups[g];
        readers[g].options = &options;
        readers[g].files = groups[g].files.size();
        heads[g] = readers[g].Next();
    }
    for (;;) {
        // The group whose entry comes last; of equal moments the later group's first, so that
        // the order is that of the stream read forward, reversed.
        size_t last = groups.size();
        for (size_t g = 0; g < groups.size(); ++g) {
            if (heads[g] != nullptr &&
                (last == groups.size() ||
                 KeyOf(heads[g]->entry.moment) >= KeyOf(heads[last]->entry.moment))) {
                last = g;
            }
        }
        if (last == groups.size()) {
            break;
        }
        const KeptEntry& kept = *heads[last];
        if (gate.Beyond(kept.entry, *kept.source) && Selected(options, kept.entry, groups[last])) {
            if (!each(last, groups[last], kept)) {
                return;
            }
        }
        heads[last] = readers[last].Next();
    }
}

}  // namespace tarvo
