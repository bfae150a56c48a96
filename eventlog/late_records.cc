// Which records take the library's late-records mutex, told through a word that every process
// of the machine shares (os/os.h, OsOpenSharedWord).
//
// A usual record holds the installation's mutex; a late one was not given it within the bound
// and is written all the same. Under wine an append through FILE_APPEND_DATA is not whole (the
// end of the file is looked up, then written at), so two records written at once may land in
// one place: a late record must never be written at the same time as any other record. Late
// records exclude one another by the late-records mutex. A usual record takes that mutex only
// while a late one is under way, which the word tells without asking the system anything:
//
//   word = (late writers announced) << 32 | usual writer's ticket (odd while it writes)
//
// Usual writer (it holds the installation's mutex, so at most one at a time changes the
// ticket): in one compare-exchange it makes the ticket a new odd value and reads the count of
// late writers; when that is not zero it takes the late-records mutex. After its close it makes
// the ticket even.
// Late writer: in one compare-exchange it adds itself to the count; then it reads the ticket,
// and while that is the same odd value it waits (at most the bound), then takes the
// late-records mutex. After its close it takes itself off the count.
//
// Why no two writes meet, under any interleaving: every operation on the word is sequentially
// consistent, so all of them, of every process, fall in one order. Take a usual writer U and a
// late writer L. If L's announcement comes before U's, U reads a count of at least one and
// takes the late-records mutex, which L holds while it writes: they are ordered by it. If U's
// comes first, L's read of the ticket comes after it and finds U's odd ticket, and L writes only
// once the ticket has changed, which U does after its close; or it finds a later ticket, made
// after U's end (only the holder of the installation's mutex makes one): even, or a later
// writer's, which L waits for as for U, or which was made after L's announcement by a writer
// that found L announced and takes the mutex. Late writers among themselves are ordered by the
// mutex.
//
// What is left behind, and what it costs:
// - A usual writer killed while it writes leaves an odd ticket. The next holder of the
//   installation's mutex (which is handed over as abandoned) finds it odd, and since it alone
//   may write a ticket, knows it stale: it writes a new odd value (ticket + 2), and ends that as
//   usual. A late writer that finds the stale ticket waits the bound once; the process then
//   remembers it and does not wait for that ticket again.
// - A late writer killed while announced leaves the count at one or more: every usual record
//   from then on takes the late-records mutex, as all of them did before the word was used. That
//   is slower, never wrong.
// - An account that writes the word (every account may) can make usual records take the mutex,
//   or late records wait the bound; it cannot stop a record for longer. Nor can it make records
//   land in one place beyond what holding the two mutexes would already let it do.
// - Without the word (its mapping missing, or refused), every record takes the late-records
//   mutex. A late record looks for the word again first: where another process has it, the
//   late record announces itself there; where no process has it, none reads it either.
// A usual writer that stays inside its write for longer than the bound is written beside by a
// late one that waited the bound: the process says so, as it says that the mutex is held.
#include "eventlog/late_records.h"

#include "os/os.h"
#include "os/process_io.h"

namespace tarvo {

namespace {

constexpr int64_t kNsPerMs = 1000000;

uint32_t TicketOf(uint64_t value) {
    return static_cast<uint32_t>(value & kTicketMask);
}

uint64_t WithTicket(uint64_t value, uint32_t ticket) {
    return (value & ~kTicketMask) | ticket;
}

}  // namespace

UsualAnnouncement AnnounceUsualRecord(uint64_t* word) {
    uint64_t value = OsSharedWordLoad(word);
    uint32_t ticket = 0;
    do {
        // An odd ticket found now is a killed writer's: a new odd one tells late writers that
        // this is another write.
        const uint32_t found = TicketOf(value);
        ticket = found + ((found & 1u) != 0 ? 2u : 1u);
    } while (!OsSharedWordCompareExchange(word, &value, WithTicket(value, ticket)));
    return UsualAnnouncement{ticket, (value >> 32) != 0};
}

void EndUsualRecord(uint64_t* word, uint32_t ticket) {
    uint64_t value = OsSharedWordLoad(word);
    // A ticket that someone else changed meanwhile is left as it is.
    while (TicketOf(value) == ticket &&
           !OsSharedWordCompareExchange(word, &value, WithTicket(value, ticket + 1u))) {
    }
}

bool AnnounceLateRecord(uint64_t* word) {
    uint64_t value = OsSharedWordLoad(word);
    do {
        if ((value >> 32) == kTicketMask) {
            return false;  // the count is full: every usual writer takes the mutex anyway
        }
    } while (!OsSharedWordCompareExchange(word, &value, value + kOneLate));
    return true;
}

void EndLateRecord(uint64_t* word) {
    uint64_t value = OsSharedWordLoad(word);
    while ((value >> 32) != 0 && !OsSharedWordCompareExchange(word, &value, value - kOneLate)) {
    }
}

int WaitForUsualRecord(uint64_t* word, int64_t boundMs, uint32_t* outwaited) {
    const uint32_t ticket = TicketOf(OsSharedWordLoad(word));
    if ((ticket & 1u) == 0 || ticket == *outwaited) {
        return 0;
    }
    const int64_t start = OsMonotonicNs();
    while (TicketOf(OsSharedWordLoad(word)) == ticket) {
        if (OsMonotonicNs() - start >= boundMs * kNsPerMs) {
            *outwaited = ticket;
            return 1;
        }
        OsSleepMs(1);  // a usual write takes a fraction of a millisecond
    }
    return 0;
}

}  // namespace tarvo
