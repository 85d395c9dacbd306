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

// --- Well-formed objects ---

class ObjectBuilder {
 public:
  ObjectBuilder& Code(std::vector<int> bytes);
  ObjectBuilder& Fill(int count, int byte = 0);
  ObjectBuilder& Reloc(int offset);
  ObjectBuilder& External(const std::string& name, std::vector<int> references);
  ObjectBuilder& Public(const std::string& name, int value);
  ObjectBuilder& Line(int line, int offset);
  int CodeSize() const { return static_cast<int>(code_.size()); }

  // The object file's bytes.
  std::string Bytes() const;

 private:
  std::string code_;
  std::vector<int> relocs_;
  std::vector<std::pair<std::string, std::vector<int>>> externals_;
  std::vector<std::pair<std::string, int>> publics_;
  std::vector<std::pair<int, int>> lines_;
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

struct ObjectContents {
  std::vector<uint8_t> code;
  std::vector<int> localRelocations;
  std::vector<ObjectExternal> externals;
  std::vector<ObjectPublic> publics;
  std::vector<ObjectLine> lines;
  std::string sections;  // the bytes after the last line record

  // The public symbol's value, or -1 when the object has no such symbol.
  int PublicValue(const std::string& name) const;
};

// Fills `out` from the bytes of an object file. False when the bytes end
// early; what follows the last line record is kept whole in `sections`.
bool ParseObject(const std::string& bytes, ObjectContents& out);

}  // namespace vesk::test
