#include "Preprocessor.h"

#include <strings.h>

#include <cstring>

#include "Assembler.h"
#include "TextFile.h"

void CPreprocessor::Clear() {
  memset(lineMap_, 0, sizeof(LineMapEntry) * static_cast<size_t>(lineCount_));
  memset(fileNames_, 0, sizeof fileNames_[0] * static_cast<size_t>(fileCount_));
  fileCount_ = 0;
  lineCount_ = 0;
}

bool CPreprocessor::AlreadyIncluded(const char* name) const {
  for (int i = 0; i < fileCount_; ++i)
    if (strcasecmp(fileNames_[i], name) == 0) return true;
  return false;
}

bool CPreprocessor::Process(const char* name, FILE* out, bool isTopLevel) {
  CAssembler& assembler = TheAssembler();
  if (isTopLevel) {
    fileCount_ = 0;
    lineCount_ = 0;
  }
  if (fileCount_ == kMaxFiles) {
    assembler.ErrorInt(102, kMaxFiles + 1);
    return false;
  }
  if (AlreadyIncluded(name)) {
    assembler.Error(105, name);
    return false;
  }
  int index = fileCount_++;
  CopyText(fileNames_[index], kNameCapacity, name);
  // A name that does not fit its slot is refused like a file that cannot be
  // opened: opening a shortened name could read the wrong file.
  if (strlen(name) >= static_cast<size_t>(kNameCapacity)) {
    assembler.Error(100, name);
    return false;
  }
  CFile in(fopen(fileNames_[index], "r"));
  if (!in || !IsReadableText(in.get())) {
    assembler.Error(100, name);
    return false;
  }
  if (!ProcessFile(index, in.get(), out)) return false;
  if (ferror(in.get())) {
    assembler.Error(100, fileNames_[index]);
    return false;
  }
  return !assembler.HasErrors();
}

bool CPreprocessor::ProcessFile(int fileIndex, FILE* in, FILE* out) {
  int lineNumber = 0;
  bool newline = false;
  int length;
  CTextReader reader(in);
  while ((length = reader.ReadLine(line_, kReadCapacity, newline)) > 0) {
    ++lineNumber;
    if (line_[0] == '#') {
      if (newline) line_[length - 1] = '\0';
      if (!HandleDirective(line_, out)) return false;
      continue;
    }
    if (lineCount_ == kMaxLines) {
      TheAssembler().ErrorInt(101, kMaxLines + 1);
      return false;
    }
    // The passes read at most 1023 characters of a line and refuse a longer
    // one whole, so the copy keeps 1024 characters of it: the same result,
    // without writing megabytes for a line nobody reads.
    int text = newline ? length - 1 : length;
    fwrite(line_, 1, static_cast<size_t>(text < kPassLineKeep ? text : kPassLineKeep), out);
    fputc('\n', out);
    lineMap_[lineCount_] = {fileIndex, lineNumber};
    ++lineCount_;
  }
  return true;
}

bool CPreprocessor::HandleDirective(char* line, FILE* out) {
  char* word = line + 1;
  char* wordEnd = strchr(word, ' ');
  if (wordEnd == nullptr) wordEnd = word + strlen(word);
  size_t wordLength = static_cast<size_t>(wordEnd - word);

  if (wordLength == 7 && strncasecmp(word, "include", 7) == 0) {
    if (*wordEnd == '\0') {
      TheAssembler().Error(104, "");
      return false;
    }
    char* name = wordEnd + 1;
    if (*name == '"' || *name == '<') ++name;
    name[strcspn(name, "\">")] = '\0';
    return Process(name, out, false);
  }
  if (wordLength == 6 && strncasecmp(word, "define", 6) == 0) return true;

  *wordEnd = '\0';
  TheAssembler().Error(103, word);
  return true;
}

const char* CPreprocessor::GetFileName(int line) const {
  if (line < 1 || line > lineCount_) return fileNames_[0];
  return fileNames_[lineMap_[line - 1].fileIndex];
}

int CPreprocessor::GetLineNumber(int line) const {
  if (line < 1 || line > lineCount_) return 0;
  return lineMap_[line - 1].line;
}
