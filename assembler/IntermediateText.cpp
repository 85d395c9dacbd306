#include "IntermediateText.h"

#include <sys/stat.h>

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

char* CIntermediateText::NextLine(int& length, bool& tooLong) {
  if (position_ >= size_) return nullptr;
  char* start = text_.get() + position_;
  const size_t available = size_ - position_;
  char* lineEnd = static_cast<char*>(memchr(start, '\n', available));
  const size_t lineLength = lineEnd != nullptr ? static_cast<size_t>(lineEnd - start) : available;
  // Terminated in place: the line end, or the byte after the text.
  start[lineLength] = '\0';
  position_ += lineLength + 1;
  tooLong = lineLength >= kLongLine;
  length = static_cast<int>(tooLong ? kLongLine : lineLength);
  return start;
}
