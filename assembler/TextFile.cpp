#include "TextFile.h"

#include <sys/stat.h>

#include <cstring>

bool CFile::Close() {
  if (file_ == nullptr) return true;
  bool ok = fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

int ReadTextLine(FILE* file, char* buffer, int capacity, bool& newline) {
  newline = false;
  int length = 0;
  while (length < capacity - 1) {
    int c = getc_unlocked(file);
    if (c == EOF) break;
    if (c == '\r') {
      int next = getc_unlocked(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        ungetc(next, file);
      }
    }
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') {
      newline = true;
      break;
    }
  }
  buffer[length] = '\0';
  return length;
}

bool IsReadableText(FILE* file) {
  struct stat info {};
  return fstat(fileno(file), &info) == 0 && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode));
}

void CopyText(char* dest, size_t capacity, const char* source) {
  size_t length = strnlen(source, capacity - 1);
  memcpy(dest, source, length);
  dest[length] = '\0';
}
