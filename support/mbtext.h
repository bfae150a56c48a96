// Multibyte text: NUL-terminated 8-bit text in the multibyte code page of the process.
//
// A character is one byte, or a lead byte with the bytes that belong to it: in a double-byte
// code page the lead byte and the byte after it (when that byte is not NUL), in UTF-8 the
// lead byte and its continuation bytes (as many as the lead byte announces, stopping at the
// NUL or at a byte that is no continuation byte). A byte that starts no valid character is a
// character of its own. In a single-byte code page every byte is a character.
//
// These are the runtime's multibyte string routines, written once over the lead-byte table of
// the active code page. Each routine names the runtime routine it stands for. No routine
// allocates memory, and every copy is bounded by the buffer size it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

// ---- The active code page -------------------------------------------------------------------
//
// One code page for the whole process, taken from the platform (OsActiveCodePage) at first
// use, which is the library's load. Known double-byte code pages: 932 (lead bytes 0x81-0x9F and
// 0xE0-0xFC), 936, 949 and 950 (lead bytes 0x81-0xFE); 65001 is UTF-8; every other number is a
// single-byte code page.

// The code page that the routines work in.
int MbActiveCodePage();

// Makes codePage the active code page and returns the one that was active before. A code page
// of 0 or less goes back to the platform's, read again at once.
int MbSelectCodePage(int codePage);

// ---- Results of the bounded copies, with the runtime's values ----------------------------

inline constexpr int kMbOk = 0;
inline constexpr int kMbInvalid = 22;    // EINVAL: a null buffer or text, or a size of 0
inline constexpr int kMbRange = 34;      // ERANGE: the text does not fit; the buffer is emptied
inline constexpr int kMbTruncated = 80;  // STRUNCATE: with kMbTruncate, the text was cut
// The count that copies as much as fits (the runtime's _TRUNCATE).
inline constexpr size_t kMbTruncate = static_cast<size_t>(-1);

// ---- The routines ---------------------------------------------------------------------------

// _ismbblead: nonzero when the byte (its low 8 bits) is a lead byte of the active code page.
int IsMbbLead(unsigned int byte);

// The character at position as a 16-bit code: lead * 256 + the next byte when the character
// has more than one byte, else the byte itself (also a lead byte that the NUL follows). A UTF-8
// sequence gives the code of its first two bytes. A multibyte character never has the code of
// a single byte.
uint16_t ReadMbChar(const char* position);

// _mbschr: the first character of text whose code (ReadMbChar) is code, or null. A code of 0
// finds the terminating NUL.
const char* MbsChr(const char* text, unsigned int code);

// _mbsrchr: the last character of text whose code is code, or null. A code of 0 finds the
// terminating NUL.
const char* MbsRChr(const char* text, unsigned int code);

// _mbsstr: the first occurrence of pattern in text, or null. The occurrence begins and ends on
// whole characters of text. An empty pattern is found at the start of text.
const char* MbsStr(const char* text, const char* pattern);

// _mbsinc: the next character after current: past the whole character, one byte on at the NUL.
const char* MbsInc(const char* current);

// _mbsdec: the first byte of the character before current in the text that begins at start;
// null when current is not after start.
const char* MbsDec(const char* start, const char* current);

// _mbsnbcpy_s: copies at most count bytes of source, in whole characters, into destination
// (size bytes, NUL included). A count of kMbTruncate copies as much as fits and gives
// kMbTruncated when source was cut. Otherwise a copy that does not fit empties destination
// and gives kMbRange.
int MbsNbCpyS(char* destination, size_t size, const char* source, size_t count);

// _mbsnbcat_s: appends at most count bytes of source, in whole characters, to the text in
// destination (size bytes, NUL included). A count of kMbTruncate appends as much as fits and
// gives kMbTruncated when source was cut. Otherwise an append that does not fit empties
// destination and gives kMbRange. A destination without a NUL inside size gives kMbInvalid and
// is emptied.
int MbsNbCatS(char* destination, size_t size, const char* source, size_t count);

// The length of the longest beginning of text, in whole characters, that holds at most limit
// bytes: what MbsNbCatS with kMbTruncate appends into limit bytes of room. A text of at most
// limit bytes is taken whole (a character never reaches past the NUL).
size_t MbsWholePrefix(const char* text, size_t limit);

// _mbsicmp: compares two texts character by character, ASCII letters without regard to case:
// negative, 0 or positive. The bytes of multibyte characters are compared as they are.
int MbsICmp(const char* left, const char* right);

// The same routines over writable text.
inline char* MbsChr(char* text, unsigned int code) {
    return const_cast<char*>(MbsChr(static_cast<const char*>(text), code));
}
inline char* MbsRChr(char* text, unsigned int code) {
    return const_cast<char*>(MbsRChr(static_cast<const char*>(text), code));
}
inline char* MbsStr(char* text, const char* pattern) {
    return const_cast<char*>(MbsStr(static_cast<const char*>(text), pattern));
}
inline char* MbsInc(char* current) {
    return const_cast<char*>(MbsInc(static_cast<const char*>(current)));
}
inline char* MbsDec(char* start, char* current) {
    return const_cast<char*>(
        MbsDec(static_cast<const char*>(start), static_cast<const char*>(current)));
}

// ---- The support library's forwarding functions -------------------------------------------
//
// The support library reaches the routines through these; each passes its arguments through
// unchanged and gives the routine's result.

inline const char* FwdMbsChr(const char* text, unsigned int code) {
    return MbsChr(text, code);
}
inline char* FwdMbsChr(char* text, unsigned int code) {
    return MbsChr(text, code);
}
inline const char* FwdMbsRChr(const char* text, unsigned int code) {
    return MbsRChr(text, code);
}
inline char* FwdMbsRChr(char* text, unsigned int code) {
    return MbsRChr(text, code);
}
inline const char* FwdMbsStr(const char* text, const char* pattern) {
    return MbsStr(text, pattern);
}
inline char* FwdMbsStr(char* text, const char* pattern) {
    return MbsStr(text, pattern);
}
inline const char* FwdMbsInc(const char* current) {
    return MbsInc(current);
}
inline char* FwdMbsInc(char* current) {
    return MbsInc(current);
}
inline const char* FwdMbsDec(const char* start, const char* current) {
    return MbsDec(start, current);
}
inline char* FwdMbsDec(char* start, char* current) {
    return MbsDec(start, current);
}
inline int FwdMbsNbCpyS(char* destination, size_t size, const char* source, size_t count) {
    return MbsNbCpyS(destination, size, source, count);
}
inline int FwdMbsNbCatS(char* destination, size_t size, const char* source, size_t count) {
    return MbsNbCatS(destination, size, source, count);
}
inline int FwdMbsICmp(const char* left, const char* right) {
    return MbsICmp(left, right);
}

}  // namespace tarvo
