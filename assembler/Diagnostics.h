// CDiagnostics: the numbered errors and warnings, and the informational
// lines. Every line the assembler prints, apart from the usage line, goes
// through here. A diagnostic names the file and line the assembly stands
// at (the position, through the preprocessor's line map, or the line of the
// instruction table being loaded); one that repeats the line printed just
// before it of its kind is dropped and not counted. The second pass's
// diagnostics also go under their line in the listing.
#pragma once

#include <cstdint>

#include "Lexical.h"

class CListing;
class CPosition;
class CPreprocessor;
class CSourceBlocks;

class CDiagnostics {
 public:
  constexpr CDiagnostics(const CPosition& position, const CPreprocessor& lineMap, const CSourceBlocks& blocks,
                         CListing& listing)
      : position_(position), lineMap_(lineMap), blocks_(blocks), listing_(listing) {}

  void Error(int code, const char* text);
  void ErrorInt(int code, int number);
  // Error 225 in its form for a constant (the catalogue's is a label's).
  void ErrorConstantChanged(const char* name);
  // Error 217 for an address as a byte item, naming the byte form `item&$FF`.
  void ErrorAddressInData(const char* item);
  void Warning(int code, const char* text);
  // An informational line: `format` with `text` in place of its "%s";
  // none while quiet (-q).
  void Message(const char* format, const char* text);
  void SetQuiet(bool quiet) { quiet_ = quiet; }

  // While the instruction table loads, diagnostics name its file and line.
  void BeginTable(const char* path);
  void NextTableLine() { ++tableLine_; }
  // The table is loaded: its problems were shown but are not counted.
  void EndTable();

  const char* CurrentFile() const;
  int CurrentLine() const;
  bool HasErrors() const { return errorCount_ != 0; }
  int ErrorCount() const { return errorCount_; }
  int WarningCount() const { return warningCount_; }

 private:
  void Report(const char* kind, const char* catalogueText, int code, char* lastLine, int& lastFrame, int& count);
  // The expansion the position's line lies in (0 for none).
  int CurrentFrame() const;
  void ReportExpansions(int frame);

  const CPosition& position_;
  const CPreprocessor& lineMap_;
  const CSourceBlocks& blocks_;  // where the lines of expansions come from
  CListing& listing_;
  char tableBeingLoaded_[kMessageCapacity] = {};
  int32_t tableLine_ = 0;
  bool quiet_ = false;
  int32_t errorCount_ = 0;
  int32_t warningCount_ = 0;
  char lastErrorLine_[kMessageCapacity] = {};
  char lastWarningLine_[kMessageCapacity] = {};
  int lastErrorFrame_ = 0;  // the expansion of the last error's line; 0 for none
  int lastWarningFrame_ = 0;
};
