// tarvo-eventlog report: the figures of alarm management over the entries selected (records per
// 10 minutes and per day against the guidelines of the process industry, floods, chattering
// events, the most frequent texts), as one self-contained HTML page or as JSON.
//
// The records that count as alarms (all, or those of the modules and nodes named) make the rates,
// the floods and the texts; the counts per node and module, the first and last record and the
// table are of every record selected. Moments are the writer's local wall clock, as the files
// hold them: an interval is ten minutes of that clock; only chattering is reckoned in the moments
// that the files' order gives the records (reader/moments.h), so that neither a clock set back
// nor the hour repeated in autumn makes an event chatter. Every table holds --rows rows at most,
// and the work follows the records, never the calendar between them.
#include "tools/report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/command_line.h"

namespace tarvo {

namespace {

using Json = nlohmann::ordered_json;

constexpr int64_t kIntervalMinutes = 10;
constexpr int64_t kChartIntervalsMax = 30 * 144;  // the chart shows the last 30 days at most
constexpr size_t kTopTexts = 20;
constexpr size_t kLoadTop = 10;
constexpr int kChatterCount = 3;         // occurrences of one event...
constexpr int64_t kChatterSeconds = 60;  // ...within this many seconds

// The guidelines' rates of alarms an operator can take: per day and per 10 minutes.
constexpr double kDayAcceptable = 150, kDayManageable = 300;
constexpr double kIntervalAcceptable = 1, kIntervalManageable = 2;

struct Options {
    EntryOptions entries;
    std::string htmlPath;
    bool json = false;
    std::vector<std::string> alarmModules, alarmNodes;
    long floodBegin = 10;  // a flood begins with an interval of more records than this
    long floodEnd = 5;     // and ends with one of fewer than this
    long rows = 2000;      // each table's rows at most
};

void PrintHelp() {
    std::fputs(
        "usage: tarvo-eventlog report [OPTION]... [FILE]...\n"
        "The figures of alarm management over the records of day files: records per 10 minutes\n"
        "(a chart), per day and per 10 minutes against the guidelines (about 150 a day and 1 per\n"
        "10 minutes very likely acceptable, 300 and 2 the most manageable), floods, chattering\n"
        "events (the same text 3 or more times within a minute), the share of the 10 most\n"
        "frequent events, the 20 most frequent texts (numbers folded: \"Pump 3 started\" and\n"
        "\"Pump 4 started\" count together), counts per node and module, the first and last\n"
        "record, the cut and unparsed entries, and a table of the newest records with a filter.\n"
        "Without FILE, the day files of the alarm directory.\n"
        "Selection (the same option twice: either; different options: both):\n",
        stdout);
    std::fputs(kSelectionHelp, stdout);
    std::fputs(
        "      --after-cursor C  only entries after the one whose cursor is C (see show --output\n"
        "                        json)\n",
        stdout);
    std::fputs(kSourcesHelp, stdout);
    std::fputs(
        "Alarms:\n"
        "      --alarm-module NAME  the records of this program count as alarms (repeatable;\n"
        "                        default: every record counts)\n"
        "      --alarm-node NAME the records of this node count as alarms (repeatable; with\n"
        "                        --alarm-module, a record of either counts)\n"
        "      --flood-begin N   a flood begins with a 10-minute interval of more than N alarms\n"
        "                        (default 10)\n"
        "      --flood-end N     and ends with an interval of fewer than N (default 5)\n"
        "Output:\n"
        "      --html FILE       writes the page to FILE (default: standard output)\n"
        "  -o, --output MODE     html (default: one page, with nothing to fetch) or json (the\n"
        "                        same figures, to standard output)\n"
        "      --rows N          each table holds N rows at most: the newest records, days,\n"
        "                        intervals and floods, the most frequent chattering events,\n"
        "                        nodes and modules (default 2000)\n"
        "  -h, --help            this text\n"
        "Exit status: 0 (also when nothing was selected), 1 a file or directory could not be\n"
        "read or the page not written, 2 bad usage.\n",
        stdout);
}

int TakeOption(int c, const std::string& value, Options* options) {
    enum { kHtml = kOwnOptionFirst, kAlarmModule, kAlarmNode, kFloodBegin, kFloodEnd, kRows };
    switch (c) {
        case kHtml:
            options->htmlPath = value;
            return -1;
        case 'o':
            if (value != "html" && value != "json") {
                return ToolUsage("report", "--output: \"" + value + "\" is none of html, json");
            }
            options->json = value == "json";
            return -1;
        case kAlarmModule:
            options->alarmModules.push_back(value);
            return -1;
        case kAlarmNode:
            options->alarmNodes.push_back(value);
            return -1;
        case kFloodBegin:
        case kFloodEnd:
        case kRows: {
            long* slot = c == kFloodBegin ? &options->floodBegin
                         : c == kFloodEnd ? &options->floodEnd
                                          : &options->rows;
            if (!ParseWholeNumber(value, slot)) {
                const char* name = c == kFloodBegin ? "--flood-begin"
                                   : c == kFloodEnd ? "--flood-end"
                                                    : "--rows";
                return ToolUsage(
                    "report", std::string(name) + ": not a whole number from 0: \"" + value + "\"");
            }
            return -1;
        }
        default:
            return -1;  // none other comes
    }
}

int ParseOptions(int argc, char** argv, Options* options) {
    const CommandLine line{"report",
                           {
                               {"html", required_argument, nullptr, kOwnOptionFirst},
                               {"output", required_argument, nullptr, 'o'},
                               {"alarm-module", required_argument, nullptr, kOwnOptionFirst + 1},
                               {"alarm-node", required_argument, nullptr, kOwnOptionFirst + 2},
                               {"flood-begin", required_argument, nullptr, kOwnOptionFirst + 3},
                               {"flood-end", required_argument, nullptr, kOwnOptionFirst + 4},
                               {"rows", required_argument, nullptr, kOwnOptionFirst + 5},
                           },
                           "o:",
                           PrintHelp};
    return ParseCommandLine(
        line, argc, argv, &options->entries,
        [options](int c, const std::string& value) { return TakeOption(c, value, options); });
}

// ---- The figures ---------------------------------------------------------------------------

// A text's first line with every run of digits as "#": the event that it names.
void FoldNumbers(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
                ++i;
            }
            out->push_back('#');
        } else {
            out->push_back(text[i]);
        }
    }
}

struct EventStat {
    uint64_t count = 0;
    std::string example;                         // the first text of the event
    int64_t before[2] = {INT64_MIN, INT64_MIN};  // the moments of its two last occurrences
    bool chattering = false;
};

struct Flood {
    int64_t first = 0;  // interval numbers
    int64_t intervals = 0;
    uint64_t peak = 0, records = 0;
};

struct Counted {
    std::string name;
    uint64_t count;
};

struct Figures {
    uint64_t records = 0, opens = 0, unparsed = 0, cut = 0, alarms = 0;
    bool any = false;
    DayFileMoment first{}, last{};
    std::unordered_map<std::string, uint64_t> nodes, modules;
    std::map<int64_t, uint64_t> perInterval;  // interval number: alarms
    std::map<int64_t, uint64_t> perDay;       // days since 1970: alarms
    std::unordered_map<std::string, EventStat> events;
    std::vector<KeptEntry> rows;  // a ring of the newest records, each with its own bytes
    size_t rowNext = 0;
    // Derived at the end:
    std::vector<Flood> floods;
    std::vector<std::pair<const std::string*, const EventStat*>> ranked;
    std::vector<Counted> nodeList, moduleList;
    int64_t firstInterval = 0, lastInterval = -1;
};

int64_t MinutesOf(const DayFileMoment& m) {
    return DaysOfDate(m.year, m.month, m.day) * 1440 + m.hour * 60 + m.minute;
}

// "YYYY-MM-DD hh:mm" of a minute count since 1970 of the local clock.
std::string MinuteText(int64_t minutes) {
    std::string text = IsoUtc(minutes * 60).substr(0, 16);
    text[10] = ' ';
    return text;
}

std::string Timestamp(const DayFileMoment& m) {
    std::string text = IsoLocal(m);
    text[10] = ' ';
    return text;
}

bool CountsAsAlarm(const Options& o, const DayFileEntry& e, const Group& group) {
    if (o.alarmModules.empty() && o.alarmNodes.empty()) {
        return true;
    }
    const std::string_view node = NodeOf(e, group);
    return std::any_of(o.alarmModules.begin(), o.alarmModules.end(),
                       [&](const std::string& m) { return SameLetters(m, e.module); }) ||
           std::any_of(o.alarmNodes.begin(), o.alarmNodes.end(),
                       [&](const std::string& n) { return SameLetters(n, node); });
}

struct Collector {
    const Options& options;
    Figures& f;
    std::string folded;
    std::string nodeName;
    int64_t lastInterval = INT64_MIN;
    uint64_t* lastIntervalCount = nullptr;
    uint64_t* lastDayCount = nullptr;

    void Take(size_t g, Group& group) {
        const DayFileEntry& e = group.entry;
        if (e.kind == DayFileEntryKind::kOpen) {
            ++f.opens;
            return;
        }
        if (e.kind == DayFileEntryKind::kUnparsed || e.kind == DayFileEntryKind::kGap) {
            ++f.unparsed;  // bytes that are no entry of a writer's
            return;
        }
        ++f.records;
        f.cut += e.cut ? 1 : 0;
        if (!f.any || KeyOf(e.moment) < KeyOf(f.first)) {
            f.first = e.moment;
        }
        if (!f.any || KeyOf(e.moment) >= KeyOf(f.last)) {
            f.last = e.moment;
        }
        f.any = true;
        nodeName.assign(NodeOf(e, group));
        ++f.nodes[nodeName];
        nodeName.assign(e.module);
        ++f.modules[nodeName];
        if (options.rows > 0) {
            KeptEntry* row = nullptr;
            if (f.rows.size() < static_cast<size_t>(options.rows)) {
                row = &f.rows.emplace_back();
            } else {
                row = &f.rows[f.rowNext];
                f.rowNext = (f.rowNext + 1) % f.rows.size();
            }
            row->group = g;
            row->source = group.files[group.current].get();
            KeepEntry(e, row);
        }
        if (!CountsAsAlarm(options, e, group)) {
            return;
        }
        ++f.alarms;
        const int64_t minutes = MinutesOf(e.moment);
        const int64_t interval = minutes / kIntervalMinutes;
        if (interval != lastInterval) {  // an interval lies within one day
            lastInterval = interval;
            lastIntervalCount = &f.perInterval[interval];
            lastDayCount = &f.perDay[minutes / 1440];
        }
        ++*lastDayCount;
        ++*lastIntervalCount;
        FoldNumbers(e.texts.empty() ? std::string_view() : e.texts[0], &folded);
        EventStat& stat = f.events[folded];
        if (stat.count++ == 0) {
            stat.example.assign(e.texts.empty() ? std::string_view() : e.texts[0]);
        }
        // Three occurrences in their order within the minute: a moment before the one before
        // (a clock set back) starts the count anew.
        const int64_t second = group.entryUtc;
        static_assert(kChatterCount == 3, "the two occurrences before are kept");
        if (stat.before[0] != INT64_MIN && stat.before[0] <= stat.before[1] &&
            stat.before[1] <= second && second - stat.before[0] < kChatterSeconds) {
            stat.chattering = true;
        }
        stat.before[0] = stat.before[1];
        stat.before[1] = second;
    }
};

std::vector<Counted> Ranked(const std::unordered_map<std::string, uint64_t>& counts) {
    std::vector<Counted> list;
    for (const auto& [name, count] : counts) {
        list.push_back(Counted{name, count});
    }
    std::sort(list.begin(), list.end(), [](const Counted& a, const Counted& b) {
        return a.count != b.count ? a.count > b.count : a.name < b.name;
    });
    return list;
}

void Derive(const Options& options, Figures& f) {
    if (!f.perInterval.empty()) {
        f.firstInterval = f.perInterval.begin()->first;
        f.lastInterval = f.perInterval.rbegin()->first;
    }
    // Floods: from an interval of more than floodBegin alarms to the first of fewer than floodEnd.
    // The intervals without alarms between two that hold some begin no flood; they end one
    // unless floodEnd is 0, which no count is below.
    bool inFlood = false;
    int64_t previous = f.firstInterval - 1;
    for (const auto& [i, count] : f.perInterval) {
        const int64_t empty = i - previous - 1;
        previous = i;
        if (inFlood && empty > 0) {
            if (options.floodEnd > 0) {
                inFlood = false;
            } else {
                f.floods.back().intervals += empty;
            }
        }
        if (inFlood && count < static_cast<uint64_t>(options.floodEnd)) {
            inFlood = false;
        } else if (!inFlood && count > static_cast<uint64_t>(options.floodBegin)) {
            inFlood = true;
            f.floods.push_back(Flood{i, 0, 0, 0});
        }
        if (inFlood) {
            Flood& flood = f.floods.back();
            ++flood.intervals;
            flood.peak = std::max(flood.peak, count);
            flood.records += count;
        }
    }
    for (const auto& [text, stat] : f.events) {
        f.ranked.emplace_back(&text, &stat);
    }
    std::sort(f.ranked.begin(), f.ranked.end(), [](const auto& a, const auto& b) {
        return a.second->count != b.second->count ? a.second->count > b.second->count
                                                  : *a.first < *b.first;
    });
    f.nodeList = Ranked(f.nodes);
    f.moduleList = Ranked(f.modules);
    // The ring of rows from its oldest on.
    std::rotate(f.rows.begin(), f.rows.begin() + static_cast<ptrdiff_t>(f.rowNext), f.rows.end());
}

const char* Verdict(double rate, double acceptable, double manageable) {
    return rate <= acceptable   ? "very likely acceptable"
           : rate <= manageable ? "maximum manageable"
                                : "over the maximum manageable";
}

// The figures that the page and the JSON both give.
Json FiguresJson(const Options& options, const Figures& f) {
    auto text = [](std::string_view t) {
        std::string out;
        AppendUtf8Text(&out, t);
        return out;
    };
    const int64_t intervals = f.lastInterval - f.firstInterval + 1;
    const int64_t days =
        f.perDay.empty() ? 0 : f.perDay.rbegin()->first - f.perDay.begin()->first + 1;
    Json j;
    j["entries"] = {
        {"records", f.records}, {"opens", f.opens}, {"unparsed", f.unparsed}, {"cut", f.cut}};
    j["first"] = f.any ? Json(IsoLocal(f.first)) : Json();
    j["last"] = f.any ? Json(IsoLocal(f.last)) : Json();
    Json alarms = {{"records", f.alarms}, {"modules", Json::array()}, {"nodes", Json::array()}};
    for (const std::string& m : options.alarmModules) {
        alarms["modules"].push_back(text(m));
    }
    for (const std::string& n : options.alarmNodes) {
        alarms["nodes"].push_back(text(n));
    }
    j["alarms"] = alarms;
    // The lists of the newest: the entries of the end.
    const auto newest = [&options](const auto& list) {
        const size_t rows = static_cast<size_t>(options.rows);
        return std::next(list.begin(),
                         static_cast<ptrdiff_t>(list.size() > rows ? list.size() - rows : 0));
    };
    Json perInterval = Json::array();
    for (auto it = newest(f.perInterval); it != f.perInterval.end(); ++it) {
        const auto& [interval, count] = *it;
        perInterval.push_back(
            {{"start", IsoUtc(interval * kIntervalMinutes * 60).substr(0, 16)}, {"count", count}});
    }
    uint64_t peak = 0;
    for (const auto& [interval, count] : f.perInterval) {
        peak = std::max(peak, count);
    }
    const double perDayAverage =
        days > 0 ? static_cast<double>(f.alarms) / static_cast<double>(days) : 0;
    const double perIntervalAverage =
        intervals > 0 ? static_cast<double>(f.alarms) / static_cast<double>(intervals) : 0;
    Json perDay = Json::array();
    for (auto it = newest(f.perDay); it != f.perDay.end(); ++it) {
        const auto& [day, count] = *it;
        perDay.push_back(
            {{"date", IsoUtc(day * 86400).substr(0, 10)},
             {"count", count},
             {"verdict", Verdict(static_cast<double>(count), kDayAcceptable, kDayManageable)}});
    }
    j["rates"] = {
        {"intervals", intervals > 0 ? intervals : 0},
        {"intervals_with_alarms", f.perInterval.size()},
        {"per_10_minutes", perInterval},
        {"average_per_10_minutes", perIntervalAverage},
        {"average_per_10_minutes_verdict",
         Verdict(perIntervalAverage, kIntervalAcceptable, kIntervalManageable)},
        {"peak_per_10_minutes", peak},
        {"days", days},
        {"days_with_alarms", f.perDay.size()},
        {"per_day", perDay},
        {"average_per_day", perDayAverage},
        {"average_per_day_verdict", Verdict(perDayAverage, kDayAcceptable, kDayManageable)},
    };
    int64_t floodIntervals = 0;
    Json floods = Json::array();
    for (const Flood& flood : f.floods) {
        floodIntervals += flood.intervals;
    }
    for (auto it = newest(f.floods); it != f.floods.end(); ++it) {
        const Flood& flood = *it;
        floods.push_back(
            {{"start", IsoUtc(flood.first * kIntervalMinutes * 60).substr(0, 16)},
             {"end", IsoUtc((flood.first + flood.intervals) * kIntervalMinutes * 60).substr(0, 16)},
             {"minutes", flood.intervals * kIntervalMinutes},
             {"peak_per_10_minutes", flood.peak},
             {"records", flood.records}});
    }
    j["floods"] = {{"begin_above", options.floodBegin},
                   {"end_below", options.floodEnd},
                   {"count", f.floods.size()},
                   {"minutes", floodIntervals * kIntervalMinutes},
                   {"share_of_time", intervals > 0 ? static_cast<double>(floodIntervals) /
                                                         static_cast<double>(intervals)
                                                   : 0.0},
                   {"list", floods}};
    Json chattering = Json::array();
    uint64_t chatteringRecords = 0;
    size_t chatteringEvents = 0;
    for (const auto& [folded, stat] : f.ranked) {
        if (stat->chattering) {
            chatteringRecords += stat->count;
            if (chatteringEvents++ >= static_cast<size_t>(options.rows)) {
                continue;
            }
            chattering.push_back({{"text", text(*folded)},
                                  {"example", text(stat->example)},
                                  {"count", stat->count}});
        }
    }
    j["chattering"] = {
        {"events", chatteringEvents}, {"records", chatteringRecords}, {"list", chattering}};
    uint64_t topLoad = 0;
    Json top = Json::array();
    for (size_t i = 0; i < f.ranked.size(); ++i) {
        const EventStat& stat = *f.ranked[i].second;
        if (i < kLoadTop) {
            topLoad += stat.count;
        }
        if (i < kTopTexts) {
            top.push_back(
                {{"text", text(*f.ranked[i].first)},
                 {"example", text(stat.example)},
                 {"count", stat.count},
                 {"share", static_cast<double>(stat.count) / static_cast<double>(f.alarms)}});
        }
    }
    j["top10_share"] =
        f.alarms > 0 ? static_cast<double>(topLoad) / static_cast<double>(f.alarms) : 0.0;
    j["top_texts"] = top;
    auto counted = [&text, &options](const std::vector<Counted>& list) {
        Json out = Json::array();
        for (size_t i = 0; i < list.size() && i < static_cast<size_t>(options.rows); ++i) {
            out.push_back({{"name", text(list[i].name)}, {"count", list[i].count}});
        }
        return out;
    };
    j["nodes"] = counted(f.nodeList);
    j["modules"] = counted(f.moduleList);
    j["node_count"] = f.nodeList.size();
    j["module_count"] = f.moduleList.size();
    return j;
}

// ---- The page ------------------------------------------------------------------------------

// A text of the records as HTML: UTF-8, with the characters that mark up escaped.
void AppendHtml(std::string* out, std::string_view text) {
    std::string utf8;
    AppendUtf8Text(&utf8, text);
    for (char c : utf8) {
        switch (c) {
            case '&':
                *out += "&amp;";
                break;
            case '<':
                *out += "&lt;";
                break;
            case '>':
                *out += "&gt;";
                break;
            case '"':
                *out += "&quot;";
                break;
            case '\'':
                *out += "&#39;";
                break;
            default:
                out->push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
        }
    }
}

std::string Html(std::string_view text) {
    std::string out;
    AppendHtml(&out, text);
    return out;
}

// A JSON value as the page shows it: strings as they are, numbers with at most two decimals.
std::string Shown(const Json& value) {
    if (value.is_string()) {
        return Html(value.get<std::string>());
    }
    if (value.is_number_float()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", value.get<double>());
        return text;
    }
    return value.is_null() ? "-" : value.dump();
}

std::string Percent(const Json& share) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%%", share.get<double>() * 100);
    return text;
}

// Which rows a table keeps of how many, where --rows cuts it.
struct Kept {
    const char* which;  // "newest", "most frequent"
    uint64_t total;
    long rows;
};

// A table of the objects of a JSON array: one column a key; a table cut to its rows says so.
void AppendTable(std::string* page, const char* id, const Json& list,
                 const std::vector<std::pair<const char*, const char*>>& columns,
                 const Kept& kept) {
    *page += std::string("<table id=\"") + id + "\"><thead><tr>";
    for (const auto& [key, title] : columns) {
        *page += std::string("<th>") + title + "</th>";
    }
    *page += "</tr></thead><tbody>\n";
    for (const Json& item : list) {
        *page += "<tr>";
        for (const auto& [key, title] : columns) {
            const Json& value = item[key];
            *page += std::string("<td>") +
                     (std::string_view(key) == "share" ? Percent(value) : Shown(value)) + "</td>";
        }
        *page += "</tr>\n";
    }
    *page += "</tbody></table>\n";
    if (list.size() < kept.total) {
        *page += std::string("<p class=\"note\" id=\"") + id + "-kept\">The table holds the " +
                 kept.which + " " + std::to_string(list.size()) + " of " +
                 std::to_string(kept.total) + " (at most " + std::to_string(kept.rows) +
                 ", --rows).</p>\n";
    }
}

// Records per 10 minutes as SVG bars: an empty interval has none; a bar of a flood is marked.
void AppendChart(std::string* page, const Options& options, const Figures& f) {
    if (f.perInterval.empty()) {
        *page += "<p>No alarms in the records selected.</p>\n";
        return;
    }
    int64_t start = f.firstInterval;
    const int64_t end = f.lastInterval + 1;
    if (end - start > kChartIntervalsMax) {
        start = end - kChartIntervalsMax;
        *page += "<p>The chart shows the last 30 days of the range.</p>\n";
    }
    const int64_t n = end - start;
    const int64_t bar = std::max<int64_t>(1, 960 / n);
    const int64_t left = 48, top = 10, height = 200, bottom = 44;
    const int64_t width = left + n * bar + 60;
    uint64_t peak = 1;
    for (auto it = f.perInterval.lower_bound(start); it != f.perInterval.end(); ++it) {
        peak = std::max(peak, it->second);
    }
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "<div class=\"chart\"><svg id=\"chart\" width=\"%lld\" height=\"%lld\" "
                  "role=\"img\" aria-label=\"records per 10 minutes\">\n",
                  static_cast<long long>(width), static_cast<long long>(top + height + bottom));
    *page += buffer;
    for (const Flood& flood : f.floods) {
        const int64_t from = std::max(flood.first, start);
        if (flood.first + flood.intervals <= start) {
            continue;
        }
        std::snprintf(
            buffer, sizeof buffer,
            "<rect class=\"band\" x=\"%lld\" y=\"%lld\" width=\"%lld\" height=\"%lld\"/>\n",
            static_cast<long long>(left + (from - start) * bar), static_cast<long long>(top),
            static_cast<long long>((flood.first + flood.intervals - from) * bar),
            static_cast<long long>(height));
        *page += buffer;
    }
    // The axes, the largest count, and the flood's threshold.
    std::snprintf(buffer, sizeof buffer,
                  "<line class=\"axis\" x1=\"%lld\" y1=\"%lld\" x2=\"%lld\" y2=\"%lld\"/>\n"
                  "<text x=\"%lld\" y=\"%lld\" text-anchor=\"end\">%llu</text>\n"
                  "<text x=\"%lld\" y=\"%lld\" text-anchor=\"end\">0</text>\n",
                  static_cast<long long>(left), static_cast<long long>(top + height),
                  static_cast<long long>(left + n * bar), static_cast<long long>(top + height),
                  static_cast<long long>(left - 4), static_cast<long long>(top + 10),
                  static_cast<unsigned long long>(peak), static_cast<long long>(left - 4),
                  static_cast<long long>(top + height));
    *page += buffer;
    if (static_cast<uint64_t>(options.floodBegin) < peak) {
        const int64_t y = top + height - options.floodBegin * height / static_cast<int64_t>(peak);
        std::snprintf(buffer, sizeof buffer,
                      "<line class=\"limit\" x1=\"%lld\" y1=\"%lld\" x2=\"%lld\" y2=\"%lld\"/>"
                      "<text x=\"%lld\" y=\"%lld\">%ld</text>\n",
                      static_cast<long long>(left), static_cast<long long>(y),
                      static_cast<long long>(left + n * bar), static_cast<long long>(y),
                      static_cast<long long>(left + n * bar + 4), static_cast<long long>(y + 4),
                      options.floodBegin);
        *page += buffer;
    }
    // Labels with the full date, on whole hours or days, at least 110 pixels apart.
    static const int64_t kSteps[] = {1, 3, 6, 12, 18, 36, 72, 144, 288, 432, 1008, 2016};
    int64_t step = kSteps[std::size(kSteps) - 1];
    for (int64_t candidate : kSteps) {
        if (candidate * bar >= 110) {
            step = candidate;
            break;
        }
    }
    for (int64_t i = (start + step - 1) / step * step; i <= end; i += step) {
        const int64_t x = left + (i - start) * bar;
        const std::string when = MinuteText(i * kIntervalMinutes);
        std::snprintf(buffer, sizeof buffer,
                      "<line class=\"tick\" x1=\"%lld\" y1=\"%lld\" x2=\"%lld\" y2=\"%lld\"/>"
                      "<text x=\"%lld\" y=\"%lld\" text-anchor=\"middle\">%s<tspan x=\"%lld\" "
                      "dy=\"14\">%s</tspan></text>\n",
                      static_cast<long long>(x), static_cast<long long>(top + height),
                      static_cast<long long>(x), static_cast<long long>(top + height + 5),
                      static_cast<long long>(x), static_cast<long long>(top + height + 20),
                      when.substr(0, 10).c_str(), static_cast<long long>(x),
                      when.substr(11).c_str());
        *page += buffer;
    }
    size_t flood = 0;
    for (auto it = f.perInterval.lower_bound(start); it != f.perInterval.end(); ++it) {
        const auto [interval, count] = *it;
        while (flood < f.floods.size() &&
               f.floods[flood].first + f.floods[flood].intervals <= interval) {
            ++flood;
        }
        const bool flooded = flood < f.floods.size() && f.floods[flood].first <= interval;
        const int64_t h =
            std::max<int64_t>(1, static_cast<int64_t>(count) * height / static_cast<int64_t>(peak));
        const std::string from = MinuteText(interval * kIntervalMinutes);
        const std::string to = MinuteText((interval + 1) * kIntervalMinutes).substr(11);
        std::snprintf(
            buffer, sizeof buffer,
            "<rect class=\"bar%s\" x=\"%lld\" y=\"%lld\" width=\"%lld\" height=\"%lld\" "
            "data-start=\"%s\" data-count=\"%llu\"><title>%s to %s: %llu records%s"
            "</title></rect>\n",
            flooded ? " flood" : "", static_cast<long long>(left + (interval - start) * bar),
            static_cast<long long>(top + height - h),
            static_cast<long long>(bar > 2 ? bar - 1 : bar), static_cast<long long>(h),
            from.c_str(), static_cast<unsigned long long>(count), from.c_str(), to.c_str(),
            static_cast<unsigned long long>(count), flooded ? " (flood)" : "");
        *page += buffer;
    }
    *page += "</svg></div>\n";
}

// The newest records first, each read again from where it stands in its file.
void AppendRecords(std::string* page, const Options& options, const Figures& f,
                   const std::vector<Group>& groups) {
    *page +=
        "<p><label>Filter <input id=\"filter\" type=\"search\" "
        "placeholder=\"text, module, node or time\"></label> <span id=\"shown\">" +
        std::to_string(f.rows.size()) + "</span> of " + std::to_string(f.rows.size()) +
        " rows shown. The table holds the newest " + std::to_string(f.rows.size()) + " of " +
        std::to_string(f.records) + " records (at most " + std::to_string(options.rows) +
        ", --rows).</p>\n<table id=\"records\"><thead><tr><th>Time</th><th>Node</th>"
        "<th>Module</th><th>Text</th></tr></thead><tbody>\n";
    for (auto it = f.rows.rbegin(); it != f.rows.rend(); ++it) {
        const Group& group = groups[it->group];
        const DayFileEntry& e = it->entry;
        *page += "<tr><td>" + Timestamp(e.moment) + "</td><td>";
        AppendHtml(page, NodeOf(e, group));
        *page += "</td><td>";
        AppendHtml(page, e.module);
        *page += "</td><td>";
        for (size_t i = 0; i < e.texts.size(); ++i) {
            if (i > 0) {
                *page += " | ";
            }
            AppendHtml(page, e.texts[i]);
        }
        *page += e.cut ? " (cut)</td></tr>\n" : "</td></tr>\n";
    }
    *page += "</tbody></table>\n";
}

const char kStyle[] =
    "body{font:14px sans-serif;margin:1em 2em;color:#222}h1{font-size:20px}h2{font-size:16px;"
    "margin-top:1.6em}table{border-collapse:collapse;margin:.4em 0}td,th{border:1px solid #ccc;"
    "padding:2px 6px;text-align:left;vertical-align:top}th{background:#eee}.chart{overflow-x:"
    "auto}svg text{font:11px sans-serif;fill:#444}.bar{fill:#3a6ea5}.bar:hover{fill:#f90}"
    ".flood{fill:#c0392b}.band{fill:#fbe3e0}.axis,.tick{stroke:#444}.limit{stroke:#c0392b;"
    "stroke-dasharray:4 3}#errors{color:#c00;white-space:pre}.note{color:#555}";

// Filters the table by the text in the box; with ?selftest=TEXT in the page's address, fills the
// box with TEXT and writes the number of rows shown into #selftest.
const char kScript[] =
    "(function(){var box=document.getElementById('filter'),shown=document.getElementById("
    "'shown'),rows=document.querySelectorAll('#records tbody tr');function apply(){var q=box."
    "value.toLowerCase(),n=0;for(var i=0;i<rows.length;i++){var r=rows[i],ok=q===''||r."
    "textContent.toLowerCase().indexOf(q)>=0;r.style.display=ok?'':'none';if(ok)n++;}shown."
    "textContent=String(n);return n;}box.addEventListener('input',apply);var m=/[?&]selftest=("
    "[^&]*)/.exec(location.search);if(m){box.value=decodeURIComponent(m[1].replace(/\\+/g,' '));"
    "document.getElementById('selftest').textContent='selftest shown='+apply();}})();";

std::string Page(const Options& options, const Figures& f, const Json& j,
                 const std::vector<Group>& groups) {
    std::string page;
    page.reserve(1 << 20);
    page +=
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Event report"
        "</title><style>";
    page += kStyle;
    page +=
        "</style></head><body>\n<div id=\"errors\"></div><div id=\"selftest\"></div>\n"
        "<script>window.onerror=function(m){document.getElementById('errors').textContent+="
        "'script error: '+m+'\\n';};</script>\n<h1>Event report</h1>\n";
    const Json& rates = j["rates"];
    const Json& floods = j["floods"];
    const Json& chattering = j["chattering"];
    page += "<p>" + std::to_string(f.records) + " records from " + Shown(j["first"]) + " to " +
            Shown(j["last"]) + "; " + std::to_string(f.opens) + " opens of the log, " +
            std::to_string(f.cut) + " cut records, " + std::to_string(f.unparsed) +
            " unparsed entries. ";
    if (options.alarmModules.empty() && options.alarmNodes.empty()) {
        page += "Every record counts as an alarm.</p>\n";
    } else {
        page += std::to_string(f.alarms) + " count as alarms: those of";
        for (const Json& m : j["alarms"]["modules"]) {
            page += " module " + Shown(m);
        }
        for (const Json& n : j["alarms"]["nodes"]) {
            page += " node " + Shown(n);
        }
        page += ".</p>\n";
    }
    page += "<h2>Alarms per 10 minutes</h2>\n";
    AppendChart(&page, options, f);
    page += "<p class=\"note\">Floods in red: from an interval of more than " +
            std::to_string(options.floodBegin) + " alarms to the first of fewer than " +
            std::to_string(options.floodEnd) + ". Hover a bar for its interval and count.</p>\n";
    page +=
        "<h2>Rates against the guidelines</h2>\n<p class=\"note\">About 150 alarms a day and 1 "
        "per 10 minutes are very likely acceptable to an operator, 300 and 2 the most "
        "manageable.</p>\n<table id=\"rates\"><tr><th>Rate</th><th>Value</th><th>Against the "
        "guidelines</th></tr>\n<tr><td>Alarms per day, on average over " +
        Shown(rates["days"]) + " days</td><td>" + Shown(rates["average_per_day"]) + "</td><td>" +
        Shown(rates["average_per_day_verdict"]) +
        "</td></tr>\n<tr><td>Alarms per 10 minutes, on average over " + Shown(rates["intervals"]) +
        " intervals</td><td>" + Shown(rates["average_per_10_minutes"]) + "</td><td>" +
        Shown(rates["average_per_10_minutes_verdict"]) +
        "</td></tr>\n<tr><td>Alarms in the busiest 10 minutes</td><td>" +
        Shown(rates["peak_per_10_minutes"]) + "</td><td></td></tr>\n</table>\n";
    AppendTable(&page, "days", rates["per_day"],
                {{"date", "Day"}, {"count", "Alarms"}, {"verdict", "Against the guidelines"}},
                Kept{"newest", f.perDay.size(), options.rows});
    page += "<h2>Floods</h2>\n<p id=\"flood-summary\">Floods: " + Shown(floods["count"]) + ", " +
            Shown(floods["minutes"]) + " minutes in all, " + Percent(floods["share_of_time"]) +
            " of the time.</p>\n";
    AppendTable(&page, "floods", floods["list"],
                {{"start", "Began"},
                 {"end", "Ended"},
                 {"minutes", "Minutes"},
                 {"peak_per_10_minutes", "Peak per 10 minutes"},
                 {"records", "Alarms"}},
                Kept{"newest", f.floods.size(), options.rows});
    page += "<h2>Chattering events</h2>\n<p class=\"note\">The same event " +
            std::to_string(kChatterCount) +
            " or more times within a minute: " + Shown(chattering["events"]) + " events, " +
            Shown(chattering["records"]) + " alarms.</p>\n";
    AppendTable(&page, "chattering", chattering["list"],
                {{"text", "Event"}, {"example", "Example"}, {"count", "Alarms"}},
                Kept{"most frequent", chattering["events"].get<uint64_t>(), options.rows});
    page += "<h2>The most frequent events</h2>\n<p>The 10 most frequent events carry " +
            Percent(j["top10_share"]) +
            " of the alarms. Numbers in a text are folded to #: \"Pump 3 started\" and \"Pump 4 "
            "started\" are one event.</p>\n";
    AppendTable(
        &page, "top", j["top_texts"],
        {{"text", "Event"}, {"example", "Example"}, {"count", "Alarms"}, {"share", "Share"}},
        Kept{"most frequent", j["top_texts"].size(), static_cast<long>(kTopTexts)});
    page += "<h2>Nodes</h2>\n";
    AppendTable(&page, "nodes", j["nodes"], {{"name", "Node"}, {"count", "Records"}},
                Kept{"most frequent", f.nodeList.size(), options.rows});
    page += "<h2>Modules</h2>\n";
    AppendTable(&page, "modules", j["modules"], {{"name", "Module"}, {"count", "Records"}},
                Kept{"most frequent", f.moduleList.size(), options.rows});
    page += "<h2>Records, newest first</h2>\n";
    AppendRecords(&page, options, f, groups);
    page += "<script>";
    page += kScript;
    page += "</script>\n</body></html>\n";
    return page;
}

// Writes the whole text to the file at path. 0, or the system's error.
uint32_t WriteWholeFile(const std::string& path, const std::string& text) {
    OsRawFile file = OsRawOpen(path.c_str(), kOsRawWriteData, kOsRawShareRead, kOsRawCreateAlways);
    if (file == kOsRawNone) {
        const uint32_t error = OsLastError();
        return error != 0 ? error : 5;
    }
    for (size_t at = 0; at < text.size();) {
        const size_t chunk = std::min<size_t>(text.size() - at, 1 << 20);
        uint32_t wrote = 0;
        if (OsRawWrite(file, text.data() + at, static_cast<uint32_t>(chunk), &wrote) == 0 ||
            wrote == 0) {
            const uint32_t error = OsLastError();
            OsRawClose(file);
            return error != 0 ? error : 5;
        }
        at += wrote;
    }
    return OsRawClose(file) != 0 ? 0 : OsLastError();
}

}  // namespace

int ReportCommand(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    if (parsed >= 0) {
        return parsed;
    }
    std::vector<Group> groups;
    bool listed = false;
    OpenEntries("report", options.entries, &groups, &listed);
    Figures figures;
    Collector collector{options, figures, {}, {}, INT64_MIN, nullptr, nullptr};
    ForEachSelected(groups, options.entries,
                    [&collector](size_t g, Group& group) { collector.Take(g, group); });
    Derive(options, figures);
    const Json j = FiguresJson(options, figures);
    if (options.json) {
        const std::string text = j.dump(2) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    if (!options.htmlPath.empty() || !options.json) {
        const std::string page = Page(options, figures, j, groups);
        if (options.htmlPath.empty()) {
            std::fwrite(page.data(), 1, page.size(), stdout);
        } else if (const uint32_t error = WriteWholeFile(options.htmlPath, page); error != 0) {
            std::fprintf(stderr, "tarvo-eventlog: report: cannot write \"%s\": %s\n",
                         options.htmlPath.c_str(), SystemMessage(error).c_str());
            return kToolFailed;
        }
    }
    std::fflush(stdout);
    return std::ferror(stdout) || FailuresOf(groups) > 0 ? kToolFailed : 0;
}

}  // namespace tarvo
