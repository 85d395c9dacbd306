// CTextReader, the line reader of the source files and of the instruction
// table, and CopyText. The file holder CFile and the file checks are the
// ones both programs use (common/FileHolder.h, common/FileHelpers.h).
#pragma once

#include <cstdio>
#include <cstring>

#include "FileHelpers.h"
#include "FileHolder.h"
#include "ScanKernels.h"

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
  // read. They are padded text for the scan kernels (ScanKernels.h): the
  // '\n' at their end is not theirs, so that FindLineEnd stops there at the
  // latest. `foldCr` tells whether a CR right before a '\n' can be among
  // them: it belongs to the line end, the caller leaves it out. False when
  // nothing is unread: then NextLine reads on (and fills the block again).
  bool Unread(scan::PaddedText& unread, bool& foldCr) {
    if (pos_ == end_) return false;
    unread = text_.From(block_ + pos_);
    foldCr = blockHasCr_;
    return true;
  }
  // The first `length` characters that Unread gave count as read.
  void Consume(size_t length) { pos_ += length; }
  // Before the first read: a UTF-8 byte-order mark at the start of the file
  // is no text, and is passed over.
  void SkipByteOrderMark() {
    if (Fill() && end_ - pos_ >= 3 && memcmp(block_ + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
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
    char* lf = scan::FindLineEnd(text_, start);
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
  // The characters read, padded for the scan kernels.
  void MarkEnd() { text_ = scan::PaddedStorage::Mark(block_, sizeof block_, end_); }
  char block_[kBlockSize + scan::kPadding];
  scan::PaddedText text_;  // block_[0, end_)
};
