// CConditionStack: the open .if constructs of the first pass and which of
// their branches is taken. Each entry belongs to the file or expansion
// that opened it (its owner), which must also close it.
#pragma once

#include <cstdint>

#include "BlockHost.h"

class CConditionStack {
 public:
  static constexpr int kMaxDepth = 64;

  // What a condition came to; an undecided one (its error reported) makes
  // the whole construct false.
  enum class Outcome : uint8_t { kTrue, kFalse, kUndecided };

  void Clear() {
    depth_ = 0;
    skipping_ = false;
  }
  // Lines are skipped: a branch not taken is open.
  bool Skipping() const { return skipping_; }

  // .if, .ifdef, .ifndef (`keyword`, a literal) at first-pass line `step`;
  // in a skipped branch the outcome is not looked at. False (error 326)
  // beyond kMaxDepth.
  bool Open(IBlockHost& host, int32_t owner, int32_t step, Outcome outcome, const char* keyword);
  // An .elif whose condition is to be evaluated: its construct has taken no
  // branch yet, and lines around it are not skipped for another reason.
  bool ElifWantsCondition(int32_t owner) const;
  void Elif(IBlockHost& host, int32_t owner, Outcome outcome);
  void Else(IBlockHost& host, int32_t owner);
  void End(IBlockHost& host, int32_t owner);
  // The owner ends: each construct it left open is error 325 at its .if.
  void CloseOwner(IBlockHost& host, int32_t owner);
  void CloseAll(IBlockHost& host);

 private:
  enum class State : uint8_t {
    kTaking,   // the current branch is assembled
    kSeeking,  // no branch taken yet: a later .elif or .else may be
    kDone,     // a branch was taken, or the construct is skipped whole
  };
  struct Entry {
    int32_t owner;
    int32_t step;  // of the opening line
    State state;
    bool sawElse;
    const char* keyword;  // "if", "ifdef" or "ifndef", for error 325
  };
  // The top entry when `owner` opened it, else null (error 322 named `keyword`).
  Entry* TopOf(IBlockHost& host, int32_t owner, const char* keyword);
  void Update() { skipping_ = depth_ > 0 && entries_[depth_ - 1].state != State::kTaking; }
  void ReportAtIf(IBlockHost& host, const Entry& entry, int code);

  Entry entries_[kMaxDepth] = {};
  int depth_ = 0;
  bool skipping_ = false;
};
