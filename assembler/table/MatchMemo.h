// CMatchMemo: the table entry and the operand capture that the first pass
// matched for each instruction statement, so that the second pass, which
// reads the same intermediate text again, need not match it a second time.
//
// What it keeps equal: a statement is named by its place (intermediate line
// and column), and the second pass takes a record only when the next one
// in first-pass order has that very place; its text is then the text the
// first pass matched, and so is the entry Match would find again. Anything
// else (a statement beyond the capacity, a pass that went another way)
// finds no record, and the caller matches the statement itself.
#pragma once

#include <cstdint>

class CMatchMemo {
 public:
  static constexpr int kCapacity = 65536;
  // A statement's place: its intermediate line and its column there.
  static uint32_t Place(int32_t line, int32_t column) {
    return static_cast<uint32_t>(line) * 1024u + static_cast<uint32_t>(column);
  }

  struct Record {
    uint32_t place;
    int16_t entry;          // the table entry that fitted
    uint16_t captureStart;  // the last placeholder's text: offset in the statement
    uint16_t captureLength;
  };

  // Forgets every record (the first pass begins).
  void Clear() { count_ = cursor_ = 0; }
  // Starts handing the records out again (the second pass begins).
  void Rewind() { cursor_ = 0; }
  void Add(const Record& record) {
    if (count_ < kCapacity) records_[count_++] = record;
  }
  // The next record when it belongs to `place`, else null.
  const Record* Take(uint32_t place) {
    if (cursor_ >= count_ || records_[cursor_].place != place) return nullptr;
    return &records_[cursor_++];
  }

 private:
  Record records_[kCapacity] = {};  // only the first count_ are read
  int32_t count_ = 0;
  int32_t cursor_ = 0;
};
