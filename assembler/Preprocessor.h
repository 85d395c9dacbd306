// CPreprocessor: expands #include lines of the source into the intermediate
// file, drops every other '#' line, and keeps the line map that lets
// diagnostics name the source file and line of every intermediate line.
#pragma once

#include <cstdint>
#include <cstdio>

struct LineMapEntry {
  int32_t fileIndex;  // slot in the file name table
  int32_t line;       // 1-based line number in that file
};

class CPreprocessor {
 public:
  static constexpr int kMaxLines = 65534;      // lines of the intermediate file
  static constexpr int kMaxFiles = 255;        // files per run, the main source included
  static constexpr int kNameCapacity = 256;    // a name of 255 characters and its NUL
  static constexpr int kReadCapacity = 65535;  // one read: 65,534 characters and the NUL
  static constexpr int kPassLineKeep = 1024;   // characters of a line the passes can look at

  // Copies `name` (and, recursively, what it includes) into `out`.
  bool Process(const char* name, FILE* out, bool isTopLevel);

  const char* GetFileName(int line) const;
  int GetLineNumber(int line) const;
  int LineCount() const { return lineCount_; }

  void Clear();

 private:
  bool ProcessFile(int fileIndex, FILE* in, FILE* out);
  bool HandleDirective(char* line, FILE* out);
  bool AlreadyIncluded(const char* name) const;

  LineMapEntry lineMap_[kMaxLines + 1] = {};
  char fileNames_[kMaxFiles + 1][kNameCapacity] = {};
  int32_t fileCount_ = 0;
  int32_t lineCount_ = 0;
  // One line buffer serves every nesting level: an #include line is done
  // with (its name copied into the file table) before the included file is
  // read, and the including file reads a fresh line afterwards.
  char line_[kReadCapacity] = {};
};
