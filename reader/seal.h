// Forward-secure seals of the collector's copies of the nodes' day files.
//
// Time is cut into epochs of a fixed interval from a start. Each epoch has its own key: the
// first is a random seed, and each next one is made from the one before by a one-way step
// (HMAC-SHA-256 under the old key), after which the old key is erased from memory and from
// the state file. At the end of each epoch the collector writes one entry to the seal file
// beside each live copy (NODE/YYMMDD.EVT.seal): the epoch, the length of the copy's
// contiguous part (from its first byte to the first hole of NUL bytes), the SHA-256 of those
// bytes, and a MAC under the epoch's key that also takes in the entry before it. Whoever takes
// the collector later holds only the current key: what was sealed before cannot be sealed
// again. The auditor keeps the seed, the interval and the start, and derives every epoch's key
// from them; an entry counts only under the key of its own epoch, and the epochs of a chain
// rise with its order. Each sealed epoch also gets an entry in BASE/epochs.seal, so that a
// missing seal of one copy is told apart from an epoch that the collector did not seal at all.
// docs/SEALING.md describes the files.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/os.h"
#include "services/seal_crypto.h"

namespace tarvo {

inline constexpr int64_t kSealDefaultInterval = 900;
inline constexpr int64_t kSealLongestInterval = 7 * 86400;
// A copy keeps getting its seal every epoch (a heartbeat, when nothing came) for this long
// after its last write.
inline constexpr int64_t kSealLiveSeconds = 86400;
// The most copies one collector seals; the others are named in its log, unsealed.
inline constexpr size_t kSealedCopies = 4096;
// The largest seal file that is read: far more entries than a day of the shortest interval.
inline constexpr uint64_t kSealFileLimit = uint64_t{64} << 20;
// The most bytes of a hole that are read each epoch to find the run after it: a longer hole
// leaves what follows it to the seals made once the hole is filled.
inline constexpr uint64_t kSealHoleScan = uint64_t{64} << 20;
inline constexpr char kSealSuffix[] = ".seal";
inline constexpr char kEpochsLogName[] = "epochs.seal";

// The auditor's verification key: the first epoch's key, the interval and the start.
struct SealKey {
    unsigned char seed[kSealDigestSize] = {};
    int64_t start = 0;     // seconds since 1970-01-01 UTC: epoch 0 begins here
    int64_t interval = 0;  // seconds
    ~SealKey() { SealErase(seed, sizeof seed); }
};

// "tarvo-seal-1:SEED:START:INTERVAL", SEED in 64 hex digits.
std::string FormatSealKey(const SealKey& key);
bool ParseSealKey(std::string_view text, SealKey* key, std::string* why);

// An interval such as "15min", "900s", "900", "2h" or "1d": whole seconds from 1 to a week.
bool ParseSealInterval(std::string_view text, int64_t* seconds);

// The collector's sealing state: the key of the epoch it seals next, and nothing older.
struct SealState {
    int64_t start = 0;
    int64_t interval = 0;
    uint64_t epoch = 0;
    unsigned char key[kSealDigestSize] = {};
    ~SealState() { SealErase(key, sizeof key); }
};

// The epoch that holds time (seconds since 1970); -1 before the start.
int64_t SealEpochAt(int64_t start, int64_t interval, int64_t time);

// One step of the key: key becomes the next epoch's, and the old one is erased.
bool SealEvolveKey(unsigned char key[kSealDigestSize]);

// Makes the state at statePath (it must not exist yet; mode 0600) with a new random seed and
// epoch 0 starting at now, and gives the auditor's key.
bool SealSetup(const std::string& statePath, int64_t interval, int64_t now, SealKey* key,
               std::string* why);
bool SealLoadState(const std::string& path, SealState* state, std::string* why);
// Replaces the state file in one step, and overwrites what it held.
bool SealSaveState(const std::string& path, const SealState& state, std::string* why);

// One entry of a seal file: a line of fixed width.
struct SealEntry {
    uint64_t epoch = 0;
    int64_t from = 0;  // the epoch's interval, seconds since 1970
    int64_t to = 0;
    uint64_t length = 0;  // the sealed contiguous part: bytes 0 to length - 1
    SealDigest hash;      // SHA-256 of those bytes
    // The run of bytes after the first hole, up to the next hole or the file's end, and its
    // SHA-256 (runLength 0 and a hash of zeros: no run). What the node's late lines fill in the
    // hole changes neither part; forged bytes that reach past the hole change the run.
    uint64_t runStart = 0;
    uint64_t runLength = 0;
    SealDigest runHash;
    SealDigest mac;  // under the epoch's key, over the entry before it and this one
};
std::string FormatSealEntry(const SealEntry& entry);
bool ParseSealEntry(std::string_view line, SealEntry* entry);
// The MAC of entry (all but its mac) after previous (zeros for the first), for the file of
// name (NODE/YYMMDD.EVT, or "epochs" for the epochs log), under the key of entry's epoch.
bool SealEntryMac(const unsigned char epochKey[kSealDigestSize], std::string_view name,
                  const SealDigest& previous, const SealEntry& entry, SealDigest* mac);

// ---- Sealing ------------------------------------------------------------------------------

// What the collector knows of one copy: the contiguous part hashed so far, and the last entry
// of its chain.
struct SealedCopy {
    std::string path;  // BASE/NODE/YYMMDD.EVT
    std::string name;  // NODE/YYMMDD.EVT
    uint64_t length = 0;
    std::unique_ptr<SealHash> hash;
    uint64_t runStart = 0;  // the run after the first hole, hashed so far (runLength 0: none)
    uint64_t runLength = 0;
    std::unique_ptr<SealHash> runHash;
    bool chained = false;  // its seal file holds an entry
    uint64_t lastEpoch = 0;
    SealDigest lastMac;
};

// The collector's sealer. Several receiving ends may run at once; only the one that holds the
// state's lock seals, and it seals every live copy under base, whoever wrote it.
struct Sealer {
    std::string base;
    std::string statePath;
    OsRawFile lock = kOsRawNone;
    bool stateLoaded = false;
    SealState state;
    std::vector<SealedCopy> copies;  // at most kSealedCopies
    SealedCopy epochs;               // the epochs log
    ~Sealer();
};

void SealerOpen(Sealer* sealer, const std::string& base, const std::string& statePath);

// At time now: when an epoch has ended since the last call, seals each live copy and the
// epochs log under its key, then evolves the key to now's epoch and saves the state; epochs
// that ended more than one interval ago are passed over without a seal (the collector was not
// running). What it did or could not do is added to told, one line each.
void SealerTick(Sealer* sealer, int64_t now, std::vector<std::string>* told);

// The seconds until the next epoch ends, for the caller's wait (at least 1).
int64_t SealerSecondsToNextEpoch(const Sealer& sealer, int64_t now);

// ---- Verification -------------------------------------------------------------------------

// One thing that verification found: an error (tampering, or sealed content that cannot be
// shown unchanged), or a notice (the unsealed tail, epochs the collector missed).
struct SealFinding {
    bool error = false;
    std::string kind;  // changed, truncated, missing, reordered, later-key, chain, malformed,
                       // times, future, unsealed, unreadable, missed, tail
    uint64_t epoch = 0;
    std::string what;
};

// The epochs that the collector sealed, from the verified epochs log.
struct SealEpochs {
    bool found = false;
    std::vector<uint64_t> sealed;  // rising
};

struct SealVerdict {
    std::string path;
    uint64_t size = 0;        // the file's size now
    uint64_t entries = 0;     // in its seal file
    uint64_t sealedUpTo = 0;  // the length of the last seal that holds, with all before it
    int64_t sealedUntil = 0;  // the end of that seal's interval (0: none)
    uint64_t lastEpoch = 0;
    // Where the content first differs from what was sealed: somewhere from differsFrom up to
    // differsBefore (a seal vouches for a whole prefix, not for each byte). Both zero when the
    // sealed part is unchanged.
    uint64_t differsFrom = 0;
    uint64_t differsBefore = 0;
    std::vector<SealFinding> findings;
    bool ok = true;  // no finding is an error
};

// The epochs' keys, derived from the auditor's key as verification asks for them; every
// kEvery-th is kept, so that going back to an earlier epoch costs fewer than kEvery steps.
struct SealKeyChain {
    static constexpr uint64_t kEvery = 1024;
    explicit SealKeyChain(const SealKey& key);
    ~SealKeyChain();
    SealKeyChain(const SealKeyChain&) = delete;
    SealKeyChain& operator=(const SealKeyChain&) = delete;
    int64_t start;
    int64_t interval;
    std::vector<std::array<unsigned char, kSealDigestSize>> kept;  // epochs 0, kEvery, ...
    uint64_t epoch = 0;                                            // of current
    unsigned char current[kSealDigestSize];
    bool sound = true;
};
// The key of epoch; null when libcrypto failed.
const unsigned char* SealKeyOfEpoch(SealKeyChain* chain, uint64_t epoch);

// Reads the epochs log of the base directory, verifying its chain into verdict.
void VerifyEpochsLog(SealKeyChain* keys, const std::string& base, int64_t now, SealEpochs* epochs,
                     SealVerdict* verdict);
// Verifies one copy against its seal file (path + ".seal") with the auditor's key. The file is
// read once, front to back, a window at a time.
void VerifySealedFile(SealKeyChain* keys, const std::string& path, const SealEpochs& epochs,
                      int64_t now, SealVerdict* verdict);

// ---- The collector's sealing thread -------------------------------------------------------

// Runs SealerTick once at once, then at each epoch's end on a thread of its own, until
// StopSealing (or its destruction). Each line told goes to tell, called from the caller's
// thread for the first pass and from the sealing thread after it.
struct SealingRun {
    Sealer sealer;
    std::function<void(const std::string&)> tell;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;  // guarded by lock
    std::thread thread;
    ~SealingRun();
};
void StartSealing(SealingRun* run, const std::string& base, const std::string& statePath,
                  std::function<void(const std::string&)> tell);
void StopSealing(SealingRun* run);

}  // namespace tarvo
