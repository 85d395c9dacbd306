// The dependency rule (--deps, --phony): every file read, once, as opened,
// escaped for make; written only together with the object, never cut and
// never left behind as a temporary.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

class DependencyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.Write("my prog.asm",
               "#include \"a$b.inc\"\n"
               "#include \"x.inc\"\n"
               " .incbin \"d.bin\"\n"
               " .incbin d.bin\n");
    box_.Write("a$b.inc", "A = 1\n");
    box_.Write("inc dir/x.inc", " .incbin \"#x.bin\"\n");
    box_.Write("inc dir/#x.bin", "xy");
    box_.Write("d.bin", "z");
  }

  // Files in the sandbox other than the ones SetUp wrote and bin/.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(box_.Dir())) {
      std::string name = entry.path().filename().string();
      if (name != "bin" && name != "my prog.asm" && name != "a$b.inc" && name != "inc dir" &&
          name != "d.bin")
        names.push_back(name);
    }
    return names;
  }

  AsmSandbox box_;
};

TEST_F(DependencyFile, NamesEveryFileReadOnceAsOpenedAndEscaped) {
  RunResult r = box_.Run({"-I", "inc dir", "--deps", "out.d", "--phony", "my prog.asm", "out $1.ovesk"});
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ(
      "out\\ $$1.ovesk: my\\ prog.asm \\\n"
      "  a$$b.inc \\\n"
      "  inc\\ dir/x.inc \\\n"
      "  inc\\ dir/\\#x.bin \\\n"
      "  d.bin\n"
      "\n"
      "a$$b.inc:\n"
      "\n"
      "inc\\ dir/x.inc:\n"
      "\n"
      "inc\\ dir/\\#x.bin:\n"
      "\n"
      "d.bin:\n",
      box_.Read("out.d"));
  EXPECT_EQ((std::vector<std::string>{"out $1.ovesk", "out.d"}), [&] {
    auto names = Leftovers();
    std::sort(names.begin(), names.end());
    return names;
  }());
}

TEST_F(DependencyFile, WithoutPhonyOnlyTheRule) {
  ASSERT_EQ(0, box_.Run({"-I", "inc dir", "-M", "out.d", "my prog.asm", "out.ovesk"}).status);
  EXPECT_EQ(
      "out.ovesk: my\\ prog.asm \\\n  a$$b.inc \\\n  inc\\ dir/x.inc \\\n  inc\\ dir/\\#x.bin \\\n"
      "  d.bin\n",
      box_.Read("out.d"));
}

// No object, no rule: an old rule stays as it was, like the old object, and
// no temporary file is left.
TEST_F(DependencyFile, NotWrittenWithoutTheObject) {
  box_.Write("out.d", "old rule\n");
  RunResult r = box_.Run({"--deps", "out.d", "my prog.asm", "out.ovesk"});  // x.inc not found
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("old rule\n", box_.Read("out.d"));
  EXPECT_EQ((std::vector<std::string>{"out.d"}), Leftovers());

  r = box_.Run({"-I", "inc dir", "--deps", "out.d", "my prog.asm", "nodir/out.ovesk"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("old rule\n", box_.Read("out.d"));
  EXPECT_EQ((std::vector<std::string>{"out.d"}), Leftovers());
}

// A rule that cannot be written is an error, and the object is not written
// without it (make would not know when to rebuild it).
TEST_F(DependencyFile, UnwritableRuleStopsTheObject) {
  RunResult r = box_.Run({"-I", "inc dir", "--deps", "nodir/out.d", "my prog.asm", "out.ovesk"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Error #100 in my prog.asm, line 0: Cannot open file: \"nodir/out.d\""))
      << r.out;
  EXPECT_TRUE(Leftovers().empty());
}

// The fresh rule takes the name by a rename, which would put a plain file in
// place of a device or a pipe named as the rule (as root even /dev/null):
// such a name is refused, and the pipe stays.
TEST_F(DependencyFile, NeverReplacesAFileThatIsNotRegular) {
  ASSERT_EQ(0, mkfifo(box_.Path("pipe.d").c_str(), 0600));
  RunResult r = box_.Run({"-I", "inc dir", "--deps", "pipe.d", "my prog.asm", "out.ovesk"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Cannot open file: \"pipe.d\"")) << r.out;
  EXPECT_TRUE(fs::is_fifo(box_.Path("pipe.d")));
  EXPECT_EQ((std::vector<std::string>{"pipe.d"}), Leftovers());
}

}  // namespace
}  // namespace vesk::test
