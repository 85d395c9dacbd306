#include "Instruction.h"

// A mnemonic of the table with no fitting format, or one the table does not
// know. Out of line: the matching path carries no lookup of its own for it.
MatchResult CInstructionTable::NoFit(const char* mnemonic, int length) const {
  using Outcome = MatchResult::Outcome;
  return {mnemonic, static_cast<uint32_t>(length), -1,
          index_.Knows(mnemonic, length) ? Outcome::kUnfittedOperands : Outcome::kUnknownMnemonic};
}

void CInstructionTable::BeginPass(bool isFirstPass) {
  if (isFirstPass)
    memo_.Clear();
  else
    memo_.Rewind();
}
