/*
 * Seals growing day files epoch by epoch and later verifies those seals. SealerTick takes the
 * lock, loads the state, and for the last ended epoch appends one MACed entry to the seal file of
 * each live copy and then one to the epochs log; after that it evolves the key and saves it. Each
 * entry's MAC covers the MAC before it, so the entries form a chain, and the key must move on only
 * once its epoch is sealed. VerifyEpochsLog runs first and fills the SealEpochs that
 * VerifySealedFile needs to judge gaps. StartSealing and StopSealing drive SealerTick from a
 * thread.
 */
#include "reader/seal.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "os/durable.h"
#include "services/event_log.h"

namespace tarvo {

namespace {

// Serves twice: as the first field of an entry's line and as the first piece under its MAC, so
// changing it makes existing entries both unparsable and unverifiable.
constexpr char kEntryMagic[] = "tarvo-seal-1";
constexpr char kKeyMagic[] = "tarvo-seal-1:";
constexpr char kStateMagic[] = "tarvo-seal-state 1\n";
// The two labels must stay different. Both are MACed under the epoch's key, one giving the next
// epoch's key and the other the key that makes MACs; with equal labels the MAC key of an epoch
// would be the evolving key of the next one.
constexpr char kEvolveLabel[] = "tarvo-seal evolve";
constexpr char kMacLabel[] = "tarvo-seal mac";
// Stands where a copy has NODE/FILE: it is the name bound into the MACs of the epochs log, so
// SealEpoch and VerifyEpochsLog must use the same one.
constexpr char kEpochsName[] = "epochs";
// The entry's fields: magic, epoch, from, to, length, hash, mac, each after one space.
constexpr size_t kEpochDigits = 10;
constexpr size_t kTimeSize = 20;  // 2027-01-02T21:00:00Z
constexpr size_t kLengthDigits = 15;
constexpr size_t kHexSize = 2 * kSealDigestSize;
// The part of an entry its MAC covers, everything before the space and the MAC itself, with the
// run's start, length and hash after the first hash. With digests of 32 bytes it is 12 + 11 + 21 +
// 21 + 16 + 65 + 16 + 16 + 65 = 243 characters. SealEntryMac cuts the formatted line at this size,
// so it has to change together with FormatSealEntry and ParseSealEntry.
constexpr size_t kBodySize = sizeof kEntryMagic - 1 + 1 + kEpochDigits + 1 + kTimeSize + 1 +
                             kTimeSize + 1 + kLengthDigits + 1 + kHexSize + 1 + kLengthDigits + 1 +
                             kLengthDigits + 1 + kHexSize;
// The newline is counted: 243 + 1 + 64 + 1 = 309. ParseSealEntry gets the line without it and
// therefore expects one less.
constexpr size_t kEntrySize = kBodySize + 1 + kHexSize + 1;
// The window in which a file is read.
constexpr size_t kWindow = size_t{1} << 20;
// The most keys past their epochs that are tried, over one chain, to name the later key its
// entries were made with.
constexpr uint64_t kLaterKeySearch = 1000000;
// The largest number that fits kEpochDigits. One more would make the line longer than kEntrySize,
// and no reader would take it for an entry.
constexpr uint64_t kLargestEpoch = 9999999999ULL;

std::string Hex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text(2 * size, '0');
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

// Upper case digits give -1 like any other character, so a digest has a single accepted spelling,
// the one Hex writes.
int HexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The length must match exactly, which is also how an empty field is refused. On false, bytes may
// already hold the pairs before the bad one.
bool ParseHex(std::string_view text, unsigned char* bytes, size_t size) {
    if (text.size() != 2 * size) {
        return false;
    }
    for (size_t i = 0; i < size; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

// The whole text has to be the number: from_chars takes no leading space or plus sign, stops at
// the first other character, which then fails the comparison with the end, and reports an overflow
// as an error. Leading zeros are fine, so 0000000007 gives 7.
bool ParseUnsigned(std::string_view text, uint64_t* value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseSigned(std::string_view text, int64_t* value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

// Uses floor rather than a division that rounds toward zero, so that a time before 1970 still gets
// a clock within its day: -1 falls on the day before the first one, at 23:59:59. The text has
// kTimeSize characters for years of up to four digits.
std::string UtcText(int64_t time) {
    using namespace std::chrono;
    const sys_seconds at{seconds{time}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{at - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

// The separators are checked by position first, so each substr below is a fixed slice of digits.
// It takes back what UtcText writes for years 0 to 9999.
bool ParseUtcText(std::string_view text, int64_t* time) {
    if (text.size() != kTimeSize || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return false;
    }
    uint64_t y, mo, d, h, mi, s;
    if (!ParseUnsigned(text.substr(0, 4), &y) || !ParseUnsigned(text.substr(5, 2), &mo) ||
        !ParseUnsigned(text.substr(8, 2), &d) || !ParseUnsigned(text.substr(11, 2), &h) ||
        !ParseUnsigned(text.substr(14, 2), &mi) || !ParseUnsigned(text.substr(17, 2), &s)) {
        return false;
    }
    using namespace std::chrono;
    const year_month_day date{year{static_cast<int>(y)}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    // The digits alone do not make a date: ok() refuses a month 13 or a 30th of February, and the
    // clock has no leap second, so a second of 60 is refused.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) {
        return false;
    }
    *time = sys_days{date}.time_since_epoch() / seconds{1} +
            static_cast<int64_t>(h * 3600 + mi * 60 + s);
    return true;
}

// Trims the line end and full stop of the system's message so that it can stand inside a sentence.
// When the message holds nothing else, find_last_not_of gives npos, npos + 1 wraps to 0, the text
// becomes empty, and the number is given instead.
std::string ErrorText(uint32_t error) {
    char* message = nullptr;
    std::string text;
    if (OsFormatSystemMessage(error, &message) != 0 && message != nullptr) {
        text = message;
        text.erase(text.find_last_not_of(" \r\n.") + 1);
    }
    OsFreeSystemMessage(message);
    return text.empty() ? "error " + std::to_string(error) : text;
}

// A file open for reading, closed with its holder.
struct OpenFile {
    OsRawFile file;
    explicit OpenFile(const std::string& path)
        : file(OsRawOpen(path.c_str(), kOsRawReadData, kOsRawShareRead | kOsRawShareWrite,
                         kOsRawOpenExisting)) {}
    ~OpenFile() {
        if (file != kOsRawNone) {
            OsRawClose(file);
        }
    }
    // A copy would close the same handle a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// Reads the whole of a small file; false with why (naming the path) when it cannot, or when it
// is larger than limit.
bool ReadSmallFile(const std::string& path, uint64_t limit, std::string* bytes, std::string* why) {
    const OsFileStamp stamp = OsStatFile(path.c_str());
    if (!stamp.exists) {
        *why = path + ": " + ErrorText(OsLastError());
        return false;
    }
    // Tested before the buffer is made, so the limit also bounds the memory used. The size taken
    // here is the most that is read: bytes appended later are left for a later call.
    if (stamp.size > limit) {
        *why = path + ": " + std::to_string(stamp.size) + " bytes, more than the " +
               std::to_string(limit) + " that are read";
        return false;
    }
    const OpenFile file(path);
    if (file.file == kOsRawNone) {
        *why = "cannot open " + path + ": " + ErrorText(OsLastError());
        return false;
    }
    bytes->assign(static_cast<size_t>(stamp.size), '\0');
    size_t got = 0;
    while (got < bytes->size()) {
        uint32_t transferred = 0;
        const uint32_t piece = static_cast<uint32_t>(std::min(bytes->size() - got, kWindow));
        if (OsRawReadAt(file.file, bytes->data() + got, piece, got, &transferred) == 0) {
            *why = "cannot read " + path + ": " + ErrorText(OsLastError());
            return false;
        }
        if (transferred == 0) {
            break;  // it shrank meanwhile
        }
        got += transferred;
    }
    // A file that shrank while it was read counts as read, with just the bytes that were got;
    // callers find a cut entry by parsing, not by the result here.
    bytes->resize(got);
    return true;
}

// The MAC key of an epoch, from the epoch's key: the evolving key itself signs nothing.
bool MacKeyOf(const unsigned char epochKey[kSealDigestSize], SealDigest* macKey) {
    const SealPiece label{kMacLabel, sizeof kMacLabel - 1};
    return SealMac(epochKey, &label, 1, macKey);
}

bool IsDayFileName(std::string_view name) {
    return name.size() == 10 && name.substr(6) == ".EVT" &&
           std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
}

// Adds the bytes of file from *at up to end to hash, a window at a time, and with stopAtHole
// only those before the first NUL byte; *at ends behind the last byte added. Stops early at the
// file's end. False when a read failed.
bool HashFrom(const OpenFile& file, uint64_t* at, uint64_t end, bool stopAtHole, SealHash* hash,
              std::vector<char>* window) {
    // The window is the caller's, so that one buffer serves many files. The offset and the hash
    // move together, also when a later read fails, which is what lets a caller go on from the same
    // offset at the next epoch without hashing the file again.
    window->resize(kWindow);
    bool ended = false;
    while (!ended && *at < end) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kWindow, end - *at));
        uint32_t got = 0;
        if (OsRawReadAt(file.file, window->data(), piece, *at, &got) == 0) {
            return false;
        }
        const char* hole =
            stopAtHole ? static_cast<const char*>(std::memchr(window->data(), '\0', got)) : nullptr;
        // With a hole at the fourth byte of the window, 3 bytes are hashed and the offset rises by
        // 3, so it ends on the NUL itself. If the hole is filled later, the next call goes on from
        // there.
        const size_t taken = hole != nullptr ? static_cast<size_t>(hole - window->data()) : got;
        hash->Add(window->data(), taken);
        *at += taken;
        ended = hole != nullptr || got == 0;
    }
    return true;
}

// The first byte that is not NUL from at on, looking at kSealHoleScan bytes at most before
// size; 0 when there is none (a hole to the end, or longer than is looked into).
uint64_t HoleEnd(const OpenFile& file, uint64_t at, uint64_t size, std::vector<char>* window) {
    window->resize(kWindow);
    for (const uint64_t from = at; at < size && at - from < kSealHoleScan;) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kWindow, size - at));
        uint32_t got = 0;
        // A failed read looks the same as no end of the hole: the caller then seals the contiguous
        // part without a run after it.
        if (OsRawReadAt(file.file, window->data(), piece, at, &got) == 0 || got == 0) {
            return 0;
        }
        const auto data = window->begin();
        const auto found = std::find_if(data, data + got, [](char c) { return c != '\0'; });
        if (found != data + got) {
            return at + static_cast<uint64_t>(found - data);
        }
        at += got;
    }
    return 0;
}

// Hashes what the copy holds beyond what was hashed: its contiguous part up to size or the
// first NUL byte, and the run after that hole up to the next one.
bool HashCopy(SealedCopy* copy, uint64_t size, std::vector<char>* window, std::string* why) {
    // Nothing lies beyond a contiguous part that reaches the size, so a run noted earlier no
    // longer counts; without this SealOne would go on sealing it.
    copy->runLength = copy->length >= size ? 0 : copy->runLength;
    if (copy->length >= size) {
        return true;
    }
    const OpenFile file(copy->path);
    if (file.file == kOsRawNone) {
        *why = "cannot open " + copy->path + ": " + ErrorText(OsLastError());
        return false;
    }
    bool sound = HashFrom(file, &copy->length, size, true, copy->hash.get(), window);
    // HashFrom stopped at a NUL byte or at the size, so the search for the run starts there. At
    // the size itself HoleEnd has nothing to look at and gives 0.
    const uint64_t start = sound ? HoleEnd(file, copy->length, size, window) : 0;
    if (start == 0) {
        copy->runLength = 0;
    } else {
        // A run that starts where the known one did is only hashed further. Say bytes 100 to 199
        // are a hole and the run starts at 200: when 100 to 149 arrive, the hole shrinks but the
        // run still starts at 200 and its hash goes on. If bytes arrive just before 200, the start
        // moves and the run is hashed anew.
        if (start != copy->runStart || copy->runLength == 0 || !copy->runHash) {
            copy->runStart = start;
            copy->runLength = 0;
            copy->runHash = std::make_unique<SealHash>();
        }
        uint64_t at = copy->runStart + copy->runLength;
        sound = HashFrom(file, &at, size, true, copy->runHash.get(), window);
        // Set even when the read failed, so that the length still tells how much runHash has taken
        // in.
        copy->runLength = at - copy->runStart;
    }
    if (!sound) {
        *why = "cannot read " + copy->path + ": " + ErrorText(OsLastError());
    }
    return sound;
}

// The last whole entry of a seal file's bytes; false when it holds none.
bool LastEntry(const std::string& bytes, SealEntry* entry) {
    // Walks back line by line from the last newline, so bytes behind it, a partly written entry,
    // are passed over, and so is each line that does not parse. An example: a good entry, a broken
    // line and half an entry give the good entry.
    size_t end = bytes.rfind('\n');
    while (end != std::string::npos && end > 0) {
        const size_t begin = bytes.rfind('\n', end - 1);
        const size_t from = begin == std::string::npos ? 0 : begin + 1;
        if (ParseSealEntry(std::string_view(bytes).substr(from, end - from), entry)) {
            return true;
        }
        if (begin == std::string::npos) {
            break;
        }
        end = begin;
    }
    return false;
}

// Takes in what the seal file of a copy the sealer has not known till now holds: its chain goes
// on from its last entry, and the sealed part is hashed again and checked against it.
void AdoptCopy(SealedCopy* copy, uint64_t size, std::vector<char>* window,
               std::vector<std::string>* told) {
    // Made before any return, since HashCopy and SealOne use the hash whether or not the copy has
    // seals. Each early return leaves length 0 and no chain, so the copy is then hashed from its
    // start and its next entry begins a chain.
    copy->hash = std::make_unique<SealHash>();
    const std::string sealPath = copy->path + kSealSuffix;
    if (!OsStatFile(sealPath.c_str()).exists) {
        return;
    }
    std::string bytes;
    std::string why;
    SealEntry last;
    if (!ReadSmallFile(sealPath, kSealFileLimit, &bytes, &why)) {
        told->push_back("cannot take up the seals of " + copy->path + ": " + why);
        return;
    }
    if (!bytes.empty() && bytes.back() != '\n') {
        // A crash while an entry was written: the next entry starts on a line of its own, and
        // verification tells of the piece.
        told->push_back(sealPath + " ends inside an entry: the chain goes on after it");
        if (const uint32_t error = OsAppendDurably(sealPath.c_str(), "\n", 1); error != 0) {
            told->push_back("cannot write " + sealPath + ": " + ErrorText(error));
        }
    }
    if (!LastEntry(bytes, &last)) {
        told->push_back(sealPath + " holds no whole entry: a new chain starts after it");
        return;
    }
    copy->chained = true;
    copy->lastEpoch = last.epoch;
    copy->lastMac = last.mac;
    // Hashes just the part the last entry covers, so that the digest can be compared with the
    // entry's. What the file has gained since is added by the HashCopy call in SealEpoch, on the
    // same hash.
    if (!HashCopy(copy, std::min(size, last.length), window, &why)) {
        told->push_back(why);
    }
    // Either test failing means the sealed bytes are not there as they were: a shorter length when
    // the file was cut or has a NUL in that part, another digest when content changed. It is told
    // but does not stop sealing, and the old entry stays in the chain for verification to judge.
    if (copy->length != last.length || !SealDigestsEqual(copy->hash->Peek(), last.hash)) {
        told->push_back(copy->path + ": the part sealed at epoch " + std::to_string(last.epoch) +
                        " (" + std::to_string(last.length) +
                        " bytes) is not what stands there now: sealing goes on over what stands");
    }
}

// Appends the entry of epoch to the seal file of copy (or of the epochs log).
bool SealOne(SealedCopy* copy, const std::string& sealPath, const SealState& state,
             std::string* why) {
    // With a start of 1000 and an interval of 900, epoch 2 runs from 1000 + 2 * 900 = 2800 to
    // 3700. CheckChain computes the same times and reports an entry that gives others.
    SealEntry entry;
    entry.epoch = state.epoch;
    entry.from = state.start + static_cast<int64_t>(state.epoch) * state.interval;
    entry.to = entry.from + state.interval;
    entry.length = copy->length;
    entry.hash = copy->hash->Peek();
    if (copy->runLength > 0) {
        entry.runStart = copy->runStart;
        entry.runLength = copy->runLength;
        entry.runHash = copy->runHash->Peek();
    }
    // Links the entry to the one before it. The first entry of a chain has none and takes an empty
    // digest.
    const SealDigest previous = copy->chained ? copy->lastMac : SealDigest{};
    if (!copy->hash->Ready() || !SealEntryMac(state.key, copy->name, previous, entry, &entry.mac)) {
        *why = copy->path + ": libcrypto could not make the seal";
        return false;
    }
    const std::string line = FormatSealEntry(entry);
    const uint32_t error = OsAppendDurably(sealPath.c_str(), line.data(), line.size());
    if (error != 0) {
        *why = "cannot write " + sealPath + ": " + ErrorText(error);
        return false;
    }
    // The chain moves on only after the append succeeded. After a failure the next entry is linked
    // to the last one known to be written; moving on earlier would link it to a MAC that the file
    // may not hold.
    copy->chained = true;
    copy->lastEpoch = entry.epoch;
    copy->lastMac = entry.mac;
    return true;
}

// The day files under base written to within kSealLiveSeconds of now, at most kSealedCopies.
std::vector<std::string> LiveCopies(const std::string& base, int64_t now,
                                    std::vector<std::string>* told) {
    std::vector<std::string> nodes;
    std::vector<std::string> live;
    if (const uint32_t error = OsListDirectory(base.c_str(), &nodes); error != 0) {
        told->push_back("cannot list " + base + ": " + ErrorText(error));
        return live;
    }
    // Sorted so that, when there are more live copies than kSealedCopies, the choice follows the
    // names and not the order in which the directory happens to list them.
    std::sort(nodes.begin(), nodes.end());
    for (const std::string& node : nodes) {
        std::vector<std::string> names;
        if (node.empty() || node[0] == '.' ||
            OsListDirectory((base + "/" + node).c_str(), &names) != 0) {
            continue;  // a file, such as the epochs log
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = base + "/" + node + "/" + name;
            const OsFileStamp stamp =
                IsDayFileName(name) ? OsStatFile(path.c_str()) : OsFileStamp{};
            // The stamp is in nanoseconds and now in seconds. A name that is no day file gets an
            // empty stamp and is passed over here without asking for its state; a time of change
            // ahead of now gives a negative age and counts as live.
            if (!stamp.exists || now - stamp.modifiedNs / 1000000000 > kSealLiveSeconds) {
                continue;
            }
            if (live.size() == kSealedCopies) {
                told->push_back("more than " + std::to_string(kSealedCopies) +
                                " live copies: " + path + " is not sealed");
                continue;
            }
            live.push_back(path);
        }
    }
    return live;
}

// Seals the epoch in sealer->state with the key held there, so the caller must have brought both
// to the epoch meant. A copy that fails is told and gets no entry for this epoch, while the others
// go on.
void SealEpoch(Sealer* sealer, int64_t now, std::vector<std::string>* told) {
    std::vector<char> window;
    std::string why;
    std::vector<std::string> live = LiveCopies(sealer->base, now, told);
    // LiveCopies orders by node and then by name, which is not the order of whole paths: node a
    // comes before a-b, but a-b/x comes before a/x, since '-' is less than '/'. The binary search
    // below needs the order of the paths.
    std::sort(live.begin(), live.end());
    // Copies no longer live are forgotten; each live one is found or taken up.
    std::erase_if(sealer->copies, [&](const SealedCopy& copy) {
        return !std::binary_search(live.begin(), live.end(), copy.path);
    });
    for (const std::string& path : live) {
        auto known = std::find_if(sealer->copies.begin(), sealer->copies.end(),
                                  [&](const SealedCopy& c) { return c.path == path; });
        const OsFileStamp stamp = OsStatFile(path.c_str());
        if (known == sealer->copies.end()) {
            SealedCopy copy;
            copy.path = path;
            // The name bound into the MACs is relative to base: under /data, the path
            // /data/web1/000123.EVT gives web1/000123.EVT. VerifySealedFile takes the same two
            // last parts from its path, so a tree that was moved still verifies.
            copy.name = path.substr(sealer->base.size() + 1);
            AdoptCopy(&copy, stamp.size, &window, told);
            sealer->copies.push_back(std::move(copy));
            known = sealer->copies.end() - 1;
        }
        SealedCopy& copy = *known;
        // The state is saved after the entries are written, so a stop between the two leaves an
        // older state on disk and this epoch comes up again. A second entry for it would be
        // reported by CheckChain as repeated.
        if (copy.chained && copy.lastEpoch >= sealer->state.epoch) {
            continue;  // sealed before a restart
        }
        // A hash cannot give bytes back, so the contiguous part is hashed anew. The chain is kept:
        // the new entry follows the old ones although it covers fewer bytes, which
        // VerifySealedFile does not accept as sound.
        if (stamp.size < copy.length) {
            told->push_back(path + ": " + std::to_string(stamp.size) + " bytes, shorter than the " +
                            std::to_string(copy.length) + " sealed: sealed again from its start");
            copy.hash->Reset();
            copy.length = 0;
        }
        if (!HashCopy(&copy, stamp.size, &window, &why) ||
            !SealOne(&copy, path + kSealSuffix, sealer->state, &why)) {
            told->push_back(why);
        }
    }
    // The log is sealed like a copy without content: each entry says that the collector was
    // sealing in that epoch. It comes after the copies, so that a stop midway leaves the epoch out
    // of the log and the next start goes through the copies again, passing over those that have
    // their entry.
    SealedCopy& epochs = sealer->epochs;
    const std::string epochsPath = sealer->base + "/" + kEpochsLogName;
    if (!epochs.hash) {
        epochs.path = sealer->base + "/" + kEpochsName;  // no data file: its length stays 0
        epochs.name = kEpochsName;
        epochs.hash = std::make_unique<SealHash>();
        std::string bytes;
        SealEntry last;
        if (OsStatFile(epochsPath.c_str()).exists) {
            if (!ReadSmallFile(epochsPath, kSealFileLimit, &bytes, &why)) {
                told->push_back("cannot take up the epochs log: " + why);
            } else if (LastEntry(bytes, &last)) {
                epochs.chained = true;
                epochs.lastEpoch = last.epoch;
                epochs.lastMac = last.mac;
            }
        }
    }
    // The log gets at most one entry per epoch, by the same rule as the copies.
    if (!(epochs.chained && epochs.lastEpoch >= sealer->state.epoch) &&
        !SealOne(&epochs, epochsPath, sealer->state, &why)) {
        told->push_back(why);
    }
}

// Leaves the sealer as if it had not yet been started: the next SealerTick tries the lock and
// loads the state again. The key is erased because, once the lock is free, another process may
// move the state on.
void Release(Sealer* sealer) {
    if (sealer->lock != kOsRawNone) {
        OsRawClose(sealer->lock);
        sealer->lock = kOsRawNone;
    }
    sealer->stateLoaded = false;
    SealErase(sealer->state.key, sizeof sealer->state.key);
}

}  // namespace

std::string FormatSealKey(const SealKey& key) {
    return std::string(kKeyMagic) + Hex(key.seed, sizeof key.seed) + ":" +
           std::to_string(key.start) + ":" + std::to_string(key.interval);
}

// On false, key may be partly filled and is not to be used. The interval goes up to the end of the
// text, so a third colon or a trailing space is refused along with it.
bool ParseSealKey(std::string_view text, SealKey* key, std::string* why) {
    const std::string_view magic(kKeyMagic);
    if (text.substr(0, magic.size()) != magic) {
        *why = "a verification key starts with \"" + std::string(magic) + "\"";
        return false;
    }
    text.remove_prefix(magic.size());
    const size_t first = text.find(':');
    // When there is no first colon, npos is passed on as it is; adding 1 to it would start a
    // search from 0 again.
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos ||
        !ParseHex(text.substr(0, first), key->seed, sizeof key->seed) ||
        !ParseSigned(text.substr(first + 1, second - first - 1), &key->start) ||
        !ParseSigned(text.substr(second + 1), &key->interval) || key->start < 0 ||
        key->interval < 1 || key->interval > kSealLongestInterval) {
        *why = "not a verification key: tarvo-seal-1:SEED:START:INTERVAL, SEED in 64 hex digits";
        return false;
    }
    return true;
}

bool ParseSealInterval(std::string_view text, int64_t* seconds) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    uint64_t count = 0;
    // Nine digits at most keep the product below in range: 999999999 days are less than 8.64e13
    // seconds, far within 64 bits.
    if (digits == 0 || digits > 9 || !ParseUnsigned(text.substr(0, digits), &count)) {
        return false;
    }
    const std::string_view unit = text.substr(digits);
    // An unknown unit gives the scale 0, and so the value 0, which the range test refuses together
    // with a count of 0. 15min gives 15 * 60 = 900.
    const int64_t scale = unit.empty() || unit == "s"    ? 1
                          : unit == "min" || unit == "m" ? 60
                          : unit == "h"                  ? 3600
                          : unit == "d"                  ? 86400
                                                         : 0;
    const int64_t value = static_cast<int64_t>(count) * scale;
    if (value < 1 || value > kSealLongestInterval) {
        return false;
    }
    *seconds = value;
    return true;
}

// An epoch includes its first second and not its last bound: from 1000 with an interval of 900,
// the time 2799 lies in epoch 1 and 2800 in epoch 2. Before the start there is no epoch, hence -1,
// which callers must test before they make it unsigned.
int64_t SealEpochAt(int64_t start, int64_t interval, int64_t time) {
    return time < start || interval < 1 ? -1 : (time - start) / interval;
}

// Replaces the key by a MAC made under it, a step that cannot be undone: who holds the key of
// epoch 5 can make that of 6 but not that of 4. The key is overwritten even when the MAC failed,
// so after false it must not be used; SealKeyOfEpoch clears sound for that, and SealerTick
// releases the state.
bool SealEvolveKey(unsigned char key[kSealDigestSize]) {
    const SealPiece label{kEvolveLabel, sizeof kEvolveLabel - 1};
    SealDigest next;
    const bool made = SealMac(key, &label, 1, &next);
    std::memcpy(key, next.bytes, kSealDigestSize);
    SealErase(next.bytes, sizeof next.bytes);
    return made;
}

// kept[i] is the key of epoch i * kEvery, so the first one is the seed itself. SealKeyOfEpoch
// relies on there being at least this one.
SealKeyChain::SealKeyChain(const SealKey& key) : start(key.start), interval(key.interval) {
    std::memcpy(current, key.seed, sizeof current);
    kept.emplace_back();
    std::memcpy(kept.back().data(), key.seed, sizeof current);
}

SealKeyChain::~SealKeyChain() {
    SealErase(current, sizeof current);
    for (auto& k : kept) {
        SealErase(k.data(), k.size());
    }
}

// Keys are made forward only, so an epoch behind the current one starts again from the nearest
// kept key at or before it. The pointer given is to chain->current and holds until the next call,
// which may write another epoch's key there. Once a step has failed, sound stays false and each
// later call gives null.
const unsigned char* SealKeyOfEpoch(SealKeyChain* chain, uint64_t epoch) {
    if (epoch < chain->epoch) {
        const uint64_t back =
            std::min<uint64_t>(epoch / SealKeyChain::kEvery, chain->kept.size() - 1);
        std::memcpy(chain->current, chain->kept[back].data(), sizeof chain->current);
        chain->epoch = back * SealKeyChain::kEvery;
    }
    while (chain->sound && chain->epoch < epoch) {
        chain->sound = SealEvolveKey(chain->current);
        ++chain->epoch;
        // The second test lets a key be kept just once: after a step back, the walk passes
        // multiples of kEvery whose keys are in the list already.
        if (chain->epoch % SealKeyChain::kEvery == 0 &&
            chain->epoch / SealKeyChain::kEvery == chain->kept.size()) {
            chain->kept.emplace_back();
            std::memcpy(chain->kept.back().data(), chain->current, sizeof chain->current);
        }
    }
    return chain->sound ? chain->current : nullptr;
}

// The seed is the key of epoch 0 and goes two ways: into the state file, where later saves replace
// it by evolved keys, and to the caller as the verification key, from which every epoch's key can
// be made.
bool SealSetup(const std::string& statePath, int64_t interval, int64_t now, SealKey* key,
               std::string* why) {
    SealState state;
    state.start = now;
    state.interval = interval;
    if (!SealRandomBytes(state.key, sizeof state.key)) {
        *why = "the system gave no random bytes for the seed";
        return false;
    }
    std::memcpy(key->seed, state.key, sizeof key->seed);
    key->start = now;
    key->interval = interval;
    const std::string text = std::string(kStateMagic) + "start " + std::to_string(now) +
                             "\ninterval " + std::to_string(interval) + "\nepoch 0\nkey " +
                             Hex(state.key, sizeof state.key) + "\n";
    std::string secret = text;
    const uint32_t error =
        OsReplaceFileDurably(statePath.c_str(), secret.data(), secret.size(), true);
    SealErase(secret.data(), secret.size());
    if (error != 0) {
        *why = "cannot make " + statePath + ": " + ErrorText(error);
        // Without a state file nothing will be sealed under this seed, so the caller is not left
        // with a key to nothing.
        SealErase(key->seed, sizeof key->seed);
        return false;
    }
    return true;
}

// The state holds the next epoch to be sealed together with that epoch's key; the two must be
// written as a pair, since SealerTick counts its steps of the key from the epoch.
bool SealSaveState(const std::string& path, const SealState& state, std::string* why) {
    std::string secret = std::string(kStateMagic) + "start " + std::to_string(state.start) +
                         "\ninterval " + std::to_string(state.interval) + "\nepoch " +
                         std::to_string(state.epoch) + "\nkey " + Hex(state.key, sizeof state.key) +
                         "\n";
    const uint32_t error = OsReplaceFileDurably(path.c_str(), secret.data(), secret.size(), false);
    SealErase(secret.data(), secret.size());
    if (error != 0) {
        *why =
            "cannot rewrite " + path + ": " + ErrorText(error) + " (it still holds an older key)";
        return false;
    }
    return true;
}

// Takes exactly four lines after the magic, in whatever order; an unknown name, an empty line or a
// bad value ends the reading. On false, state may be partly filled, which is why SealerTick calls
// Release then.
bool SealLoadState(const std::string& path, SealState* state, std::string* why) {
    std::string secret;
    if (!ReadSmallFile(path, 4096, &secret, why)) {
        return false;
    }
    std::string_view text(secret);
    bool sound = text.substr(0, sizeof kStateMagic - 1) == kStateMagic;
    text.remove_prefix(std::min(text.size(), sizeof kStateMagic - 1));
    int seen = 0;
    while (sound && !text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const size_t space = line.find(' ');
        const std::string_view name = line.substr(0, space);
        const std::string_view value =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        uint64_t epoch = 0;
        if (name == "start") {
            sound = ParseSigned(value, &state->start);
        } else if (name == "interval") {
            // The range matters beyond this function: SealEpochAt divides by the interval, and
            // SealOne multiplies it by the epoch.
            sound = ParseSigned(value, &state->interval) && state->interval >= 1 &&
                    state->interval <= kSealLongestInterval;
        } else if (name == "epoch") {
            // Keeps the epoch within the ten digits an entry has for it.
            sound = ParseUnsigned(value, &epoch) && epoch <= kLargestEpoch;
            state->epoch = epoch;
        } else if (name == "key") {
            sound = ParseHex(value, state->key, sizeof state->key);
        } else {
            sound = false;
        }
        ++seen;
    }
    // After the loop, as text and the views taken from it point into this buffer, and before the
    // result is looked at, so that a refused state is erased too.
    SealErase(secret.data(), secret.size());
    if (!sound || seen != 4) {
        *why = path + " is not a sealing state (made by tarvo-eventlog seal --setup)";
        return false;
    }
    return true;
}

// Numbers are padded with zeros so that each field has its fixed place: epoch 7 is written
// 0000000007 and a length of 1234 as 000000000001234. SealEntryMac and ParseSealEntry both cut the
// line by position and depend on this.
std::string FormatSealEntry(const SealEntry& entry) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%010llu", static_cast<unsigned long long>(entry.epoch));
    std::string line = std::string(kEntryMagic) + " " + numbers + " " + UtcText(entry.from) + " " +
                       UtcText(entry.to) + " ";
    std::snprintf(numbers, sizeof numbers, "%015llu",
                  static_cast<unsigned long long>(entry.length));
    line += numbers;
    line += " " + Hex(entry.hash.bytes, kSealDigestSize) + " ";
    std::snprintf(numbers, sizeof numbers, "%015llu %015llu",
                  static_cast<unsigned long long>(entry.runStart),
                  static_cast<unsigned long long>(entry.runLength));
    line += numbers;
    line += " " + Hex(entry.runHash.bytes, kSealDigestSize) + " " +
            Hex(entry.mac.bytes, kSealDigestSize) + "\n";
    return line;
}

bool ParseSealEntry(std::string_view line, SealEntry* entry) {
    // This one test lets the fields below be cut without looking at the length again. On false,
    // entry may be partly filled.
    if (line.size() != kEntrySize - 1) {
        return false;
    }
    size_t at = sizeof kEntryMagic - 1;
    // Gives the field after one space and moves on behind it: at starts at 12, the epoch is
    // characters 13 to 22, and at becomes 23, where the next space stands. Without the space the
    // field comes back empty, and each of the parsers below refuses an empty text. The calls must
    // stay in the order of the fields.
    auto field = [&](size_t size) {
        const std::string_view value = line.substr(at + 1, size);
        const bool spaced = line[at] == ' ';
        at += 1 + size;
        return spaced ? value : std::string_view();
    };
    const std::string_view magic = line.substr(0, at);
    const std::string_view epoch = field(kEpochDigits);
    const std::string_view from = field(kTimeSize);
    const std::string_view to = field(kTimeSize);
    const std::string_view length = field(kLengthDigits);
    const std::string_view hash = field(kHexSize);
    const std::string_view runStart = field(kLengthDigits);
    const std::string_view runLength = field(kLengthDigits);
    const std::string_view runHash = field(kHexSize);
    const std::string_view mac = field(kHexSize);
    return magic == kEntryMagic && ParseUnsigned(epoch, &entry->epoch) &&
           ParseUtcText(from, &entry->from) && ParseUtcText(to, &entry->to) &&
           ParseUnsigned(length, &entry->length) &&
           ParseHex(hash, entry->hash.bytes, kSealDigestSize) &&
           ParseUnsigned(runStart, &entry->runStart) &&
           ParseUnsigned(runLength, &entry->runLength) &&
           ParseHex(runHash, entry->runHash.bytes, kSealDigestSize) &&
           ParseHex(mac, entry->mac.bytes, kSealDigestSize);
}

// Used for making an entry and for checking one. The name ties the entry to its file and previous
// to its place in the chain, so an entry moved to another file's seals or to another place no
// longer holds.
bool SealEntryMac(const unsigned char epochKey[kSealDigestSize], std::string_view name,
                  const SealDigest& previous, const SealEntry& entry, SealDigest* mac) {
    SealDigest macKey;
    if (!MacKeyOf(epochKey, &macKey)) {
        return false;
    }
    // Made before anything is written to mac, since SealOne passes the entry's own mac as the
    // place for the result. The MAC field lies behind kBodySize, so what it holds at this moment
    // does not matter.
    const std::string body = FormatSealEntry(entry).substr(0, kBodySize);
    const char separator = '\n';
    const SealPiece pieces[] = {{kEntryMagic, sizeof kEntryMagic - 1},
                                {&separator, 1},
                                {name.data(), name.size()},
                                {&separator, 1},
                                {previous.bytes, sizeof previous.bytes},
                                {body.data(), body.size()}};
    const bool made = SealMac(macKey.bytes, pieces, std::size(pieces), mac);
    SealErase(macKey.bytes, sizeof macKey.bytes);
    return made;
}

Sealer::~Sealer() {
    Release(this);
}

// Only notes the paths; the lock and the state are taken by the first SealerTick.
void SealerOpen(Sealer* sealer, const std::string& base, const std::string& statePath) {
    sealer->base = base;
    sealer->statePath = statePath;
}

int64_t SealerSecondsToNextEpoch(const Sealer& sealer, int64_t now) {
    if (!sealer.stateLoaded) {
        return 1;  // the lock is tried again soon
    }
    // From 1000 with an interval of 900, the time 2500 is in epoch 1, which ends at 1000 + 2 * 900
    // = 2800, so 300 seconds are left. Before the start the epoch is -1 and the end is the start
    // itself.
    const int64_t epoch = SealEpochAt(sealer.state.start, sealer.state.interval, now);
    const int64_t end = sealer.state.start + (epoch + 1) * sealer.state.interval;
    return std::max<int64_t>(1, end - now);
}

// Meant to be called again and again; it does nothing when no epoch has ended since the last call.
// The lock is kept between calls, so that one process at a time holds the key and writes the
// seals.
void SealerTick(Sealer* sealer, int64_t now, std::vector<std::string>* told) {
    std::string why;
    if (sealer->lock == kOsRawNone) {
        const std::string lockPath = sealer->statePath + ".lock";
        sealer->lock = OsTryLockFile(lockPath.c_str());
        if (sealer->lock == kOsRawNone) {
            if (OsLastError() != OsLockHeldError()) {
                told->push_back("cannot lock " + lockPath + ": " + ErrorText(OsLastError()));
            }
            return;  // another receiving end seals
        }
        // The state is read anew whenever the lock is taken: another end may have moved it on.
        if (!SealLoadState(sealer->statePath, &sealer->state, &why)) {
            told->push_back("not sealing: " + why);
            // Gives the lock back too, so that the next call starts over with loading the state.
            Release(sealer);
            return;
        }
        sealer->stateLoaded = true;
        // What was known of the copies may be out of date by now: another holder of the lock may
        // have appended entries, and a chain continued from an older MAC would not hold. SealEpoch
        // takes each copy and the log up again from their files.
        sealer->copies.clear();
        sealer->epochs = SealedCopy{};
    }
    SealState& state = sealer->state;
    const int64_t current = SealEpochAt(state.start, state.interval, now);
    // state.epoch is the next epoch to seal and current the one still running, so something is due
    // only when the first is smaller. This also means that current is at least 1 below, and that
    // subtracting 1 cannot wrap.
    if (current < 0 || state.epoch >= static_cast<uint64_t>(current)) {
        return;
    }
    // Only the last ended epoch is sealed. With the state at 3 and epoch 6 running, ended is 5:
    // epochs 3 and 4 are told as passed, the key takes two steps, epoch 5 is sealed, and a last
    // step leaves the state at 6.
    const uint64_t ended = static_cast<uint64_t>(current) - 1;
    if (state.epoch < ended) {
        told->push_back("epochs " + std::to_string(state.epoch) + " to " +
                        std::to_string(ended - 1) + " passed unsealed: nothing sealed them then");
    }
    bool sound = true;
    while (sound && state.epoch < ended) {
        sound = SealEvolveKey(state.key);
        ++state.epoch;
    }
    if (sound) {
        // The order is what the scheme rests on: seal with the epoch's key, replace that key, then
        // save. Evolving first would seal under the wrong key, and saving first would lose the
        // epoch if the process stopped before its entries were written.
        SealEpoch(sealer, now, told);
        sound = SealEvolveKey(state.key);
        ++state.epoch;
    }
    if (!sound) {
        told->push_back("not sealing: libcrypto could not evolve the key");
        Release(sealer);
        return;
    }
    // A failed save is told but sealing goes on from the state in memory; the next epoch's save
    // replaces the older key on disk.
    if (!SealSaveState(sealer->statePath, state, &why)) {
        told->push_back(why);
    }
}

// ---- Verification -------------------------------------------------------------------------

namespace {

// A finding that is no error, such as a missed epoch, leaves ok as it is; one error clears it for
// good.
void Find(SealVerdict* verdict, bool error, const char* kind, uint64_t epoch, std::string what) {
    verdict->findings.push_back(SealFinding{error, kind, epoch, std::move(what)});
    verdict->ok = verdict->ok && !error;
}

std::string Epochs(uint64_t first, uint64_t last) {
    return first == last ? "epoch " + std::to_string(first)
                         : "epochs " + std::to_string(first) + " to " + std::to_string(last);
}

// Reads a seal file's entries; a line that is no entry is told, and so is a partial last one.
bool ReadEntries(const std::string& sealPath, std::vector<SealEntry>* entries,
                 SealVerdict* verdict) {
    std::string bytes;
    std::string why;
    if (!ReadSmallFile(sealPath, kSealFileLimit, &bytes, &why)) {
        Find(verdict, true, "unsealed", 0, "no seals: " + why);
        return false;
    }
    std::string_view rest(bytes);
    uint64_t number = 0;
    while (!rest.empty()) {
        ++number;
        const size_t end = rest.find('\n');
        SealEntry entry;
        // A last line without its newline has two readings. If the file has grown since it was
        // read, the entry was just being written and is left for the next run; if not, the file
        // ends there and is reported as cut.
        if (end == std::string_view::npos &&
            OsStatFile(sealPath.c_str()).size > static_cast<uint64_t>(bytes.size())) {
            break;  // an entry being appended as the file was read: the next run reads it
        }
        if (end == std::string_view::npos) {
            Find(verdict, true, "truncated", 0,
                 sealPath + " ends inside entry " + std::to_string(number) +
                     ": the seal file was cut");
            break;
        }
        // A line that is no entry is reported and left out, and the reading goes on; number counts
        // it all the same, so that the messages give its place in the file.
        if (!ParseSealEntry(rest.substr(0, end), &entry)) {
            Find(verdict, true, "malformed", 0,
                 "entry " + std::to_string(number) + " of " + sealPath + " is no seal entry");
        } else {
            entries->push_back(entry);
        }
        rest.remove_prefix(end + 1);
    }
    verdict->entries = entries->size();
    return true;
}

// Checks the chain of entries: rising epochs, their times, each MAC under its own epoch's key
// after the entry before it. holds[i] says whether entry i stands. Gaps between epochs are
// judged against the epochs log (epochs null: this is the log itself).
void CheckChain(SealKeyChain* keys, std::string_view name, const std::vector<SealEntry>& entries,
                int64_t now, const SealEpochs* epochs, SealVerdict* verdict,
                std::vector<bool>* holds) {
    const int64_t nowEpoch = SealEpochAt(keys->start, keys->interval, now);
    // Probing steps the key once per epoch, so without a shared budget a long chain of bad entries
    // would cost a search up to the present for each of them.
    uint64_t searchLeft = kLaterKeySearch;  // for the whole chain
    SealDigest previous;
    bool any = false;
    uint64_t previousEpoch = 0;
    for (const SealEntry& entry : entries) {
        bool stands = true;
        const std::string which = "the seal of epoch " + std::to_string(entry.epoch);
        if (any && entry.epoch <= previousEpoch) {
            Find(verdict, true, "reordered", entry.epoch,
                 which + " follows that of epoch " + std::to_string(previousEpoch) +
                     ": seals reordered or repeated");
            stands = false;
        } else if (any && entry.epoch > previousEpoch + 1) {
            // With epoch 4 before and 8 now, the gap is 5 to 7. The two searches give different
            // places exactly when the sorted log holds an epoch within it, that is, when the
            // collector was sealing while this file got no seal.
            const uint64_t first = previousEpoch + 1;
            const uint64_t last = entry.epoch - 1;
            const bool collectorSealed =
                epochs != nullptr &&
                std::lower_bound(epochs->sealed.begin(), epochs->sealed.end(), first) !=
                    std::upper_bound(epochs->sealed.begin(), epochs->sealed.end(), last);
            // Within the log itself a gap can only mean that nothing was sealed then. For a file
            // it is excused when a log was found that shows none of these epochs; without a log
            // nothing vouches for the gap, and it is an error.
            if (epochs == nullptr || (epochs->found && !collectorSealed)) {
                Find(verdict, false, "missed", first,
                     Epochs(first, last) + " missed: the collector did not seal then");
            } else {
                Find(verdict, true, "missing", first,
                     "seals missing for " + Epochs(first, last) +
                         (epochs->found ? ", which the collector sealed (epochs log)"
                                        : " (no epochs log shows the collector was down)"));
                stands = false;
            }
        }
        const int64_t from = keys->start + static_cast<int64_t>(entry.epoch) * keys->interval;
        if (entry.from != from || entry.to != from + keys->interval) {
            Find(verdict, true, "times", entry.epoch,
                 which + " gives the times " + UtcText(entry.from) + " to " + UtcText(entry.to) +
                     ", not its epoch's");
            stands = false;
        }
        // Comes before any key is made, as SealKeyOfEpoch takes a step for each epoch: a made-up
        // epoch far ahead would otherwise keep it busy for as many steps.
        if (nowEpoch < 0 || entry.epoch > static_cast<uint64_t>(nowEpoch)) {
            Find(verdict, true, "future", entry.epoch, which + " lies in the future");
            stands = false;
        } else {
            SealDigest expected;
            const unsigned char* own = SealKeyOfEpoch(keys, entry.epoch);
            if (own == nullptr || !SealEntryMac(own, name, previous, entry, &expected) ||
                !SealDigestsEqual(expected, entry.mac)) {
                // Which later key made it, if one did: the mark of a seal made again after the
                // fact by whoever held the collector's key then. The search of the whole chain
                // is bounded.
                uint64_t later = 0;
                // The search ends at the present epoch or when the budget is used up, whichever is
                // first. With nothing left the limit is the entry's own epoch, and the loop does
                // not run.
                const uint64_t limit =
                    std::min<uint64_t>(static_cast<uint64_t>(nowEpoch), entry.epoch + searchLeft);
                for (uint64_t e = entry.epoch + 1; later == 0 && e <= limit; ++e) {
                    SealDigest made;
                    const unsigned char* probe = SealKeyOfEpoch(keys, e);
                    --searchLeft;
                    if (probe != nullptr && SealEntryMac(probe, name, previous, entry, &made) &&
                        SealDigestsEqual(made, entry.mac)) {
                        later = e;
                    }
                }
                if (later != 0) {
                    Find(verdict, true, "later-key", entry.epoch,
                         which + " was made with the key of epoch " + std::to_string(later) +
                             ", later than its own");
                } else {
                    Find(verdict, true, "chain", entry.epoch,
                         which +
                             " does not hold under its epoch's key after the seal before it: "
                             "it was changed, or a seal before it removed");
                }
                stands = false;
            }
        }
        // One value for each entry, whatever was found, so that holds and entries share their
        // indexes; the callers rely on it.
        holds->push_back(stands);
        // Taken from the entry even if it does not stand, so that the next one is judged against
        // what the file holds before it and one bad entry does not condemn the rest of the chain.
        previous = entry.mac;
        // The highest epoch so far, not the last one read: in 5, 3, 6 the 3 is reported, and 6 is
        // then compared with 5 and stands.
        previousEpoch = any ? std::max(previousEpoch, entry.epoch) : entry.epoch;
        any = true;
    }
}

}  // namespace

// To be run before the files are verified, since it fills epochs for them. A log that does not
// exist is no finding here, but found stays false, and CheckChain then treats each gap in a file's
// seals as an error.
void VerifyEpochsLog(SealKeyChain* keys, const std::string& base, int64_t now, SealEpochs* epochs,
                     SealVerdict* verdict) {
    verdict->path = base + "/" + kEpochsLogName;
    if (!OsStatFile(verdict->path.c_str()).exists) {
        return;
    }
    std::vector<SealEntry> entries;
    std::vector<bool> holds;
    if (!ReadEntries(verdict->path, &entries, verdict)) {
        return;
    }
    CheckChain(keys, kEpochsName, entries, now, nullptr, verdict, &holds);
    // CheckChain judges gaps between entries, not what lies before the first. For the log, epochs
    // counted from 0 are known to be missing; a file may simply have begun later, so
    // VerifySealedFile has no such test.
    if (!entries.empty() && entries[0].epoch > 0) {
        Find(verdict, false, "missed", 0,
             Epochs(0, entries[0].epoch - 1) + " missed: the collector did not seal then");
    }
    epochs->found = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (holds[i]) {
            // Only entries that hold may speak for the collector, whether to excuse a gap or to
            // turn it into an error.
            epochs->sealed.push_back(entries[i].epoch);
            verdict->lastEpoch = entries[i].epoch;
            verdict->sealedUntil = entries[i].to;
        }
    }
    std::sort(epochs->sealed.begin(), epochs->sealed.end());
}

void VerifySealedFile(SealKeyChain* keys, const std::string& path, const SealEpochs& epochs,
                      int64_t now, SealVerdict* verdict) {
    verdict->path = path;
    const OsFileStamp stamp = OsStatFile(path.c_str());
    if (!stamp.exists) {
        Find(verdict, true, "truncated", 0,
             "cannot examine " + path + ": " + ErrorText(OsLastError()));
        return;
    }
    // The size taken here bounds all the reading below, so bytes appended during the check do not
    // enter the result.
    verdict->size = stamp.size;
    std::vector<SealEntry> entries;
    std::vector<bool> holds;
    if (!ReadEntries(path + kSealSuffix, &entries, verdict)) {
        return;
    }
    if (entries.empty()) {
        Find(verdict, true, "unsealed", 0, path + kSealSuffix + " holds no seal");
    }
    // The name bound into each MAC: NODE/FILE, the last two parts of the path.
    const size_t slash = path.rfind('/');
    // Looks for the slash before the last one: /data/web1/000123.EVT gives web1/000123.EVT. A path
    // with fewer parts is used whole, and a slash at 0 is set apart because slash - 1 would wrap
    // and search the entire path.
    const size_t before =
        slash == std::string::npos || slash == 0 ? std::string::npos : path.rfind('/', slash - 1);
    const std::string name = before == std::string::npos ? path : path.substr(before + 1);
    CheckChain(keys, name, entries, now, &epochs, verdict, &holds);

    // One pass over the file: the hash of each sealed prefix, in the order the lengths rise.
    SealHash hash;
    // The offset up to which hash has been fed. It must change whenever hash is reset, as the runs
    // below do.
    uint64_t hashed = 0;
    bool standing = true;  // every entry so far holds
    // The length of the last entry up to which everything holds; a difference found later must lie
    // at or after this offset.
    uint64_t lastGood = 0;
    uint64_t longest = 0;
    std::vector<char> window(kWindow);
    const OpenFile file(path);
    if (file.file == kOsRawNone) {
        Find(verdict, true, "unreadable", 0,
             "cannot open " + path + ": " + ErrorText(OsLastError()));
        return;
    }
    // Hashes up to end (or the file's end); false, told, when a read fails.
    auto hashTo = [&](uint64_t end) {
        // Unlike when sealing, NUL bytes are hashed here: a sealed part that now holds some is
        // then found as changed content at its full length.
        if (HashFrom(file, &hashed, std::min(end, stamp.size), false, &hash, &window)) {
            return true;
        }
        Find(verdict, true, "unreadable", 0,
             "cannot read " + path + " at " + std::to_string(hashed) + ": " +
                 ErrorText(OsLastError()));
        return false;
    };
    bool differs = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const SealEntry& entry = entries[i];
        longest = std::max(longest, entry.length);
        // The hash has already gone past this length and cannot go back, so the entry's digest is
        // not compared. If the entry holds, the shrinking is reported; if it does not, CheckChain
        // has reported it.
        if (entry.length < hashed) {
            if (holds[i]) {
                Find(verdict, true, "changed", entry.epoch,
                     "the seal of epoch " + std::to_string(entry.epoch) + " covers " +
                         std::to_string(entry.length) + " bytes, fewer than a seal before it");
            }
            standing = false;
            continue;
        }
        if (!hashTo(entry.length)) {
            return;
        }
        if (hashed < entry.length) {
            standing = false;
            break;  // the file ends before this seal's part: told below
        }
        const bool same = SealDigestsEqual(hash.Peek(), entry.hash) && hash.Ready();
        // Reported once, because each longer prefix contains the same change and would differ too.
        // With seals at 100 and 250 bytes, the first one matching and the second not, the first
        // differing byte lies from 100 to 249.
        if (!same && !differs) {
            differs = true;
            verdict->differsFrom = lastGood;
            verdict->differsBefore = entry.length;
            Find(verdict, true, "changed", entry.epoch,
                 "the content differs from the seal of epoch " + std::to_string(entry.epoch) +
                     ": the first byte that differs lies from offset " + std::to_string(lastGood) +
                     " to " + std::to_string(entry.length - 1));
        }
        // Once false it stays false, so sealedUpTo and lastGood describe an unbroken row of good
        // seals from the first, not the latest entry that happens to match.
        standing = standing && holds[i] && same;
        if (standing) {
            lastGood = entry.length;
            verdict->sealedUpTo = entry.length;
            verdict->sealedUntil = entry.to;
            verdict->lastEpoch = entry.epoch;
        }
    }
    // The runs after holes, each start read once, in the order their lengths rise.
    std::vector<size_t> runs;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (holds[i] && entries[i].runLength > 0) {
            runs.push_back(i);
        }
    }
    // In this order runs with one start extend a single hash: from 200 with lengths 50 and 90,
    // bytes 200 to 249 are read and compared, then 250 to 289 are added and compared.
    std::stable_sort(runs.begin(), runs.end(), [&](size_t a, size_t b) {
        return entries[a].runStart != entries[b].runStart
                   ? entries[a].runStart < entries[b].runStart
                   : entries[a].runLength < entries[b].runLength;
    });
    uint64_t runStart = 0;
    bool runDiffers = false;
    for (const size_t i : runs) {
        const SealEntry& entry = entries[i];
        if (entry.runStart != runStart || hashed < entry.runStart) {
            runStart = entry.runStart;
            runDiffers = false;
            // The hash of a run begins at its own start and not at the start of the file, as
            // HashCopy made it, so hash and offset are both set anew.
            hash.Reset();
            hashed = runStart;
        }
        const uint64_t end = entry.runStart + entry.runLength;
        if (!hashTo(end)) {
            return;
        }
        longest = std::max(longest, end);
        // A file that ends before the run does counts as a difference here as well, and it is also
        // told as cut below. One report is made for each start, for the reason given for the
        // prefixes.
        if (!runDiffers && (hashed < end || !SealDigestsEqual(hash.Peek(), entry.runHash))) {
            runDiffers = true;
            Find(verdict, true, "changed", entry.epoch,
                 "the bytes after the hole, from offset " + std::to_string(entry.runStart) +
                     " to " + std::to_string(end - 1) + ", differ from the seal of epoch " +
                     std::to_string(entry.epoch));
        }
    }
    if (longest > stamp.size) {
        Find(verdict, true, "truncated", 0,
             path + " holds " + std::to_string(stamp.size) + " bytes, but " +
                 std::to_string(longest) + " were sealed: the file was cut");
    }
    // Not an error: a growing file has bytes its last seal does not cover yet. It is left out when
    // errors were found, as sealedUpTo may then stand well before the last seal.
    if (verdict->ok && stamp.size > verdict->sealedUpTo) {
        Find(verdict, false, "tail", verdict->lastEpoch,
             std::to_string(stamp.size - verdict->sealedUpTo) + " bytes after offset " +
                 std::to_string(verdict->sealedUpTo) + " are not sealed yet");
    }
}

// ---- The collector's sealing thread -------------------------------------------------------

void StartSealing(SealingRun* run, const std::string& base, const std::string& statePath,
                  std::function<void(const std::string&)> tell) {
    // run is held by pointer in the thread, so it has to stay at its place until StopSealing has
    // returned. tell is called first on the caller's thread and later on the sealing thread.
    SealerOpen(&run->sealer, base, statePath);
    run->tell = std::move(tell);
    run->stop = false;
    // The first pass is made before the caller goes on: the epoch that ended while nothing
    // sealed is sealed now, whatever comes after.
    auto pass = [run] {
        std::vector<std::string> told;
        const int64_t now = OsWallClockNs() / 1000000000;
        SealerTick(&run->sealer, now, &told);
        for (const std::string& line : told) {
            run->tell(line);
        }
        return SealerSecondsToNextEpoch(run->sealer, now);
    };
    const int64_t first = pass();
    run->thread = std::thread([run, pass, first] {
        std::unique_lock<std::mutex> hold(run->lock);
        int64_t wait = first;
        // The predicate is tested before waiting and after each wake, so a stop set during a pass
        // ends the loop at once. The lock is let go while a pass runs, so that StopSealing can set
        // stop meanwhile; it then waits in join until that pass is done.
        while (!run->wake.wait_for(hold, std::chrono::seconds(wait), [run] { return run->stop; })) {
            hold.unlock();
            wait = pass();
            hold.lock();
        }
    });
}

void StopSealing(SealingRun* run) {
    {
        // Set under the lock: otherwise the thread could test stop, miss the change and the wake
        // that follows, and sleep on until the end of the epoch.
        std::lock_guard<std::mutex> hold(run->lock);
        run->stop = true;
    }
    run->wake.notify_all();
    // False when sealing was not started or has been stopped already, so a call from the
    // destructor after an earlier stop does nothing more.
    if (run->thread.joinable()) {
        run->thread.join();
    }
}

// The thread has to be joined before the members go: it uses the sealer, and destroying a
// std::thread that is still joinable ends the program.
SealingRun::~SealingRun() {
    StopSealing(this);
}

}  // namespace tarvo
