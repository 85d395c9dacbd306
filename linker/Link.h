// Vesklink's state and operations: loading of object files, placement in
// ROM banks, symbol resolution, relocation and the ROM image.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "ObjectFormat.h"

// Owns one open stdio stream and closes it when it goes out of scope.
class CFileHolder {
 public:
  CFileHolder() = default;
  explicit CFileHolder(std::FILE* file) : file(file) {}
  ~CFileHolder();
  CFileHolder(const CFileHolder&) = delete;
  CFileHolder& operator=(const CFileHolder&) = delete;

  std::FILE* Get() const { return file; }
  bool IsOpen() const { return file != nullptr; }
  // Closes the stream; true when every buffered byte reached the file.
  bool Close();

 private:
  std::FILE* file = nullptr;
};

class CLink {
 public:
  static constexpr int kMaxObjects = 256;
  static constexpr int kMaxPublicSymbols = 65535;
  static constexpr int kMaxBanks = 128;
  static constexpr int kBankSize = vesk::objfmt::kCodeCapacity;
  // External symbols one object may list: the linker keeps one list more
  // than the assembler can fill.
  static constexpr int kExternalCapacity = 512;
  static constexpr unsigned char kFillByte = 0xFF;

  // Loads every object, opens the target and builds the image. True only
  // when the image was written completely.
  bool Run(const char* targetPath, const char* const* objectPaths, int objectPathCount);

 private:
  // A symbol name as read from an object file: its characters up to the
  // first 0 byte, at most 63 of them, kept NUL-terminated.
  struct SymbolName {
    std::array<char, vesk::objfmt::kNameMaxLength + 1> text{};
    int length = 0;
    bool Equals(const SymbolName& other) const;
  };

  struct ExternalSymbol {
    SymbolName name;
    std::vector<std::uint16_t> references;
  };

  // A record of the reference section (layout in ObjectFormat.h).
  struct Reference {
    int kind = 0;
    int offset = 0;
    int value = 0;
    int symbol = 0;  // index into the object's externals, or kReferenceLocal
  };

  struct PublicSymbol {
    SymbolName name;
    int value = 0;
  };

  // One loaded object file; every table is sized from the counts the file
  // declares.
  struct ObjectRecord {
    std::vector<std::uint8_t> code;
    std::vector<std::uint16_t> localRelocations;
    std::vector<ExternalSymbol> externals;
    std::vector<PublicSymbol> publics;
    std::vector<Reference> references;  // the reference section, if any
    int index = 0;   // in command-line order
    int offset = 0;  // of the first code byte within its bank
    int bank = 0;
  };

  // Every reference the resolution patched, in the order it did, for the
  // map: the object (index in command-line order), the code offset, the
  // symbol ("" for a local address) and the form.
  enum class ResolvedKind { kPlain, kFar, kPlainWord, kHighByte, kLowByte };
  struct ResolvedReference {
    int object = 0;
    int offset = 0;
    SymbolName symbol;
    ResolvedKind kind = ResolvedKind::kPlain;
  };

  struct PublicEntry {
    SymbolName name;
    int address = 0;
    int bank = 0;
  };

  using Bank = std::array<std::uint8_t, kBankSize>;

  // Console output.
  void Error(const char* format, const char* argument);
  void Info(const char* format, const char* argument);

  // Loading and validation (ObjectReader.cpp).
  bool LoadObjects(const char* const* objectPaths, int objectPathCount);
  bool ReadObject(std::FILE* file, ObjectRecord& object);
  static bool ReadName(std::FILE* file, SymbolName& name);
  bool ReadSections(std::FILE* file, ObjectRecord& object);
  bool ReadReferenceSection(std::FILE* file, ObjectRecord& object);
  bool Refuse(const char* reason);
  bool Refuse(const char* format, int number);

  // Placement, public table and resolution (Placement.cpp). Build is true
  // when the image was written.
  bool Build(std::FILE* target);
  void AllocatePublicTable();
  bool PlaceAllObjects();
  bool OpenBank(int bank);
  void FillBankTail(int bank, int fill);
  void PlaceObject(ObjectRecord& object, int offset, int bank);
  void AddPublic(const SymbolName& name, int address, int bank);
  int FindPublic(const SymbolName& name) const;
  std::size_t FindSlot(const SymbolName& name) const;
  bool ResolveAllObjects();
  bool ResolveExternal(const ObjectRecord& object, const ExternalSymbol& external);
  void ResolveReferences(const ObjectRecord& object);
  static ResolvedKind ByteKind(int kind);
  void PatchLocalBytes(const ObjectRecord& object);
  void NoteResolved(const ObjectRecord& object, int offset, const SymbolName& symbol, ResolvedKind kind);
  bool CheckFarReferences(const ObjectRecord& object, const ExternalSymbol& external);
  void PatchFarReference(const ObjectRecord& object, int reference, const PublicEntry& symbol);
  static void AddWord(Bank& bank, int position, int value);

  // The ROM image (ImageWriter.cpp).
  bool WriteImage(std::FILE* target);
  void CompleteHeader(int sizeCode, int imageBanks);
  std::uint32_t GlobalChecksum(int imageBanks) const;
  bool WriteBanks(std::FILE* target, int imageBanks) const;

  const char* imagePath = "";  // the target, for messages
  std::vector<std::unique_ptr<ObjectRecord>> objects;
  std::vector<PublicEntry> publicTable;  // capacity reserved once
  std::vector<std::int32_t> publicIndex;  // hash slots: entry index or -1
  std::vector<std::unique_ptr<Bank>> banks;
  int lastBank = 0;
  std::vector<ResolvedReference> resolvedReferences;  // capacity reserved once per link
  // Why the reference reader refused the last object ("" when it did not);
  // the refusal line does not show it yet.
  std::array<char, 128> invalidReason{};
  bool errorFlag = false;
  bool publicLimitReported = false;
};
