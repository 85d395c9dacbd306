// Loading of object files. Every field is checked as it is read: a file that
// is cut short, announces more entries than the linker holds, points outside
// its own code or has a malformed name is refused before anything of it is
// used, with the reason. Bytes after the last line record are read as
// sections when they begin with the section prefix and are left unread
// otherwise.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "Link.h"

namespace {

namespace fmt = vesk::objfmt;

// The most bytes the reader can consume from one object: every table at its
// capacity, the three sections at theirs, and the tag and version of a fourth
// section, which is refused as soon as they are read. Bytes beyond this are
// never looked at, so a larger file is read only this far.
constexpr std::size_t kNameFieldMax = fmt::kNameMaxLength + 2;
constexpr std::size_t kFieldsMax =
    2 + fmt::kCodeCapacity + 2 + 2 * static_cast<std::size_t>(fmt::kRelocCapacity) + 2 +
    static_cast<std::size_t>(CLink::kExternalCapacity) * (kNameFieldMax + 2 + 2 * static_cast<std::size_t>(fmt::kRelocCapacity)) + 2 +
    fmt::kPublicCapacity * (kNameFieldMax + 2) + 2 + static_cast<std::size_t>(fmt::kLineCapacity) * fmt::kLineRecordSize;
constexpr std::size_t kSectionsMax =
    fmt::kSectionHeaderSize + fmt::kSymbolCapacity * (3 * kNameFieldMax + 4 + 1) + fmt::kSectionHeaderSize +
    static_cast<std::size_t>(fmt::kReferenceCapacity) * fmt::kReferenceRecordSize + fmt::kSectionHeaderSize +
    fmt::kBankRecordCount + sizeof fmt::kSectionPrefix + 2;
constexpr std::size_t kReadLimit = kFieldsMax + kSectionsMax;

// Storage for the bytes of the object being loaded, reused from one object
// to the next; it grows only for an object larger than any before it.
class FileBytes {
 public:
  // Reads the file from its current position to its end, or to kReadLimit.
  // Bytes that cannot be read are missing, as at the end of the file.
  void Read(std::FILE* file) {
    size_ = 0;
    const long known = SizeOf(file);
    seekable_ = known >= 0;
    if (known >= 0) {
      Reserve(std::min(static_cast<std::size_t>(known), kReadLimit));
      size_ = std::fread(data_.get(), 1, capacity_, file);
      return;
    }
    // A stream of unknown size is read in growing pieces.
    Reserve(kFirstPiece);
    while (true) {
      const std::size_t got = std::fread(data_.get() + size_, 1, capacity_ - size_, file);
      size_ += got;
      if (size_ < capacity_ || capacity_ == kReadLimit) return;
      Grow(std::min(2 * capacity_, kReadLimit));
    }
  }
  const unsigned char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  // Whether the file could tell its size: a pipe or a FIFO cannot, and
  // opening it again would not give these bytes again (or would wait).
  bool seekable() const { return seekable_; }

 private:
  static constexpr std::size_t kFirstPiece = 64 * 1024;

  // Bytes from the current position to the end of the file, or -1 when the
  // stream cannot tell.
  static long SizeOf(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return -1;
    return end - here;
  }
  void Reserve(std::size_t bytes) {
    if (bytes <= capacity_ && data_) return;
    data_ = std::make_unique_for_overwrite<unsigned char[]>(bytes == 0 ? 1 : bytes);
    capacity_ = bytes;
  }
  // Keeps the bytes read so far.
  void Grow(std::size_t bytes) {
    auto larger = std::make_unique_for_overwrite<unsigned char[]>(bytes);
    std::memcpy(larger.get(), data_.get(), size_);
    data_ = std::move(larger);
    capacity_ = bytes;
  }

  std::unique_ptr<unsigned char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool seekable_ = false;
};

int Word(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }

std::int32_t Long(const unsigned char* bytes) {
  const std::uint32_t bits = bytes[0] | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                             (static_cast<std::uint32_t>(bytes[2]) << 16) |
                             (static_cast<std::uint32_t>(bytes[3]) << 24);
  std::int32_t value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

const unsigned char* CLink::ObjectBytes::Take(std::size_t count) {
  if (count > Left()) {
    at = size;
    ended = true;
    return nullptr;
  }
  const unsigned char* bytes = data + at;
  at += count;
  return bytes;
}

bool CLink::SymbolName::Equals(const SymbolName& other) const {
  return length == other.length &&
         std::memcmp(text.data(), other.text.data(), static_cast<std::size_t>(length)) == 0;
}

bool CLink::ObjectBytes::Invalid(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(reason, sizeof reason, format, arguments);
  va_end(arguments);
  return false;
}

// Reads a u16 count and checks it against the capacity of its table. A
// count inside a record names that record in the reason (`inside`).
bool CLink::ReadCount(ObjectBytes& in, const char* what, int capacity, int& count, const char* inside) {
  const std::size_t left = in.Left();
  const unsigned char* bytes = in.Take(2);
  if (bytes == nullptr) {
    if (inside != nullptr) return in.Invalid("file ends inside the %s", inside);
    return in.Invalid("file ends %s the %s", left == 0 ? "before" : "inside", what);
  }
  count = Word(bytes);
  if (count > capacity) return in.Invalid("%s %d above %d", what, count, capacity);
  return true;
}

// Reads `count` code offsets, each the low byte of a 16-bit word that must
// lie entirely inside the object's code.
bool CLink::ReadWordOffsets(ObjectBytes& in, int count, int codeSize, std::vector<std::uint16_t>& offsets,
                            const char* what, const char* inside) {
  const unsigned char* bytes = in.Take(static_cast<std::size_t>(count) * 2);
  if (bytes == nullptr) return in.Invalid("file ends inside the %s", inside);
  offsets.resize(static_cast<std::size_t>(count));
  for (std::uint16_t& entry : offsets) {
    const int offset = Word(bytes);
    bytes += 2;
    if (offset + 1 >= codeSize) return in.Invalid("%s at %d outside the code", what, offset);
    entry = static_cast<std::uint16_t>(offset);
  }
  return true;
}

// A name record: the length byte, that many characters and a 0 terminator.
// The name ends at its first 0 byte, as a NUL-terminated text would:
// `stored` is the length byte, `length` the name's own length. A whole,
// well-formed record is taken at once; anything else goes through the
// field-by-field reads that say what is wrong.
bool CLink::ReadNameField(ObjectBytes& in, const char*& characters, int& stored, int& length, const char* inside) {
  const std::size_t left = in.Left();
  const unsigned char* field = in.data + in.at;
  if (left < 2 || field[0] > fmt::kNameMaxLength || left < field[0] + 2u || field[field[0] + 1] != '\0')
    return RefuseNameField(in, inside);
  stored = field[0];
  characters = reinterpret_cast<const char*>(field + 1);
  length = static_cast<int>(std::strlen(characters));
  in.at += static_cast<std::size_t>(stored) + 2;
  return true;
}

// The reason a name record cannot be taken whole.
bool CLink::RefuseNameField(ObjectBytes& in, const char* inside) {
  const unsigned char* lengthByte = in.Take(1);
  if (lengthByte == nullptr) return in.Invalid("file ends inside the %s", inside);
  const int stored = *lengthByte;
  if (stored > fmt::kNameMaxLength) return in.Invalid("name of %d characters above %d", stored, fmt::kNameMaxLength);
  const unsigned char* bytes = in.Take(static_cast<std::size_t>(stored) + 1);
  if (bytes == nullptr) return in.Invalid("file ends inside the %s", inside);
  return in.Invalid("%s", "name without its terminator");
}

bool CLink::ReadName(ObjectBytes& in, SymbolName& name, const char* inside) {
  const char* characters = nullptr;
  int stored = 0;
  if (!ReadNameField(in, characters, stored, name.length, inside)) return false;
  std::memcpy(name.text.data(), characters, static_cast<std::size_t>(stored) + 1);
  return true;
}

// A name record whose name goes straight into the object's name pool.
bool CLink::ReadPooledName(ObjectBytes& in, ObjectRecord& object, PooledName& name, const char* inside) {
  const char* characters = nullptr;
  int stored = 0;
  int length = 0;
  if (!ReadNameField(in, characters, stored, length, inside)) return false;
  name = Pool(object, characters, length);
  return true;
}

const char* CLink::ReadObject(ObjectBytes& in, ObjectRecord& object) {
  return ReadObjectFields(in, object) ? nullptr : in.reason;
}

bool CLink::ReadObjectFields(ObjectBytes& in, ObjectRecord& object) {
  int codeSize = 0;
  if (!ReadCount(in, "code size", fmt::kCodeCapacity, codeSize)) return false;
  const unsigned char* code = in.Take(static_cast<std::size_t>(codeSize));
  if (code == nullptr) return in.Invalid("%s", "file ends inside the code");
  object.code.assign(code, code + codeSize);

  int relocationCount = 0;
  if (!ReadCount(in, "local relocation count", fmt::kRelocCapacity, relocationCount)) return false;
  if (!ReadWordOffsets(in, relocationCount, codeSize, object.localRelocations, "local relocation",
                       "local relocations"))
    return false;

  const char* externalRecords = "external symbol records";
  int externalCount = 0;
  if (!ReadCount(in, "external symbol count", kExternalCapacity, externalCount)) return false;
  object.externals.resize(static_cast<std::size_t>(externalCount));
  for (ExternalSymbol& external : object.externals) {
    int referenceCount = 0;
    if (!ReadName(in, external.name, externalRecords)) return false;
    if (!ReadCount(in, "reference count", fmt::kRelocCapacity, referenceCount, externalRecords)) return false;
    if (!ReadWordOffsets(in, referenceCount, codeSize, external.references, "reference", externalRecords))
      return false;
  }

  const char* publicRecords = "public symbol records";
  int publicCount = 0;
  if (!ReadCount(in, "public symbol count", fmt::kPublicCapacity, publicCount)) return false;
  object.publics.reserve(static_cast<std::size_t>(publicCount));
  for (int i = 0; i < publicCount; ++i) {
    PublicSymbol symbol;
    if (!ReadName(in, symbol.name, publicRecords)) return false;
    const unsigned char* value = in.Take(2);
    if (value == nullptr) return in.Invalid("file ends inside the %s", publicRecords);
    symbol.value = Word(value);
    object.publics.push_back(symbol);
  }

  // The line records are read past; where they lie is kept for the checks
  // of banked code, which read them again only when they need them. A file
  // that cannot be read again (a pipe) keeps them now.
  int lineCount = 0;
  if (!ReadCount(in, "line count", fmt::kLineCapacity, lineCount)) return false;
  object.lineRecordsAt = in.at;
  object.lineCount = lineCount;
  const unsigned char* lines = in.Take(static_cast<std::size_t>(lineCount) * fmt::kLineRecordSize);
  if (lines == nullptr) return in.Invalid("%s", "file ends inside the line records");
  if (!in.rereadable) {
    object.lineRecords.assign(lines, lines + static_cast<std::size_t>(lineCount) * fmt::kLineRecordSize);
    object.lineRecordsRead = true;
  }
  if (!ReadSections(in, object)) return false;
  if (!object.hasSymbolSection && keepSymbols) SymbolsFromPublics(object);
  return true;
}

// Reads the three prefix bytes of a section. `present` is false at the end
// of the file and for bytes that do not begin with the prefix: those were
// never sections, and they are left unread.
//
// A file that ends after the first one or two prefix bytes is a section cut
// inside its tag: refused, since whatever the section held is lost.
bool CLink::ReadSectionPrefix(ObjectBytes& in, bool& present) {
  const std::size_t got = std::min(in.Left(), sizeof fmt::kSectionPrefix);
  const unsigned char* prefix = in.data + in.at;
  present = got == sizeof fmt::kSectionPrefix && std::memcmp(prefix, fmt::kSectionPrefix, got) == 0;
  if (got > 0 && got < sizeof fmt::kSectionPrefix && std::memcmp(prefix, fmt::kSectionPrefix, got) == 0)
    return in.Invalid("%s", "file ends inside a section tag");
  in.Take(sizeof fmt::kSectionPrefix);
  return true;
}

// The sections after the line records, up to the end of the file. Once the
// prefix is there, every byte must belong to a valid section of a known kind
// and version, each kind at most once: an unknown kind is refused, never
// skipped, since what it carries would be lost.
bool CLink::ReadSections(ObjectBytes& in, ObjectRecord& object) {
  bool present = false;
  if (!ReadSectionPrefix(in, present)) return false;
  if (!present) return true;
  bool seen[256] = {};
  while (true) {
    const unsigned char* tag = in.Take(2);
    if (tag == nullptr) return in.Invalid("%s", "file ends inside a section tag");
    const int kind = tag[0];
    const int version = tag[1];
    if (seen[kind]) return in.Invalid("section of kind 0x%02X twice", static_cast<unsigned>(kind));
    seen[kind] = true;
    if (version != fmt::kSectionVersion)
      return in.Invalid("section of kind 0x%02X in unknown version %d", static_cast<unsigned>(kind), version);
    int count = 0;
    switch (kind) {
      case fmt::kSymbolSection:
        if (!ReadCount(in, "symbol count", fmt::kSymbolCapacity, count, "symbol section")) return false;
        if (!ReadSymbolSection(in, object, count)) return false;
        break;
      case fmt::kReferenceSection:
        if (!ReadCount(in, "reference count", fmt::kReferenceCapacity, count, "reference section")) return false;
        if (!ReadReferenceSection(in, object, count)) return false;
        break;
      case fmt::kBankSection:
        if (!ReadCount(in, "bank record count", 0xFFFF, count, "bank section")) return false;
        if (!ReadBankSection(in, object, count)) return false;
        break;
      default:
        return in.Invalid("section of unknown kind 0x%02X", static_cast<unsigned>(kind));
    }
    if (in.Left() == 0) return true;
    if (!ReadSectionPrefix(in, present)) return false;
    if (!present) return in.Invalid("%s", "bytes after the sections that are no section");
  }
}

// The symbol section's records; their names go into the object's name pool,
// sized once from what the file can still hold. When no side file needs
// them, every record is checked all the same and its names are let go.
bool CLink::ReadSymbolSection(ObjectBytes& in, ObjectRecord& object, int count) {
  if (keepSymbols) {
    const std::size_t remaining = in.Left();
    const std::size_t poolLimit = static_cast<std::size_t>(count) * 3 * fmt::kNameMaxLength;
    object.names.reserve(remaining > 0 && remaining < poolLimit ? remaining : poolLimit);
    object.symbols.reserve(static_cast<std::size_t>(count));
  }
  for (int i = 0; i < count; ++i) {
    if (!keepSymbols && SkipSymbolRecord(in, static_cast<int>(object.code.size()))) continue;
    SymbolRecord symbol;
    if (!ReadSymbolRecord(in, object, symbol)) {
      if (in.ended) return in.Invalid("file ends inside symbol record %d of the %d announced", i + 1, count);
      return false;
    }
    object.symbols.push_back(symbol);
  }
  object.hasSymbolSection = true;
  return true;
}

// Every record checked: a known kind, an offset whose byte (or word) lies
// inside the code, and a symbol index inside the external symbol records
// (or the local mark, for a byte form only).
bool CLink::ReadReferenceSection(ObjectBytes& in, ObjectRecord& object, int count) {
  const unsigned char* bytes = in.Take(static_cast<std::size_t>(count) * fmt::kReferenceRecordSize);
  if (bytes == nullptr) return in.Invalid("%s", "file ends inside the reference records");
  const int codeSize = static_cast<int>(object.code.size());
  const int externalCount = static_cast<int>(object.externals.size());
  object.references.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const unsigned char* r = bytes + static_cast<std::size_t>(i) * fmt::kReferenceRecordSize;
    Reference& reference = object.references[static_cast<std::size_t>(i)];
    reference.kind = r[0];
    reference.offset = Word(r + 1);
    reference.value = Word(r + 3);
    reference.symbol = Word(r + 5);
    const bool word = reference.kind == fmt::kReferenceWord;
    if (!word && reference.kind != fmt::kReferenceHighByte && reference.kind != fmt::kReferenceLowByte)
      return in.Invalid("unknown reference kind %d", reference.kind);
    if (reference.offset + (word ? 1 : 0) >= codeSize)
      return in.Invalid("reference at %d outside the code", reference.offset);
    if (reference.symbol == fmt::kReferenceLocal) {
      if (word) return in.Invalid("word reference at %d without an external symbol", reference.offset);
    } else if (reference.symbol >= externalCount) {
      return in.Invalid("reference to external symbol %d beyond the external symbol records", reference.symbol);
    }
  }
  return true;
}

// Exactly one record: the bank, which must exist.
bool CLink::ReadBankSection(ObjectBytes& in, ObjectRecord& object, int count) {
  if (count != fmt::kBankRecordCount)
    return in.Invalid("bank section with %d records instead of %d", count, fmt::kBankRecordCount);
  const unsigned char* bank = in.Take(1);
  if (bank == nullptr) return in.Invalid("%s", "file ends inside the bank section");
  if (*bank > fmt::kHighestBank) return in.Invalid("bank %d above %d", *bank, fmt::kHighestBank);
  object.requestedBank = *bank;
  return true;
}

namespace {

// Steps over a well-formed name field holding a name that is not empty;
// false, with `at` unchanged, for any other field.
bool SkipNamedField(const unsigned char* data, std::size_t size, std::size_t& at) {
  const std::size_t left = size - at;
  const unsigned char* field = data + at;
  if (left < 2 || field[0] > fmt::kNameMaxLength || left < field[0] + 2u || field[field[0] + 1] != '\0' ||
      field[1] == '\0')
    return false;
  at += static_cast<std::size_t>(field[0]) + 2;
  return true;
}

}  // namespace

// Steps over one good symbol record without keeping it (no side file needs
// it). False, with nothing consumed, for a record that ReadSymbolRecord must
// read to say what is wrong with it.
bool CLink::SkipSymbolRecord(ObjectBytes& in, int codeSize) {
  std::size_t at = in.at;
  if (!SkipNamedField(in.data, in.size, at) || in.size - at < 5) return false;
  SymbolRecord symbol;
  symbol.value = Long(in.data + at);
  symbol.flags = in.data[at + 4];
  at += 5;
  if (!SymbolFlagsValid(symbol, codeSize)) return false;
  if ((symbol.flags & fmt::kSymbolLocal) && !SkipNamedField(in.data, in.size, at)) return false;
  if ((symbol.flags & fmt::kSymbolExternalBased) && !SkipNamedField(in.data, in.size, at)) return false;
  in.at = at;
  return true;
}

CLink::PooledName CLink::Pool(ObjectRecord& object, const char* characters, int length) {
  PooledName pooled;
  pooled.at = static_cast<std::uint32_t>(object.names.size());
  pooled.length = static_cast<std::uint8_t>(length);
  object.names.insert(object.names.end(), characters, characters + length);
  return pooled;
}

// One record: name, 4-byte value, flags, then the parent of a local name and
// the external symbol of a constant based on one.
bool CLink::ReadSymbolRecord(ObjectBytes& in, ObjectRecord& object, SymbolRecord& symbol) {
  const char* inside = "symbol section";
  if (!ReadPooledName(in, object, symbol.name, inside)) return false;
  if (symbol.name.length == 0) return in.Invalid("%s", "symbol record without a name");
  const unsigned char* fields = in.Take(5);
  if (fields == nullptr) return in.Invalid("file ends inside the %s", inside);
  symbol.value = Long(fields);
  symbol.flags = fields[4];
  if (!SymbolFlagsValid(symbol, static_cast<int>(object.code.size()))) return CheckSymbolFlags(in, object, symbol);
  if (symbol.flags & fmt::kSymbolLocal) {
    if (!ReadPooledName(in, object, symbol.parent, inside)) return false;
    if (symbol.parent.length == 0) {
      const std::string_view name = object.Name(symbol.name);
      return in.Invalid("local symbol \"%.*s\" without its parent", static_cast<int>(name.size()), name.data());
    }
  }
  if (symbol.flags & fmt::kSymbolExternalBased) {
    if (!ReadPooledName(in, object, symbol.external, inside)) return false;
    if (symbol.external.length == 0) {
      const std::string_view name = object.Name(symbol.name);
      return in.Invalid("constant \"%.*s\" without its external symbol", static_cast<int>(name.size()), name.data());
    }
  }
  return true;
}

// The same checks as CheckSymbolFlags, without a reason: the path of every
// good record.
bool CLink::SymbolFlagsValid(const SymbolRecord& symbol, int codeSize) {
  const unsigned flags = symbol.flags;
  if (flags & ~static_cast<unsigned>(fmt::kSymbolFlagsKnown)) return false;
  if ((flags & fmt::kSymbolPublic) && (flags & fmt::kSymbolLocal)) return false;
  if (!(flags & fmt::kSymbolLabel)) return true;
  if (flags & (fmt::kSymbolRelocatable | fmt::kSymbolExternalBased)) return false;
  return symbol.value >= 0 && symbol.value <= codeSize;
}

// The checks name the symbol; its text is formatted only for a refusal.
bool CLink::CheckSymbolFlags(ObjectBytes& in, const ObjectRecord& object, const SymbolRecord& symbol) {
  const unsigned flags = symbol.flags;
  const std::string_view name = object.Name(symbol.name);
  const int length = static_cast<int>(name.size());
  if (flags & ~static_cast<unsigned>(fmt::kSymbolFlagsKnown))
    return in.Invalid("symbol \"%.*s\" with unknown flags 0x%02X", length, name.data(), flags);
  if ((flags & fmt::kSymbolPublic) && (flags & fmt::kSymbolLocal))
    return in.Invalid("local symbol \"%.*s\" marked public", length, name.data());
  if (!(flags & fmt::kSymbolLabel)) return true;
  if (flags & (fmt::kSymbolRelocatable | fmt::kSymbolExternalBased))
    return in.Invalid("label \"%.*s\" with the flags of a constant", length, name.data());
  const int codeSize = static_cast<int>(object.code.size());
  if (symbol.value < 0 || symbol.value > codeSize)
    return in.Invalid("label \"%.*s\" at %ld outside the code", length, name.data(), static_cast<long>(symbol.value));
  return true;
}

// An object without a symbol section: its public symbols are all that is
// known of its labels.
void CLink::SymbolsFromPublics(ObjectRecord& object) {
  std::size_t characters = 0;
  for (const PublicSymbol& symbol : object.publics) characters += static_cast<std::size_t>(symbol.name.length);
  object.names.reserve(characters);
  object.symbols.reserve(object.publics.size());
  for (const PublicSymbol& symbol : object.publics) {
    SymbolRecord record;
    record.name = Pool(object, symbol.name.text.data(), symbol.name.length);
    record.value = symbol.value;
    record.flags = fmt::kSymbolLabel | fmt::kSymbolPublic;
    object.symbols.push_back(record);
  }
}

bool CLink::LoadObjects(const char* const* objectPaths, int objectPathCount) {
  FileBytes bytes;  // freed when loading ends
  objects.clear();
  objects.reserve(static_cast<std::size_t>(objectPathCount));
  for (int i = 0; i < objectPathCount; ++i) {
    const char* path = objectPaths[i];
    CFile file(std::fopen(path, "rb"));
    if (!file) {
      Error("cannot open object file: %s", path);
      return false;
    }
    Info("Loading object file \"%s\"", path);
    auto object = std::make_unique<ObjectRecord>();
    object->path = path;
    object->index = i;
    bytes.Read(file.get());
    file.Close();
    ObjectBytes in;
    in.data = bytes.data();
    in.size = bytes.size();
    in.rereadable = bytes.seekable();
    if (const char* reason = ReadObject(in, *object)) {
      std::string where(path);
      if (reason[0] != '\0') where.append(": ").append(reason);
      Error("invalid object file: %s", where.c_str());
      return false;
    }
    objects.push_back(std::move(object));
  }
  return true;
}
