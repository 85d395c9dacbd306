// examples/Makefile, run by make on a copy of the example: it builds the
// same image as the CMake build, rebuilds exactly the objects that read a
// changed file (and links again), and with its phony rules runs the
// assembler again when an included file has gone, so that the assembler,
// not make, says what is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

class ExampleMakefile : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Makefile", "main.asm", "bank1.asm", "constants.inc", "tile.bin", "tri_home.asm",
                             "tri_bank1.asm", "tri_bank2.asm", "blocks.asm"})
      fs::copy_file(fs::path(VESK_EXAMPLE_SOURCE_DIR) / name, fs::path(dir_.path()) / name);
    // The programs run under the checking tool, if any, and make does not.
    std::string wrapper;
    if (const char* w = getenv("VESK_RUN_WRAPPER")) wrapper = std::string(w) + " ";
    unsetenv("VESK_RUN_WRAPPER");
    // make must not join a make that runs the tests.
    for (const char* variable : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES"}) unsetenv(variable);
    variables_ = {"VESKASM=" + wrapper + BinDir() + "/Veskasm", "VESKLINK=" + wrapper + BinDir() + "/Vesklink"};
  }

  RunResult Make() {
    RunResult r = RunProgram("make", variables_, dir_.path(), 300);
    if (r.status == 127) available_ = false;
    return r;
  }

  // Every input an hour old and every output half an hour old: up to date,
  // whatever the clock's resolution.
  void Settle() {
    auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file()) continue;
      bool output = entry.path().parent_path().filename() == "build";
      fs::last_write_time(entry.path(), now - std::chrono::minutes(output ? 30 : 60));
    }
  }

  // The file changes: newer than every output.
  void Touch(const std::string& name) {
    fs::last_write_time(fs::path(dir_.path()) / name,
                        fs::file_time_type::clock::now() - std::chrono::minutes(10));
  }

  static bool Assembled(const RunResult& r, const std::string& source) {
    return r.out.find("Assembling \"" + source + "\"") != std::string::npos;
  }
  static bool Linked(const RunResult& r) {
    return r.out.find("Writing ROM image build/example.vesk") != std::string::npos;
  }

  TempDir dir_;
  std::vector<std::string> variables_;
  bool available_ = true;
};

TEST_F(ExampleMakefile, BuildsTheSameImageAsTheCMakeBuild) {
  RunResult r = Make();
  if (!available_) GTEST_SKIP() << "make is not installed";
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Assembled(r, "main.asm") && Assembled(r, "bank1.asm") && Linked(r)) << r.out;
  // The map names the objects by the paths the link was given, which differ.
  for (const char* file :
       {"/example.vesk", "/example.sym", "/three-banks.vesk", "/three-banks.sym", "/blocks.vesk", "/blocks.sym"})
    EXPECT_EQ(ReadFile(std::string(VESK_EXAMPLE_BUILD_DIR) + file), ReadFile(dir_.path() + "/build" + file))
        << file;
}

TEST_F(ExampleMakefile, RebuildsExactlyTheObjectsThatReadAChangedFile) {
  RunResult r = Make();
  if (!available_) GTEST_SKIP() << "make is not installed";
  ASSERT_EQ(0, r.status) << r.out << r.err;

  Settle();
  r = Make();
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_FALSE(Assembled(r, "main.asm") || Assembled(r, "bank1.asm") || Linked(r)) << r.out;

  Settle();
  Touch("tile.bin");  // read by main.asm alone, through .incbin
  r = Make();
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(Assembled(r, "main.asm")) << r.out;
  EXPECT_FALSE(Assembled(r, "bank1.asm")) << r.out;
  EXPECT_TRUE(Linked(r)) << r.out;

  Settle();
  Touch("constants.inc");  // included by both
  r = Make();
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(Assembled(r, "main.asm") && Assembled(r, "bank1.asm") && Linked(r)) << r.out;

  Settle();
  Touch("bank1.asm");
  r = Make();
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_FALSE(Assembled(r, "main.asm")) << r.out;
  EXPECT_TRUE(Assembled(r, "bank1.asm") && Linked(r)) << r.out;
}

TEST_F(ExampleMakefile, DeletedIncludeRunsTheAssemblerAgain) {
  RunResult r = Make();
  if (!available_) GTEST_SKIP() << "make is not installed";
  ASSERT_EQ(0, r.status) << r.out << r.err;
  Settle();
  fs::remove(fs::path(dir_.path()) / "constants.inc");
  r = Make();
  EXPECT_NE(0, r.status);
  EXPECT_EQ(std::string::npos, (r.out + r.err).find("No rule to make target")) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Error #100 in main.asm, line 5: Cannot open file: \"constants.inc\""))
      << r.out;
}

}  // namespace
}  // namespace vesk::test
