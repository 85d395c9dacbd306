/*
 * Encodes object files for the linker tests and decodes object bytes back into their parts.
 * ObjectBuilder gathers the parts in chained calls, and Bytes() writes them in one fixed order:
 * code, relocations, externals, publics, line records, then the optional sections. ParseObject
 * walks the same order with a FieldReader whose single position moves on with every successful
 * read, so a change to the layout must be made on both sides. It also records where the line
 * records and the symbol section end, and the two functions at the end cut the bytes there.
 */
#include "ObjectCodec.h"

#include <cstddef>
#include <utility>

namespace vesk::test {

// Low byte first: 0x4064 becomes 64 40. Bits above 16 are dropped, so -2 becomes FE FF.
std::string U16(int value) {
  std::string bytes;
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
  return bytes;
}

// Length byte, characters, closing zero. The length has one byte, so a name may have at most 255
// characters.
std::string NameField(const std::string& name) {
  std::string field(1, static_cast<char>(name.size()));
  field.append(name);
  field.push_back('\0');
  return field;
}

std::string CodeOf(int size) {
  std::string field = U16(size);
  field.append(static_cast<std::size_t>(size), '\0');
  return field;
}

std::string Repeat(const std::string& part, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += part;
  return out;
}

// Takes fields that are already encoded and checks nothing, so a test can also pass in malformed
// ones.
std::string Object(const std::string& code, const std::string& relocations, const std::string& externals,
                   const std::string& publics, const std::string& lines) {
  std::string out = code;
  out.append(relocations).append(externals).append(publics).append(lines);
  return out;
}

// The low half comes first. Going through unsigned makes the shift of a negative value well
// defined: -2 gives FE FF FF FF.
std::string S32(long value) {
  unsigned long bits = static_cast<unsigned long>(value);
  return U16(static_cast<int>(bits & 0xFFFF)) + U16(static_cast<int>((bits >> 16) & 0xFFFF));
}

// The count is written as given and not compared with the records.
std::string SectionBytes(char kind, int count, const std::string& records, int version) {
  return std::string("\xF5\x56\x4B", 3) + kind + static_cast<char>(version) + U16(count) + records;
}

// The parent and external names are written only when their flags are set; ReadSymbolSection tests
// the same flags in the same order to know whether a name follows.
std::string SymbolRecordBytes(const std::string& name, long value, int flags, const std::string& parent,
                              const std::string& external) {
  std::string record = NameField(name) + S32(value) + static_cast<char>(flags);
  if (flags & kLocal) record += NameField(parent);
  if (flags & kExternalBased) record += NameField(external);
  return record;
}

ObjectBuilder& ObjectBuilder::Code(std::vector<int> bytes) {
  for (int b : bytes) code_ += static_cast<char>(b);
  return *this;
}

ObjectBuilder& ObjectBuilder::Fill(int count, int byte) {
  code_.append(static_cast<std::size_t>(count), static_cast<char>(byte));
  return *this;
}

ObjectBuilder& ObjectBuilder::Reloc(int offset) {
  relocs_.push_back(offset);
  return *this;
}

ObjectBuilder& ObjectBuilder::External(const std::string& name, std::vector<int> references) {
  externals_.emplace_back(name, std::move(references));
  return *this;
}

ObjectBuilder& ObjectBuilder::Public(const std::string& name, int value) {
  publics_.emplace_back(name, value);
  return *this;
}

ObjectBuilder& ObjectBuilder::Line(int line, int offset) {
  lines_.emplace_back(line, offset);
  return *this;
}

ObjectBuilder& ObjectBuilder::Symbol(const std::string& name, long value, int flags, const std::string& parent,
                                     const std::string& external) {
  symbolRecords_ += SymbolRecordBytes(name, value, flags, parent, external);
  ++symbolCount_;
  // A public label needs an entry in the public table besides its symbol record. A public symbol
  // that is no label gets the record alone.
  if ((flags & kPublic) && (flags & kLabel)) Public(name, static_cast<int>(value));
  return *this;
}

ObjectBuilder& ObjectBuilder::Label(const std::string& name, int offset, bool isPublic) {
  return Symbol(name, offset, kLabel | (isPublic ? kPublic : 0));
}

// The parent comes first here, but the record is stored under the local name.
ObjectBuilder& ObjectBuilder::LocalLabel(const std::string& parent, const std::string& local, int offset) {
  return Symbol(local, offset, kLabel | kLocal, parent);
}

ObjectBuilder& ObjectBuilder::Trailer(const std::string& bytes) {
  trailer_ += bytes;
  return *this;
}

// Each list is preceded by its count even when it is empty, because the parser reads all the
// counts: an empty object is ten zero bytes.
std::string ObjectBuilder::Bytes() const {
  std::string out = U16(CodeSize());
  out += code_;
  out += U16(static_cast<int>(relocs_.size()));
  for (int r : relocs_) out += U16(r);
  out += U16(static_cast<int>(externals_.size()));
  for (const auto& [name, refs] : externals_) {
    out += NameField(name);
    out += U16(static_cast<int>(refs.size()));
    for (int r : refs) out += U16(r);
  }
  out += U16(static_cast<int>(publics_.size()));
  for (const auto& [name, value] : publics_) {
    out += NameField(name);
    out += U16(value);
  }
  out += U16(static_cast<int>(lines_.size()));
  for (const auto& [line, offset] : lines_) {
    out += U16(line);
    out += U16(offset);
  }
  // Without symbols the section is left out altogether; a test that wants an empty one passes it
  // to Trailer.
  if (symbolCount_ > 0) out += SectionBytes('S', symbolCount_, symbolRecords_);
  return out + trailer_;
}

// The first entry of that name wins. The values are read as 16 unsigned bits, so -1 cannot be
// mistaken for one.
int ObjectContents::PublicValue(const std::string& name) const {
  for (const auto& p : publics)
    if (p.name == name) return p.value;
  return -1;
}

namespace {

// Reads the fields of an object one after the other; every read fails
// once the bytes are used up.
class FieldReader {
 public:
  explicit FieldReader(const std::string& bytes) : bytes_(bytes) {}

  std::size_t At() const { return at_; }
  // Moves on only on a match, so an optional section can be probed for. With fewer than four bytes
  // left the comparison is unequal and does not throw, since the position never passes the end.
  bool Tag(const char* tag) {
    if (bytes_.compare(at_, 4, tag, 4) != 0) return false;
    at_ += 4;
    return true;
  }
  bool S32(int32_t& value) {
    int low = 0;
    int high = 0;
    if (!U16(low) || !U16(high)) return false;
    // The halves are joined as unsigned, as shifting a high half of 0x8000 or more would not fit a
    // signed int.
    value = static_cast<int32_t>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
    return true;
  }


  bool U8(int& value) {
    if (at_ >= bytes_.size()) return false;
    // The cast keeps bytes from 0x80 up positive where char is signed.
    value = static_cast<uint8_t>(bytes_[at_++]);
    return true;
  }

  bool U16(int& value) {
    int low = 0;
    int high = 0;
    // A failure at the second byte leaves the first one consumed, so callers give up at the first
    // failed read.
    if (!U8(low) || !U8(high)) return false;
    value = low | (high << 8);
    return true;
  }

  bool Name(std::string& text) {
    int length = 0;
    // The 1 is for the closing zero, which must be there and be zero; an empty name thus takes two
    // bytes.
    if (!U8(length) || at_ + static_cast<std::size_t>(length) + 1 > bytes_.size()) return false;
    text.assign(bytes_, at_, static_cast<std::size_t>(length));
    at_ += static_cast<std::size_t>(length);
    return bytes_[at_++] == '\0';
  }

  bool Block(int count, std::vector<uint8_t>& out) {
    if (count < 0 || at_ + static_cast<std::size_t>(count) > bytes_.size()) return false;
    out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
               bytes_.begin() + static_cast<std::ptrdiff_t>(at_) + count);
    at_ += static_cast<std::size_t>(count);
    return true;
  }

  bool Offsets(std::vector<int>& out) {
    int count = 0;
    if (!U16(count)) return false;
    out.resize(static_cast<std::size_t>(count));
    for (int& offset : out)
      if (!U16(offset)) return false;
    return true;
  }

 private:
  // Only a reference: the string must outlive the reader.
  const std::string& bytes_;
  std::size_t at_ = 0;
};

// The symbol section, when it is the first section; sections of other
// kinds may follow, and are left to the test that reads them.
bool ReadSymbolSection(FieldReader& in, ObjectContents& out) {
  // No section is a success too; hasSymbolSection then stays false.
  if (!in.Tag("\xF5\x56\x4B\x53")) return true;
  int version = 0;
  int count = 0;
  if (!in.U8(version) || version != 1 || !in.U16(count)) return false;
  out.hasSymbolSection = true;
  out.symbols.resize(static_cast<std::size_t>(count));
  for (auto& symbol : out.symbols) {
    if (!in.Name(symbol.name) || !in.S32(symbol.value) || !in.U8(symbol.flags)) return false;
    if ((symbol.flags & kLocal) && !in.Name(symbol.parent)) return false;
    if ((symbol.flags & kExternalBased) && !in.Name(symbol.external)) return false;
  }
  out.symbolSectionEnd = in.At();
  return true;
}

// The reference section right after the symbol section; `references`
// stays empty unless it is whole and names only listed external symbols.
void ReadReferenceSection(FieldReader& in, ObjectContents& out) {
  if (!in.Tag("\xF5\x56\x4B\x52")) return;
  int version = 0;
  int count = 0;
  if (!in.U8(version) || version != 1 || !in.U16(count)) return;
  // Filled apart from the result, so that a section broken halfway leaves no partial list behind.
  std::vector<ObjectReference> references(static_cast<std::size_t>(count));
  for (auto& reference : references) {
    int symbol = 0;
    if (!in.U8(reference.kind) || !in.U16(reference.offset) || !in.U16(reference.value) || !in.U16(symbol)) return;
    // 0xFFFF marks a reference without an external symbol; its name stays empty.
    if (symbol == 0xFFFF) continue;
    // The number is an index into the externals in file order, which must have been read before:
    // with two externals, 2 is already out of range.
    if (static_cast<std::size_t>(symbol) >= out.externals.size()) return;
    reference.external = out.externals[static_cast<std::size_t>(symbol)].name;
  }
  out.references = std::move(references);
}

}  // namespace

// The result is cleared first, but after a false return it may hold the parts read up to the
// failure.
bool ParseObject(const std::string& bytes, ObjectContents& out) {
  FieldReader in(bytes);
  out = ObjectContents{};
  int count = 0;
  if (!in.U16(count) || !in.Block(count, out.code)) return false;
  if (!in.Offsets(out.localRelocations)) return false;

  if (!in.U16(count)) return false;
  out.externals.resize(static_cast<std::size_t>(count));
  for (auto& e : out.externals)
    if (!in.Name(e.name) || !in.Offsets(e.references)) return false;

  if (!in.U16(count)) return false;
  out.publics.resize(static_cast<std::size_t>(count));
  for (auto& p : out.publics)
    if (!in.Name(p.name) || !in.U16(p.value)) return false;

  if (!in.U16(count)) return false;
  out.lines.resize(static_cast<std::size_t>(count));
  for (auto& l : out.lines)
    if (!in.U16(l.line) || !in.U16(l.offset)) return false;
  out.lineRecordsEnd = in.At();
  out.sections = bytes.substr(in.At());
  // A malformed symbol section fails the whole parse, while a malformed reference section only
  // leaves the references empty.
  if (!ReadSymbolSection(in, out)) return false;
  if (out.hasSymbolSection) ReadReferenceSection(in, out);
  return true;
}

// Empty also when the symbol section is the last thing in the file, so the result alone does not
// tell that from a failed parse.
std::string AfterSymbolSection(const std::string& bytes) {
  ObjectContents contents;
  if (!ParseObject(bytes, contents) || !contents.hasSymbolSection) return "";
  return bytes.substr(contents.symbolSectionEnd);
}

// Bytes that do not parse come back whole; a caller can tell a real cut by the shorter length.
std::string ThroughLineRecords(const std::string& bytes) {
  ObjectContents contents;
  if (!ParseObject(bytes, contents)) return bytes;
  return bytes.substr(0, contents.lineRecordsEnd);
}

}  // namespace vesk::test
