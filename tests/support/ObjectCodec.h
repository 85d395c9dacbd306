// The tests' own reading and writing of object files (layout in
// format/ObjectFormat.h), kept apart from both programs so that a test does
// not check a program with the program's own code: fields written one by one
// (also malformed ones, for the linker's reader), a builder of well-formed
// objects, and a parser for what the real Veskasm wrote.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vesk::test {

// --- Fields, one at a time ---

// A u16 field, low byte first.
std::string U16(int value);

// A name field: the length byte, the characters and the 0 terminator.
std::string NameField(const std::string& name);

// A code section of `size` zero bytes, with its size field.
std::string CodeOf(int size);

// `count` copies of `part` one after the other.
std::string Repeat(const std::string& part, int count);

// The sections after the code, each with its count; the defaults are empty.
std::string Object(const std::string& code, const std::string& relocations = U16(0),
                   const std::string& externals = U16(0), const std::string& publics = U16(0),
                   const std::string& lines = U16(0));

// A 4-byte signed field, low byte first.
std::string S32(long value);

// A section after the line records: tag (prefix and kind), version, count
// and the records as given.
std::string SectionBytes(char kind, int count, const std::string& records, int version = 1);

// Flags of a symbol record.
inline constexpr int kLabel = 0x01, kPublic = 0x02, kLocal = 0x04, kRelocatable = 0x08, kExternalBased = 0x10;

// A symbol record: name, value, flags, then the parent of a local name and
// the external symbol of a constant based on one.
std::string SymbolRecordBytes(const std::string& name, long value, int flags, const std::string& parent = "",
                              const std::string& external = "");

// --- Well-formed objects ---

class ObjectBuilder {
 public:
  ObjectBuilder& Code(std::vector<int> bytes);
  ObjectBuilder& Fill(int count, int byte = 0);
  ObjectBuilder& Reloc(int offset);
  ObjectBuilder& External(const std::string& name, std::vector<int> references);
  ObjectBuilder& Public(const std::string& name, int value);
  ObjectBuilder& Line(int line, int offset);
  // A record of the symbol section, which the object then carries; a public
  // label is entered in the public symbols too.
  ObjectBuilder& Symbol(const std::string& name, long value, int flags, const std::string& parent = "",
                        const std::string& external = "");
  ObjectBuilder& Label(const std::string& name, int offset, bool isPublic = false);
  ObjectBuilder& LocalLabel(const std::string& parent, const std::string& local, int offset);
  // Bytes appended after the sections, as they are.
  ObjectBuilder& Trailer(const std::string& bytes);
  int CodeSize() const { return static_cast<int>(code_.size()); }

  // The object file's bytes.
  std::string Bytes() const;

 private:
  std::string code_;
  std::vector<int> relocs_;
  std::vector<std::pair<std::string, std::vector<int>>> externals_;
  std::vector<std::pair<std::string, int>> publics_;
  std::vector<std::pair<int, int>> lines_;
  std::string symbolRecords_;
  int symbolCount_ = 0;
  std::string trailer_;
};

// --- Reading an object ---

struct ObjectExternal {
  std::string name;
  std::vector<int> references;  // code offsets of the 16-bit operands
};

struct ObjectPublic {
  std::string name;
  int value = 0;
};

struct ObjectLine {
  int line = 0;
  int offset = 0;
};

// A record of the symbol section.
struct ObjectSymbol {
  std::string name;      // as written; the local part for a local name
  int32_t value = 0;
  int flags = 0;
  std::string parent;    // for a local name
  std::string external;  // for a constant based on an external symbol
};

// A record of the reference section.
struct ObjectReference {
  int kind = 0;
  int offset = 0;
  int value = 0;
  std::string external;  // the external symbol's name, "" for a local address
};

struct ObjectContents {
  std::vector<uint8_t> code;
  std::vector<int> localRelocations;
  std::vector<ObjectExternal> externals;
  std::vector<ObjectPublic> publics;
  std::vector<ObjectLine> lines;
  std::size_t lineRecordsEnd = 0;  // bytes of the file through the last line record
  std::string sections;            // the bytes after the last line record
  bool hasSymbolSection = false;   // the first section is the symbol section
  std::size_t symbolSectionEnd = 0;  // bytes of the file through the symbol section
  std::vector<ObjectSymbol> symbols;
  // The reference section right after the symbol section, when it is
  // whole and valid (else empty; the linker's tests read damaged ones).
  std::vector<ObjectReference> references;

  // The public symbol's value, or -1 when the object has no such symbol.
  int PublicValue(const std::string& name) const;
};

// Fills `out` from the bytes of an object file. False when the bytes end
// early. What follows the last line record is kept whole in `sections`; a
// symbol section there is also read into `symbols`, a reference section
// after it into `references`.
bool ParseObject(const std::string& bytes, ObjectContents& out);

// The object through its last line record, without its sections. The
// whole text when it is no object.
std::string ThroughLineRecords(const std::string& bytes);

// The sections that follow the symbol section (the reference section, when
// the object has one); empty when there are none or the bytes are no object.
std::string AfterSymbolSection(const std::string& bytes);

}  // namespace vesk::test
