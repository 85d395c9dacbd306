// CEncoder: sizes (first pass) and encodes (second pass) the instruction
// statements that the instruction table matches: the opcode bytes, the
// operand the evaluator gives, the relocations and references that the
// operand's placement asks for, and a line record per statement.
#pragma once

#include <cstdint>

#include "Evaluator.h"
#include "Instruction.h"

class CDiagnostics;
class CObjectBuilder;
class CPosition;

// Records the byte relocation of a byte form at the code offset.
void RecordByteForm(CObjectBuilder& object, const CEvaluator::Analysis& analysis, int32_t offset);

class CEncoder {
 public:
  constexpr CEncoder(CInstructionTable& table, CEvaluator& evaluator, CObjectBuilder& object,
                     const CPosition& position, CDiagnostics& diagnostics)
      : table_(table), evaluator_(evaluator), object_(object), position_(position), diagnostics_(diagnostics) {}

  // `place` (CMatchMemo::Place) names the statement in the intermediate
  // text; the first pass records its match there, the second takes it.
  // First pass: the statement's length in bytes, the bank byte included.
  int Size(const char* statement, uint32_t place);
  // Second pass: emits the statement; returns the number of bytes emitted.
  int Encode(const char* statement, uint32_t place);

 private:
  [[gnu::noinline]] void ReportNoFit(const MatchResult& match);
  static const char* CaptureText(const char* capture, size_t length, char* buffer);
  static bool TakesBankByte(const InstructionEntry& entry, bool operandNamesExternal);
  bool EncodeWordOperand(const InstructionEntry& entry, const char* argument, int32_t operandOffset);

  CInstructionTable& table_;
  CEvaluator& evaluator_;
  CObjectBuilder& object_;
  const CPosition& position_;
  CDiagnostics& diagnostics_;
};
