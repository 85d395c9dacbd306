#include "IntermediateText.h"

#include <sys/stat.h>

#include <array>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // One byte more: the last line is terminated in place even without a line
  // end; and zeros after it, which a scan of whole blocks may read.
  text_ = std::make_unique_for_overwrite<char[]>(size_ + 1 + kScanBlock);
  if (fread(text_.get(), 1, size_, file) != size_) return false;
  memset(text_.get() + size_, 0, 1 + kScanBlock);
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

// FindSyntaxStop: the characters that end a plain run of a line's
// statement text are the line end, the comment, a tab, the separator, and NUL.
#if defined(__SSE2__)
// The first stop character at or after `p`, 16 characters at a time: the
// text is scanned here once per line, and most lines' statements are short.
// The text ends with a NUL, a stop, and is followed by kScanBlock readable bytes.
char* FindSyntaxStop(char* p) {
  const __m128i lineEnd = _mm_set1_epi8('\n');
  const __m128i comment = _mm_set1_epi8(';');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i separator = _mm_set1_epi8('\\');
  const __m128i nul = _mm_setzero_si128();
  for (;; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, lineEnd), _mm_cmpeq_epi8(block, comment)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, tab), _mm_cmpeq_epi8(block, separator)),
                     _mm_cmpeq_epi8(block, nul)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + std::countr_zero(mask);
  }
}
#else
constexpr std::array<bool, 256> kSyntaxStop = [] {
  std::array<bool, 256> table{};
  for (char c : {'\n', ';', '\t', '\\', '\0'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
char* FindSyntaxStop(char* p) {
  while (!kSyntaxStop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}
#endif

}  // namespace

char* CIntermediateText::NextLine(bool& tooLong, bool& hasSeparator) {
  if (position_ >= size_) return nullptr;
  char* const start = text_.get() + position_;
  char* const end = text_.get() + size_;  // holds a NUL
  hasSeparator = false;
  char* p = start;
  for (;; ++p) {
    p = FindSyntaxStop(p);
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
