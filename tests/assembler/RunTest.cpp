// The run as a whole, through the real binary, where a case file cannot say
// it: the intermediate file's name and safety, runs side by side in one
// directory, over-long names, and where the instruction table is looked up.
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AssemblerRun.h"
#include "ObjectCodec.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

TEST(IntermediateFile, ErrorQuotesTheFreshNameActuallyUsed) {
  AsmSandbox box;
  // The names given to the run are absolute, so they still lead into the sandbox when the run is
  // started with /proc.
  box.Write("main.asm", "start::\n");
  // Nothing can be created in /proc, not even by a privileged user.
  RunResult r = box.Run({box.Path("main.asm"), box.Path("main.ovesk")}, "/proc");
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(3u, lines.size()) << r.out;
  // lines[2] is spliced into the expected text because its file name differs from run to run; this
  // checks everything around that line, and the regular expression checks the line itself. The
  // count asserted above keeps the index in range.
  EXPECT_EQ(Cat({box.Header(box.Path("main.asm")), lines[2], "\n"}), r.out);
  // No file has been preprocessed yet, so the file name is empty.
  EXPECT_TRUE(std::regex_match(
      lines[2], std::regex(R"(Error #100 in , line 0: Cannot open file: "\$asmtmp\$\.[^"/]+")")))
      << lines[2];
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(box.Exists("main.ovesk"));
}

TEST(IntermediateFile, PlantedLinksAreNeitherFollowedNorRemoved) {
  AsmSandbox box;
  box.Write("victim.txt", "precious\n");
  fs::create_symlink("victim.txt", box.Path("$asmtmp$.$$$"));
  // This link dangles: opening it for writing would create its target, which the check for
  // created-through-link would show.
  fs::create_symlink("created-through-link", box.Path("$asmtmp$.x"));
  box.Write("main.asm", "start::\n    idle\n");
  RunResult r = box.Run({"main.asm", "main.ovesk"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("precious\n", box.Read("victim.txt"));
  EXPECT_FALSE(box.Exists("created-through-link"));
  EXPECT_TRUE(fs::is_symlink(box.Path("$asmtmp$.$$$")));
  EXPECT_TRUE(fs::is_symlink(box.Path("$asmtmp$.x")));
  // The two names left are the planted links, so the run's own intermediate file is gone.
  EXPECT_EQ(2u, box.Intermediates().size());
}

// The object of a source that is one public label and `count` idle lines.
std::string IdleObject(const std::string& label, int count) {
  ObjectBuilder object;
  object.Fill(count).Public(label, 0);
  for (int i = 0; i < count; ++i) object.Line(i + 2, i);
  return object.Bytes();
}

TEST(IntermediateFile, RunsSideBySideInOneDirectoryDoNotShareIt) {
  AsmSandbox box;
  constexpr int kRuns = 4;
  constexpr int kIdles = 3000;
  std::string body;
  for (int i = 0; i < kIdles; ++i) body.append("    idle\n");
  // The sources differ in their label alone, so an object built from another run's intermediate
  // file would carry the wrong public name.
  for (int i = 0; i < kRuns; ++i)
    box.Write(Cat({"s", std::to_string(i), ".asm"}), Cat({"label", std::to_string(i), "::\n", body}));

  // Sized before the threads start: each writes its own element, and the vector must not
  // reallocate meanwhile.
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i)
    threads.emplace_back([&box, &results, i] {
      std::string n = std::to_string(i);
      results[static_cast<size_t>(i)] = box.Run({Cat({"s", n, ".asm"}), Cat({"s", n, ".ovesk"})});
    });
  for (auto& t : threads) t.join();

  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(i);
    std::string n = std::to_string(i);
    EXPECT_EQ(0, results[static_cast<size_t>(i)].status) << results[static_cast<size_t>(i)].out;
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing both objects, thousands
    // of bytes each.
    EXPECT_TRUE(box.ReadObject(Cat({"s", n, ".ovesk"})) == IdleObject(Cat({"label", n}), kIdles));
  }
  EXPECT_TRUE(box.Intermediates().empty());
}

// A path of exactly `length` characters that names `file` in the current
// directory: "." and a run of slashes, which the system reads as one.
std::string PaddedPath(const std::string& file, size_t length) {
  // For "main.asm" and 255 this gives one dot, 246 slashes and 8 characters. `length` must be at
  // least file.size() + 2: one less leaves no slash and names a different file, ".main.asm", and
  // less still wraps the unsigned count round.
  return Cat({".", std::string(length - 1 - file.size(), '/'), file});
}

TEST(LongNames, SourceNameOf255CharactersIsUsed) {
  AsmSandbox box;
  box.Write("main.asm", "start::\n");
  const std::string name = PaddedPath("main.asm", 255);
  RunResult r = box.Run({name, "main.ovesk"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(box.Exists("main.ovesk"));
  // The name fits but the line that quotes it does not: with its 12 characters before the name and
  // the closing quote, the "Assembling" line would have 268, so it must come out cut.
  for (const auto& line : Lines(r.out)) EXPECT_LE(line.size(), 255u) << line;
}

TEST(LongNames, SourceNameOver255CharactersIsRefusedWithError100) {
  AsmSandbox box;
  box.Write("main.asm", "start::\n");
  const std::string name = PaddedPath("main.asm", 256);
  RunResult r = box.Run({name, "main.ovesk"});
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(3u, lines.size()) << r.out;
  EXPECT_EQ(Cat({"Loading instruction table \"", box.Bin(), "/veskinstr.tab\""}), lines[0]);
  // Of the 255 characters kept, 12 go to the text before the name, which leaves 243 of the name's
  // 256 and no closing quote.
  EXPECT_EQ(Cat({"Assembling \"", name}).substr(0, 255), lines[1]);
  EXPECT_EQ(0u, lines[2].rfind("Error #100 in ", 0)) << lines[2];
  for (const auto& line : lines) EXPECT_LE(line.size(), 255u) << line;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(box.Exists("main.ovesk"));
  EXPECT_TRUE(box.Intermediates().empty());
}

TEST(LongNames, IncludeNameOf255CharactersIsIncluded) {
  AsmSandbox box;
  box.Write("part.asm", "p::\n");
  box.Write("main.asm", Cat({"#include \"", PaddedPath("part.asm", 255), "\"\n"}));
  RunResult r = box.Run({"main.asm", "main.ovesk"});
  EXPECT_EQ(0, r.status) << r.out;
  // The included file defines a label and no code, so the expected object has no bytes and no line
  // entries.
  EXPECT_EQ(ObjectBuilder().Public("p", 0).Bytes(), box.ReadObject("main.ovesk"));
}

TEST(LongNames, IncludeNameOver255CharactersIsRefusedWithError100) {
  AsmSandbox box;
  box.Write("part.asm", "p::\n");
  const std::string name = PaddedPath("part.asm", 256);
  box.Write("main.asm", Cat({"#include \"", name, "\"\n"}));
  RunResult r = box.Run({"main.asm", "main.ovesk"});
  const std::string error = Cat({"Error #100 in main.asm, line 1: Cannot open file: \"", name, "\""});
  // 51 characters come before the name, so the cut keeps 204 of it. The line break is added after
  // the cut and does not count towards the 255.
  EXPECT_EQ(Cat({box.Header("main.asm"), error.substr(0, 255), "\n"}), r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(box.Intermediates().empty());
}

TEST(TablePath, SymbolicLinkToTheProgramFindsTheTableBesideTheRealBinary) {
  AsmSandbox box;
  // A decoy table beside the link encodes idle differently.
  WriteFile(box.Path("elsewhere/veskinstr.tab"), "idle \"\" 77 1 4\n");
  fs::create_symlink(Cat({box.Bin(), "/Veskasm"}), box.Path("elsewhere/Veskasm"));
  box.Write("main.asm", "    idle\n");
  RunResult r = RunProgram(box.Path("elsewhere/Veskasm"), {"main.asm", "main.ovesk"}, box.Dir());
  // The program reports its directory with links resolved, so the expected path is resolved too,
  // in case Bin() itself leads through a link.
  const std::string realBin = fs::canonical(box.Bin()).string();
  EXPECT_EQ(Cat({"Loading instruction table \"", realBin,
                 "/veskinstr.tab\"\nAssembling \"main.asm\"\n", "First pass...\nSecond pass...\n",
                 "Assembly complete - 0 error(s), 0 warning(s)\n"}),
            r.out);
  EXPECT_EQ(0, r.status);
  // The length is given because a string built from the bare literal would end at its first zero
  // byte.
  EXPECT_EQ(std::string("\1\0\0", 3), box.Read("main.ovesk").substr(0, 3));
}

TEST(TablePath, DirectoryPathLongerThanTheDiagnosticBuffersIsHandledSafely) {
  AsmSandbox box;
  std::string dir = box.Path("deep");
  // Six nested names of 60 characters, as one single name of that total length would exceed what
  // file systems usually allow. With the slashes they add 366 characters, already more than a
  // 255-character line holds.
  for (int i = 0; i < 6; ++i) dir = Cat({dir, "/", std::string(60, static_cast<char>('a' + i))});
  fs::create_directories(dir);
  // A copy, not a link: through a link the table would be looked up beside the real binary, and
  // the long path would never be used.
  fs::copy_file(Cat({box.Bin(), "/Veskasm"}), Cat({dir, "/Veskasm"}));
  WriteFile(Cat({dir, "/veskinstr.tab"}), kSmallTable);
  box.Write("main.asm", "start::\n");
  RunResult r = RunProgram(Cat({dir, "/Veskasm"}), {"main.asm", "main.ovesk"}, box.Dir());
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status) << r.out;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  // The path overruns this line, so its beginning alone is compared; the complete last line shows
  // that the run still went through to its end.
  EXPECT_EQ(0u, lines.front().rfind("Loading instruction table \"", 0));
  EXPECT_EQ("Assembly complete - 0 error(s), 0 warning(s)", lines.back());
  for (const auto& line : lines) EXPECT_LE(line.size(), 255u) << line;
  EXPECT_TRUE(box.Exists("main.ovesk"));
}

}  // namespace
}  // namespace vesk::test
