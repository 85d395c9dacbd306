// The table loader: reads veskinstr.tab line by line into the entries of
// CInstructionTable (its mnemonic, format, opcode bytes and size), refusing
// lines no encoding could honour. The members it defines are declared in
// Instruction.h.
#include "TableLoader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Diagnostics.h"
#include "Lexical.h"
#include "TextFile.h"

namespace {

// White space as the "C" locale's isspace() has it, looked up: the table's
// columns are padded with blanks, so the loader tests most characters here.
constexpr std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
  return table;
}();
// A field ends at white space, at the line's end or at a comment.
constexpr std::array<bool, 256> kFieldEnd = [] {
  std::array<bool, 256> table = kSpace;
  table[0] = true;
  table[';'] = true;
  return table;
}();
bool IsSpace(char c) { return kSpace[static_cast<unsigned char>(c)]; }
bool IsFieldEnd(char c) { return kFieldEnd[static_cast<unsigned char>(c)]; }
// The value of each hexadecimal digit, -1 for any other character, looked
// up: the opcode field of every entry is read through it.
constexpr std::array<int8_t, 256> kHexDigitValue = [] {
  std::array<int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    table[static_cast<size_t>(c)] = static_cast<int8_t>(IsHexDigit(ch) ? HexValue(ch) : -1);
  }
  return table;
}();
int HexDigitValue(char c) { return kHexDigitValue[static_cast<unsigned char>(c)]; }

// One whitespace-separated field, as "%s" reads it, and its length. A ';'
// begins the comment: the line ends there.
bool ScanWord(char*& p, char*& word, size_t& length) {
  while (IsSpace(*p)) ++p;
  if (*p == '\0' || *p == ';') return false;
  word = p;
  while (!IsFieldEnd(*p)) ++p;
  length = static_cast<size_t>(p - word);
  if (*p == ';')
    *p = '\0';
  else if (*p)
    *p++ = '\0';
  return true;
}

// One integer, as "%i" reads it: optional sign, then hexadecimal after 0x,
// octal after a leading 0, or decimal. Saturates instead of overflowing.
bool ScanInteger(char*& p, int32_t& value) {
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  } else if (!IsDigit(*p)) {
    return false;
  }
  int64_t magnitude = 0;
  if (base == 10) {
    // The sizes and cycle counts: decimal, one or two digits.
    for (; IsDigit(*p); ++p) magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), 0x80000000LL);
  } else {
    for (;; ++p) {
      int digit;
      if (IsDigit(*p))
        digit = *p - '0';
      else if (base == 16 && IsHexDigit(*p))
        digit = HexValue(*p);
      else
        break;
      if (digit >= base) break;
      magnitude = magnitude * base + digit;
      if (magnitude > 0x80000000LL) magnitude = 0x80000000LL;
    }
  }
  int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX) signedValue = INT32_MAX;
  value = static_cast<int32_t>(signedValue);
  return true;
}

// Whether an integer follows, as ScanInteger would read one: after blanks
// and an optional sign, a digit. The cycle count is only checked, not read.
bool IntegerFollows(const char* p) {
  while (IsSpace(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  return IsDigit(*p);
}

// Hex pairs of the opcode field; -1 when the field holds more than fit.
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

}  // namespace

void CInstructionTable::LoadTable(const char* path, CDiagnostics& diagnostics) {
  diagnostics.Message("Loading instruction table \"%s\"", path);
  CFile file(fopen(path, "r"));
  if (!file || !IsReadableText(file.get())) {
    diagnostics.Error(400, path);
    return;
  }
  CTextReader reader(file.get());
  char buffer[kLineMax + 2];
  bool newline = false;
  int length = 0;
  for (;;) {
    char* line = reader.NextLine(buffer, sizeof buffer, length, newline);
    if (length == 0 && !newline) break;
    diagnostics.NextTableLine();
    if (length > kLineMax) {
      diagnostics.ErrorInt(403, kLineMax);
      return;
    }
    // The comment after ';' is cut where the field scan meets it.
    if (line[0] == '\0' || line[0] == ';') continue;

    InstructionEntry entry{};
    if (!ParseLine(line, entry, diagnostics)) continue;
    if (count_ == kCapacity) {
      diagnostics.ErrorInt(406, kCapacity);
      return;
    }
    Append(entry);
  }
}

bool CInstructionTable::ParseLine(char* line, InstructionEntry& entry, CDiagnostics& diagnostics) {
  char* p = line;
  char* mnemonic = nullptr;
  char* format = nullptr;
  char* opcode = nullptr;
  size_t mnemonicLength = 0;
  size_t formatLength = 0;
  size_t opcodeLength = 0;  // not needed: the opcode field is read up to its NUL
  int32_t size = 0;
  if (!ScanWord(p, mnemonic, mnemonicLength) || !ScanWord(p, format, formatLength) ||
      !ScanWord(p, opcode, opcodeLength) || !ScanInteger(p, size) || !IntegerFollows(p)) {
    diagnostics.Error(401, "");
    return false;
  }
  if (size < 1 || size > 8) {
    diagnostics.ErrorInt(402, 8);
    return false;
  }
  entry.mnemonic = mnemonic;
  entry.mnemonicLength = static_cast<int32_t>(mnemonicLength);
  if (format[0] == '"') {
    format[0] = '\0';
    formatLength = 0;
  }
  entry.format = format;
  entry.formatLength = static_cast<int32_t>(formatLength);
  entry.size = size;
  entry.opcodeCount = ParseOpcode(opcode, entry.opcode, 8);
  ReadPlaceholders(entry);
  entry.farForm = HasFarForm(entry);
  if (!Encodable(entry)) {
    diagnostics.Error(401, "");
    return false;
  }
  return true;
}

// What the encoder and the matcher ask of a format, read in one walk: where
// its first placeholder stands and whether it holds a bit number or a
// relative target.
void CInstructionTable::ReadPlaceholders(InstructionEntry& entry) {
  const char* format = entry.format;
  int32_t i = 0;
  while (i < entry.formatLength && !IsPlaceholder(format[i])) ++i;
  entry.literalLength = i;
  entry.closingCapture = i == entry.formatLength - 1;
  for (; i < entry.formatLength; ++i) {
    if (format[i] == '!') entry.bitNumber = true;
    if (format[i] == '@') entry.relative = true;
  }
}

// Refuses lines that no encoding could honour: more opcode bytes than the
// entry holds or than its size, operands wider than 16 bits (8 for a
// relative target), and a bit number without an opcode byte to carry it or
// with operand bytes besides it.
bool CInstructionTable::Encodable(const InstructionEntry& entry) const {
  int n = entry.opcodeCount;
  if (n < 0 || n > entry.size) return false;
  int operandBytes = entry.size - n;
  if (operandBytes > 2) return false;
  if (operandBytes > 1 && entry.relative) return false;
  if ((n == 0 || operandBytes > 0) && entry.bitNumber) return false;
  return true;
}

// Copies the entry's texts out of the line buffer into the pool: in one
// piece, from the mnemonic to the format's terminator, as both lie in that
// order in one line (what stands between them stays unread).
void CInstructionTable::Append(const InstructionEntry& entry) {
  const size_t span =
      static_cast<size_t>(entry.format - entry.mnemonic) + static_cast<size_t>(entry.formatLength) + 1;
  // Cannot happen: a span is at most one line, kLineMax characters and its NUL.
  if (textUsed_ + span > sizeof textPool_) return;
  int index = count_++;
  InstructionEntry& kept = entries_[index];
  kept = entry;
  kept.mnemonic = textPool_ + textUsed_;
  kept.format = kept.mnemonic + (entry.format - entry.mnemonic);
  memcpy(textPool_ + textUsed_, entry.mnemonic, span);
  textUsed_ += static_cast<int32_t>(span);
  kept.keyedLength = index_.Add(index, kept.mnemonic, entry.mnemonicLength, kept.format);
}


// The linker turns a far reference into a restart by rewriting the one byte
// before the operand, so only a 16-bit operand after one of the three
// one-byte opcodes it knows has a far form.
bool CInstructionTable::HasFarForm(const InstructionEntry& entry) {
  if (entry.size - entry.opcodeCount != 2 || entry.opcodeCount != 1) return false;
  if (entry.relative || entry.bitNumber) return false;
  const uint8_t opcode = entry.opcode[0];
  return opcode == 0x21 || opcode == 0xC3 || opcode == 0xCD;
}
