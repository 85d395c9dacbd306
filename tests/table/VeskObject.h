// Reads an object file (layout in format/ObjectFormat.h) into plain vectors,
// for tests that look at what the real Veskasm wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::test {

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

struct ObjectContents {
  std::vector<uint8_t> code;
  std::vector<int> localRelocations;
  std::vector<ObjectExternal> externals;
  std::vector<ObjectPublic> publics;
  std::vector<ObjectLine> lines;
  size_t lineRecordsEnd = 0;  // bytes of the file through the last line record
  bool hasSymbolSection = false;
  std::vector<ObjectSymbol> symbols;

  // The public symbol's value, or -1 when the object has no such symbol.
  int PublicValue(const std::string& name) const {
    for (const auto& p : publics)
      if (p.name == name) return p.value;
    return -1;
  }
};

// Fills `out` from the bytes of an object file. False when the bytes end
// early or hold more than the fields describe. With `throughLines`, what
// follows the line records is not looked at.
inline bool ParseObject(const std::string& bytes, ObjectContents& out, bool throughLines = false) {
  size_t at = 0;
  auto u8 = [&](int& value) {
    if (at >= bytes.size()) return false;
    value = static_cast<uint8_t>(bytes[at++]);
    return true;
  };
  auto u16 = [&](int& value) {
    int low = 0;
    int high = 0;
    if (!u8(low) || !u8(high)) return false;
    value = low | (high << 8);
    return true;
  };
  auto name = [&](std::string& text) {
    int length = 0;
    if (!u8(length) || at + static_cast<size_t>(length) + 1 > bytes.size()) return false;
    text.assign(bytes, at, static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    return bytes[at++] == '\0';
  };

  out = ObjectContents{};
  int count = 0;
  if (!u16(count) || at + static_cast<size_t>(count) > bytes.size()) return false;
  out.code.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at) + count);
  at += static_cast<size_t>(count);

  if (!u16(count)) return false;
  out.localRelocations.resize(static_cast<size_t>(count));
  for (int& r : out.localRelocations)
    if (!u16(r)) return false;

  if (!u16(count)) return false;
  out.externals.resize(static_cast<size_t>(count));
  for (auto& e : out.externals) {
    int refs = 0;
    if (!name(e.name) || !u16(refs)) return false;
    e.references.resize(static_cast<size_t>(refs));
    for (int& r : e.references)
      if (!u16(r)) return false;
  }

  if (!u16(count)) return false;
  out.publics.resize(static_cast<size_t>(count));
  for (auto& p : out.publics)
    if (!name(p.name) || !u16(p.value)) return false;

  if (!u16(count)) return false;
  out.lines.resize(static_cast<size_t>(count));
  for (auto& l : out.lines)
    if (!u16(l.line) || !u16(l.offset)) return false;
  out.lineRecordsEnd = at;
  if (at == bytes.size() || throughLines) return true;

  // The symbol section, which the assembler writes first.
  int version = 0;
  if (bytes.compare(at, 4, "\xF5\x56\x4B\x53") != 0) return false;
  at += 4;
  if (!u8(version) || version != 1 || !u16(count)) return false;
  out.hasSymbolSection = true;
  out.symbols.resize(static_cast<size_t>(count));
  for (auto& symbol : out.symbols) {
    int b[4] = {};
    if (!name(symbol.name) || !u8(b[0]) || !u8(b[1]) || !u8(b[2]) || !u8(b[3]) || !u8(symbol.flags))
      return false;
    symbol.value = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                        (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    if ((symbol.flags & 0x04) && !name(symbol.parent)) return false;
    if ((symbol.flags & 0x10) && !name(symbol.external)) return false;
  }
  // Sections of other kinds may follow; they are not read here.
  return at == bytes.size() || bytes.compare(at, 3, "\xF5\x56\x4B") == 0;
}

// The object through its last line record: the bytes that objects held
// before sections were added after them. The whole text when it is no
// object.
inline std::string ThroughLineRecords(const std::string& bytes) {
  ObjectContents contents;
  if (!ParseObject(bytes, contents, true)) return bytes;
  return bytes.substr(0, contents.lineRecordsEnd);
}

}  // namespace vesk::test
