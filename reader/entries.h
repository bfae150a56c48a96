// The entries that the reading commands (show, report) work on: the options that select them and
// name their sources, the day files found and read, and the merged stream of the entries
// selected.
//
// The sources are the day files given, or those of the alarm directory (or of each --dir),
// oldest first. Files of one directory form one stream, in file order; the streams of several
// directories (a collector's copies of several nodes) are merged by the entries' moments. The
// stream is positioned after a cursor before anything is selected, so that a selection that
// leaves the cursor's own entry out skips nothing after it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "logfiles/day_file_reader.h"
#include "os/os.h"
#include "reader/alarm_list.h"
#include "reader/day_source.h"
#include "reader/moments.h"
#include "services/nls_format.h"

namespace tarvo {

constexpr int kToolUsage = 2;
constexpr int kToolFailed = 1;

// The selection and the sources, as the options gave them.
struct EntryOptions {
    bool haveSince = false, haveUntil = false;
    DayFileMoment since{}, until{};
    std::vector<std::string> modules, nodes, kinds, directories, files;
    std::vector<std::regex> greps;
    bool haveCursor = false;
    std::string cursorFile;
    uint64_t cursorOffset = 0;
    NlsConventions writer{};
    // The installation's alarm list (--alarms), and the classes and priorities it selects.
    std::shared_ptr<const AlarmList> alarms;
    std::vector<std::string> classes, priorities;
};

// Files of one directory, read as one stream.
struct Group {
    std::string directory;  // empty for files given without one
    std::string node;       // the directory's name where several directories are merged
    std::vector<std::unique_ptr<Source>> files;
    size_t current = 0;
    const char* command = "show";  // names the command in what is told on standard error
    int failures = 0;              // files that could not be read, each told once
    DayFileEntry entry{};
    bool hasEntry = false;
    int64_t entryUtc = 0;  // the entry's moment of the universal clock
};

// ---- Moments ----

// A local wall-clock moment as one comparable number: YYYYMMDDhhmmss.
int64_t KeyOf(const DayFileMoment& m);
OsLocalTime LocalOf(const DayFileMoment& m);
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysOfDate(int year, int month, int day);
// "YYYY-MM-DDThh:mm:ss" of a local moment, and "...Z" of seconds since the epoch.
std::string IsoLocal(const DayFileMoment& m);
void AppendIsoLocal(const DayFileMoment& m, std::string* out);
std::string IsoUtc(int64_t seconds);

// ---- Selection ----

// Reads "YYYY-MM-DD[( |T)HH:MM[:SS]]", "HH:MM[:SS]" (today), "now", "today", "yesterday",
// "tomorrow", or an offset from now such as "-1h", "+30min", "-2d". False when it is none.
bool ParseWhen(const std::string& text, DayFileMoment* out);
// Reads a cursor FILE:OFFSET into the options. False when it is none.
bool ParseCursor(const std::string& text, EntryOptions* options);
// This machine's date and time conventions, as its writers use them.
NlsConventions MachineConventions();

// ---- Sources and the stream ----

const char* KindName(DayFileEntryKind kind);
// The node an entry is shown with: the bracket's, else the name of its merged directory.
std::string_view NodeOf(const DayFileEntry& entry, const Group& group);

// Finds the day files of the options (none is opened yet). *listed: they came from directories
// (which a follow watches). A directory that cannot be listed is named on standard error and
// counted in its group's failures, and the others are read. Gives 0.
int OpenEntries(const char* command, const EntryOptions& options, std::vector<Group>* groups,
                bool* listed);

// Whether an entry lies after the cursor: in the cursor's file past its offset, or in a later
// day file than the cursor's. The cursor's file is told by who it is (the file its path names
// when the reading starts), not by how its path is spelled.
struct CursorGate {
    bool passed;  // an entry past the cursor in its own file was met: all after it pass
    int day;      // of the cursor's file's name
    uint64_t offset;
    bool haveId;
    OsFileId id;

    // Of the entries in the order of the stream: passes every entry once one passed in the
    // cursor's own file.
    bool After(const DayFileEntry& e, const Source& source);
    // Of one entry alone.
    bool Beyond(const DayFileEntry& e, const Source& source) const;
};
CursorGate CursorGateOf(const EntryOptions& options);

// The class's name of a verdict ("alarm", ... or "unclassified").
const char* ClassOf(const AlarmVerdict& verdict);

// Whether the options select the entry (of the group): its moment, kind, module, node, texts,
// and by the alarm list its class and priority.
bool Selected(const EntryOptions& options, const DayFileEntry& entry, const Group& group);

// Calls each for every entry selected, merged by moment: the entry is group.entry, of
// group.files[group.current].
void ForEachSelected(std::vector<Group>& groups, const EntryOptions& options,
                     const std::function<void(size_t groupIndex, Group& group)>& each);
// The same, until each gives false (the reader of the output went away).
void ForEachSelectedWhile(std::vector<Group>& groups, const EntryOptions& options,
                          const std::function<bool(size_t groupIndex, Group& group)>& each);

// Reads the group's next entry (across its files, each opened when its turn comes and closed
// behind it) into group.entry; false at its end. more: the last file may still grow. A file
// that cannot be read, or a name of a directory that is no regular file, is named once on
// standard error and passed over (the first counts in group.failures).
bool NextEntry(Group& group, const EntryOptions& options, bool more);
// Names a file that cannot be read or is passed over (skipped) on standard error.
void TellUnread(Group& group, const Source& source, const std::string& why, bool skipped);
// The files of the groups that could not be read.
int FailuresOf(const std::vector<Group>& groups);
// Adds the day files of the directory within the options' dates to the group, oldest first.
uint32_t AddDirectory(const std::string& directory, const EntryOptions& options, Group* group,
                      std::string* failure);

// Whether two names are the same but for the letter case of ASCII letters.
bool SameLetters(std::string_view a, std::string_view b);
// A yes or no of an option's value or a variable, letter case aside: 1 for 1, yes, y, true or
// on; 0 for 0, no, n, false or off; -1 for anything else.
int YesOrNo(std::string_view value);
// Whether a pattern of --module or --node selects a name: a glob, letter case aside (see
// OsGlobMatches); a plain word (no dot, no wildcard) also matches the name without its
// extension: "pumpctl" and "PUMP*" select PUMPCTL.EXE.
bool NameSelected(std::string_view pattern, std::string_view name);
// The letter case of --grep: smart (it matters only when the pattern has a capital letter of
// its own), or as --case-sensitive says.
enum class GrepCase { kSmart, kSensitive, kInsensitive };
// Whether a pattern has a capital letter (A to Z) of its own: not the letter of an escape (\S,
// \W, \B, \x4F, \cM), nor a second byte of a double-byte character of the active code page.
bool PatternHasCapital(std::string_view pattern);
// A --grep pattern as an ECMAScript regex of the rule's letter case; false with the regex
// library's reason in *why when it is none.
bool CompileGrep(const std::string& pattern, GrepCase rule, std::regex* out, std::string* why);

// The system's message for an error code, on one line.
std::string SystemMessage(uint32_t error);

// A text as UTF-8, appended to out: valid UTF-8 stays as it is; every other byte stands for the
// character U+00XX of its value, so that nothing is dropped.
void AppendUtf8Text(std::string* out, std::string_view text);

}  // namespace tarvo
