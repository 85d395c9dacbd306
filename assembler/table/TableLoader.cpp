#include "TableLoader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include <sys/stat.h>

#include "Lexical.h"
#include "ScanKernels.h"
#include "TextReader.h"

// The table's scans follow the line-scan kernels' choice (ScanKernels.h):
// SSE2 where the compiler offers it, unless the build asks for the plain forms.
#if defined(VESK_SCAN_HAS_SSE2) && !defined(VESK_PLAIN_SCAN)
#define VESK_TABLE_SSE2 1
#endif

namespace {

// White space as the "C" locale's isspace() has it, looked up.
constexpr std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
  return table;
}();
bool IsSpace(char c) { return kSpace[static_cast<unsigned char>(c)]; }
// A field ends at white space, at the line's end or at a comment.
bool IsFieldEnd(char c) { return IsSpace(c) || c == '\0' || c == ';'; }
// The value of each hexadecimal digit, -1 for any other character, looked up.
constexpr std::array<int8_t, 256> kHexDigitValue = [] {
  std::array<int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    table[static_cast<size_t>(c)] = static_cast<int8_t>(IsHexDigit(ch) ? HexValue(ch) : -1);
  }
  return table;
}();
int HexDigitValue(char c) { return kHexDigitValue[static_cast<unsigned char>(c)]; }

// The field scans of one line look its first kWindow characters up in bit
// masks, made 16 characters at a time while its end is searched (bit i for
// the line's character i), and read any further characters one by one.
constexpr int kWindow = 64;
constexpr int kPiece = 16;

// The classes of 16 characters: white space, what ends a field besides
// white space (NUL and ';'), and the line end '\n'.
struct PieceBits {
  uint32_t space;
  uint32_t end;
  uint32_t newline;
};

// Reads the 16 characters at `p`, which must all be readable.
inline PieceBits ClassifyPiece(const char* p) {
#if defined(VESK_TABLE_SSE2)
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // '\t' to '\r' are the characters 9 to 13: less than 5 after taking 9 away.
  const __m128i shifted = _mm_sub_epi8(c, _mm_set1_epi8(9));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(4)), shifted);
  const __m128i space = _mm_or_si128(control, _mm_cmpeq_epi8(c, _mm_set1_epi8(' ')));
  const __m128i end = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_setzero_si128()), _mm_cmpeq_epi8(c, _mm_set1_epi8(';')));
  return {static_cast<uint32_t>(_mm_movemask_epi8(space)), static_cast<uint32_t>(_mm_movemask_epi8(end)),
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8('\n'))))};
#else
  PieceBits bits{0, 0, 0};
  for (int i = 0; i < kPiece; ++i) {
    if (IsSpace(p[i])) bits.space |= 1u << i;
    if (p[i] == '\0' || p[i] == ';') bits.end |= 1u << i;
    if (p[i] == '\n') bits.newline |= 1u << i;
  }
  return bits;
#endif
}

// A line's window: white space, and every character that ends a field
// (white space, NUL, ';', and all from the line's end on).
struct LineBits {
  uint64_t space;
  uint64_t stop;
};

// Cuts the window at the line's end, `length` characters in.
inline LineBits Cut(uint64_t space, uint64_t end, size_t length) {
  if (length >= kWindow) return {space, space | end};
  const uint64_t beyond = ~uint64_t{0} << length;
  return {space & ~beyond, space | end | beyond};
}

// The line that starts at `line` among a reader's unread characters
// `text`: its '\n' (the one at their end at the latest), and the bits of
// its first characters, uncut.
inline char* ScanLine(const scan::PaddedText& text, char* line, uint64_t& space, uint64_t& end) {
  space = end = 0;
  char* piece = line;
  for (int shift = 0; shift < kWindow; shift += kPiece, piece += kPiece) {
    const PieceBits bits = ClassifyPiece(piece);
    space |= static_cast<uint64_t>(bits.space) << shift;
    end |= static_cast<uint64_t>(bits.end) << shift;
    if (bits.newline != 0) return piece + std::countr_zero(bits.newline);
  }
  return scan::FindLineEnd(text, piece);
}

// The bits of a line of `length` characters, 16 readable characters at its
// end and at each piece's start before it.
inline LineBits BitsOf(const char* line, size_t length) {
  uint64_t space = 0;
  uint64_t end = 0;
  const size_t pieces = std::min<size_t>(length / kPiece + 1, kWindow / kPiece);
  for (size_t i = 0; i < pieces; ++i) {
    const PieceBits bits = ClassifyPiece(line + i * kPiece);
    space |= static_cast<uint64_t>(bits.space) << (i * kPiece);
    end |= static_cast<uint64_t>(bits.end) << (i * kPiece);
  }
  return Cut(space, end, length);
}

// The first character at or after `p` that is not white space.
inline char* SkipSpace(char* line, const LineBits& bits, char* p) {
  const size_t at = static_cast<size_t>(p - line);
  if (at < kWindow) {
    const uint64_t found = ~bits.space & (~uint64_t{0} << at);
    if (found != 0) return line + std::countr_zero(found);
    p = line + kWindow;
  }
  while (IsSpace(*p)) ++p;
  return p;
}

// The first character at or after `p` that ends a field.
inline char* FieldEnd(char* line, const LineBits& bits, char* p) {
  const size_t at = static_cast<size_t>(p - line);
  if (at < kWindow) {
    const uint64_t found = bits.stop & (~uint64_t{0} << at);
    if (found != 0) return line + std::countr_zero(found);
    p = line + kWindow;
  }
  while (!IsFieldEnd(*p)) ++p;
  return p;
}

// One integer, as "%i" reads it, at `p` (after white space): optional
// sign, then hexadecimal after 0x, octal after a leading 0, or decimal,
// each read by ReadNumber (saturating). `p` is left after it.
bool ScanInteger(char*& p, int32_t& value) {
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int32_t magnitude = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // "0x" without a hexadecimal digit after it reads as 0 and ends there.
    p += DigitValue(p[2]) < 16 ? ReadNumber(p, 16, magnitude) : 2;
  } else if (IsDigit(*p)) {
    p += ReadNumber(p, p[0] == '0' ? 8 : 10, magnitude);
  } else {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// Whether an integer begins at `p` (after white space), as ScanInteger
// would read one: an optional sign, then a digit. The cycle count is only
// checked, not read.
bool IntegerBegins(const char* p) {
  if (*p == '+' || *p == '-') ++p;
  return IsDigit(*p);
}

// Hex pairs of the opcode field (NUL-terminated); -1 when the field holds
// more than fit. A lone digit at the end is a byte of its own.
int ParseOpcode(const char* field, uint8_t* out, int capacity) {
  int count = 0;
  for (const char* p = field; HexDigitValue(*p) >= 0; p += 2) {
    int byte = HexDigitValue(p[0]);
    if (HexDigitValue(p[1]) >= 0) byte = byte * 16 + HexDigitValue(p[1]);
    if (count == capacity) return -1;
    out[count++] = static_cast<uint8_t>(byte);
    if (p[1] == '\0') break;
  }
  return count;
}

// What the encoder and the matcher ask of a format: where its first
// placeholder stands and whether it holds a bit number or a relative
// target. The format's NUL and 15 characters after it are readable.
void ReadPlaceholders(InstructionEntry& entry) {
  const char* format = entry.format;
  const int32_t length = entry.formatLength;
#if defined(VESK_TABLE_SSE2)
  if (length <= kPiece) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(format));
    const uint32_t inside = (1u << length) - 1;
    const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8('!')))) & inside;
    const uint32_t relative =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8('@')))) & inside;
    const uint32_t any =
        (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8('*')))) & inside) | bits | relative;
    entry.literalLength = any != 0 ? std::countr_zero(any) : length;
    entry.closingCapture = entry.literalLength == length - 1;
    entry.bitNumber = bits != 0;
    entry.relative = relative != 0;
    return;
  }
#endif
  int32_t i = 0;
  while (i < length && !IsPlaceholder(format[i])) ++i;
  entry.literalLength = i;
  entry.closingCapture = i == length - 1;
  for (; i < length; ++i) {
    if (format[i] == '!') entry.bitNumber = true;
    if (format[i] == '@') entry.relative = true;
  }
}

// The linker turns a far reference into a restart by rewriting the one byte
// before the operand, so only a 16-bit operand after one of the three
// one-byte opcodes it knows has a far form.
bool HasFarForm(const InstructionEntry& entry) {
  if (entry.size - entry.opcodeCount != 2 || entry.opcodeCount != 1) return false;
  if (entry.relative || entry.bitNumber) return false;
  const uint8_t opcode = entry.opcode[0];
  return opcode == 0x21 || opcode == 0xC3 || opcode == 0xCD;
}

// Refuses lines that no encoding could honour: more opcode bytes than the
// entry holds or than its size, operands wider than 16 bits (8 for a
// relative target), and a bit number without an opcode byte to carry it or
// with operand bytes besides it.
bool Encodable(const InstructionEntry& entry) {
  const int n = entry.opcodeCount;
  if (n < 0 || n > entry.size) return false;
  const int operandBytes = entry.size - n;
  if (operandBytes > 2) return false;
  if (operandBytes > 1 && entry.relative) return false;
  if ((n == 0 || operandBytes > 0) && entry.bitNumber) return false;
  return true;
}

// `count` characters of `text` (at most 8, 8 of them readable), the first
// in the low byte.
uint64_t LowBytesFirst(const char* text, int count) {
  const uint64_t kept = count >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * count)) - 1;
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t word;
    memcpy(&word, text, sizeof word);
    return word & kept;
  } else {
    uint64_t word = 0;
    for (int i = 0; i < count && i < 8; ++i) word |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    return word;
  }
}

}  // namespace

// What the index compares of an entry: read from its texts, of which
// 8 characters each are readable (a line's NUL has 15 after it).
CInstructionIndex::Filing FilingOf(const InstructionEntry& entry) {
  const int keyed = std::min(entry.literalLength, CInstructionIndex::kKeyDepth);
  const uint64_t mnemonicKey =
      entry.mnemonicLength <= CInstructionIndex::kMnemonicKey ? LowBytesFirst(entry.mnemonic, entry.mnemonicLength) : 0;
  return {mnemonicKey, keyed, static_cast<uint32_t>(LowBytesFirst(entry.format, keyed))};
}

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

class CTableLoader {
 public:
  CTableLoader(TableStorage& storage, ITableDiagnostics& diagnostics)
      : storage_(storage), diagnostics_(diagnostics) {}
  void Load(FILE* file);

 private:
  enum class Next { kGoOn, kStop };
  Next TakeLines(const scan::PaddedText& text, bool foldCr, size_t& taken);
  template <bool kFoldCr>
  Next TakeLinesOf(const scan::PaddedText& text, size_t& taken);
  Next TakeLine(char* line, size_t length);
  Next TakeEntry(char* line, const LineBits& bits);
  InstructionEntry& Slot();
  bool ParseEntry(char* line, const LineBits& bits, InstructionEntry& entry);
  Next Finish(InstructionEntry& entry);
  void Append(InstructionEntry& entry);
  void Report(int code, const char* text) { diagnostics_.TableError(code, line_, text); }
  void ReportNumber(int code, int number);

  TableStorage& storage_;
  ITableDiagnostics& diagnostics_;
  int line_ = 0;
  InstructionEntry spare_{};  // parsed into when the storage is full
  // A line the reader could not hand over in place, with room for the
  // pieces of 16 that the field scans read at its end.
  static constexpr int kReadCapacity = kLineMax + 2 + 3;  // a longer line is refused; a mark may precede the first
  char buffer_[kReadCapacity + kPiece] = {};
};

void CTableLoader::ReportNumber(int code, int number) {
  char text[16];
  snprintf(text, sizeof text, "%i", number);
  Report(code, text);
}

// Whole lines among the reader's unread characters are taken in place, as
// they stand in its block; the one the block ends in comes through NextLine.
void CTableLoader::Load(FILE* file) {
  CTextReader reader(file);
  bool first = true;
  for (;;) {
    scan::PaddedText unread;
    bool foldCr = false;
    if (reader.Unread(unread, foldCr)) {
      size_t taken = 0;
      const Next next = TakeLines(unread, foldCr, taken);
      reader.Consume(taken);
      if (next == Next::kStop) return;
    }
    int length = 0;
    bool newline = false;
    char* line = reader.NextLine(buffer_, kReadCapacity, length, newline);
    if (length == 0 && !newline) return;
    // The first line always comes this way: nothing is unread before it.
    if (first && length >= 3 && memcmp(line, kByteOrderMark, 3) == 0) {
      line += 3;
      length -= 3;
    }
    first = false;
    if (TakeLine(line, static_cast<size_t>(length)) == Next::kStop) return;
  }
}

// The line at `line` when it has the shape of nearly every line of a table:
// at most 47 characters of which none is a control character or ';', a
// one-digit size from 1 to 8, an opcode of one or two hex pairs, and a
// cycle count that begins with a digit. Its fields then stand between the
// blanks, which one bit mask of its characters shows; the entry is read as
// ParseEntry reads it. 48 characters from `line` on must be readable.
// Returns the line's '\n', or null (nothing changed) for any other line
// and for one that the '\n' at `end` (the reader's, not the line's) ends.
#if defined(VESK_TABLE_SSE2)
inline char* ReadUsualLine(char* line, const char* end, InstructionEntry& entry) {
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i lastControl = _mm_set1_epi8(31);
  const __m128i semicolon = _mm_set1_epi8(';');
  uint64_t blanks = 0;
  uint64_t specials = 0;  // control characters (the line end among them) and ';'
  for (int piece = 0; piece < 3; ++piece) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + piece * kPiece));
    const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(c, lastControl), c), _mm_cmpeq_epi8(c, semicolon));
    blanks |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, blank)))) << (piece * kPiece);
    specials |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(special))) << (piece * kPiece);
  }
  if (specials == 0) return nullptr;
  const int length = std::countr_zero(specials);
  if (line[length] != '\n' || line + length == end) return nullptr;
  const uint64_t words = ~blanks & ((uint64_t{1} << length) - 1);
  uint64_t starts = words & ~(words << 1);
  uint64_t ends = words & ~(words >> 1);  // the last character of each field
  int first[5];
  int last[4];
  for (int k = 0; k < 5; ++k) {
    if (starts == 0) return nullptr;  // fewer than five fields
    first[k] = std::countr_zero(starts);
    starts &= starts - 1;
  }
  for (int k = 0; k < 4; ++k) {
    last[k] = std::countr_zero(ends);
    ends &= ends - 1;
  }
  const char sizeDigit = line[first[3]];
  if (last[3] != first[3] || sizeDigit < '1' || sizeDigit > '8' || !IsDigit(line[first[4]])) return nullptr;
  const int opcodeLength = last[2] - first[2] + 1;
  if (opcodeLength != 2 && opcodeLength != 4) return nullptr;
  const char* opcode = line + first[2];
  const bool twoPairs = opcodeLength == 4;
  const int d0 = HexDigitValue(opcode[0]);
  const int d1 = HexDigitValue(opcode[1]);
  const int d2 = twoPairs ? HexDigitValue(opcode[2]) : 0;
  const int d3 = twoPairs ? HexDigitValue(opcode[3]) : 0;
  if ((d0 | d1 | d2 | d3) < 0) return nullptr;  // a character that is no hex digit
  const int byte0 = d0 * 16 + d1;
  const int byte1 = d2 * 16 + d3;
  entry.opcode[0] = static_cast<uint8_t>(byte0);
  entry.opcode[1] = static_cast<uint8_t>(byte1);
  entry.opcodeCount = opcodeLength / 2;
  entry.size = sizeDigit - '0';
  entry.mnemonic = line + first[0];
  entry.mnemonicLength = last[0] + 1 - first[0];
  line[last[0] + 1] = '\0';
  char* format = line + first[1];
  entry.format = format;
  line[last[1] + 1] = '\0';
  if (format[0] == '"') {
    format[0] = '\0';
    entry.formatLength = 0;
  } else {
    entry.formatLength = last[1] + 1 - first[1];
  }
  return line + length;
}
#endif

CTableLoader::Next CTableLoader::TakeLines(const scan::PaddedText& text, bool foldCr, size_t& taken) {
  // Made twice, so that a block without a CR (most are) tests none per line.
  return foldCr ? TakeLinesOf<true>(text, taken) : TakeLinesOf<false>(text, taken);
}

// The whole lines at the start of `text` (the reader's unread characters,
// which its '\n' follows); `taken` receives their length. With kFoldCr, a
// CR right before a '\n' belongs to the line end.
template <bool kFoldCr>
CTableLoader::Next CTableLoader::TakeLinesOf(const scan::PaddedText& text, size_t& taken) {
  char* const end = text.end();
  char* line = text.begin();
  Next next = Next::kGoOn;
  for (;;) {
#if defined(VESK_TABLE_SSE2)
    if (*line != ';' && end - line >= 32) {
      InstructionEntry& entry = Slot();
      if (char* lf = ReadUsualLine(line, end, entry)) {
        ++line_;
        line = lf + 1;
        if (Finish(entry) == Next::kStop) {
          next = Next::kStop;
          break;
        }
        continue;
      }
    }
#endif
    uint64_t space = 0;
    uint64_t stops = 0;
    // A comment line is only searched for its end.
    char* lf = *line == ';' ? scan::FindLineEnd(text, line) : ScanLine(text, line, space, stops);
    if (lf == end) break;
    char* lineEnd = kFoldCr && lf != line && lf[-1] == '\r' ? lf - 1 : lf;
    const size_t lineLength = static_cast<size_t>(lineEnd - line);
    ++line_;
    if (lineLength > static_cast<size_t>(kLineMax)) {
      ReportNumber(403, kLineMax);
      next = Next::kStop;
      break;
    }
    char* const following = lf + 1;
    if (lineLength != 0 && *line != ';' && *line != '\0') {
      *lineEnd = '\0';
      if (TakeEntry(line, Cut(space, stops, lineLength)) == Next::kStop) {
        line = following;
        next = Next::kStop;
        break;
      }
    }
    line = following;
  }
  taken = static_cast<size_t>(line - text.begin());
  return next;
}

// One line, terminated, that NextLine handed over.
CTableLoader::Next CTableLoader::TakeLine(char* line, size_t length) {
  ++line_;
  if (length > static_cast<size_t>(kLineMax)) {
    ReportNumber(403, kLineMax);
    return Next::kStop;
  }
  if (line[0] == '\0' || line[0] == ';') return Next::kGoOn;
  return TakeEntry(line, BitsOf(line, length));
}

// The entry to parse into: the storage's next, or a spare one when the
// storage is full (a line that parses then ends the load).
InstructionEntry& CTableLoader::Slot() {
  InstructionEntry& entry = storage_.count == storage_.capacity ? spare_ : storage_.entries[storage_.count];
  entry = {};
  return entry;
}

CTableLoader::Next CTableLoader::TakeEntry(char* line, const LineBits& bits) {
  InstructionEntry& entry = Slot();
  if (!ParseEntry(line, bits, entry)) return Next::kGoOn;
  return Finish(entry);
}

// An entry whose fields are read: what it asks of the encoder is decided,
// and it is kept when it can be encoded and the storage has room.
CTableLoader::Next CTableLoader::Finish(InstructionEntry& entry) {
  ReadPlaceholders(entry);
  entry.farForm = HasFarForm(entry);
  if (!Encodable(entry)) {
    Report(401, "");
    return Next::kGoOn;
  }
  if (storage_.count == storage_.capacity) {
    ReportNumber(406, storage_.capacity);
    return Next::kStop;
  }
  Append(entry);
  return Next::kGoOn;
}

// Reads the fields of a line that is not a comment (terminated, with the
// bits of its window) into `entry`, cutting its mnemonic and format where
// they end; reports a line it refuses.
bool CTableLoader::ParseEntry(char* line, const LineBits& bits, InstructionEntry& entry) {
  char* p = line;
  char* fields[3];
  int32_t lengths[3];
  for (int k = 0; k < 3; ++k) {
    p = SkipSpace(line, bits, p);
    if (*p == '\0' || *p == ';') {
      Report(401, "");
      return false;
    }
    fields[k] = p;
    p = FieldEnd(line, bits, p);
    lengths[k] = static_cast<int32_t>(p - fields[k]);
    // A field that the line's end or a comment ends leaves none for the next.
    if (!IsSpace(*p)) {
      Report(401, "");
      return false;
    }
    *p++ = '\0';
  }
  int32_t size = 0;
  p = SkipSpace(line, bits, p);
  if (!ScanInteger(p, size) || !IntegerBegins(SkipSpace(line, bits, p))) {
    Report(401, "");
    return false;
  }
  if (size < 1 || size > 8) {
    ReportNumber(402, 8);
    return false;
  }
  char* format = fields[1];
  entry.mnemonic = fields[0];
  entry.mnemonicLength = lengths[0];
  entry.format = format;
  // "" (or any format that begins with '"') stands for no operands.
  if (format[0] == '"') {
    format[0] = '\0';
    entry.formatLength = 0;
  } else {
    entry.formatLength = lengths[1];
  }
  entry.size = size;
  entry.opcodeCount = ParseOpcode(fields[2], entry.opcode, 8);
  return true;
}

// Copies the entry's texts out of the line into the pool: in one piece,
// from the mnemonic to the format's NUL, as both lie in that order in one
// line (what stands between them stays unread).
void CTableLoader::Append(InstructionEntry& entry) {
  const size_t span =
      static_cast<size_t>(entry.format - entry.mnemonic) + static_cast<size_t>(entry.formatLength) + 1;
  // Cannot happen: a span is at most one line, kLineMax characters and its NUL.
  if (storage_.poolUsed + span > storage_.poolCapacity) return;
  const CInstructionIndex::Filing filing = FilingOf(entry);
  char* kept = storage_.pool + storage_.poolUsed;
  memcpy(kept, entry.mnemonic, span);
  entry.format = kept + (entry.format - entry.mnemonic);
  entry.mnemonic = kept;
  storage_.poolUsed += span;
  const int index = storage_.count++;
  entry.keyedLength = storage_.index->Add(index, entry.mnemonic, entry.mnemonicLength, filing);
}

}  // namespace

void LoadTableText(FILE* file, TableStorage& storage, ITableDiagnostics& diagnostics) {
  CTableLoader loader(storage, diagnostics);
  loader.Load(file);
}

bool LoadTableImage(FILE* file, const TableImage& image, TableStorage& storage) {
  if (image.count == 0 || storage.count != 0 || image.count > storage.capacity) return false;
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) != image.size)
    return false;
  char text[kTableImageTextMax];
  if (image.size > sizeof text) return false;
  const size_t got = fread(text, 1, image.size, file);
  const bool same = got == image.size && fgetc(file) == EOF && memcmp(text, image.text, image.size) == 0;
  if (!same) {
    rewind(file);  // another table of the same size: read from its start
    return false;
  }
  for (int i = 0; i < image.count; ++i) {
    const TableImage::Entry& kept = image.entries[i];
    InstructionEntry& entry = storage.entries[i];
    // In pieces of a constant size, which the compiler moves in registers.
    static_assert(sizeof entry == 56 && std::is_trivially_copyable_v<InstructionEntry>);
    auto* to = reinterpret_cast<unsigned char*>(&entry);
    const auto* from = reinterpret_cast<const unsigned char*>(&kept.fields);
    memcpy(to, from, 16);
    memcpy(to + 16, from + 16, 16);
    memcpy(to + 32, from + 32, 16);
    memcpy(to + 48, from + 48, 8);
    entry.mnemonic = image.pool + kept.mnemonicAt;
    entry.format = image.pool + kept.formatAt;
    storage.index->Add(i, entry.mnemonic, entry.mnemonicLength, image.filings[i]);
  }
  storage.count = image.count;
  return true;
}
