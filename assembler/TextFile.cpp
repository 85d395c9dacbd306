#include "TextFile.h"

#include <sys/stat.h>

#include <cstring>

bool IsReadableText(FILE* file) {
  struct stat info {};
  return fstat(fileno(file), &info) == 0 && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode));
}

void CopyText(char* dest, size_t capacity, const char* source) {
  size_t length = strnlen(source, capacity - 1);
  memcpy(dest, source, length);
  dest[length] = '\0';
}

bool CTextReader::Fill() {
  if (pos_ < end_) return true;
  pos_ = 0;
  end_ = fread(block_, 1, sizeof block_, file_);
  if (end_ == 0) hitEnd_ = true;
  blockHasCr_ = foldCrLf_ && memchr(block_, '\r', end_) != nullptr;
  return end_ != 0;
}

int CTextReader::ReadLine(char* buffer, int capacity, bool& newline) {
  newline = false;
  int length = 0;
  while (length < capacity - 1 && Fill()) {
    size_t room = static_cast<size_t>(capacity - 1 - length);
    size_t available = end_ - pos_;
    size_t n = available < room ? available : room;
    const char* start = block_ + pos_;
    const char* lf = static_cast<const char*>(memchr(start, '\n', n));
    size_t take = lf ? static_cast<size_t>(lf - start) + 1 : n;
    const char* cr = blockHasCr_ ? static_cast<const char*>(memchr(start, '\r', take)) : nullptr;
    if (cr != nullptr) {
      // A CR right before LF belongs to the line end; any other CR is text.
      size_t before = static_cast<size_t>(cr - start);
      memcpy(buffer + length, start, before);
      length += static_cast<int>(before);
      pos_ += before + 1;
      if (Fill() && block_[pos_] == '\n') {
        ++pos_;
        buffer[length++] = '\n';
        newline = true;
        break;
      }
      buffer[length++] = '\r';
      continue;
    }
    memcpy(buffer + length, start, take);
    length += static_cast<int>(take);
    pos_ += take;
    if (lf) {
      newline = true;
      break;
    }
  }
  buffer[length] = '\0';
  return length;
}

// NextLine where the line cannot be taken in place.
char* CTextReader::CopyLine(char* buffer, int capacity, int& length, bool& newline) {
  length = ReadLine(buffer, capacity, newline);
  if (newline) buffer[--length] = '\0';
  return buffer;
}
