// IBlockHost: what the block structure of a source (conditions, macros,
// repetitions) asks of the assembly that walks its lines: diagnostics at
// the current line or at an earlier one, the value of an expression known
// where it stands, and what the symbols and the instruction table define.
#pragma once

#include <cstddef>
#include <cstdint>

class IBlockHost {
 public:
  // Error `code` with its catalogue argument, at the line being read.
  virtual void BlockError(int code, const char* text) = 0;
  // The same at the line the first pass read as `step` (an opening
  // directive that a later line or the end of a file concerns).
  virtual void BlockErrorAt(int32_t step, int code, const char* text) = 0;
  // Warning `code` at the line being read.
  virtual void BlockWarning(int code, const char* text) = 0;
  // The value of `text` when it is a constant known here (numbers,
  // constants and differences of labels defined above); otherwise false,
  // the reason reported.
  virtual bool KnownValue(const char* text, int32_t& value) = 0;
  // `name` is a label, constant or external symbol defined above.
  virtual bool IsDefined(const char* name) = 0;
  // The `length` characters at `name` are a mnemonic of the loaded table.
  virtual bool IsMnemonic(const char* name, size_t length) = 0;
  // The number in its file of the line the first pass read as `step`.
  virtual int LineNumberOfStep(int32_t step) = 0;

 protected:
  ~IBlockHost() = default;
};
