// An object named like a file the source is made of is refused before
// anything is written: the source itself (on the command line), an
// included file and an .incbin file (error 106) keep their bytes and their
// modification time, and no other object appears.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

struct Stamp {
  std::string bytes;
  long seconds = 0;
  long nanoseconds = 0;
};

Stamp StampOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(0, stat(path.c_str(), &info)) << path;
  return {ReadFile(path), static_cast<long>(info.st_mtim.tv_sec), static_cast<long>(info.st_mtim.tv_nsec)};
}

void ExpectUntouched(const Stamp& before, const std::string& path) {
  const Stamp after = StampOf(path);
  EXPECT_EQ(before.bytes, after.bytes) << path;
  EXPECT_EQ(before.seconds, after.seconds) << path;
  EXPECT_EQ(before.nanoseconds, after.nanoseconds) << path;
}

// The time stamps are set into the past, so that any write would change them.
void AgeFile(const std::string& path) {
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

TEST(OverwriteRefused, ObjectNamedLikeTheSource) {
  AsmSandbox box;
  box.Write("a.asm", "start::\n    idle\n");
  AgeFile(box.Path("a.asm"));
  const Stamp before = StampOf(box.Path("a.asm"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a.asm", "a.asm"}, std::vector<std::string>{"a.asm", "./a.asm"}}) {
    RunResult r = box.Run(args);
    EXPECT_EQ(Cat({"Veskasm: the object file \"", args[1], "\" is also the source file\n"}), r.out);
    EXPECT_EQ(1, r.status);
    ExpectUntouched(before, box.Path("a.asm"));
  }
  EXPECT_TRUE(box.Intermediates().empty());
}

TEST(OverwriteRefused, ObjectNamedLikeAnIncludedOrIncbinFile) {
  AsmSandbox box;
  box.Write("defs.inc", "LIMIT = 3\n");
  box.Write("blob.bin", "DATA");
  box.Write("a.asm", "#include \"defs.inc\"\nstart::\n    .incbin \"blob.bin\"\n");
  for (const std::string name : {"defs.inc", "blob.bin"}) {
    AgeFile(box.Path(name));
    const Stamp before = StampOf(box.Path(name));
    RunResult r = box.Run({"a.asm", name});
    EXPECT_EQ(Cat({box.Header("a.asm"), "First pass...\nError #106 in a.asm, line 0: Object file \"", name,
                   "\" is a file the source reads; nothing is written\n",
                   "Assembly complete - 1 error(s), 0 warning(s)\n"}),
              r.out);
    EXPECT_EQ(1, r.status);
    ExpectUntouched(before, box.Path(name));
  }
  EXPECT_TRUE(box.Intermediates().empty());
}

}  // namespace
}  // namespace vesk::test
