#include "InstructionTable.h"

#include <cstdio>

#include "Diagnostics.h"
#include "FileHolder.h"
#include "MemoryOperand.h"
#include "TableLoader.h"
#include "TextReader.h"

namespace {

// Shows the table's errors as the assembler's own, at the table's line: the
// diagnostics count its lines one by one.
class CTableLineDiagnostics final : public ITableDiagnostics {
 public:
  explicit CTableLineDiagnostics(CDiagnostics& diagnostics) : diagnostics_(diagnostics) {}
  void TableError(int code, int line, const char* text) override {
    for (; counted_ < line; ++counted_) diagnostics_.NextTableLine();
    diagnostics_.Error(code, text);
  }

 private:
  CDiagnostics& diagnostics_;
  int counted_ = 0;
};

}  // namespace

void CInstructionTable::LoadTable(const char* path, CDiagnostics& diagnostics) {
  diagnostics.Message("Loading instruction table \"%s\"", path);
  CFile file(fopen(path, "r"));
  if (!file || !vesk::IsReadableText(file.get())) {
    diagnostics.Error(400, path);
    return;
  }
  entries_ = kept_;
  CTableLineDiagnostics lines(diagnostics);
  TableStorage storage{kept_, kCapacity, count_, textPool_, sizeof textPool_, static_cast<size_t>(textUsed_), &index_};
  // The shipped table, unchanged, is taken as the build loaded it.
  if (!LoadTableImage(file.get(), kShippedTableImage, storage)) LoadTableText(file.get(), storage, lines);
  count_ = storage.count;
  textUsed_ = static_cast<int32_t>(storage.poolUsed);
}

// A mnemonic of the table with no fitting format (or only one that fits
// but for an operand in parentheses), or one the table does not know. Out
// of line: the matching path carries no lookup of its own for it.
MatchResult CInstructionTable::NoFit(const char* mnemonic, int length, bool memoryOperand) const {
  using Outcome = MatchResult::Outcome;
  if (memoryOperand) return {mnemonic, static_cast<uint32_t>(length), -1, Outcome::kMemoryOperand};
  if (index_.Knows(mnemonic, length)) return {mnemonic, static_cast<uint32_t>(length), -1, Outcome::kUnfittedOperands};
  if (unknownMnemonic_ != nullptr && unknownMnemonic_->TakeStatement(mnemonic))
    return {mnemonic, 0, -1, Outcome::kEmpty};
  return {mnemonic, static_cast<uint32_t>(length), -1, Outcome::kUnknownMnemonic};
}

// An operand wholly in parentheses is a memory operand: an entry whose last
// placeholder is a whole operand of its format (between commas or the
// format's ends) refuses such a capture (`ld hl,($C000)` is no immediate
// load). A placeholder that is part of an operand takes it as a value: the
// format's own parentheses make the memory operand (`ld a,((1+2)*3)`), or
// the parentheses group a part (`ld hl,sp+(5)`). Called for a capture that
// starts with '(' or a blank.
bool CInstructionTable::RefusesParenthesised(const InstructionEntry& entry, const char* capture, size_t length) {
  int32_t last = entry.formatLength - 1;
  while (last >= 0 && !IsPlaceholder(entry.format[last])) --last;
  if (last < 0) return false;
  const bool opensOperand = last == 0 || entry.format[last - 1] == ',';
  const bool closesOperand = last + 1 == entry.formatLength || entry.format[last + 1] == ',';
  if (!opensOperand || !closesOperand) return false;
  return WhollyParenthesised(capture, length == MatchResult::kToEnd ? strlen(capture) : length);
}

// The entries are tried again in file order, a placeholder before a ')'
// of the format taking nested parentheses (`ld a,((1+2)*3)`,
// `ld ($ff00+(5)),a`); the plain walk, which takes the first ')', settles
// every statement without them. After a refusal, an entry whose capture
// starts before the refused operand took it in with the comma before it
// (`add *` for `add a,(5)`, after `add A,*` refused it): that is no fit
// either, and the statement is error 408 when nothing else fits.
MatchResult CInstructionTable::MatchNested(const CInstructionIndex::Statement& split, const char* refused) const {
  const char* capture = split.operand;
  size_t captureLength = 0;
  CInstructionIndex::Cursor candidates = index_.Candidates(split.mnemonic, split.length, split.operand);
  for (int i = candidates.Next(); i >= 0; i = candidates.Next()) {
    if (!Fits<true>(entries_[i], split.operand, capture, captureLength)) continue;
    if (refused != nullptr && captureLength != 0 && capture < refused) continue;
    if (RefusesCapture(entries_[i], capture, captureLength)) {
      if (refused == nullptr) refused = capture;
      continue;
    }
    return Fit(i, capture, captureLength);
  }
  return NoFit(split.mnemonic, split.length, refused != nullptr);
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
