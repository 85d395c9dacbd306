#include "Instruction.h"

// A mnemonic of the table with no fitting format, or one the table does not
// know. Out of line: the matching path carries no lookup of its own for it.
MatchResult CInstructionTable::NoFit(const char* mnemonic, int length) const {
  MatchResult result;
  result.capture = mnemonic;
  result.captureLength = static_cast<size_t>(length);
  result.outcome = index_.Knows(mnemonic, length) ? MatchResult::Outcome::kUnfittedOperands
                                                  : MatchResult::Outcome::kUnknownMnemonic;
  return result;
}

void CInstructionTable::BeginPass(bool isFirstPass) {
  if (isFirstPass)
    memo_.Clear();
  else
    memo_.Rewind();
}
