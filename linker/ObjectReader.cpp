// Loading of object files. Every field is checked as it is read: a file that
// is cut short, announces more entries than the linker holds, points outside
// its own code or has a malformed name is refused before anything of it is
// used, with the reason. Bytes after the last line record are read as
// sections when they begin with the section prefix and are left unread
// otherwise.
#include <cstdarg>
#include <cstring>

#include "Link.h"

namespace {

namespace fmt = vesk::objfmt;

bool ReadBytes(std::FILE* file, void* data, std::size_t size) {
  return size == 0 || std::fread(data, 1, size, file) == size;
}

bool ReadWord(std::FILE* file, int& value) {
  unsigned char bytes[2];
  if (!ReadBytes(file, bytes, sizeof bytes)) return false;
  value = bytes[0] | (bytes[1] << 8);
  return true;
}

bool ReadLong(std::FILE* file, std::int32_t& value) {
  unsigned char bytes[4];
  if (!ReadBytes(file, bytes, sizeof bytes)) return false;
  std::uint32_t bits = bytes[0] | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                       (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

bool SkipBytes(std::FILE* file, std::size_t size) {
  unsigned char chunk[4096];
  while (size > 0) {
    std::size_t part = size < sizeof chunk ? size : sizeof chunk;
    if (!ReadBytes(file, chunk, part)) return false;
    size -= part;
  }
  return true;
}

// Bytes from the current position to the end of the file, or 0 when unknown.
long RemainingBytes(std::FILE* file) {
  long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(file);
  if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return 0;
  return end - here;
}

}  // namespace

bool CLink::SymbolName::Equals(const SymbolName& other) const {
  return length == other.length &&
         std::memcmp(text.data(), other.text.data(), static_cast<std::size_t>(length)) == 0;
}

// Sets the reason why the object being read is refused; false, so that a
// failing read can return it.
bool CLink::Invalid(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(invalidReason, sizeof invalidReason, format, arguments);
  va_end(arguments);
  return false;
}

// Reads a u16 count and checks it against the capacity of its table. A
// count inside a record names that record in the reason (`inside`).
bool CLink::ReadCount(std::FILE* file, const char* what, int capacity, int& count, const char* inside) {
  unsigned char bytes[2];
  std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
  if (got < sizeof bytes) {
    if (inside != nullptr) return Invalid("file ends inside the %s", inside);
    return Invalid("file ends %s the %s", got == 0 ? "before" : "inside", what);
  }
  count = bytes[0] | (bytes[1] << 8);
  if (count > capacity) return Invalid("%s %d above %d", what, count, capacity);
  return true;
}

// Reads `count` code offsets, each the low byte of a 16-bit word that must
// lie entirely inside the object's code. The list is read in one piece into
// its own storage, then each entry is decoded from its two file bytes.
bool CLink::ReadWordOffsets(std::FILE* file, int count, int codeSize, std::vector<std::uint16_t>& offsets,
                            const char* what, const char* inside) {
  offsets.resize(static_cast<std::size_t>(count));
  if (!ReadBytes(file, offsets.data(), offsets.size() * sizeof(std::uint16_t)))
    return Invalid("file ends inside the %s", inside);
  for (std::uint16_t& entry : offsets) {
    unsigned char bytes[sizeof(std::uint16_t)];
    std::memcpy(bytes, &entry, sizeof bytes);
    int offset = bytes[0] | (bytes[1] << 8);
    if (offset + 1 >= codeSize) return Invalid("%s at %d outside the code", what, offset);
    entry = static_cast<std::uint16_t>(offset);
  }
  return true;
}

// A name record: the length byte, that many characters and a 0 terminator.
// The name ends at its first 0 byte, as a NUL-terminated text would.
bool CLink::ReadName(std::FILE* file, SymbolName& name, const char* inside) {
  int length = std::fgetc(file);
  if (length == EOF) return Invalid("file ends inside the %s", inside);
  if (length > fmt::kNameMaxLength)
    return Invalid("name of %d characters above %d", length, fmt::kNameMaxLength);
  if (!ReadBytes(file, name.text.data(), static_cast<std::size_t>(length) + 1))
    return Invalid("file ends inside the %s", inside);
  if (name.text[static_cast<std::size_t>(length)] != '\0') return Invalid("%s", "name without its terminator");
  name.length = static_cast<int>(std::strlen(name.text.data()));
  return true;
}

bool CLink::ReadObject(std::FILE* file, ObjectRecord& object) {
  int codeSize = 0;
  if (!ReadCount(file, "code size", fmt::kCodeCapacity, codeSize)) return false;
  object.code.resize(static_cast<std::size_t>(codeSize));
  if (!ReadBytes(file, object.code.data(), object.code.size())) return Invalid("%s", "file ends inside the code");

  int relocationCount = 0;
  if (!ReadCount(file, "local relocation count", fmt::kRelocCapacity, relocationCount)) return false;
  if (!ReadWordOffsets(file, relocationCount, codeSize, object.localRelocations, "local relocation",
                       "local relocations"))
    return false;

  const char* externalRecords = "external symbol records";
  int externalCount = 0;
  if (!ReadCount(file, "external symbol count", kExternalCapacity, externalCount)) return false;
  object.externals.resize(static_cast<std::size_t>(externalCount));
  for (ExternalSymbol& external : object.externals) {
    int referenceCount = 0;
    if (!ReadName(file, external.name, externalRecords)) return false;
    if (!ReadCount(file, "reference count", fmt::kRelocCapacity, referenceCount, externalRecords)) return false;
    if (!ReadWordOffsets(file, referenceCount, codeSize, external.references, "reference", externalRecords))
      return false;
  }

  const char* publicRecords = "public symbol records";
  int publicCount = 0;
  if (!ReadCount(file, "public symbol count", fmt::kPublicCapacity, publicCount)) return false;
  object.publics.resize(static_cast<std::size_t>(publicCount));
  for (PublicSymbol& symbol : object.publics) {
    if (!ReadName(file, symbol.name, publicRecords)) return false;
    if (!ReadWord(file, symbol.value)) return Invalid("file ends inside the %s", publicRecords);
  }

  // The line records serve no purpose in the image: they are read past.
  int lineCount = 0;
  if (!ReadCount(file, "line count", fmt::kLineCapacity, lineCount)) return false;
  if (!SkipBytes(file, static_cast<std::size_t>(lineCount) * fmt::kLineRecordSize))
    return Invalid("%s", "file ends inside the line records");
  if (!ReadSections(file, object)) return false;
  if (!object.hasSymbolSection) SymbolsFromPublics(object);
  return true;
}

// Reads the three prefix bytes of a section. `present` is false at the end
// of the file and for bytes that do not begin with the prefix: those were
// never sections, and they are left unread.
//
// A file that ends after the first one or two prefix bytes is a section cut
// inside its tag: refused, since whatever the section held is lost.
bool CLink::ReadSectionPrefix(std::FILE* file, bool& present) {
  unsigned char prefix[sizeof fmt::kSectionPrefix];
  std::size_t got = std::fread(prefix, 1, sizeof prefix, file);
  present = got == sizeof prefix && std::memcmp(prefix, fmt::kSectionPrefix, sizeof prefix) == 0;
  if (got > 0 && got < sizeof prefix && std::memcmp(prefix, fmt::kSectionPrefix, got) == 0)
    return Invalid("%s", "file ends inside a section tag");
  return true;
}

// The sections after the line records, up to the end of the file. Once the
// prefix is there, every byte must belong to a valid section of a known kind
// and version, each kind at most once: an unknown kind is refused, never
// skipped, since what it carries would be lost.
bool CLink::ReadSections(std::FILE* file, ObjectRecord& object) {
  bool present = false;
  if (!ReadSectionPrefix(file, present)) return false;
  if (!present) return true;
  bool seen[256] = {};
  while (true) {
    int kind = std::fgetc(file);
    int version = kind == EOF ? EOF : std::fgetc(file);
    if (version == EOF) return Invalid("%s", "file ends inside a section tag");
    if (seen[kind]) return Invalid("section of kind 0x%02X twice", static_cast<unsigned>(kind));
    seen[kind] = true;
    if (version != fmt::kSectionVersion)
      return Invalid("section of kind 0x%02X in unknown version %d", static_cast<unsigned>(kind), version);
    int count = 0;
    switch (kind) {
      case fmt::kSymbolSection:
        if (!ReadCount(file, "symbol count", fmt::kSymbolCapacity, count, "symbol section")) return false;
        if (!ReadSymbolSection(file, object, count)) return false;
        break;
      case fmt::kReferenceSection:
        if (!ReadCount(file, "reference count", fmt::kReferenceCapacity, count, "reference section")) return false;
        if (!ReadReferenceSection(file, object, count)) return false;
        break;
      default:
        return Invalid("section of unknown kind 0x%02X", static_cast<unsigned>(kind));
    }
    int next = std::fgetc(file);
    if (next == EOF) return true;
    std::ungetc(next, file);
    if (!ReadSectionPrefix(file, present)) return false;
    if (!present) return Invalid("%s", "bytes after the sections that are no section");
  }
}

// The symbol section's records; their names go into the object's name pool,
// sized once from what the file can still hold.
bool CLink::ReadSymbolSection(std::FILE* file, ObjectRecord& object, int count) {
  long remaining = RemainingBytes(file);
  std::size_t poolLimit = static_cast<std::size_t>(count) * 3 * fmt::kNameMaxLength;
  std::size_t pool = remaining > 0 && static_cast<std::size_t>(remaining) < poolLimit
                         ? static_cast<std::size_t>(remaining)
                         : poolLimit;
  object.names.reserve(pool);
  object.symbols.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    SymbolRecord symbol;
    if (!ReadSymbolRecord(file, object, symbol)) {
      if (std::feof(file)) return Invalid("file ends inside symbol record %d of the %d announced", i + 1, count);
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
bool CLink::ReadReferenceSection(std::FILE* file, ObjectRecord& object, int count) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * fmt::kReferenceRecordSize);
  if (!ReadBytes(file, bytes.data(), bytes.size())) return Invalid("%s", "file ends inside the reference records");
  const int codeSize = static_cast<int>(object.code.size());
  const int externalCount = static_cast<int>(object.externals.size());
  object.references.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const unsigned char* r = bytes.data() + static_cast<std::size_t>(i) * fmt::kReferenceRecordSize;
    Reference& reference = object.references[static_cast<std::size_t>(i)];
    reference.kind = r[0];
    reference.offset = r[1] | (r[2] << 8);
    reference.value = r[3] | (r[4] << 8);
    reference.symbol = r[5] | (r[6] << 8);
    const bool word = reference.kind == fmt::kReferenceWord;
    if (!word && reference.kind != fmt::kReferenceHighByte && reference.kind != fmt::kReferenceLowByte)
      return Invalid("unknown reference kind %d", reference.kind);
    if (reference.offset + (word ? 1 : 0) >= codeSize)
      return Invalid("reference at %d outside the code", reference.offset);
    if (reference.symbol == fmt::kReferenceLocal) {
      if (word) return Invalid("word reference at %d without an external symbol", reference.offset);
    } else if (reference.symbol >= externalCount) {
      return Invalid("reference to external symbol %d beyond the external symbol records", reference.symbol);
    }
  }
  return true;
}

CLink::PooledName CLink::Pool(ObjectRecord& object, const SymbolName& name) {
  PooledName pooled;
  pooled.at = static_cast<std::uint32_t>(object.names.size());
  pooled.length = static_cast<std::uint8_t>(name.length);
  object.names.insert(object.names.end(), name.text.data(), name.text.data() + name.length);
  return pooled;
}

// One record: name, 4-byte value, flags, then the parent of a local name and
// the external symbol of a constant based on one.
bool CLink::ReadSymbolRecord(std::FILE* file, ObjectRecord& object, SymbolRecord& symbol) {
  const char* inside = "symbol section";
  SymbolName name;
  if (!ReadName(file, name, inside)) return false;
  if (name.length == 0) return Invalid("%s", "symbol record without a name");
  symbol.name = Pool(object, name);
  int flags = 0;
  if (!ReadLong(file, symbol.value) || (flags = std::fgetc(file)) == EOF)
    return Invalid("file ends inside the %s", inside);
  symbol.flags = static_cast<std::uint8_t>(flags);
  if (!CheckSymbolFlags(object, symbol)) return false;
  if (symbol.flags & fmt::kSymbolLocal) {
    if (!ReadName(file, name, inside)) return false;
    if (name.length == 0)
      return Invalid("local symbol \"%s\" without its parent", std::string(object.Name(symbol.name)).c_str());
    symbol.parent = Pool(object, name);
  }
  if (symbol.flags & fmt::kSymbolExternalBased) {
    if (!ReadName(file, name, inside)) return false;
    if (name.length == 0)
      return Invalid("constant \"%s\" without its external symbol", std::string(object.Name(symbol.name)).c_str());
    symbol.external = Pool(object, name);
  }
  return true;
}

bool CLink::CheckSymbolFlags(const ObjectRecord& object, const SymbolRecord& symbol) {
  std::string name(object.Name(symbol.name));
  unsigned flags = symbol.flags;
  if (flags & ~static_cast<unsigned>(fmt::kSymbolFlagsKnown))
    return Invalid("symbol \"%s\" with unknown flags 0x%02X", name.c_str(), flags);
  if ((flags & fmt::kSymbolPublic) && (flags & fmt::kSymbolLocal))
    return Invalid("local symbol \"%s\" marked public", name.c_str());
  if (!(flags & fmt::kSymbolLabel)) return true;
  if (flags & (fmt::kSymbolRelocatable | fmt::kSymbolExternalBased))
    return Invalid("label \"%s\" with the flags of a constant", name.c_str());
  int codeSize = static_cast<int>(object.code.size());
  if (symbol.value < 0 || symbol.value > codeSize)
    return Invalid("label \"%s\" at %ld outside the code", name.c_str(), static_cast<long>(symbol.value));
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
    record.name = Pool(object, symbol.name);
    record.value = symbol.value;
    record.flags = fmt::kSymbolLabel | fmt::kSymbolPublic;
    object.symbols.push_back(record);
  }
}

bool CLink::LoadObjects(const char* const* objectPaths, int objectPathCount) {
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
    invalidReason[0] = '\0';
    if (!ReadObject(file.get(), *object)) {
      std::string where(path);
      if (invalidReason[0] != '\0') where.append(": ").append(invalidReason);
      Error("invalid object file: %s", where.c_str());
      return false;
    }
    objects.push_back(std::move(object));
  }
  return true;
}
