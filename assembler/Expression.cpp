// The expression evaluator: operands and operators strictly from left to
// right, no precedence, parentheses for grouping; and the analyses that tell
// whether an expression is relocatable or names an external symbol.
#include <cctype>
#include <cstring>

#include "Assembler.h"
#include "Objectfile.h"
#include "TextFile.h"

namespace {

enum class Op { None, Add, Sub, Mul, Div, Eq, Ne, Lt, Gt, Le, Ge, And, Or, Xor, Shl, Shr };

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return IsLetter(c) || c == '_' || c == '@'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Reads a number in `base` the way a 32-bit long conversion does: a "0x"
// prefix in base 16, blanks and one sign in base 2, saturation beyond the
// signed 32-bit range. Returns the characters consumed, 0 when no digit of
// the base follows.
int ReadNumber(const char* text, int base, int32_t& value) {
  const char* p = text;
  bool negative = false;
  if (base == 2) {
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
  }
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) p += 2;
  if (DigitValue(*p) >= base) {
    value = 0;
    return 0;
  }
  int64_t magnitude = 0;
  for (; DigitValue(*p) < base; ++p) {
    magnitude = magnitude * base + DigitValue(*p);
    if (magnitude > 0x80000000LL) magnitude = 0x80000000LL;
  }
  int64_t v = negative ? -magnitude : magnitude;
  if (v > INT32_MAX) v = INT32_MAX;
  value = static_cast<int32_t>(v);
  return static_cast<int>(p - text);
}

int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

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

}  // namespace

struct CAssembler::EvalState {
  const char* text;
  size_t pos;
  int32_t probe;
  bool ended;        // 209, 210 or 302 ended the whole evaluation
  bool zeroResult;   // the evaluation ends with the value 0 (209, 210)
  char name[kLineCapacity];
};

// Reads one operand token at s.pos. Returns false when the token was no
// operand (the level goes on or ends as the caller decides).
bool CAssembler::ReadOperand(EvalState& s, int32_t& operand, bool& namedExternal) {
  const char* p = s.text + s.pos;
  namedExternal = false;
  if (IsNameStart(*p)) {
    size_t length = 0;
    while (IsNameChar(p[length])) ++length;
    memcpy(s.name, p, length);
    s.name[length] = '\0';
    s.pos += length;
    if (s.name[0] != '@') {
      // A name used as written: one lookup answers what the value, the
      // relocatable flag and the external tests would each look up.
      int index = symbols_.Find(s.name);
      if (index < 0) {
        Error(216, s.name);
        operand = 0;
        return true;
      }
      const SymbolEntry* entry = symbols_.Entry(index);
      operand = entry->value;
      if (entry->isRelocatable) operand = Wrap(static_cast<uint32_t>(operand) + static_cast<uint32_t>(s.probe));
      namedExternal = entry->isExternal || entry->linkedExternal >= 0;
      return true;
    }
    operand = symbols_.GetValue(s.name);
    if (symbols_.IsRelocatable(s.name)) operand = Wrap(static_cast<uint32_t>(operand) + static_cast<uint32_t>(s.probe));
    // A constant based on an external symbol stands for that symbol.
    namedExternal = symbols_.IsExternal(s.name) || symbols_.GetLinkedExternal(s.name) != nullptr;
    return true;
  }
  if (IsDigit(*p)) {
    s.pos += static_cast<size_t>(ReadNumber(p, 10, operand));
    return true;
  }
  if (*p == '$') {
    if (IsDigit(p[1]) || IsLetter(p[1])) {
      s.pos += 1 + static_cast<size_t>(ReadNumber(p + 1, 16, operand));
    } else {
      operand = Wrap(static_cast<uint32_t>(locationCounter_) + static_cast<uint32_t>(s.probe));
      readLocationCounter_ = true;
      s.pos += 1;
    }
    return true;
  }
  if (*p == '%') {
    s.pos += 1 + static_cast<size_t>(ReadNumber(p + 1, 2, operand));
    return true;
  }
  if (*p == '\'') {
    // A character constant; errors 304 and 307 leave the value it has.
    if (p[1] == '\0') {
      Error(304, "");
      s.pos += 1;
      return false;
    }
    size_t length = 2;
    if (p[1] == '\\') {
      char escape = p[2];
      if (escape == '"') operand = 34;
      else if (escape == '\'') operand = 39;
      else if (escape == '0') operand = 0;
      else if (escape == '\\') operand = 92;
      else {
        char shown[2] = {escape, '\0'};
        Error(307, shown);
        operand = 0;
        if (escape == '\0') {
          Error(304, "");
          s.pos += 2;
          return false;
        }
      }
      length = 3;
    } else {
      operand = static_cast<signed char>(p[1]);
    }
    if (p[length] == '\'')
      ++length;
    else
      Error(304, "");
    s.pos += length;
    return true;
  }
  return false;
}

int32_t CAssembler::EvaluateLevel(EvalState& s, bool outermost, bool& externalMark) {
  const size_t levelStart = s.pos;
  int32_t running = 0;
  Op pending = Op::None;
  externalMark = false;

  auto combine = [&](int32_t operand) {
    bool divisionByZero = false;
    running = Apply(pending, running, operand, divisionByZero);
    if (divisionByZero) Error(301, "");
    if (externalMark && pending != Op::None && pending != Op::Add && pending != Op::Sub) {
      Error(209, "");
      s.ended = s.zeroResult = true;
    }
  };
  auto takeExternal = [&]() {
    if (externalMark) {
      Error(210, "");
      s.ended = s.zeroResult = true;
      return false;
    }
    externalMark = true;
    return true;
  };

  while (!s.ended) {
    while (s.text[s.pos] == ' ' || s.text[s.pos] == '\t') ++s.pos;
    const char c = s.text[s.pos];
    if (c == '\0') break;
    if (c == ')') {
      ++s.pos;
      if (!outermost) return running;
      Error(302, "");
      s.ended = true;
      break;
    }
    if (c == '(') {
      ++s.pos;
      bool groupMark = false;
      int32_t group = EvaluateLevel(s, false, groupMark);
      if (s.ended) break;
      if (groupMark && !takeExternal()) break;
      combine(group);
      continue;
    }
    Op op;
    if (int width = ReadOperator(s.text + s.pos, op)) {
      pending = op;
      s.pos += static_cast<size_t>(width);
      continue;
    }
    int32_t operand = 0;
    bool namedExternal = false;
    const size_t before = s.pos;
    if (ReadOperand(s, operand, namedExternal)) {
      if (namedExternal && !takeExternal()) break;
      combine(operand);
      continue;
    }
    if (s.pos != before) break;  // a character constant cut by the end of the text
    Error(300, s.text + levelStart);
    ++s.pos;
  }
  if (!outermost && !s.ended) Error(303, "");
  return running;
}

int32_t CAssembler::Evaluate(const char* text, int32_t probe) {
  EvalState s;  // the name buffer is filled before each use
  s.text = text;
  s.pos = 0;
  s.probe = probe;
  s.ended = false;
  s.zeroResult = false;
  bool mark = false;
  int32_t value = EvaluateLevel(s, true, mark);
  return s.zeroResult ? 0 : value;
}

namespace {

// Calls `test` on every name of the text, from left to right, until it
// returns true. The scan knows no tokens: letters after '$' or inside a
// character constant count as names too.
template <typename Test>
bool ScanNames(const char* text, Test test) {
  char name[CAssembler::kLineCapacity];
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

bool CAssembler::UsesExternal(const char* text, bool record, int32_t recordOffset) {
  return ScanNames(text, [&](const char* name) {
    if (!symbols_.IsExternal(name)) return false;
    if (record) TheObjectFile().AddExternalRefAt(name, recordOffset);
    return true;
  });
}

bool CAssembler::UsesLinkedExternal(const char* text, bool record, int32_t recordOffset) {
  return ScanNames(text, [&](const char* name) {
    const SymbolEntry* linked = symbols_.GetLinkedExternal(name);
    if (linked == nullptr) return false;
    if (record) TheObjectFile().AddExternalRefAt(linked->name, recordOffset);
    return true;
  });
}

char* CAssembler::FirstExternal(const char* text, char* nameOut) {
  bool found = ScanNames(text, [&](const char* name) {
    if (symbols_.IsExternal(name)) {
      CopyText(nameOut, 64, name);
      return true;
    }
    // A constant based on an external symbol passes its link on.
    if (const SymbolEntry* linked = symbols_.GetLinkedExternal(name)) {
      CopyText(nameOut, 64, linked->name);
      return true;
    }
    return false;
  });
  return found ? nameOut : nullptr;
}

bool CAssembler::IsRelocatableExpr(const char* text, bool record, int32_t recordOffset) {
  int32_t plain = Evaluate(text, 0);
  int32_t probed = Evaluate(text, 9);
  if (probed == plain) return false;
  if (probed != Wrap(static_cast<uint32_t>(plain) + 9u)) Error(214, "");
  if (record) TheObjectFile().AddLocalRelocAt(recordOffset);
  return true;
}
