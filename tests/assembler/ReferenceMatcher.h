// The matching rule as the instruction table defines it, written plainly as
// a test oracle: the statement's entries are tried one by one in file
// order, each format walked against the operand text character by
// character; no index, no cache, no memo.
//
// A statement: leading blanks skipped, the mnemonic up to the next blank,
// the blanks after it skipped, the operand text the rest; an empty
// statement matches nothing. An entry fits when its mnemonic equals the
// statement's without regard to case and its format walks the operand:
// a literal equals the operand's character upper-cased; a placeholder that
// ends the format captures the whole rest and fits at once; any other
// captures up to the first character equal to the format character after
// it (compared exactly), or to the end; when the format is used up, blanks
// are skipped and the operand must be used up too. The last capture is the
// argument text; wholly in one pair of parentheses (blanks around aside;
// the quoted character of a character constant is no parenthesis) it is a
// memory operand, which an entry refuses when its last placeholder is a
// whole operand of the format (between commas or the format's ends). The
// first entry that fits wins. When none fits, or the first that fits
// refuses its capture, the entries are walked again with a placeholder
// followed by ')' capturing up to the ')' that no '(' of the capture
// matches; after a refusal, an entry whose capture starts before the
// refused one's does not fit.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vesk::test {

struct ReferenceEntry {
  std::string mnemonic;
  std::string format;  // empty for an entry without operands
};

struct ReferenceResult {
  int entry = -1;        // -1: no entry fits
  std::string argument;  // the last placeholder's capture
  bool mnemonicKnown = false;  // some entry has the statement's mnemonic (405, not 404)
  bool empty = true;           // the statement is blank: no diagnostic
  bool memoryOperand = false;  // no fit, but one with parts in parentheses taken as values (408)
};

class ReferenceMatcher {
 public:
  explicit ReferenceMatcher(std::vector<ReferenceEntry> entries) : entries_(std::move(entries)) {}

  ReferenceResult Match(const std::string& statement) const {
    ReferenceResult result;
    size_t p = statement.find_first_not_of(' ');
    if (p == std::string::npos) return result;
    result.empty = false;
    const size_t mnemonicEnd = std::min(statement.find(' ', p), statement.size());
    const std::string mnemonic = statement.substr(p, mnemonicEnd - p);
    const size_t operandStart = std::min(statement.find_first_not_of(' ', mnemonicEnd), statement.size());
    const std::string operand = statement.substr(operandStart);
    // The walk with the first ')' after a placeholder: the first entry that
    // fits wins, unless it refuses its capture.
    size_t refusedAt = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!SameLetters(entries_[i].mnemonic, mnemonic)) continue;
      result.mnemonicKnown = true;
      std::string capture;
      size_t captureAt = 0;
      if (!Fits(entries_[i].format, operand, false, capture, captureAt)) continue;
      if (MemoryOperandRefused(entries_[i].format, capture)) {
        result.memoryOperand = true;
        refusedAt = captureAt;
        break;
      }
      result.entry = static_cast<int>(i);
      result.argument = capture;
      return result;
    }
    // None fits, or one refused: the walk again with nested parentheses.
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!SameLetters(entries_[i].mnemonic, mnemonic)) continue;
      std::string capture;
      size_t captureAt = 0;
      if (!Fits(entries_[i].format, operand, true, capture, captureAt)) continue;
      if (result.memoryOperand && !capture.empty() && captureAt < refusedAt) continue;
      if (MemoryOperandRefused(entries_[i].format, capture)) {
        if (!result.memoryOperand) refusedAt = captureAt;
        result.memoryOperand = true;
        continue;
      }
      result.entry = static_cast<int>(i);
      result.argument = capture;
      return result;
    }
    return result;
  }

 private:
  static char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
  static bool IsPlaceholder(char c) { return c == '*' || c == '!' || c == '@'; }

  static bool SameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
  }

  static bool WhollyParenthesised(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos || text[first] != '(') return false;
    const size_t last = text.find_last_not_of(' ');
    int depth = 0;
    for (size_t i = first; i <= last; ++i) {
      if (text[i] == '\'') {
        i += i + 1 <= last && text[i + 1] == '\\' ? 3 : 2;  // to the closing quote
        continue;
      }
      if (text[i] == '(') ++depth;
      if (text[i] == ')' && --depth == 0) return i == last;
    }
    return false;
  }

  static bool MemoryOperandRefused(const std::string& format, const std::string& argument) {
    const size_t last = format.find_last_of("*!@");
    if (last == std::string::npos) return false;
    const bool wholeOperand =
        (last == 0 || format[last - 1] == ',') && (last + 1 == format.size() || format[last + 1] == ',');
    return wholeOperand && WhollyParenthesised(argument);
  }

  // The position of the ')' that no '(' from `from` on matches, or npos.
  static size_t ClosingParenthesis(const std::string& operand, size_t from) {
    int depth = 0;
    for (size_t i = from; i < operand.size(); ++i) {
      if (operand[i] == '\'') {
        i += i + 1 < operand.size() && operand[i + 1] == '\\' ? 3 : 2;  // to the closing quote
        continue;
      }
      if (operand[i] == '(') ++depth;
      if (operand[i] == ')' && depth-- == 0) return i;
    }
    return std::string::npos;
  }

  static bool Fits(const std::string& format, const std::string& operand, bool nested, std::string& capture,
                   size_t& captureAt) {
    size_t o = 0;
    for (size_t f = 0; f < format.size(); ++f) {
      const char c = format[f];
      if (IsPlaceholder(c)) {
        const size_t next = f + 1 == format.size() ? std::string::npos
                            : nested && format[f + 1] == ')' ? ClosingParenthesis(operand, o)
                                                   : operand.find(format[f + 1], o);
        const size_t end = std::min(next, operand.size());
        capture = operand.substr(o, end - o);
        captureAt = o;
        if (f + 1 == format.size()) return true;
        o = end;
        continue;
      }
      if (o == operand.size() || Upper(operand[o]) != c) return false;
      ++o;
    }
    while (o < operand.size() && operand[o] == ' ') ++o;
    return o == operand.size();
  }

  std::vector<ReferenceEntry> entries_;
};

}  // namespace vesk::test
