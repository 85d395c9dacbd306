#include "Encoder.h"

#include <cstring>

#include "Diagnostics.h"
#include "Lexical.h"
#include "ObjectBuilder.h"
#include "Position.h"

void RecordByteForm(CObjectBuilder& object, const CEvaluator::Analysis& analysis, int32_t offset) {
  const uint8_t kind = analysis.placement == CEvaluator::Placement::kHighByte ? vesk::objfmt::kReferenceHighByte
                                                                             : vesk::objfmt::kReferenceLowByte;
  object.AddReference(kind, offset, analysis.byteOf, analysis.external);
}

// Error 405 for a mnemonic of the table, 404 for any other.
void CEncoder::ReportNoFit(const MatchResult& match) {
  if (match.outcome == MatchResult::Outcome::kEmpty) return;
  char name[kLineCapacity];
  memcpy(name, match.capture, match.captureLength);
  name[match.captureLength] = '\0';
  diagnostics_.Error(match.outcome == MatchResult::Outcome::kUnfittedOperands ? 405 : 404, name);
}

// The capture as a text of its own: where it ends the statement, the
// statement's own characters; else a copy in `buffer` (kLineCapacity bytes).
// Most statements capture nothing: their text is the empty one.
const char* CEncoder::CaptureText(const char* capture, size_t length, char* buffer) {
  if (length == 0) return "";
  if (capture[length] == '\0') return capture;
  memcpy(buffer, capture, length);
  buffer[length] = '\0';
  return buffer;
}

// The one place that decides whether a statement reserves a bank byte: an
// instruction with a far form whose operand names an external symbol,
// directly or through a constant based on one. Both passes ask it, so they
// agree on the statement's size.
bool CEncoder::TakesBankByte(const InstructionEntry& entry, bool operandNamesExternal) {
  return entry.farForm && operandNamesExternal;
}

int CEncoder::Size(const char* statement, uint32_t place) {
  const MatchResult match = table_.Match(statement);
  if (!match.Fits()) {
    ReportNoFit(match);
    return 0;
  }
  table_.Remember(place, statement, match);
  const InstructionEntry& entry = table_.Entry(match.entry);
  // Without a far form there is no bank byte, and nothing to evaluate.
  if (!entry.farForm) return entry.size;
  char buffer[kLineCapacity];
  const char* argument = CaptureText(match.capture, match.captureLength, buffer);
  const CEvaluator::Analysis operand = evaluator_.Analyze(argument, CEvaluator::ByteForms::kRefused, true);
  return entry.size + (TakesBankByte(entry, operand.NamesExternal()) ? 1 : 0);
}

// A 16-bit operand: an external symbol is a far-capable reference (field 6,
// followed by the bank byte) after an opcode with a far form, and a
// plain-only reference everywhere else; an address is a local relocation.
// Returns whether a bank byte followed the operand.
bool CEncoder::EncodeWordOperand(const InstructionEntry& entry, const char* argument,
                                     int32_t operandOffset) {
  CObjectBuilder& object = object_;
  const CEvaluator::Analysis analysis = evaluator_.Analyze(argument, CEvaluator::ByteForms::kRefused);
  const int32_t value = analysis.value;
  if (value > 65535) diagnostics_.Warning(400, "");
  object.AddWord(value);
  const bool bankByte = TakesBankByte(entry, analysis.NamesExternal());
  if (analysis.NamesExternal()) {
    if (bankByte) {
      object.AddExternalRefAt(analysis.external, operandOffset);
      object.AddByte(0);
    } else if (analysis.externalSubtracted) {
      // A plain reference adds the symbol's address; none takes it away.
      diagnostics_.Error(407, "");
    } else {
      object.AddReference(vesk::objfmt::kReferenceWord, operandOffset, value, analysis.external);
    }
  }
  using P = CEvaluator::Placement;
  evaluator_.RepeatDiagnostics(argument, CEvaluator::ByteForms::kRefused, analysis);
  if (analysis.placement == P::kInvalid) diagnostics_.Error(214, "");
  if (analysis.placement == P::kAddress || analysis.placement == P::kInvalid)
    object.AddLocalRelocAt(operandOffset);
  return bankByte;
}

int CEncoder::Encode(const char* statement, uint32_t place) {
  char buffer[kLineCapacity];
  const char* argument;
  int i;
  if (const CMatchMemo::Record* matched = table_.Recall(place)) {
    i = matched->entry;
    argument = CaptureText(statement + matched->captureStart, matched->captureLength, buffer);
  } else {
    const MatchResult match = table_.Match(statement);
    if (!match.Fits()) {
      ReportNoFit(match);
      return 0;
    }
    i = match.entry;
    argument = CaptureText(match.capture, match.captureLength, buffer);
  }
  const InstructionEntry& entry = table_.Entry(i);
  CObjectBuilder& object = object_;
  const int n = entry.opcodeCount;
  const int operandBytes = entry.size - n;
  const int32_t address = position_.Address();
  object.AddLine(diagnostics_.SourceLine(), address);

  if (entry.bitNumber) {
    int32_t bit = evaluator_.Evaluate(argument);
    for (int b = n - 1; b >= 1; --b) object.AddByte(entry.opcode[b]);
    if (bit > 7) diagnostics_.Warning(402, "");
    object.AddByte(static_cast<uint8_t>(entry.opcode[0] + 8 * (bit % 8)));
  } else {
    for (int b = n - 1; b >= 0; --b) object.AddByte(entry.opcode[b]);
  }

  using P = CEvaluator::Placement;
  if (operandBytes == 0) {
    // The operand is not encoded, so only its external symbol is asked for
    // (a format without a placeholder captures nothing to ask about).
    if (argument[0] != '\0' && evaluator_.Analyze(argument, CEvaluator::ByteForms::kRefused, true).NamesExternal())
      diagnostics_.Error(212, "");
    return entry.size;
  }
  const int32_t operandOffset = static_cast<int32_t>(static_cast<uint32_t>(address) + static_cast<uint32_t>(n));

  if (entry.relative) {
    const CEvaluator::Analysis analysis = evaluator_.Analyze(argument, CEvaluator::ByteForms::kRefused);
    if (analysis.NamesExternal()) diagnostics_.Error(215, "");
    int32_t next = static_cast<int32_t>(static_cast<uint32_t>(address) + static_cast<uint32_t>(entry.size));
    int64_t distance = static_cast<int64_t>(analysis.value) - next;
    if (distance < -128 || distance > 127) diagnostics_.Error(213, "");
    object.AddByte(static_cast<uint8_t>(distance & 0xFF));
    return entry.size;
  }
  if (operandBytes == 1) {
    const CEvaluator::Analysis analysis = evaluator_.Analyze(argument, CEvaluator::ByteForms::kAccepted);
    if (analysis.IsByteForm()) {
      RecordByteForm(object, analysis, operandOffset);
    } else if (analysis.NamesExternal()) {
      diagnostics_.Error(212, "");
    }
    evaluator_.RepeatDiagnostics(argument, CEvaluator::ByteForms::kAccepted, analysis);
    if (!analysis.IsByteForm()) {
      if (analysis.placement == P::kInvalid) diagnostics_.Error(214, "");
      if (analysis.placement != P::kNone) diagnostics_.Error(217, "");
    }
    if (analysis.value > 255) diagnostics_.Warning(401, "");
    object.AddByte(static_cast<uint8_t>(analysis.value & 0xFF));
    return entry.size;
  }

  const bool bankByte = EncodeWordOperand(entry, argument, operandOffset);
  return entry.size + (bankByte ? 1 : 0);
}
