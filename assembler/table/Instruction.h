// CInstruction: the instruction table read from veskinstr.tab, and the
// matching, sizing and encoding of instruction statements against it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "InstructionIndex.h"
#include "Lexical.h"
#include "MatchMemo.h"

struct InstructionEntry {
  const char* mnemonic;  // both texts lie in the table's text pool
  const char* format;    // literals and the placeholders '*', '!' and '@'
  int32_t mnemonicLength;
  int32_t formatLength;
  uint8_t opcode[8];   // in file order; emitted last byte first
  int32_t size;        // opcode bytes plus operand bytes, 1..8
  int32_t opcodeCount;
  // Decided once at load, from the format and the opcode:
  int32_t keyedLength;    // the format's characters the index compares (as it filed the entry)
  int32_t literalLength;  // characters before the first placeholder (all without one)
  bool bitNumber;       // the format holds '!'
  bool relative;        // the format holds '@'
  bool farForm;         // a far reference can take the operand (HasFarForm)
  bool closingCapture;  // the one placeholder is the format's last character
};

// Asked by the matcher before it reports a statement whose mnemonic the
// table does not know (error 404): true when the statement was something
// else and has been dealt with (a macro invocation).
class IUnknownMnemonic {
 public:
  virtual bool TakeStatement(const char* statement) = 0;

 protected:
  ~IUnknownMnemonic() = default;
};

class CInstruction {
 public:
  static constexpr int kCapacity = CInstructionIndex::kEntries;
  static constexpr int kLineMax = ::kLineMax;  // characters of a table line

  void LoadTable(const char* path);

  // Index of the first entry that fits the statement, or -1 (errors 404 and
  // 405 for a statement that is not empty). `argumentOut` (kLineCapacity bytes, may
  // be null) receives the text captured by the entry's last placeholder.
  int Match(const char* statement, char* argumentOut);
  // A pass begins: the first forgets the statements matched so far, the
  // second takes them up again in the same order.
  void BeginPass(bool isFirstPass);
  // `place` (CMatchMemo::Place) names the statement in the intermediate
  // text; the first pass records its match there, the second takes it.
  static constexpr uint32_t kNoPlace = UINT32_MAX;
  // First pass: the statement's length in bytes, the bank byte included.
  int Size(const char* statement, uint32_t place = kNoPlace);
  // Second pass: emits the statement; returns the number of bytes emitted.
  int Encode(const char* statement, uint32_t place = kNoPlace);

  // Set for the first pass while macros are defined; null otherwise.
  void SetUnknownMnemonic(IUnknownMnemonic* handler) { unknownMnemonic_ = handler; }
  // The `length` characters at `mnemonic` are a mnemonic of the table.
  bool KnowsMnemonic(const char* mnemonic, int length) const { return index_.Knows(mnemonic, length); }
  int Count() const { return count_; }
  const InstructionEntry& Entry(int i) const { return entries_[i]; }
  void Clear();

 private:
  // Inlined into its callers: Size runs it for every statement of the first
  // pass, and the call alone (registers saved and restored twice) cost a
  // seventh of the matching.
  [[gnu::always_inline]] int MatchCapture(const char* statement, const char*& capture, size_t& captureLength);
  [[gnu::noinline]] void ReportNoFit(const char* mnemonic, int length) const;
  // A statement that fits no entry: ReportNoFit, unless the handler takes it.
  [[gnu::noinline]] void NoFit(const char* mnemonic, int length) const;
  static const char* CaptureText(const char* capture, size_t length, char* buffer);
  bool ParseLine(char* line, InstructionEntry& entry);
  static void ReadPlaceholders(InstructionEntry& entry);
  bool Encodable(const InstructionEntry& entry) const;
  void Append(const InstructionEntry& entry);
  static bool HasFarForm(const InstructionEntry& entry);
  static bool TakesBankByte(const InstructionEntry& entry, bool operandNamesExternal);
  static bool EncodeWordOperand(const InstructionEntry& entry, const char* argument, int32_t operandOffset);

  // Only the first count_ entries and the first textUsed_ characters of the
  // pool are ever written or read. An entry keeps at most one line of text
  // (its mnemonic to its format), so the pool has room for every entry.
  InstructionEntry entries_[kCapacity] = {};
  int32_t count_ = 0;
  char textPool_[kCapacity * (kLineMax + 1)] = {};
  int32_t textUsed_ = 0;
  CInstructionIndex index_;
  CMatchMemo memo_;
  IUnknownMnemonic* unknownMnemonic_ = nullptr;
};
