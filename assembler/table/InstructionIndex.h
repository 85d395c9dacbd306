// CInstructionIndex: the instruction table's entries by mnemonic and by the
// literal characters their operand format begins with, so that matching a
// statement tries only the few entries that can fit its operand text.
//
// What it keeps equal: an entry fits an operand text only when the literal
// characters of its format before the first placeholder (its literal
// prefix) equal the operand's first characters upper-cased, one by one. The
// index files every entry under its mnemonic and the first kKeyDepth
// characters of that prefix (all of it when it is shorter: the entry's
// keyed length). The candidates of an operand are the entries filed under
// its own first 0, 1, ..., kKeyDepth characters, handed out in file order:
// every entry that can fit is among them, and the caller still walks each
// candidate's format past its keyed length (the characters before it are
// equal by the filing), so the first entry that fits is the one a scan of
// the whole table finds.
#pragma once

#include <cstddef>
#include <cstdint>

class CInstructionIndex {
 public:
  static constexpr int kEntries = 600;  // entries of the table at most
  static constexpr int kKeyDepth = 4;   // prefix characters in a key
  static constexpr int kMnemonicKey = 8;  // mnemonic characters in a key; a longer one has none

  // A statement as the index reads it: the mnemonic (the text up to the
  // first blank, leading blanks skipped), the operand text (after the
  // blanks that follow), and the characters of both as they stand, the
  // first in the low byte: the key its candidates are kept under. The
  // mnemonic is empty for a blank text.
  struct Statement {
    const char* mnemonic;
    const char* operand;
    int32_t length;        // of the mnemonic
    uint64_t mnemonicKey;  // 0 when the mnemonic is longer than kMnemonicKey
    uint64_t operandKey;  // the first kKeyDepth characters, or all up to the end
  };
  static Statement Split(const char* text) {
    Statement statement;
    const char* p = text;
    while (*p == ' ') ++p;
    statement.mnemonic = p;
    uint64_t key = 0;
    for (int shift = 0; *p != '\0' && *p != ' '; ++p, shift += 8) {
      if (shift == 8 * kMnemonicKey) {
        while (*p != '\0' && *p != ' ') ++p;
        key = 0;
        break;
      }
      key |= static_cast<uint64_t>(static_cast<unsigned char>(*p)) << shift;
    }
    statement.length = static_cast<int32_t>(p - statement.mnemonic);
    statement.mnemonicKey = key;
    while (*p == ' ') ++p;
    statement.operand = p;
    uint64_t operandKey = 0;
    for (int depth = 0; depth < kKeyDepth && p[depth] != '\0'; ++depth)
      operandKey |= static_cast<uint64_t>(static_cast<unsigned char>(p[depth])) << (8 * depth);
    statement.operandKey = operandKey;
    return statement;
  }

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

  // The candidates of one statement when they are few, as a list.
  struct List {
    static constexpr int kCapacity = 12;
    int16_t entries[kCapacity];
    int16_t count;
  };

  void Clear();
  // The characters of an entry that its filing compares, as the loader
  // reads them off its line: the mnemonic's characters as a Statement keys
  // them (0 when it is longer than kMnemonicKey), and the keyed length (the
  // format's characters before its first placeholder, at most kKeyDepth)
  // with those characters, the first in the low byte.
  struct Filing {
    uint64_t mnemonicKey;
    int32_t keyedLength;
    uint32_t prefix;
  };
  // Files entry `entry`; entries arrive in file order, numbered from 0.
  // Returns the entry's keyed length (the candidates' first characters
  // equal the operand's that far), 0 for an entry it could not file.
  int Add(int entry, const char* mnemonic, int mnemonicLength, const Filing& filing);
  // Whether any entry has this mnemonic (compared without regard to case).
  bool Knows(const char* mnemonic, int length) const { return FindGroup(mnemonic, length) >= 0; }
  // The entries of `mnemonic` that can fit `operand` (leading blanks skipped).
  Cursor Candidates(const char* mnemonic, int length, const char* operand) const;
  // The candidates of the statement listed, the ones Candidates hands out;
  // null when the mnemonic has no key or they are more than a list holds
  // (the caller walks a Cursor then). Valid until the next call.
  List* Listed(const Statement& statement) const {
    if (statement.mnemonicKey == 0) return nullptr;
    List* kept = lists_.Find({statement.mnemonicKey, statement.operandKey});
    if (kept == nullptr) return ListAnew(statement);
    return kept->count == ListCache::kTooLong ? nullptr : kept;
  }

 private:
  // The entries of one mnemonic: its text (the first entry's), the longest
  // prefix it is filed under, and which prefix lengths it has chains for
  // (bit d for length d).
  struct Group {
    const char* mnemonic;
    uint64_t key;  // the first entry's Filing::mnemonicKey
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

  // The candidate lists that the probes made, by mnemonic and operand prefix.
  //
  // What it keeps equal: the candidates of an operand depend only on its
  // mnemonic and on its first characters, upper-cased, up to the group's
  // deepest prefix length or the operand's end; the key holds the
  // mnemonic's characters (at most kMnemonicKey of them) and the operand's
  // first kKeyDepth as they stand, which decide the upper-cased ones, so a
  // cached list was drained from the cursor of the same mnemonic and the
  // same prefix (texts that differ in case only are kept apart). A list of
  // more candidates than it holds is kept as too long, never cut short. The
  // index does not change between loads (Clear and Add empty the cache).
  class ListCache {
   public:
    struct Key {
      uint64_t mnemonic;  // 0 for an empty slot: a mnemonic has a character
      uint64_t operand;
      bool operator==(const Key&) const = default;
    };
    static constexpr int32_t kTooLong = -1;  // the count of a list that did not fit
    void Clear() {
      if (used_) Empty();  // the table's entries arrive one by one: mostly nothing to clear
    }
    // The key's list, or null when it is not kept.
    List* Find(const Key& key) {
      Slot* bucket = &slots_[BucketIndex(key) * kWays];
      for (int way = 0; way < kWays; ++way)
        if (bucket[way].key == key) return &bucket[way].list;
      return nullptr;
    }
    // The list to fill for the key, in a free slot of its bucket, else in
    // place of the one kept longest there.
    List& Put(const Key& key);

   private:
    void Empty();
    // A key is kept in one bucket of kWays slots, so that keys whose
    // hashes meet do not keep driving each other out.
    static constexpr int kBucketBits = 8;
    static constexpr int kWays = 4;
    struct Slot {
      Key key;
      List list;
    };
    static uint32_t BucketIndex(const Key& key) {
      // Multiplicative hashing: the top bits of the product mix every bit of the key.
      const uint64_t mixed = (key.mnemonic ^ (key.operand << 23)) * 0x9E3779B97F4A7C15ull;
      return static_cast<uint32_t>(mixed >> (64 - kBucketBits));
    }
    Slot slots_[(1 << kBucketBits) * kWays] = {};
    // Whether a slot may be in use. Every member starts at zero, so that the
    // assembler that holds the cache stays in zeroed storage.
    bool used_ = false;
  };

  int FindGroup(const char* mnemonic, int length) const;
  int GroupAtOrAfter(uint32_t& slot, const char* mnemonic, int length) const;
  int AddGroup(const char* mnemonic, int length, uint64_t key);
  int FindChain(uint64_t key) const;
  static uint32_t ChainSlot(uint64_t key);
  static uint64_t ChainKey(int group, int depth, uint32_t prefix);
  Cursor CandidatesOf(int group, uint32_t operandKey) const;
  List* ListAnew(const Statement& statement) const;
  static uint32_t OperandKey(const char* operand);

  Group groups_[kEntries] = {};
  int32_t groupCount_ = 0;
  int32_t groupSlots_[kSlots] = {};  // group index + 1, 0 for a free slot
  Chain chains_[kEntries] = {};
  int32_t chainCount_ = 0;
  int32_t chainSlots_[kSlots] = {};   // chain index + 1, 0 for a free slot
  int32_t nextInChain_[kEntries] = {};  // entry index + 1, 0 at the chain's end
  mutable ListCache lists_;
};
