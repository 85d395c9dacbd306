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
    return out;
  }

 private:
  std::string code_;
  std::vector<int> relocs_;
  std::vector<std::pair<std::string, std::vector<int>>> externals_;
  std::vector<std::pair<std::string, int>> publics_;
  std::vector<std::pair<int, int>> lines_;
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
