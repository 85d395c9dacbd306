// Small file helpers shared by the assembler's readers and writers; the
// file holder CFile is the one both programs use (common/FileHolder.h).
#pragma once

#include <bit>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FileHolder.h"

// True when the open file can be read as text: a regular file or a pipe.
// Directories (which fopen accepts) and devices (which never end, or wait
// for a terminal) are refused.
bool IsReadableText(FILE* file);

// Copies `source` into `dest`, cut to capacity - 1 characters.
void CopyText(char* dest, size_t capacity, const char* source);

// Reads lines of text from a block of its own instead of one library call
// per character. A CR right before LF belongs to the line end, so such a
// line arrives with a plain '\n'. `ReadLine` stores at most capacity - 1
// characters, or up to and including the next line end, whichever comes
// first, and terminates the buffer; it returns the number of characters
// stored (0 at the end of the file), and `newline` tells whether the piece
// ended with its line end. `HitEnd` answers what feof() would after the
// same reads. The block is small, 8 KiB: the preprocessor holds one per
// nesting level, up to 255 of them (2 MB of stack).
//
// The intermediate file is written with plain LF line ends, so a CR in it is
// always text that came from the source (a lone CR, or one before a CR LF):
// it is read with `LineEnd::kLfOnly`, which keeps every CR.
class CTextReader {
 public:
  enum class LineEnd { kCrLfOrLf, kLfOnly };
  explicit CTextReader(FILE* file, LineEnd lineEnd = LineEnd::kCrLfOrLf)
      : file_(file), foldCrLf_(lineEnd == LineEnd::kCrLfOrLf) {
    MarkEnd();
  }
  int ReadLine(char* buffer, int capacity, bool& newline);
  // The same piece as ReadLine, without its line end and terminated: in
  // place in the block when the whole line lies there (no copy), else in
  // `buffer`. It stays valid until the next read, and the caller may change
  // its characters. Returns the length without the line end; the file has
  // ended when that is 0 and `newline` is false.
  char* NextLine(char* buffer, int capacity, int& length, bool& newline) {
    if (char* line = LineInPlace(capacity, length)) {
      newline = true;
      return line;
    }
    return NextLineRefilled(buffer, capacity, length, newline);
  }
  // The unread characters of the block, in place, for a caller that takes
  // the whole lines among them itself and tells `Consume` how many
  // characters those were; it may change their characters until the next
  // read. A '\n' that is not theirs follows them, so that FindLineEnd stops
  // there at the latest. `foldCr` tells whether a CR right before a '\n'
  // can be among them: it belongs to the line end, the caller leaves it
  // out. Null when nothing is unread: then NextLine reads on (and fills the
  // block again).
  char* Unread(size_t& length, bool& foldCr) {
    if (pos_ == end_) return nullptr;
    length = end_ - pos_;
    foldCr = blockHasCr_;
    return block_ + pos_;
  }
  // The first `length` characters that Unread gave count as read.
  void Consume(size_t length) { pos_ += length; }
  // The first '\n' at or after `text`, which must lie in the block's
  // unread characters (or be the one after them). Looks at 16 characters at
  // once: most lines are shorter than what a library search call costs
  // before it looks at the first one.
  static char* FindLineEnd(char* text) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (;; text += 16) {
      const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
      const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, lf)));
      if (ends != 0) return text + std::countr_zero(ends);
    }
#else
    while (*text != '\n') ++text;
    return text;
#endif
  }
  // The first character at or after `text` that is neither a blank nor a
  // tab, where `text` lies among the block's unread characters as for
  // FindLineEnd (the '\n' after them is neither), or in any text that ends
  // with another character and 15 readable bytes after it (the first pass
  // skips indentation in the intermediate text so); 16 characters at once,
  // as most lines begin with an indentation of several blanks.
  static const char* SkipBlanks(const char* text) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    for (;; text += 16) {
      const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
      const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(piece, blank), _mm_cmpeq_epi8(piece, tab));
      const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(blanks)) & 0xFFFFu;
      if (others != 0) return text + std::countr_zero(others);
    }
#else
    while (*text == ' ' || *text == '\t') ++text;
    return text;
#endif
  }
  bool HitEnd() const { return hitEnd_; }

 private:
  bool Fill();
  // The next line in place, terminated where its line end was: only when
  // its line end lies among the characters ReadLine would store at most,
  // and the block holds no CR to fold. Null, and nothing read, otherwise.
  char* LineInPlace(int capacity, int& length) {
    if (blockHasCr_ || capacity < 2) return nullptr;
    char* start = block_ + pos_;
    char* lf = FindLineEnd(start);
    const size_t taken = static_cast<size_t>(lf - start);
    if (taken >= end_ - pos_ || taken >= static_cast<size_t>(capacity - 1)) return nullptr;
    *lf = '\0';
    pos_ += taken + 1;
    length = static_cast<int>(taken);
    return start;
  }
  // LineInPlace for any block: a CR right before the LF ends the line too.
  char* FoldedLineInPlace(int capacity, int& length);
  // NextLine where LineInPlace did not take the line.
  char* NextLineRefilled(char* buffer, int capacity, int& length, bool& newline);
  bool Refill();
  char* CopyLine(char* buffer, int capacity, int& length, bool& newline);
  FILE* file_;
  bool foldCrLf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool hitEnd_ = false;
  bool blockHasCr_ = false;  // a CR to fold somewhere in the block: most files have none
  // Reads ask for whole pieces of kReadSize, which the C library hands over
  // without copying them through a buffer of its own; the block holds two,
  // so that the start of a line can wait at its front for the rest.
  static constexpr size_t kReadSize = 4096;
  static constexpr size_t kBlockSize = 2 * kReadSize;
  // The characters read, then a '\n' after the last of them, then the 15
  // characters that FindLineEnd's last piece of 16 may read beyond it, set
  // so that no search ever reads memory that was never written.
  static constexpr size_t kBeyondEnd = 16;
  void MarkEnd() {
    block_[end_] = '\n';
    memset(block_ + end_ + 1, 0, kBeyondEnd - 1);
  }
  char block_[kBlockSize + kBeyondEnd];
};
