// The line-scan kernels: each finds the first character of a kind at or
// after a position in text. Each has two forms of the same rule: an SSE2
// kernel that looks at kScanBlock characters at once (most lines are shorter
// than what a library search call costs before it looks at the first one),
// and its plain twin that looks at one at a time. The programs use the SSE2
// kernels where the compiler offers SSE2 and the build does not ask for the
// twins (VESK_PLAIN_SCAN); tests compare each kernel with its twin.
//
// The padding contract, for every kernel here: a kernel reads whole blocks
// of kScanBlock characters from the position it is given until a block
// holds a character it stops at, so it reads up to kScanBlock - 1 bytes
// beyond that character. The text it is handed is therefore a PaddedText:
// its end holds a '\n', which stops every kernel here, and kScanBlock - 1
// written bytes follow it. Only PaddedStorage makes a PaddedText, and it
// writes the '\n' and the bytes after it itself; a kernel takes a position
// in such a text, so a buffer without the padding cannot reach it.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VESK_SCAN_HAS_SSE2 1
#endif

namespace scan {

inline constexpr size_t kScanBlock = 16;
// Bytes a PaddedStorage needs beyond the text it holds: the '\n' at its end
// and the rest of the last block a kernel may read from there.
inline constexpr size_t kPadding = kScanBlock;

// Characters [begin, end) of text, the '\n' at end, and kScanBlock - 1
// written bytes after it. The owner may change the characters before end
// (a kernel stops at the '\n' at end at the latest); the '\n' and the bytes
// after it stay as PaddedStorage wrote them.
class PaddedText {
 public:
  PaddedText() = default;
  char* begin() const { return begin_; }
  char* end() const { return end_; }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  // True when a kernel may start at `position`.
  bool Holds(const char* position) const { return position >= begin_ && position <= end_; }
  // The same text from `from` on: the padding stays behind its end.
  PaddedText From(char* from) const {
    assert(Holds(from));
    return PaddedText(from, end_);
  }

 private:
  friend class PaddedStorage;
  PaddedText(char* begin, char* end) : begin_(begin), end_(end) {}
  char* begin_ = nullptr;
  char* end_ = nullptr;
};

// Marks text in storage of the caller's as a PaddedText: storage of
// `capacity` bytes holds at most capacity - kPadding characters of text.
class PaddedStorage {
 public:
  // The first `length` characters of `storage` as a PaddedText: writes the
  // '\n' after them and zeros after that. A length beyond what the storage
  // can pad is cut to it; storage too small for the padding gives an empty
  // text of its own instead.
  static PaddedText Mark(char* storage, size_t capacity, size_t length) {
    if (capacity < kPadding) return Empty();
    if (length > capacity - kPadding) length = capacity - kPadding;
    storage[length] = '\n';
    memset(storage + length + 1, 0, kPadding - 1);
    return PaddedText(storage, storage + length);
  }

 private:
  static PaddedText Empty() {
    static char padding[kPadding] = {'\n'};  // never written: the text before its end is empty
    return PaddedText(padding, padding);
  }
};

// The plain twins: one character at a time, the rule itself.
namespace plain {

inline char* FindLineEnd(const PaddedText& text, char* from) {
  assert(text.Holds(from));
  (void)text;
  while (*from != '\n') ++from;
  return from;
}

inline char* SkipBlanks(const PaddedText& text, char* from) {
  assert(text.Holds(from));
  (void)text;
  while (*from == ' ' || *from == '\t') ++from;
  return from;
}

// The characters that end a plain run of a line's statement text: the line
// end, the comment, a tab, the statement separator, NUL, and the quotes
// that open a string or a character constant. (The control characters 1 to
// 8, '#' and '&' stop it too, as the compares that find the others find
// them; the caller passes over them.)
inline bool IsSyntaxStop(char c) {
  return static_cast<unsigned char>(c) <= '\n' || c == ';' || c == '\\' || (c | 0x05) == 0x27;
}

inline char* FindSyntaxStop(const PaddedText& text, char* from) {
  assert(text.Holds(from));
  (void)text;
  while (!IsSyntaxStop(*from)) ++from;
  return from;
}

}  // namespace plain

#if defined(VESK_SCAN_HAS_SSE2)
// The SSE2 kernels: kScanBlock characters at once, the same results.
namespace sse2 {

inline __m128i LoadBlock(const char* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); }

inline char* FindLineEnd(const PaddedText& text, char* from) {
  assert(text.Holds(from));
  (void)text;
  const __m128i lf = _mm_set1_epi8('\n');
  for (;; from += kScanBlock) {
    const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(LoadBlock(from), lf)));
    if (ends != 0) return from + std::countr_zero(ends);
  }
}

inline char* SkipBlanks(const PaddedText& text, char* from) {
  assert(text.Holds(from));
  (void)text;
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  for (;; from += kScanBlock) {
    const __m128i block = LoadBlock(from);
    const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(block, blank), _mm_cmpeq_epi8(block, tab));
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(blanks)) & 0xFFFFu;
    if (others != 0) return from + std::countr_zero(others);
  }
}

inline char* FindSyntaxStop(const PaddedText& text, char* from) {
  assert(text.Holds(from));
  (void)text;
  const __m128i lineEnd = _mm_set1_epi8('\n');
  const __m128i comment = _mm_set1_epi8(';');
  const __m128i separator = _mm_set1_epi8('\\');
  const __m128i quoteBits = _mm_set1_epi8(0x05);
  const __m128i quotes = _mm_set1_epi8(0x27);
  for (;; from += kScanBlock) {
    const __m128i block = LoadBlock(from);
    // Every byte up to '\n' (NUL, tab, the line end) in one compare: where
    // the unsigned minimum with '\n' is the byte itself. Both quotes in one
    // compare too: '"' (0x22) and '\'' (0x27) are 0x27 with the bits 0x05
    // set, as '#' and '&' are, which the caller passes over.
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(block, lineEnd), block);
    const __m128i quote = _mm_cmpeq_epi8(_mm_or_si128(block, quoteBits), quotes);
    const __m128i stops = _mm_or_si128(_mm_or_si128(low, _mm_cmpeq_epi8(block, comment)),
                                       _mm_or_si128(_mm_cmpeq_epi8(block, separator), quote));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return from + std::countr_zero(mask);
  }
}

}  // namespace sse2
#endif

// The kernels the programs use.
#if defined(VESK_SCAN_HAS_SSE2) && !defined(VESK_PLAIN_SCAN)
namespace used = sse2;
#else
namespace used = plain;
#endif

// The first '\n' at or after `from`.
inline char* FindLineEnd(const PaddedText& text, char* from) { return used::FindLineEnd(text, from); }
// The first character at or after `from` that is neither a blank nor a tab.
inline char* SkipBlanks(const PaddedText& text, char* from) { return used::SkipBlanks(text, from); }
// The first of '\n', ';', tab, '\\', NUL, '"' and '\'' at or after `from`
// (or of the bytes 1 to 8, '#' and '&', which IsSyntaxStop counts too).
inline char* FindSyntaxStop(const PaddedText& text, char* from) { return used::FindSyntaxStop(text, from); }

}  // namespace scan
