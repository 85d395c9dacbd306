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

class CDependencies;
class CDiagnostics;
struct CAssemblyOptions;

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
  static constexpr int kFileNameCapacity = 256;  // a file name of 255 characters and its NUL
  static constexpr int kReadCapacity = 65535;  // one read: 65,534 characters and the NUL
  static constexpr int kPassLineKeep = kLineCapacity;  // characters of a line the passes can look at

  struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool searched;   // found through a search directory
    bool isOption;   // a -D constant, not a file
  };
  // The preprocessor's arrays, in zeroed storage: a run touches only the
  // pages it fills.
  struct Tables {
    LineMapEntry lineMap[kMaxLines + 1] = {};
    char fileNames[kMaxFiles + 1][kFileNameCapacity] = {};
    FileIdentity identities[kMaxFiles + 1] = {};
    IncludeEvent events[2 * (kMaxFiles + 1)] = {};
    // One line buffer serves every nesting level: an #include line is done
    // with (its name copied into the file table) before the included file
    // is read, and the including file reads a fresh line afterwards.
    char line[kReadCapacity] = {};
    CBlockWriter writer;  // the intermediate file, written in large pieces
  };

  // The options name the directories to look in for a name that does not
  // open as written (-I), and the "NAME" or "NAME=VALUE" constants to define
  // before the source's first line (-D).
  constexpr CPreprocessor(Tables& tables, CDiagnostics& diagnostics, CDependencies& dependencies,
                          const CAssemblyOptions& options)
      : tables_(tables), lineMap_(tables.lineMap), diagnostics_(diagnostics), dependencies_(dependencies),
        options_(options) {}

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

  // Copies the source `name` (and, recursively, what it includes) into `out`.
  bool Process(const char* name, FILE* out);

  // Opens `name` as written or else in each search directory in turn; the
  // first that opens and that `acceptable` takes wins. `pathOut` receives
  // the path opened; `searched` tells whether a search directory gave it.
  FILE* OpenOnSearchPath(const char* name, const char* mode, bool (*acceptable)(FILE*), char* pathOut,
                         size_t capacity, bool& searched) const;

  // The file and the line in it of the intermediate file's 1-based `line`;
  // the main file and 0 for a line outside the file.
  const char* GetFileName(int line) const {
    return tables_.fileNames[line < 1 || line > lineCount_ ? 0 : lineMap_[line - 1].fileIndex];
  }
  int GetLineNumber(int line) const { return line < 1 || line > lineCount_ ? 0 : lineMap_[line - 1].line; }
  int GetFileIndex(int line) const { return line < 1 || line > lineCount_ ? 0 : lineMap_[line - 1].fileIndex; }
  int LineCount() const { return lineCount_; }
  int EventCount() const { return eventCount_; }
  const IncludeEvent& Event(int i) const { return tables_.events[i]; }
  const char* FileName(int index) const { return tables_.fileNames[index]; }
  // True when `path` names a file that this run read as source text.
  bool HasRead(const char* path) const;
  // While a file is preprocessed: the file and line of the line being
  // handled (a `#include` line for what goes wrong with the file it names),
  // for the diagnostics; null and 0 before the first line and after the run.
  const char* ReportedFile() const;
  int ReportedLine() const { return position_.line; }

 private:
  bool ProcessNamed(const char* name, bool isTopLevel);
  bool ProcessFile(int fileIndex, FILE* in);
  bool WriteDefinitions();
  bool WriteLine(int fileIndex, int lineNumber, const char* text, int length);
  bool WriteLines(int fileIndex, const scan::PaddedText& unread, bool foldCr, int& lineNumber, size_t& taken);
  template <bool kFoldCr>
  bool WriteLinesOf(int fileIndex, const scan::PaddedText& unread, int& lineNumber, size_t& taken);
  bool HandleDirective(char* line);
  bool HandleDirectiveAt(int fileIndex, int lineNumber, char* line);
  bool AlreadyIncluded(const char* name) const;
  bool SameFileIncluded(int index) const;
  void AddEvent(int fileIndex, bool entering);

  static constexpr int kMaxEvents = 2 * (kMaxFiles + 1);

  // One reference for all the arrays, so that a loop over several of them
  // holds one base.
  Tables& tables_;
  const LineMapEntry* lineMap_;  // tables_.lineMap, for the lookups of every diagnostic and line record
  CDiagnostics& diagnostics_;
  CDependencies& dependencies_;
  const CAssemblyOptions& options_;
  int32_t fileCount_ = 0;
  int32_t lineCount_ = 0;   // lines written
  int32_t linesRead_ = 0;   // lines written or dropped, for kMaxLines
  bool dropCommentary_ = false;
  int32_t eventCount_ = 0;
  struct Position {
    int fileSlot = 0;  // the file's index + 1; 0 for none
    int line = 0;
  } position_;
};
