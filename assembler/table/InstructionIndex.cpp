#include "InstructionIndex.h"

#include <cstring>

#include "Hash.h"
#include "Lexical.h"

namespace {

// Mnemonics compare without regard to case, so they hash upper-cased.
uint32_t HashMnemonic(const char* text, int length) {
  return vesk::Fnv1aMapped(text, static_cast<size_t>(length), AsciiUpper);
}

bool SameMnemonic(const char* a, const char* b, int length) {
  for (int i = 0; i < length; ++i)
    if (a[i] != b[i] && AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

}  // namespace

int CInstructionIndex::Cursor::Next() {
  int best = -1;
  for (int c = 0; c < chainCount_; ++c) {
    int candidate = chains_[c];
    if (candidate >= 0 && (best < 0 || candidate < chains_[best])) best = c;
  }
  if (best < 0) return -1;
  int entry = chains_[best];
  chains_[best] = index_->nextInChain_[entry] - 1;
  return entry;
}

void CInstructionIndex::ListCache::Empty() {
  for (Slot& slot : slots_) slot.key = {};
  used_ = false;
}

CInstructionIndex::List& CInstructionIndex::ListCache::Put(const Key& key) {
  Slot* bucket = &slots_[BucketIndex(key) * kWays];
  // The newest stands first; in a full bucket the one kept longest, the
  // last, leaves.
  int free = 0;
  while (free < kWays - 1 && bucket[free].key.mnemonic != 0) ++free;
  for (int way = free; way > 0; --way) bucket[way] = bucket[way - 1];
  Slot& slot = bucket[0];
  slot.key = key;
  slot.list.count = 0;
  used_ = true;
  return slot.list;
}

void CInstructionIndex::Clear() {
  lists_.Clear();
  groupCount_ = 0;
  chainCount_ = 0;
  memset(groupSlots_, 0, sizeof groupSlots_);
  memset(chainSlots_, 0, sizeof chainSlots_);
}

// `prefix` holds the first `depth` characters, the first in the low byte.
uint64_t CInstructionIndex::ChainKey(int group, int depth, uint32_t prefix) {
  return (static_cast<uint64_t>(group) << 40) | (static_cast<uint64_t>(depth) << 32) | prefix;
}

int CInstructionIndex::FindGroup(const char* mnemonic, int length) const {
  uint32_t slot = HashMnemonic(mnemonic, length) % kSlots;
  return GroupAtOrAfter(slot, mnemonic, length);
}

// Probes from `slot` on; leaves `slot` at the group's slot or the free one.
int CInstructionIndex::GroupAtOrAfter(uint32_t& slot, const char* mnemonic, int length) const {
  while (groupSlots_[slot] != 0) {
    const Group& group = groups_[groupSlots_[slot] - 1];
    if (group.length == length && SameMnemonic(group.mnemonic, mnemonic, length))
      return groupSlots_[slot] - 1;
    slot = (slot + 1) % kSlots;
  }
  return -1;
}

int CInstructionIndex::AddGroup(const char* mnemonic, int length, uint64_t key) {
  // The entries of one mnemonic mostly stand together in the table, most
  // often spelt alike: the same key is the same mnemonic.
  if (groupCount_ > 0) {
    const Group& last = groups_[groupCount_ - 1];
    if (key != 0 && last.key == key) return groupCount_ - 1;
    if (last.length == length && SameMnemonic(last.mnemonic, mnemonic, length)) return groupCount_ - 1;
  }
  uint32_t slot = HashMnemonic(mnemonic, length) % kSlots;
  int found = GroupAtOrAfter(slot, mnemonic, length);
  if (found >= 0) return found;
  int index = groupCount_++;
  groups_[index] = {mnemonic, key, length, 0, 0};
  groupSlots_[slot] = index + 1;
  return index;
}

uint32_t CInstructionIndex::ChainSlot(uint64_t key) {
  // Multiplicative hashing: the top bits of the product mix every bit of the key.
  return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

int CInstructionIndex::FindChain(uint64_t key) const {
  uint32_t slot = ChainSlot(key);
  while (chainSlots_[slot] != 0) {
    if (chains_[chainSlots_[slot] - 1].key == key) return chainSlots_[slot] - 1;
    slot = (slot + 1) % kSlots;
  }
  return -1;
}

int CInstructionIndex::Add(int entry, const char* mnemonic, int mnemonicLength, const Filing& filing) {
  if (entry < 0 || entry >= kEntries || groupCount_ == kEntries || chainCount_ == kEntries) return 0;
  lists_.Clear();
  int group = AddGroup(mnemonic, mnemonicLength, filing.mnemonicKey);
  const int depth = filing.keyedLength;
  if (depth > groups_[group].deepest) groups_[group].deepest = depth;
  groups_[group].depths |= 1u << depth;

  nextInChain_[entry] = 0;
  const uint64_t key = ChainKey(group, depth, filing.prefix);
  uint32_t slot = ChainSlot(key);
  for (; chainSlots_[slot] != 0; slot = (slot + 1) % kSlots) {
    Chain& chain = chains_[chainSlots_[slot] - 1];
    if (chain.key == key) {
      nextInChain_[chain.last] = entry + 1;
      chain.last = entry;
      return depth;
    }
  }
  int chain = chainCount_++;
  chains_[chain] = {key, entry, entry};
  chainSlots_[slot] = chain + 1;
  return depth;
}

// The operand's first kKeyDepth characters upper-cased, fewer at its end:
// no character is NUL upper-cased, so a zero byte marks the end.
uint32_t CInstructionIndex::OperandKey(const char* operand) {
  uint32_t key = 0;
  for (int depth = 0; depth < kKeyDepth && operand[depth] != '\0'; ++depth)
    key |= static_cast<uint32_t>(AsciiUpper(operand[depth])) << (8 * depth);
  return key;
}

CInstructionIndex::Cursor CInstructionIndex::Candidates(const char* mnemonic, int length,
                                                        const char* operand) const {
  const int group = FindGroup(mnemonic, length);
  if (group < 0) {
    Cursor none;
    none.index_ = this;
    return none;
  }
  return CandidatesOf(group, OperandKey(operand));
}

CInstructionIndex::Cursor CInstructionIndex::CandidatesOf(int group, uint32_t operandKey) const {
  Cursor cursor;
  cursor.index_ = this;
  const int deepest = groups_[group].deepest;
  const uint32_t depths = groups_[group].depths;
  for (int depth = 0;; ++depth) {
    if (depths & (1u << depth)) {
      const uint32_t prefix = depth == kKeyDepth ? operandKey : operandKey & ((1u << (8 * depth)) - 1);
      int chain = FindChain(ChainKey(group, depth, prefix));
      if (chain >= 0) cursor.chains_[cursor.chainCount_++] = chains_[chain].first;
    }
    // A prefix never holds a NUL, so no entry is filed deeper than the text.
    if (depth == deepest || ((operandKey >> (8 * depth)) & 0xFFu) == 0) break;
  }
  return cursor;
}

// The cache holds no list for the statement's key: one is drained from its
// cursor, which reads the mnemonic and the operand upper-cased.
CInstructionIndex::List* CInstructionIndex::ListAnew(const Statement& statement) const {
  List& list = lists_.Put({statement.mnemonicKey, statement.operandKey});
  const int group = FindGroup(statement.mnemonic, statement.length);
  if (group < 0) return &list;
  Cursor cursor = CandidatesOf(group, OperandKey(statement.operand));
  for (int entry = cursor.Next(); entry >= 0; entry = cursor.Next()) {
    if (list.count == List::kCapacity) {
      list.count = ListCache::kTooLong;
      return nullptr;
    }
    list.entries[list.count++] = static_cast<int16_t>(entry);
  }
  return &list;
}
