#include "IntermediateText.h"

#include <sys/stat.h>

#include <array>
#include <cstring>

bool CIntermediateText::Load(FILE* file, bool keepOriginal) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0 || fseek(file, 0, SEEK_SET) != 0) return false;
  size_ = static_cast<size_t>(info.st_size);
  position_ = 0;
  // One byte more: the last line is terminated in place even without a line end.
  text_ = std::make_unique_for_overwrite<char[]>(size_ + 1);
  if (fread(text_.get(), 1, size_, file) != size_) return false;
  text_[size_] = '\0';
  original_.reset();
  if (keepOriginal) {
    original_ = std::make_unique_for_overwrite<char[]>(size_ + 1);
    memcpy(original_.get(), text_.get(), size_ + 1);
    // The lines as written, each terminated where its line end was.
    char* const end = original_.get() + size_;
    for (char* p = original_.get(); (p = static_cast<char*>(memchr(p, '\n', static_cast<size_t>(end - p)))); ++p)
      *p = '\0';
  }
  return true;
}

namespace {

// The characters that end a plain run of a line's statement text.
constexpr std::array<bool, 256> kSyntaxStop = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'\n', ';', '\t', '\\', '\0'}) table[c] = true;
  return table;
}();

}  // namespace

char* CIntermediateText::NextLine(bool& tooLong, bool& hasSeparator) {
  if (position_ >= size_) return nullptr;
  char* const start = text_.get() + position_;
  char* const end = text_.get() + size_;  // holds a NUL
  hasSeparator = false;
  char* p = start;
  for (;; ++p) {
    while (!kSyntaxStop[static_cast<unsigned char>(*p)]) ++p;
    if (*p == '\t')
      *p = ' ';
    else if (*p == '\\')
      hasSeparator = true;
    else
      break;
  }
  char* lineEnd = p;
  if (*p != '\n') {
    // A comment, or a NUL in the line or after the text: the line ends at
    // the next line end.
    if (*p == ';') *p = '\0';
    lineEnd = static_cast<char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lineEnd == nullptr) lineEnd = end;
  }
  *lineEnd = '\0';
  const size_t length = static_cast<size_t>(lineEnd - start);
  position_ += length + 1;
  tooLong = length >= kLongLine;
  return start;
}
