// The installation's alarm list: a CSV file that a plant engineer edits, with a header line and
// one rule a line, which tells of every record its class (alarm, event, operator action,
// system), its priority in the installation's levels, the alarm's tag and condition, and whether
// the text is the alarm's activation or its return to normal. The first rule that matches a
// record classifies it; a record that none matches is unclassified.
//
//   module,text,match,class,priority,tag,condition,state
//   *,Pump * stopped,glob,alarm,medium,Pump $1,stopped,activation
//   *,Pump * started,glob,alarm,medium,Pump $1,stopped,normal
//
// module: a glob on the program's name (letter case aside; empty or * for every module). text: a
// glob (* any run, ? one character, each a capture) or an ECMAScript regular expression over the
// whole first text. match: glob or regex. priority: one of the levels, lowest first, that a line
// "# priorities: low medium high emergency" declares before the header (those four by default);
// empty for a record that is no alarm. tag: the alarm's name with $1...$9 the captures (empty:
// the whole text). condition: what of the tag is wrong (high, stopped...). state: activation,
// normal (its return) or empty for a record that is neither. Lines starting with # are comments.
//
// The file is read whole but bounded: at most kAlarmListBytesMax bytes, lines of at most
// kAlarmListLineMax bytes, at most kAlarmListRulesMax rules. A list with any refused line is
// refused whole, each line named with its file, number and reason, so that no record is
// classified by half a list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

constexpr size_t kAlarmListBytesMax = 1 << 20;
constexpr size_t kAlarmListLineMax = 4096;
constexpr size_t kAlarmListRulesMax = 10000;
constexpr size_t kAlarmListLevelsMax = 8;
constexpr size_t kAlarmListProblemsMax = 20;  // the refused lines named at most

enum class AlarmClass : uint8_t { kAlarm, kEvent, kOperatorAction, kSystem };
enum class AlarmState : uint8_t { kNone, kActivation, kNormal };

// "alarm", "event", "operator action", "system"; "unclassified" for none.
const char* AlarmClassName(AlarmClass c);
// Reads a class's name (letter case aside; "operator-action" too). False when it is none.
bool ParseAlarmClass(std::string_view text, AlarmClass* out);

struct AlarmRule {
    std::regex module;  // matched when hasModule
    bool hasModule = false;
    std::regex text;
    AlarmClass cls = AlarmClass::kEvent;
    int priority = -1;  // index into the list's levels; -1 for none
    std::string tag, condition;
    AlarmState state = AlarmState::kNone;
    bool returnKnown = false;  // an activation whose return to normal the list names
    size_t line = 0;           // where it stands in its file
};

struct AlarmList {
    std::string path;
    std::vector<std::string> levels;  // lowest first
    std::vector<AlarmRule> rules;
};

// What the list says of one record.
struct AlarmVerdict {
    const AlarmRule* rule = nullptr;  // none: unclassified
    std::string tag;                  // with the captures put in
};

// Reads the list from text (its file's whole content; path names it in the problems). False with
// each refused line in *problems ("PATH:LINE: reason"), at most kAlarmListProblemsMax of them and
// a last line that counts the rest.
bool ParseAlarmList(std::string_view text, const std::string& path, AlarmList* list,
                    std::vector<std::string>* problems);
// Reads the file at path; a file that cannot be read or is too large is one problem, with the
// system's message.
bool LoadAlarmList(const std::string& path, AlarmList* list, std::vector<std::string>* problems);

// Classifies a record by the first rule that matches its module and first text.
void ClassifyRecord(const AlarmList& list, std::string_view module, std::string_view text,
                    AlarmVerdict* out);

// The priority's name, or "" for none.
std::string_view PriorityName(const AlarmList& list, int priority);

}  // namespace tarvo
