// The forms in which show prints an entry: times in each style, the lines of the text formats,
// and the frames of the JSON formats.
#include "reader/entry_format.h"

#include <cstdlib>
#include <iterator>

#include "os/os.h"
#include "reader/visible_text.h"

namespace tarvo {

// Turns one entry into a line of output, and supplies the names, time texts and JSON delimiters
// that this needs. AppendEntryLine puts the time first, from TimeText::Of, then a form chosen by
// the entry's kind, and adds the result to the caller's string without clearing it. TimeText keeps
// its last text between calls, so entries in a row with the same moment are formatted once. The
// zone offset is not read from the entry but worked out as the difference between its wall clock
// and its universal moment.
const char* const kEntryFormatNames[7] = {"text", "short-iso", "short-full", "cat",
                                          "raw",  "json",      "json-pretty"};
const char kEntryFormatList[] = "text, short-iso, short-full, cat, raw, json, json-pretty";

bool ParseEntryFormat(std::string_view name, EntryFormat* format) {
    for (size_t i = 0; i < std::size(kEntryFormatNames); ++i) {
        // The index of the match becomes the enumerator, so the names must stand in the order of
        // EntryFormat's values. The comparison is exact, letter case included, and *format is left
        // alone when nothing matches.
        if (name == kEntryFormatNames[i]) {
            *format = static_cast<EntryFormat>(i);
            return true;
        }
    }
    return false;
}

namespace {

int64_t AsIfUniversal(const DayFileMoment& m) {
    return DaysOfDate(m.year, m.month, m.day) * 86400 + m.hour * 3600 + m.minute * 60 + m.second;
}

const char* WeekdayOfDays(int64_t days) {
    static const char* const kNames[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    // The second modulo keeps the index from going negative before 1970: day -1 gives -1, then 6,
    // "Wed".
    return kNames[((days % 7) + 7) % 7];  // 1970-01-01 was a Thursday
}

int64_t DaysOfSecond(int64_t seconds) {
    // Rounds down rather than toward zero, so second -1 falls on day -1 and not on day 0.
    return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
}

// "+hh:mm" (colon) or "+hhmm" of an offset east of universal time, in whole minutes.
void AppendOffset(int64_t offset, bool colon, std::string* out) {
    // The sign is written apart from the digits: -12600 seconds become 210 minutes, so "-03:30"
    // with the colon.
    const int64_t minutes = std::llabs(offset) / 60;
    const int hours = static_cast<int>(minutes / 60 % 100), rest = static_cast<int>(minutes % 60);
    out->push_back(offset < 0 ? '-' : '+');
    out->push_back(static_cast<char>('0' + hours / 10));
    out->push_back(static_cast<char>('0' + hours % 10));
    if (colon) {
        out->push_back(':');
    }
    out->push_back(static_cast<char>('0' + rest / 10));
    out->push_back(static_cast<char>('0' + rest % 10));
}

// The zone's abbreviation for an offset in force at or just before a moment: at the moment
// itself, or (a time the clocks skipped keeps the offset before the skip) a day before it.
bool AppendZoneName(int64_t utc, int64_t offset, std::string* out) {
    for (const int64_t at : {utc, utc - 86400}) {
        char name[64];
        int64_t there = 0;
        // A name counts only if its offset is the one computed for the entry; otherwise nothing is
        // appended and the caller writes digits instead.
        if (OsZoneAbbreviation(at, name, sizeof name, &there) && there == offset) {
            *out += name;
            return true;
        }
    }
    return false;
}

}  // namespace

int64_t OffsetOf(const DayFileMoment& wall, int64_t utc) {
    // A wall clock of 1970-01-02 01:00:00 at moment 86400 gives 90000 - 86400 = 3600, one hour
    // east.
    return AsIfUniversal(wall) - utc;
}

const std::string& TimeText::Of(const DayFileMoment& wall, int64_t moment) {
    const int64_t wallKey = KeyOf(wall);
    // Both values are compared because an hour repeated when clocks go back has the same wall time
    // at two moments. The style and inUtc are not compared, so they must not change between calls.
    // The returned reference shows the new text after the next call.
    if (wallKey == key && moment == utc) {
        return text;
    }
    key = wallKey;
    utc = moment;
    if (inUtc) {
        text = IsoUtc(moment);  // YYYY-MM-DDThh:mm:ssZ
        if (style == TimeStyle::kShortIso) {
            text.replace(text.size() - 1, 1, "+0000");
        } else if (style == TimeStyle::kShortFull) {
            text.pop_back();
            text[10] = ' ';
            // The weekday comes from the universal moment, since the local date may be a day off.
            text = std::string(WeekdayOfDays(DaysOfSecond(moment))) + " " + text + " UTC";
        }
        return text;
    }
    text.clear();
    AppendIsoLocal(wall, &text);  // YYYY-MM-DDThh:mm:ss
    if (style == TimeStyle::kPlain) {
        return text;
    }
    const int64_t offset = OffsetOf(wall, moment);
    switch (style) {
        case TimeStyle::kPlain:
            break;
        case TimeStyle::kRfc3339:
        case TimeStyle::kShortIso:
            AppendOffset(offset, style == TimeStyle::kRfc3339, &text);
            break;
        case TimeStyle::kShortFull:
            // The T must be replaced before the weekday is inserted, which shifts every position.
            text[10] = ' ';
            text.insert(
                0, std::string(WeekdayOfDays(DaysOfDate(wall.year, wall.month, wall.day))) + " ");
            text += ' ';
            if (!AppendZoneName(moment, offset, &text)) {
                AppendOffset(offset, false, &text);
            }
            break;
    }
    return text;
}

std::string HexOf(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Without the unsigned type, bytes from 0x80 up could be negative and index outside the
        // digits.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        hex[2 * i] = kDigits[byte >> 4];
        hex[2 * i + 1] = kDigits[byte & 15];
    }
    return hex;
}

void AppendEntryLine(EntryFormat format, TimeText& time, const DayFileEntry& e, int64_t utc,
                     const Group& group, const Source& source, std::string* out) {
    std::string& line = *out;
    if (format != EntryFormat::kCat) {
        // Today's text keeps its form of an entry before any time: that of the clock's zero.
        if (HasTime(e) || format == EntryFormat::kText) {
            line += time.Of(e.moment, utc);
        } else {
            line += '-';
        }
        line += ' ';
    }
    // These three kinds are tested before the cat format, so cat prints their notices too, only
    // without a time.
    if (e.kind == DayFileEntryKind::kOpen) {
        line += "-- log opened --";
    } else if (e.kind == DayFileEntryKind::kGap) {
        line += "-- gap, " + std::to_string(e.length) + " NUL bytes at " + source.path + ":" +
                std::to_string(e.offset) + " --";
    } else if (e.kind == DayFileEntryKind::kUnparsed) {
        line += "-- unparsed, " + std::to_string(e.length) + " bytes at " + source.path + ":" +
                std::to_string(e.offset) + ": ";
        // At most 80 bytes are shown, while the length printed before them is the full one.
        AppendVisibleText(&line, e.bytes.substr(0, 80));
    } else if (format == EntryFormat::kCat) {
        for (size_t i = 0; i < e.texts.size(); ++i) {
            if (i > 0) {
                line += " | ";
            }
            AppendVisibleText(&line, e.texts[i]);
        }
    } else {
        const std::string_view node = NodeOf(e, group);
        // An entry that has a node of its own gets the "::" even when that node is empty.
        if (e.hasNode || !node.empty()) {
            AppendVisibleText(&line, node);
            line += "::";
        }
        AppendVisibleText(&line, e.module);
        for (size_t i = 0; i < e.texts.size(); ++i) {
            line += i == 0 ? " " : " | ";
            AppendVisibleText(&line, e.texts[i]);
        }
        if (!e.data.empty()) {
            line += " [" + HexOf(e.data) + "]";
        }
        if (e.cut) {
            line += " (cut)";
        }
    }
    line += '\n';
}

const JsonFrame& JsonFrameOf(EntryFormat format) {
    static const JsonFrame kLine{"{", ",", ":", "}\n", "[", ",", "]"};
    static const JsonFrame kPretty{"{\n\t", ",\n\t", " : ", "\n}\n", "[ ", ", ", " ]"};
    // Any format but kJsonPretty gets the one-line frame. Both frames are static, so the reference
    // stays valid.
    return format == EntryFormat::kJsonPretty ? kPretty : kLine;
}

}  // namespace tarvo
