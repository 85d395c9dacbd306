// Banks: the map of a link with bank requests, and which relocated words
// count as a call or jump for the refusal of a call into bank 0's window
// (an instruction must begin at the opcode, as its line record says).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "LinkerTestSupport.h"

namespace vesk::test {
namespace {

class Banks : public LinkerTest {};

std::string BankSection(int bank) { return SectionBytes('B', 1, std::string(1, static_cast<char>(bank))); }

// Named objects come first in their bank, each with its request; an object
// without one that did not fit says where it came from. In the .bank 1
// object a relocatable constant and the labels show $4000-based addresses.
TEST_F(Banks, TheMapShowsRequestsAndObjectsThatStartedABank) {
  Write("main.ovesk", ObjectBuilder().Fill(kBank - 2).Label("start", 0, true));
  Write("tail.ovesk", ObjectBuilder().Fill(4).Label("tail", 1));
  Write("named.ovesk", ObjectBuilder()
                           .Code({0x21, 0x02, 0x00})
                           .Reloc(1)
                           .Label("table", 2)
                           .Symbol("t", 2, kRelocatable)
                           .Trailer(BankSection(1)));
  RunResult result = Run({"--map", "p.map", "--sym", "p.sym", "p.vesk", "main.ovesk", "tail.ovesk", "named.ovesk"});
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadFile(Path("p.map")),
            "; map of p.vesk\n"
            "\n"
            "banks 2  used 16389  free 16379\n"
            "bank 00  16382 used      2 free  [###############.]\n"
            "bank 01      7 used  16377 free  [................]\n"
            "\n"
            "bank 00\n"
            "  object 0000-3ffd  16382  main.ovesk\n"
            "    request none\n"
            "    label 00:0000 start\n"
            "  free   3ffe-3fff      2\n"
            "\n"
            "bank 01\n"
            "  object 4000-4002      3  named.ovesk\n"
            "    request 01\n"
            "    label 01:4002 table\n"
            "  object 4003-4006      4  tail.ovesk\n"
            "    request none\n"
            "    newbank 00      4 needed      2 free\n"
            "    label 01:4004 tail\n"
            "  free   4007-7fff  16377\n"
            "\n"
            "constants\n"
            "  object main.ovesk\n"
            "  object tail.ovesk\n"
            "  object named.ovesk\n"
            "    const 4002 16386 t\n"
            "\n"
            "references\n");
  EXPECT_EQ(ReadFile(Path("p.sym")), "; symbols of p.vesk\n00:0000 start\n01:4002 table\n01:4004 tail\n");
  std::string image = ReadFile(Path("p.vesk"));
  EXPECT_EQ(BytesAt(image, kBank, 3), (std::vector<int>{0x21, 0x02, 0x40}));
}

struct WordCase {
  const char* name;
  std::vector<int> code;  // the relocated word at 1, its target at offset 6
  bool lineAtOpcode;      // a line record says an instruction begins at 0
  bool refused;
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << c.name; }

class LocalWordInBankOne : public LinkerTest, public ::testing::WithParamInterface<WordCase> {};

// The object lands in bank 1 after a full bank 0, without .bank.
TEST_P(LocalWordInBankOne, IsRefusedOnlyAsACallOrJumpInstruction) {
  const WordCase& c = GetParam();
  ObjectBuilder object;
  object.Code(c.code).Reloc(1);
  if (c.lineAtOpcode) object.Line(1, 0);
  RunResult result = Link({FullBank(), object});
  EXPECT_EQ(result.status, c.refused ? 1 : 0) << result.out;
  EXPECT_EQ(result.out.find("inside bank 0's window") != std::string::npos, c.refused) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalWordInBankOne,
    ::testing::Values(WordCase{"Call", {0xCD, 0x06, 0x00, 0, 0, 0, 0xC9}, true, true},
                      WordCase{"Jump", {0xC3, 0x06, 0x00, 0, 0, 0, 0xC9}, true, true},
                      WordCase{"ConditionalCall", {0xDC, 0x06, 0x00, 0, 0, 0, 0xC9}, true, true},
                      WordCase{"ConditionalJump", {0xCA, 0x06, 0x00, 0, 0, 0, 0xC9}, true, true},
                      WordCase{"CallThatAddsTheWindow", {0xCD, 0x06, 0x40, 0, 0, 0, 0xC9}, true, false},
                      WordCase{"LoadOfAnAddress", {0x21, 0x06, 0x00, 0, 0, 0, 0xC9}, true, false},
                      WordCase{"DataAfterTheByteCD", {0xCD, 0x06, 0x00, 0, 0, 0, 0xC9}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A call from bank 1 to a label of bank 0 is what the CPU runs: linked.
TEST_F(Banks, ACallIntoBankZeroIsLinked) {
  std::string image = ExpectImage({
      ObjectBuilder().Fill(kBank - 1).Public("low", 0x10),
      ObjectBuilder().Code({0xCD, 0x00, 0x00, 0x00}).External("low", {1}).Line(1, 0),
  });
  EXPECT_EQ(BytesAt(image, kBank, 4), (std::vector<int>{0xCD, 0x10, 0x00, 0x00}));
}

// An object read from a FIFO cannot be read again for its line records: it
// keeps them from loading, so its call into bank 0's window is refused, and
// the link neither waits for a second writer nor lets the call through.
TEST_F(Banks, AnObjectFromAFifoKeepsItsLineRecords) {
  Write("o0.ovesk", FullBank());
  const std::string fifo = Path("o1.ovesk");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes =
      ObjectBuilder().Code({0xCD, 0x06, 0x00, 0, 0, 0, 0xC9}).Reloc(1).Line(1, 0).Bytes();
  std::thread writer([&fifo, &bytes] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    (void)written;
    close(fd);
  });
  RunResult result = RunProgram(BinDir() + "/Vesklink", {"out.vesk", "o0.ovesk", "o1.ovesk"}, Path(""), 20);
  // A writer still waiting for its reader is let go.
  const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (release >= 0) close(release);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_NE(result.out.find("call at offset $0000 of o1.ovesk (bank 1) goes to $0006, inside bank 0's window"),
            std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace vesk::test
