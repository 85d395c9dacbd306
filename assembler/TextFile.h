// Small file helpers shared by the assembler's readers and writers; the
// file holder CFile is the one both programs use (common/FileHolder.h).
#pragma once

#include <cstdio>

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
// same reads. The block is small: the preprocessor holds one per nesting
// level, up to 255 of them.
//
// The intermediate file is written with plain LF line ends, so a CR in it is
// always text that came from the source (a lone CR, or one before a CR LF):
// it is read with `LineEnd::kLfOnly`, which keeps every CR.
class CTextReader {
 public:
  enum class LineEnd { kCrLfOrLf, kLfOnly };
  explicit CTextReader(FILE* file, LineEnd lineEnd = LineEnd::kCrLfOrLf)
      : file_(file), foldCrLf_(lineEnd == LineEnd::kCrLfOrLf) {}
  int ReadLine(char* buffer, int capacity, bool& newline);
  bool HitEnd() const { return hitEnd_; }

 private:
  bool Fill();
  FILE* file_;
  bool foldCrLf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool hitEnd_ = false;
  bool blockHasCr_ = false;  // a CR to fold somewhere in the block: most files have none
  char block_[4096];
};
