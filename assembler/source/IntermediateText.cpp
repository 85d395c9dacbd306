#include "IntermediateText.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <new>

#include "QuotedText.h"

namespace {

// What NextLine does at each character the syntax scan stops at, looked
// up: one load and one compare for the line end and the comment, as most
// stops are.
enum class StopAction : unsigned char { kText, kEnd, kTab, kSeparator, kQuote };
constexpr auto kStopActions = [] {
  std::array<StopAction, 256> actions{};
  actions['\n'] = actions[';'] = actions['\0'] = StopAction::kEnd;
  actions['\t'] = StopAction::kTab;
  actions['\\'] = StopAction::kSeparator;
  actions['"'] = actions['\''] = StopAction::kQuote;
  return actions;
}();

}  // namespace

bool CIntermediateText::Load(FILE* file, bool keepOriginal) {
  // The text is at most 65,534 lines of 1,024 characters (the preprocessor
  // keeps no more), 67 MB; a machine without that much to give refuses the
  // run here instead of ending it.
  try {
    return Read(file, keepOriginal);
  } catch (const std::bad_alloc&) {
    text_.reset();
    original_.reset();
    return false;
  }
}

bool CIntermediateText::Read(FILE* file, bool keepOriginal) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0 || fseek(file, 0, SEEK_SET) != 0) return false;
  size_ = static_cast<size_t>(info.st_size);
  position_ = 0;
  end_ = size_;
  // One byte more, a NUL: the last line is terminated in place even without
  // a line end; and the padding of the scan kernels after it.
  const size_t capacity = size_ + 1 + scan::kPadding;
  text_ = std::make_unique_for_overwrite<char[]>(capacity);
  if (fread(text_.get(), 1, size_, file) != size_) return false;
  text_[size_] = '\0';
  padded_ = scan::PaddedStorage::Mark(text_.get(), capacity, size_ + 1);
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

template <int kReader>
inline char* CIntermediateText::Scan(bool& tooLong, bool& hasSeparator) {
  if (position_ >= end_) return nullptr;
  char* const start = text_.get() + position_;
  hasSeparator = false;
  char* p = start;
  for (;;) {
    p = scan::FindSyntaxStop(padded_, p);
    const StopAction action = kStopActions[static_cast<unsigned char>(*p)];
    if (action == StopAction::kEnd) break;
    if (action == StopAction::kQuote) {
      p = PassQuoted(p);  // a ';' or '\\' in it is text
      continue;
    }
    if (action == StopAction::kTab)
      *p = ' ';
    else if (action == StopAction::kSeparator)
      hasSeparator = true;
    ++p;  // kTab, kSeparator, kText
  }
  char* lineEnd = p;
  if (*p != '\n') {
    // A comment, or a NUL in the line or after the text: the line ends at
    // the next line end.
    if (*p == ';') *p = '\0';
    // The padded text's '\n' after the NUL at `end` stops the scan at the latest.
    char* const end = text_.get() + size_;  // holds a NUL
    lineEnd = scan::FindLineEnd(padded_, p);
    if (lineEnd > end) lineEnd = end;
  }
  *lineEnd = '\0';
  const size_t length = static_cast<size_t>(lineEnd - start);
  position_ += length + 1;
  tooLong = length >= kLongLine;
  return start;
}

char* CIntermediateText::NextLine(bool& tooLong, bool& hasSeparator) { return Scan<0>(tooLong, hasSeparator); }

char* CIntermediateText::NextHeldLine(bool& tooLong, bool& hasSeparator) {
  end_ = size_;
  char* line = Scan<1>(tooLong, hasSeparator);
  end_ = position_;
  return line;
}
