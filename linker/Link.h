// Vesklink's state and operations: loading of object files, placement in
// ROM banks, symbol resolution, relocation and the ROM image.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FileHolder.h"
#include "ObjectFormat.h"

// The side files a link may write beside the image; null when not asked for.
struct LinkOptions {
  const char* symbolPath = nullptr;
  const char* mapPath = nullptr;
  // The header fields are written even over the first object's code, for
  // an image that has no header (--overwrite-header).
  bool overwriteHeader = false;
  bool quiet = false;  // -q, --quiet: only the failure lines, no progress lines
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
  // Where a selected bank appears to the CPU.
  static constexpr int kWindowBase = 0x4000;
  static constexpr int kWindowEnd = 0x8000;
  // An object's bank request when it has no bank section.
  static constexpr int kNoRequest = -1;

  // Loads every object, opens the target and builds the image, then writes
  // the side files that `options` names. True only when the image and every
  // side file were written completely.
  bool Run(const char* targetPath, const char* const* objectPaths, int objectPathCount,
           const LinkOptions& options = {});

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

  // A name kept in an object's name pool: its first character and length.
  struct PooledName {
    std::uint32_t at = 0;
    std::uint8_t length = 0;
  };

  // A label or constant of an object: from its symbol section, or, for an
  // object without one, from its public symbols.
  struct SymbolRecord {
    PooledName name;      // as written; the local part for a local name
    PooledName parent;    // the top-level label of a local name
    PooledName external;  // the external symbol a constant is based on
    std::int32_t value = 0;
    std::uint8_t flags = 0;  // vesk::objfmt::kSymbol...
  };

  // One loaded object file; every table is sized from the counts the file
  // declares.
  struct ObjectRecord {
    const char* path = "";
    int index = 0;  // on the command line, from 0
    std::vector<std::uint8_t> code;
    std::vector<std::uint16_t> localRelocations;
    std::vector<ExternalSymbol> externals;
    std::vector<PublicSymbol> publics;
    std::vector<Reference> references;  // the reference section, if any
    std::vector<SymbolRecord> symbols;
    std::vector<char> names;  // the characters of the symbols' names
    bool hasSymbolSection = false;
    // Where the line records lie in the file, and how many there are. They
    // say where each instruction begins, which tells a call's operand from
    // data; they are read from the file only for a word that may be a call
    // into bank 0's window, so a link without one never holds them (a pipe,
    // which cannot be read again, keeps them from loading).
    std::size_t lineRecordsAt = 0;
    int lineCount = 0;
    mutable std::vector<std::uint8_t> lineRecords;  // 4 bytes each, once read
    mutable bool lineRecordsRead = false;
    int requestedBank = kNoRequest;  // from the bank section
    int offset = 0;  // of the first code byte within its bank
    int bank = 0;
    // For an object without a request that did not fit in what was left of
    // a bank: that bank and its free bytes then; -1 otherwise.
    int passedBank = -1;
    int passedFree = 0;

    // Added to the offsets of this object's labels for every plain use: in
    // an object that names bank N >= 1 they are the CPU's addresses.
    int Window() const { return requestedBank >= 1 ? kWindowBase : 0; }
    bool StartsInstruction(int at) const;
    void ReadLineRecords() const;

    std::string_view Name(const PooledName& name) const {
      return std::string_view(names.data() + name.at, name.length);
    }
  };

  // A reference that the resolver rewrote in a way worth showing in the map.
  struct LinkedReference {
    // "far": a call, jump or load turned into its far form; "word": a plain
    // 16-bit operand or data word; "high" / "low": a byte of the address.
    const char* kind = "";
    int object = 0;         // index of the referencing object
    int bank = 0;           // of the referencing instruction
    int address = 0;        // CPU address of the referencing instruction
    SymbolName symbol;
    int symbolBank = 0;
    int symbolAddress = 0;  // CPU address of the symbol
  };

  struct PublicEntry {
    SymbolName name;
    int address = 0;  // offset in its bank, as the far forms carry it
    int bank = 0;
    int window = 0;   // its object's Window()
    int Plain() const { return address + window; }
  };

  using Bank = std::array<std::uint8_t, kBankSize>;

  // Console output.
  void Error(const char* format, const char* argument);
  void Info(const char* format, const char* argument);

  // Loading and validation (ObjectReader.cpp). Every read that fails sets
  // the reason in the bytes it reads (ObjectBytes::Invalid); ReadObject
  // returns it, and the refusal line shows it after the path.
  bool LoadObjects(const char* const* objectPaths, int objectPathCount);
  // The bytes of one object file, read whole, and the position of the next
  // field. A read that asks for more than is left takes the rest and marks
  // the end as reached, as a stream read would.
  struct ObjectBytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    bool ended = false;
    char reason[200] = {};  // why the object is refused; "" until a check refuses it
    // Whether the file can be opened and read again for its line records.
    bool rereadable = true;
    std::size_t Left() const { return size - at; }
    // The next `count` bytes, or null (and the end reached) when fewer are left.
    const unsigned char* Take(std::size_t count);
    // Sets the reason the object is refused; false, so that a failing read
    // can return it.
    bool Invalid(const char* format, ...) __attribute__((format(printf, 2, 3)));
  };
  // Reads one object; null when it is valid, else the reason it is refused
  // ("" when there is nothing more to say), which lives in `in`.
  const char* ReadObject(ObjectBytes& in, ObjectRecord& object);
  bool ReadObjectFields(ObjectBytes& in, ObjectRecord& object);
  bool ReadCount(ObjectBytes& in, const char* what, int capacity, int& count, const char* inside = nullptr);
  bool ReadWordOffsets(ObjectBytes& in, int count, int codeSize, std::vector<std::uint16_t>& offsets,
                       const char* what, const char* inside);
  bool ReadNameField(ObjectBytes& in, const char*& characters, int& stored, int& length, const char* inside);
  bool RefuseNameField(ObjectBytes& in, const char* inside);
  bool ReadName(ObjectBytes& in, SymbolName& name, const char* inside);
  bool ReadPooledName(ObjectBytes& in, ObjectRecord& object, PooledName& name, const char* inside);
  bool ReadSections(ObjectBytes& in, ObjectRecord& object);
  bool ReadSectionPrefix(ObjectBytes& in, bool& present);
  bool ReadReferenceSection(ObjectBytes& in, ObjectRecord& object, int count);
  bool ReadBankSection(ObjectBytes& in, ObjectRecord& object, int count);
  bool ReadSymbolSection(ObjectBytes& in, ObjectRecord& object, int count);
  bool ReadSymbolRecord(ObjectBytes& in, ObjectRecord& object, SymbolRecord& symbol);
  bool SkipSymbolRecord(ObjectBytes& in, int codeSize);
  static bool SymbolFlagsValid(const SymbolRecord& symbol, int codeSize);
  bool CheckSymbolFlags(ObjectBytes& in, const ObjectRecord& object, const SymbolRecord& symbol);
  static PooledName Pool(ObjectRecord& object, const char* characters, int length);
  static void SymbolsFromPublics(ObjectRecord& object);

  // Placement, public table and resolution (Placement.cpp). Build is true
  // when the image was written.
  bool Build(std::FILE* target);
  void AllocatePublicTable();
  bool PlaceAllObjects();
  // Placement (Banks.cpp): every object's bank and offset, before any byte
  // is copied. `fill` holds, per bank, the bytes taken from its start.
  using BankFill = std::array<int, kMaxBanks>;
  bool CheckBankRequests();
  bool RefuseFullBank(int bank, int needed, int free);
  void PlaceRequestedObjects(BankFill& fill);
  bool PlaceOtherObjects(BankFill& fill);
  bool OpenBanks(const BankFill& fill);
  void PlaceObject(ObjectRecord& object);
  void RelocateBankedWords(const ObjectRecord& object, Bank& buffer, int base);
  struct WindowTally;
  void TallyOutsideWindow(const ObjectRecord& object, int relocation, WindowTally& tally) const;
  void ReportOutsideWindow(const ObjectRecord& object, const Bank& buffer, const WindowTally& tally);
  void AddPublic(const SymbolName& name, int address, int bank, int window);
  int FindPublic(const SymbolName& name) const;
  std::size_t FindSlot(const SymbolName& name) const;
  bool ResolveAllObjects();
  bool ResolveExternal(const ObjectRecord& object, const ExternalSymbol& external, std::uint8_t& refused);
  void ResolveReferences(const ObjectRecord& object, std::vector<std::uint8_t>& refused);
  void PatchLocalBytes(const ObjectRecord& object);
  bool CheckFarReferences(const ObjectRecord& object, const ExternalSymbol& external);
  void PatchFarReference(const ObjectRecord& object, int reference, const ExternalSymbol& external,
                         const PublicEntry& symbol);
  void ListReference(const char* kind, const ObjectRecord& object, int position, const SymbolName& name,
                     const PublicEntry& symbol);
  // The checks of references that stay plain (Banks.cpp); true when the
  // word may be written.
  bool CheckFarReach(const ObjectRecord& object, const ExternalSymbol& external, const PublicEntry& symbol);
  bool CheckPlainWord(const ObjectRecord& object, int reference, int resolved, const SymbolName& name,
                      const PublicEntry& symbol, std::uint8_t& refused);
  void RefuseOtherBank(bool word, const ObjectRecord& object, const SymbolName& name,
                       const PublicEntry& symbol);
  bool IsCallOrJump(const ObjectRecord& object, int operand) const;
  void ErrorText(const std::string& text);
  void AllocateReferenceList();
  static void AddWord(Bank& bank, int position, int value);

  // The ROM image (ImageWriter.cpp).
  bool WriteImage(std::FILE* target);
  bool HeaderFieldsFree();
  void CompleteHeader(int sizeCode, int imageBanks);
  std::uint32_t GlobalChecksum(int imageBanks) const;
  bool WriteBanks(std::FILE* target, int imageBanks) const;

  // The side files (SymbolFileWriter.cpp, MapWriter.cpp), written after the
  // image from the placed objects.
  bool WriteSymbolFile(std::FILE* file) const;
  bool WriteMap(std::FILE* file) const;
  // One placed address label, for the sorted listings.
  struct PlacedLabel {
    int bank = 0;
    int address = 0;  // CPU address
    int object = 0;
    int symbol = 0;   // index into the object's symbols
  };
  std::vector<PlacedLabel> SortedLabels() const;
  std::string DisplayName(const ObjectRecord& object, const SymbolRecord& symbol) const;
  static int CpuAddress(int bank, int offset);
  const char* ImageName() const;
  int BankUse(int bank) const;
  void WriteMapSummary(std::FILE* file) const;
  void WriteMapBanks(std::FILE* file, const std::vector<PlacedLabel>& labels) const;
  void WriteMapPlacement(std::FILE* file, const ObjectRecord& object) const;
  void WriteMapConstants(std::FILE* file) const;
  void WriteMapReferences(std::FILE* file) const;

  // Run's target and side files (Link.cpp).
  bool CheckTarget(const char* targetPath, const char* const* objectPaths, int objectPathCount);
  bool CheckSideFile(const char* path, const char* what, const char* targetPath,
                     const char* const* objectPaths, int objectPathCount, const char* otherSide);
  bool WriteSideFile(const char* path, const char* what, bool (CLink::*writer)(std::FILE*) const);

  const char* imagePath = "";  // the target, for messages
  bool overwriteHeader = false;  // LinkOptions::overwriteHeader of the run
  bool quiet = false;            // LinkOptions::quiet of the run
  std::vector<std::unique_ptr<ObjectRecord>> objects;
  std::vector<PublicEntry> publicTable;  // capacity reserved once
  std::vector<std::int32_t> publicIndex;  // hash slots: entry index or -1
  std::vector<std::unique_ptr<Bank>> banks;
  std::vector<LinkedReference> linkedReferences;  // in resolution order; capacity reserved once
  int lastBank = 0;  // the highest bank that holds an object
  int imageBankCount = 0;  // banks in the image, filler banks included
  bool keepSymbols = true;  // the symbol records are kept for --sym or --map
  bool errorFlag = false;
  bool publicLimitReported = false;
};
