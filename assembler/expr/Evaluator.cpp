#include "Evaluator.h"

#include <cstring>

#include "Diagnostics.h"
#include "Hash.h"
#include "Lexical.h"
#include "Position.h"
#include "SymbolTable.h"
#include "TextReader.h"

namespace {

enum class Op { None, Add, Sub, Mul, Div, Eq, Ne, Lt, Gt, Le, Ge, And, Or, Xor, Shl, Shr };

int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// The hash of the name that starts at `name` (a character that starts one),
// found to its end as it is hashed; `length` (1 on entry) ends past it.
uint32_t HashNameAt(const char* name, size_t& length) {
  return vesk::Fnv1aWhile(vesk::Fnv1aStep(vesk::kFnv1aBasis, static_cast<unsigned char>(name[0])), name, length,
                          [](char c) { return kNameChars.Inside(c); });
}

int32_t Apply(Op op, int32_t left, int32_t right, bool& divisionByZero) {
  uint32_t l = static_cast<uint32_t>(left);
  uint32_t r = static_cast<uint32_t>(right);
  switch (op) {
    case Op::None: return right;
    case Op::Add: return Wrap(l + r);
    case Op::Sub: return Wrap(l - r);
    case Op::Mul: return Wrap(l * r);
    case Op::Div:
      if (right == 0) {
        divisionByZero = true;
        return left;
      }
      if (left == INT32_MIN && right == -1) return INT32_MIN;
      return left / right;
    case Op::Eq: return left == right;
    case Op::Ne: return left != right;
    case Op::Lt: return left < right;
    case Op::Gt: return left > right;
    case Op::Le: return left <= right;
    case Op::Ge: return left >= right;
    case Op::And: return left & right;
    case Op::Or: return left | right;
    case Op::Xor: return left ^ right;
    case Op::Shl: return Wrap(l << (r & 31));
    case Op::Shr: return left >> (right & 31);  // arithmetic: the sign bit is copied in
  }
  return right;
}

// The operator at `p`, and how many characters it takes; 0 when none.
int ReadOperator(const char* p, Op& op) {
  switch (p[0]) {
    case '+': op = Op::Add; return 1;
    case '-': op = Op::Sub; return 1;
    case '*': op = Op::Mul; return 1;
    case '/': op = Op::Div; return 1;
    case '&': op = Op::And; return 1;
    case '|': op = Op::Or; return 1;
    case '^': op = Op::Xor; return 1;
    case '<':
      if (p[1] == '=') { op = Op::Le; return 2; }
      if (p[1] == '<') { op = Op::Shl; return 2; }
      op = Op::Lt;
      return 1;
    case '>':
      if (p[1] == '=') { op = Op::Ge; return 2; }
      if (p[1] == '>') { op = Op::Shr; return 2; }
      op = Op::Gt;
      return 1;
    case '=':
      if (p[1] == '=') { op = Op::Eq; return 2; }
      return 0;
    case '!':
      if (p[1] == '=') { op = Op::Ne; return 2; }
      return 0;
    default: return 0;
  }
}

// Calls `test` on every name of the text, from left to right, until it
// returns true. The scan knows no tokens: letters after '$' or inside a
// character constant count as names too.
template <typename Test>
bool ScanNames(const char* text, Test test) {
  char name[kLineCapacity];
  const char* p = text;
  while (*p) {
    if (!IsNameStart(*p)) {
      ++p;
      continue;
    }
    size_t length = 0;
    while (IsNameChar(p[length])) ++length;
    memcpy(name, p, length);
    name[length] = '\0';
    p += length;
    if (test(name)) return true;
  }
  return false;
}

}  // namespace

struct CEvaluator::EvalState {
  EvalState(const char* evaluated, bool acceptByteForms, bool noDiagnostics)
      : at(evaluated), byteForms(acceptByteForms), quiet(noDiagnostics), ended(false), zeroResult(false),
        forbiddenOperator(false), twoExternals(false), diagnosed(false), readsLocation(false) {
    external[0] = '\0';
    named[0] = '\0';
  }

  const char* at;  // the next character to read
  bool byteForms;    // A>>8 and A&$FF are accepted
  bool quiet;        // no diagnostics
  bool ended;        // 209, 210 or 302 ended the whole evaluation
  bool zeroResult;   // the evaluation ends with the value 0 (209, 210)
  bool forbiddenOperator;  // 209
  bool twoExternals;       // 210
  bool diagnosed;          // a diagnostic was reported (or would have been, when quiet)
  bool readsLocation;      // `$` was read
  char external[kNameCapacity];  // the first external symbol named, directly or through a constant
  // The first external symbol the text names, also where its letters stand
  // in a hexadecimal number ($AB names AB) or a character constant: names
  // are taken from the text as written (kept so for existing sources: an
  // operand such as $AB with an external symbol AB is refused where an
  // external symbol may not stand).
  char named[kNameCapacity];
};

// A value and how it was built from addresses. `weight` counts the
// addresses in it, added (+1) or subtracted (-1): 0 is a constant (also a
// difference of two addresses), 1 an address plus a constant. Any operator
// other than + and - on a term of nonzero weight makes it invalid, apart
// from the two byte forms.
struct CEvaluator::Term {
  int32_t value = 0;
  int32_t weight = 0;
  Placement form = Placement::kNone;  // kNone: decided by the weight
  int32_t byteOf = 0;                 // for the byte forms: the value of A
  bool external = false;              // names an external symbol
  bool externalSubtracted = false;    // ... and takes it away (-ext, 5-ext)
};

void CEvaluator::NoteNamed(EvalState& s, const char* externalName) {
  if (s.named[0] == '\0') CopyText(s.named, sizeof s.named, externalName);
}

namespace {

// The name that the letters of a number or character constant (`length`
// characters at `token`) spell when the text is read as names: it begins
// at the first letter after the leading digits and runs over every name
// character. An external symbol of that name, or a constant based on one,
// is named by the text, although its value is not used: that symbol, or
// null.
const SymbolEntry* ExternalNamedInToken(const CSymbolTable& symbols, const char* token, int length) {
  if (!symbols.NamesExternals()) return nullptr;
  int start = 0;
  while (start < length && IsDigit(token[start])) ++start;
  if (start == length || !IsNameStart(token[start]) || token[start] == '@') return nullptr;
  const char* name = token + start;
  size_t nameLength = 0;
  while (IsNameChar(name[nameLength])) ++nameLength;
  if (nameLength > static_cast<size_t>(kNameMax)) return nullptr;
  int index = symbols.FindHashed(name, nameLength, vesk::Fnv1a(name, nameLength));
  return index >= 0 ? symbols.ExternalNamedBy(index) : nullptr;
}

}  // namespace

void CEvaluator::NoteNameInToken(EvalState& s, const char* token, int length) {
  if (s.named[0] != '\0') return;
  if (const SymbolEntry* external = ExternalNamedInToken(symbols_, token, length)) NoteNamed(s, external->name);
}

void CEvaluator::Fail(EvalState& s, int code, const char* text) {
  s.diagnosed = true;
  if (!s.quiet) diagnostics_.Error(code, text);
}

// Error `code` naming the `length` characters at `name`.
void CEvaluator::FailNaming(EvalState& s, int code, const char* name, size_t length) {
  char shown[kLineCapacity];
  if (length >= sizeof shown) length = sizeof shown - 1;
  memcpy(shown, name, length);
  shown[length] = '\0';
  Fail(s, code, shown);
}

// A local name of `length` characters at `name`, looked up under its
// top-level label; it never counts as external. Where the lookup fails it
// reports a failed expansion (220 or 221) twice and an unknown name (216)
// once: the diagnostics users' sources are known by (kept so for
// compatibility).
void CEvaluator::ReadLocalName(EvalState& s, const char* name, size_t length, Term& operand) {
  char key[kNameCapacity];
  int index = -1;
  switch (symbols_.FindLocal(name, length, position_.TopLabel(), key, index)) {
    case CSymbolTable::LocalLookup::kFound: break;
    case CSymbolTable::LocalLookup::kUnknown: Fail(s, 216, key); return;
    case CSymbolTable::LocalLookup::kTooLong:
      Fail(s, 220, "");
      Fail(s, 220, "");
      return;
    case CSymbolTable::LocalLookup::kNoTopLabel:
      Fail(s, 221, "");
      Fail(s, 221, "");
      return;
  }
  const SymbolEntry* entry = symbols_.Entry(index);
  operand.value = entry->value;
  operand.weight = entry->isRelocatable ? 1 : 0;
}

// Reads one operand token at s.at. Returns false when the token was no
// operand (the level goes on or ends as the caller decides).
bool CEvaluator::ReadOperand(EvalState& s, Term& operand) {
  const char* p = s.at;
  operand = Term{};
  if (kNameChars.Starts(*p)) {
    // The name is hashed as it is read, so that its lookup need not read it
    // again; it is looked up where it stands in the text.
    size_t length = 1;
    const uint32_t hash = HashNameAt(p, length);
    s.at = p + length;
    if (p[0] != '@') {
      // A name used as written: one lookup answers what the value, the
      // relocatable flag and the external tests would each look up.
      int index = length > static_cast<size_t>(kNameMax) ? -1 : symbols_.FindHashed(p, length, hash);
      if (index < 0) {
        FailNaming(s, 216, p, length);
        return true;
      }
      const SymbolEntry* entry = symbols_.Entry(index);
      operand.value = entry->value;
      operand.weight = entry->isRelocatable ? 1 : 0;
      // A constant based on an external symbol stands for that symbol.
      if (const SymbolEntry* external = symbols_.ExternalNamedBy(index)) {
        operand.external = true;
        operand.externalSubtracted = entry->linkSubtracted != 0;
        if (s.external[0] == '\0') CopyText(s.external, sizeof s.external, external->name);
        NoteNamed(s, external->name);
      }
      return true;
    }
    // The quiet evaluation only asks about external symbols.
    if (!s.quiet) ReadLocalName(s, p, length, operand);
    return true;
  }
  if (IsDigit(*p)) {
    s.at += ReadNumber(p, 10, operand.value);
    return true;
  }
  if (*p == '$') {
    if (IsDigit(p[1]) || IsLetter(p[1])) {
      const int length = ReadNumber(p + 1, 16, operand.value);
      NoteNameInToken(s, p + 1, length);
      s.at += 1 + length;
    } else {
      operand.value = position_.Address();
      operand.weight = 1;
      s.readsLocation = true;
      s.at += 1;
    }
    return true;
  }
  if (*p == '%') {
    s.at += 1 + ReadNumber(p + 1, 2, operand.value);
    return true;
  }
  if (*p == '\'') {
    // A character constant; errors 304 and 307 leave the value it has.
    if (p[1] == '\0') {
      Fail(s, 304, "");
      s.at += 1;
      return false;
    }
    size_t length = 2;
    if (p[1] == '\\') {
      char escape = p[2];
      if (escape == '"') operand.value = 34;
      else if (escape == '\'') operand.value = 39;
      else if (escape == '0') operand.value = 0;
      else if (escape == '\\') operand.value = 92;
      else {
        char shown[2] = {escape, '\0'};
        Fail(s, 307, shown);
        operand.value = 0;
        if (escape == '\0') {
          Fail(s, 304, "");
          s.at += 2;
          return false;
        }
      }
      length = 3;
    } else {
      operand.value = static_cast<signed char>(p[1]);
      NoteNameInToken(s, p + 1, 1);
    }
    if (p[length] == '\'')
      ++length;
    else
      Fail(s, 304, "");
    s.at += length;
    return true;
  }
  return false;
}

namespace {

// The byte form that `op` with `right` makes of `left`, or kNone. Left must
// be an address plus a constant or an external symbol plus a constant, the
// right side the plain constant 8 (for >>) or $FF (for &). (A template
// only because the term type is private to the assembler.)
template <typename Term>
CEvaluator::Placement ByteFormOf(Op op, const Term& left, const Term& right) {
  using P = CEvaluator::Placement;
  if (left.form != P::kNone || right.form != P::kNone || right.weight != 0 || right.external) return P::kNone;
  const bool address = left.weight == 1 && !left.external;
  const bool external = left.weight == 0 && left.external && !left.externalSubtracted;
  if (!address && !external) return P::kNone;
  if (op == Op::Shr && right.value == 8) return P::kHighByte;
  if (op == Op::And && right.value == 0xFF) return P::kLowByte;
  return P::kNone;
}

// The operand after a `-` that follows an operator (`3*-2`, `5--3`): its
// value negated, an address or external symbol taken away instead of added.
template <typename Term>
void Negate(Term& operand) {
  operand.value = Wrap(0u - static_cast<uint32_t>(operand.value));
  operand.weight = -operand.weight;
  if (operand.external) operand.externalSubtracted = !operand.externalSubtracted;
  if (operand.form != CEvaluator::Placement::kNone) operand.form = CEvaluator::Placement::kInvalid;
}

}  // namespace

CEvaluator::Term CEvaluator::EvaluateLevel(EvalState& s, bool outermost, bool& externalMark) {
  const char* const levelStart = s.at;
  Term running;
  Op pending = Op::None;
  externalMark = false;
  // Operands and operators alternate: an operand is due at the start and
  // after each operator. A `-` where an operand is due negates it (at the
  // start it is taken from 0); any other operator there, an operand where
  // an operator is due, or an operator at the end makes the level malformed:
  // error 300 naming the level's text, once its end is found.
  bool operandDue = true;
  bool negateNext = false;
  bool malformed = false;
  bool invalidCharacter = false;  // 300 was reported for the level already
  auto takeOperandPlace = [&]() {
    if (!operandDue) malformed = true;
    operandDue = false;
  };
  auto reportMalformed = [&](const char* end) {
    if (operandDue && pending != Op::None) malformed = true;
    if (!malformed || invalidCharacter) return;
    const char* start = levelStart;
    while (kNameChars.Blank(*start)) ++start;
    while (end > start && kNameChars.Blank(end[-1])) --end;
    FailNaming(s, 300, start, static_cast<size_t>(end - start));
  };

  auto combine = [&](const Term& operand) {
    const Term left = running;
    bool divisionByZero = false;
    running.value = Apply(pending, left.value, operand.value, divisionByZero);
    if (divisionByZero) Fail(s, 301, "");
    if (pending == Op::None) {
      running = operand;  // the first operand, or one after no operator
      return;
    }
    const Placement byteForm = s.byteForms ? ByteFormOf(pending, left, operand) : Placement::kNone;
    const bool externalByteForm = byteForm != Placement::kNone && left.external;
    const bool afterExternalByteForm =
        left.external && (left.form == Placement::kHighByte || left.form == Placement::kLowByte);
    const bool arithmetic = pending == Op::Add || pending == Op::Sub;
    if (externalMark && ((!arithmetic && !externalByteForm) || afterExternalByteForm)) {
      Fail(s, 209, "");
      s.ended = s.zeroResult = s.forbiddenOperator = true;
    }
    running.external = left.external || operand.external;
    running.externalSubtracted = left.external ? left.externalSubtracted
                                               : operand.externalSubtracted != (pending == Op::Sub);
    if (byteForm != Placement::kNone) {
      running.form = byteForm;
      running.byteOf = left.value;
      running.weight = 0;
    } else if (left.form != Placement::kNone || operand.form != Placement::kNone) {
      running.form = Placement::kInvalid;
    } else if (arithmetic) {
      running.weight = pending == Op::Add ? left.weight + operand.weight : left.weight - operand.weight;
    } else if (left.weight != 0 || operand.weight != 0) {
      running.form = Placement::kInvalid;
    }
  };
  auto takeExternal = [&]() {
    if (externalMark) {
      Fail(s, 210, "");
      s.ended = s.zeroResult = s.twoExternals = true;
      return false;
    }
    externalMark = true;
    return true;
  };

  while (!s.ended) {
    const char* p = s.at;
    while (kNameChars.Blank(*p)) ++p;
    s.at = p;
    const char c = *p;
    if (c == '\0') break;
    if (c == ')') {
      reportMalformed(p);
      ++s.at;
      if (!outermost) return running;
      Fail(s, 302, "");
      s.ended = true;
      break;
    }
    if (c == '(') {
      ++s.at;
      bool groupMark = false;
      Term group = EvaluateLevel(s, false, groupMark);
      if (s.ended) break;
      if (groupMark && !takeExternal()) break;
      takeOperandPlace();
      if (negateNext) Negate(group);
      negateNext = false;
      combine(group);
      continue;
    }
    Op op;
    if (int width = ReadOperator(p, op)) {
      s.at += width;
      if (!operandDue) {
        pending = op;
        operandDue = true;
      } else if (op == Op::Sub && pending == Op::None) {
        pending = op;  // a leading `-`: 0 minus the operand
      } else if (op == Op::Sub && pending != Op::None && !negateNext) {
        negateNext = true;
      } else {
        malformed = true;
        pending = op;
      }
      continue;
    }
    Term operand;
    const char* const before = s.at;
    if (ReadOperand(s, operand)) {
      if (operand.external && !takeExternal()) break;
      takeOperandPlace();
      if (negateNext) Negate(operand);
      negateNext = false;
      combine(operand);
      continue;
    }
    if (s.at != before) {  // a character constant cut by the end of the text
      operandDue = false;
      break;
    }
    Fail(s, 300, levelStart);
    invalidCharacter = true;
    ++s.at;
  }
  if (!s.ended) reportMalformed(s.at);
  if (!outermost && !s.ended) Fail(s, 303, "");
  return running;
}

// One operand of a common text (below) at `p`, read past: its value, and
// its weight as ReadOperand gives it (1 for an address). False for a token
// that only the full evaluation reads: one it would report, one that names
// an external symbol, or one of another kind.
inline bool CEvaluator::ReadCommonOperand(const char*& p, bool quiet, int32_t& value, int32_t& weight, bool& readsLocation) {
  value = 0;
  weight = 0;
  if (kNameChars.Starts(*p)) {
    size_t length = 1;
    const uint32_t hash = HashNameAt(p, length);
    int index = -1;
    if (p[0] != '@') {
      index = length > static_cast<size_t>(kNameMax) ? -1 : symbols_.FindHashed(p, length, hash);
      if (index < 0 || symbols_.ExternalNamedBy(index) != nullptr) return false;
    } else if (!quiet) {
      char key[kNameCapacity];
      if (symbols_.FindLocal(p, length, position_.TopLabel(), key, index) != CSymbolTable::LocalLookup::kFound)
        return false;
    }
    // (The quiet evaluation reads a local name as 0, as ReadOperand does.)
    if (index >= 0) {
      const SymbolEntry* entry = symbols_.Entry(index);
      value = entry->value;
      weight = entry->isRelocatable ? 1 : 0;
    }
    p += length;
  } else if (IsDigit(*p)) {
    p += ReadNumber(p, 10, value);
  } else if (*p == '$' && (IsDigit(p[1]) || IsLetter(p[1]))) {
    const int length = ReadNumber(p + 1, 16, value);
    if (ExternalNamedInToken(symbols_, p + 1, length) != nullptr) return false;
    p += 1 + length;
  } else if (*p == '$') {
    value = position_.Address();
    weight = 1;
    readsLocation = true;
    p += 1;
  } else if (*p == '%') {
    p += 1 + ReadNumber(p + 1, 2, value);
  } else if (*p == '\'' && p[1] != '\0' && p[1] != '\\' && p[2] == '\'') {
    value = static_cast<signed char>(p[1]);
    if (ExternalNamedInToken(symbols_, p + 1, 1) != nullptr) return false;
    p += 3;
  } else {
    return false;
  }
  return true;
}

// The common operand without the full evaluation: names, numbers, `$` and
// plain character constants joined by + and -, every name known and none
// external (not even in the letters of a number), so that nothing is
// reported. For such a text it gives exactly what EvaluateLevel and Analyze
// give, in one scan without terms; for any other it returns false having
// changed nothing, and the text takes the full evaluation. The steps mirror
// EvaluateLevel's; what that one refuses (two operands or two operators in a
// row, an operator at either end but a leading '-') is left to it.
bool CEvaluator::AnalyzeCommon(const char* text, bool quiet, Analysis& result) {
  int32_t value = 0;
  int32_t weight = 0;     // the addresses added and subtracted, as in Term
  bool subtract = false;  // the operator before the next operand is '-' (else '+')
  bool readsLocation = false;
  const char* p = text;
  while (kNameChars.Blank(*p)) ++p;
  // An operand, then '+' or '-' and an operand, up to the end; anything else
  // (another operator, two operands in a row, an operator at the end) is for
  // the full evaluation. The empty text is 0.
  if (*p != '\0') {
    if (*p == '-') {  // a leading '-': 0 minus the operand
      subtract = true;
      ++p;
      while (kNameChars.Blank(*p)) ++p;
    }
    for (;;) {
      int32_t operand = 0;
      int32_t operandWeight = 0;
      if (!ReadCommonOperand(p, quiet, operand, operandWeight, readsLocation)) return false;
      if (subtract) {
        value = Wrap(static_cast<uint32_t>(value) - static_cast<uint32_t>(operand));
        weight -= operandWeight;
      } else {
        value = Wrap(static_cast<uint32_t>(value) + static_cast<uint32_t>(operand));
        weight += operandWeight;
      }
      while (kNameChars.Blank(*p)) ++p;
      if (*p == '\0') break;
      if (*p != '+' && *p != '-') return false;
      subtract = *p++ == '-';
      while (kNameChars.Blank(*p)) ++p;
    }
  }
  result.readsLocation = readsLocation;
  result.value = value;
  result.placement = weight == 0 ? Placement::kNone : weight == 1 ? Placement::kAddress : Placement::kInvalid;
  return true;
}

CEvaluator::Analysis CEvaluator::Analyze(const char* text, ByteForms byteForms, bool quiet) {
  Analysis result;
  AnalyzeInto(text, byteForms, quiet, result);
  return result;
}

// Analyze's full evaluation, into the fresh `result`.
void CEvaluator::AnalyzeFully(const char* text, ByteForms byteForms, bool quiet, Analysis& result) {
  EvalState s(text, byteForms == ByteForms::kAccepted, quiet);
  bool mark = false;
  Term term = EvaluateLevel(s, true, mark);

  // A ')' that ends the text early leaves names after it that the text
  // still names.
  if (s.ended && s.named[0] == '\0')
    ScanNames(s.at, [&](const char* name) {
      int index = symbols_.Find(name);
      const SymbolEntry* external = index >= 0 ? symbols_.ExternalNamedBy(index) : nullptr;
      if (external != nullptr) NoteNamed(s, external->name);
      return external != nullptr;
    });

  result.diagnosed = s.diagnosed;
  result.readsLocation = s.readsLocation;
  // A byte form is of the external symbol it applies to; any other use
  // names the first external symbol of the text.
  const bool byteForm = term.form == Placement::kHighByte || term.form == Placement::kLowByte;
  const char* external = byteForm && !s.zeroResult ? s.external : s.named;
  if (external[0] != '\0') CopyText(result.external, sizeof result.external, external);
  result.forbiddenOperator = s.forbiddenOperator;
  result.twoExternals = s.twoExternals;
  if (s.zeroResult) return;  // 209 and 210 end the evaluation with the constant 0
  result.value = term.value;
  result.byteOf = term.byteOf;
  result.externalSubtracted = term.external && term.externalSubtracted;
  if (term.form != Placement::kNone)
    result.placement = term.form;
  else if (term.weight == 1)
    result.placement = Placement::kAddress;
  else if (term.weight != 0)
    result.placement = Placement::kInvalid;
}

bool CEvaluator::NamesDeclaredExternalLabel(const char* text) const {
  return symbols_.HasDeclaredExternalLabels() && ScanForDeclaredExternalLabel(text);
}

bool CEvaluator::ScanForDeclaredExternalLabel(const char* text) const {
  return ScanNames(text, [&](const char* name) {
    const int index = symbols_.Find(name);
    return index >= 0 && symbols_.Entry(index)->declaredExternal != 0;
  });
}
