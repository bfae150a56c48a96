// tarvo-eventlog show: reads day files back (the entries selected, as tools/entries.h finds
// them), and prints them in one of the formats of reader/entry_format.h (text lines, raw bytes,
// JSON), and follows them as they are written.
#include "tools/show.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"
#include "reader/cursor_file.h"
#include "reader/entry_format.h"
#include "reader/follow.h"
#include "reader/pager.h"
#include "reader/reverse.h"
#include "reader/visible_text.h"
#include "tools/command_line.h"

namespace tarvo {

namespace {

// The exit status of a cursor file that is refused or cannot be written.
constexpr int kShowCursorFailed = 3;

// ---- Options -------------------------------------------------------------------------------

struct Options {
    EntryOptions entries;
    long lines = -1;  // -1: every entry
    bool linesGiven = false;
    bool reverse = false, utc = false, follow = false;
    EntryFormat output = EntryFormat::kText;
    std::vector<std::string> fields;
    std::string cursorFile;   // --cursor-file
    bool showCursor = false;  // --show-cursor
    bool noPager = false;     // --no-pager
};

const char* const kFieldNames[] = {"kind",      "file", "offset", "cursor", "date", "time",
                                   "timestamp", "node", "module", "texts",  "data", "cut"};
// The fields by number, in the order of kFieldNames.
enum Field {
    kKind,
    kFile,
    kOffset,
    kCursor,
    kDate,
    kTime,
    kTimestamp,
    kNode,
    kModule,
    kTexts,
    kData,
    kCut
};
constexpr int kFirstRecordField = kNode;  // the fields from here on are those of records only

void PrintHelp() {
    std::fputs(
        "usage: tarvo-eventlog show [OPTION]... [FILE]...\n"
        "Prints the entries of day files: records, the banners of a log's open, and bytes that\n"
        "are neither (\"unparsed\"). Without FILE, the day files of the alarm directory, oldest\n"
        "first.\n"
        "Selection (the same option twice: either; different options: both):\n",
        stdout);
    std::fputs(kSelectionHelp, stdout);
    std::fputs(
        "  -n, --lines[=N]       only the last N entries selected (all: every one; no N:\n"
        "                        10; with --follow the last 10 unless N is given)\n"
        "  -r, --reverse         newest first\n",
        stdout);
    std::fputs(kCursorHelp, stdout);
    std::fputs(kSourcesHelp, stdout);
    std::fputs(
        "Output:\n"
        "  -o, --output MODE     text (default: one line an entry, control characters\n"
        "                        escaped as \\n, \\t, \\xHH or \\u00HH), raw (the entries'\n"
        "                        bytes as they stand in the file), json (one object a line);\n"
        "                        short-iso, short-full: text with the time as\n"
        "                        2027-01-02T23:33:16+0200, Sat 2027-01-02 23:33:16 EET;\n"
        "                        cat: the texts alone; json-pretty: json indented; json's\n"
        "                        timestamp has the offset: 2027-01-02T23:33:16+02:00\n"
        "      --fields LIST     the JSON keys to give, separated by commas, of: kind, file,\n"
        "                        offset, cursor, date, time, timestamp, node, module, texts,\n"
        "                        data, cut\n"
        "      --utc             timestamps in UTC (the hour that repeats when daylight saving\n"
        "                        time ends is told apart by the order of the file)\n"
        "  -f, --follow          after the last entries selected (10 unless -n is given),\n"
        "                        print each new one as it is written, once each, whatever\n"
        "                        happens to the files; takes no lock; not with --reverse\n"
        "      --cursor-file FILE\n"
        "                        start after the cursor FILE holds, when it holds one\n"
        "                        (--follow then starts with every entry after it); at the\n"
        "                        end (with --follow: as entries are shown) write the\n"
        "                        cursor of the newest entry shown to FILE\n"
        "      --show-cursor     after the entries, \"-- cursor: C\" of the newest one shown\n"
        "      --no-pager        straight to the terminal: no pager (on a terminal the output\n"
        "                        goes through $TARVO_PAGER, else $PAGER, else less; not with\n"
        "                        --follow)\n"
        "  -h, --help            this text\n"
        "Exit status: 0 (also when nothing was selected), 1 a file or directory could not be\n"
        "read, 2 bad usage, 3 the cursor file is refused (nothing is shown) or could not be\n"
        "written (the entries were shown).\n",
        stdout);
}

// The options of show's own; -1 to go on, else the status to exit with.
int TakeOption(int c, const std::string& value, Options* options) {
    enum { kFields = kOwnOptionFirst, kUtc, kCursorFile, kShowCursor };
    constexpr int kNoPager = kOwnOptionFirst + 20;
    switch (c) {
        case 'n':
            options->linesGiven = true;
            if (value == "all") {
                options->lines = -1;
                return -1;
            }
            if (!ParseWholeNumber(value, &options->lines)) {
                return ToolUsage("show", "--lines: not a whole number from 0: \"" + value + "\"");
            }
            return -1;
        case 'r':
            options->reverse = true;
            return -1;
        case 'o':
            if (!ParseEntryFormat(value, &options->output)) {
                return ToolUsage("show",
                                 "--output: \"" + value + "\" is none of " + kEntryFormatList);
            }
            return -1;
        case kCursorFile:
            options->cursorFile = value;
            return -1;
        case kShowCursor:
            options->showCursor = true;
            return -1;
        case kFields: {
            options->fields.clear();
            size_t at = 0;
            while (at <= value.size()) {
                size_t comma = value.find(',', at);
                std::string field =
                    value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                if (std::find(std::begin(kFieldNames), std::end(kFieldNames), field) ==
                    std::end(kFieldNames)) {
                    return ToolUsage("show", "--fields: no such field: \"" + field + "\"");
                }
                options->fields.push_back(field);
                if (comma == std::string::npos) {
                    break;
                }
                at = comma + 1;
            }
            return -1;
        }
        case kUtc:
            options->utc = true;
            return -1;
        case 'f':
            options->follow = true;
            return -1;
        case kNoPager:
            options->noPager = true;
            return -1;
        default:
            return -1;  // none other comes
    }
}

int ParseOptions(int argc, char** argv, Options* options) {
    const CommandLine line{"show",
                           {
                               {"lines", optional_argument, nullptr, 'n'},
                               {"reverse", no_argument, nullptr, 'r'},
                               {"output", required_argument, nullptr, 'o'},
                               {"fields", required_argument, nullptr, kOwnOptionFirst},
                               {"utc", no_argument, nullptr, kOwnOptionFirst + 1},
                               {"follow", no_argument, nullptr, 'f'},
                               {"cursor-file", required_argument, nullptr, kOwnOptionFirst + 2},
                               {"show-cursor", no_argument, nullptr, kOwnOptionFirst + 3},
                               {"no-pager", no_argument, nullptr, kOwnOptionFirst + 20},
                           },
                           "n::ro:f",
                           PrintHelp,
                           {{'n', "10"}}};
    return ParseCommandLine(
        line, argc, argv, &options->entries,
        [options](int c, const std::string& value) { return TakeOption(c, value, options); });
}

// ---- Output --------------------------------------------------------------------------------

// A text as UTF-8 for JSON, appended to out: valid UTF-8 stays as it is; every other byte
// stands for the character U+00XX of its value, so that nothing is dropped.

using Json = nlohmann::ordered_json;

std::string JsonTextOf(std::string_view text) {
    std::string out;
    AppendUtf8Text(&out, text);
    return out;
}

// Sets a JSON value to a text in place, reusing the string it holds.
void SetText(Json& slot, std::string_view text) {
    if (!slot.is_string()) {
        slot = std::string();
    }
    std::string& value = slot.get_ref<std::string&>();
    value.clear();
    AppendUtf8Text(&value, text);
}

// The JSON lines. Every value is written by the JSON library's serializer (strings escaped as
// it escapes them, with every character past ASCII as \u escapes); what stands between them
// is the object's frame, of the keys wanted in their order, each key serialized once. What is
// the same for every entry of a file (its path) is serialized once for the file.
struct JsonLines {
    JsonLines(const std::vector<std::string>& chosen, const JsonFrame& layout)
        : fields(chosen),
          frame(layout),
          serializer(nlohmann::detail::output_adapter<char, std::string>(scratch), ' ',
                     nlohmann::detail::error_handler_t::strict) {
        for (int field = 0; field < static_cast<int>(std::size(kFieldNames)); ++field) {
            if (Wanted(kFieldNames[field])) {
                keys.emplace_back(field, Serialized(Json(kFieldNames[field])) + frame.colon);
            }
        }
        bytesKey = Serialized(Json("bytes")) + frame.colon;
        lengthKey = Serialized(Json("length")) + frame.colon;
    }

    bool Wanted(const char* key) const {
        return fields.empty() || std::find(fields.begin(), fields.end(), key) != fields.end();
    }

    // A value as the serializer writes it.
    std::string Serialized(const Json& value) {
        scratch.clear();
        serializer.dump(value, false, true, 0);
        return scratch;
    }

    // A text as a JSON string, appended to the line.
    void AppendText(std::string_view text) {
        SetText(slot, text);
        scratch.clear();
        serializer.dump(slot, false, true, 0);
        line += scratch;
    }

    const std::vector<std::string>& fields;
    const JsonFrame& frame;
    std::vector<std::pair<int, std::string>> keys;  // field number, serialized key and colon
    std::string bytesKey, lengthKey;
    const void* pathOf = nullptr;  // the source whose path is serialized in path
    std::string path;              // its path as a JSON string
    std::string line;
    std::string scratch;
    Json slot;
    nlohmann::detail::serializer<Json> serializer;
};

struct Printer {
    explicit Printer(const Options& chosen)
        : options(chosen), json(chosen.fields, JsonFrameOf(chosen.output)) {
        time.inUtc = chosen.utc;
        time.style = IsJsonFormat(chosen.output)                ? TimeStyle::kRfc3339
                     : chosen.output == EntryFormat::kShortIso  ? TimeStyle::kShortIso
                     : chosen.output == EntryFormat::kShortFull ? TimeStyle::kShortFull
                                                                : TimeStyle::kPlain;
        cursor.path = chosen.cursorFile;
    }

    const Options& options;
    std::string line;
    JsonLines json;
    TimeText time;
    CursorKeeper cursor;  // the newest entry shown, and the cursor file kept (--cursor-file)
    bool shown = false;

    bool failed = false;  // an entry's bytes could not be given whole

    void Print(const DayFileEntry& e, int64_t utc, Group& group, const Source& source) {
        // Newest first, the first entry shown is the one to go on after.
        if (!options.reverse || !shown) {
            cursor.Shown(source, e);
        }
        shown = true;
        line.clear();
        if (options.output == EntryFormat::kRaw) {
            // Byte for byte, also of what an entry does not keep (a gap's NULs, the rest of
            // a long unparsed run).
            const uint32_t error = EntryBytes(source, e, [](const char* bytes, size_t size) {
                std::fwrite(bytes, 1, size, stdout);
            });
            if (error != 0) {
                std::fprintf(stderr, "tarvo-eventlog: show: cannot read \"%s\" again: %s\n",
                             source.path.c_str(), SystemMessage(error).c_str());
                failed = true;
            }
            return;
        }
        if (!IsJsonFormat(options.output)) {
            AppendEntryLine(options.output, time, e, utc, group, source, &line);
            std::fwrite(line.data(), 1, line.size(), stdout);
            return;
        }
        if (json.pathOf != &source) {
            json.pathOf = &source;
            json.path = json.Serialized(Json(JsonTextOf(source.path)));
        }
        const JsonFrame& frame = json.frame;
        std::string& out = json.line;
        out.clear();
        out += frame.open;
        const bool dated =
            e.kind != DayFileEntryKind::kUnparsed && e.kind != DayFileEntryKind::kGap;
        bool first = true;
        for (const auto& [field, key] : json.keys) {
            if (field >= kFirstRecordField && e.kind != DayFileEntryKind::kRecord) {
                continue;
            }
            if (!first) {
                out += frame.between;
            }
            first = false;
            out += key;
            switch (field) {
                case kKind:
                    json.AppendText(KindName(e.kind));
                    break;
                case kFile:
                    out += json.path;
                    break;
                case kOffset:
                    out += std::to_string(e.offset);
                    break;
                case kCursor:
                    // The path's string with ":" and the offset before its closing quote: neither
                    // is a character that JSON escapes.
                    out.append(json.path, 0, json.path.size() - 1);
                    out += ':';
                    out += std::to_string(e.offset);
                    out += '"';
                    break;
                case kDate:
                case kTime:
                    if (dated) {
                        json.AppendText(field == kDate ? e.date : e.time);
                    } else {
                        out += "null";
                    }
                    break;
                case kTimestamp:
                    if (HasTime(e)) {
                        json.AppendText(time.Of(e.moment, utc));
                    } else {
                        out += "null";  // an entry before any time of its file
                    }
                    break;
                case kNode: {
                    const std::string_view node = NodeOf(e, group);
                    if (e.hasNode || !node.empty()) {
                        json.AppendText(node);
                    } else {
                        out += "null";
                    }
                    break;
                }
                case kModule:
                    json.AppendText(e.module);
                    break;
                case kTexts:
                    out += e.texts.empty() ? "[" : frame.arrayOpen;
                    for (size_t i = 0; i < e.texts.size(); ++i) {
                        if (i > 0) {
                            out += frame.arrayBetween;
                        }
                        json.AppendText(e.texts[i]);
                    }
                    out += e.texts.empty() ? "]" : frame.arrayClose;
                    break;
                case kData:
                    json.AppendText(HexOf(e.data));
                    break;
                case kCut:
                    out += e.cut ? "true" : "false";
                    break;
                default:
                    break;
            }
        }
        if (e.kind == DayFileEntryKind::kUnparsed && options.fields.empty()) {
            out += frame.between;
            out += json.bytesKey;
            json.AppendText(e.bytes);
        }
        if ((e.kind == DayFileEntryKind::kGap ||
             (e.kind == DayFileEntryKind::kUnparsed && e.length > e.bytes.size())) &&
            options.fields.empty()) {
            // A gap's length, or an unparsed entry's of which bytes are the first.
            out += frame.between;
            out += json.lengthKey;
            out += std::to_string(e.length);
        }
        if (first) {
            out = "{}\n";  // no key wanted of this kind of entry
        } else {
            out += frame.close;
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
};

}  // namespace

int ShowCommand(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    if (parsed >= 0) {
        return parsed;
    }
    if (options.follow && options.reverse) {
        return ToolUsage("show", "--follow and --reverse go one way each: give one of them");
    }
    if (options.follow && !options.linesGiven) {
        options.lines = 10;  // as a follow of the system's journal or of a file starts
    }
    std::string startCursor;
    if (!options.cursorFile.empty()) {
        if (options.entries.haveCursor) {
            return ToolUsage("show",
                             "--cursor-file and --after-cursor name where to start: give "
                             "one of them");
        }
        std::string why;
        const CursorFileState state = ReadCursorFile(options.cursorFile, &startCursor, &why);
        if (state == CursorFileState::kBad) {
            std::fprintf(stderr, "tarvo-eventlog: show: --cursor-file \"%s\": %s\n",
                         options.cursorFile.c_str(), why.c_str());
            return kShowCursorFailed;
        }
        if (state == CursorFileState::kCursor) {
            ParseCursor(startCursor, &options.entries);
        }
    }
    if (options.follow && !options.linesGiven && options.entries.haveCursor) {
        options.lines = -1;  // after a cursor a follow shows every entry since, none skipped
    }
    // On a terminal the output goes through a pager, and stops when the pager quits.
    PagedOutput paged("show", options.noPager, options.follow);
    std::vector<Group> groups;
    bool listed = false;
    OpenEntries("show", options.entries, &groups, &listed);
    if (!options.cursorFile.empty() && groups.size() > 1) {
        // A cursor is a place in one stream: past it in another directory's files of its day,
        // entries written later would never be shown.
        return ToolUsage("show",
                         "--cursor-file keeps the place of the files of one directory, "
                         "not of " +
                             std::to_string(groups.size()));
    }

    Printer printer(options);
    printer.cursor.start = startCursor;  // nothing shown: the next reading starts there again
    printer.cursor.written = startCursor;
    if (options.reverse) {
        // Newest first, read from the newest file on: -n stops the reading.
        long printed = 0;
        ForEachSelectedNewestFirst(groups, options.entries,
                                   [&](size_t, Group& group, const KeptEntry& kept) {
                                       if (options.lines >= 0 && printed >= options.lines) {
                                           return false;
                                       }
                                       ++printed;
                                       printer.Print(kept.entry, kept.utc, group, *kept.source);
                                       return !paged.Gone();
                                   });
    } else if (options.lines >= 0) {
        // The last N entries, each with its own bytes.
        std::deque<KeptEntry> kept;
        ForEachSelected(groups, options.entries, [&](size_t g, Group& group) {
            if (options.lines == 0) {
                return;
            }
            if (kept.size() == static_cast<size_t>(options.lines)) {
                kept.push_back(std::move(kept.front()));  // its storage serves again
                kept.pop_front();
            } else {
                kept.emplace_back();
            }
            kept.back().group = g;
            kept.back().source = group.files[group.current].get();
            KeepEntry(group.entry, &kept.back());
            kept.back().utc = group.entryUtc;
        });
        for (const KeptEntry& k : kept) {
            if (paged.Gone()) {
                break;
            }
            printer.Print(k.entry, k.utc, groups[k.group], *k.source);
        }
    } else {
        ForEachSelectedWhile(groups, options.entries, [&](size_t, Group& group) {
            printer.Print(group.entry, group.entryUtc, group, *group.files[group.current]);
            return !paged.Gone();
        });
    }
    const std::string cursor = printer.cursor.Cursor();
    if (options.showCursor && !options.follow && !cursor.empty()) {  // a follow has no end
        std::printf("-- cursor: %s\n", cursor.c_str());
    }
    std::fflush(stdout);
    if (options.follow) {
        printer.cursor.Write(OsMonotonicNs());
        return FollowEntries(
            groups, options.entries, listed,
            [&printer](const DayFileEntry& entry, Group& group, const Source& source) {
                printer.Print(entry, group.entryUtc, group, source);
            },
            [&printer] { printer.cursor.AfterPass(OsMonotonicNs()); });
    }
    paged.End();
    if (paged.Gone()) {
        // The pager's reader quit before the end: nothing more was wanted, and the cursor stays
        // where it was, so that the next reading shows again what may not have been seen.
        return 0;
    }
    // The cursor is written once what was shown has left this process.
    const bool printed = !std::ferror(stdout);
    if (printed && printer.cursor.Write(OsMonotonicNs()) != 0) {
        return kShowCursorFailed;
    }
    return !printed || FailuresOf(groups) > 0 || printer.failed ? kToolFailed : 0;
}

}  // namespace tarvo
