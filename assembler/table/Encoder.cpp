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

// Error 405 for a mnemonic of the table, 404 for any other, 408 where a
// format fitted but for an operand wholly in parentheses.
void CEncoder::ReportNoFit(const MatchResult& match) {
  using Outcome = MatchResult::Outcome;
  if (match.outcome == Outcome::kEmpty) return;
  char name[kLineCapacity];
  memcpy(name, match.capture, match.captureLength);
  name[match.captureLength] = '\0';
  const int code = match.outcome == Outcome::kMemoryOperand      ? 408
                   : match.outcome == Outcome::kUnfittedOperands ? 405
                                                                  : 404;
  diagnostics_.Error(code, name);
}

// The capture as a text of its own: where it ends the statement (also
// MatchResult::kToEnd), the statement's own characters; else a copy in
// `buffer` (kLineCapacity bytes). Most statements capture nothing: their
// text is the empty one.
const char* CEncoder::CaptureText(const char* capture, size_t length, char* buffer) {
  if (length == 0) return "";
  if (length == MatchResult::kToEnd || capture[length] == '\0') return capture;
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
  const bool namesExternal = operand.NamesExternal() || evaluator_.NamesDeclaredExternalLabel(argument);
  return entry.size + (TakesBankByte(entry, namesExternal) ? 1 : 0);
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
  const bool bankByte =
      TakesBankByte(entry, analysis.NamesExternal() || evaluator_.NamesDeclaredExternalLabel(argument));
  if (bankByte && !analysis.NamesExternal()) {
    // A label of this object that .ext declared: the bank byte the first
    // pass counted for it, a nop after the plain form.
    object.AddByte(0);
  } else if (analysis.NamesExternal()) {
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

// A bit number is a constant of 0 to 7: an address there is error 217 (214
// for a use of one that is no address plus a constant), as in any 8-bit
// operand; a constant above 7 is warning 402.
int32_t CEncoder::EvaluateBitNumber(const char* argument) {
  // Most bit numbers are one digit, read here straight.
  if (IsDigit(argument[0]) && argument[1] == '\0') {
    const int32_t digit = argument[0] - '0';
    if (digit > 7) diagnostics_.Warning(402, "");
    return digit;
  }
  const CEvaluator::Analysis analysis = evaluator_.Analyze(argument, CEvaluator::ByteForms::kRefused);
  if (analysis.placement == CEvaluator::Placement::kInvalid)
    diagnostics_.Error(214, "");
  else if (analysis.placement != CEvaluator::Placement::kNone)
    diagnostics_.Error(217, "");
  else if (analysis.value > 7)
    diagnostics_.Warning(402, "");
  return analysis.value;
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
    const int32_t bit = EvaluateBitNumber(argument);
    for (int b = n - 1; b >= 1; --b) object.AddByte(entry.opcode[b]);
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
    // The target is one address plus a constant (or a constant): the
    // distance to it does not depend on the object's place.
    if (analysis.placement == CEvaluator::Placement::kInvalid) diagnostics_.Error(214, "");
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
