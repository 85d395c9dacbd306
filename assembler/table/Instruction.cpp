#include "Instruction.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Assembler.h"
#include "Lexical.h"
#include "ObjectBuilder.h"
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

void CInstruction::Clear() {
  count_ = 0;
  textUsed_ = 0;
  index_.Clear();
  memo_.Clear();
}

void CInstruction::LoadTable(const char* path) {
  CAssembler& assembler = TheAssembler();
  assembler.Message("Loading instruction table \"%s\"", path);
  CFile file(fopen(path, "r"));
  if (!file || !IsReadableText(file.get())) {
    assembler.Error(400, path);
    return;
  }
  CTextReader reader(file.get());
  char buffer[kLineMax + 2];
  bool newline = false;
  int length = 0;
  for (;;) {
    char* line = reader.NextLine(buffer, sizeof buffer, length, newline);
    if (length == 0 && !newline) break;
    assembler.NextLine();
    if (length > kLineMax) {
      assembler.ErrorInt(403, kLineMax);
      return;
    }
    // The comment after ';' is cut where the field scan meets it.
    if (line[0] == '\0' || line[0] == ';') continue;

    InstructionEntry entry{};
    if (!ParseLine(line, entry)) continue;
    if (count_ == kCapacity) {
      assembler.ErrorInt(406, kCapacity);
      return;
    }
    Append(entry);
  }
}

bool CInstruction::ParseLine(char* line, InstructionEntry& entry) {
  CAssembler& assembler = TheAssembler();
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
    assembler.Error(401, "");
    return false;
  }
  if (size < 1 || size > 8) {
    assembler.ErrorInt(402, 8);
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
    assembler.Error(401, "");
    return false;
  }
  return true;
}

// What the encoder and the matcher ask of a format, read in one walk: where
// its first placeholder stands and whether it holds a bit number or a
// relative target.
void CInstruction::ReadPlaceholders(InstructionEntry& entry) {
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
bool CInstruction::Encodable(const InstructionEntry& entry) const {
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
void CInstruction::Append(const InstructionEntry& entry) {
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

namespace {

// Walks the entry's format against the operand text. On a match the
// capture of the last placeholder (a piece of the operand) is at `capture`.
// The first keyedLength characters of both are equal (the index filed the
// entry so) and are not compared again; the literals from there to the
// first placeholder are compared in a loop of their own.
inline bool Fits(const InstructionEntry& entry, const char* operand, const char*& capture, size_t& captureLength) {
  capture = operand;
  captureLength = 0;
  const char* format = entry.format;
  // A NUL never equals a literal, so the comparison stops at the operand's end.
  for (int32_t i = entry.keyedLength; i < entry.literalLength; ++i)
    if (AsciiUpper(operand[i]) != static_cast<unsigned char>(format[i])) return false;
  if (entry.closingCapture) {
    // The most common shape, taken straight: the rest of the operand is the capture.
    capture = operand + entry.literalLength;
    captureLength = strlen(capture);
    return true;
  }
  const char* f = format + entry.literalLength;
  const char* o = operand + entry.literalLength;
  while (*f) {
    if (IsPlaceholder(*f)) {
      const char* end = f[1] ? strchr(o, f[1]) : nullptr;
      if (end == nullptr) end = o + strlen(o);
      capture = o;
      captureLength = static_cast<size_t>(end - o);
      if (f[1] == '\0') return true;
      o = end;
      ++f;
      continue;
    }
    if (AsciiUpper(*o) != static_cast<unsigned char>(*f)) return false;
    ++f;
    ++o;
  }
  while (*o == ' ') ++o;
  return *o == '\0';
}

void CopyCapture(char* argument, const char* capture, size_t length) {
  memcpy(argument, capture, length);
  argument[length] = '\0';
}

}  // namespace

// The capture as a text of its own: where it ends the statement, the
// statement's own characters; else a copy in `buffer` (kLineCapacity bytes).
// Most statements capture nothing: their text is the empty one.
const char* CInstruction::CaptureText(const char* capture, size_t length, char* buffer) {
  if (length == 0) return "";
  if (capture[length] == '\0') return capture;
  CopyCapture(buffer, capture, length);
  return buffer;
}

inline int CInstruction::MatchCapture(const char* statement, const char*& capture, size_t& captureLength) {
  const CInstructionIndex::Statement split = CInstructionIndex::Split(statement);
  capture = split.mnemonic;
  captureLength = 0;
  if (split.length == 0) return -1;
  const char* operand = split.operand;
  if (CInstructionIndex::List* listed = index_.Listed(split)) {
    if (listed->fitted >= 0) {
      capture = operand + listed->captureStart;
      captureLength = listed->captureLength;
      return listed->fitted;
    }
    for (int k = 0; k < listed->count; ++k) {
      const int i = listed->entries[k];
      if (Fits(entries_[i], operand, capture, captureLength)) {
        if (split.Whole()) listed->Keep(i, static_cast<size_t>(capture - operand), captureLength);
        return i;
      }
    }
  } else {
    CInstructionIndex::Cursor candidates = index_.Candidates(split.mnemonic, split.length, operand);
    for (int i = candidates.Next(); i >= 0; i = candidates.Next())
      if (Fits(entries_[i], operand, capture, captureLength)) return i;
  }
  captureLength = 0;
  NoFit(split.mnemonic, split.length);
  return -1;
}

void CInstruction::NoFit(const char* mnemonic, int length) const {
  if (unknownMnemonic_ != nullptr && !index_.Knows(mnemonic, length) && unknownMnemonic_->TakeStatement(mnemonic))
    return;
  ReportNoFit(mnemonic, length);
}

// Error 405 for a mnemonic of the table, 404 for any other. Out of line, so
// that the matching path carries no buffer for the name.
void CInstruction::ReportNoFit(const char* mnemonic, int length) const {
  char name[kLineCapacity];
  memcpy(name, mnemonic, static_cast<size_t>(length));
  name[length] = '\0';
  TheAssembler().Error(index_.Knows(mnemonic, length) ? 405 : 404, name);
}

int CInstruction::Match(const char* statement, char* argumentOut) {
  const char* capture = nullptr;
  size_t captureLength = 0;
  int i = MatchCapture(statement, capture, captureLength);
  if (argumentOut) CopyCapture(argumentOut, capture, captureLength);
  return i;
}

void CInstruction::BeginPass(bool isFirstPass) {
  if (isFirstPass)
    memo_.Clear();
  else
    memo_.Rewind();
}

// The linker turns a far reference into a restart by rewriting the one byte
// before the operand, so only a 16-bit operand after one of the three
// one-byte opcodes it knows has a far form.
bool CInstruction::HasFarForm(const InstructionEntry& entry) {
  if (entry.size - entry.opcodeCount != 2 || entry.opcodeCount != 1) return false;
  if (entry.relative || entry.bitNumber) return false;
  const uint8_t opcode = entry.opcode[0];
  return opcode == 0x21 || opcode == 0xC3 || opcode == 0xCD;
}

// The one place that decides whether a statement reserves a bank byte: an
// instruction with a far form whose operand names an external symbol,
// directly or through a constant based on one. Both passes ask it, so they
// agree on the statement's size.
bool CInstruction::TakesBankByte(const InstructionEntry& entry, bool operandNamesExternal) {
  return entry.farForm && operandNamesExternal;
}

int CInstruction::Size(const char* statement, uint32_t place) {
  const char* capture = nullptr;
  size_t captureLength = 0;
  int i = MatchCapture(statement, capture, captureLength);
  if (i < 0) return 0;
  if (place != kNoPlace)
    memo_.Add({place, static_cast<int16_t>(i), static_cast<uint16_t>(capture - statement),
               static_cast<uint16_t>(captureLength)});
  const InstructionEntry& entry = entries_[i];
  // Without a far form there is no bank byte, and nothing to evaluate.
  if (!entry.farForm) return entry.size;
  char buffer[kLineCapacity];
  const char* argument = CaptureText(capture, captureLength, buffer);
  const CAssembler::Analysis operand = TheAssembler().Analyze(argument, CAssembler::ByteForms::kRefused, true);
  return entry.size + (TakesBankByte(entry, operand.NamesExternal()) ? 1 : 0);
}

// A 16-bit operand: an external symbol is a far-capable reference (field 6,
// followed by the bank byte) after an opcode with a far form, and a
// plain-only reference everywhere else; an address is a local relocation.
// Returns whether a bank byte followed the operand.
bool CInstruction::EncodeWordOperand(const InstructionEntry& entry, const char* argument,
                                     int32_t operandOffset) {
  CAssembler& assembler = TheAssembler();
  CObjectFile& object = TheObjectFile();
  const CAssembler::Analysis analysis = assembler.Analyze(argument, CAssembler::ByteForms::kRefused);
  const int32_t value = analysis.value;
  if (value > 65535) assembler.Warning(400, "");
  object.AddByte(static_cast<uint8_t>(value & 0xFF));
  object.AddByte(static_cast<uint8_t>((value >> 8) & 0xFF));
  const bool bankByte = TakesBankByte(entry, analysis.NamesExternal());
  if (analysis.NamesExternal()) {
    if (bankByte) {
      object.AddExternalRefAt(analysis.external, operandOffset);
      object.AddByte(0);
    } else if (analysis.externalSubtracted) {
      // A plain reference adds the symbol's address; none takes it away.
      assembler.Error(407, "");
    } else {
      object.AddReference(vesk::objfmt::kReferenceWord, operandOffset, value, analysis.external);
    }
  }
  using P = CAssembler::Placement;
  assembler.RepeatDiagnostics(argument, CAssembler::ByteForms::kRefused, analysis);
  if (analysis.placement == P::kInvalid) assembler.Error(214, "");
  if (analysis.placement == P::kAddress || analysis.placement == P::kInvalid)
    object.AddLocalRelocAt(operandOffset);
  return bankByte;
}

int CInstruction::Encode(const char* statement, uint32_t place) {
  char buffer[kLineCapacity];
  const char* argument;
  int i;
  if (const CMatchMemo::Record* matched = place != kNoPlace ? memo_.Take(place) : nullptr) {
    i = matched->entry;
    argument = CaptureText(statement + matched->captureStart, matched->captureLength, buffer);
  } else {
    const char* capture = nullptr;
    size_t captureLength = 0;
    i = MatchCapture(statement, capture, captureLength);
    argument = CaptureText(capture, captureLength, buffer);
  }
  if (i < 0) return 0;
  const InstructionEntry& entry = entries_[i];
  CAssembler& assembler = TheAssembler();
  CObjectFile& object = TheObjectFile();
  const int n = entry.opcodeCount;
  const int operandBytes = entry.size - n;
  const int32_t address = assembler.Address();
  object.AddLine();

  if (entry.bitNumber) {
    int32_t bit = assembler.Evaluate(argument, 0);
    for (int b = n - 1; b >= 1; --b) object.AddByte(entry.opcode[b]);
    if (bit > 7) assembler.Warning(402, "");
    object.AddByte(static_cast<uint8_t>(entry.opcode[0] + 8 * (bit % 8)));
  } else {
    for (int b = n - 1; b >= 0; --b) object.AddByte(entry.opcode[b]);
  }

  using P = CAssembler::Placement;
  if (operandBytes == 0) {
    // The operand is not encoded, so only its external symbol is asked for
    // (a format without a placeholder captures nothing to ask about).
    if (argument[0] != '\0' && assembler.Analyze(argument, CAssembler::ByteForms::kRefused, true).NamesExternal())
      assembler.Error(212, "");
    return entry.size;
  }
  const int32_t operandOffset = static_cast<int32_t>(static_cast<uint32_t>(address) + static_cast<uint32_t>(n));

  if (entry.relative) {
    const CAssembler::Analysis analysis = assembler.Analyze(argument, CAssembler::ByteForms::kRefused);
    if (analysis.NamesExternal()) assembler.Error(215, "");
    int32_t next = static_cast<int32_t>(static_cast<uint32_t>(address) + static_cast<uint32_t>(entry.size));
    int64_t distance = static_cast<int64_t>(analysis.value) - next;
    if (distance < -128 || distance > 127) assembler.Error(213, "");
    object.AddByte(static_cast<uint8_t>(distance & 0xFF));
    return entry.size;
  }
  if (operandBytes == 1) {
    const CAssembler::Analysis analysis = assembler.Analyze(argument, CAssembler::ByteForms::kAccepted);
    if (analysis.IsByteForm()) {
      assembler.RecordByteForm(analysis, operandOffset);
    } else if (analysis.NamesExternal()) {
      assembler.Error(212, "");
    }
    assembler.RepeatDiagnostics(argument, CAssembler::ByteForms::kAccepted, analysis);
    if (!analysis.IsByteForm()) {
      if (analysis.placement == P::kInvalid) assembler.Error(214, "");
      if (analysis.placement != P::kNone) assembler.Error(217, "");
    }
    if (analysis.value > 255) assembler.Warning(401, "");
    object.AddByte(static_cast<uint8_t>(analysis.value & 0xFF));
    return entry.size;
  }

  const bool bankByte = EncodeWordOperand(entry, argument, operandOffset);
  return entry.size + (bankByte ? 1 : 0);
}
