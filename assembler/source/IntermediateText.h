// CIntermediateText: the intermediate file, read into memory once after
// preprocessing. The first pass splits it into lines in place and changes
// them as it parses them (comments cut, statements separated); the second
// pass takes the same lines up again, through the offsets the first pass
// kept, instead of reading and parsing the file a second time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "Lexical.h"

#include "ScanKernels.h"

class CIntermediateText {
 public:
  // Reads the whole file from its start. With `keepOriginal`, a second copy
  // keeps every line as it was written (the listing shows them so). False
  // when the file cannot be read.
  bool Load(FILE* file, bool keepOriginal);

  // The first pass's reading: the next line, terminated in place where its
  // line end was; null at the end of the text. The one scan that finds the
  // line end also does what the line syntax asks before anything else: the
  // comment from ';' on is cut, tabs become blanks, and `hasSeparator`
  // tells whether a '\\' separates statements (all of it up to the first
  // NUL, as a string sees the line); a ';' or '\\' inside a string or a
  // character constant (QuotedText.h) is neither. `tooLong` is set for a line of 1,023
  // characters or more, which the passes refuse (error 200).
  char* NextLine(bool& tooLong, bool& hasSeparator);
  // Holds the reading back: NextLine returns null, as at the end of the
  // text, until Release (the first pass has lines of its own to take
  // first). NextHeldLine reads the next line all the same and holds again.
  void Hold() { end_ = position_; }
  void Release() { end_ = size_; }
  bool AtEnd() const { return position_ >= size_; }
  char* NextHeldLine(bool& tooLong, bool& hasSeparator);

  // Where a line returned by NextLine begins, and the line at such a place:
  // as the first pass left it, or as it was written.
  uint32_t OffsetOf(const char* line) const { return static_cast<uint32_t>(line - text_.get()); }
  char* LineAt(uint32_t offset) { return text_.get() + offset; }
  const char* OriginalLineAt(uint32_t offset) const { return original_.get() + offset; }
  // The text as the scan kernels take it, for a scan in a line NextLine returned.
  const scan::PaddedText& Padded() const { return padded_; }

 private:
  bool Read(FILE* file, bool keepOriginal);
  // NextLine's scan, made once for each of its two readers (kReader), so
  // that each takes its own copy in line: most lines go through NextLine.
  template <int kReader>
  [[gnu::always_inline]] inline char* Scan(bool& tooLong, bool& hasSeparator);
  static constexpr size_t kLongLine = kLineMax;  // characters: error 200 from here on
  std::unique_ptr<char[]> text_;
  scan::PaddedText padded_;  // the text and the NUL after it
  std::unique_ptr<char[]> original_;  // null without keepOriginal
  size_t size_ = 0;
  size_t position_ = 0;  // where NextLine reads next
  size_t end_ = 0;       // where NextLine stops: the end of the text unless held
};
