// tarvo-eventlog show: reads day files back (the entries selected, as tools/entries.h finds
// them), and prints them as text, raw bytes or JSON lines, and follows them as they are written.
#include "tools/show.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "reader/follow.h"
#include "reader/pager.h"
#include "reader/reverse.h"
#include "reader/visible_text.h"
#include "tools/command_line.h"

namespace tarvo {

namespace {

// ---- Options -------------------------------------------------------------------------------

enum class Output { kText, kRaw, kJson };

struct Options {
    EntryOptions entries;
    long lines = -1;  // -1: every entry
    bool linesGiven = false;
    bool reverse = false, utc = false, follow = false;
    Output output = Output::kText;
    std::vector<std::string> fields;
    bool noPager = false;  // --no-pager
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
        "                        bytes as they stand in the file), or json (one object a line)\n"
        "      --fields LIST     the JSON keys to give, separated by commas, of: kind, file,\n"
        "                        offset, cursor, date, time, timestamp, node, module, texts,\n"
        "                        data, cut\n"
        "      --utc             timestamps in UTC (the hour that repeats when daylight saving\n"
        "                        time ends is told apart by the order of the file)\n"
        "  -f, --follow          after the last entries selected (10 unless -n is given),\n"
        "                        print each new one as it is written, once each, whatever\n"
        "                        happens to the files; takes no lock; not with --reverse\n"
        "      --no-pager        straight to the terminal: no pager (on a terminal the output\n"
        "                        goes through $TARVO_PAGER, else $PAGER, else less; not with\n"
        "                        --follow)\n"
        "  -h, --help            this text\n"
        "Exit status: 0 (also when nothing was selected), 1 a file or directory could not be\n"
        "read, 2 bad usage.\n",
        stdout);
}

// The options of show's own; -1 to go on, else the status to exit with.
int TakeOption(int c, const std::string& value, Options* options) {
    enum { kFields = kOwnOptionFirst, kUtc };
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
            if (value == "text") {
                options->output = Output::kText;
            } else if (value == "raw") {
                options->output = Output::kRaw;
            } else if (value == "json") {
                options->output = Output::kJson;
            } else {
                return ToolUsage("show", "--output: \"" + value + "\" is none of text, raw, json");
            }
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

std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        hex[2 * i] = kDigits[byte >> 4];
        hex[2 * i + 1] = kDigits[byte & 15];
    }
    return hex;
}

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
    explicit JsonLines(const std::vector<std::string>& chosen)
        : fields(chosen),
          serializer(nlohmann::detail::output_adapter<char, std::string>(scratch), ' ',
                     nlohmann::detail::error_handler_t::strict) {
        for (int field = 0; field < static_cast<int>(std::size(kFieldNames)); ++field) {
            if (Wanted(kFieldNames[field])) {
                keys.emplace_back(field, Serialized(Json(kFieldNames[field])) + ":");
            }
        }
        bytesKey = Serialized(Json("bytes")) + ":";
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
    std::vector<std::pair<int, std::string>> keys;  // field number, serialized key and ":"
    std::string bytesKey;
    const void* pathOf = nullptr;  // the source whose path is serialized in path
    std::string path;              // its path as a JSON string
    std::string line;
    std::string scratch;
    Json slot;
    nlohmann::detail::serializer<Json> serializer;
};

struct Printer {
    explicit Printer(const Options& chosen) : options(chosen), json(chosen.fields) {}

    const Options& options;
    std::string line;
    JsonLines json;

    bool failed = false;  // an entry's bytes could not be given whole
    int64_t lastKey = -1;
    std::string lastLocal;

    // The entry's time: its wall-clock time, or (--utc) the moment its file's order gave it.
    const std::string& Timestamp(const DayFileEntry& e, int64_t utc) {
        if (!options.utc) {
            const int64_t key = KeyOf(e.moment);
            if (key != lastKey) {
                lastKey = key;
                lastLocal = IsoLocal(e.moment);
            }
            return lastLocal;
        }
        lastKey = -1;
        lastLocal = IsoUtc(utc);
        return lastLocal;
    }

    void Print(const DayFileEntry& e, int64_t utc, Group& group, const Source& source) {
        line.clear();
        if (options.output == Output::kRaw) {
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
        const std::string& timestamp = Timestamp(e, utc);
        if (options.output == Output::kText) {
            line = timestamp;
            line += ' ';
            if (e.kind == DayFileEntryKind::kOpen) {
                line += "-- log opened --";
            } else if (e.kind == DayFileEntryKind::kGap) {
                line += "-- gap, " + std::to_string(e.length) + " NUL bytes at " + source.path +
                        ":" + std::to_string(e.offset) + " --";
            } else if (e.kind == DayFileEntryKind::kUnparsed) {
                line += "-- unparsed, " + std::to_string(e.length) + " bytes at " +
                        source.path + ":" + std::to_string(e.offset) + ": ";
                AppendVisibleText(&line, e.bytes.substr(0, 80));
            } else {
                const std::string_view node = NodeOf(e, group);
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
                    line += " [" + Hex(e.data) + "]";
                }
                if (e.cut) {
                    line += " (cut)";
                }
            }
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stdout);
            return;
        }
        if (json.pathOf != &source) {
            json.pathOf = &source;
            json.path = json.Serialized(Json(JsonTextOf(source.path)));
        }
        std::string& out = json.line;
        out.clear();
        out += '{';
        const bool dated =
            e.kind != DayFileEntryKind::kUnparsed && e.kind != DayFileEntryKind::kGap;
        bool first = true;
        for (const auto& [field, key] : json.keys) {
            if (field >= kFirstRecordField && e.kind != DayFileEntryKind::kRecord) {
                continue;
            }
            if (!first) {
                out += ',';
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
                    json.AppendText(timestamp);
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
                    out += '[';
                    for (size_t i = 0; i < e.texts.size(); ++i) {
                        if (i > 0) {
                            out += ',';
                        }
                        json.AppendText(e.texts[i]);
                    }
                    out += ']';
                    break;
                case kData:
                    json.AppendText(Hex(e.data));
                    break;
                case kCut:
                    out += e.cut ? "true" : "false";
                    break;
                default:
                    break;
            }
        }
        if (e.kind == DayFileEntryKind::kUnparsed && options.fields.empty()) {
            out += ',';
            out += json.bytesKey;
            json.AppendText(e.bytes);
        }
        if ((e.kind == DayFileEntryKind::kGap ||
             (e.kind == DayFileEntryKind::kUnparsed && e.length > e.bytes.size())) &&
            options.fields.empty()) {
            out += ",\"length\":";  // a gap's, or an unparsed entry's of which bytes are the first
            out += std::to_string(e.length);
        }
        out += "}\n";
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
    // On a terminal the output goes through a pager, and stops when the pager quits.
    PagedOutput paged("show", options.noPager, options.follow);
    std::vector<Group> groups;
    bool listed = false;
    OpenEntries("show", options.entries, &groups, &listed);

    Printer printer(options);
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
    std::fflush(stdout);
    if (options.follow) {
        return FollowEntries(
            groups, options.entries, listed,
            [&printer](const DayFileEntry& entry, Group& group, const Source& source) {
                printer.Print(entry, group.entryUtc, group, source);
            });
    }
    paged.End();
    if (paged.Gone()) {
        return 0;  // the pager's reader quit before the end: nothing more was wanted
    }
    return std::ferror(stdout) || FailuresOf(groups) > 0 || printer.failed ? kToolFailed : 0;
}

}  // namespace tarvo
