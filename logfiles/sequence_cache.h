// What the day's sequence and the purge remember from one record to the next, so that the usual
// record asks the system little: the alarm directory's listing, the purge stamp's descriptor
// and bytes, and the day's file's descriptor. Used under the machine-wide mutex; what
// each remembered fact rests on is told at the top of sequence_cache.cc.
#pragma once

#include <cstdint>
#include <cstdio>

#include "os/os.h"

namespace tarvo {

// ---- The hold of the machine-wide mutex ------------------------------------------------------

// Called by the owner of the machine-wide mutex once it owns it, and before it releases it: one
// look at what the change watch was told serves every check of the hold.
void SequenceHoldBegin();
void SequenceHoldEnd();

// ---- The purge's lookups ---------------------------------------------------------------------

// Between these two calls every lookup in a directory may be answered from one listing of it,
// made or checked by the first lookup and kept current with SequenceCacheUnlink. Outside a pass
// the listing is used while the change watch or the directory's stamp vouches for it.
//
// The key names everything a pass works from besides the directory's names and the stamp's
// bytes (the directory, the stamp, the period, the letter, today's date). A pass whose every
// lookup the listing answered with "no match", whose stamp came from the kept bytes and was
// given back unwritten, and that removed nothing, changed nothing and would do the same again
// from the same names and bytes: SequenceCachePassUnneeded tells the next pass of the same key
// so while the listing and the stamp are still trusted.
void SequenceCachePassBegin(const char* key = nullptr);
void SequenceCachePassEnd();
bool SequenceCachePassUnneeded(const char* key);

// A search as OsFindFirst starts it: null when the listing shows no name that can match, else
// the system's own search (so that a match is given with all that the system tells of it).
// Within a pass, which takes the first match alone, that search is one for the first listed
// match's own name, and does not go on to the others.
OsHandle SequenceCacheFindFirst(const char* pattern, OsFindMatch* match);

// Outside any lock, before a pass: makes the listing of the pattern's directory current, so
// that catching up with what another process changed there (its own pass's removals) is paid
// here, once, and the pass that follows under the mutex finds the listing checked by the
// watch's look alone.
void SequenceCacheCatchUp(const char* pattern);

// OsUnlink, with the removed name taken out of the listing and the stamp's descriptor given up
// when it was the stamp.
int SequenceCacheUnlink(const char* path);

// How often this process has listed a directory for the purge, and how many listed names its
// lookups have looked at: for tests and benchmarks.
uint64_t SequenceCacheListings();
uint64_t SequenceCacheNamesExamined();

// How often this process has caught the listing up with the names that the change watch told
// were added or removed, instead of listing the directory again: for tests and benchmarks.
uint64_t SequenceCacheCatchUpsByName();

// How often this process has read the purge's stamp from its file: for tests and benchmarks.
uint64_t SequenceCacheStampReads();

// ---- The purge stamp ---------------------------------------------------------------------

// Opens the stamp for reading and writing and reads up to count bytes from its start into
// bytes (*got: the bytes read, or -1). Gives the descriptor, or -1 when it cannot be opened.
// While the change watch vouches that the stamp is the one last read, the descriptor and bytes
// are those of the last pass, and nothing is asked of the system.
int SequenceCacheOpenStamp(const char* path, unsigned char* bytes, unsigned count, int* got);

// Ends the use of a descriptor that SequenceCacheOpenStamp gave: kept for the next pass when
// keep is true (nothing was written through it, and the bytes read stand), else closed. 0 on
// success, as OsLowClose.
int SequenceCacheCloseStamp(int fd, bool keep);

// ---- The day's file ----------------------------------------------------------------------

// A stream that appends to the day's file, as OsOpenAppendStream gives it, or null (with the
// system's error in OsLastError). While the change watch tells of no change of the name's entry,
// the stream is the one kept over the descriptor kept open since the last sequence, and nothing
// is asked of the system.
std::FILE* SequenceCacheOpenDayFile(const char* path);

// Ends the use of a stream that SequenceCacheOpenDayFile gave, as fclose does: its bytes reach
// the file here, and a failure shows in the result (0 or EOF). A kept stream stays, empty, over
// its descriptor for the next sequence unless the sending failed; any other stream is closed.
int SequenceCacheCloseDayFile(std::FILE* stream);

// OsFileExists for the day's file, answered from the change watch while it tells of no change
// of the name's entry since the kept descriptor was opened.
int SequenceCacheDayFileExists(const char* path);

// ---- The library's load and unload ----------------------------------------------------------

// The unload: the kept descriptors are closed at once, or by the thread that is using it once it
// is done; until SequenceCacheAttach nothing is kept anew. Neither call waits.
void SequenceCacheDetach();
void SequenceCacheAttach();

}  // namespace tarvo
