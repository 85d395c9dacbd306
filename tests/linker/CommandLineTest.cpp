// The command line, the loading lines and the exit status.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "LinkerTestSupport.h"

namespace vesk::test {
namespace {

// Compared whole for a malformed command line, and as the start of the --help text, so both must
// open with exactly this line.
const char* const kUsage = "usage: Vesklink target.vesk object.ovesk [...]\n";

class CommandLine : public LinkerTest {};

// Two rows: no argument at all, and an image name without any object. The second would be enough
// to create out.vesk if the target were opened before the arguments are counted.
TEST_F(CommandLine, FewerThanTwoArgumentsPrintUsageAndTouchNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"out.vesk"}}) {
    RunResult result = Run(args);
    EXPECT_EQ(result.out, kUsage);
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(Exists("out.vesk"));
  }
}

// A forgotten image name makes the first object the target: refused before
// anything is read or written, when the target is one of the objects (under
// any spelling) or is named like one; the object keeps its bytes and time.
TEST_F(CommandLine, ATargetThatIsAnObjectIsRefusedUntouched) {
  Write("x.ovesk", ObjectBuilder().Fill(3, 0x11));
  Write("y.ovesk", ObjectBuilder().Fill(5, 0x22));
  // Access and modification time both go to a fixed second in the past. A rewrite would set the
  // modification time to the present, so the check below catches even one that puts back identical
  // bytes.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("x.ovesk").c_str(), old, 0), 0);
  const std::string bytes = ReadFile(Path("x.ovesk"));
  struct Row {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string hint = " (the image comes first: Vesklink image.vesk object.ovesk ...)\n";
  // The first row is refused for its ending alone, since x.ovesk is not repeated among the
  // objects. In the second, ./x.ovesk and x.ovesk are one file under two spellings; the target
  // also ends in .ovesk, yet the message about being an object wins. In the third, new.ovesk does
  // not exist, so the refusal cannot depend on finding a file, and the --sym before it must not
  // create s.sym.
  for (const Row& row : {Row{{"x.ovesk", "y.ovesk"}, "Linker: the image name ends in .ovesk: x.ovesk" + hint},
                         Row{{"./x.ovesk", "x.ovesk"}, "Linker: the image is also an object file: ./x.ovesk" + hint},
                         Row{{"--sym", "s.sym", "new.ovesk", "y.ovesk"},
                             "Linker: the image name ends in .ovesk: new.ovesk" + hint}}) {
    RunResult result = Run(row.args);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFile(Path("x.ovesk")), bytes);
    struct stat info {};
    ASSERT_EQ(stat(Path("x.ovesk").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 0);
  }
  EXPECT_FALSE(Exists("new.ovesk"));
  EXPECT_FALSE(Exists("s.sym"));
}

// The 3 and 5 bytes would fit in one bank, but the smallest image is two banks of 16384 bytes,
// hence 32768.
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

// Objects load in the order given and the first failure ends the run: c.ovesk exists but gets no
// loading line. The missing b.ovesk gets none either, so that line is printed only for a file that
// could be opened. The old target keeps its bytes because loading comes before opening it.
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

// The name is 306 characters long, so a message built in a 256-byte buffer would lose its end.
TEST_F(CommandLine, LongPathsArePrintedWhole) {
  std::string path = std::string(300, 'p') + ".ovesk";
  RunResult result = Run({"out.vesk", path});
  EXPECT_EQ(result.out, "Linker: cannot open object file: " + path + "\n");
}

// 256 is the largest count accepted. At one byte each the objects fill $0000-$00FF, which stays
// below the header fields at $0148 that object code may not cover.
TEST_F(CommandLine, TwoHundredFiftySixObjectsAreLinked) {
  RunResult result = Link(std::vector<ObjectBuilder>(256, ObjectBuilder().Fill(1)));
  EXPECT_EQ(result.out, LoadingLines(256));
  EXPECT_EQ(result.status, 0);
}

// One past the limit. A repeated name counts each time, and the missing loading lines show that
// the count is checked before any object is opened.
TEST_F(CommandLine, MoreThan256ObjectsAreRefusedBeforeLoading) {
  Write("a.ovesk", ObjectBuilder());
  std::vector<std::string> args{"out.vesk"};
  args.insert(args.end(), 257, "a.ovesk");
  RunResult result = Run(args);
  EXPECT_EQ(result.out, "Linker: too many object files (max of 256)\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(Exists("out.vesk"));
}

// The directory does not exist, so opening the target fails: the loading line is there, but the
// writing line is not.
TEST_F(CommandLine, UnwritableTargetIsReportedAfterLoading) {
  Write("a.ovesk", ObjectBuilder());
  RunResult result = Run({"no/such/dir/out.vesk", "a.ovesk"});
  EXPECT_EQ(result.out,
            "Loading object file \"a.ovesk\"\n"
            "Linker: cannot open output file: no/such/dir/out.vesk\n");
  EXPECT_EQ(result.status, 1);
}

// /dev/full can be opened but fails every write for lack of space, so the writing line appears
// before the error.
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

// Repeated names are not merged, so the second copy defines "entry" again. The clash is reported
// after the writing line, and the image is left without bytes.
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

// The options: [--sym FILE] [--map FILE] before the target, "--" ends them.
class Options : public LinkerTest {
 protected:
  void SetUp() override { Write("a.ovesk", ObjectBuilder().Fill(4).Label("entry", 1, true)); }
  // The output of a link of a.ovesk into out.vesk that gets as far as the image, followed by the
  // extra lines, each ended by a newline. Other targets or objects need their own text.
  static std::string Lines(const std::vector<std::string>& extra) {
    std::string text = "Loading object file \"a.ovesk\"\nWriting ROM image out.vesk\n";
    for (const std::string& line : extra) text += line + "\n";
    return text;
  }
};

TEST_F(Options, HelpPrintsTheUsageLineThenEveryOption) {
  RunResult result = Run({"--help"});
  EXPECT_EQ(result.status, 0);
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(result.out.rfind(kUsage, 0), 0u) << result.out;
  // The newline and two spaces require each option to begin a line of its own, not merely to be
  // mentioned in the text.
  for (const char* option : {"\n  --sym FILE ", "\n  --map FILE ", "\n  --help ", "\n  -- "})
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  EXPECT_FALSE(Exists("out.vesk"));
}

// Unknown options and options without their file name: the usage line, and
// nothing is written.
TEST_F(Options, MalformedOptionsPrintTheUsageLine) {
  // In the last two rows the option takes x.sym and "--" is not counted, so just the target is
  // left, one argument short.
  const std::vector<std::string> kCases[] = {
      {"--symbols", "x.sym", "out.vesk", "a.ovesk"},
      {"-s", "out.vesk", "a.ovesk"},
      {"--sym"},
      {"out.vesk", "a.ovesk", "--sym"},  // not an option after the target: an object
      {"--map", "", "out.vesk", "a.ovesk"},
      {"--sym", "x.sym", "out.vesk"},
      {"--", "out.vesk"},
  };
  for (const auto& args : kCases) {
    RunResult result = Run(args);
    std::string shown;
    for (const auto& arg : args) shown += arg + " ";
    // Picks out the row where --sym follows the target and is opened as an object. The size is
    // tested first because shorter rows have no args[2].
    if (args.size() == 3 && args[2] == "--sym") {
      EXPECT_EQ(result.out, "Loading object file \"a.ovesk\"\nLinker: cannot open object file: --sym\n") << shown;
    } else {
      EXPECT_EQ(result.out, kUsage) << shown;
    }
    EXPECT_EQ(result.status, 1) << shown;
    EXPECT_FALSE(Exists("out.vesk")) << shown;
    EXPECT_FALSE(Exists("x.sym")) << shown;
  }
}

// After "--" a name may begin with dashes and is used unchanged, while the --sym given before it
// still applies.
TEST_F(Options, DoubleDashEndsTheOptions) {
  RunResult result = Run({"--sym", "a.sym", "--", "--out.vesk", "a.ovesk"});
  EXPECT_EQ(result.out,
            "Loading object file \"a.ovesk\"\nWriting ROM image --out.vesk\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(Path("--out.vesk")).size(), 32768u);
  EXPECT_EQ(ReadFile(Path("a.sym")), "; symbols of --out.vesk\n00:0001 entry\n");
}

// The options are accepted in either order, and side files add no line to the output when they
// succeed.
TEST_F(Options, BothSideFilesAreWrittenAfterTheImage) {
  RunResult result = Run({"--map", "out.map", "--sym", "out.sym", "out.vesk", "a.ovesk"});
  EXPECT_EQ(result.out, Lines({}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Image().size(), 32768u);
  EXPECT_EQ(ReadFile(Path("out.sym")), "; symbols of out.vesk\n00:0001 entry\n");
  EXPECT_EQ(ReadFile(Path("out.map")).rfind("; map of out.vesk\n", 0), 0u);
}

// A failed link writes no side file and empties those of an earlier link,
// as it empties the image.
TEST_F(Options, AFailedLinkLeavesNoSideFileThatLooksGood) {
  // The word at offset 1, the operand of the call, refers to a symbol that neither object defines:
  // both load, and the link fails afterwards.
  Write("b.ovesk", ObjectBuilder().Code({0xCD, 0, 0, 0}).External("missing", {1}));
  RunResult result = Run({"--sym", "new.sym", "--map", "new.map", "out.vesk", "a.ovesk", "b.ovesk"});
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(Exists("new.sym"));
  EXPECT_FALSE(Exists("new.map"));

  // A good link first gives both side files content; without that, finding them empty after the
  // failed link would prove nothing.
  ASSERT_EQ(Run({"--sym", "old.sym", "--map", "old.map", "out.vesk", "a.ovesk"}).status, 0);
  ASSERT_NE(ReadFile(Path("old.sym")).size(), 0u);
  result = Run({"--sym", "old.sym", "--map", "old.map", "out.vesk", "a.ovesk", "b.ovesk"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Image().size(), 0u);
  EXPECT_EQ(ReadFile(Path("old.sym")).size(), 0u);
  EXPECT_EQ(ReadFile(Path("old.map")).size(), 0u);
}

// The symbol file can be opened and the map cannot. One failure spoils the whole result: image and
// symbol file both end up empty.
TEST_F(Options, ASideFileThatCannotBeOpenedFailsTheLink) {
  RunResult result = Run({"--sym", "out.sym", "--map", "no/dir/out.map", "out.vesk", "a.ovesk"});
  EXPECT_EQ(result.out, Lines({"Linker: cannot open map file: no/dir/out.map"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Image().size(), 0u);
  EXPECT_EQ(ReadFile(Path("out.sym")).size(), 0u);
}

// Here opening succeeds and writing fails, which has its own message, and the image is emptied
// just the same.
TEST_F(Options, ASideFileThatCannotBeWrittenFailsTheLink) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  RunResult result = Run({"--sym", "/dev/full", "out.vesk", "a.ovesk"});
  EXPECT_EQ(result.out, Lines({"Linker: cannot write symbol file: /dev/full"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Image().size(), 0u);
}

// A side file named like the image or an object would destroy it.
TEST_F(Options, ASideFileOverAnInputOrTheImageIsRefused) {
  Write("out.vesk", std::string("keep"));
  // The rows clash with an object by the same spelling, with an object by another spelling, with
  // the image, and between the two side files. The last gets the same message, although x.txt is
  // neither image nor object.
  const std::vector<std::string> kCases[] = {
      {"--sym", "a.ovesk", "out.vesk", "a.ovesk"},
      {"--map", "./a.ovesk", "out.vesk", "a.ovesk"},
      {"--map", "out.vesk", "out.vesk", "a.ovesk"},
      {"--sym", "x.txt", "--map", "x.txt", "out.vesk", "a.ovesk"},
  };
  std::string object = ReadFile(Path("a.ovesk"));
  for (const auto& args : kCases) {
    RunResult result = Run(args);
    EXPECT_EQ(result.status, 1) << args[1];
    EXPECT_NE(result.out.find(" is also the image or an object: "), std::string::npos) << result.out;
    EXPECT_EQ(ReadFile(Path("a.ovesk")), object);
    // The target existed before the run, so its old content shows that the refusal comes before
    // the image is opened.
    EXPECT_EQ(ReadFile(Path("out.vesk")), "keep");
  }
}

}  // namespace
}  // namespace vesk::test
