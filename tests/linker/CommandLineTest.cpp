// The command line, the loading lines and the exit status.
#include <filesystem>

#include "LinkerTestSupport.h"

namespace vesk::test {
namespace {

const char* const kUsage = "usage: Vesklink target.vesk object.ovesk [...]\n";

class CommandLine : public LinkerTest {};

TEST_F(CommandLine, FewerThanTwoArgumentsPrintUsageAndTouchNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"out.vesk"}}) {
    RunResult result = Run(args);
    EXPECT_EQ(result.out, kUsage);
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(Exists("out.vesk"));
  }
}

TEST_F(CommandLine, TwoObjectsPrintTwoLoadingLinesThenTheWritingLine) {
  Write("first.ovesk", ObjectBuilder().Fill(3));
  Write("second.ovesk", ObjectBuilder().Fill(5));
  RunResult result = Run({"rom.vesk", "first.ovesk", "second.ovesk"});
  EXPECT_EQ(result.out,
            "Loading object file \"first.ovesk\"\n"
            "Loading object file \"second.ovesk\"\n"
            "Writing ROM image rom.vesk\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(Path("rom.vesk")).size(), 32768u);
}

TEST_F(CommandLine, MissingObjectStopsLoadingAndLeavesTheTargetAlone) {
  Write("a.ovesk", ObjectBuilder());
  Write("c.ovesk", ObjectBuilder());
  Write("out.vesk", std::string("keep"));
  RunResult result = Run({"out.vesk", "a.ovesk", "b.ovesk", "c.ovesk"});
  EXPECT_EQ(result.out,
            "Loading object file \"a.ovesk\"\n"
            "Linker: cannot open object file: b.ovesk\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(Path("out.vesk")), "keep");
}

TEST_F(CommandLine, MissingObjectWithoutTargetCreatesNoTarget) {
  RunResult result = Run({"out.vesk", "none.ovesk"});
  EXPECT_EQ(result.out, "Linker: cannot open object file: none.ovesk\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(Exists("out.vesk"));
}

TEST_F(CommandLine, LongPathsArePrintedWhole) {
  std::string path = std::string(300, 'p') + ".ovesk";
  RunResult result = Run({"out.vesk", path});
  EXPECT_EQ(result.out, "Linker: cannot open object file: " + path + "\n");
}

TEST_F(CommandLine, TwoHundredFiftySixObjectsAreLinked) {
  RunResult result = Link(std::vector<ObjectBuilder>(256, ObjectBuilder().Fill(1)));
  EXPECT_EQ(result.out, LoadingLines(256));
  EXPECT_EQ(result.status, 0);
}

TEST_F(CommandLine, MoreThan256ObjectsAreRefusedBeforeLoading) {
  Write("a.ovesk", ObjectBuilder());
  std::vector<std::string> args{"out.vesk"};
  args.insert(args.end(), 257, "a.ovesk");
  RunResult result = Run(args);
  EXPECT_EQ(result.out, "Linker: too many object files (max of 256)\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(Exists("out.vesk"));
}

TEST_F(CommandLine, UnwritableTargetIsReportedAfterLoading) {
  Write("a.ovesk", ObjectBuilder());
  RunResult result = Run({"no/such/dir/out.vesk", "a.ovesk"});
  EXPECT_EQ(result.out,
            "Loading object file \"a.ovesk\"\n"
            "Linker: cannot open output file: no/such/dir/out.vesk\n");
  EXPECT_EQ(result.status, 1);
}

TEST_F(CommandLine, WriteErrorsOnTheImageAreReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Write("a.ovesk", ObjectBuilder().Fill(4));
  RunResult result = Run({"/dev/full", "a.ovesk"});
  EXPECT_EQ(result.out,
            "Loading object file \"a.ovesk\"\n"
            "Writing ROM image /dev/full\n"
            "Linker: cannot write output file: /dev/full\n");
  EXPECT_EQ(result.status, 1);
}

TEST_F(CommandLine, AnObjectNamedTwiceIsLoadedTwice) {
  Write("a.ovesk", ObjectBuilder().Fill(2).Public("entry", 0));
  RunResult result = Run({"out.vesk", "a.ovesk", "a.ovesk"});
  EXPECT_EQ(result.out,
            "Loading object file \"a.ovesk\"\n"
            "Loading object file \"a.ovesk\"\n"
            "Writing ROM image out.vesk\n"
            "Linker: duplicate public symbol \"entry\"\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Image().size(), 0u);
}

}  // namespace
}  // namespace vesk::test
