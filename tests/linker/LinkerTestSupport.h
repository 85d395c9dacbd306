// Helpers for the linker's tests: object files written field by field, and a
// fixture that runs the real Vesklink in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "RunProgram.h"

namespace vesk::test {

inline constexpr int kBank = 16384;

// A u16 field, low byte first.
inline std::string U16(int value) {
  std::string bytes;
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
  return bytes;
}

// A name field: the length byte, the characters and the 0 terminator.
inline std::string NameField(const std::string& name) {
  std::string field(1, static_cast<char>(name.size()));
  field.append(name);
  field.push_back('\0');
  return field;
}

// A 4-byte signed field, low byte first.
inline std::string S32(long value) {
  unsigned long bits = static_cast<unsigned long>(value);
  return U16(static_cast<int>(bits & 0xFFFF)) + U16(static_cast<int>((bits >> 16) & 0xFFFF));
}

// A section after the line records: tag (prefix and kind), version, count
// and the records as given.
inline std::string SectionBytes(char kind, int count, const std::string& records, int version = 1) {
  return std::string("\xF5\x56\x4B", 3) + kind + static_cast<char>(version) + U16(count) + records;
}

// Flags of a symbol record.
inline constexpr int kLabel = 0x01, kPublic = 0x02, kLocal = 0x04, kRelocatable = 0x08, kExternalBased = 0x10;

// A symbol record: name, value, flags, then the parent of a local name and
// the external symbol of a constant based on one.
inline std::string SymbolRecordBytes(const std::string& name, long value, int flags, const std::string& parent = "",
                                     const std::string& external = "") {
  std::string record = NameField(name) + S32(value) + static_cast<char>(flags);
  if (flags & kLocal) record += NameField(parent);
  if (flags & kExternalBased) record += NameField(external);
  return record;
}

// The prefix, the decimal number and the suffix (built by appending, which keeps
// g++ 12's -Wrestrict quiet about string concatenation).
inline std::string Numbered(const std::string& prefix, long number, const std::string& suffix = "") {
  std::string text = prefix;
  text.append(std::to_string(number));
  text.append(suffix);
  return text;
}

// Builds a well-formed object file.
class ObjectBuilder {
 public:
  ObjectBuilder& Code(std::vector<int> bytes) {
    for (int b : bytes) code_ += static_cast<char>(b);
    return *this;
  }
  ObjectBuilder& Fill(int count, int byte = 0) {
    code_.append(static_cast<std::size_t>(count), static_cast<char>(byte));
    return *this;
  }
  ObjectBuilder& Reloc(int offset) {
    relocs_.push_back(offset);
    return *this;
  }
  ObjectBuilder& External(const std::string& name, std::vector<int> references) {
    externals_.emplace_back(name, std::move(references));
    return *this;
  }
  ObjectBuilder& Public(const std::string& name, int value) {
    publics_.emplace_back(name, value);
    return *this;
  }
  ObjectBuilder& Line(int line, int offset) {
    lines_.emplace_back(line, offset);
    return *this;
  }
  // A record of the symbol section, which the object then carries; a public
  // label is entered in the public symbols too.
  ObjectBuilder& Symbol(const std::string& name, long value, int flags, const std::string& parent = "",
                        const std::string& external = "") {
    symbolRecords_ += SymbolRecordBytes(name, value, flags, parent, external);
    ++symbolCount_;
    if ((flags & kPublic) && (flags & kLabel)) Public(name, static_cast<int>(value));
    return *this;
  }
  ObjectBuilder& Label(const std::string& name, int offset, bool isPublic = false) {
    return Symbol(name, offset, kLabel | (isPublic ? kPublic : 0));
  }
  ObjectBuilder& LocalLabel(const std::string& parent, const std::string& local, int offset) {
    return Symbol(local, offset, kLabel | kLocal, parent);
  }
  // Bytes appended after the sections, as they are.
  ObjectBuilder& Trailer(const std::string& bytes) {
    trailer_ += bytes;
    return *this;
  }
  int CodeSize() const { return static_cast<int>(code_.size()); }

  std::string Bytes() const {
    std::string out = U16(CodeSize()) + code_ + U16(static_cast<int>(relocs_.size()));
    for (int r : relocs_) out += U16(r);
    out += U16(static_cast<int>(externals_.size()));
    for (const auto& [name, refs] : externals_) {
      out += NameField(name) + U16(static_cast<int>(refs.size()));
      for (int r : refs) out += U16(r);
    }
    out += U16(static_cast<int>(publics_.size()));
    for (const auto& [name, value] : publics_) out += NameField(name) + U16(value);
    out += U16(static_cast<int>(lines_.size()));
    for (const auto& [line, offset] : lines_) out += U16(line) + U16(offset);
    if (symbolCount_ > 0) out += SectionBytes('S', symbolCount_, symbolRecords_);
    return out + trailer_;
  }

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

// An object that fills a whole bank, so that the next object starts a new one.
inline ObjectBuilder FullBank(int byte = 0) { return ObjectBuilder().Fill(kBank, byte); }

class LinkerTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) { WriteFile(Path(name), bytes); }
  void Write(const std::string& name, const ObjectBuilder& object) { Write(name, object.Bytes()); }

  // Writes the objects as o0.ovesk, o1.ovesk, ... and links them into
  // out.vesk; returns the object names in order.
  std::vector<std::string> WriteAll(const std::vector<ObjectBuilder>& objects) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      names.push_back(Numbered("o", static_cast<long>(i), ".ovesk"));
      Write(names.back(), objects[i]);
    }
    return names;
  }

  RunResult Run(const std::vector<std::string>& args) {
    RunResult result = RunProgram(BinDir() + "/Vesklink", args, dir_.path());
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    return result;
  }

  RunResult Link(const std::vector<ObjectBuilder>& objects) {
    std::vector<std::string> args{"out.vesk"};
    for (const auto& name : WriteAll(objects)) args.push_back(name);
    return Run(args);
  }

  // The console lines of a run that loads o0.ovesk.. and starts writing.
  static std::string LoadingLines(std::size_t objectCount, const std::string& target = "out.vesk") {
    std::string text;
    for (std::size_t i = 0; i < objectCount; ++i)
      text += Numbered("Loading object file \"o", static_cast<long>(i), ".ovesk\"\n");
    return text + "Writing ROM image " + target + "\n";
  }

  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
  std::string Image() const { return ReadFile(Path("out.vesk")); }

  // Expects a failed link: the given lines after the loading lines, status 1
  // and an empty image file.
  void ExpectLinkError(const std::vector<ObjectBuilder>& objects, const std::string& errorLines) {
    RunResult result = Link(objects);
    EXPECT_EQ(result.out, LoadingLines(objects.size()) + errorLines);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Exists("out.vesk"));
    EXPECT_EQ(Image().size(), 0u);
  }

  // Expects a successful link with nothing but the loading lines, and
  // returns the image.
  std::string ExpectImage(const std::vector<ObjectBuilder>& objects) {
    RunResult result = Link(objects);
    EXPECT_EQ(result.out, LoadingLines(objects.size()));
    EXPECT_EQ(result.status, 0);
    return Image();
  }

 private:
  TempDir dir_;
};

inline int ByteAt(const std::string& image, std::size_t position) {
  return position < image.size() ? static_cast<unsigned char>(image[position]) : -1;
}

// The bytes of the image from `position`, as unsigned values.
inline std::vector<int> BytesAt(const std::string& image, std::size_t position, std::size_t count) {
  std::vector<int> bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(ByteAt(image, position + i));
  return bytes;
}

}  // namespace vesk::test
