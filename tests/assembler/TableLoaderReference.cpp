/*
 * Loads an instruction table from text one line at a time. CReference takes each line from
 * CTextReader, ParseLine cuts its fields in place and derives the entry's flags, and Append copies
 * the texts into the pool and files the entry in the index. Until Append has run, an entry's texts
 * point into the line buffer, so it must run before the next line is read. A malformed line is
 * reported and skipped, while an overlong line or a full table ends the load.
 */
#include "TableLoaderReference.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Lexical.h"
#include "TextReader.h"

namespace vesk::test {
namespace {

constexpr std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
  return table;
}();
constexpr std::array<bool, 256> kFieldEnd = [] {
  std::array<bool, 256> table = kSpace;
  table[0] = true;
  table[';'] = true;
  return table;
}();
bool IsSpace(char c) { return kSpace[static_cast<unsigned char>(c)]; }
bool IsFieldEnd(char c) { return kFieldEnd[static_cast<unsigned char>(c)]; }
int HexDigitValue(char c) { return IsHexDigit(c) ? HexValue(c) : -1; }

bool ScanWord(char*& p, char*& word, size_t& length) {
  while (IsSpace(*p)) ++p;
  if (*p == '\0' || *p == ';') return false;
  word = p;
  while (!IsFieldEnd(*p)) ++p;
  length = static_cast<size_t>(p - word);
  // A ';' becomes the terminator and p stays on it, so the next scan finds the end of the line;
  // after a space p moves on to the next field.
  if (*p == ';')
    *p = '\0';
  else if (*p)
    *p++ = '\0';
  return true;
}

bool ScanInteger(char*& p, int32_t& value) {
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    // The leading 0 stays to be read as a digit: 08 yields 0 and stops at the 8. In the branch
    // above, 0x without digits also succeeds with 0.
    base = 8;
  } else if (!IsDigit(*p)) {
    return false;
  }
  // Capping at every step keeps a digit string of any length from overflowing; 0x80000000 itself
  // is let through because its negative is still a valid int32_t.
  int64_t magnitude = 0;
  if (base == 10) {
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

// Only the start of the last number is checked and its value is not kept: 4x passes, -x does not.
bool IntegerFollows(const char* p) {
  while (IsSpace(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  return IsDigit(*p);
}

int ParseOpcode(const char* field, uint8_t* out, int capacity) {
  int count = 0;
  for (const char* p = field; HexDigitValue(*p) >= 0; p += 2) {
    int byte = HexDigitValue(p[0]);
    // A digit without a partner makes a byte of its own: ABC gives AB 0C, and 0G12 gives 00 12, as
    // the G is stepped over.
    if (HexDigitValue(p[1]) >= 0) byte = byte * 16 + HexDigitValue(p[1]);
    if (count == capacity) return -1;
    out[count++] = static_cast<uint8_t>(byte);
    // Stepping by two from a lone last digit would jump past the terminator.
    if (p[1] == '\0') break;
  }
  return count;
}

void ReadPlaceholders(InstructionEntry& entry) {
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

// The bytes after the opcode hold the operand: at most two, at most one if relative. A bit number
// needs opcode bytes and no operand bytes, so !,A fits with 47CB and size 2, but not with 47 and
// size 2. The count -1 from ParseOpcode fails here.
bool Encodable(const InstructionEntry& entry) {
  int n = entry.opcodeCount;
  if (n < 0 || n > entry.size) return false;
  int operandBytes = entry.size - n;
  if (operandBytes > 2) return false;
  if (operandBytes > 1 && entry.relative) return false;
  if ((n == 0 || operandBytes > 0) && entry.bitNumber) return false;
  return true;
}

bool HasFarForm(const InstructionEntry& entry) {
  if (entry.size - entry.opcodeCount != 2 || entry.opcodeCount != 1) return false;
  if (entry.relative || entry.bitNumber) return false;
  const uint8_t opcode = entry.opcode[0];
  return opcode == 0x21 || opcode == 0xC3 || opcode == 0xCD;
}

// The filing the index made of an entry from its texts.
CInstructionIndex::Filing FilingOf(const char* mnemonic, int mnemonicLength, const char* format) {
  int depth = 0;
  while (depth < CInstructionIndex::kKeyDepth && format[depth] != '\0' && !IsPlaceholder(format[depth])) ++depth;
  uint32_t prefix = 0;
  for (int d = 0; d < depth; ++d) prefix |= static_cast<uint32_t>(static_cast<unsigned char>(format[d])) << (8 * d);
  uint64_t key = 0;
  if (mnemonicLength <= CInstructionIndex::kMnemonicKey)
    for (int i = 0; i < mnemonicLength; ++i)
      key |= static_cast<uint64_t>(static_cast<unsigned char>(mnemonic[i])) << (8 * i);
  return {key, depth, prefix};
}

class CReference {
 public:
  CReference(TableStorage& storage, ITableDiagnostics& diagnostics) : storage_(storage), diagnostics_(diagnostics) {}

  void Load(FILE* file) {
    CTextReader reader(file);
    char buffer[kLineMax + 2];
    bool newline = false;
    int length = 0;
    for (;;) {
      char* line = reader.NextLine(buffer, sizeof buffer, length, newline);
      if (length == 0 && !newline) break;
      ++line_;
      if (length > kLineMax) {
        ErrorInt(403, kLineMax);
        return;
      }
      // Only column one counts here: an indented comment or a line of blanks goes on to ParseLine
      // and gets error 401.
      if (line[0] == '\0' || line[0] == ';') continue;
      InstructionEntry entry{};
      if (!ParseLine(line, entry)) continue;
      // Tested after parsing, so malformed lines past a full table still report 401 and only a
      // valid one gives 406.
      if (storage_.count == storage_.capacity) {
        ErrorInt(406, storage_.capacity);
        return;
      }
      Append(entry);
    }
  }

 private:
  void Error(int code, const char* text) { diagnostics_.TableError(code, line_, text); }
  void ErrorInt(int code, int number) { Error(code, std::to_string(number).c_str()); }

  bool ParseLine(char* line, InstructionEntry& entry) {
    char* p = line;
    char* mnemonic = nullptr;
    char* format = nullptr;
    char* opcode = nullptr;
    size_t mnemonicLength = 0;
    size_t formatLength = 0;
    size_t opcodeLength = 0;
    int32_t size = 0;
    if (!ScanWord(p, mnemonic, mnemonicLength) || !ScanWord(p, format, formatLength) ||
        !ScanWord(p, opcode, opcodeLength) || !ScanInteger(p, size) || !IntegerFollows(p)) {
      Error(401, "");
      return false;
    }
    if (size < 1 || size > 8) {
      ErrorInt(402, 8);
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
      Error(401, "");
      return false;
    }
    return true;
  }

  void Append(const InstructionEntry& entry) {
    // Mnemonic, gap and format with its terminator go over in one copy, which keeps their
    // distance: for ld, five spaces and A,(*) that is 7 + 5 + 1 = 13 bytes.
    const size_t span =
        static_cast<size_t>(entry.format - entry.mnemonic) + static_cast<size_t>(entry.formatLength) + 1;
    if (storage_.poolUsed + span > storage_.poolCapacity) return;
    const int index = storage_.count++;
    InstructionEntry& kept = storage_.entries[index];
    kept = entry;
    kept.mnemonic = storage_.pool + storage_.poolUsed;
    kept.format = kept.mnemonic + (entry.format - entry.mnemonic);
    memcpy(storage_.pool + storage_.poolUsed, entry.mnemonic, span);
    storage_.poolUsed += span;
    // Must follow the copy, since FilingOf reads the texts from the pool.
    kept.keyedLength = storage_.index->Add(index, kept.mnemonic, entry.mnemonicLength,
                                           FilingOf(kept.mnemonic, kept.mnemonicLength, kept.format));
  }

  TableStorage& storage_;
  ITableDiagnostics& diagnostics_;
  int line_ = 0;
};

}  // namespace

// Reads from the file's current position and adds to what storage already holds; clearing the
// index beforehand and closing the file are left to the caller.
void LoadTableTextAsBefore(FILE* file, TableStorage& storage, ITableDiagnostics& diagnostics) {
  CReference reference(storage, diagnostics);
  reference.Load(file);
}

}  // namespace vesk::test
