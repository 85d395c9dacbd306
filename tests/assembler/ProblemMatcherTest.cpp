// The regular expression the README gives editors for jumping to a
// diagnostic, against the console lines of real runs: every diagnostic line
// matches with its kind, number, file, line and text, and no other line of
// the run does.
#include <regex>
#include <string>
#include <vector>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

// As the README writes it (POSIX extended).
const std::regex kProblemMatcher(R"(^(Error|Warning) #([0-9]+) in (.*), line ([0-9]+): (.*)$)",
                                 std::regex::extended);

struct Expected {
  std::string kind, number, file, line, text;
};

void ExpectMatches(const RunResult& run, const std::vector<Expected>& expected) {
  size_t next = 0;
  for (const std::string& line : Lines(run.out)) {
    std::smatch groups;
    const bool diagnostic = line.rfind("Error #", 0) == 0 || line.rfind("Warning #", 0) == 0;
    ASSERT_EQ(diagnostic, std::regex_match(line, groups, kProblemMatcher)) << line;
    if (!diagnostic) continue;
    ASSERT_LT(next, expected.size()) << line;
    const Expected& e = expected[next++];
    EXPECT_EQ(e.kind, groups[1].str()) << line;
    EXPECT_EQ(e.number, groups[2].str()) << line;
    EXPECT_EQ(e.file, groups[3].str()) << line;
    EXPECT_EQ(e.line, groups[4].str()) << line;
    EXPECT_EQ(e.text, groups[5].str()) << line;
  }
  EXPECT_EQ(expected.size(), next) << run.out;
}

TEST(ProblemMatcher, MatchesEveryDiagnosticOfAFailingRunAndNothingElse) {
  AsmSandbox box;
  box.Write("part of it.inc", "p:\n go nowhere\n");
  box.Write("main.asm", "start:\n go 1 2\n#include \"part of it.inc\"\n idle\n");
  // Two errors of the second pass, one in an included file whose name
  // holds blanks.
  RunResult first = box.Run({"main.asm", "main.ovesk"});
  EXPECT_EQ(1, first.status);
  ExpectMatches(first, {{"Error", "300", "main.asm", "2", "Invalid expression: \"1 2\""},
                        {"Error", "216", "part of it.inc", "2", "Symbol not defined: \"nowhere\""}});
  // A preprocessor error names the #include line.
  box.Write("other.asm", "start:\n#include \"missing.inc\"\n");
  RunResult second = box.Run({"other.asm", "other.ovesk"});
  EXPECT_EQ(1, second.status);
  ExpectMatches(second, {{"Error", "100", "other.asm", "2", "Cannot open file: \"missing.inc\""}});
  // A warning of the column-1 mnemonic, then the second pass's error.
  box.Write("warn.asm", "idle\n go nowhere\n");
  RunResult third = box.Run({"warn.asm", "warn.ovesk"});
  EXPECT_EQ(1, third.status);
  ExpectMatches(third, {{"Warning", "202", "warn.asm", "1",
                         "Label \"idle\" is the name of an instruction; statements must be indented"},
                        {"Error", "216", "warn.asm", "2", "Symbol not defined: \"nowhere\""}});
}

}  // namespace
}  // namespace vesk::test
