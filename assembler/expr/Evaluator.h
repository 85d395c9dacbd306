// CEvaluator: the expression evaluator. Operands and operators strictly
// from left to right, no precedence, parentheses for grouping. One
// evaluation also tells how the value depends on the object's placement
// (from how the expression uses its addresses), which external symbol it
// names, and whether it read the location counter. It reads the symbols and
// the position and reports what it finds wrong to the diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lexical.h"

class CDiagnostics;
class CPosition;
class CSymbolTable;

class CEvaluator {
 public:
  constexpr CEvaluator(const CSymbolTable& symbols, CDiagnostics& diagnostics, const CPosition& position)
      : symbols_(symbols), diagnostics_(diagnostics), position_(position) {}

  // How an expression's value depends on where its object is placed.
  enum class Placement : uint8_t {
    kNone,      // a constant: no address, or a difference of addresses
    kAddress,   // one address plus a constant, relocated as a 16-bit word
    kHighByte,  // A>>8 of an address or external symbol plus a constant
    kLowByte,   // A&$FF of the same
    kInvalid,   // any other use of an address: error 214
  };
  // Everything one evaluation of an operand text tells. `external` is the
  // external symbol it names, directly or through a constant ("" for none);
  // for the byte forms `byteOf` is the full value of A. An operator that the
  // external symbol forbids (error 209) or a second external symbol (210)
  // ends the evaluation with the value 0. (80 bytes: every analysis starts
  // zeroed, in five 16-byte stores.)
  struct Analysis {
    int32_t value = 0;
    int32_t byteOf = 0;
    char external[kNameCapacity] = {};
    Placement placement = Placement::kNone;
    bool forbiddenOperator = false;
    bool twoExternals = false;
    bool diagnosed = false;  // the evaluation reported something
    bool externalSubtracted = false;  // the external symbol is taken away, not added
    bool readsLocation = false;       // the text read `$`, the location counter
    bool NamesExternal() const { return external[0] != '\0'; }
    bool IsByteForm() const { return placement == Placement::kHighByte || placement == Placement::kLowByte; }
  };
  static_assert(sizeof(Analysis) == 80, "an analysis is zeroed in whole 16-byte stores");
  // Where the byte forms are accepted: in 8-bit operands and .db items.
  enum class ByteForms { kRefused, kAccepted };
  // Evaluates the text once and classifies it. `quiet` evaluates without
  // diagnostics (the first pass sizing a statement).
  Analysis Analyze(const char* text, ByteForms byteForms, bool quiet = false);
  // The same into `result`, which must be a fresh (zeroed) analysis: for a
  // caller that keeps the analysis inside a result of its own.
  void AnalyzeInto(const char* text, ByteForms byteForms, bool quiet, Analysis& result) {
    if (!AnalyzeCommon(text, quiet, result)) AnalyzeFully(text, byteForms, quiet, result);
  }
  // Reports the analysed text's diagnostics again, twice over: where an
  // operand is also checked for its placement, an error raised before
  // another one shows again after it. A text that reported nothing is not
  // evaluated again.
  // The text names a public label of this object that .ext declared before
  // its definition (CSymbolTable::DefineDeclaredExternal).
  bool NamesDeclaredExternalLabel(const char* text) const;
  void RepeatDiagnostics(const char* text, ByteForms byteForms, const Analysis& analysis) {
    if (!analysis.diagnosed) return;
    Analyze(text, byteForms);
    Analyze(text, byteForms);
  }

 private:
  struct EvalState;
  struct Term;
  [[gnu::noinline]] bool ScanForDeclaredExternalLabel(const char* text) const;
  Term EvaluateLevel(EvalState& s, bool outermost, bool& externalMark);
  bool AnalyzeCommon(const char* text, bool quiet, Analysis& result);
  void AnalyzeFully(const char* text, ByteForms byteForms, bool quiet, Analysis& result);
  bool ReadCommonOperand(const char*& p, bool quiet, int32_t& value, int32_t& weight, bool& readsLocation);
  bool ReadOperand(EvalState& s, Term& operand);
  void ReadLocalName(EvalState& s, const char* name, size_t length, Term& operand);
  void FailNaming(EvalState& s, int code, const char* name, size_t length);
  void Fail(EvalState& s, int code, const char* text);
  void NoteNamed(EvalState& s, const char* externalName);
  void NoteNameInToken(EvalState& s, const char* token, int length);

  const CSymbolTable& symbols_;
  CDiagnostics& diagnostics_;
  const CPosition& position_;
};
