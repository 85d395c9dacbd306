// Capacities, through the real binary with generated inputs too large for a
// case file: the instruction table's 600 entries and 1023-character lines,
// the 511 external symbols of one object, the relocation lists and line
// table after the output buffer overflowed, and an object file whose writing
// fails part way.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

// Entry i: the mnemonic m<i>, no operands, the opcode i modulo 256.
std::string Entry(int i) {
  char opcode[3];
  snprintf(opcode, sizeof opcode, "%02X", i & 0xFF);
  return Cat({"m", std::to_string(i), " \"\" ", opcode, " 1 1\n"});
}

std::string TableError(const AsmSandbox& box, int line, int code, const std::string& message) {
  return Cat({"Error #", std::to_string(code), " in ", box.Bin(), "/veskinstr.tab, line ",
              std::to_string(line), ": ", message, "\n"});
}

std::string Loading(const AsmSandbox& box) {
  return Cat({"Loading instruction table \"", box.Bin(), "/veskinstr.tab\"\n"});
}

std::string Passes(const std::string& source) {
  return Cat({"Assembling \"", source, "\"\nFirst pass...\nSecond pass...\n"});
}

const char kClean[] = "Assembly complete - 0 error(s), 0 warning(s)\n";

std::string Table(int entries) {
  std::string table;
  for (int i = 0; i < entries; ++i) table.append(Entry(i));
  return table;
}

TEST(TableCapacityTest, SixHundredEntriesLoadAndTheNextOneIsRefused) {
  AsmSandbox box(Cat({Table(600), Entry(600), Entry(601)}));
  std::string source;
  std::string code;
  for (int i = 599; i >= 0; --i) {
    source.append(Cat({" m", std::to_string(i), "\n"}));
    code.push_back(static_cast<char>(i & 0xFF));
  }
  box.Write("all.asm", source);
  RunResult run = box.Run({"all.asm", "all.ovesk"});
  EXPECT_EQ(Cat({Loading(box), TableError(box, 601, 406, "Maximum of 600 instructions in table exceeded"),
                 Passes("all.asm"), kClean}),
            run.out);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(Cat({std::string("\x58\x02", 2), code}), box.Read("all.ovesk").substr(0, 602));

  box.Write("next.asm", " m600\n");
  run = box.Run({"next.asm", "next.ovesk"});
  EXPECT_NE(std::string::npos, run.out.find("Error #404 in next.asm, line 1: Unrecognized instruction: \"m600\"\n"));
  EXPECT_EQ(1, run.status);
}

TEST(TableCapacityTest, UnencodableLineIsCheckedBeforeTheCapacity) {
  AsmSandbox box(Cat({Table(600), "wide * 01 4 1\n", Entry(601), Entry(602)}));
  box.Write("a.asm", " m599\n");
  RunResult run = box.Run({"a.asm", "a.ovesk"});
  EXPECT_EQ(Cat({Loading(box), TableError(box, 601, 401, "Error parsing instruction table file"),
                 TableError(box, 602, 406, "Maximum of 600 instructions in table exceeded"),
                 Passes("a.asm"), kClean}),
            run.out);
  EXPECT_EQ(0, run.status);
}

TEST(TableCapacityTest, LineOf1023CharactersLoadsAndOf1024EndsLoading) {
  auto padded = [](const std::string& entry, size_t length) {
    std::string line = Cat({entry, " ;"});
    line.resize(length, 'x');
    return Cat({line, "\n"});
  };
  AsmSandbox box(Cat({padded("a \"\" 01 1 1", 1023), "b \"\" 02 1 1\n", padded("c \"\" 03 1 1", 1024),
                      "d \"\" 04 1 1\n"}));
  box.Write("ok.asm", " a\n b\n");
  RunResult run = box.Run({"ok.asm", "ok.ovesk"});
  EXPECT_EQ(Cat({Loading(box), TableError(box, 3, 403, "Line exceeds 1023 characters"), Passes("ok.asm"),
                 kClean}),
            run.out);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::string("\x02\x00\x01\x02", 4), box.Read("ok.ovesk").substr(0, 4));

  box.Write("gone.asm", " c\n d\n");
  run = box.Run({"gone.asm", "gone.ovesk"});
  EXPECT_NE(std::string::npos, run.out.find("Error #404 in gone.asm, line 1: Unrecognized instruction: \"c\"\n"));
  EXPECT_NE(std::string::npos, run.out.find("Error #404 in gone.asm, line 2: Unrecognized instruction: \"d\"\n"));
}

TEST(TableCapacityTest, LineOf1023CharactersWithCrLfLoads) {
  std::string line = "a \"\" 01 1 1 ;";
  line.resize(1023, 'x');
  AsmSandbox box(Cat({line, "\r\nb \"\" 02 1 1\r\n"}));
  box.Write("a.asm", " a\n b\n");
  RunResult run = box.Run({"a.asm", "a.ovesk"});
  EXPECT_EQ(Cat({Loading(box), Passes("a.asm"), kClean}), run.out);
  EXPECT_EQ(0, run.status);
}

// Sources with `count` external symbols, each declared and then referenced
// once, in order.
std::string ExternalSource(int count) {
  std::string source;
  for (int i = 0; i < count; ++i) source.append(Cat({" .ext e", std::to_string(i), "\n"}));
  for (int i = 0; i < count; ++i) source.append(Cat({" go e", std::to_string(i), "\n"}));
  return source;
}

TEST(ExternalSymbolCapacityTest, FiveHundredElevenExternalSymbolsFit) {
  AsmSandbox box;
  box.Write("a.asm", ExternalSource(511));
  RunResult run = box.Run({"a.asm", "a.ovesk"});
  EXPECT_EQ(Cat({Loading(box), Passes("a.asm"), kClean}), run.out);
  ASSERT_EQ(0, run.status);
  const std::string object = box.Read("a.ovesk");
  const size_t externals = 2 + 511 * 4 + 2;
  ASSERT_GT(object.size(), externals + 2);
  EXPECT_EQ(std::string("\xFF\x01", 2), object.substr(externals, 2));
  EXPECT_EQ(std::string("\x02\x65\x30\x00\x01\x00\x01\x00", 8), object.substr(externals + 2, 8));
}

TEST(ExternalSymbolCapacityTest, The512thExternalSymbolIsReportedOnce) {
  AsmSandbox box;
  box.Write("a.asm", ExternalSource(513));
  RunResult run = box.Run({"a.asm", "a.ovesk"});
  EXPECT_EQ(Cat({Loading(box), Passes("a.asm"),
                 "Error #224 in a.asm, line 1025: Too many external symbols (max of 511)\n",
                 "Assembly complete - 1 error(s), 0 warning(s)\n"}),
            run.out);
  EXPECT_EQ(1, run.status);
  EXPECT_FALSE(box.Exists("a.ovesk"));
}

// After the output buffer is full, statements still go through the encoder:
// more local relocations, references to one symbol and line entries than
// their tables hold must not overrun them (the sanitizer build checks).
TEST(OutputOverflowTest, RecordsStayWithinTheirTablesAfterTheBufferIsFull) {
  AsmSandbox box;
  std::string source = " .ext far\n .dbs 16384\nlab:\n";
  for (int i = 0; i < 9000; ++i) source.append(" go lab\n go far\n");
  for (int i = 0; i < 17000; ++i) source.append(" idle\n");
  box.Write("a.asm", source);
  RunResult run = box.Run({"a.asm", "a.ovesk"});
  EXPECT_EQ(Cat({Loading(box), Passes("a.asm"),
                 "Error #207 in a.asm, line 4: Output buffer overflowed (max of 16384 bytes)\n",
                 "Assembly complete - 1 error(s), 0 warning(s)\n"}),
            run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(1, run.status);
  EXPECT_FALSE(box.Exists("a.ovesk"));
}

// A binary file far larger than the output (sparse, so it costs no disk) is
// never read beyond what fits: the overflow is reported once, at once.
TEST(OutputOverflowTest, HugeBinaryFileEndsInAMoment) {
  AsmSandbox box;
  box.Write("huge.bin", "");
  std::filesystem::resize_file(box.Path("huge.bin"), 3ull << 30);
  box.Write("a.asm", " .db 1\n .incbin \"huge.bin\"\nafter:\n .db 2\n");
  RunResult run = box.Run({"a.asm", "a.ovesk"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(Cat({Loading(box), Passes("a.asm"),
                 "Error #207 in a.asm, line 2: Output buffer overflowed (max of 16384 bytes)\n",
                 "Assembly complete - 1 error(s), 0 warning(s)\n"}),
            run.out);
  EXPECT_EQ(1, run.status);
}

// Runs Veskasm in `dir` with a limit on the size of the files it writes;
// a write beyond the limit fails (the signal it would raise is ignored).
RunResult RunWithFileSizeLimit(const std::string& program, const std::vector<std::string>& args,
                               const std::string& dir, rlim_t limit) {
  RunResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    signal(SIGXFSZ, SIG_IGN);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TEST(ObjectWriteFailureTest, PartlyWrittenObjectIsRemovedAndReported) {
  AsmSandbox box;
  box.Write("a.asm", " .dbs 8000\n");
  RunResult run = RunWithFileSizeLimit(Cat({box.Bin(), "/Veskasm"}), {"a.asm", "a.ovesk"}, box.Dir(), 4096);
  EXPECT_EQ(Cat({Loading(box), Passes("a.asm"), kClean,
                 "Error #100 in a.asm, line 0: Cannot open file: \"a.ovesk\"\n"}),
            run.out);
  EXPECT_EQ(1, run.status);
  EXPECT_FALSE(box.Exists("a.ovesk"));
}

}  // namespace
}  // namespace vesk::test
