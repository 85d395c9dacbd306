// CInstruction: the instruction table read from veskinstr.tab, and the
// matching, sizing and encoding of instruction statements against it.
#pragma once

#include <cstdint>

struct InstructionEntry {
  char mnemonic[1024];
  char format[1024];   // literals and the placeholders '*', '!' and '@'
  uint8_t opcode[8];   // in file order; emitted last byte first
  int32_t size;        // opcode bytes plus operand bytes, 1..8
  int32_t opcodeCount;
};

class CInstruction {
 public:
  static constexpr int kCapacity = 600;
  static constexpr int kLineMax = 1023;

  void LoadTable(const char* path);

  // Index of the first entry that fits the statement, or -1 (errors 404 and
  // 405 for a statement that is not empty). `argumentOut` (1024 bytes, may
  // be null) receives the text captured by the entry's last placeholder.
  int Match(const char* statement, char* argumentOut);
  // First pass: the statement's length in bytes, the bank byte included.
  int Size(const char* statement, char* argumentOut);
  // Second pass: emits the statement; returns the number of bytes emitted.
  int Encode(const char* statement);

  int Count() const { return count_; }
  const InstructionEntry& Entry(int i) const { return entries_[i]; }
  void Clear();

 private:
  bool ParseLine(char* line, InstructionEntry& entry);
  bool Encodable(const InstructionEntry& entry) const;
  void Append(const InstructionEntry& entry);
  int FirstWithMnemonic(const char* mnemonic, int length) const;
  static bool HasFarForm(const InstructionEntry& entry);
  static bool TakesBankByte(const InstructionEntry& entry, bool operandNamesExternal);
  static bool EncodeWordOperand(const InstructionEntry& entry, const char* argument, int32_t operandOffset);

  InstructionEntry entries_[kCapacity];  // only the first count_ are read
  int32_t count_ = 0;
  // Entries by mnemonic, in file order: a hash of the upper-cased mnemonic
  // to its first entry (index + 1), and a chain to the next entry with the
  // same mnemonic (index + 1, 0 at the end).
  static constexpr int kIndexSize = 2048;
  int32_t firstByMnemonic_[kIndexSize] = {};
  int32_t nextSameMnemonic_[kCapacity] = {};
};
