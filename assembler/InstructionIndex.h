// CInstructionIndex: the instruction table's entries by mnemonic and by the
// literal characters their operand format begins with, so that matching a
// statement tries only the few entries that can fit its operand text.
//
// What it keeps equal: an entry fits an operand text only when the literal
// characters of its format before the first placeholder (its literal
// prefix) equal the operand's first characters upper-cased, one by one. The
// index files every entry under its mnemonic and the first kKeyDepth
// characters of that prefix (all of it when it is shorter). The candidates
// of an operand are the entries filed under its own first 0, 1, ...,
// kKeyDepth characters, handed out in file order: every entry that can fit
// is among them, and the caller still walks each candidate's whole format,
// so the first entry that fits is the one a scan of the whole table finds.
#pragma once

#include <cstdint>

class CInstructionIndex {
 public:
  static constexpr int kEntries = 600;  // entries of the table at most
  static constexpr int kKeyDepth = 4;   // prefix characters in a key

  // The candidates of one operand text, in file order.
  class Cursor {
   public:
    int Next();  // the next candidate's entry index, or -1
   private:
    friend class CInstructionIndex;
    const CInstructionIndex* index_ = nullptr;
    int chains_[kKeyDepth + 1] = {};  // per prefix length: the chain's next entry, or -1
    int chainCount_ = 0;
  };

  void Clear();
  // Files entry `entry`; entries arrive in file order, numbered from 0.
  void Add(int entry, const char* mnemonic, int mnemonicLength, const char* format);
  // Whether any entry has this mnemonic (compared without regard to case).
  bool Knows(const char* mnemonic, int length) const { return FindGroup(mnemonic, length) >= 0; }
  // The entries of `mnemonic` that can fit `operand` (leading blanks skipped).
  Cursor Candidates(const char* mnemonic, int length, const char* operand) const;

 private:
  // The entries of one mnemonic: its text (the first entry's), the longest
  // prefix it is filed under, and which prefix lengths it has chains for
  // (bit d for length d).
  struct Group {
    const char* mnemonic;
    int32_t length;
    int32_t deepest;
    uint32_t depths;
  };
  // One chain of entries in file order: first and last entry.
  struct Chain {
    uint64_t key;
    int32_t first;
    int32_t last;
  };
  static constexpr int kSlotBits = 11;
  static constexpr int kSlots = 1 << kSlotBits;  // over 3 times kEntries

  // The cursors that the probes made, by mnemonic and operand prefix.
  //
  // What it keeps equal: the candidates of an operand depend only on its
  // mnemonic and on its first characters, upper-cased, up to the group's
  // deepest prefix length or the operand's end; the key holds the
  // mnemonic's characters (at most kMnemonicKey of them) and the operand's
  // first kKeyDepth, upper-cased, so a cached cursor was made by the probes
  // for the same mnemonic and the same prefix. The index does not change
  // between loads (Clear and Add empty the cache).
  class CursorCache {
   public:
    static constexpr int kMnemonicKey = 8;  // a longer mnemonic is not cached
    struct Key {
      uint64_t mnemonic;  // 0 for an empty slot: a mnemonic has a character
      uint32_t operand;
      bool operator==(const Key&) const = default;
    };
    void Clear();
    const Cursor* Find(const Key& key) const;
    void Put(const Key& key, const Cursor& cursor);

   private:
    static constexpr int kSlotBits = 9;
    struct Slot {
      Key key;
      Cursor cursor;
    };
    static uint32_t SlotOf(const Key& key);
    Slot slots_[1 << kSlotBits] = {};
    // Whether a slot may be in use. Every member starts at zero, so that the
    // assembler that holds the cache stays in zeroed storage.
    bool used_ = false;
  };

  int FindGroup(const char* mnemonic, int length) const;
  int GroupAtOrAfter(uint32_t& slot, const char* mnemonic, int length) const;
  int AddGroup(const char* mnemonic, int length);
  int FindChain(uint64_t key) const;
  static uint32_t ChainSlot(uint64_t key);
  static uint64_t ChainKey(int group, int depth, uint32_t prefix);

  Group groups_[kEntries] = {};
  int32_t groupCount_ = 0;
  int32_t groupSlots_[kSlots] = {};  // group index + 1, 0 for a free slot
  Chain chains_[kEntries] = {};
  int32_t chainCount_ = 0;
  int32_t chainSlots_[kSlots] = {};   // chain index + 1, 0 for a free slot
  int32_t nextInChain_[kEntries] = {};  // entry index + 1, 0 at the chain's end
  mutable CursorCache cursors_;
};
