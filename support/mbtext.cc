#include "support/mbtext.h"

#include <atomic>
#include <cstring>

#include "os/os.h"

namespace tarvo {

namespace {

// What a code page's bytes mean to the routines, one entry per byte value.
struct MbTable {
    // How many bytes a character that starts with this byte can have: 1 for a byte that is no
    // lead byte, 2 for a double-byte lead byte, 2 to 4 for a UTF-8 lead byte.
    uint8_t length[256];
    // Nonzero for a byte that may follow a lead byte inside its character.
    uint8_t trail[256];
};

enum MbKind { kSingleByte, kLead932, kLeadWide, kUtf8 };

constexpr MbTable MakeTable(MbKind kind) {
    MbTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        int length = 1;
        bool trail = false;
        switch (kind) {
            case kSingleByte:
                break;
            case kLead932:
                length = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC) ? 2 : 1;
                trail = byte != 0;
                break;
            case kLeadWide:
                length = byte >= 0x81 && byte <= 0xFE ? 2 : 1;
                trail = byte != 0;
                break;
            case kUtf8:
                // C0, C1 and F5 to FF start no valid sequence: characters of their own.
                length = byte >= 0xC2 && byte <= 0xDF   ? 2
                         : byte >= 0xE0 && byte <= 0xEF ? 3
                         : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                        : 1;
                trail = byte >= 0x80 && byte <= 0xBF;
                break;
        }
        table.length[byte] = static_cast<uint8_t>(length);
        table.trail[byte] = trail ? 1 : 0;
    }
    return table;
}

constexpr MbTable kSingleByteTable = MakeTable(kSingleByte);
constexpr MbTable kLead932Table = MakeTable(kLead932);
constexpr MbTable kLeadWideTable = MakeTable(kLeadWide);
constexpr MbTable kUtf8Table = MakeTable(kUtf8);

constexpr int kFallbackCodePage = 1252;

struct CodePageState {
    // The process's code page; 0 until it is first read from the platform, which the library's
    // load does (a read there takes the C library's locale lock, which a forked child must never
    // need).
    std::atomic<int> active{0};
};

constinit CodePageState codePages;

int CurrentCodePage() {
    int codePage = codePages.active.load(std::memory_order_acquire);
    if (codePage > 0) {
        return codePage;
    }
    int platform = OsActiveCodePage();
    if (platform <= 0) {
        platform = kFallbackCodePage;
    }
    int expected = 0;
    if (codePages.active.compare_exchange_strong(expected, platform, std::memory_order_acq_rel)) {
        return platform;
    }
    return expected;  // another thread read it first, or a code page was selected meanwhile
}

const MbTable& TableFor(int codePage) {
    switch (codePage) {
        case 932:
            return kLead932Table;
        case 936:
        case 949:
        case 950:
            return kLeadWideTable;
        case 65001:
            return kUtf8Table;
        default:
            return kSingleByteTable;
    }
}

const MbTable& ActiveTable() {
    return TableFor(CurrentCodePage());
}

inline unsigned Byte(const char* position) {
    return static_cast<unsigned char>(*position);
}

// The number of bytes of the character at position, 0 at the NUL.
size_t CharLength(const MbTable& table, const char* position) {
    unsigned first = Byte(position);
    if (first < 0x80) {
        return first == 0 ? 0 : 1;  // a character of its own in every code page here
    }
    size_t most = table.length[first];
    size_t length = 1;
    while (length < most && table.trail[Byte(position + length)] != 0) {
        ++length;
    }
    return length;
}

uint16_t CharCode(const char* position, size_t length) {
    unsigned first = Byte(position);
    return static_cast<uint16_t>(length >= 2 ? first * 256 + Byte(position + 1) : first);
}

// The number of bytes of source, at most limit, that end on a whole character.
size_t WholeCharacters(const MbTable& table, const char* source, size_t limit) {
    if (&table == &kSingleByteTable) {
        return strnlen(source, limit);
    }
    size_t taken = 0;
    for (;;) {
        // A run of bytes below 0x80 is a run of whole characters in every code page here.
        while (taken < limit && Byte(source + taken) - 1u < 0x7Fu) {
            ++taken;
        }
        size_t length = CharLength(table, source + taken);
        if (length == 0 || length > limit - taken) {
            return taken;
        }
        taken += length;
    }
}

// Whether pattern lies at position character for character: the same bytes, cut into the same
// characters.
bool MatchesAt(const MbTable& table, const char* position, const char* pattern) {
    while (*pattern != '\0') {
        size_t length = CharLength(table, pattern);
        if (CharLength(table, position) != length || std::memcmp(position, pattern, length) != 0) {
            return false;
        }
        position += length;
        pattern += length;
    }
    return true;
}

int LowerAscii(unsigned byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<int>(byte - 'A' + 'a') : static_cast<int>(byte);
}

}  // namespace

int MbActiveCodePage() {
    return CurrentCodePage();
}

int MbSelectCodePage(int codePage) {
    int previous = CurrentCodePage();
    if (codePage <= 0) {
        codePage = OsActiveCodePage();
        codePage = codePage > 0 ? codePage : kFallbackCodePage;
    }
    codePages.active.store(codePage, std::memory_order_release);
    return previous;
}

int IsMbbLead(unsigned int byte) {
    return ActiveTable().length[byte & 0xFF] > 1 ? 1 : 0;
}

uint16_t ReadMbChar(const char* position) {
    if (position == nullptr) {
        return 0;
    }
    return CharCode(position, CharLength(ActiveTable(), position));
}

const char* MbsChr(const char* text, unsigned int code) {
    if (text == nullptr) {
        return nullptr;
    }
    const MbTable& table = ActiveTable();
    for (;;) {
        size_t length = CharLength(table, text);
        if (length == 0) {
            return code == 0 ? text : nullptr;
        }
        if (CharCode(text, length) == code) {
            return text;
        }
        text += length;
    }
}

const char* MbsRChr(const char* text, unsigned int code) {
    if (text == nullptr) {
        return nullptr;
    }
    const MbTable& table = ActiveTable();
    const char* last = nullptr;
    for (;;) {
        size_t length = CharLength(table, text);
        if (length == 0) {
            return code == 0 ? text : last;
        }
        if (CharCode(text, length) == code) {
            last = text;
        }
        text += length;
    }
}

const char* MbsStr(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    const MbTable& table = ActiveTable();
    for (;;) {
        if (MatchesAt(table, text, pattern)) {
            return text;
        }
        size_t length = CharLength(table, text);
        if (length == 0) {
            return nullptr;
        }
        text += length;
    }
}

const char* MbsInc(const char* current) {
    if (current == nullptr) {
        return nullptr;
    }
    size_t length = CharLength(ActiveTable(), current);
    return current + (length != 0 ? length : 1);
}

const char* MbsDec(const char* start, const char* current) {
    if (start == nullptr || current == nullptr || current <= start) {
        return nullptr;
    }
    // Single bytes are characters of their own, and in UTF-8 no byte below 0x80 belongs to
    // another character. Elsewhere lead and trail bytes overlap in value, so only a walk from
    // the start finds where the character before current begins.
    const MbTable& table = ActiveTable();
    if (&table == &kSingleByteTable || (&table == &kUtf8Table && Byte(current - 1) < 0x80)) {
        return current - 1;
    }
    const char* character = start;
    for (;;) {
        size_t length = CharLength(table, character);
        const char* next = character + (length != 0 ? length : 1);
        if (next >= current) {
            return character;
        }
        character = next;
    }
}

int MbsNbCpyS(char* destination, size_t size, const char* source, size_t count) {
    if (destination == nullptr || size == 0) {
        return kMbInvalid;
    }
    destination[0] = '\0';
    if (source == nullptr) {
        return kMbInvalid;
    }
    const MbTable& table = ActiveTable();
    if (count == kMbTruncate) {
        size_t taken = WholeCharacters(table, source, size - 1);
        std::memcpy(destination, source, taken);
        destination[taken] = '\0';
        return source[taken] == '\0' ? kMbOk : kMbTruncated;
    }
    size_t taken = WholeCharacters(table, source, count);
    if (taken >= size) {
        return kMbRange;
    }
    std::memcpy(destination, source, taken);
    destination[taken] = '\0';
    return kMbOk;
}

int MbsNbCatS(char* destination, size_t size, const char* source, size_t count) {
    if (destination == nullptr || size == 0) {
        return kMbInvalid;
    }
    const char* end = static_cast<const char*>(std::memchr(destination, '\0', size));
    if (end == nullptr) {
        destination[0] = '\0';
        return kMbInvalid;
    }
    if (source == nullptr) {
        destination[0] = '\0';
        return kMbInvalid;
    }
    size_t used = static_cast<size_t>(end - destination);
    size_t room = size - 1 - used;
    const MbTable& table = ActiveTable();
    if (count == kMbTruncate) {
        size_t taken = WholeCharacters(table, source, room);
        std::memcpy(destination + used, source, taken);
        destination[used + taken] = '\0';
        return source[taken] == '\0' ? kMbOk : kMbTruncated;
    }
    size_t taken = WholeCharacters(table, source, count);
    if (taken > room) {
        destination[0] = '\0';
        return kMbRange;
    }
    std::memcpy(destination + used, source, taken);
    destination[used + taken] = '\0';
    return kMbOk;
}

size_t MbsWholePrefix(const char* text, size_t limit) {
    return WholeCharacters(ActiveTable(), text, limit);
}

int MbsICmp(const char* left, const char* right) {
    if (left == nullptr || right == nullptr) {
        return (left != nullptr) - (right != nullptr);  // no text sorts before any text
    }
    const MbTable& table = ActiveTable();
    for (;;) {
        size_t leftLength = CharLength(table, left);
        size_t rightLength = CharLength(table, right);
        if (leftLength <= 1 && rightLength <= 1) {
            int difference = LowerAscii(Byte(left)) - LowerAscii(Byte(right));
            if (difference != 0 || leftLength == 0) {
                return difference;  // equal at the end of both texts, or the first difference
            }
        } else {
            size_t common = leftLength < rightLength ? leftLength : rightLength;
            int difference = std::memcmp(left, right, common);
            if (difference != 0) {
                return difference;
            }
            if (leftLength != rightLength) {
                return leftLength < rightLength ? -1 : 1;
            }
        }
        left += leftLength;
        right += rightLength;
    }
}

}  // namespace tarvo
