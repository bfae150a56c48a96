#include "logfiles/day_file_reader.h"

#include <cstring>

namespace tarvo {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDataLabel = "\r\n[DATA (Intel byte order): ";
constexpr std::string_view kBannerHead =
    "\r\n\r\n--------------------------------------------------------\r\n"
    "KESTRAN eLUM, EVENT LOG  ";
constexpr std::string_view kBannerTail =
    "\r\n--------------------------------------------------------\r\n\r\n";
static_assert(kBannerHead.size() == 2 + 60 + 24 + 1);
static_assert(kBannerTail.size() == 60 + 2);

// What a look at a position found.
enum class Seen { kNo, kYes, kNeedMore };

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number of between minDigits and maxDigits digits at text[*at]; the position moves past it.
// kNeedMore when the text ends while it could still go on.
Seen ReadNumber(std::string_view text, size_t* at, size_t minDigits, size_t maxDigits, bool more,
                int* value) {
    size_t digits = 0;
    int number = 0;
    while (digits < maxDigits && *at + digits < text.size() && IsDigit(text[*at + digits])) {
        number = number * 10 + (text[*at + digits] - '0');
        ++digits;
    }
    if (digits < maxDigits && *at + digits >= text.size() && more) {
        return Seen::kNeedMore;
    }
    if (digits < minDigits) {
        return Seen::kNo;
    }
    *at += digits;
    *value = number;
    return Seen::kYes;
}

Seen ReadChar(std::string_view text, size_t* at, char expected, bool more) {
    if (*at >= text.size()) {
        return more ? Seen::kNeedMore : Seen::kNo;
    }
    if (text[*at] != expected) {
        return Seen::kNo;
    }
    ++*at;
    return Seen::kYes;
}

int FullYear(int written, bool fullYear) {
    if (fullYear) {
        return written;
    }
    return written >= 80 ? 1900 + written : 2000 + written;
}

int DaysIn(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) {
        return 29;
    }
    return kDays[month - 1];
}

// The date text in the writer's order and padding, then a space, then the time text. On kYes
// *at stands behind the time text, and the texts and moment are filled.
Seen ReadDateAndTime(std::string_view text, size_t* at, const NlsConventions& writer, bool more,
                     std::string_view* date, std::string_view* time, DayFileMoment* moment) {
    const bool fullYear = (writer.dateFlags & 4) != 0;
    struct Field {
        int* value;
        size_t minDigits;
        size_t maxDigits;
    };
    int day = 0, month = 0, year = 0;
    const Field dayField{&day, (writer.dateFlags & 2) != 0 ? 2u : 1u, 2};
    const Field monthField{&month, (writer.dateFlags & 1) != 0 ? 2u : 1u, 2};
    const Field yearField{&year, fullYear ? 4u : 2u, fullYear ? 5u : 2u};
    Field fields[3];
    if (writer.order == 1) {
        fields[0] = dayField, fields[1] = monthField, fields[2] = yearField;
    } else if (writer.order == 2) {
        fields[0] = yearField, fields[1] = monthField, fields[2] = dayField;
    } else {
        fields[0] = monthField, fields[1] = dayField, fields[2] = yearField;
    }
    const size_t dateStart = *at;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            Seen seen = ReadChar(text, at, writer.dateSeparator, more);
            if (seen != Seen::kYes) {
                return seen;
            }
        }
        Seen seen =
            ReadNumber(text, at, fields[i].minDigits, fields[i].maxDigits, more, fields[i].value);
        if (seen != Seen::kYes) {
            return seen;
        }
    }
    const size_t dateEnd = *at;
    Seen seen = ReadChar(text, at, ' ', more);
    if (seen != Seen::kYes) {
        return seen;
    }
    const size_t timeStart = *at;
    int clock[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && (seen = ReadChar(text, at, writer.timeSeparator, more)) != Seen::kYes) {
            return seen;
        }
        if ((seen = ReadNumber(text, at, 2, 2, more, &clock[i])) != Seen::kYes) {
            return seen;
        }
    }
    DayFileMoment parsed{FullYear(year, fullYear), month, day, clock[0], clock[1], clock[2]};
    if (month < 1 || month > 12 || day < 1 || day > DaysIn(parsed.year, month) || clock[0] > 23 ||
        clock[1] > 59 || clock[2] > 59) {
        return Seen::kNo;
    }
    *date = text.substr(dateStart, dateEnd - dateStart);
    *time = text.substr(timeStart, *at - timeStart);
    *moment = parsed;
    return Seen::kYes;
}

// Whether a record starts at text[at]: its date and time texts, a space and "[".
Seen RecordStartsAt(std::string_view text, size_t at, const NlsConventions& writer, bool more,
                    size_t* bracket, DayFileEntry* entry) {
    if (at >= text.size()) {
        return more ? Seen::kNeedMore : Seen::kNo;
    }
    if (!IsDigit(text[at])) {
        return Seen::kNo;  // the usual answer, at once
    }
    std::string_view date, time;
    DayFileMoment moment{};
    size_t position = at;
    Seen seen = ReadDateAndTime(text, &position, writer, more, &date, &time, &moment);
    if (seen == Seen::kYes) {
        if ((seen = ReadChar(text, &position, ' ', more)) == Seen::kYes) {
            seen = ReadChar(text, &position, '[', more);
        }
    }
    if (seen == Seen::kYes && entry != nullptr) {
        entry->date = date;
        entry->time = time;
        entry->moment = moment;
        *bracket = position;
    }
    return seen;
}

// Whether text holds the literal at text[at]; kNeedMore when it holds a start of it and ends.
Seen LiteralAt(std::string_view text, size_t at, std::string_view literal, bool more) {
    const size_t available = text.size() - at;
    const size_t compared = available < literal.size() ? available : literal.size();
    if (text.compare(at, compared, literal, 0, compared) != 0) {
        return Seen::kNo;
    }
    if (compared < literal.size()) {
        return more ? Seen::kNeedMore : Seen::kNo;
    }
    return Seen::kYes;
}

// Whether an open's banner block starts at text[at]; on kYes *end stands behind it.
Seen BannerAt(std::string_view text, size_t at, const NlsConventions& writer, bool more,
              size_t* end, DayFileEntry* entry) {
    Seen seen = LiteralAt(text, at, kBannerHead, more);
    if (seen != Seen::kYes) {
        return seen;
    }
    size_t position = at + kBannerHead.size();
    std::string_view date, time;
    DayFileMoment moment{};
    seen = ReadDateAndTime(text, &position, writer, more, &date, &time, &moment);
    if (seen != Seen::kYes) {
        return seen;
    }
    seen = LiteralAt(text, position, kBannerTail, more);
    if (seen != Seen::kYes) {
        return seen;
    }
    entry->date = date;
    entry->time = time;
    entry->moment = moment;
    *end = position + kBannerTail.size();
    return Seen::kYes;
}

// Whether another entry (a record or a banner) may begin at text[at].
Seen EntryStartsAt(std::string_view text, size_t at, const NlsConventions& writer, bool more) {
    if (at >= text.size()) {
        return more ? Seen::kNeedMore : Seen::kNo;
    }
    size_t ignored = 0;
    if (text[at] == '\r') {
        DayFileEntry probe{};
        return BannerAt(text, at, writer, more, &ignored, &probe);
    }
    return RecordStartsAt(text, at, writer, more, &ignored, nullptr);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes of a data line's "0x%X " items; false (with what was read) at the first item that
// is not one. *end stands behind the last whole item.
bool ReadDataItems(std::string_view items, std::string* data, size_t* end) {
    size_t at = 0;
    *end = 0;
    while (at < items.size()) {
        if (items.compare(at, 2, "0x") != 0) {
            return false;
        }
        size_t digits = 0;
        int value = 0;
        while (digits < 2 && at + 2 + digits < items.size() &&
               HexValue(items[at + 2 + digits]) >= 0) {
            value = value * 16 + HexValue(items[at + 2 + digits]);
            ++digits;
        }
        if (digits == 0 || at + 2 + digits >= items.size() || items[at + 2 + digits] != ' ') {
            return false;
        }
        data->push_back(static_cast<char>(value));
        at += 2 + digits + 1;
        *end = at;
    }
    return true;
}

void SplitTexts(std::string_view texts, bool lastUnended, std::vector<std::string_view>* out) {
    size_t at = 0;
    while (at < texts.size()) {
        size_t end = texts.find(kLineEnd, at);
        if (end == std::string_view::npos) {
            if (lastUnended) {
                out->push_back(texts.substr(at));
            }
            return;
        }
        out->push_back(texts.substr(at, end - at));
        at = end + kLineEnd.size();
    }
}

// The texts and data of a record's body (everything after "] "). True when the body has the
// whole shape of a record: each text with its line end, then an empty line, or the data line
// and an empty line.
bool ReadBody(std::string_view body, DayFileEntry* entry) {
    if (body == kLineEnd) {
        return true;  // no texts, no data
    }
    const bool ended = body.size() >= 4 && body.substr(body.size() - 4) == "\r\n\r\n";
    if (ended) {
        std::string_view lines = body.substr(0, body.size() - 2);
        const size_t label = lines.rfind(kDataLabel);
        if (label != std::string_view::npos && lines.size() >= 3 &&
            lines.substr(lines.size() - 3) == "]\r\n" &&
            label + kDataLabel.size() <= lines.size() - 3) {
            std::string_view items = lines.substr(label + kDataLabel.size(),
                                                  lines.size() - 3 - label - kDataLabel.size());
            size_t itemsEnd = 0;
            std::string data;
            std::string_view texts = lines.substr(0, label);
            if (ReadDataItems(items, &data, &itemsEnd) && !items.empty() &&
                (texts.empty() ||
                 texts.substr(texts.size() >= 2 ? texts.size() - 2 : 0) == kLineEnd)) {
                entry->data = std::move(data);
                SplitTexts(texts, false, &entry->texts);
                return true;
            }
        }
        SplitTexts(lines, false, &entry->texts);
        return true;
    }
    // Cut: the texts as far as they go, and what stands of the data line.
    const size_t label = body.find(kDataLabel);
    if (label == std::string_view::npos) {
        SplitTexts(body, true, &entry->texts);
        return false;
    }
    SplitTexts(body.substr(0, label), true, &entry->texts);
    size_t itemsEnd = 0;
    ReadDataItems(body.substr(label + kDataLabel.size()), &entry->data, &itemsEnd);
    return false;
}

void ClearEntry(DayFileEntry* entry, DayFileEntryKind kind, uint64_t offset) {
    entry->kind = kind;
    entry->offset = offset;
    entry->bytes = {};
    entry->length = 0;
    entry->date = {};
    entry->time = {};
    entry->moment = DayFileMoment{};
    entry->hasNode = false;
    entry->node = {};
    entry->module = {};
    entry->texts.clear();
    entry->data.clear();
    entry->cut = false;
}

// The record that starts at text[0]; its header up to "[" was read. Returns its length, or 0
// to ask for more.
size_t ReadRecord(std::string_view text, size_t bracket, const NlsConventions& writer, bool more,
                  DayFileEntry* entry) {
    const size_t window = text.size() < kDayFileRecordMax ? text.size() : kDayFileRecordMax;
    const size_t close = text.substr(0, window).find("] ", bracket);
    // Whether the record may end before text[next]: its body (after "] ") is a line end alone,
    // or ends with an empty line.
    auto complete = [&](size_t next) {
        if (close == std::string_view::npos || next < close + 4) {
            return false;
        }
        const size_t body = next - (close + 2);
        return body == 2 || text.compare(next - 4, 4, "\r\n\r\n") == 0;
    };
    // The record ends at the first line end that another entry (or the end of the file)
    // follows.
    size_t end = 0;
    size_t lastComplete = 0;
    for (size_t at = text.find(kLineEnd, bracket); at != std::string_view::npos && at + 2 <= window;
         at = text.find(kLineEnd, at + 1)) {
        const size_t next = at + 2;
        if (complete(next)) {
            lastComplete = next;
        }
        if (next == text.size()) {
            if (more) {
                return 0;  // what follows decides
            }
            end = next;
            break;
        }
        Seen seen = EntryStartsAt(text, next, writer, more);
        if (seen == Seen::kNeedMore) {
            return 0;
        }
        if (seen == Seen::kYes) {
            end = next;
            break;
        }
    }
    bool cut = false;
    if (end == 0 && text.size() >= kDayFileRecordMax) {
        // Cut at 199 bytes, or a little before where a character did not fit whole: the next
        // record starts right behind it. (The earliest such place counts: a later one would
        // begin inside the next start.)
        for (size_t at = kDayFileRecordMax - 3; at <= kDayFileRecordMax; ++at) {
            Seen seen = EntryStartsAt(text, at, writer, more);
            if (seen == Seen::kNeedMore) {
                return 0;
            }
            if (seen == Seen::kYes) {
                end = at;
                cut = true;
                break;
            }
        }
    }
    if (end == 0 && lastComplete != 0 && (text.size() >= kDayFileRecordMax || !more)) {
        end = lastComplete;  // what follows it is no entry of the library's
    }
    if (end == 0) {
        if (text.size() < kDayFileRecordMax && more) {
            return 0;
        }
        end = window;  // cut at 199 bytes, or the file ends inside the record
        cut = true;
    }
    std::string_view record = text.substr(0, end);
    entry->bytes = record;
    entry->length = end;
    const size_t bracketEnd =
        close != std::string_view::npos && close + 2 <= end ? close : record.size();
    std::string_view inside = record.substr(bracket, bracketEnd - bracket);
    const size_t colons = inside.find("::");
    if (colons != std::string_view::npos && colons <= 8) {
        entry->hasNode = true;
        entry->node = inside.substr(0, colons);
        entry->module = inside.substr(colons + 2);
    } else {
        entry->module = inside;
    }
    if (bracketEnd == record.size()) {
        entry->cut = true;  // cut inside the bracket
        return end;
    }
    const bool whole = ReadBody(record.substr(bracketEnd + 2), entry);
    entry->cut = cut || !whole;
    return end;
}

}  // namespace

bool ParseDayFileMoment(std::string_view date, std::string_view time, const NlsConventions& writer,
                        DayFileMoment* moment) {
    std::string text;
    text.reserve(date.size() + time.size() + 1);
    text.append(date).append(" ").append(time);
    size_t at = 0;
    std::string_view dateSeen, timeSeen;
    return ReadDateAndTime(text, &at, writer, false, &dateSeen, &timeSeen, moment) == Seen::kYes &&
           at == text.size();
}

size_t ReadDayFileEntry(const char* bytes, size_t size, uint64_t fileOffset,
                        const NlsConventions& writer, bool more, DayFileEntry* entry) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(bytes, size);
    // A banner?
    size_t end = 0;
    DayFileEntry probe{};
    if (text[0] == '\r') {
        Seen seen = BannerAt(text, 0, writer, more, &end, &probe);
        if (seen == Seen::kNeedMore) {
            return 0;
        }
        if (seen == Seen::kYes) {
            ClearEntry(entry, DayFileEntryKind::kOpen, fileOffset);
            entry->bytes = text.substr(0, end);
            entry->length = end;
            entry->date = probe.date;
            entry->time = probe.time;
            entry->moment = probe.moment;
            return end;
        }
    }
    // A record?
    size_t bracket = 0;
    Seen seen = RecordStartsAt(text, 0, writer, more, &bracket, &probe);
    if (seen == Seen::kNeedMore) {
        return 0;
    }
    if (seen == Seen::kYes) {
        ClearEntry(entry, DayFileEntryKind::kRecord, fileOffset);
        entry->date = probe.date;
        entry->time = probe.time;
        entry->moment = probe.moment;
        const size_t taken = ReadRecord(text, bracket, writer, more, entry);
        return taken;  // 0: more is needed; the entry is filled again then
    }
    // Neither: unparsed bytes up to the next position where an entry starts.
    size_t at = 1;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c != '\r' && !IsDigit(c)) {
            continue;
        }
        Seen next = EntryStartsAt(text, at, writer, more);
        if (next == Seen::kNeedMore) {
            return 0;
        }
        if (next == Seen::kYes) {
            break;
        }
    }
    if (at == text.size() && more) {
        return 0;  // the unparsed bytes may go on
    }
    ClearEntry(entry, DayFileEntryKind::kUnparsed, fileOffset);
    entry->bytes = text.substr(0, at);
    entry->length = at;
    return at;
}

std::vector<DayFileEntry> ReadDayFileEntries(std::string_view file, const NlsConventions& writer) {
    std::vector<DayFileEntry> entries;
    size_t at = 0;
    DayFileEntry entry{};
    while (at < file.size()) {
        size_t taken =
            ReadDayFileEntry(file.data() + at, file.size() - at, at, writer, false, &entry);
        entries.push_back(entry);
        at += taken;
    }
    return entries;
}

}  // namespace tarvo
