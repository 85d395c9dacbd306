// The reference section after the line records: byte forms of local
// addresses and of external symbols, plain-only words, and the refusal of
// every damaged record and of a section kind the linker does not know.
#include "LinkerTestSupport.h"

namespace vesk::test {
namespace {

const std::string kPrefix = "\xF5\x56\x4B";

// One record: kind, offset, value, symbol index (0xFFFF: a local address).
std::string Record(int kind, int offset, int value, int symbol) {
  return std::string(1, static_cast<char>(kind)) + U16(offset) + U16(value) + U16(symbol);
}

// A section of the given kind with its records.
std::string Section(char kind, const std::vector<std::string>& records, int version = 1) {
  std::string out = kPrefix + kind + static_cast<char>(version) + U16(static_cast<int>(records.size()));
  for (const std::string& r : records) out += r;
  return out;
}

// Four code bytes and the external symbol "x" with no field-6 reference.
ObjectBuilder Referrer() { return ObjectBuilder().Code({0x26, 0x00, 0x00, 0x00}).External("x", {}); }

struct DamagedRecord {
  const char* name;
  std::string tail;    // what follows the line records
  const char* reason;  // what the refusal line says after the path
};

const DamagedRecord kDamaged[] = {
    {"UnknownReferenceKind", Section('R', {Record(4, 1, 0, 0)}),
     "unknown reference kind 4"},
    {"KindZero", Section('R', {Record(0, 1, 0, 0)}),
     "unknown reference kind 0"},
    {"WordOnTheLastCodeByte", Section('R', {Record(1, 3, 0, 0)}),
     "reference at 3 outside the code"},
    {"ByteBeyondTheCode", Section('R', {Record(2, 4, 0, 0)}),
     "reference at 4 outside the code"},
    {"WildOffset", Section('R', {Record(3, 0xFFFF, 0, 0)}),
     "reference at 65535 outside the code"},
    {"SymbolBeyondTheExternals", Section('R', {Record(2, 1, 0, 1)}),
     "reference to external symbol 1 beyond the external symbol records"},
    {"WordOfALocalAddress", Section('R', {Record(1, 1, 0, 0xFFFF)}),
     "word reference at 1 without an external symbol"},
    {"CountBeyondTheData", Section('R', {Record(2, 1, 0, 0)}).replace(5, 2, U16(2)),
     "file ends inside the reference records"},
    {"RecordCutShort", Section('R', {Record(2, 1, 0, 0)}).substr(0, 12),
     "file ends inside the reference records"},
    {"CountCutShort", kPrefix + "R\x01" + "\x01",
     "file ends inside the reference section"},
    {"TagCutShort", kPrefix + "R",
     "file ends inside a section tag"},
    {"UnknownSectionKind", Section('Q', {}),
     "section of unknown kind 0x51"},
    {"UnknownSectionVersion", Section('R', {Record(2, 1, 0, 0)}, 2),
     "section of kind 0x52 in unknown version 2"},
    {"SecondReferenceSection", Section('R', {Record(2, 1, 0, 0)}) + Section('R', {Record(3, 1, 0, 0)}),
     "section of kind 0x52 twice"},
    {"BytesAfterTheSection", Section('R', {Record(2, 1, 0, 0)}) + std::string(1, '\0'),
     "bytes after the sections that are no section"},
    {"UnknownKindAfterAGoodSection", Section('R', {Record(2, 1, 0, 0)}) + Section('Z', {}),
     "section of unknown kind 0x5A"},
};

void PrintTo(const DamagedRecord& damaged, std::ostream* out) { *out << damaged.name; }

class DamagedReferenceSection : public LinkerTest, public ::testing::WithParamInterface<DamagedRecord> {};

TEST_P(DamagedReferenceSection, IsRefusedAndNoTargetIsCreated) {
  Write("bad.ovesk", Referrer().Bytes() + GetParam().tail);
  Write("lib.ovesk", ObjectBuilder().Fill(8).Public("x", 2));
  RunResult result = Run({"out.vesk", "bad.ovesk", "lib.ovesk"});
  EXPECT_EQ(result.out,
            "Loading object file \"bad.ovesk\"\n"
            "Linker: invalid object file: bad.ovesk: " + std::string(GetParam().reason) + "\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(Exists("out.vesk"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedReferenceSection, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

class ReferenceSection : public LinkerTest {
 protected:
  // Links the referrer (its code, its section) at 0 and an object with x
  // at 0x20 of it behind; returns the image.
  std::string LinkWithX(const ObjectBuilder& referrer, const std::string& section) {
    Write("o0.ovesk", referrer.Bytes() + section);
    Write("o1.ovesk", ObjectBuilder().Fill(0x30).Public("x", 0x20));
    RunResult result = Run({"out.vesk", "o0.ovesk", "o1.ovesk"});
    EXPECT_EQ(result.out, LoadingLines(2));
    EXPECT_EQ(result.status, 0);
    return Image();
  }
};

// x lies at 4 + 0x20 = 0x24; A = x + value. The high byte carries from
// the low one; the code byte is replaced, not added to.
TEST_F(ReferenceSection, ByteFormsOfAnExternalSymbolTakeTheBytesOfItsAddress) {
  std::string image = LinkWithX(Referrer(), Section('R', {Record(2, 1, 0x01F0, 0), Record(3, 2, 0x0103, 0),
                                                          Record(2, 3, 0xFFE0, 0)}));
  EXPECT_EQ(BytesAt(image, 0, 4), (std::vector<int>{0x26, 0x02, 0x27, 0x00}));
}

TEST_F(ReferenceSection, PlainWordAddsTheAddressWithoutTouchingTheOpcode) {
  ObjectBuilder referrer = ObjectBuilder().Code({0x11, 0x05, 0x00, 0xC9}).External("x", {});
  std::string image = LinkWithX(referrer, Section('R', {Record(1, 1, 5, 0)}));
  EXPECT_EQ(BytesAt(image, 0, 4), (std::vector<int>{0x11, 0x29, 0x00, 0xC9}));
}

// A local address moves with its object: the second object lies at 0xF8.
TEST_F(ReferenceSection, ByteFormsOfALocalAddressMoveWithTheObject) {
  Write("o0.ovesk", ObjectBuilder().Fill(0xF8));
  Write("o1.ovesk", ObjectBuilder().Code({0x26, 0x00, 0x2E, 0x00}).Bytes() +
                        Section('R', {Record(2, 1, 0x0010, 0xFFFF), Record(3, 3, 0x0010, 0xFFFF)}));
  RunResult result = Run({"out.vesk", "o0.ovesk", "o1.ovesk"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(BytesAt(Image(), 0xF8, 4), (std::vector<int>{0x26, 0x01, 0x2E, 0x08}));
}

// An object without sections and one with trailing bytes that are no
// section link by their code and line records alone.
TEST_F(ReferenceSection, BytesThatAreNoSectionAreLeftUnread) {
  Write("o0.ovesk", ObjectBuilder().Code({0x12}).Bytes() + "\xF5\x57\x4B\x52");
  Write("o1.ovesk", ObjectBuilder().Code({0x34}).Bytes() + "\x56\x4B");
  RunResult result = Run({"out.vesk", "o0.ovesk", "o1.ovesk"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(BytesAt(Image(), 0, 3), (std::vector<int>{0x12, 0x34, 0xFF}));
}

// An object that ends after the first bytes of the prefix was cut inside a
// section's tag: its references would be lost.
TEST_F(ReferenceSection, AFileEndingInsideThePrefixIsRefused) {
  for (const char* tail : {"\xF5", "\xF5\x56"}) {
    Write("o0.ovesk", ObjectBuilder().Code({0x12}).Bytes() + tail);
    RunResult result = Run({"out.vesk", "o0.ovesk"});
    EXPECT_EQ(result.out, "Loading object file \"o0.ovesk\"\nLinker: invalid object file: o0.ovesk: file ends inside a section tag\n");
    EXPECT_EQ(result.status, 1);
  }
}

// Several references to one symbol out of reach draw one line per form.
TEST_F(ReferenceSection, AnUnreachableSymbolIsReportedOncePerForm) {
  Write("o0.ovesk", Referrer().Bytes() + Section('R', {Record(1, 0, 0, 0), Record(1, 2, 0, 0),
                                                       Record(2, 1, 0, 0), Record(3, 3, 0, 0)}));
  Write("o1.ovesk", FullBank());
  Write("o2.ovesk", ObjectBuilder().Fill(4).Public("x", 0));
  RunResult result = Run({"out.vesk", "o0.ovesk", "o1.ovesk", "o2.ovesk"});
  EXPECT_EQ(result.out, LoadingLines(3) +
                            "Linker: reference to \"x\" in o0.ovesk (bank 0) needs bank 2; only call, jp and ld hl have far forms\n"
                            "Linker: byte form of \"x\" in o0.ovesk (bank 0) needs bank 2; a byte form reaches bank 0 "
                            "and its own bank only\n");
  EXPECT_EQ(result.status, 1);
}

// x in bank 2, the referrer in bank 0: no plain reference reaches it.
TEST_F(ReferenceSection, ASymbolInAnotherBankIsRefused) {
  Write("o0.ovesk", Referrer().Bytes() + Section('R', {Record(1, 0, 0, 0), Record(2, 1, 0, 0)}));
  Write("o1.ovesk", FullBank());
  Write("o2.ovesk", ObjectBuilder().Fill(4).Public("x", 0));
  RunResult result = Run({"out.vesk", "o0.ovesk", "o1.ovesk", "o2.ovesk"});
  EXPECT_EQ(result.out, LoadingLines(3) +
                            "Linker: reference to \"x\" in o0.ovesk (bank 0) needs bank 2; only call, jp and ld hl have far forms\n"
                            "Linker: byte form of \"x\" in o0.ovesk (bank 0) needs bank 2; a byte form reaches bank 0 "
                            "and its own bank only\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Image().size(), 0u);
}

TEST_F(ReferenceSection, AMissingSymbolIsReportedAsAnyOther) {
  Write("o0.ovesk", Referrer().Bytes() + Section('R', {Record(2, 1, 0, 0)}));
  RunResult result = Run({"out.vesk", "o0.ovesk"});
  EXPECT_EQ(result.out, LoadingLines(1) + "Linker: external symbol \"x\" not found!\n\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace vesk::test
