/*
 * Turns the text of an alarm list into compiled rules and classifies records against them.
 * LoadAlarmList reads a bounded file into memory and hands it to ParseAlarmList, which takes one
 * line at a time through SplitCsv and TakeRule and keeps a rule when both accept it. A refused
 * line does not end the parse, so one run can report several, but any refusal empties the rules at
 * the end. ClassifyRecord then tries the rules in file order, and its verdict points into the
 * list, which must therefore outlive it unchanged.
 */
#include "reader/alarm_list.h"

#include <algorithm>

#include "os/os.h"
#include "reader/entries.h"

namespace tarvo {

namespace {

// Indexed by the value of AlarmClass, and ParseAlarmClass casts an index back to the enum, so the
// order here must stay that of the enumerators. The names are in lower case because the parsed
// text is lowered before it is compared.
const char* const kClassNames[] = {"alarm", "event", "operator action", "system"};
// The order is also that of the indices by which TakeRule reads its fields: fields[0] is the
// module, fields[7] the state. Moving a column means changing both.
const char* const kColumns[] = {"module",   "text", "match",     "class",
                                "priority", "tag",  "condition", "state"};
constexpr size_t kColumnCount = std::size(kColumns);

// Lowers the ASCII letters alone, whatever the locale; the bytes of other characters stay as they
// are and must match exactly.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The result is a view into the caller's bytes, valid as long as they are. Dropping "\r" at the
// end lets files with CRLF line ends parse like those with LF.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// One CSV line's fields: "..." quotes a field, "" in it one quote. False with the reason.
bool SplitCsv(std::string_view line, std::vector<std::string>* fields, std::string* why) {
    fields->clear();
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // The doubled quote is tested before the closing one, and the extra step of i consumes
            // its second half: "say ""hi""" gives say "hi".
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"' && Trimmed(field).empty()) {
            field.clear();
            quoted = wasQuoted = true;
        } else if (c == ',') {
            // Blanks inside quotes belong to the field; around an unquoted one they are trimmed.
            fields->push_back(wasQuoted ? field : std::string(Trimmed(field)));
            field.clear();
            wasQuoted = false;
        } else if (wasQuoted) {
            if (c != ' ' && c != '\t' && c != '\r') {
                *why = "text after a closing quote";
                return false;
            }
        } else {
            field.push_back(c);
        }
    }
    if (quoted) {
        *why = "a quote that is not closed";
        return false;
    }
    // The last field has no comma after it and is added here, even when empty: *,Pump
    // on,glob,event,,,, has seven commas and gives eight fields.
    fields->push_back(wasQuoted ? field : std::string(Trimmed(field)));
    return true;
}

// A glob as a regular expression over the whole text: * and ? capture.
std::string GlobPattern(std::string_view glob) {
    std::string out;
    for (char c : glob) {
        if (c == '*') {
            out += "(.*)";
        } else if (c == '?') {
            out += "(.)";
        } else {
            // Characters with a meaning in ECMAScript are escaped to stand for themselves: Tank
            // (1) * becomes Tank \(1\) (.*). An unescaped parenthesis would add a capture and
            // shift the numbers that tags use.
            if (std::string_view("\\^$.|+()[]{}").find(c) != std::string_view::npos) {
                out.push_back('\\');
            }
            out.push_back(c);
        }
    }
    return out;
}

// The constructor of std::regex reports a bad pattern by throwing; here that becomes a reason for
// the refused line, and *out keeps its former value.
bool MakeRegex(const std::string& pattern, bool icase, std::regex* out, std::string* why) {
    try {
        *out = std::regex(
            pattern, icase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
        return true;
    } catch (const std::regex_error& error) {
        *why = std::string("not a regular expression: \"") + pattern + "\" (" + error.what() + ")";
        return false;
    }
}

// The highest capture that a tag names ($1...$9).
int HighestCapture(std::string_view tag) {
    int highest = 0;
    for (size_t i = 0; i + 1 < tag.size(); ++i) {
        // One digit is read, as in ClassifyRecord: $12 is capture 1 followed by the character 2,
        // and $0 is plain text.
        if (tag[i] == '$' && tag[i + 1] >= '1' && tag[i + 1] <= '9') {
            highest = std::max(highest, tag[i + 1] - '0');
        }
    }
    return highest;
}

// Reads one rule's fields. False with the reason.
bool TakeRule(const std::vector<std::string>& fields, const AlarmList& list, AlarmRule* rule,
              std::string* why) {
    if (fields.size() != kColumnCount) {
        *why = std::to_string(fields.size()) + " fields where the header has " +
               std::to_string(kColumnCount);
        return false;
    }
    const std::string& module = fields[0];
    // Without a module pattern hasModule stays false, which spares ClassifyRecord a regular
    // expression that would match everything.
    if (!module.empty() && module != "*") {
        rule->hasModule = true;
        if (!MakeRegex(GlobPattern(module), true, &rule->module, why)) {
            return false;
        }
    }
    const std::string match = Lower(fields[2]);
    if (match != "glob" && match != "regex") {
        *why = "match \"" + fields[2] + "\" is none of glob, regex";
        return false;
    }
    if (fields[1].empty()) {
        *why = "no text to match";
        return false;
    }
    const std::string pattern = match == "glob" ? GlobPattern(fields[1]) : fields[1];
    // Unlike the module, the text is matched with regard to letter case.
    if (!MakeRegex(pattern, false, &rule->text, why)) {
        return false;
    }
    if (!ParseAlarmClass(fields[3], &rule->cls)) {
        *why = "class \"" + fields[3] + "\" is none of alarm, event, operator action, system";
        return false;
    }
    if (!fields[4].empty()) {
        const std::string wanted = Lower(fields[4]);
        // The level's position becomes the priority, so with the default levels "High" gives 2.
        // The search runs to the end: of a level declared twice, the later position counts.
        for (size_t i = 0; i < list.levels.size(); ++i) {
            if (Lower(list.levels[i]) == wanted) {
                rule->priority = static_cast<int>(i);
            }
        }
        // The rule arrives with priority -1, so a negative value here means that no level matched.
        if (rule->priority < 0) {
            *why = "priority \"" + fields[4] + "\" is none of the levels:";
            for (const std::string& level : list.levels) {
                *why += " " + level;
            }
            return false;
        }
    }
    rule->tag = fields[5];
    rule->condition = fields[6];
    // A capture beyond those of the pattern would yield an empty string when a record is
    // classified, and the tag would silently lose a part. Tag Pump $2 with text Pump * stopped is
    // refused, as that pattern has one capture.
    const int captures = HighestCapture(rule->tag);
    if (captures > static_cast<int>(rule->text.mark_count())) {
        *why = "tag \"" + rule->tag + "\" names capture $" + std::to_string(captures) +
               " of a match with " + std::to_string(rule->text.mark_count());
        return false;
    }
    const std::string state = Lower(fields[7]);
    if (state == "activation") {
        rule->state = AlarmState::kActivation;
    } else if (state == "normal") {
        rule->state = AlarmState::kNormal;
    } else if (!state.empty()) {
        *why = "state \"" + fields[7] + "\" is none of activation, normal, or empty";
        return false;
    }
    // The return to normal, and rules of the other classes, may leave the priority empty.
    if (rule->cls == AlarmClass::kAlarm && rule->state == AlarmState::kActivation &&
        rule->priority < 0) {
        *why = "an alarm's activation without a priority";
        return false;
    }
    return true;
}

}  // namespace

const char* AlarmClassName(AlarmClass c) {
    return kClassNames[static_cast<size_t>(c)];
}

bool ParseAlarmClass(std::string_view text, AlarmClass* out) {
    // Hyphens and underscores become spaces before the comparison, so "Operator_Action" is read as
    // "operator action".
    std::string name = Lower(Trimmed(text));
    std::replace(name.begin(), name.end(), '-', ' ');
    std::replace(name.begin(), name.end(), '_', ' ');
    for (size_t i = 0; i < std::size(kClassNames); ++i) {
        if (name == kClassNames[i]) {
            *out = static_cast<AlarmClass>(i);
            return true;
        }
    }
    return false;
}

bool ParseAlarmList(std::string_view text, const std::string& path, AlarmList* list,
                    std::vector<std::string>* problems) {
    list->path = path;
    list->levels = {"low", "medium", "high", "emergency"};
    list->rules.clear();
    problems->clear();
    size_t refused = 0;
    auto refuse = [&](size_t line, const std::string& why) {
        // Every refusal is counted but only the first ones are stored; with 25 refused lines and a
        // limit of 20, the closing line reports 5 more.
        if (refused++ < kAlarmListProblemsMax) {
            problems->push_back(path + ":" + std::to_string(line) + ": " + why);
        }
    };
    bool header = false;
    std::vector<std::string> fields;
    std::string why;
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = Trimmed(text.substr(at, end - at));
        const size_t length = end - at;
        // Steps over the newline before any check can leave the iteration, so each continue below
        // moves on to the next line. For a last line without a newline this passes the end and
        // stops the loop.
        at = end + 1;
        ++number;
        // The length is taken before trimming, so blanks and a "\r" count, and comments are held
        // to the limit too.
        if (length > kAlarmListLineMax) {
            refuse(number, "longer than " + std::to_string(kAlarmListLineMax) + " bytes");
            continue;
        }
        if (line.empty()) {
            continue;
        }
        if (line.front() == '#') {
            const std::string_view comment = Trimmed(line.substr(1));
            if (comment.rfind("priorities:", 0) == 0) {
                // Rules store a priority as an index into the levels, so the levels must be
                // settled before the first rule is read.
                if (header) {
                    refuse(number, "the priorities are declared after the header");
                    continue;
                }
                // The declaration replaces the default levels, or those of an earlier declaration,
                // rather than adding to them.
                list->levels.clear();
                // 11 is the length of "priorities:".
                std::string_view rest = comment.substr(11);
                while (!(rest = Trimmed(rest)).empty()) {
                    const size_t space = std::min(rest.find(' '), rest.size());
                    list->levels.emplace_back(rest.substr(0, space));
                    rest.remove_prefix(space);
                }
                if (list->levels.empty() || list->levels.size() > kAlarmListLevelsMax) {
                    refuse(number, "from 1 to " + std::to_string(kAlarmListLevelsMax) +
                                       " priorities, lowest first");
                }
            }
            continue;
        }
        if (!SplitCsv(line, &fields, &why)) {
            refuse(number, why);
            continue;
        }
        if (!header) {
            // Set even when the names turn out wrong: the line is refused once as a header, and
            // the lines after it are still checked as rules.
            header = true;
            bool same = fields.size() == kColumnCount;
            for (size_t i = 0; same && i < kColumnCount; ++i) {
                same = Lower(fields[i]) == kColumns[i];
            }
            if (!same) {
                refuse(number,
                       "the header is not "
                       "\"module,text,match,class,priority,tag,condition,state\"");
            }
            continue;
        }
        if (list->rules.size() >= kAlarmListRulesMax) {
            refuse(number, "more than " + std::to_string(kAlarmListRulesMax) + " rules");
            // Nothing beyond this line is read, so later mistakes go unreported.
            break;
        }
        AlarmRule rule;
        rule.line = number;
        if (!TakeRule(fields, *list, &rule, &why)) {
            refuse(number, why);
            continue;
        }
        list->rules.push_back(std::move(rule));
    }
    // If a line was already refused, that may have been the header itself, and a second complaint
    // would mislead.
    if (!header && refused == 0) {
        refuse(number, "no header line");
    }
    // An activation's return is known where a rule of the normal state names its tag and
    // condition.
    for (AlarmRule& rule : list->rules) {
        // Tags are compared as written, before captures are put in: "Pump $1" pairs with "Pump $1"
        // whatever pump a record names. The normal rule may stand before or after the activation.
        rule.returnKnown =
            rule.state == AlarmState::kActivation &&
            std::any_of(list->rules.begin(), list->rules.end(), [&rule](const AlarmRule& other) {
                return other.state == AlarmState::kNormal && other.tag == rule.tag &&
                       other.condition == rule.condition;
            });
    }
    if (refused > kAlarmListProblemsMax) {
        problems->push_back(path + ": and " + std::to_string(refused - kAlarmListProblemsMax) +
                            " more refused lines");
    }
    if (refused > 0) {
        list->rules.clear();
        return false;
    }
    return true;
}

bool LoadAlarmList(const std::string& path, AlarmList* list, std::vector<std::string>* problems) {
    problems->clear();
    OsReadableFile file{};
    uint32_t error = OsOpenToRead(path.c_str(), false, &file);
    // The open succeeded in telling what is at the path but gave no handle, so there is nothing to
    // close.
    if (error == 0 && file.file == kOsRawNone) {
        problems->push_back(path + ": " + OsFileKindName(file.kind) + ", not a file");
        return false;
    }
    if (error != 0) {
        problems->push_back(path + ": cannot be read: " + SystemMessage(error));
        return false;
    }
    if (file.size > kAlarmListBytesMax) {
        OsRawClose(file.file);
        problems->push_back(path + ": larger than " + std::to_string(kAlarmListBytesMax) +
                            " bytes");
        return false;
    }
    // The size when opened bounds the reading: a file that grows meanwhile is read as it was.
    std::string text;
    text.resize(static_cast<size_t>(file.size));
    size_t have = 0;
    while (have < text.size()) {
        uint32_t got = 0;
        if (OsRawReadAt(file.file, text.data() + have,
                        static_cast<uint32_t>(std::min<size_t>(text.size() - have, 1 << 16)), have,
                        &got) == 0) {
            // The error is fetched before the close, which could replace it.
            error = OsLastError();
            OsRawClose(file.file);
            problems->push_back(path + ": cannot be read: " + SystemMessage(error));
            return false;
        }
        // The file has become shorter since it was opened; the resize below cuts off the part of
        // the buffer that was not filled.
        if (got == 0) {
            break;
        }
        have += got;
    }
    OsRawClose(file.file);
    text.resize(have);
    return ParseAlarmList(text, path, list, problems);
}

void ClassifyRecord(const AlarmList& list, std::string_view module, std::string_view text,
                    AlarmVerdict* out) {
    out->rule = nullptr;
    out->tag.clear();
    std::match_results<std::string_view::const_iterator> captures;
    for (const AlarmRule& rule : list.rules) {
        if (rule.hasModule && !std::regex_match(module.begin(), module.end(), rule.module)) {
            continue;
        }
        if (!std::regex_match(text.begin(), text.end(), captures, rule.text)) {
            continue;
        }
        // The first match ends the search, so a narrow rule must stand above a broader one that
        // covers the same texts.
        out->rule = &rule;
        if (rule.tag.empty()) {
            out->tag.assign(text);
            return;
        }
        // With tag Pump $1 and text Pump * stopped, the record "Pump 7 stopped" gives "Pump 7". A
        // $ without a digit from 1 to 9 after it is copied as it is.
        for (size_t i = 0; i < rule.tag.size(); ++i) {
            if (rule.tag[i] == '$' && i + 1 < rule.tag.size() && rule.tag[i + 1] >= '1' &&
                rule.tag[i + 1] <= '9') {
                out->tag += captures[static_cast<size_t>(rule.tag[i + 1] - '0')].str();
                ++i;
            } else {
                out->tag.push_back(rule.tag[i]);
            }
        }
        return;
    }
}

std::string_view PriorityName(const AlarmList& list, int priority) {
    // The sign is tested before the cast, which would turn -1 into a huge index. The view refers
    // to the list's own string.
    return priority >= 0 && static_cast<size_t>(priority) < list.levels.size()
               ? std::string_view(list.levels[static_cast<size_t>(priority)])
               : std::string_view();
}

}  // namespace tarvo
