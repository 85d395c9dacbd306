// Helpers for the linker's tests: a fixture that runs the real Vesklink in a
// temporary directory on objects written with the tests' object codec
// (ObjectCodec.h: U16, NameField, CodeOf, Object, Repeat, ObjectBuilder).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ObjectCodec.h"
#include "RunProgram.h"

namespace vesk::test {

inline constexpr int kBank = 16384;

// The prefix, the decimal number and the suffix (built by appending, which keeps
// g++ 12's -Wrestrict quiet about string concatenation).
inline std::string Numbered(const std::string& prefix, long number, const std::string& suffix = "") {
  std::string text = prefix;
  text.append(std::to_string(number));
  text.append(suffix);
  return text;
}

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
    if (overwriteHeader) args.insert(args.begin(), "--overwrite-header");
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

  // Links with --overwrite-header: for images whose bank 0 is filled with
  // arbitrary bytes and has no header.
  bool overwriteHeader = false;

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
