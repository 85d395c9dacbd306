#include "TextReader.h"

#include <sys/stat.h>

#include <cstring>

void CopyText(char* dest, size_t capacity, const char* source) {
  size_t length = strnlen(source, capacity - 1);
  memcpy(dest, source, length);
  dest[length] = '\0';
}

bool CTextReader::Fill() {
  if (pos_ < end_) return true;
  pos_ = 0;
  end_ = fread(block_, 1, kBlockSize, file_);
  MarkEnd();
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

// NextLine where LineInPlace did not take the line: in place all the same
// where it lies whole in a block with a CR to fold; else, as the unread
// characters hold no line end, they move to the front of the block and
// more of the file is read behind them, so that the line can still be
// taken in place. A line the block cannot hold whole, and one longer than
// the caller's room, are copied by ReadLine.
char* CTextReader::NextLineRefilled(char* buffer, int capacity, int& length, bool& newline) {
  newline = true;
  if (char* line = FoldedLineInPlace(capacity, length)) return line;
  const size_t unread = end_ - pos_;
  if (!hitEnd_ && capacity >= 2 && unread < static_cast<size_t>(capacity - 1) && Refill()) {
    if (char* line = FoldedLineInPlace(capacity, length)) return line;
  }
  return CopyLine(buffer, capacity, length, newline);
}

char* CTextReader::FoldedLineInPlace(int capacity, int& length) {
  if (capacity < 2) return nullptr;
  char* start = block_ + pos_;
  size_t taken = static_cast<size_t>(scan::FindLineEnd(text_, start) - start);
  if (taken >= end_ - pos_ || taken >= static_cast<size_t>(capacity - 1)) return nullptr;
  pos_ += taken + 1;
  if (blockHasCr_ && taken > 0 && start[taken - 1] == '\r') --taken;
  start[taken] = '\0';
  length = static_cast<int>(taken);
  return start;
}

// Keeps the unread characters at the front of the block and reads whole
// pieces of kReadSize behind them; false when there is no room for one, or
// the file gave nothing more.
bool CTextReader::Refill() {
  const size_t unread = end_ - pos_;
  const size_t want = (kBlockSize - unread) / kReadSize * kReadSize;
  if (want == 0) return false;
  memmove(block_, block_ + pos_, unread);
  pos_ = 0;
  end_ = unread;
  const size_t got = fread(block_ + unread, 1, want, file_);
  if (got == 0) hitEnd_ = true;
  end_ += got;
  MarkEnd();
  blockHasCr_ = foldCrLf_ && memchr(block_, '\r', end_) != nullptr;
  return got != 0;
}

// NextLine where the line cannot be taken in place.
char* CTextReader::CopyLine(char* buffer, int capacity, int& length, bool& newline) {
  length = ReadLine(buffer, capacity, newline);
  if (newline) buffer[--length] = '\0';
  return buffer;
}
