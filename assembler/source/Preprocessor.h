// CPreprocessor: expands #include lines of the source into the intermediate
// file, drops every other '#' line, and keeps the line map that lets
// diagnostics name the source file and line of every intermediate line.
// It also finds included files on the search path (-I), puts the -D
// constants before the source's first line, and records where each
// included file's lines begin and end for the listing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "BlockWriter.h"
#include "Lexical.h"
#include "ScanKernels.h"

struct LineMapEntry {
  int32_t fileIndex;  // slot in the file name table
  int32_t line;       // 1-based line number in that file
};

// Where the lines of an included file begin or end: before the
// intermediate line with the 0-based index `position`.
struct IncludeEvent {
  int32_t position;
  int32_t fileIndex;
  bool entering;
};

class CPreprocessor {
 public:
  static constexpr int kMaxLines = 65534;      // lines of the intermediate file
  static constexpr int kMaxFiles = 255;        // files per run, the main source included
  static constexpr int kNameCapacity = 256;    // a name of 255 characters and its NUL
  static constexpr int kReadCapacity = 65535;  // one read: 65,534 characters and the NUL
  static constexpr int kPassLineKeep = kLineCapacity;  // characters of a line the passes can look at
  static constexpr int kMaxSearchDirs = 64;
  static constexpr int kMaxDefinitions = 64;

  // The directories to look in for a name that does not open as written,
  // and the "NAME" or "NAME=VALUE" constants to define before the source's
  // first line; the texts must outlive the run.
  void SetSearchPath(const char* const* dirs, int count);
  void SetDefinitions(const char* const* definitions, int count);
  // Whether lines that hold nothing to assemble stay out of the
  // intermediate file (when no listing shows them). They still count
  // toward kMaxLines, and the line map keeps naming every line written.
  void SetDropCommentary(bool drop) { dropCommentary_ = drop; }
  // A blank line or one of commentary alone: blanks and tabs, then ';' or
  // the end. The passes skip such a line.
  static bool IsCommentary(const char* line) {
    while (*line == ' ' || *line == '\t') ++line;
    return *line == ';' || *line == '\0';
  }

  // Copies `name` (and, recursively, what it includes) into `out`.
  bool Process(const char* name, FILE* out, bool isTopLevel);

  // Opens `name` as written or else in each search directory in turn; the
  // first that opens and that `acceptable` takes wins. `pathOut` receives
  // the path opened; `searched` tells whether a search directory gave it.
  FILE* OpenOnSearchPath(const char* name, const char* mode, bool (*acceptable)(FILE*), char* pathOut,
                         size_t capacity, bool& searched) const;

  // The file and the line in it of the intermediate file's 1-based `line`
  // (in line: asked for every line the object records); the main file and
  // 0 for a line outside the file.
  const char* GetFileName(int line) const {
    return fileNames_[line < 1 || line > lineCount_ ? 0 : lineMap_[line - 1].fileIndex];
  }
  int GetLineNumber(int line) const { return line < 1 || line > lineCount_ ? 0 : lineMap_[line - 1].line; }
  int GetFileIndex(int line) const { return line < 1 || line > lineCount_ ? 0 : lineMap_[line - 1].fileIndex; }
  int LineCount() const { return lineCount_; }
  int EventCount() const { return eventCount_; }
  const IncludeEvent& Event(int i) const { return events_[i]; }
  const char* FileName(int index) const { return fileNames_[index]; }
  // True when `path` names a file that this run read as source text.
  bool HasRead(const char* path) const;

  void Clear();

 private:
  struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool searched;   // found through a search directory
    bool isOption;   // a -D constant, not a file
  };

  bool ProcessNamed(const char* name, bool isTopLevel);
  bool ProcessFile(int fileIndex, FILE* in);
  bool WriteDefinitions();
  bool WriteLine(int fileIndex, int lineNumber, const char* text, int length);
  bool WriteLines(int fileIndex, const scan::PaddedText& unread, bool foldCr, int& lineNumber, size_t& taken);
  template <bool kFoldCr>
  bool WriteLinesOf(int fileIndex, const scan::PaddedText& unread, int& lineNumber, size_t& taken);
  bool HandleDirective(char* line);
  bool AlreadyIncluded(const char* name) const;
  bool SameFileIncluded(int index) const;
  void AddEvent(int fileIndex, bool entering);

  LineMapEntry lineMap_[kMaxLines + 1] = {};
  char fileNames_[kMaxFiles + 1][kNameCapacity] = {};
  FileIdentity identities_[kMaxFiles + 1] = {};
  int32_t fileCount_ = 0;
  int32_t lineCount_ = 0;   // lines written
  int32_t linesRead_ = 0;   // lines written or dropped, for kMaxLines
  bool dropCommentary_ = false;
  IncludeEvent events_[2 * (kMaxFiles + 1)] = {};
  int32_t eventCount_ = 0;
  const char* searchDirs_[kMaxSearchDirs] = {};
  int searchDirCount_ = 0;
  const char* definitions_[kMaxDefinitions] = {};
  int definitionCount_ = 0;
  // One line buffer serves every nesting level: an #include line is done
  // with (its name copied into the file table) before the included file is
  // read, and the including file reads a fresh line afterwards.
  char line_[kReadCapacity] = {};
  CBlockWriter writer_;  // the intermediate file, written in large pieces
};
