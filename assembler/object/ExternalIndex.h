// CExternalIndex: finds the reference list of an external symbol by its
// name, so that a reference compares the name with one or two listed names
// instead of with every one the object lists (up to 511).
//
// What it keeps equal: every list the object builder creates is filed here
// under the hash of the name it was created for, so `Find` returns the list
// whose name equals the one asked for, as a scan of the lists in order would
// (the builder lists a name once), and 0 where that scan finds none.
#pragma once

#include <cstdint>
#include <cstring>

#include "Hash.h"
#include "ObjectFormat.h"

class CExternalIndex {
 public:
  // Open addressing over twice the lists (a power of two): a probe sequence
  // stays short. A slot holds a list number, 0 for a free slot.
  static constexpr int kSlots = 1024;
  static_assert(kSlots >= 2 * vesk::objfmt::kMaxExternalSymbols, "the index stays at most half full");

  // The hash `Find` and `Add` take: FNV-1a of the name up to its NUL.
  static uint32_t HashOf(const char* name) {
    size_t length = 0;
    return vesk::Fnv1aOfString(name, length);
  }

  // The list filed under `hash` whose name (`nameOf(list)`) is `name`; 0
  // when there is none.
  template <typename NameOf>
  int Find(const char* name, uint32_t hash, NameOf nameOf) const {
    for (uint32_t slot = hash & kMask; slots_[slot] != 0; slot = (slot + 1) & kMask)
      if (strcmp(nameOf(slots_[slot]), name) == 0) return slots_[slot];
    return 0;
  }
  // Files list `list` (1..511) under `hash`.
  void Add(uint32_t hash, int list) {
    uint32_t slot = hash & kMask;
    while (slots_[slot] != 0) slot = (slot + 1) & kMask;
    slots_[slot] = static_cast<uint16_t>(list);
    filled_ = true;
  }
  // Forgets every list; touches the slots only when a list was filed.
  void Clear() {
    if (filled_) memset(slots_, 0, sizeof slots_);
    filled_ = false;
  }

 private:
  static constexpr uint32_t kMask = kSlots - 1;
  static_assert((kSlots & (kSlots - 1)) == 0, "a power of two");

  uint16_t slots_[kSlots] = {};
  bool filled_ = false;
};
