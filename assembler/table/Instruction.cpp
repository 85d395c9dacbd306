#include "Instruction.h"

#include <cstdio>

#include "Diagnostics.h"
#include "FileHolder.h"
#include "TableLoader.h"
#include "TextFile.h"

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
  if (!file || !IsReadableText(file.get())) {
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

// A mnemonic of the table with no fitting format, or one the table does not
// know. Out of line: the matching path carries no lookup of its own for it.
MatchResult CInstructionTable::NoFit(const char* mnemonic, int length) const {
  using Outcome = MatchResult::Outcome;
  if (index_.Knows(mnemonic, length)) return {mnemonic, static_cast<uint32_t>(length), -1, Outcome::kUnfittedOperands};
  if (unknownMnemonic_ != nullptr && unknownMnemonic_->TakeStatement(mnemonic))
    return {mnemonic, 0, -1, Outcome::kEmpty};
  return {mnemonic, static_cast<uint32_t>(length), -1, Outcome::kUnknownMnemonic};
}

void CInstructionTable::BeginPass(bool isFirstPass) {
  if (isFirstPass)
    memo_.Clear();
  else
    memo_.Rewind();
}
