#include "Instruction.h"

#include "MemoryOperand.h"

// A mnemonic of the table with no fitting format (or only one that fits
// but for an operand in parentheses), or one the table does not know. Out
// of line: the matching path carries no lookup of its own for it.
MatchResult CInstructionTable::NoFit(const char* mnemonic, int length, bool memoryOperand) const {
  using Outcome = MatchResult::Outcome;
  return {mnemonic, static_cast<uint32_t>(length), -1,
          memoryOperand                  ? Outcome::kMemoryOperand
          : index_.Knows(mnemonic, length) ? Outcome::kUnfittedOperands
                                           : Outcome::kUnknownMnemonic};
}

// A capture wholly in parentheses is a memory operand: the entry takes it
// only where its format puts the last placeholder right after a '('
// (`ld hl,($C000)` is no immediate load). Called for a capture that starts
// with '(' or a blank.
bool CInstructionTable::RefusesParenthesised(const InstructionEntry& entry, const char* capture, size_t length) {
  int32_t last = entry.formatLength - 1;
  while (last >= 0 && !IsPlaceholder(entry.format[last])) --last;
  if (last < 0 || (last > 0 && entry.format[last - 1] == '(')) return false;
  return length != 0 && WhollyParenthesised(capture, length);
}

void CInstructionTable::BeginPass(bool isFirstPass) {
  if (isFirstPass) {
    memo_.Clear();
    longestMnemonic_ = 0;
    for (int i = 0; i < count_; ++i)
      if (entries_[i].mnemonicLength > longestMnemonic_) longestMnemonic_ = entries_[i].mnemonicLength;
  } else {
    memo_.Rewind();
  }
}
