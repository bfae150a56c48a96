// The records written after the bound of the wait for the installation's mutex ("late"), and
// the usual ones written with it: which of them take the library's late-records mutex. The
// rule and why it holds are at the top of late_records.cc.
#pragma once

#include <cstdint>

namespace tarvo {

// The word's halves: the usual writer's ticket (odd while it writes) and the late writers
// announced.
inline constexpr uint64_t kTicketMask = 0xffffffffu;
inline constexpr uint64_t kOneLate = uint64_t{1} << 32;

// What a usual writer's announcement found.
struct UsualAnnouncement {
    uint32_t ticket;    // the odd ticket it wrote, which its end makes even
    bool lateUnderWay;  // a late writer was announced: the late-records mutex is taken too
};

// Called only by a holder of the installation's mutex, before its open of the day's file.
UsualAnnouncement AnnounceUsualRecord(uint64_t* word);
// After its close of the day's file, still holding the installation's mutex.
void EndUsualRecord(uint64_t* word, uint32_t ticket);

// A late writer's announcement: false when the count is full (a word that someone else wrote),
// and then nothing is to be ended.
bool AnnounceLateRecord(uint64_t* word);
void EndLateRecord(uint64_t* word);

// After its announcement, a late writer waits at most boundMs until the usual writer it found
// writing has ended. A ticket that a wait of this process ran out on already (*outwaited) is not
// waited for again. 0 when no usual writer writes (any more), 1 when the wait ran out; the
// ticket is then kept in *outwaited.
int WaitForUsualRecord(uint64_t* word, int64_t boundMs, uint32_t* outwaited);

}  // namespace tarvo
