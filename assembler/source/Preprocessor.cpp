#include "Preprocessor.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "Dependencies.h"
#include "Diagnostics.h"
#include "Options.h"
#include "TextReader.h"

bool CPreprocessor::AlreadyIncluded(const char* name) const {
  for (int i = 0; i < fileCount_; ++i)
    if (!tables_.identities[i].isOption && strcasecmp(tables_.fileNames[i], name) == 0) return true;
  return false;
}

// The same file under another name counts as included again when one of
// the two names came from a search directory. Without -I nothing is
// searched, and two spellings of one path are read twice (kept so for
// existing sources, which may include one file under two names).
bool CPreprocessor::SameFileIncluded(int index) const {
  const FileIdentity& file = tables_.identities[index];
  for (int i = 0; i < index; ++i) {
    const FileIdentity& other = tables_.identities[i];
    if (other.isOption || !(file.searched || other.searched)) continue;
    if (other.device == file.device && other.inode == file.inode) return true;
  }
  return false;
}

bool CPreprocessor::HasRead(const char* path) const {
  struct stat info {};
  if (stat(path, &info) != 0) return false;
  for (int i = 0; i < fileCount_; ++i) {
    const FileIdentity& file = tables_.identities[i];
    if (!file.isOption && file.device == info.st_dev && file.inode == info.st_ino) return true;
  }
  return false;
}

FILE* CPreprocessor::OpenOnSearchPath(const char* name, const char* mode, bool (*acceptable)(FILE*),
                                      char* pathOut, size_t capacity, bool& searched) const {
  searched = false;
  auto openAcceptable = [&](const char* path) -> FILE* {
    FILE* f = fopen(path, mode);
    if (f != nullptr && !acceptable(f)) {
      fclose(f);
      f = nullptr;
    }
    return f;
  };
  size_t nameLength = strlen(name);
  if (nameLength < capacity) {
    if (FILE* f = openAcceptable(name)) {
      memcpy(pathOut, name, nameLength + 1);
      return f;
    }
  }
  if (name[0] == '/' || name[0] == '\0') return nullptr;
  for (int i = 0; i < options_.includeDirCount; ++i) {
    const char* dir = options_.includeDirs[i];
    size_t dirLength = strlen(dir);
    const char* separator = dirLength > 0 && dir[dirLength - 1] == '/' ? "" : "/";
    int length = snprintf(pathOut, capacity, "%s%s%s", dir, separator, name);
    // A path cut to the buffer could name another file: not tried.
    if (length < 0 || static_cast<size_t>(length) >= capacity) continue;
    if (FILE* f = openAcceptable(pathOut)) {
      searched = true;
      return f;
    }
  }
  return nullptr;
}

void CPreprocessor::AddEvent(int fileIndex, bool entering) {
  if (eventCount_ >= kMaxEvents) return;
  tables_.events[eventCount_++] = {lineCount_, fileIndex, entering};
}

bool CPreprocessor::Process(const char* name, FILE* out) {
  position_ = {};
  fileCount_ = 0;
  lineCount_ = 0;
  linesRead_ = 0;
  eventCount_ = 0;
  tables_.writer.Start(out);
  bool ok = ProcessNamed(name, true);
  // A failed write leaves the file's error flag set, which the caller checks.
  tables_.writer.Finish();
  position_ = {};
  return ok;
}

bool CPreprocessor::ProcessNamed(const char* name, bool isTopLevel) {
  if (fileCount_ == kMaxFiles) {
    diagnostics_.ErrorInt(102, kMaxFiles + 1);
    return false;
  }
  if (AlreadyIncluded(name)) {
    diagnostics_.Error(105, name);
    return false;
  }
  int index = fileCount_++;
  CopyText(tables_.fileNames[index], kFileNameCapacity, name);
  tables_.identities[index] = {};
  // A name that does not fit its slot is refused like a file that cannot be
  // opened: opening a shortened name could read the wrong file.
  if (strlen(name) >= static_cast<size_t>(kFileNameCapacity)) {
    diagnostics_.Error(100, name);
    return false;
  }
  char path[kFileNameCapacity];
  bool searched = false;
  CFile in;
  if (isTopLevel) {
    // The source is opened as named on the command line, never searched for.
    in.Reset(fopen(name, "r"));
    if (in && !vesk::IsReadableText(in.get())) in.Close();
    memcpy(path, name, strlen(name) + 1);
  } else {
    in.Reset(OpenOnSearchPath(name, "r", vesk::IsReadableText, path, sizeof path, searched));
  }
  if (!in) {
    diagnostics_.Error(100, name);
    return false;
  }
  CopyText(tables_.fileNames[index], kFileNameCapacity, path);
  struct stat info {};
  if (fstat(fileno(in.get()), &info) == 0) tables_.identities[index] = {info.st_dev, info.st_ino, searched, false};
  if (SameFileIncluded(index)) {
    diagnostics_.Error(105, path);
    return false;
  }
  dependencies_.Add(path);

  if (isTopLevel && !WriteDefinitions()) return false;
  if (!isTopLevel) AddEvent(index, true);
  if (!ProcessFile(index, in.get())) return false;
  if (ferror(in.get())) {
    diagnostics_.Error(100, tables_.fileNames[index]);
    return false;
  }
  if (!isTopLevel) AddEvent(index, false);
  return !diagnostics_.HasErrors();
}

// Each -D constant is one line "NAME = VALUE" ahead of the source's lines,
// in a file slot of its own named after the option, so that a diagnostic
// of that line names the option.
bool CPreprocessor::WriteDefinitions() {
  for (int i = 0; i < options_.defineCount; ++i) {
    if (fileCount_ == kMaxFiles) {
      diagnostics_.ErrorInt(102, kMaxFiles + 1);
      return false;
    }
    const char* definition = options_.defines[i];
    int index = fileCount_++;
    tables_.identities[index] = {};
    tables_.identities[index].isOption = true;
    snprintf(tables_.fileNames[index], kFileNameCapacity, "-D %s", definition);
    const char* equals = strchr(definition, '=');
    int nameLength = static_cast<int>(equals ? equals - definition : static_cast<long>(strlen(definition)));
    int length = snprintf(tables_.line, kReadCapacity, "%.*s = %s", nameLength, definition, equals ? equals + 1 : "1");
    if (length < 0) length = 0;
    if (length >= kReadCapacity) length = kReadCapacity - 1;
    if (!WriteLine(index, 1, tables_.line, length)) return false;
  }
  return true;
}

bool CPreprocessor::WriteLine(int fileIndex, int lineNumber, const char* text, int length) {
  if (linesRead_ == kMaxLines) {
    position_ = {fileIndex + 1, lineNumber};
    diagnostics_.ErrorInt(101, kMaxLines + 1);
    return false;
  }
  ++linesRead_;
  // Dropped only where a pass would read the whole line (1022 characters
  // at most) and skip it.
  if (dropCommentary_ && length < kPassLineKeep - 1 && IsCommentary(text)) return true;
  // The passes read at most 1023 characters of a line and refuse a longer
  // one whole, so the copy keeps 1024 characters of it: the same result,
  // without writing megabytes for a line nobody reads.
  tables_.writer.Put(text, static_cast<size_t>(length < kPassLineKeep ? length : kPassLineKeep));
  tables_.writer.PutByte('\n');
  tables_.lineMap[lineCount_] = {fileIndex, lineNumber};
  ++lineCount_;
  return true;
}

bool CPreprocessor::ProcessFile(int fileIndex, FILE* in) {
  int lineNumber = 0;
  bool newline = false;
  int length = 0;
  CTextReader reader(in);
  reader.SkipByteOrderMark();
  for (;;) {
    scan::PaddedText unread;
    bool foldCr = false;
    if (reader.Unread(unread, foldCr)) {
      size_t taken = 0;
      const bool ok = WriteLines(fileIndex, unread, foldCr, lineNumber, taken);
      reader.Consume(taken);
      if (!ok) return false;
    }
    char* line = reader.NextLine(tables_.line, kReadCapacity, length, newline);
    if (length == 0 && !newline) break;
    ++lineNumber;
    if (line[0] == '#') {
      if (!HandleDirectiveAt(fileIndex, lineNumber, line)) return false;
      continue;
    }
    if (!WriteLine(fileIndex, lineNumber, line, length)) return false;
  }
  return true;
}

namespace {

// IsCommentary for a line of the reader's unread characters that ends at
// `lineEnd`: its '\n', or (with kCrEnds) the CR before it.
template <bool kCrEnds>
bool IsCommentaryBefore(const scan::PaddedText& text, char* line, const char* lineEnd) {
  if (*line == ';') return true;  // most commentary lines: tested first
  if (*line == ' ' || *line == '\t') line = scan::SkipBlanks(text, line + 1);
  return *line == ';' || *line == '\n' || *line == '\0' || (kCrEnds && line == lineEnd);
}

}  // namespace

// The same as ProcessFile's handling of each line in turn, for the whole
// lines (each ending with its '\n') at the start of `text`, the reader's
// unread characters (padded text, whose '\n' at the end is the reader's); `taken`
// receives their length. With `foldCr`, a CR right before a '\n' belongs
// to the line end. A line that is kept as it is only extends the run of
// such lines, and each run goes to the writer in one piece, before anything
// else is written. The counters live in locals here and are stored back
// before anything else reads them.
bool CPreprocessor::WriteLines(int fileIndex, const scan::PaddedText& unread, bool foldCr, int& lineNumber,
                               size_t& taken) {
  // Made twice, so that a block without a CR (most are) tests none per line.
  return foldCr ? WriteLinesOf<true>(fileIndex, unread, lineNumber, taken)
                : WriteLinesOf<false>(fileIndex, unread, lineNumber, taken);
}

template <bool kFoldCr>
bool CPreprocessor::WriteLinesOf(int fileIndex, const scan::PaddedText& unread, int& lineNumber, size_t& taken) {
  char* const text = unread.begin();
  char* const end = unread.end();
  char* run = text;  // start of the lines kept as they are and not yet written
  int32_t number = lineNumber;
  int32_t read = linesRead_;
  int32_t written = lineCount_;
  const bool drop = dropCommentary_;
  // Held here: the loop's stores into the text cannot change it.
  Tables& tables = tables_;
  LineMapEntry* const lineMap = tables.lineMap;
  CBlockWriter& writer = tables.writer;
  char* line = text;
  for (char* lf; (lf = scan::FindLineEnd(unread, line)) != end;) {
    char* next = lf + 1;
    ++number;
    char* lineEnd = kFoldCr && lf != line && lf[-1] == '\r' ? lf - 1 : lf;
    const size_t lineLength = static_cast<size_t>(lineEnd - line);
    if (line[0] != '#' && read < kMaxLines && lineLength < kPassLineKeep) {
      ++read;
      if (!drop || lineLength >= kPassLineKeep - 1 || !IsCommentaryBefore<kFoldCr>(unread, line, lineEnd)) {
        lineMap[written++] = {fileIndex, number};
        if (kFoldCr && lineEnd != lf) {  // the CR of its line end is left out
          writer.Put(run, static_cast<size_t>(lineEnd - run));
          run = lf;
        }
      } else {
        if (line != run) writer.Put(run, static_cast<size_t>(line - run));  // a dropped line ends the run
        run = next;
      }
      line = next;
      continue;
    }
    // A directive, a line to cut, or one too many: as ProcessFile does it.
    if (line != run) writer.Put(run, static_cast<size_t>(line - run));
    run = next;
    *lineEnd = '\0';
    lineNumber = number;
    linesRead_ = read;
    lineCount_ = written;
    const bool ok = line[0] == '#' ? HandleDirectiveAt(fileIndex, number, line)
                                   : WriteLine(fileIndex, number, line, static_cast<int>(lineLength));
    line = next;
    if (!ok) {
      taken = static_cast<size_t>(line - text);
      return false;
    }
    read = linesRead_;
    written = lineCount_;
  }
  if (line != run) writer.Put(run, static_cast<size_t>(line - run));
  taken = static_cast<size_t>(line - text);
  lineNumber = number;
  linesRead_ = read;
  lineCount_ = written;
  return true;
}

// A directive line, with its place for the diagnostics it causes (also
// those of the file it includes that are about that file as a whole).
bool CPreprocessor::HandleDirectiveAt(int fileIndex, int lineNumber, char* line) {
  position_ = {fileIndex + 1, lineNumber};
  const bool ok = HandleDirective(line);
  position_ = {fileIndex + 1, lineNumber};
  return ok;
}

const char* CPreprocessor::ReportedFile() const {
  return position_.fileSlot > 0 ? tables_.fileNames[position_.fileSlot - 1] : nullptr;
}

bool CPreprocessor::HandleDirective(char* line) {
  char* word = line + 1;
  char* wordEnd = strchr(word, ' ');
  if (wordEnd == nullptr) wordEnd = word + strlen(word);
  size_t wordLength = static_cast<size_t>(wordEnd - word);

  if (wordLength == 7 && strncasecmp(word, "include", 7) == 0) {
    if (*wordEnd == '\0') {
      diagnostics_.Error(104, "");
      return false;
    }
    char* name = wordEnd + 1;
    if (*name == '"' || *name == '<') ++name;
    name[strcspn(name, "\">")] = '\0';
    return ProcessNamed(name, false);
  }
  if (wordLength == 6 && strncasecmp(word, "define", 6) == 0) return true;

  *wordEnd = '\0';
  diagnostics_.Error(103, word);
  return true;
}
