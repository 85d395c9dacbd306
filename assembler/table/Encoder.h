// CEncoder: sizes (first pass) and encodes (second pass) the instruction
// statements that the instruction table matches: the opcode bytes, the
// operand the evaluator gives, the relocations and references that the
// operand's placement asks for, and a line record per statement.
#pragma once

#include <cstdint>

#include "Evaluator.h"
#include "InstructionTable.h"

class CDiagnostics;
class CObjectBuilder;
class COperandRules;
class CPosition;
class CPreprocessor;

class CEncoder {
 public:
  // The operand rules say what each operand may be; the evaluator answers
  // the first pass's one question (does a far-capable operand name an
  // external symbol, so that a bank byte follows); the line map gives each
  // line record its source line.
  constexpr CEncoder(CInstructionTable& table, COperandRules& rules, CEvaluator& evaluator, CObjectBuilder& object,
                     const CPosition& position, const CPreprocessor& lineMap, CDiagnostics& diagnostics)
      : table_(table), rules_(rules), evaluator_(evaluator), object_(object), position_(position),
        lineMap_(lineMap), diagnostics_(diagnostics) {}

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

  CInstructionTable& table_;
  COperandRules& rules_;
  CEvaluator& evaluator_;
  CObjectBuilder& object_;
  const CPosition& position_;
  const CPreprocessor& lineMap_;
  CDiagnostics& diagnostics_;
};
