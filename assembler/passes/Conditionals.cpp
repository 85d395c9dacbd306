/*
 * Keeps nested conditionals as a stack of small state machines and derives from the top entry
 * alone whether lines are skipped. Open pushes an entry, Elif and Else move its state, and End and
 * the two closing calls pop. Whatever changes the stack ends with Update, so that Skipping only
 * reads a flag. The top entry suffices because a construct opened inside a skipped branch can
 * never take a branch itself.
 */
#include "Conditionals.h"

#include <cstdio>

bool CConditionStack::Open(IBlockHost& host, int32_t owner, int32_t step, Outcome outcome, const char* keyword) {
  if (depth_ == kMaxDepth) {
    char limit[16];
    snprintf(limit, sizeof limit, "%d", kMaxDepth);
    host.BlockError(326, limit);
    return false;
  }
  State state = State::kDone;
  // In a skipped branch the state stays kDone, so no later .elif or .else of the inner construct
  // can switch lines back on.
  if (!skipping_) state = outcome == Outcome::kTrue ? State::kTaking : outcome == Outcome::kFalse ? State::kSeeking : State::kDone;
  entries_[depth_++] = {owner, step, state, false, keyword};
  Update();
  return true;
}

CConditionStack::Entry* CConditionStack::TopOf(IBlockHost& host, int32_t owner, const char* keyword) {
  if (depth_ == 0 || entries_[depth_ - 1].owner != owner) {
    host.BlockError(322, keyword);
    return nullptr;
  }
  return &entries_[depth_ - 1];
}

void CConditionStack::ReportAtIf(IBlockHost& host, const Entry& entry, int code) {
  char line[16];
  snprintf(line, sizeof line, "%d", host.LineNumberOfStep(entry.step));
  host.BlockError(code, line);
}

// Reports nothing: a wrong owner or an .elif after .else gets its error from Elif.
bool CConditionStack::ElifWantsCondition(int32_t owner) const {
  if (depth_ == 0) return false;
  const Entry& top = entries_[depth_ - 1];
  return top.owner == owner && !top.sawElse && top.state == State::kSeeking;
}

void CConditionStack::Elif(IBlockHost& host, int32_t owner, Outcome outcome) {
  Entry* top = TopOf(host, owner, "elif");
  if (top == nullptr) return;
  if (top->sawElse) {
    ReportAtIf(host, *top, 324);
    return;
  }
  // With conditions false, true, true the state goes kSeeking, kTaking, kDone. An undecided
  // outcome also gives kDone, which keeps a following .else from being taken.
  if (top->state == State::kTaking)
    top->state = State::kDone;
  else if (top->state == State::kSeeking && outcome != Outcome::kFalse)
    top->state = outcome == Outcome::kTrue ? State::kTaking : State::kDone;
  Update();
}

void CConditionStack::Else(IBlockHost& host, int32_t owner) {
  Entry* top = TopOf(host, owner, "else");
  if (top == nullptr) return;
  if (top->sawElse) {
    ReportAtIf(host, *top, 323);
    return;
  }
  // Set even when the construct is already done, so that a second .else is an error there too.
  top->sawElse = true;
  if (top->state == State::kTaking)
    top->state = State::kDone;
  else if (top->state == State::kSeeking)
    top->state = State::kTaking;
  Update();
}

void CConditionStack::End(IBlockHost& host, int32_t owner) {
  if (TopOf(host, owner, "endif") == nullptr) return;
  --depth_;
  Update();
}

void CConditionStack::CloseOwner(IBlockHost& host, int32_t owner) {
  while (depth_ > 0 && entries_[depth_ - 1].owner == owner) {
    // The popped entry stays readable because nothing is pushed before it is reported; the
    // innermost construct is reported first.
    const Entry& entry = entries_[--depth_];
    host.BlockErrorAt(entry.step, 325, entry.keyword);
  }
  Update();
}

void CConditionStack::CloseAll(IBlockHost& host) {
  while (depth_ > 0) {
    const Entry& entry = entries_[--depth_];
    host.BlockErrorAt(entry.step, 325, entry.keyword);
  }
  Update();
}
