#include "Encoder.h"

#include <cstring>

#include "Diagnostics.h"
#include "Lexical.h"
#include "ObjectBuilder.h"
#include "OperandRules.h"
#include "Position.h"
#include "Preprocessor.h"

namespace {

using Analysis = CEvaluator::Analysis;

}  // namespace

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
  object.AddLine(lineMap_.GetLineNumber(position_.RecordLine()), address);

  if (entry.bitNumber) {
    // The bit number goes into the opcode's first byte, which comes last.
    // Most bit numbers are one digit, taken here straight.
    int32_t bit;
    if (IsDigit(argument[0]) && argument[1] == '\0') {
      bit = argument[0] - '0';
      for (int b = n - 1; b >= 1; --b) object.AddByte(entry.opcode[b]);
      if (bit > 7) diagnostics_.Warning(402, "");
    } else {
      bit = rules_.Apply<OperandKind::kBitNumber>(argument, 0, true, [&](const Analysis&) {
        for (int b = n - 1; b >= 1; --b) object.AddByte(entry.opcode[b]);
      }).value;
    }
    object.AddByte(static_cast<uint8_t>(entry.opcode[0] + 8 * (bit % 8)));
  } else {
    for (int b = n - 1; b >= 0; --b) object.AddByte(entry.opcode[b]);
  }

  if (operandBytes == 0) {
    // A format without a placeholder captures nothing to ask about.
    if (argument[0] != '\0') rules_.Apply<OperandKind::kUnencoded>(argument, 0, true);
    return entry.size;
  }
  const int32_t operandOffset = static_cast<int32_t>(static_cast<uint32_t>(address) + static_cast<uint32_t>(n));

  if (entry.relative) {
    const OperandVerdict target = rules_.Apply<OperandKind::kRelativeTarget>(argument, operandOffset, true);
    int32_t next = static_cast<int32_t>(static_cast<uint32_t>(address) + static_cast<uint32_t>(entry.size));
    int64_t distance = static_cast<int64_t>(target.value) - next;
    if (distance < -128 || distance > 127) diagnostics_.Error(213, "");
    object.AddByte(static_cast<uint8_t>(distance & 0xFF));
    return entry.size;
  }
  if (operandBytes == 1) {
    rules_.Apply<OperandKind::kByte>(argument, operandOffset, true, [&](const Analysis& analysis) {
      object.AddByte(static_cast<uint8_t>(analysis.value & 0xFF));
    });
    return entry.size;
  }
  auto emitWord = [&](const Analysis& analysis) { object.AddWord(analysis.value); };
  const OperandVerdict word = entry.farForm
                                  ? rules_.Apply<OperandKind::kWordFar>(argument, operandOffset, true, emitWord)
                                  : rules_.Apply<OperandKind::kWord>(argument, operandOffset, true, emitWord);
  return entry.size + (word.bankByte ? 1 : 0);
}
