#include "Instruction.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Assembler.h"
#include "Lexical.h"
#include "ObjectBuilder.h"
#include "TableLoader.h"
#include "TextFile.h"

void CInstruction::Clear() {
  count_ = 0;
  textUsed_ = 0;
  index_.Clear();
  memo_.Clear();
}

namespace {

// Shows the table's errors as the assembler's own, at the table's line: the
// assembler counts its lines one by one.
class CAssemblerTableDiagnostics final : public ITableDiagnostics {
 public:
  explicit CAssemblerTableDiagnostics(CAssembler& assembler) : assembler_(assembler) {}
  void TableError(int code, int line, const char* text) override {
    for (; counted_ < line; ++counted_) assembler_.NextLine();
    assembler_.Error(code, text);
  }

 private:
  CAssembler& assembler_;
  int counted_ = 0;
};

}  // namespace

void CInstruction::LoadTable(const char* path) {
  CAssembler& assembler = TheAssembler();
  assembler.Message("Loading instruction table \"%s\"", path);
  CFile file(fopen(path, "r"));
  if (!file || !IsReadableText(file.get())) {
    assembler.Error(400, path);
    return;
  }
  entries_ = kept_;
  CAssemblerTableDiagnostics diagnostics(assembler);
  TableStorage storage{kept_, kCapacity, count_, textPool_, sizeof textPool_, static_cast<size_t>(textUsed_), &index_};
  // The shipped table, unchanged, is taken as the build loaded it.
  if (!LoadTableImage(file.get(), kShippedTableImage, storage)) LoadTableText(file.get(), storage, diagnostics);
  count_ = storage.count;
  textUsed_ = static_cast<int32_t>(storage.poolUsed);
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
    for (int k = 0; k < listed->count; ++k) {
      const int i = listed->entries[k];
      if (Fits(entries_[i], operand, capture, captureLength)) return i;
    }
  } else {
    CInstructionIndex::Cursor candidates = index_.Candidates(split.mnemonic, split.length, operand);
    for (int i = candidates.Next(); i >= 0; i = candidates.Next())
      if (Fits(entries_[i], operand, capture, captureLength)) return i;
  }
  captureLength = 0;
  ReportNoFit(split.mnemonic, split.length);
  return -1;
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
