// CInstructionTable: the instruction table read from veskinstr.tab, and the
// matching of instruction statements against it. The encoder (Encoder.h)
// sizes and encodes what it matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "InstructionIndex.h"
#include "Lexical.h"
#include "MatchMemo.h"
#include "MemoryOperand.h"

class CDiagnostics;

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
  bool farForm;         // a far reference can take the operand (HasFarForm in TableLoader.cpp)
  bool closingCapture;  // the one placeholder is the format's last character
};

// What matching a statement found: the first entry that fits, with the
// text its last placeholder captured; or why none fits. 16 bytes, so that
// it travels in two registers.
struct MatchResult {
  enum class Outcome : uint8_t {
    kFit,
    kEmpty,              // no mnemonic: nothing to report
    kUnknownMnemonic,    // error 404
    kUnfittedOperands,   // the table knows the mnemonic, no format fits: error 405
    kMemoryOperand,      // a format fits but for an operand wholly in parentheses: error 408
  };
  // A capture length that stands for the rest of the statement, whatever
  // its length (the memo keeps it in 16 bits; a capture is shorter).
  static constexpr uint32_t kToEnd = 0xFFFF;
  const char* capture = nullptr;  // the capture, a piece of the statement (kFit); the mnemonic (else)
  uint32_t captureLength = 0;     // its length, or kToEnd; for no fit, the mnemonic's
  int16_t entry = -1;             // for kFit
  Outcome outcome = Outcome::kEmpty;
  bool Fits() const { return outcome == Outcome::kFit; }
  // The capture's length, counted where it is kToEnd.
  size_t CaptureLength() const { return captureLength == kToEnd ? strlen(capture) : captureLength; }
};
static_assert(sizeof(MatchResult) == 16, "a match result travels in two registers");

// Asked by the matcher about a statement whose mnemonic the table does not
// know, before that is error 404: true when the statement was something
// else and has been dealt with (a macro invocation); it then counts as an
// empty statement.
class IUnknownMnemonic {
 public:
  virtual bool TakeStatement(const char* statement) = 0;

 protected:
  ~IUnknownMnemonic() = default;
};

class CInstructionTable {
 public:
  static constexpr int kCapacity = CInstructionIndex::kEntries;

  // Reads the table (table/TableLoader.h); its problems go to `diagnostics`.
  void LoadTable(const char* path, CDiagnostics& diagnostics);

  // Inlined into its callers: the first pass runs it for every statement,
  // and the call alone (registers saved and restored twice) cost a seventh
  // of the matching.
  [[gnu::always_inline]] MatchResult Match(const char* statement);
  // A pass begins: the first forgets the statements matched so far, the
  // second takes them up again in the same order.
  void BeginPass(bool isFirstPass);
  // The first pass keeps each statement's match under its place
  // (CMatchMemo::Place), where the second pass takes it up.
  void Remember(uint32_t place, const char* statement, const MatchResult& match) {
    memo_.Add({place, static_cast<int16_t>(match.entry), static_cast<uint16_t>(match.capture - statement),
               static_cast<uint16_t>(match.captureLength)});
  }
  const CMatchMemo::Record* Recall(uint32_t place) { return memo_.Take(place); }

  int Count() const { return count_; }
  // The first pass's taker of statements the table does not know; null
  // otherwise.
  void SetUnknownMnemonic(IUnknownMnemonic* handler) { unknownMnemonic_ = handler; }
  IUnknownMnemonic* UnknownMnemonic() const { return unknownMnemonic_; }
  const InstructionEntry& Entry(int i) const { return entries_[i]; }
  // Whether the table has entries of the mnemonic (in any case). Most names
  // asked about are longer than every mnemonic (known from the first pass on).
  bool KnowsMnemonic(const char* name, int length) const {
    return length <= longestMnemonic_ && index_.Knows(name, length);
  }

 private:
  // kNested: a placeholder before a ')' of the format captures up to the
  // ')' that closes its level (ClosingParenthesis), not to the first one.
  template <bool kNested>
  static bool Fits(const InstructionEntry& entry, const char* operand, const char*& capture, size_t& captureLength);
  static MatchResult Fit(int entry, const char* capture, size_t captureLength) {
    return {capture, static_cast<uint32_t>(captureLength), static_cast<int16_t>(entry), MatchResult::Outcome::kFit};
  }
  [[gnu::noinline]] MatchResult NoFit(const char* mnemonic, int length, bool memoryOperand) const;
  // The matching once the plain walk found no fit, or an entry refused the
  // operand at `refused` as a memory operand (null: none did): the entries
  // are walked again with nested parentheses. Out of line, so that the
  // common path carries none of it.
  [[gnu::noinline]] MatchResult MatchNested(const CInstructionIndex::Statement& split, const char* refused) const;
  // Tested on the entry that fits: most captures are empty (an entry without
  // a placeholder) or start with neither '(' nor the blank before one
  // (`c | 8` is '(' for both).
  static bool RefusesCapture(const InstructionEntry& entry, const char* capture, size_t length) {
    return length != 0 && (static_cast<unsigned char>(capture[0]) | 8) == '(' &&
           RefusesParenthesised(entry, capture, length);
  }
  [[gnu::noinline]] static bool RefusesParenthesised(const InstructionEntry& entry, const char* capture,
                                                     size_t length);

  // Only the first count_ entries and the first textUsed_ characters of the
  // pool are ever written or read. An entry keeps at most one line of text
  // (its mnemonic to its format), so the pool has room for every entry; the
  // entries of the shipped table's image keep theirs in the image. The
  // matcher reads the entries through entries_, which the load points at
  // kept_: about 1 % fewer instructions on `full` than reading the array as
  // a member (set by the load and not by an initializer, so that the
  // storage that holds the table stays zeroed).
  InstructionEntry kept_[kCapacity] = {};
  const InstructionEntry* entries_ = nullptr;
  int32_t count_ = 0;
  char textPool_[kCapacity * kLineCapacity] = {};
  int32_t textUsed_ = 0;
  int32_t longestMnemonic_ = 0;  // characters of the longest mnemonic (set as the first pass begins)
  CInstructionIndex index_;
  CMatchMemo memo_;
  IUnknownMnemonic* unknownMnemonic_ = nullptr;
};

// Walks the entry's format against the operand text. On a match the
// capture of the last placeholder (a piece of the operand) is at `capture`.
// The first keyedLength characters of both are equal (the index filed the
// entry so) and are not compared again; the literals from there to the
// first placeholder are compared in a loop of their own.
template <bool kNested>
inline bool CInstructionTable::Fits(const InstructionEntry& entry, const char* operand, const char*& capture, size_t& captureLength) {
  capture = operand;
  captureLength = 0;
  const char* format = entry.format;
  // A NUL never equals a literal, so the comparison stops at the operand's end.
  for (int32_t i = entry.keyedLength; i < entry.literalLength; ++i)
    if (AsciiUpper(operand[i]) != static_cast<unsigned char>(format[i])) return false;
  if (entry.closingCapture) {
    // The most common shape, taken straight: the rest of the operand is the
    // capture, whose length is not needed to tell that.
    capture = operand + entry.literalLength;
    captureLength = MatchResult::kToEnd;
    return true;
  }
  const char* f = format + entry.literalLength;
  const char* o = operand + entry.literalLength;
  while (*f) {
    if (IsPlaceholder(*f)) {
      const char* end = kNested && f[1] == ')' ? ClosingParenthesis(o) : f[1] ? strchr(o, f[1]) : nullptr;
      if (end == nullptr) end = o + strlen(o);
      capture = o;
      captureLength = static_cast<size_t>(end - o);
      if (f[1] == '\0') return true;
      o = end;
      ++f;
      continue;
    }
    if (AsciiUpper(*o) != static_cast<unsigned char>(*f)) return false;
    ++f;
    ++o;
  }
  while (*o == ' ') ++o;
  return *o == '\0';
}

inline MatchResult CInstructionTable::Match(const char* statement) {
  using Outcome = MatchResult::Outcome;
  const CInstructionIndex::Statement split = CInstructionIndex::Split(statement);
  if (split.length == 0) return {split.mnemonic, 0, -1, Outcome::kEmpty};
  const char* operand = split.operand;
  // The capture is kept in locals, not in the result, until an entry fits:
  // Fits writes it for every entry it tries.
  const char* capture = operand;
  size_t captureLength = 0;
  if (const CInstructionIndex::List* listed = index_.Listed(split)) {
    for (int k = 0; k < listed->count; ++k) {
      const int i = listed->entries[k];
      if (!Fits<false>(entries_[i], operand, capture, captureLength)) continue;
      if (!RefusesCapture(entries_[i], capture, captureLength)) return Fit(i, capture, captureLength);
      return MatchNested(split, capture);
    }
  } else {
    CInstructionIndex::Cursor candidates = index_.Candidates(split.mnemonic, split.length, operand);
    for (int i = candidates.Next(); i >= 0; i = candidates.Next()) {
      if (!Fits<false>(entries_[i], operand, capture, captureLength)) continue;
      if (!RefusesCapture(entries_[i], capture, captureLength)) return Fit(i, capture, captureLength);
      return MatchNested(split, capture);
    }
  }
  return MatchNested(split, nullptr);
}
