// CListing: the listing file that --listing asks for. The second pass hands
// it each line of the intermediate text with the bytes that line emitted;
// it writes them in fixed columns:
//
//   0150  F5 D5 E5 F8 06 2A 66 6F     42          ld hl,sp+6
//   ^offset ^bytes (at most 8)        ^line  ^the line as written
//
// A line that emits more than 8 bytes goes on with lines of its own holding
// only the offset and the next bytes; a constant definition shows "=" and its
// value in the byte field. The second pass's diagnostics of a line follow it,
// and marker lines show where an included file begins and ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lexical.h"
#include "FileHelpers.h"
#include "TextReader.h"

class CListing {
 public:
  static constexpr size_t kDiagnosticCapacity = 32768;  // of one line

  // Creates (or empties) the listing; false when it cannot be created.
  bool Open(const char* path);
  bool IsOpen() const { return static_cast<bool>(file_); }
  // Writes what is pending and closes; false (and the file removed) when
  // anything could not be written.
  bool Close();
  // Removes a listing left by an earlier run: a run that does not reach the
  // second pass writes none, and an old one must not look current.
  static void RemoveStale(const char* path);

  // One line of the second pass: `text` as read, the location counter and
  // the object's size before the line; an expanded line is marked with '+'
  // after its line number.
  void BeginLine(const char* text, int32_t offset, int32_t objectSize, bool expanded = false);
  void MarkConstant(int32_t value);
  void AddDiagnostic(const char* text);
  // Writes the line begun last, its diagnostics and its further bytes;
  // `code` and `objectSize` are the object's bytes after the line.
  void EndLine(int lineNumber, const uint8_t* code, int32_t objectSize);
  // The marker line where an included file's lines begin or end.
  void FileMarker(bool entering, const char* fileName);

 private:
  void Put(const char* text);
  static size_t FormatBytes(char* out, size_t capacity, const uint8_t* bytes, int32_t count);

  // The buffers are written before they are read; they start as the zeroed
  // storage of the assembly (CAssemblyStorage), so a run without a listing never
  // touches their pages.
  CFile file_;
  char path_[vesk::kPathCapacity] = {};
  bool failed_ = false;
  char text_[kLineCapacity] = {};  // one line of the intermediate file
  int32_t offset_ = 0;
  int32_t startSize_ = 0;
  bool isConstant_ = false;
  bool expanded_ = false;
  int32_t constantValue_ = 0;
  char diagnostics_[kDiagnosticCapacity] = {};
  size_t diagnosticsUsed_ = 0;
  int diagnosticsDropped_ = 0;
};
