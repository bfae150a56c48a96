/*
 * Copies text to the output while turning control characters into printable escapes.
 * AppendVisibleText asks for the code page once per call and then sorts each byte: C0, DEL and
 * ASCII are settled before the code page matters, the rest by UTF-8, double-byte or single-byte
 * rules. Each branch moves i on by just the bytes it consumed.
 */
#include "reader/visible_text.h"

#include "support/mbtext.h"

namespace tarvo {

namespace {

constexpr int kUtf8CodePage = 65001;

// The prefix counts only in the default case, which writes the low eight bits as two hex digits:
// 0x1B with "\\x" becomes \x1b.
void AppendEscaped(std::string* out, const char* prefix, unsigned value) {
    static const char kDigits[] = "0123456789abcdef";
    switch (value) {
        case '\n':
            *out += "\\n";
            return;
        case '\r':
            *out += "\\r";
            return;
        case '\t':
            *out += "\\t";
            return;
        default:
            *out += prefix;
            out->push_back(kDigits[value >> 4 & 15]);
            out->push_back(kDigits[value & 15]);
    }
}

}  // namespace

// Needs at < text.size(). The first byte sets the length; 0xC0 and 0xC1 could only start overlong
// forms, and 0xF5 upwards would pass U+10FFFF, so they give 0.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                          : byte >= 0xE0 && byte <= 0xEF ? 3
                          : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    if (length >= 3) {
        const auto second = static_cast<unsigned char>(text[at + 1]);
        // The second byte settles what the first leaves open: E0 80 AF would be an overlong
        // U+002F, ED A0 80 the surrogate U+D800, F4 90 80 80 the value U+110000.
        if ((byte == 0xE0 && second < 0xA0) || (byte == 0xED && second > 0x9F) ||
            (byte == 0xF0 && second < 0x90) || (byte == 0xF4 && second > 0x8F)) {
            return 0;
        }
    }
    return length;
}

void AppendVisibleText(std::string* out, std::string_view text) {
    const int codePage = MbActiveCodePage();
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            AppendEscaped(out, "\\x", byte);
            ++i;
        } else if (byte < 0x80) {
            out->push_back(static_cast<char>(byte));
            ++i;
        } else if (codePage == kUtf8CodePage) {
            const size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                // Only this byte is consumed, so the next one is judged afresh: E2 41 gives \xe2
                // and then A.
                AppendEscaped(out, "\\x", byte);
                ++i;
            } else if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                AppendEscaped(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
                i += 2;
            } else {
                out->append(text.substr(i, length));
                i += length;
            }
        } else if (IsMbbLead(byte) != 0) {
            // The byte after a lead byte belongs to it, unless it is a control byte or missing:
            // then the lead byte stands alone, shown escaped.
            const bool paired = i + 1 < text.size() &&
                                static_cast<unsigned char>(text[i + 1]) >= 0x40 &&
                                text[i + 1] != 0x7F;
            if (paired) {
                out->append(text.substr(i, 2));
                i += 2;
            } else {
                // The following byte is left for the next round, so 0x81 before an LF gives \x81
                // and then \n.
                AppendEscaped(out, "\\x", byte);
                ++i;
            }
        } else if (byte <= 0x9F) {
            AppendEscaped(out, "\\x", byte);  // C1
            ++i;
        } else {
            out->push_back(static_cast<char>(byte));
            ++i;
        }
    }
}

}  // namespace tarvo
