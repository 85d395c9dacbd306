// COperandRules: which expression may stand where. One row of kRules per
// kind of operand says whether it takes the byte forms (A>>8, A&$FF),
// what becomes of an external symbol and of an address in it, which error
// each misuse gets, which warning a value too wide gets, and whether the
// diagnostics of the evaluation repeat (where the operand is also checked
// for its placement, an error raised before another one shows again after
// it). The steps of a row run in its order, which is the order of the
// diagnostics it prints; Apply is the one function that runs them, and
// every operand of a directive, an instruction or a constant definition
// goes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "Diagnostics.h"
#include "Evaluator.h"
#include "ObjectBuilder.h"

enum class OperandKind : uint8_t {
  kConstant,         // the value of a '=' constant definition
  kDataByte,         // an item of .db
  kDataWord,         // an item of .dw
  kCount,            // the count of .dbs and .dws
  kPadTarget,        // the target of .pad
  kBank,             // the bank of .bank
  kByte,             // an 8-bit instruction operand
  kWordFar,          // a 16-bit operand after an opcode with a far form
  kWord,             // any other 16-bit operand
  kRelativeTarget,   // the target of a relative jump
  kBitNumber,        // the bit number of a bit instruction
  kCondition,        // the condition of .if and .elif, the count of .rept
  kUnencoded,        // an operand the format captures but the entry does not encode
};

// One check or record of a row, in the order the row lists them.
enum class OperandStep : uint8_t {
  kRecordByteForm,    // a byte form: its byte reference is recorded
  kExternalError,     // an external symbol where none may be: externalError
  kRepeat,            // the evaluation's diagnostics, twice more
  kInvalidError,      // an address used any other way than plus a constant: 214
  kAddressError,      // an address, or a use of one, where a constant belongs: addressError
  kAddressInData,     // an address plus a constant as a data byte: 217, naming its byte form
  kRelocate,          // an address (or an invalid use of one): a local relocation
  kExternalWord,      // an external symbol: a word reference (subtractedError when it is taken away)
  kConstantRequired,  // anything but a plain constant: notConstantError, the operand refused
  kRangeWarning,      // a value beyond rangeMax: rangeWarning
  kEmit,              // the caller's bytes go into the object here
};

struct OperandRule {
  static constexpr int kMaxSteps = 8;
  CEvaluator::ByteForms byteForms;
  bool quiet;              // evaluated without diagnostics
  int stepCount;
  OperandStep steps[kMaxSteps];
  int externalError;       // kExternalError
  int addressError;        // kAddressError
  int subtractedError;     // kExternalWord
  bool farReference;       // kExternalWord: a far reference with its bank byte after the word
  int notConstantError;    // kConstantRequired
  int32_t notConstantNumber;  // ... its number argument; -1 for none
  int rangeWarning;        // kRangeWarning
  int32_t rangeMax;
  bool firstMisuseOnly = false;  // an address gets one diagnostic: 214 or addressError, no range warning
};

namespace operand_rules {

using B = CEvaluator::ByteForms;
using S = OperandStep;

// The rules. A row changes here, and nowhere else.
inline constexpr OperandRule kRules[] = {
    // kConstant: a number, an address plus a constant, or an external
    // symbol plus a constant; no byte form.
    {B::kRefused, false, 2, {S::kRepeat, S::kInvalidError}, 0, 0, 0, false, 0, -1, 0, 0},
    // kDataByte: an address or an external symbol only in a byte form; the
    // error for a plain address names the byte form to write.
    {B::kAccepted, false, 6,
     {S::kRecordByteForm, S::kExternalError, S::kInvalidError, S::kAddressInData, S::kRangeWarning, S::kEmit}, 211, 0,
     0, false, 0, -1, 301, 255},
    // kDataWord: an address is relocated; an external symbol is a
    // plain-only reference, which adds the symbol's address and never takes
    // it away.
    {B::kRefused, false, 6,
     {S::kRepeat, S::kInvalidError, S::kRelocate, S::kExternalWord, S::kRangeWarning, S::kEmit}, 0, 0, 211, false, 0,
     -1, 300, 65535},
    // kCount, kPadTarget, kBank: a plain constant.
    {B::kRefused, false, 3, {S::kRepeat, S::kInvalidError, S::kConstantRequired}, 0, 0, 0, false, 222, -1, 0, 0},
    {B::kRefused, false, 3, {S::kRepeat, S::kInvalidError, S::kConstantRequired}, 0, 0, 0, false, 223, -1, 0, 0},
    {B::kRefused, false, 3, {S::kRepeat, S::kInvalidError, S::kConstantRequired}, 0, 0, 0, false, 226,
     vesk::objfmt::kHighestBank, 0, 0},
    // kByte: a constant or a byte form; neither an external symbol nor an
    // address alone.
    {B::kAccepted, false, 7,
     {S::kRecordByteForm, S::kExternalError, S::kRepeat, S::kInvalidError, S::kAddressError, S::kRangeWarning,
      S::kEmit},
     212, 217, 0, false, 0, -1, 401, 255},
    // kWordFar, kWord: an external symbol is a far-capable reference after
    // an opcode with a far form, a plain-only one everywhere else; an
    // address is relocated.
    {B::kRefused, false, 6,
     {S::kRangeWarning, S::kEmit, S::kExternalWord, S::kRepeat, S::kInvalidError, S::kRelocate}, 0, 0, 407, true, 0,
     -1, 400, 65535},
    {B::kRefused, false, 6,
     {S::kRangeWarning, S::kEmit, S::kExternalWord, S::kRepeat, S::kInvalidError, S::kRelocate}, 0, 0, 407, false, 0,
     -1, 400, 65535},
    // kRelativeTarget: no external symbol, and an address only plus a
    // constant, so that the distance (the encoder's) does not depend on the
    // object's place.
    {B::kRefused, false, 2, {S::kExternalError, S::kInvalidError}, 215, 0, 0, false, 0, -1, 0, 0},
    // kBitNumber: a constant of 0 to 7; an address is 217, another use of
    // one 214, and only the first misuse is reported.
    {B::kRefused, false, 4, {S::kInvalidError, S::kAddressError, S::kEmit, S::kRangeWarning}, 0, 217, 0, false, 0,
     -1, 402, 7, true},
    // kCondition: known where it stands: neither an external symbol (known
    // only to the linker) nor an address (which moves with the object).
    {B::kRefused, false, 3, {S::kExternalError, S::kInvalidError, S::kAddressError}, 321, 214, 0, false, 0, -1, 0, 0,
     true},
    // kUnencoded: asked only whether it names an external symbol.
    {B::kRefused, true, 1, {S::kExternalError}, 212, 0, 0, false, 0, -1, 0, 0},
};

static_assert(std::size(kRules) == static_cast<size_t>(OperandKind::kUnencoded) + 1, "a row for every kind");

constexpr const OperandRule& RuleOf(OperandKind kind) { return kRules[static_cast<size_t>(kind)]; }

}  // namespace operand_rules

// What applying a rule found: the analysis, whether the operand was refused
// (kConstantRequired), and whether a bank byte followed the word. The flags
// lie in the analysis's tail padding: 80 bytes, zeroed in five stores.
struct OperandVerdict : CEvaluator::Analysis {
  bool refused = false;
  bool bankByte = false;
};
static_assert(sizeof(OperandVerdict) == sizeof(CEvaluator::Analysis), "the flags fit the analysis's padding");

class COperandRules {
 public:
  constexpr COperandRules(CEvaluator& evaluator, CObjectBuilder& object, CDiagnostics& diagnostics)
      : evaluator_(evaluator), object_(object), diagnostics_(diagnostics) {}

  // Evaluates `text` as an operand of kind `kKind` and applies its row.
  // `offset` is the code offset of the operand; `record` is false where
  // nothing goes into the object (the first pass), so that the records and
  // `emit` are left out. `emit(analysis)` puts the caller's bytes into the
  // object at the row's kEmit step. The row is known when this is compiled:
  // its steps expand in place, as if written out at each caller.
  template <OperandKind kKind, typename Emit>
  [[gnu::always_inline]] OperandVerdict Apply(const char* text, int32_t offset, bool record, Emit emit) {
    constexpr const OperandRule& rule = operand_rules::RuleOf(kKind);
    // The analysis is made in place (80 bytes, not copied).
    OperandVerdict verdict;
    evaluator_.AnalyzeInto(text, rule.byteForms, rule.quiet, verdict);
    RunSteps<kKind>(text, offset, record, emit, verdict,
                    std::make_index_sequence<static_cast<size_t>(operand_rules::RuleOf(kKind).stepCount)>{});
    return verdict;
  }
  template <OperandKind kKind>
  OperandVerdict Apply(const char* text, int32_t offset, bool record) {
    return Apply<kKind>(text, offset, record, [](const CEvaluator::Analysis&) {});
  }

 private:
  using Placement = CEvaluator::Placement;

  template <OperandKind kKind, typename Emit, size_t... kStep>
  [[gnu::always_inline]] void RunSteps(const char* text, int32_t offset, bool record, Emit& emit,
                                       OperandVerdict& verdict, std::index_sequence<kStep...>) {
    (Step<kKind, operand_rules::RuleOf(kKind).steps[kStep]>(text, offset, record, emit, verdict), ...);
  }

  template <OperandKind kKind, OperandStep kStep, typename Emit>
  [[gnu::always_inline]] void Step(const char* text, int32_t offset, bool record, Emit& emit, OperandVerdict& verdict) {
    constexpr const OperandRule& rule = operand_rules::RuleOf(kKind);
    const CEvaluator::Analysis& a = verdict;
    if constexpr (kStep == OperandStep::kRecordByteForm) {
      if (a.IsByteForm() && record) {
        const uint8_t kind = a.placement == Placement::kHighByte ? vesk::objfmt::kReferenceHighByte
                                                                 : vesk::objfmt::kReferenceLowByte;
        object_.AddReference(kind, offset, a.byteOf, a.external);
      }
    } else if constexpr (kStep == OperandStep::kExternalError) {
      if (!a.IsByteForm() && a.NamesExternal()) diagnostics_.Error(rule.externalError, "");
    } else if constexpr (kStep == OperandStep::kRepeat) {
      evaluator_.RepeatDiagnostics(text, rule.byteForms, a);
    } else if constexpr (kStep == OperandStep::kInvalidError) {
      if (a.placement == Placement::kInvalid) diagnostics_.Error(214, "");
    } else if constexpr (kStep == OperandStep::kAddressError) {
      // In a row that reports one misuse, 214 has spoken for an invalid use.
      if (rule.firstMisuseOnly && a.placement == Placement::kInvalid) return;
      if (!a.IsByteForm() && a.placement != Placement::kNone) diagnostics_.Error(rule.addressError, "");
    } else if constexpr (kStep == OperandStep::kAddressInData) {
      if (a.placement == Placement::kAddress) diagnostics_.ErrorAddressInData(text);
    } else if constexpr (kStep == OperandStep::kRelocate) {
      if (record && (a.placement == Placement::kAddress || a.placement == Placement::kInvalid))
        object_.AddLocalRelocAt(offset);
    } else if constexpr (kStep == OperandStep::kExternalWord) {
      if (!a.NamesExternal()) {
        // A label of this object that .ext also declares: the bank byte the
        // first pass counted for it, a nop after the plain form.
        if (rule.farReference && evaluator_.NamesDeclaredExternalLabel(text)) {
          verdict.bankByte = true;
          if (record) object_.AddByte(0);
        }
        return;
      }
      if (rule.farReference) {
        verdict.bankByte = true;
        if (record) {
          object_.AddExternalRefAt(a.external, offset);
          object_.AddByte(0);
        }
      } else if (a.externalSubtracted) {
        diagnostics_.Error(rule.subtractedError, "");
      } else if (record) {
        object_.AddReference(vesk::objfmt::kReferenceWord, offset, a.value, a.external);
      }
    } else if constexpr (kStep == OperandStep::kConstantRequired) {
      if (a.placement != Placement::kNone || a.NamesExternal()) {
        if (rule.notConstantNumber >= 0)
          diagnostics_.ErrorInt(rule.notConstantError, rule.notConstantNumber);
        else
          diagnostics_.Error(rule.notConstantError, "");
        verdict.refused = true;
      }
    } else if constexpr (kStep == OperandStep::kRangeWarning) {
      // ... and the range of a value is not asked when it was an address.
      if (rule.firstMisuseOnly && a.placement != Placement::kNone) return;
      if (a.value > rule.rangeMax) diagnostics_.Warning(rule.rangeWarning, "");
    } else if constexpr (kStep == OperandStep::kEmit) {
      if (record) emit(a);
    }
  }

  CEvaluator& evaluator_;
  CObjectBuilder& object_;
  CDiagnostics& diagnostics_;
};
