// Loading of object files. Every field is checked as it is read: a file that
// is cut short, announces more entries than the linker holds, points outside
// its own code or has a malformed name is refused before anything of it is
// used. Bytes after the last line record are sections when they begin with
// the section prefix (then every byte to the end must belong to a valid
// section); any other bytes there are not part of the object and are left
// unread.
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

// Reads a u16 count and checks it against the capacity of its table.
bool ReadCount(std::FILE* file, int capacity, int& count) {
  return ReadWord(file, count) && count <= capacity;
}

// Reads `count` code offsets, each the low byte of a 16-bit word that must
// lie entirely inside the object's code. The list is read in one piece into
// its own storage, then each entry is decoded from its two file bytes.
bool ReadWordOffsets(std::FILE* file, int count, int codeSize, std::vector<std::uint16_t>& offsets) {
  offsets.resize(static_cast<std::size_t>(count));
  if (!ReadBytes(file, offsets.data(), offsets.size() * sizeof(std::uint16_t))) return false;
  for (std::uint16_t& entry : offsets) {
    unsigned char bytes[sizeof(std::uint16_t)];
    std::memcpy(bytes, &entry, sizeof bytes);
    int offset = bytes[0] | (bytes[1] << 8);
    if (offset + 1 >= codeSize) return false;
    entry = static_cast<std::uint16_t>(offset);
  }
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

}  // namespace

bool CLink::SymbolName::Equals(const SymbolName& other) const {
  return length == other.length &&
         std::memcmp(text.data(), other.text.data(), static_cast<std::size_t>(length)) == 0;
}

// A name record: the length byte, that many characters and a 0 terminator.
// The name ends at its first 0 byte, as a NUL-terminated text would.
bool CLink::ReadName(std::FILE* file, SymbolName& name) {
  int length = std::fgetc(file);
  if (length == EOF || length > fmt::kNameMaxLength) return false;
  if (!ReadBytes(file, name.text.data(), static_cast<std::size_t>(length) + 1)) return false;
  if (name.text[static_cast<std::size_t>(length)] != '\0') return false;
  name.length = static_cast<int>(std::strlen(name.text.data()));
  return true;
}

bool CLink::ReadObject(std::FILE* file, ObjectRecord& object) {
  int codeSize = 0;
  if (!ReadCount(file, fmt::kCodeCapacity, codeSize)) return false;
  object.code.resize(static_cast<std::size_t>(codeSize));
  if (!ReadBytes(file, object.code.data(), object.code.size())) return false;

  int relocationCount = 0;
  if (!ReadCount(file, fmt::kRelocCapacity, relocationCount)) return false;
  if (!ReadWordOffsets(file, relocationCount, codeSize, object.localRelocations)) return false;

  int externalCount = 0;
  if (!ReadCount(file, kExternalCapacity, externalCount)) return false;
  object.externals.resize(static_cast<std::size_t>(externalCount));
  for (ExternalSymbol& external : object.externals) {
    int referenceCount = 0;
    if (!ReadName(file, external.name)) return false;
    if (!ReadCount(file, fmt::kRelocCapacity, referenceCount)) return false;
    if (!ReadWordOffsets(file, referenceCount, codeSize, external.references)) return false;
  }

  int publicCount = 0;
  if (!ReadCount(file, fmt::kPublicCapacity, publicCount)) return false;
  object.publics.resize(static_cast<std::size_t>(publicCount));
  for (PublicSymbol& symbol : object.publics) {
    if (!ReadName(file, symbol.name)) return false;
    if (!ReadWord(file, symbol.value)) return false;
  }

  // The line records serve no purpose in the image: they are read past.
  int lineCount = 0;
  if (!ReadCount(file, fmt::kLineCapacity, lineCount)) return false;
  if (!SkipBytes(file, static_cast<std::size_t>(lineCount) * fmt::kLineRecordSize)) return false;
  return ReadSections(file, object);
}

bool CLink::Refuse(const char* reason) {
  std::snprintf(invalidReason.data(), invalidReason.size(), "%s", reason);
  return false;
}

bool CLink::Refuse(const char* format, int number) {
  std::snprintf(invalidReason.data(), invalidReason.size(), format, number);
  return false;
}

// The sections after the line records, each tag, version, count and
// records. A kind this linker does not know is refused, never skipped: it
// may hold patches that the image needs.
bool CLink::ReadSections(std::FILE* file, ObjectRecord& object) {
  unsigned char prefix[sizeof fmt::kSectionPrefix];
  std::size_t got = std::fread(prefix, 1, sizeof prefix, file);
  if (got < sizeof prefix || std::memcmp(prefix, fmt::kSectionPrefix, sizeof prefix) != 0) return true;
  bool seenReferences = false;
  for (;;) {
    int kind = std::fgetc(file);
    int version = std::fgetc(file);
    if (kind == EOF || version == EOF) return Refuse("file ends inside a section tag");
    if (version != fmt::kSectionVersion) return Refuse("unknown section version %i", version);
    switch (kind) {
      case fmt::kReferenceSection:
        if (seenReferences) return Refuse("second section of kind '%c'", kind);
        seenReferences = true;
        if (!ReadReferenceSection(file, object)) return false;
        break;
      default:
        return Refuse("unknown section kind %i", kind);
    }
    got = std::fread(prefix, 1, sizeof prefix, file);
    if (got == 0 && std::feof(file)) return true;
    if (got < sizeof prefix || std::memcmp(prefix, fmt::kSectionPrefix, sizeof prefix) != 0)
      return Refuse("bytes after a section that are no section");
  }
}

// Every record checked: a known kind, an offset whose byte (or word) lies
// inside the code, and a symbol index inside the external symbol records
// (or the local mark, for a byte form only).
bool CLink::ReadReferenceSection(std::FILE* file, ObjectRecord& object) {
  int count = 0;
  if (!ReadWord(file, count)) return Refuse("file ends inside the reference section count");
  if (count > fmt::kReferenceCapacity) return Refuse("reference count %i above the capacity", count);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * fmt::kReferenceRecordSize);
  if (!ReadBytes(file, bytes.data(), bytes.size())) return Refuse("file ends inside the reference records");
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
      return Refuse("unknown reference kind %i", reference.kind);
    if (reference.offset + (word ? 1 : 0) >= codeSize)
      return Refuse("reference at %i outside the code", reference.offset);
    if (reference.symbol == fmt::kReferenceLocal) {
      if (word) return Refuse("word reference at %i without an external symbol", reference.offset);
    } else if (reference.symbol >= externalCount) {
      return Refuse("reference to external symbol %i beyond the external symbol records", reference.symbol);
    }
  }
  return true;
}

bool CLink::LoadObjects(const char* const* objectPaths, int objectPathCount) {
  objects.clear();
  objects.reserve(static_cast<std::size_t>(objectPathCount));
  for (int i = 0; i < objectPathCount; ++i) {
    const char* path = objectPaths[i];
    CFileHolder file(std::fopen(path, "rb"));
    if (!file.IsOpen()) {
      Error("cannot open object file: %s", path);
      return false;
    }
    Info("Loading object file \"%s\"", path);
    auto object = std::make_unique<ObjectRecord>();
    object->index = i;
    invalidReason[0] = '\0';
    if (!ReadObject(file.Get(), *object)) {
      Error("invalid object file: %s", path);
      return false;
    }
    objects.push_back(std::move(object));
  }
  return true;
}
