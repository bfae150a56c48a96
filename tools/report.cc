// tarvo-eventlog report: the figures of alarm management over the entries selected (records per
// 10 minutes and per day against the guidelines of the process industry, floods, chattering,
// fleeting and standing alarms, the most frequent alarms, the priorities), as one self-contained
// HTML page or as JSON.
//
// The records that count as alarms (with the alarm list, the activations of its alarm class;
// without it, every record, or those of the modules and nodes named) make the rates, the floods
// and the alarms (a tag and condition of the list, or one exact text); the counts per node and
// module, the first and last record and the table are of every record selected. Moments are the
// writer's local wall clock, as the files hold them: an interval is ten minutes of that clock; only
// chattering is reckoned in the moments that the files' order gives the records (reader/moments.h),
// so that neither a clock set back nor the hour repeated in autumn makes an event chatter. Every
// table holds --rows rows at most, and the work follows the records, never the calendar between
// them.
#include "tools/report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// An interval's number is the wall clock's minutes since 1970 divided by this, so intervals begin
// at :00, :10 and so on, and 144 of them make a day.
constexpr int64_t kIntervalMinutes = 10;
// 4320 intervals. At the narrowest bar of one pixel the chart is then 48 + 4320 + 90 = 4458 pixels
// wide.
constexpr int64_t kChartIntervalsMax = 30 * 144;  // the chart shows the last 30 days at most
constexpr size_t kLoadTop = 10;              // the most frequent alarms, listed with their share
constexpr int kChatterCount = 3;             // occurrences of one event...
constexpr int64_t kChatterSeconds = 60;      // ...within this many seconds
constexpr int64_t kStandingSeconds = 86400;  // an alarm active longer than this stands
// The guide's shares of the alarms by priority: the lowest level, the next, all above.
constexpr double kPriorityGuide[3] = {0.80, 0.15, 0.05};

// The guidelines' rates of alarms an operator can take: per day and per 10 minutes.
constexpr double kDayAcceptable = 150, kDayManageable = 300;
// Compared with averages, which have fractions, but also cast to whole counts for the chart's
// guide lines: they have to stay whole numbers for the lines to stand where the verdicts change.
constexpr double kIntervalAcceptable = 1, kIntervalManageable = 2;

// The numbers below hold their defaults or what ParseWholeNumber took, which is 0 or more. The
// casts to size_t and uint64_t further down rely on that; a negative value would turn into a huge
// one.
struct Options {
    EntryOptions entries;
    std::string htmlPath;
    bool json = false;
    std::vector<std::string> alarmModules, alarmNodes;
    long floodBegin = 10;      // a flood begins with an interval of more records than this
    long floodEnd = 5;         // and ends with one of fewer than this
    long rows = 2000;          // each table's rows at most
    long fleetingSeconds = 5;  // an alarm back to normal within this many seconds is fleeting
};

// The text repeats figures that the constants above and the defaults of Options hold (10 alarms, 3
// activations within 60 s, 2000 rows). They are written out by hand, so a change there has to be
// made here too.
void PrintHelp() {
    std::fputs(
        "usage: tarvo-eventlog report [OPTION]... [FILE]...\n"
        "The figures of alarm management over the records of day files: alarms per 10 minutes\n"
        "(a chart), per day and per 10 minutes against the guidelines (about 150 a day and 1 per\n"
        "10 minutes very likely acceptable, 300 and 2 the most manageable), floods, the 10 most\n"
        "frequent alarms and their share, chattering alarms (3 or more activations of one alarm\n"
        "within 60 s), counts per node and module, the first and last record, the cut and\n"
        "unparsed entries, and a table of the newest records with a filter. With the alarm list\n"
        "(--alarms FILE, see docs/ALARMS.md) every record is classified, an alarm is a tag and\n"
        "condition, and the page adds fleeting and standing alarms and the priorities per day\n"
        "against the guide (about 80 % low, 15 % medium, 5 % high). Without it nothing is\n"
        "classified: every record counts as an alarm, and one alarm is one exact text.\n"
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
        "      --fleeting SECONDS  an alarm back to normal within SECONDS is fleeting (default 5)\n"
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

// Stores one of the report's own options. It gives -1 to go on, or the exit status that ToolUsage
// gives for a bad value, as ParseCommandLine asks of its callback.
int TakeOption(int c, const std::string& value, Options* options) {
    // The order matters: ParseOptions names these values by number, from kOwnOptionFirst to
    // kOwnOptionFirst + 6. An entry put in between here shifts the later ones away from their
    // names there.
    enum {
        kHtml = kOwnOptionFirst,
        kAlarmModule,
        kAlarmNode,
        kFloodBegin,
        kFloodEnd,
        kRows,
        kFleeting
    };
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
        case kRows:
        case kFleeting: {
            // The four options with a number differ only in where the value goes and in the name
            // an error shows, so both are chosen by c and the reading is shared.
            long* slot = c == kFloodBegin ? &options->floodBegin
                         : c == kFloodEnd ? &options->floodEnd
                         : c == kRows     ? &options->rows
                                          : &options->fleetingSeconds;
            if (!ParseWholeNumber(value, slot)) {
                const char* name = c == kFloodBegin ? "--flood-begin"
                                   : c == kFloodEnd ? "--flood-end"
                                   : c == kRows     ? "--rows"
                                                    : "--fleeting";
                return ToolUsage(
                    "report", std::string(name) + ": not a whole number from 0: \"" + value + "\"");
            }
            return -1;
        }
        default:
            return -1;  // none other comes
    }
}

// The table pairs each long name with the number that TakeOption switches on: "rows" is
// kOwnOptionFirst + 5, the sixth of its enum. The selection's options land in options->entries,
// the report's own in the fields beside it, by way of the lambda.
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
                               {"fleeting", required_argument, nullptr, kOwnOptionFirst + 6},
                           },
                           "o:",
                           PrintHelp};
    return ParseCommandLine(
        line, argc, argv, &options->entries,
        [options](int c, const std::string& value) { return TakeOption(c, value, options); });
}

// ---- The figures ---------------------------------------------------------------------------

// One alarm: a tag and condition of the alarm list, or without a list one exact text.
struct AlarmStat {
    // Without a list tag holds the whole text and condition stays empty.
    std::string tag, condition;
    // An index into the list's levels, lowest first; -1 when no level is known, as without a list.
    int priority = -1;
    bool returnKnown = false;  // the list names its return to normal
    uint64_t count = 0;        // activations
    uint64_t returns = 0, fleeting = 0;
    // The older of the two comes first; INT64_MIN stands for an activation that has not happened
    // yet.
    int64_t before[2] = {INT64_MIN, INT64_MIN};  // the moments of its two last activations
    bool chattering = false;
    // Set only for alarms whose return is known, for without one nothing would end the activation.
    bool active = false, standing = false;
    int64_t since = 0;    // the moment of the activation that stands, while active
    int64_t longest = 0;  // seconds of its longest activation that returned
};

// A run of intervals from first up to, but not including, first + intervals; peak is the count of
// its fullest interval and records the sum over them.
struct Flood {
    int64_t first = 0;  // interval numbers
    int64_t intervals = 0;
    uint64_t peak = 0, records = 0;
};

struct Counted {
    std::string name;
    uint64_t count;
};

// What one pass over the records gathers. Collector::Take fills the upper fields record by record,
// Derive the lower ones once at the end. Since ranked then points into events, a Figures that was
// derived must not be copied, nor its events added to or removed, while ranked is in use.
struct Figures {
    uint64_t records = 0, opens = 0, unparsed = 0, cut = 0, alarms = 0;
    bool any = false;
    DayFileMoment first{}, last{};
    std::unordered_map<std::string, uint64_t> nodes, modules;
    // An ordered map, because Derive and the chart walk the intervals in time. Intervals without
    // alarms have no entry, so a long quiet span costs nothing.
    std::map<int64_t, uint64_t> perInterval;     // interval number: alarms
    std::map<int64_t, int64_t> firstOfInterval;  // interval number: its first alarm's wall second
    std::map<int64_t, uint64_t> perDay;          // days since 1970: alarms
    // The key is the tag, a separator and the condition, or the text alone without a list.
    std::unordered_map<std::string, AlarmStat> events;  // tag and condition: the alarm
    uint64_t classes[5] = {};  // of the list's classes, and the unclassified last
    uint64_t returns = 0;      // records of an alarm's return to normal
    std::map<int64_t, std::vector<uint64_t>> priorityPerDay;  // days since 1970: per level
    std::vector<KeptEntry> rows;  // a ring of the newest records, each with its own bytes
    // The slot to overwrite next once the ring is full, which is its oldest row.
    size_t rowNext = 0;
    // Derived at the end:
    std::vector<Flood> floods;
    std::vector<const AlarmStat*> ranked;
    std::vector<Counted> nodeList, moduleList;
    // The defaults make the number of intervals, last - first + 1, come to 0 when there are no
    // alarms.
    int64_t firstInterval = 0, lastInterval = -1;
};

// Minutes since 1970 with the wall clock read as if it were universal, so no time zone enters the
// counts. 2024-03-05 10:02 is day 19787 and gives 19787 * 1440 + 602 = 28493882, which lies in
// interval 2849388.
int64_t MinutesOf(const DayFileMoment& m) {
    return DaysOfDate(m.year, m.month, m.day) * 1440 + m.hour * 60 + m.minute;
}

// "YYYY-MM-DD hh:mm" of a minute count since 1970 of the local clock.
std::string MinuteText(int64_t minutes) {
    // IsoUtc only writes the seconds out as a date, without shifting them, so the wall clock comes
    // back as it went in. The first 16 characters end with the minutes, and the 'T' at place 10
    // becomes a space.
    std::string text = IsoUtc(minutes * 60).substr(0, 16);
    text[10] = ' ';
    return text;
}

// "UTC+01:00": how far the local clock of this machine's zone is ahead of the universal clock
// at a wall-clock minute (since 1970, as if universal). Of the hour that repeats when the
// clocks go back, its first pass; of a time the clocks skipped, the hour before's.
std::string UtcOffset(int64_t minutes) {
    // The minute is taken apart into a local time, the system is asked for the universal seconds
    // of it, and the offset is the difference of the two.
    OsLocalTime local{};
    // Rounds down for minutes before 1970 too, where plain division would round towards zero: -1
    // gives day -1, and the minute of that day is then 1439.
    const int64_t days = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
    const std::string date = IsoUtc(days * 86400);
    // The date has its year, month and day at places 0, 5 and 8; atoi stops at the hyphen or the
    // 'T' behind each.
    local.year = static_cast<int16_t>(std::atoi(date.c_str()));
    local.month = static_cast<int16_t>(std::atoi(date.c_str() + 5));
    local.day = static_cast<int16_t>(std::atoi(date.c_str() + 8));
    const int64_t ofDay = minutes - days * 1440;
    local.hour = static_cast<int16_t>(ofDay / 60);
    local.minute = static_cast<int16_t>(ofDay % 60);
    int64_t utc[2] = {};
    int64_t wall = minutes * 60;
    if (OsLocalTimeToUtc(local, utc) == 0) {
        // A time the clocks skipped has no universal time. The same minute an hour earlier is
        // asked for instead, and wall goes back by the same hour so that the difference still
        // fits. If that has none either, the text is a bare "UTC".
        local.hour = static_cast<int16_t>(local.hour > 0 ? local.hour - 1 : 0);
        wall -= 3600;
        if (OsLocalTimeToUtc(local, utc) == 0) {
            return "UTC";
        }
    }
    // A wall clock at 10:00 whose universal time is 09:00 is 60 minutes ahead: "UTC+01:00". The
    // sign is written apart from the digits, so -210 gives "UTC-03:30" and no sign turns up in the
    // minutes.
    const int64_t ahead = (wall - utc[0]) / 60;
    char text[24];
    std::snprintf(text, sizeof text, "UTC%c%02lld:%02lld", ahead < 0 ? '-' : '+',
                  static_cast<long long>((ahead < 0 ? -ahead : ahead) / 60),
                  static_cast<long long>((ahead < 0 ? -ahead : ahead) % 60));
    return text;
}

// A wall-clock minute with its offset: "2024-03-05 10:00 UTC+01:00".
std::string MinuteWithOffset(int64_t minutes) {
    return MinuteText(minutes) + " " + UtcOffset(minutes);
}

std::string Timestamp(const DayFileMoment& m) {
    std::string text = IsoLocal(m);
    text[10] = ' ';
    return text;
}

// With no names given, every record passes; otherwise one matching module or node is enough. With
// an alarm list this comes on top of the class, and it holds for returns to normal as well as for
// activations.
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

// Carries one pass over the selected entries into a Figures. Take has to be called in the order
// the entries are read, because chattering, activity and the ring of rows depend on what came
// before. Both places that make one list the members' values in braces by position, so a member
// moved or put in between has to be matched there.
struct Collector {
    const Options& options;
    Figures& f;
    // A buffer kept between records, like nodeName, so that a lookup need not allocate a new
    // string for every record.
    std::string key;
    std::string nodeName;
    AlarmVerdict verdict;
    int64_t lastInterval = INT64_MIN;
    // These point into the maps of f at the entries of the last alarm's interval and day. A
    // std::map leaves its elements where they are when others are added, so they hold while
    // nothing is erased.
    uint64_t* lastIntervalCount = nullptr;
    int64_t* lastIntervalFirst = nullptr;
    uint64_t* lastDayCount = nullptr;
    std::vector<uint64_t>* lastDayPriorities = nullptr;

    // Opens and unparsed entries are counted and dropped. Every other entry goes into the totals,
    // the nodes, the modules and the rows; only then do the class and the names decide whether it
    // goes on into the alarms.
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
        // First and last are the least and greatest wall-clock moments, not the first and last
        // read: after a clock was set back the two differ. Of equal moments, first keeps the one
        // read earlier and last the one read later.
        if (!f.any || KeyOf(e.moment) < KeyOf(f.first)) {
            f.first = e.moment;
        }
        if (!f.any || KeyOf(e.moment) >= KeyOf(f.last)) {
            f.last = e.moment;
        }
        f.any = true;
        nodeName.assign(NodeOf(e, group));
        ++f.nodes[nodeName];
        // The same buffer serves for the module's name, since the node is already counted.
        nodeName.assign(e.module);
        ++f.modules[nodeName];
        // With no rows wanted the ring stays empty, and the step below would divide by its size of
        // 0.
        if (options.rows > 0) {
            KeptEntry* row = nullptr;
            if (f.rows.size() < static_cast<size_t>(options.rows)) {
                row = &f.rows.emplace_back();
            } else {
                // With 3 rows, records 1 to 5 leave the slots holding 4, 5, 3 and rowNext at 2,
                // the oldest; Derive later turns them into 3, 4, 5.
                row = &f.rows[f.rowNext];
                f.rowNext = (f.rowNext + 1) % f.rows.size();
            }
            row->group = g;
            // A plain pointer to a file that the group owns, so the groups have to live as long as
            // the rows.
            row->source = group.files[group.current].get();
            KeepEntry(e, row);
        }
        // The first text alone decides the class and the identity of the alarm; further texts are
        // only shown in the table.
        const std::string_view text = e.texts.empty() ? std::string_view() : e.texts[0];
        const AlarmList* list = options.entries.alarms.get();
        const AlarmRule* rule = nullptr;
        if (list != nullptr) {
            ClassifyRecord(*list, e.module, text, &verdict);
            rule = verdict.rule;
            // The class serves as the index, with 4 for a record that no rule matched. Records of
            // another class than alarm end here: they are counted by class but enter no rate.
            ++f.classes[rule != nullptr ? static_cast<size_t>(rule->cls) : 4];
            if (rule == nullptr || rule->cls != AlarmClass::kAlarm) {
                return;
            }
        }
        if (!CountsAsAlarm(options, e, group)) {
            return;
        }
        key.assign(rule != nullptr ? std::string_view(verdict.tag) : text);
        if (rule != nullptr) {
            // The separator keeps tag and condition apart: without it tag "AB" with condition "C"
            // and tag "A" with condition "BC" would be one alarm.
            key.push_back('\x1f');
            key += rule->condition;
        }
        // The moments for chattering, fleeting and standing come from the files' order; the counts
        // per interval and day below use the wall clock of e.moment.
        const int64_t second = group.entryUtc;
        if (rule != nullptr && rule->state == AlarmState::kNormal) {
            ++f.returns;
            // Looked up with find, not with [], so that a return whose activation lies outside the
            // selection makes no alarm with a count of 0.
            const auto found = f.events.find(key);
            if (found != f.events.end()) {
                Return(found->second, second);
            }
            return;
        }
        ++f.alarms;
        const int64_t minutes = MinutesOf(e.moment);
        const int64_t interval = minutes / kIntervalMinutes;
        // Neighbouring alarms tend to share an interval, so the maps are searched only when it
        // changes.
        if (interval != lastInterval) {  // an interval lies within one day
            lastInterval = interval;
            lastIntervalCount = &f.perInterval[interval];
            // A new interval starts with the greatest value, so the minimum taken below accepts
            // its first alarm whatever the time.
            lastIntervalFirst = &f.firstOfInterval.try_emplace(interval, INT64_MAX).first->second;
            lastDayCount = &f.perDay[minutes / 1440];
            // The day may have changed with the interval. Its priorities are looked up further
            // down, when an alarm with a level comes, so a day without one gets no entry.
            lastDayPriorities = nullptr;
        }
        *lastIntervalFirst = std::min(*lastIntervalFirst, minutes * 60 + e.moment.second);
        ++*lastDayCount;
        ++*lastIntervalCount;
        AlarmStat& stat = f.events[key];
        // The first activation fixes the tag, condition and priority of the alarm; later ones only
        // raise the count.
        if (stat.count++ == 0) {
            stat.tag.assign(rule != nullptr ? std::string_view(verdict.tag) : text);
            if (rule != nullptr) {
                stat.condition = rule->condition;
                stat.priority = rule->priority;
                stat.returnKnown = rule->returnKnown;
            }
        }
        // Counted by the priority of the rule that matched this record. An alarm without a level
        // is left out here, so a day's priorities may add up to fewer than its alarms.
        if (rule != nullptr && rule->priority >= 0) {
            if (lastDayPriorities == nullptr) {
                lastDayPriorities = &f.priorityPerDay[minutes / 1440];
                // For a new day this makes one zero per level; for a day met before, the size is
                // already right and the counts stay.
                lastDayPriorities->resize(list->levels.size());
            }
            ++(*lastDayPriorities)[static_cast<size_t>(rule->priority)];
        }
        // An activation that repeats while the alarm is active does not move its start: active at
        // 0 s, again at 50 s and normal at 60 s makes 60 seconds, not 10.
        if (stat.returnKnown && !stat.active) {
            stat.active = true;
            stat.since = second;
        }
        // Three activations in their order within the minute, whatever returned the alarm
        // between them: a moment before the one before (a clock set back) starts the count anew.
        static_assert(kChatterCount == 3, "the two activations before are kept");
        // Moments 0, 30 and 60 chatter, as 60 - 0 is within 60 seconds; 0, 30 and 61 do not. The
        // window slides with each activation, so a burst is found wherever it begins, and the mark
        // once set stays.
        if (stat.before[0] != INT64_MIN && stat.before[0] <= stat.before[1] &&
            stat.before[1] <= second && second - stat.before[0] <= kChatterSeconds) {
            stat.chattering = true;
        }
        stat.before[0] = stat.before[1];
        stat.before[1] = second;
    }

    // An alarm back to normal at the moment second: fleeting when it stood no longer than
    // --fleeting, standing when it stood longer than a day.
    void Return(AlarmStat& stat, int64_t second) const {
        // A return counts even when the alarm is not active, as with two returns in a row, but
        // then there is no span to measure.
        ++stat.returns;
        if (!stat.active) {
            return;
        }
        stat.active = false;
        const int64_t stood = second - stat.since;
        // After a clock set back, stood may be negative. It then leaves longest as it was and
        // counts neither as fleeting nor as standing.
        stat.longest = std::max(stat.longest, stood);
        if (stood >= 0 && stood <= options.fleetingSeconds) {
            ++stat.fleeting;
        }
        // Exactly 86400 seconds is not yet standing. The mark stays although this activation is
        // over, so the list also holds alarms that are back to normal.
        if (stood > kStandingSeconds) {
            stat.standing = true;
        }
    }
};

// The map gives its entries in no fixed order. Sorting equal counts by name makes the same records
// give the same table on every run.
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

// Turns the counts into floods, rankings and an ordered ring of rows. It runs once, after the last
// Take and before FiguresJson: a second run would add the floods and the ranking again.
void Derive(const Options& options, Figures& f) {
    if (!f.perInterval.empty()) {
        f.firstInterval = f.perInterval.begin()->first;
        f.lastInterval = f.perInterval.rbegin()->first;
    }
    // Floods: from an interval of more than floodBegin alarms to the first of fewer than floodEnd.
    // The intervals without alarms between two that hold some begin no flood; they end one
    // unless floodEnd is 0, which no count is below.
    bool inFlood = false;
    // One before the first interval, so that the first one has no empty intervals before it.
    int64_t previous = f.firstInterval - 1;
    for (const auto& [i, count] : f.perInterval) {
        // The intervals without an entry between two that have one: from 5 to 8 there are 8 - 5 -
        // 1 = 2.
        const int64_t empty = i - previous - 1;
        previous = i;
        if (inFlood && empty > 0) {
            if (options.floodEnd > 0) {
                // The gap ends the flood where it stood, without adding to its length. The
                // interval after the gap is then free to begin a new flood below.
                inFlood = false;
            } else {
                f.floods.back().intervals += empty;
            }
        }
        // With the defaults, counts of 12, 6 and 4 begin a flood at 12, keep it at 6 and end it at
        // 4: two intervals, a peak of 12 and 18 alarms. The gap between the two limits keeps a
        // count that wavers around 10 from making many short floods.
        if (inFlood && count < static_cast<uint64_t>(options.floodEnd)) {
            inFlood = false;
        } else if (!inFlood && count > static_cast<uint64_t>(options.floodBegin)) {
            inFlood = true;
            // Begun with a length of 0, for the step below counts this interval as it does the
            // later ones.
            f.floods.push_back(Flood{i, 0, 0, 0});
        }
        if (inFlood) {
            Flood& flood = f.floods.back();
            ++flood.intervals;
            flood.peak = std::max(flood.peak, count);
            flood.records += count;
        }
    }
    // An alarm still active after the last record stands, however short its time so far. The loop
    // takes the elements by reference, because the mark is set in place and ranked keeps their
    // addresses.
    for (auto& [key, stat] : f.events) {
        stat.standing = stat.standing || (stat.returnKnown && stat.active);  // at the span's end
        f.ranked.push_back(&stat);
    }
    // Two alarms differ in tag or condition, so ties in the count still have one order, and the
    // lists cut to --rows come out the same each time.
    std::sort(f.ranked.begin(), f.ranked.end(), [](const AlarmStat* a, const AlarmStat* b) {
        return a->count != b->count ? a->count > b->count
               : a->tag != b->tag   ? a->tag < b->tag
                                    : a->condition < b->condition;
    });
    f.nodeList = Ranked(f.nodes);
    f.moduleList = Ranked(f.modules);
    // The ring of rows from its oldest on.
    std::rotate(f.rows.begin(), f.rows.begin() + static_cast<ptrdiff_t>(f.rowNext), f.rows.end());
}

// Both limits belong to the better verdict: 150 a day is very likely acceptable, 300 the maximum
// manageable, 301 over it.
const char* Verdict(double rate, double acceptable, double manageable) {
    return rate <= acceptable   ? "very likely acceptable"
           : rate <= manageable ? "maximum manageable"
                                : "over the maximum manageable";
}

// The alarms of one day or of all by the guide's three bands of priority: counts per level, and
// each band's share against the guide's.
Json PriorityBands(const AlarmList& list, const std::vector<uint64_t>& counts) {
    uint64_t total = 0, bands[3] = {};
    Json perLevel = Json::object();
    for (size_t i = 0; i < list.levels.size(); ++i) {
        const uint64_t n = i < counts.size() ? counts[i] : 0;
        total += n;
        // The third level and those above it share the last band. Four levels with 80, 15, 3 and 2
        // alarms give the bands 80, 15 and 5, whose shares of 0.80, 0.15 and 0.05 are just within
        // the guide.
        bands[std::min<size_t>(i, 2)] += n;
        perLevel[list.levels[i]] = n;
    }
    Json shares = Json::array();
    bool within = true;
    for (size_t b = 0; b < 3; ++b) {
        // Without alarms the shares are 0 rather than a division by zero, and the verdict below
        // says so instead of judging them.
        const double share =
            total > 0 ? static_cast<double>(bands[b]) / static_cast<double>(total) : 0.0;
        shares.push_back(share);
        // The low band is held to at least its share, those above to at most theirs.
        within = within && (b == 0 ? share >= kPriorityGuide[b] : share <= kPriorityGuide[b]);
    }
    return {{"alarms", total},
            {"counts", perLevel},
            {"band_shares", shares},
            {"verdict", total == 0 ? "no alarms"
                        : within   ? "within the guide"
                                   : "off the guide"}};
}

Json PrioritiesJson(const AlarmList& list, const Figures& f, size_t rows) {
    Json bands = Json::array();
    for (size_t b = 0; b < 3; ++b) {
        Json levels = Json::array();
        // Band 0 names level 0, band 1 level 1, band 2 the rest. A list with fewer than three
        // levels leaves the upper bands without names.
        for (size_t i = b; i < list.levels.size() && (b == 2 || i == b); ++i) {
            levels.push_back(list.levels[i]);
        }
        bands.push_back({{"levels", levels}, {"guide", kPriorityGuide[b]}});
    }
    // Summed over every day before the list of days is cut, so the total does not depend on
    // --rows.
    std::vector<uint64_t> all(list.levels.size());
    Json perDay = Json::array();
    for (const auto& [day, counts] : f.priorityPerDay) {
        for (size_t i = 0; i < counts.size() && i < all.size(); ++i) {
            all[i] += counts[i];
        }
        Json one = PriorityBands(list, counts);
        one["date"] = IsoUtc(day * 86400).substr(0, 10);
        perDay.push_back(one);
    }
    if (perDay.size() > rows) {  // the newest days
        perDay.erase(perDay.begin(), perDay.end() - static_cast<ptrdiff_t>(rows));
    }
    return {{"levels", list.levels},
            {"bands", bands},
            {"total", PriorityBands(list, all)},
            {"per_day", perDay}};
}

// "2024-03-05T10:02:13": the first alarm of an interval, as the wall clock shows it.
std::string FirstAlarm(const Figures& f, int64_t interval) {
    const auto found = f.firstOfInterval.find(interval);
    if (found == f.firstOfInterval.end()) {
        return std::string();
    }
    return IsoUtc(found->second).substr(0, 19);
}

// The figures that the page and the JSON both give.
Json FiguresJson(const Options& options, const Figures& f) {
    // Names, tags and paths go through this before they enter the JSON, because the library throws
    // when it writes out a string that is not UTF-8.
    auto text = [](std::string_view t) {
        std::string out;
        AppendUtf8Text(&out, t);
        return out;
    };
    // The whole range from the first interval with alarms to the last, the empty ones between
    // included; the averages divide by it. The days are reckoned the same way from the days with
    // alarms, not from the first and last record.
    const int64_t intervals = f.lastInterval - f.firstInterval + 1;
    const int64_t days =
        f.perDay.empty() ? 0 : f.perDay.rbegin()->first - f.perDay.begin()->first + 1;
    Json j;
    j["entries"] = {
        {"records", f.records}, {"opens", f.opens}, {"unparsed", f.unparsed}, {"cut", f.cut}};
    // An empty Json is null, which the page shows as "-".
    j["first"] = f.any ? Json(IsoLocal(f.first)) : Json();
    j["first_utc_offset"] = f.any ? Json(UtcOffset(MinutesOf(f.first))) : Json();
    j["last"] = f.any ? Json(IsoLocal(f.last)) : Json();
    j["last_utc_offset"] = f.any ? Json(UtcOffset(MinutesOf(f.last))) : Json();
    Json alarms = {{"records", f.alarms}, {"modules", Json::array()}, {"nodes", Json::array()}};
    for (const std::string& m : options.alarmModules) {
        alarms["modules"].push_back(text(m));
    }
    for (const std::string& n : options.alarmNodes) {
        alarms["nodes"].push_back(text(n));
    }
    j["alarms"] = alarms;
    Json classification = {
        {"list", options.entries.alarms ? Json(text(options.entries.alarms->path)) : Json()},
        {"classified", options.entries.alarms != nullptr}};
    // These keys are the names AlarmClassName gives, and Page looks the counts up by the same
    // words, so a renamed class has to be changed in both places. Without a list they are missing,
    // not 0.
    if (options.entries.alarms) {
        for (size_t c = 0; c < 4; ++c) {
            classification[AlarmClassName(static_cast<AlarmClass>(c))] = f.classes[c];
        }
        classification["unclassified"] = f.classes[4];
        classification["returns"] = f.returns;
    }
    j["classification"] = classification;
    // The lists of the newest: the entries of the end.
    const auto newest = [&options](const auto& list) {
        // With 2500 entries and 2000 rows the walk starts at the entry with index 500; with fewer
        // entries than rows it starts at the first. It serves the maps as well as the vector of
        // floods, all of which run in time.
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
    int64_t busiest = 0;  // the first of the busiest intervals
    // Only a greater count replaces the one held, so of equal intervals the earliest is named. A
    // peak of 0 means no alarms, and the busiest interval is then null.
    for (const auto& [interval, count] : f.perInterval) {
        if (count > peak) {
            peak = count;
            busiest = interval;
        }
    }
    // Quiet days within the range lower the average: 300 alarms on the first and none on the next
    // of 3 days, with one on the last, give 301 / 3, about 100.3 a day.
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
        {"busiest_10_minutes",
         peak > 0 ? Json{{"start", IsoUtc(busiest * kIntervalMinutes * 60).substr(0, 16)},
                         {"utc_offset", UtcOffset(busiest * kIntervalMinutes)},
                         {"count", peak},
                         {"verdict", Verdict(static_cast<double>(peak), kIntervalAcceptable,
                                             kIntervalManageable)},
                         {"flood", peak > static_cast<uint64_t>(options.floodBegin)}}
                  : Json()},
        {"days", days},
        {"days_with_alarms", f.perDay.size()},
        {"per_day", perDay},
        {"average_per_day", perDayAverage},
        {"average_per_day_verdict", Verdict(perDayAverage, kDayAcceptable, kDayManageable)},
    };
    int64_t floodIntervals = 0;
    Json floods = Json::array();
    for (const Flood& flood : f.floods) {
        // Added up over all floods first; the list below is cut to --rows, the count and the
        // minutes are not.
        floodIntervals += flood.intervals;
    }
    for (auto it = newest(f.floods); it != f.floods.end(); ++it) {
        const Flood& flood = *it;
        // The end is the start of the first interval after the flood: one from 10:00 with 3
        // intervals ends at 10:30 and lasts 30 minutes.
        floods.push_back(
            {{"start", IsoUtc(flood.first * kIntervalMinutes * 60).substr(0, 16)},
             {"end", IsoUtc((flood.first + flood.intervals) * kIntervalMinutes * 60).substr(0, 16)},
             {"utc_offset", UtcOffset(flood.first * kIntervalMinutes)},
             {"first_alarm", FirstAlarm(f, flood.first)},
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
    const AlarmList* list = options.entries.alarms.get();
    // The part that the chattering, fleeting, standing and top lists have in common; each adds its
    // own figures to it. The priority is null when the list gives the alarm none.
    auto alarmJson = [&text, list](const AlarmStat& stat) {
        Json one = {{"tag", text(stat.tag)}, {"condition", text(stat.condition)}};
        one["priority"] = list != nullptr && stat.priority >= 0
                              ? Json(std::string(PriorityName(*list, stat.priority)))
                              : Json();
        return one;
    };
    Json chattering = Json::array(), fleeting = Json::array(), standing = Json::array();
    uint64_t chatteringRecords = 0, fleetingReturns = 0;
    size_t chatteringAlarms = 0, fleetingAlarms = 0, standingAlarms = 0;
    // One walk in the order of frequency fills the three lists, so each has its most frequent
    // alarms first. An alarm may be in several of them.
    for (const AlarmStat* stat : f.ranked) {
        if (stat->chattering) {
            chatteringRecords += stat->count;
            // The counter rises for every such alarm while the list stops at --rows, so the count
            // in the JSON is of all and the page can tell how many the table leaves out.
            if (chatteringAlarms++ < static_cast<size_t>(options.rows)) {
                Json one = alarmJson(*stat);
                one["count"] = stat->count;
                chattering.push_back(one);
            }
        }
        if (stat->fleeting > 0) {
            fleetingReturns += stat->fleeting;
            if (fleetingAlarms++ < static_cast<size_t>(options.rows)) {
                Json one = alarmJson(*stat);
                one["count"] = stat->count;
                one["fleeting"] = stat->fleeting;
                fleeting.push_back(one);
            }
        }
        if (stat->standing && standingAlarms++ < static_cast<size_t>(options.rows)) {
            Json one = alarmJson(*stat);
            one["active_at_end"] = stat->active;
            // In universal time, for it comes from the reckoned moment and not from the record's
            // wall clock. An alarm that has returned has no start to show.
            one["since"] = stat->active ? Json(IsoUtc(stat->since)) : Json();
            // Measured on activations that returned. An alarm that is still in its first
            // activation shows 0 here.
            one["longest_hours"] = static_cast<double>(stat->longest) / 3600;
            standing.push_back(one);
        }
    }
    j["chattering"] = {
        {"alarms", chatteringAlarms}, {"records", chatteringRecords}, {"list", chattering}};
    j["fleeting"] = {{"within_seconds", options.fleetingSeconds},
                     {"alarms", fleetingAlarms},
                     {"returns", fleetingReturns},
                     {"list", fleeting}};
    j["standing"] = {{"longer_than_hours", kStandingSeconds / 3600},
                     {"alarms", standingAlarms},
                     {"list", standing}};
    uint64_t topLoad = 0;
    Json top = Json::array();
    for (size_t i = 0; i < f.ranked.size() && i < kLoadTop; ++i) {
        const AlarmStat& stat = *f.ranked[i];
        topLoad += stat.count;
        Json one = alarmJson(stat);
        one["count"] = stat.count;
        // No division by zero: an alarm is ranked only after an activation, and that raised
        // f.alarms too.
        one["share"] = static_cast<double>(stat.count) / static_cast<double>(f.alarms);
        one["chattering"] = stat.chattering;
        top.push_back(one);
    }
    j["alarm_count"] = f.ranked.size();
    j["top10_share"] =
        f.alarms > 0 ? static_cast<double>(topLoad) / static_cast<double>(f.alarms) : 0.0;
    j["top_alarms"] = top;
    j["priorities"] =
        list != nullptr ? PrioritiesJson(*list, f, static_cast<size_t>(options.rows)) : Json();
    // Cuts a ranked list to its most frequent names; node_count and module_count below keep the
    // full numbers for the note under the table.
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
    // Converted first and escaped after, byte by byte. The bytes of a longer UTF-8 character are
    // all above 0x7f, so none of them is taken for a character that marks up.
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
                // Control characters, line ends among them, become spaces. Without the cast a byte
                // above 0x7f could be negative where char is signed, and would be taken for one.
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
    // Strings leave here already escaped, so the result goes into the page as it is; a second
    // escape would show "&amp;" to the reader. Whole numbers and booleans are written as JSON
    // writes them, null as "-".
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

// Takes a share from 0 to 1: 0.1234 gives "12.3%".
std::string Percent(const Json& share) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%%", share.get<double>() * 100);
    return text;
}

// "1 record", "2 records": a count with its noun.
std::string Many(uint64_t n, const char* noun) {
    std::string text = std::to_string(n) + " " + noun;
    if (n != 1) {
        if (text.back() == 'y') {  // "entry": "entries"
            text.back() = 'i';
            text += "es";
        } else {
            text += "s";
        }
    }
    return text;
}

// Which rows a table keeps of how many, where --rows cuts it.
struct Kept {
    // What the note under a table needs: which end of the list was kept, how long the list was
    // before the cut, and the limit that cut it.
    const char* which;  // "newest", "most frequent"
    uint64_t total;
    long rows;
};

// A table of the objects of a JSON array: one column a key; a table cut to its rows says so.
void AppendTable(std::string* page, const char* id, const Json& list,
                 const std::vector<std::pair<const char*, const char*>>& columns,
                 const Kept& kept) {
    *page += std::string("<table id=\"") + id + "\"><thead><tr>";
    // Titles and ids go in unescaped, so they have to be fixed texts of this program and not text
    // from a record.
    for (const auto& [key, title] : columns) {
        *page += std::string("<th>") + title + "</th>";
    }
    *page += "</tr></thead><tbody>\n";
    for (const Json& item : list) {
        *page += "<tr>";
        for (const auto& [key, title] : columns) {
            // Reading a missing key from a constant JSON object is undefined in this library, so
            // every object of the list must have every column's key, with null where there is no
            // value.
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
        // Only the left edge moves; the chart ends with the last interval that has alarms.
        start = end - kChartIntervalsMax;
        *page += "<p>The chart shows the last 30 days of the range.</p>\n";
    }
    const int64_t n = end - start;
    // One day of 144 intervals gets bars of 960 / 144 = 6 pixels. Above 960 intervals the bar
    // stays at one pixel and the chart grows wider instead.
    const int64_t bar = std::max<int64_t>(1, 960 / n);
    // The margins around the plot: the scale's numbers at the left, the two lines of the time
    // labels at the bottom. The 90 pixels added to the width hold the names of the guide lines at
    // the right.
    const int64_t left = 48, top = 10, height = 200, bottom = 44;
    const int64_t width = left + n * bar + 90;
    // Taken from the intervals shown, not from the whole range. It starts at 1 so that the
    // logarithm the scale divides by is not 0.
    uint64_t peak = 1;
    for (auto it = f.perInterval.lower_bound(start); it != f.perInterval.end(); ++it) {
        peak = std::max(peak, it->second);
    }
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "<div class=\"chart\"><svg id=\"chart\" width=\"%lld\" height=\"%lld\" "
                  "viewBox=\"0 0 %lld %lld\" role=\"img\" aria-label=\"alarms per 10 minutes\">\n",
                  static_cast<long long>(width), static_cast<long long>(top + height + bottom),
                  static_cast<long long>(width), static_cast<long long>(top + height + bottom));
    *page += buffer;
    // Drawn before the bars because SVG paints in the order of the document; later, the bands
    // would cover them.
    for (const Flood& flood : f.floods) {
        // A flood that began before the chart's left edge is drawn from that edge on, and one that
        // ended before it is left out.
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
    // The axis, with a scale of the logarithm: the usual 1 to 3 alarms of an interval stand
    // as clearly as the peak of a flood. Its ticks: 1, 2, 5, 10, 20, 50... up to the peak.
    const auto y = [&](uint64_t count) {
        // Pixels count downwards, so the height is taken from the bottom of the plot. With a peak
        // of 9, a count of 9 stands at 10, a count of 1 at 150 (log 2 / log 10 of 200 pixels is
        // 60) and a count of 0 at 210.
        return top + height -
               static_cast<int64_t>(static_cast<double>(height) *
                                        std::log1p(static_cast<double>(count)) /
                                        std::log1p(static_cast<double>(peak)) +
                                    0.5);
    };
    std::snprintf(buffer, sizeof buffer,
                  "<line class=\"axis\" x1=\"%lld\" y1=\"%lld\" x2=\"%lld\" y2=\"%lld\"/>\n"
                  "<line class=\"axis\" x1=\"%lld\" y1=\"%lld\" x2=\"%lld\" y2=\"%lld\"/>\n"
                  "<text x=\"%lld\" y=\"%lld\" text-anchor=\"end\">0</text>\n",
                  static_cast<long long>(left), static_cast<long long>(top + height),
                  static_cast<long long>(left + n * bar), static_cast<long long>(top + height),
                  static_cast<long long>(left), static_cast<long long>(top),
                  static_cast<long long>(left), static_cast<long long>(top + height),
                  static_cast<long long>(left - 4), static_cast<long long>(top + height + 4));
    *page += buffer;
    std::vector<uint64_t> ticks;
    for (uint64_t decade = 1; decade <= peak && ticks.size() < 60; decade *= 10) {
        for (uint64_t step : {1, 2, 5}) {
            // A peak of 30 gives 1, 2, 5, 10 and 20 here; the step below adds 30 itself, so the
            // scale ends with the peak.
            if (step * decade <= peak) {
                ticks.push_back(step * decade);
            }
        }
    }
    if (ticks.empty() || ticks.back() != peak) {
        ticks.push_back(peak);
    }
    int64_t lastLabel = INT64_MAX;
    for (uint64_t tick : ticks) {
        const int64_t at = y(tick);
        // The ticks come from the bottom up, and a label needs 11 pixels to the one drawn before
        // it. The peak is drawn even when it is closer.
        if (lastLabel - at < 11 && tick != peak) {
            continue;  // too close to the one below
        }
        lastLabel = at;
        std::snprintf(
            buffer, sizeof buffer,
            "<line class=\"tick\" x1=\"%lld\" y1=\"%lld\" x2=\"%lld\" y2=\"%lld\"/>"
            "<text class=\"ytick\" x=\"%lld\" y=\"%lld\" text-anchor=\"end\">%llu</text>\n",
            static_cast<long long>(left - 3), static_cast<long long>(at),
            static_cast<long long>(left), static_cast<long long>(at),
            static_cast<long long>(left - 5), static_cast<long long>(at + 4),
            static_cast<unsigned long long>(tick));
        *page += buffer;
    }
    // The guidelines' 1 and 2 alarms per 10 minutes, and the flood's threshold.
    const struct {
        uint64_t count;
        const char* cls;
        const char* label;
    } lines[] = {
        {static_cast<uint64_t>(kIntervalAcceptable), "guide", "1 acceptable"},
        {static_cast<uint64_t>(kIntervalManageable), "guide", "2 manageable"},
        {static_cast<uint64_t>(options.floodBegin), "limit", "flood"},
    };
    for (const auto& line : lines) {
        // A line above the peak would lie outside the plot.
        if (line.count > peak) {
            continue;
        }
        const int64_t at = y(line.count);
        std::snprintf(buffer, sizeof buffer,
                      "<line class=\"%s\" x1=\"%lld\" y1=\"%lld\" x2=\"%lld\" y2=\"%lld\"/>"
                      "<text x=\"%lld\" y=\"%lld\">%s</text>\n",
                      line.cls, static_cast<long long>(left), static_cast<long long>(at),
                      static_cast<long long>(left + n * bar), static_cast<long long>(at),
                      static_cast<long long>(left + n * bar + 4), static_cast<long long>(at + 4),
                      line.label);
        *page += buffer;
    }
    // Labels with the full date, on whole hours or days, at least 110 pixels apart.
    static const int64_t kSteps[] = {1, 3, 6, 12, 18, 36, 72, 144, 288, 432, 1008, 2016};
    int64_t step = kSteps[std::size(kSteps) - 1];
    for (int64_t candidate : kSteps) {
        // With 6-pixel bars 18 intervals take 108 pixels, just too few, so the step is 36, a label
        // every six hours. One-pixel bars get one a day.
        if (candidate * bar >= 110) {
            step = candidate;
            break;
        }
    }
    // Rounds the start up to a multiple of the step, counted from 1970, so labels fall on round
    // times: from interval 2849388 (10:00) with a step of 36 the first is 2849400, which is 12:00.
    for (int64_t i = (start + step - 1) / step * step; i <= end; i += step) {
        const int64_t x = left + (i - start) * bar;
        const std::string when = MinuteWithOffset(i * kIntervalMinutes);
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
    // Floods and bars both run in time, so one index moves along with the bars and the floods are
    // not searched again for each of them.
    size_t flood = 0;
    for (auto it = f.perInterval.lower_bound(start); it != f.perInterval.end(); ++it) {
        const auto [interval, count] = *it;
        while (flood < f.floods.size() &&
               f.floods[flood].first + f.floods[flood].intervals <= interval) {
            ++flood;
        }
        const bool flooded = flood < f.floods.size() && f.floods[flood].first <= interval;
        // At least one pixel, so that an interval with few alarms beside a high peak can still be
        // seen and clicked.
        const int64_t h = std::max<int64_t>(1, top + height - y(count));
        // The page's script compares the first 15 characters of this with the time cell of the
        // records, so MinuteText and Timestamp have to write date and time in the same form.
        const std::string from = MinuteText(interval * kIntervalMinutes);
        const std::string offset = UtcOffset(interval * kIntervalMinutes);
        const std::string to = MinuteText((interval + 1) * kIntervalMinutes).substr(11);
        // Bars wider than 2 pixels give up one for a gap to the next; narrower ones have none to
        // spare.
        std::snprintf(
            buffer, sizeof buffer,
            "<rect class=\"bar%s\" x=\"%lld\" y=\"%lld\" width=\"%lld\" height=\"%lld\" "
            "data-start=\"%s\" data-count=\"%llu\"><title>%s to %s %s: %s%s"
            "</title></rect>\n",
            flooded ? " flood" : "", static_cast<long long>(left + (interval - start) * bar),
            static_cast<long long>(top + height - h),
            static_cast<long long>(bar > 2 ? bar - 1 : bar), static_cast<long long>(h),
            from.c_str(), static_cast<unsigned long long>(count), from.c_str(), to.c_str(),
            offset.c_str(), Many(count, "alarm").c_str(), flooded ? " (flood)" : "");
        *page += buffer;
    }
    *page += "</svg></div>\n";
}

// The priority distribution per day and over the span, against the guide's bands.
void AppendPriorities(std::string* page, const Options& options, const Figures& f,
                      const Json& priorities) {
    const Json& bands = priorities["bands"];
    std::string names[3];
    for (size_t b = 0; b < 3; ++b) {
        // The names of a band's levels, joined with commas, for the last band may hold several.
        // They serve both the sentence about the guide and the headings of the shares.
        for (const Json& level : bands[b]["levels"]) {
            names[b] += (names[b].empty() ? "" : ", ") + Shown(level);
        }
    }
    *page += "<h2>Priorities against the guide</h2>\n<p class=\"note\">The guide: about " +
             Percent(bands[0]["guide"]) + " of the alarms of priority " + names[0] + ", " +
             Percent(bands[1]["guide"]) + " " + names[1] + ", " + Percent(bands[2]["guide"]) + " " +
             names[2] + ".</p>\n<table id=\"priorities\"><thead><tr><th>Day</th>";
    for (const Json& level : priorities["levels"]) {
        *page += "<th>" + Shown(level) + "</th>";
    }
    for (size_t b = 0; b < 3; ++b) {
        *page += "<th>Share " + names[b] + "</th>";
    }
    *page += "<th>Against the guide</th></tr></thead><tbody>\n";
    // Writes a day's line and the line of the total alike, since PriorityBands gives both the same
    // form. The counts are looked up by level name in the order of the headings, so the columns
    // match.
    auto row = [page, &priorities](const std::string& day, const Json& one) {
        *page += "<tr><td>" + day + "</td>";
        for (const Json& level : priorities["levels"]) {
            *page += "<td>" + Shown(one["counts"][level.get<std::string>()]) + "</td>";
        }
        for (const Json& share : one["band_shares"]) {
            *page += "<td>" + Percent(share) + "</td>";
        }
        *page += "<td>" + Shown(one["verdict"]) + "</td></tr>\n";
    };
    for (const Json& day : priorities["per_day"]) {
        row(Shown(day["date"]), day);
    }
    // This line covers the days that --rows left out of the table too.
    row("All", priorities["total"]);
    *page += "</tbody></table>\n";
    if (priorities["per_day"].size() < f.priorityPerDay.size()) {
        *page += "<p class=\"note\" id=\"priorities-kept\">The table holds the newest " +
                 std::to_string(priorities["per_day"].size()) + " of " +
                 std::to_string(f.priorityPerDay.size()) + " days (at most " +
                 std::to_string(options.rows) + ", --rows).</p>\n";
    }
}

// The newest records first, each read again from where it stands in its file.
void AppendRecords(std::string* page, const Options& options, const Figures& f,
                   const std::vector<Group>& groups) {
    *page +=
        "<p><label>Filter <input id=\"filter\" type=\"search\" "
        "placeholder=\"text, module, node or time\"></label> Rows shown: <span id=\"shown\">" +
        std::to_string(f.rows.size()) + "</span> of " + std::to_string(f.rows.size()) +
        ". The table holds the newest " + std::to_string(f.rows.size()) + " of " +
        Many(f.records, "record") + " (at most " + std::to_string(options.rows) +
        ", --rows).</p>\n<table id=\"records\"><thead><tr><th>Time</th><th>Node</th>"
        "<th>Module</th>";
    const AlarmList* list = options.entries.alarms.get();
    if (list != nullptr) {
        *page += "<th>Class</th><th>Priority</th><th>Tag</th>";
    }
    *page += "<th>Text</th></tr></thead><tbody>\n";
    AlarmVerdict verdict;
    // Set to no real hour, so the first row reckons its offset. Rows of the same hour then share
    // it, which spares a question to the system for each of up to --rows records.
    int64_t offsetHour = INT64_MIN;  // the hour whose offset was reckoned last
    std::string offset;
    // Derive has turned the ring so that its oldest row comes first; walking it backwards gives
    // the newest first.
    for (auto it = f.rows.rbegin(); it != f.rows.rend(); ++it) {
        // The row keeps the index of its group, so groups must be the vector the records were
        // collected from, unchanged.
        const Group& group = groups[it->group];
        const DayFileEntry& e = it->entry;
        const int64_t minutes = MinutesOf(e.moment);
        if (minutes / 60 != offsetHour) {
            offsetHour = minutes / 60;
            offset = UtcOffset(minutes);
        }
        *page += "<tr><td>" + Timestamp(e.moment) + " " + offset + "</td><td>";
        AppendHtml(page, NodeOf(e, group));
        *page += "</td><td>";
        AppendHtml(page, e.module);
        *page += "</td><td>";
        if (list != nullptr) {
            // The row holds the entry but not its verdict, so the rules are applied again to the
            // same first text and give the same class as in the counts.
            ClassifyRecord(*list, e.module, e.texts.empty() ? std::string_view() : e.texts[0],
                           &verdict);
            *page += std::string(ClassOf(verdict)) + "</td><td>";
            // A record without a rule gets empty cells for priority and tag, so that its text
            // still stands under the right heading.
            if (verdict.rule != nullptr) {
                AppendHtml(page, PriorityName(*list, verdict.rule->priority));
                *page += "</td><td>";
                AppendHtml(page, verdict.tag);
                *page += "</td><td>";
            } else {
                *page += "</td><td></td><td>";
            }
        }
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

// The class names here are those that AppendChart writes into the SVG. The rule for .flood comes
// after those for .bar, so a bar that has both classes is drawn in the flood's red.
const char kStyle[] =
    "body{font:14px sans-serif;margin:1em 2em;color:#222}h1{font-size:20px}h2{font-size:16px;"
    "margin-top:1.6em}table{border-collapse:collapse;margin:.4em 0}td,th{border:1px solid #ccc;"
    "padding:2px 6px;text-align:left;vertical-align:top}th{background:#eee}.chart{overflow-x:"
    "auto}svg text{font:11px sans-serif;fill:#444}.bar{fill:#3a6ea5;cursor:pointer}.bar:hover{"
    "fill:#f90}.flood{fill:#c0392b}.band{fill:#fbe3e0}.axis,.tick{stroke:#444}.limit{stroke:"
    "#c0392b;stroke-dasharray:4 3}.guide{stroke:#2e8b57;stroke-dasharray:2 3}#errors{color:#c00;"
    "white-space:pre}.note{color:#555}"
    // Printed on A4: the chart shrinks to the page's width, whole, without a scrollbar; the
    // tables break between rows, and the filter box is left out.
    "@page{size:A4;margin:12mm}@media print{body{margin:0;font-size:10px}.chart{overflow:"
    "visible}svg#chart{width:100%;height:auto;max-width:100%}#filter,label{display:none}tr{"
    "break-inside:avoid}thead{display:table-header-group}h2{break-after:avoid}}";

// Filters the table by the text in the box, or by a bar's interval when the bar is clicked (the
// rows whose time begins with the interval's first 15 characters: "2024-03-05 10:0"); with
// ?selftest=TEXT in the page's address, fills the box with TEXT, and with ?click=START clicks the
// bar of that interval, and writes the number of rows shown into #selftest.
const char kScript[] =
    "(function(){var box=document.getElementById('filter'),shown=document.getElementById("
    "'shown'),rows=document.querySelectorAll('#records tbody tr'),interval='';function apply(){"
    "var q=box.value.toLowerCase(),n=0;for(var i=0;i<rows.length;i++){var r=rows[i],ok=interval"
    "?r.cells[0].textContent.lastIndexOf(interval,0)===0:q===''||r.textContent.toLowerCase()."
    "indexOf(q)>=0;r.style.display=ok?'':'none';if(ok)n++;}shown.textContent=String(n);return n;"
    "}box.addEventListener('input',function(){interval='';apply();});var bars=document."
    "querySelectorAll('#chart .bar');for(var i=0;i<bars.length;i++){bars[i].addEventListener("
    "'click',function(){interval=this.getAttribute('data-start').substring(0,15);box.value="
    "interval;apply();document.getElementById('records').scrollIntoView();});}var self="
    "document.getElementById('selftest'),m=/[?&]selftest=([^&]*)/.exec(location.search);if(m){"
    "box.value=decodeURIComponent(m[1].replace(/\\+/g,' '));self.textContent='selftest shown='+"
    "apply();}var c=/[?&]click=([^&]*)/.exec(location.search);if(c){var start="
    "decodeURIComponent(c[1].replace(/\\+/g,' ')),bar=document.querySelector('#chart .bar[data-"
    "start=\"'+start+'\"]');if(bar){bar.dispatchEvent(new MouseEvent('click'));}self.textContent="
    "'selftest click shown='+shown.textContent;}})();";

// A day since 1970 at a time of its wall clock.
DayFileMoment MomentOfDay(int64_t days, int hour, int minute, int second) {
    // Reads the date back out of the text that IsoUtc writes, at the fixed places 0, 5 and 8,
    // where atoi stops behind each number.
    const std::string date = IsoUtc(days * 86400);
    return DayFileMoment{std::atoi(date.c_str()),
                         std::atoi(date.c_str() + 5),
                         std::atoi(date.c_str() + 8),
                         hour,
                         minute,
                         second};
}

// The figures of the span of as many days before the records' first day as the records cover
// (the day before for one day), read from the same directories: what the page compares.
Json SpanBefore(const Options& options, const Figures& now) {
    const int64_t first = DaysOfDate(now.first.year, now.first.month, now.first.day);
    const int64_t last = DaysOfDate(now.last.year, now.last.month, now.last.day);
    // A copy, so that the alarm list, the limits and the rest of the selection stay the same and
    // the two spans can be compared.
    Options before = options;
    before.rows = 0;  // no table of records
    // A cursor lets only later entries through and would shut out the days before.
    before.entries.haveCursor = false;
    before.entries.haveSince = before.entries.haveUntil = true;
    // Records from 5 to 7 March cover 3 days, so this begins on 2 March at 00:00:00 and ends on 4
    // March at 23:59:59. The bounds replace those the user gave.
    before.entries.since = MomentOfDay(first - (last - first + 1), 0, 0, 0);
    before.entries.until = MomentOfDay(first - 1, 23, 59, 59);
    std::vector<Group> groups;
    bool listed = false;
    OpenEntries("report", before.entries, &groups, &listed);
    Figures f;
    Collector collector{before, f, {}, {}, {}, INT64_MIN, nullptr, nullptr, nullptr, nullptr};
    ForEachSelected(groups, before.entries,
                    [&collector](size_t g, Group& group) { collector.Take(g, group); });
    Derive(before, f);
    // The same two steps as for the main span, so that each figure is reckoned alike. The result
    // holds plain values, so f and groups may go when this returns.
    const Json j = FiguresJson(before, f);
    return {{"from", IsoLocal(before.entries.since)},
            {"to", IsoLocal(before.entries.until)},
            {"days", last - first + 1},
            {"records", f.records},
            {"alarms", f.alarms},
            {"floods", f.floods.size()},
            {"flood_minutes", j["floods"]["minutes"]},
            {"chattering_alarms", j["chattering"]["alarms"]},
            {"peak_per_10_minutes", j["rates"]["peak_per_10_minutes"]}};
}

// What the span before gave beside what this one gives.
void AppendComparison(std::string* page, const Figures& f, const Json& j) {
    const Json& before = j["span_before"];
    *page += "<h2>Compared with the span before</h2>\n";
    if (before.is_null()) {
        *page +=
            "<p class=\"note\">No comparison: the days before are read from the alarm "
            "directory or --dir, not from FILEs given.</p>\n";
        return;
    }
    *page += "<p class=\"note\">The " + Many(before["days"].get<uint64_t>(), "day") +
             " before, from " + Shown(before["from"]) + " to " + Shown(before["to"]) +
             ".</p>\n<table id=\"comparison\"><thead><tr><th>Figure</th><th>This span</th><th>"
             "The span before</th><th>Change</th></tr></thead><tbody>\n";
    // Each line pairs this span's figure with the key under which SpanBefore stored its
    // counterpart; a key missing there could not be read below.
    const struct {
        const char* name;
        uint64_t now;
        const char* key;
    } rows[] = {
        {"Records", f.records, "records"},
        {"Alarms", f.alarms, "alarms"},
        {"Floods", f.floods.size(), "floods"},
        {"Minutes in flood", j["floods"]["minutes"].get<uint64_t>(), "flood_minutes"},
        {"Chattering alarms", j["chattering"]["alarms"].get<uint64_t>(), "chattering_alarms"},
        {"Alarms in the busiest 10 minutes", j["rates"]["peak_per_10_minutes"].get<uint64_t>(),
         "peak_per_10_minutes"},
    };
    for (const auto& row : rows) {
        const uint64_t then = before[row.key].get<uint64_t>();
        // Made signed before the subtraction: 3 now against 5 before gives -2, where the unsigned
        // numbers would wrap round to a huge one.
        const long long change = static_cast<long long>(row.now) - static_cast<long long>(then);
        *page += std::string("<tr><td>") + row.name + "</td><td>" + std::to_string(row.now) +
                 "</td><td>" + std::to_string(then) + "</td><td>" + (change > 0 ? "+" : "") +
                 std::to_string(change) + "</td></tr>\n";
    }
    *page += "</tbody></table>\n";
}

// Puts the page together from the JSON, so that page and JSON show the same figures; f gives the
// totals for the notes, and the groups are needed for the table of records. Style and script are
// written into the page, which therefore loads nothing.
std::string Page(const Options& options, const Figures& f, const Json& j,
                 const std::vector<Group>& groups) {
    std::string page;
    page.reserve(1 << 20);
    page +=
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Event report"
        "</title><style>";
    page += kStyle;
    // The handler for script errors is set up first, right after the element it writes to, so that
    // an error of the script at the end shows up on the page.
    page +=
        "</style></head><body>\n<div id=\"errors\"></div><div id=\"selftest\"></div>\n"
        "<script>window.onerror=function(m){document.getElementById('errors').textContent+="
        "'script error: '+m+'\\n';};</script>\n<h1>Event report</h1>\n";
    const Json& rates = j["rates"];
    const Json& floods = j["floods"];
    const Json& chattering = j["chattering"];
    // Shows a moment of the JSON with a space for its 'T' and the offset behind it. The length is
    // tested because a missing moment comes out as "-".
    auto when = [](const Json& iso, const Json& offset) {
        std::string text = Shown(iso);
        if (text.size() > 10 && text[10] == 'T') {
            text[10] = ' ';
        }
        return offset.is_null() ? text : text + " " + Shown(offset);
    };
    page +=
        "<p class=\"note\">Every time is the writer's wall clock as the day files hold it, "
        "with the offset from UTC that this machine's time zone gives it.</p>\n<p>" +
        Many(f.records, "record") + " from " + when(j["first"], j["first_utc_offset"]) + " to " +
        when(j["last"], j["last_utc_offset"]) + "; " + Many(f.opens, "open") + " of the log, " +
        Many(f.cut, "cut record") + ", " + Many(f.unparsed, "unparsed entry") + ". ";
    const Json& classification = j["classification"];
    if (options.entries.alarms) {
        // The keys are the class names that FiguresJson stored, which are there only with an alarm
        // list; hence the test around this part.
        auto of = [&classification](const char* key, const char* noun) {
            return Many(classification[key].get<uint64_t>(), noun);
        };
        page += "<span id=\"classification\">Classified by the alarm list " +
                Shown(classification["list"]) + ": " + of("alarm", "alarm record") + " (" +
                Many(f.alarms, "activation") + ", " + of("returns", "return") + " to normal), " +
                of("event", "event") + ", " + of("operator action", "operator action") + ", " +
                of("system", "system record") + " and " +
                of("unclassified", "unclassified record") + ", which count as no alarm.</span>";
    } else {
        page +=
            "<span id=\"classification\">Nothing is classified: no alarm list was given "
            "(--alarms). Every record counts as an alarm, and one alarm is one exact text.</span>";
    }
    if (!options.alarmModules.empty() || !options.alarmNodes.empty()) {
        page += " Only the alarms of";
        for (const Json& m : j["alarms"]["modules"]) {
            page += " module " + Shown(m);
        }
        for (const Json& n : j["alarms"]["nodes"]) {
            page += " node " + Shown(n);
        }
        page += " count: " + std::to_string(f.alarms) + ".";
    }
    page += "</p>\n";
    page += "<h2>Alarms per 10 minutes</h2>\n";
    AppendChart(&page, options, f);
    page += "<p class=\"note\">Floods in red: from an interval of more than " +
            Many(static_cast<uint64_t>(options.floodBegin), "alarm") +
            " to the first of fewer than " + std::to_string(options.floodEnd) +
            ". The scale grows with the logarithm, so that both the usual load and the peaks can "
            "be read; the dashed lines are the guidelines' 1 and 2 alarms per 10 minutes and the "
            "flood's threshold. Hover a bar for its interval and count; click it to show its "
            "records in the table below.</p>\n";
    const Json& busiest = rates["busiest_10_minutes"];
    const int64_t days = rates["days"].get<int64_t>();
    const int64_t intervals = rates["intervals"].get<int64_t>();
    page +=
        "<h2>Rates against the guidelines</h2>\n<p class=\"note\">About 150 alarms a day and 1 "
        "per 10 minutes are very likely acceptable to an operator, 300 and 2 the most "
        "manageable.</p>\n<table id=\"rates\"><tr><th>Rate</th><th>Value</th><th>Against the "
        "guidelines</th></tr>\n<tr><td>Alarms per day, on average over " +
        Many(static_cast<uint64_t>(days), "day") + "</td><td>" + Shown(rates["average_per_day"]) +
        "</td><td>" + Shown(rates["average_per_day_verdict"]) +
        "</td></tr>\n<tr><td>Alarms per 10 minutes, on average over " +
        Many(static_cast<uint64_t>(intervals > 0 ? intervals : 0), "interval") + "</td><td>" +
        Shown(rates["average_per_10_minutes"]) + "</td><td>" +
        Shown(rates["average_per_10_minutes_verdict"]) + "</td></tr>\n";
    // Null when there were no alarms, and the table then has no such line.
    if (!busiest.is_null()) {
        page += "<tr id=\"busiest\"><td>Alarms in the busiest 10 minutes, from " +
                when(busiest["start"], busiest["utc_offset"]) + "</td><td>" +
                Shown(busiest["count"]) + "</td><td>" + Shown(busiest["verdict"]) +
                (busiest["flood"].get<bool>() ? "; a flood" : "") + "</td></tr>\n";
    }
    page += "</table>\n";
    AppendTable(&page, "days", rates["per_day"],
                {{"date", "Day"}, {"count", "Alarms"}, {"verdict", "Against the guidelines"}},
                Kept{"newest", f.perDay.size(), options.rows});
    page += "<h2>Floods</h2>\n<p id=\"flood-summary\">Floods: " + Shown(floods["count"]) + ", " +
            Many(floods["minutes"].get<uint64_t>(), "minute") + " in all, " +
            Percent(floods["share_of_time"]) + " of the time.</p>\n";
    AppendTable(&page, "floods", floods["list"],
                {{"start", "Began"},
                 {"end", "Ended"},
                 {"utc_offset", "UTC offset"},
                 {"first_alarm", "First alarm"},
                 {"minutes", "Minutes"},
                 {"peak_per_10_minutes", "Peak per 10 minutes"},
                 {"records", "Alarms"}},
                Kept{"newest", f.floods.size(), options.rows});
    const std::vector<std::pair<const char*, const char*>> alarmColumns = {
        {"tag", "Tag"}, {"condition", "Condition"}, {"priority", "Priority"}};
    // Puts tag, condition and priority before a table's own columns. The argument is taken by
    // value, so the list passed in can be extended and returned.
    auto columns = [&alarmColumns](std::vector<std::pair<const char*, const char*>> more) {
        more.insert(more.begin(), alarmColumns.begin(), alarmColumns.end());
        return more;
    };
    page += "<h2>The most frequent alarms</h2>\n<p>The " + std::to_string(kLoadTop) +
            " most frequent alarms carry " + Percent(j["top10_share"]) + " of the " +
            Many(f.alarms, "alarm") + "; " + Many(f.ranked.size(), "alarm") +
            " in all (an alarm is a tag and its condition).</p>\n";
    // The total is the list's own length, so this table gets no note about rows left out: ten is
    // what its heading promises.
    AppendTable(&page, "top", j["top_alarms"],
                columns({{"count", "Activations"}, {"share", "Share"}, {"chattering", "Chatters"}}),
                Kept{"most frequent", j["top_alarms"].size(), static_cast<long>(kLoadTop)});
    page += "<h2>Chattering alarms</h2>\n<p class=\"note\">" + std::to_string(kChatterCount) +
            " or more activations of one alarm within a minute, whatever returned it between "
            "them: " +
            Many(chattering["alarms"].get<uint64_t>(), "alarm") + ", " +
            Many(chattering["records"].get<uint64_t>(), "activation") + ".</p>\n";
    AppendTable(&page, "chattering", chattering["list"], columns({{"count", "Activations"}}),
                Kept{"most frequent", chattering["alarms"].get<uint64_t>(), options.rows});
    const Json& fleeting = j["fleeting"];
    const Json& standing = j["standing"];
    // Without a list no return is recognised and no priority is set, so these tables would be
    // empty; a sentence takes their place.
    if (options.entries.alarms) {
        page += "<h2>Fleeting alarms</h2>\n<p class=\"note\">Back to normal within " +
                Many(static_cast<uint64_t>(options.fleetingSeconds), "second") +
                " (--fleeting): " + Many(fleeting["alarms"].get<uint64_t>(), "alarm") + ", " +
                Many(fleeting["returns"].get<uint64_t>(), "return") + ".</p>\n";
        AppendTable(&page, "fleeting", fleeting["list"],
                    columns({{"count", "Activations"}, {"fleeting", "Fleeting"}}),
                    Kept{"most frequent", fleeting["alarms"].get<uint64_t>(), options.rows});
        page +=
            "<h2>Standing alarms</h2>\n<p class=\"note\">Active at the end of the span, or "
            "longer than 24 hours, of the alarms whose return to normal the list names: " +
            Many(standing["alarms"].get<uint64_t>(), "alarm") + ".</p>\n";
        AppendTable(&page, "standing", standing["list"],
                    columns({{"active_at_end", "Active at the end"},
                             {"since", "Active since (UTC)"},
                             {"longest_hours", "Longest hours returned"}}),
                    Kept{"most frequent", standing["alarms"].get<uint64_t>(), options.rows});
        AppendPriorities(&page, options, f, j["priorities"]);
    } else {
        page +=
            "<p class=\"note\">Without an alarm list, no alarm is fleeting or standing and no "
            "priority is known: the list names the returns to normal and the priorities.</p>\n";
    }
    AppendComparison(&page, f, j);
    page += "<h2>Nodes</h2>\n";
    AppendTable(&page, "nodes", j["nodes"], {{"name", "Node"}, {"count", "Records"}},
                Kept{"most frequent", f.nodeList.size(), options.rows});
    page += "<h2>Modules</h2>\n";
    AppendTable(&page, "modules", j["modules"], {{"name", "Module"}, {"count", "Records"}},
                Kept{"most frequent", f.moduleList.size(), options.rows});
    page += "<h2>Records, newest first</h2>\n";
    AppendRecords(&page, options, f, groups);
    page += "<script>";
    // The script comes last because it looks up the filter box, the rows and the bars as soon as
    // it runs; they have to be in the page by then.
    page += kScript;
    page += "</script>\n</body></html>\n";
    return page;
}

// Writes the whole text to the file at path. 0, or the system's error.
uint32_t WriteWholeFile(const std::string& path, const std::string& text) {
    // Creates the file or replaces one that is there; others may read it meanwhile.
    OsRawFile file = OsRawOpen(path.c_str(), kOsRawWriteData, kOsRawShareRead, kOsRawCreateAlways);
    if (file == kOsRawNone) {
        const uint32_t error = OsLastError();
        // 0 means success to the caller, so a failure without an error number still has to give
        // some other value.
        return error != 0 ? error : 5;
    }
    // Written in pieces of at most 1 MiB, and at moves by what was really written, so a short
    // write goes on with the rest.
    for (size_t at = 0; at < text.size();) {
        const size_t chunk = std::min<size_t>(text.size() - at, 1 << 20);
        uint32_t wrote = 0;
        // A write that reports success but took nothing counts as failed, or the loop would not
        // end.
        if (OsRawWrite(file, text.data() + at, static_cast<uint32_t>(chunk), &wrote) == 0 ||
            wrote == 0) {
            // Read before the file is closed, for the close may set an error of its own.
            const uint32_t error = OsLastError();
            OsRawClose(file);
            return error != 0 ? error : 5;
        }
        at += wrote;
    }
    // The result of the close counts too, so a failure that shows up only there is not reported as
    // success.
    return OsRawClose(file) != 0 ? 0 : OsLastError();
}

}  // namespace

// Runs the steps in the one order they allow: options, one pass over the entries, Derive, the
// JSON, then the page made from it. The groups live to the end, since the rows point into them and
// the exit status asks for their failures.
int ReportCommand(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    // A status of 0 or more means that the command ends here, after the help text or a usage
    // error; -1 means go on.
    if (parsed >= 0) {
        return parsed;
    }
    std::vector<Group> groups;
    bool listed = false;
    OpenEntries("report", options.entries, &groups, &listed);
    Figures figures;
    Collector collector{options,   figures, {},      {},      {},
                        INT64_MIN, nullptr, nullptr, nullptr, nullptr};
    ForEachSelected(groups, options.entries,
                    [&collector](size_t g, Group& group) { collector.Take(g, group); });
    Derive(options, figures);
    Json j = FiguresJson(options, figures);
    // Without a record there is no first day to count back from, so the comparison is null.
    j["span_before"] = listed && figures.any ? SpanBefore(options, figures) : Json();
    if (options.json) {
        const std::string text = j.dump(2) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    // By default the page goes to standard output, with --html to its file. With -o json the JSON
    // takes standard output, and a page is made only when --html names a file for it.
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
    // Flushed before the test, because an error such as a full disk may show up only when the
    // buffered text is written.
    std::fflush(stdout);
    // An input that could not be read does not stop the report: the figures of the rest are
    // written, and the status tells of the failure.
    return std::ferror(stdout) || FailuresOf(groups) > 0 ? kToolFailed : 0;
}

}  // namespace tarvo
