// The installation's service libraries, as the logger calls them.
//
// Site configuration, terminal-session support, the OS-services library (event queue and
// kernel-object names), the national-language library, the resource-text library, the
// process's console and the warning box lie outside the logger. This header declares the
// operations the logger calls, with the arguments and results its callers rely on;
// services/posix and services/win32 implement them, on the primitives of os/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

// ---- Site configuration -----------------------------------------------------------------
//
// The settings source is a site configuration file of KEY=VALUE lines (blank lines and lines
// starting with '#' ignored, a line without '=' ignored). Its path is the environment variable
// TARVO_SITE_CONFIG, or the platform's default. An environment variable TARVO_<KEY> overrides
// the file for that key; an empty variable gives the empty value.
//
// The result is the configured value, or null when the key has no value anywhere. A returned
// value stays readable and unchanged for the life of the process; lookups may come from any
// thread.
const char* ConfigTableGet(const char* key);

// The default path of the site configuration file on this platform.
const char* SiteConfigDefaultPath();

// One record's reading of the settings. The scope's opening checks whether the environment or
// the site file changed since the last check (one walk of the environment, which also notes
// the time zone for the record's clock, and one look at the site file's mark) and reads again
// what did; every lookup of the thread until the scope ends answers from what that check
// found. So a change made before a record begins is in that record, and a record reads the
// environment once and asks after the site file once, however many settings it looks up. A
// nested scope checks once more. A lookup outside any scope checks by itself.
class SettingsScope {
  public:
    SettingsScope();
    ~SettingsScope();
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;
};

// How many checks of the environment and the site file this process made: for tests and
// benchmarks.
uint64_t SettingsChecks();

// ---- Terminal-session support ------------------------------------------------------------
//
// Nonzero (in its low 16 bits) when terminal services are enabled on this machine. The site
// key TERMINAL_SERVICES set to 1 or 0 overrides the operating system's answer.
int IsTerminalServer();

// ---- OS-services library: the event queue ------------------------------------------------
//
// Statuses of the queue service. 0 is success. 3410 is reserved: the queue service never
// returns it, and a caller that receives it must not deliver the record any further.
enum QueueStatus : int16_t {
    kQueueOk = 0,
    kQueueNoSuchHandle = 3401,      // the handle names no open queue (0, -1, closed, never opened)
    kQueueFull = 3402,              // the queue holds as many messages as it can; nothing was sent
    kQueueTooLong = 3403,           // the message does not fit the queue's message size
    kQueueBusy = 3404,              // the queue could not be had quickly enough; nothing was sent
    kQueueSystemError = 3405,       // the operating system refused the open or the send
    kQueueBadArgument = 3406,       // a null name, handle field or message
    kQueueHandlesExhausted = 3407,  // the process holds as many queue handles as it can
    kQueueNotFound = 3408,          // no queue of that name exists (an open that may not create)
    kQueueRefused = 3410,           // reserved: the record goes no further
};

// Creates or opens the named queue and stores a new handle in *handle. The two sizes are the
// message size in bytes and the number of messages the queue holds; both are clamped to what
// the system allows. Succeeds whether or not a reader is attached; the queue keeps what is
// sent to it until a reader takes it, also after every process that had it open has ended.
// Handles are the service's own numbers: never 0 and never -1.
int16_t QueueOpen(const char* name, int32_t* handle, int32_t messageSize, int32_t messageCount);

// Hands a NUL-terminated message (its NUL included) to the queue behind the handle. Never
// blocks: a full queue gives kQueueFull at once.
int16_t QueueSend(int32_t handle, const char* message);

// Closes the handle. Sends to it fail with kQueueNoSuchHandle afterwards.
int16_t QueueClose(int32_t handle);

// Writes into out (size bytes, NUL included) the name under which a kernel object with the
// given base name is made. A base name without a namespace prefix, or with "Global\", names
// one object for every process of the machine, whatever its session. On Windows a name
// without a namespace prefix goes to the namespace every session shares
// ("EvntLogSem" gives "Global\EvntLogSem"); a name that starts with "Global\" or "Local\"
// (in any letter case) is kept as it is. On POSIX a valid POSIX object name: "/" and the base
// name without a leading "Global\", every other "\" turned into "." ("EvntLogSem" and
// "Global\EvntLogSem" give "/EvntLogSem", "Local\EvntLogSem" gives "/Local.EvntLogSem").
// 0 on success, 1301 when it does not fit (out then holds the empty text).
int16_t GlobalObjectName(const char* baseName, char* out, int32_t size);

// Reading side of the queue, for the readers of the installation (the command-line tool).
// Creates or opens the queue for reading; the handle reads with QueueReceive and is closed
// with QueueClose.
int16_t QueueOpenReader(const char* name, int32_t* handle, int32_t messageSize,
                        int32_t messageCount);

// Opens the named queue for reading only when it exists already: kQueueNotFound when it does
// not, and nothing is created.
int16_t QueueOpenExistingReader(const char* name, int32_t* handle);

// Waits up to timeoutMs milliseconds (0: do not wait, negative: wait without end) for one
// message and copies it, NUL-terminated, into buffer. Returns kQueueOk, kQueueBusy when no
// message came in time, or another nonzero status.
int16_t QueueReceive(int32_t handle, char* buffer, int32_t size, int32_t timeoutMs);

// Removes the named queue from the system: on POSIX once its last handle is closed; on Windows,
// where the queue is a file of the machine, only while no process has it open (else
// kQueueSystemError). For tests and for an installation's tools.
int16_t QueueRemove(const char* name);

// ---- National-language library -------------------------------------------------------------
//
// The date and time conventions of the installation's locale. The formatting routines read
// four fields at fixed byte offsets; the other bytes belong to the national-language library.
struct NlsFormatInfo {
    unsigned char order[4];   // offset 0: signed 32-bit little-endian order of the date parts
    char reserved1[11];       // offsets 4-14
    char dateSeparator;       // offset 15
    char reserved2;           // offset 16
    char timeSeparator;       // offset 17
    char reserved3[32];       // offsets 18-49
    unsigned char dateFlags;  // offset 50: 1 month zero, 2 day zero, 4 full year
    char reserved4[13];       // offsets 51-63
};
static_assert(sizeof(NlsFormatInfo) == 64, "the record is 64 bytes");

// The record of this process's locale; it stays valid for the life of the process.
const NlsFormatInfo* NlsDateTimeInfo();

// Stores the character with the given 16-bit code at position as multibyte text, count times:
// a code below 256 as one byte, a larger one as its lead byte and trail byte. When scratch is
// not null it receives the code stored. Returns the number of bytes stored.
int NlsPutChar(char* position, uint16_t code, uint16_t* scratch, int count);

// ---- Resource-text library -------------------------------------------------------------------
//
// Numbered message texts in catalogue modules. A catalogue module is a text file in the code
// page of the process, one message a line: the message number in decimal, a tab, and the
// text up to the line end (docs/CATALOGUES.md). Handles are the library's own numbers, 1 and
// up; 0 and -1 name no catalogue.

// Opens the catalogue module at path and writes its handle to *handle. Nonzero when it was
// opened; 0 leaves *handle as it was.
int TextCatalogOpen(const char* path, int32_t* handle);

// Closes the catalogue behind *handle: nonzero when it was open, 0 otherwise.
int TextCatalogClose(const int32_t* handle);

// Hands a text of an open catalogue to read, while the catalogue cannot be closed: message
// number of the catalogue behind *handle, or the path it was opened with. Nonzero when there
// was such a text, and read was called; 0 otherwise (also when the handle names no catalogue).
// The copies in whole characters are support/text_catalog.h's (TextCatalogGet and
// TextCatalogModuleName).
using TextCatalogReader = void (*)(const char* text, void* context);
int TextCatalogReadMessage(const int32_t* handle, int32_t number, TextCatalogReader read,
                           void* context);
int TextCatalogReadPath(const int32_t* handle, TextCatalogReader read, void* context);

// A module read into memory whole, every line NUL-terminated in place, as a catalogue holds it
// and a dictionary overlay reads it.
struct TextModule {
    char* content;
    size_t size;
};

// Reads the module at path. False when the file cannot be read whole or is larger than 1 MiB.
bool TextModuleLoad(const char* path, TextModule* module);

// The text of the first line of message number, or null.
const char* TextModuleFind(const TextModule& module, int32_t number);

void TextModuleFree(TextModule* module);

// ---- The process's console ----------------------------------------------------------------

// Writes text to the process's console (no line end added). -1 when there is none.
int OsConsolePuts(const char* text);
// Waits for one key press on the console. -1 at once when there is none.
int OsConsoleGetch();
// Nonzero when the process may wait at its console for a key: on POSIX its standard input is a
// terminal and the process belongs to the foreground process group of its controlling
// terminal (a process of a background group would be stopped by the terminal); on Win32 the
// process has a console window and its standard input is that console's input.
int OsConsoleInForeground();

// Writes text and a line end to the process's standard error, and never stops the process: a
// process in the background of a terminal that stops such writers writes all the same. -1 when
// the text could not be written whole.
int OsErrorOutputLine(const char* text);

// ---- The warning box -----------------------------------------------------------------------

// Shows a warning text to the person at the machine and returns once it was acknowledged:
// a modal message box with a warning icon and an OK button (Win32; a null caption gives the
// system's default); on POSIX the controlling terminal, until Enter is pressed, or, without a
// terminal, standard error without waiting. The result is 1 once the text was acknowledged,
// 0 when it was shown without a wait or could not be shown.
int OsShowWarningBox(const char* text, const char* caption);

}  // namespace tarvo
