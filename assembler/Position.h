// CPosition: where an assembly stands: the intermediate line being read,
// the location counter, and the top-level label under which a local name
// expands. The passes move it; the diagnostics, the evaluator and the
// encoder read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Lexical.h"

class CPosition {
 public:
  // The line being read, numbered from 1 (0 before the first): the step of
  // the first pass that read it, which is its intermediate line unless a
  // macro or .rept expansion came before (see CSourceBlocks).
  int32_t Line() const { return line_; }
  void SetLine(int32_t line) {
    line_ = line;
    recordLine_ = line;
  }
  void NextLine() { ++line_; }
  // The intermediate line whose number the object's line records take: the
  // line's own, or for an expanded line that of the invocation it came from.
  int32_t RecordLine() const { return recordLine_; }
  void SetRecordLine(int32_t line) { recordLine_ = line; }

  // The location counter: the offset of the next code byte. 32-bit
  // arithmetic wraps.
  int32_t Address() const { return address_; }
  void Advance(int64_t size) {
    address_ = static_cast<int32_t>(static_cast<uint32_t>(address_) + static_cast<uint32_t>(size));
  }

  // The top-level label: "" before the first.
  const char* TopLabel() const { return topLabel_; }
  // `length` characters at `name` (at most kNameMax).
  void SetTopLabel(const char* name, size_t length) {
    memcpy(topLabel_, name, length);
    topLabel_[length] = '\0';
  }

  // Line, address and top label as a pass begins.
  void StartPass() {
    line_ = 0;
    recordLine_ = 0;
    address_ = 0;
    topLabel_[0] = '\0';
  }

 private:
  int32_t line_ = 0;
  int32_t recordLine_ = 0;
  int32_t address_ = 0;
  char topLabel_[kNameCapacity] = {};
};
