// The symbol table through the assembler's single instance: value
// reduction, duplicates, local-label expansion, the full table, public
// iteration and linked external symbols. Outside a run, diagnostics name an
// empty file and line 0.
#include <string>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

using SymtableTest = AssemblerUnitTest;

// Expected once for a value whose magnitude is above 65535. Magnitudes up to 65535 pass silently
// with either sign.
constexpr char kTruncated[] = "Warning #201 in , line 0: Symbol table entry truncated to 16 bits\n";

// One case: the value passed in, the value read back, and whether the warning appears. The
// magnitude is taken modulo 65536 and the sign put back, so 70000 is stored as 4464 and -65537 as
// -1.
struct Reduction {
  int32_t value;
  int32_t stored;
  bool warns;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Reduction. Without it a failing case would be shown as raw bytes.
void PrintTo(const Reduction& r, std::ostream* os) { *os << r.value; }

// Only the parameter interface is added, because AssemblerUnitTest already brings in the test base
// class, which must not be inherited twice.
class SymtableReductionTest : public AssemblerUnitTest,
                              public ::testing::WithParamInterface<Reduction> {};

TEST_P(SymtableReductionTest, ValueIsReducedKeepingItsSign) {
  const Reduction r = GetParam();
  Symbols().AddConstant("v", r.value, false, nullptr);
  EXPECT_EQ(r.warns ? kTruncated : "", Printed());
  EXPECT_EQ(r.stored, Symbols().GetValue("v"));
  EXPECT_EQ(r.warns ? 1 : 0, Asm().WarningCount());
  EXPECT_FALSE(Asm().HasErrors());
}

INSTANTIATE_TEST_SUITE_P(Values, SymtableReductionTest,
                         ::testing::Values(Reduction{65535, 65535, false},
                                           Reduction{65536, 0, true},
                                           Reduction{65537, 1, true},
                                           Reduction{70000, 4464, true},
                                           Reduction{-1, -1, false},
                                           Reduction{-65535, -65535, false},
                                           Reduction{-65537, -1, false}),
                         [](const ::testing::TestParamInfo<Reduction>& info) {
                           // Test names may hold only letters, digits and underscores, so the sign
                           // is spelled out: -1 becomes "Minus1". This also keeps 65535 and -65535
                           // apart, as names must be unique.
                           int32_t v = info.param.value;
                           return Cat({v < 0 ? "Minus" : "Plus", std::to_string(v < 0 ? -v : v)});
                         });

TEST_F(SymtableTest, NamesAreCaseSensitive) {
  Symbols().AddLabel("Loop", 1, false);
  Symbols().AddLabel("loop", 2, false);
  EXPECT_EQ("", Printed());
  EXPECT_EQ(1, Symbols().GetValue("Loop"));
  EXPECT_EQ(2, Symbols().GetValue("loop"));
  EXPECT_EQ(2, Symbols().Count());
}

TEST_F(SymtableTest, DuplicateAtSameValueWarnsAndAtAnotherValueFailsKeepingTheFirst) {
  Symbols().AddConstant("a", 1, false, nullptr);
  Symbols().AddConstant("a", 1, false, nullptr);
  // Printed returns only what was printed since its last call, so the next check sees the error
  // alone.
  EXPECT_EQ("Warning #200 in , line 0: Duplicate label \"a\"\n", Printed());
  // This definition differs in value, kind and visibility. The checks below show that none of the
  // three replaces what the first one stored.
  Symbols().AddLabel("a", 2, true);
  EXPECT_EQ("Error #205 in , line 0: Duplicate label \"a\" conflicts with previous definition\n",
            Printed());
  EXPECT_EQ(1, Symbols().GetValue("a"));
  EXPECT_FALSE(Symbols().IsRelocatable("a"));
  EXPECT_EQ(0, Symbols().CountPublic());
  EXPECT_EQ(1, Symbols().Count());
}

TEST_F(SymtableTest, ExternalDeclarationOfAnExistingZeroLabelIsOnlyADuplicate) {
  Symbols().AddLabel("lab", 0, false);
  // With the label at 0 the clash gives warning 200 rather than conflict error 205, and the entry
  // stays a relocatable label instead of turning external.
  Symbols().AddExternal("lab");
  EXPECT_EQ("Warning #200 in , line 0: Duplicate label \"lab\"\n", Printed());
  EXPECT_FALSE(Symbols().IsExternal("lab"));
  EXPECT_TRUE(Symbols().IsRelocatable("lab"));
}

TEST_F(SymtableTest, LocalLabelsBelongToTheirTopLevelLabel) {
  // The second argument is the current top-level label. It is put between "@" and the local name,
  // so "@loop" is stored as "@main@loop".
  Asm().SetContext(0, "main");
  Symbols().AddLabel("@loop", 5, false);
  Asm().SetContext(0, "start");
  Symbols().AddLabel("@loop", 6, false);
  EXPECT_EQ("", Printed());
  EXPECT_GE(Symbols().Find("@main@loop"), 0);
  EXPECT_GE(Symbols().Find("@start@loop"), 0);
  // Find takes the name literally and returns a negative index on a miss, whereas GetValue expands
  // it first and so follows the current context.
  EXPECT_LT(Symbols().Find("@loop"), 0);
  EXPECT_EQ(6, Symbols().GetValue("@loop"));
  Asm().SetContext(0, "main");
  EXPECT_EQ(5, Symbols().GetValue("@loop"));
  EXPECT_TRUE(Symbols().IsRelocatable("@loop"));
}

TEST_F(SymtableTest, LocalDuplicatesCompareExpandedNamesAndReportTheNameAsWritten) {
  Asm().SetContext(0, "main");
  Symbols().AddLabel("@x", 3, false);
  Symbols().AddLabel("@x", 3, false);
  // The second definition repeats value 3 and only warns; this one gives 4 and is refused, so 3
  // remains.
  Symbols().AddLabel("@x", 4, false);
  EXPECT_EQ(
      "Warning #200 in , line 0: Duplicate label \"@x\"\n"
      "Error #205 in , line 0: Duplicate label \"@x\" conflicts with previous definition\n",
      Printed());
  EXPECT_EQ(3, Symbols().GetValue("@x"));
}

TEST_F(SymtableTest, ExpandedNameOf63CharactersFitsAnd64DoNot) {
  const std::string top(40, 't');
  Asm().SetContext(0, top.c_str());
  // The expanded name is "@", the 40 characters of the top label and this name: 1 + 40 + 22 = 63.
  // The longer one below comes to 64.
  const std::string fits = Cat({"@", std::string(21, 'a')});
  const std::string tooLong = Cat({"@", std::string(22, 'b')});
  Symbols().AddLabel(fits.c_str(), 1, false);
  EXPECT_EQ("", Printed());
  EXPECT_GE(Symbols().Find(Cat({"@", top, fits}).c_str()), 0);
  EXPECT_EQ(63u, std::string(Symbols().Entry(0)->name).size());

  Symbols().AddLabel(tooLong.c_str(), 2, false);
  EXPECT_EQ("Error #220 in , line 0: Local label too long when expanded\n", Printed());
  EXPECT_EQ(1, Symbols().Count());
  // Lookups expand the name too, so they meet the same length error and fall back to 0 and false.
  EXPECT_EQ(0, Symbols().GetValue(tooLong.c_str()));
  EXPECT_FALSE(Symbols().IsRelocatable(tooLong.c_str()));
  EXPECT_EQ(1, Asm().ErrorCount());  // the repeats of the same line are not counted
}

TEST_F(SymtableTest, LengthIsCheckedBeforeTheMissingTopLevelLabel) {
  // The name has 63 characters, and the added "@" makes 64 even with an empty top-level label, so
  // error 220 comes before 221 can. The short "@x" passes the length check and reaches 221.
  const std::string name = Cat({"@", std::string(62, 'x')});
  Symbols().AddLabel(name.c_str(), 1, false);
  EXPECT_EQ("Error #220 in , line 0: Local label too long when expanded\n", Printed());
  Symbols().AddLabel("@x", 1, false);
  EXPECT_EQ("Error #221 in , line 0: No top-level public label for local label\n", Printed());
  EXPECT_EQ(0, Symbols().Count());
}

TEST_F(SymtableTest, LocalNameWithoutTopLevelLabelFailsInEveryExpandingOperation) {
  Symbols().AddLabel("@x", 1, false);
  EXPECT_EQ("Error #221 in , line 0: No top-level public label for local label\n", Printed());
  EXPECT_EQ(0, Symbols().Count());
  // A different error between makes the repeat print again.
  Symbols().GetValue("nothing");
  EXPECT_EQ(0, Symbols().GetValue("@x"));
  // Needed again, or the error from IsRelocatable would be dropped as a repeat of the one from
  // GetValue.
  Symbols().GetValue("nothing");
  EXPECT_FALSE(Symbols().IsRelocatable("@x"));
  const std::string e221 = "Error #221 in , line 0: No top-level public label for local label\n";
  const std::string e216 = "Error #216 in , line 0: Symbol not defined: \"nothing\"\n";
  EXPECT_EQ(Cat({e216, e221, e216, e221}), Printed());
}

TEST_F(SymtableTest, UnknownNameGivesZeroAndNamesTheExpandedLocal) {
  Asm().SetContext(0, "main");
  EXPECT_EQ(0, Symbols().GetValue("@loop"));
  // Here the message carries the expanded name, unlike the duplicate messages, which quote it as
  // written.
  EXPECT_EQ("Error #216 in , line 0: Symbol not defined: \"@main@loop\"\n", Printed());
  // These three queries answer false or null for an unknown plain name without a diagnostic; only
  // GetValue reports it.
  EXPECT_FALSE(Symbols().IsRelocatable("nothing"));
  EXPECT_FALSE(Symbols().IsExternal("nothing"));
  EXPECT_EQ(nullptr, Symbols().GetLinkedExternal("nothing"));
  EXPECT_EQ("", Printed());
}

TEST_F(SymtableTest, The16385thSymbolIsRefusedWithAnEmptyLineAfterTheError) {
  // Fills the table exactly with s0 to s16383. The value is the index modulo 100, so s7 holds 7
  // and the last one 83.
  for (int i = 0; i < CSymTable::kCapacity; ++i)
    Symbols().AddLabel(Cat({"s", std::to_string(i)}).c_str(), i % 100, false);
  EXPECT_EQ("", Printed());
  Symbols().AddLabel("extra", 1, false);
  EXPECT_EQ("Error #206 in , line 0: Symbol table full (16384 entries)\n\n", Printed());
  EXPECT_FALSE(Symbols().Contains("extra"));
  EXPECT_EQ(0, Symbols().GetValue("extra"));
  EXPECT_EQ("Error #216 in , line 0: Symbol not defined: \"extra\"\n", Printed());
  // A duplicate is still recognised as one in a full table.
  Symbols().AddLabel("s7", 7, false);
  EXPECT_EQ("Warning #200 in , line 0: Duplicate label \"s7\"\n", Printed());
  EXPECT_EQ(16383 % 100, Symbols().GetValue("s16383"));
}

TEST_F(SymtableTest, PublicIterationFollowsDefinitionOrderAndRestarts) {
  // Room for the longest stored name, 63 characters, and its terminator.
  char name[64];
  int32_t value = 0;
  EXPECT_EQ(0, Symbols().CountPublic());
  EXPECT_FALSE(Symbols().NextPublic(name, value));

  Symbols().AddLabel("p1", 10, true);
  Symbols().AddLabel("hidden", 11, false);
  // A top-level label must be set before "@local" is added, or it would be refused with error 221.
  Asm().SetContext(0, "p1");
  Symbols().AddLabel("@local", 12, true);  // never public
  Symbols().AddLabel("p2", 13, true);
  EXPECT_EQ(2, Symbols().CountPublic());
  ASSERT_TRUE(Symbols().NextPublic(name, value));
  EXPECT_STREQ("p1", name);
  EXPECT_EQ(10, value);
  // Counting also rewinds the iteration, so the next call yields p1 again instead of p2. Don't
  // count in the middle of a walk over the public symbols.
  EXPECT_EQ(2, Symbols().CountPublic());
  ASSERT_TRUE(Symbols().NextPublic(name, value));
  EXPECT_STREQ("p1", name);
  ASSERT_TRUE(Symbols().NextPublic(name, value));
  EXPECT_STREQ("p2", name);
  EXPECT_EQ(13, value);
  EXPECT_FALSE(Symbols().NextPublic(name, value));
}

TEST_F(SymtableTest, ConstantLinksToTheExternalSymbolItNames) {
  Symbols().AddExternal("ext");
  Symbols().AddConstant("sym", 5, false, "ext");
  Symbols().AddConstant("plain", 5, false, nullptr);
  // Naming an unknown symbol still defines the constant, but leaves it without a link.
  Symbols().AddConstant("dangling", 5, false, "nowhere");
  EXPECT_TRUE(Symbols().IsExternal("ext"));
  EXPECT_EQ(5, Symbols().GetValue("sym"));
  const SymbolEntry* linked = Symbols().GetLinkedExternal("sym");
  ASSERT_NE(nullptr, linked);
  EXPECT_STREQ("ext", linked->name);
  EXPECT_EQ(nullptr, Symbols().GetLinkedExternal("plain"));
  EXPECT_EQ(nullptr, Symbols().GetLinkedExternal("dangling"));
  // An external symbol is the target of links and has none of its own.
  EXPECT_EQ(nullptr, Symbols().GetLinkedExternal("ext"));
}

TEST_F(SymtableTest, LocalConstantIsNotFoundByTheOperationsThatDoNotExpand) {
  Symbols().AddExternal("ext");
  Asm().SetContext(0, "main");
  // The constant is stored as "@main@k". IsExternal, GetLinkedExternal and Contains compare the
  // name as given, so callers must pass the expanded form to reach it.
  Symbols().AddConstant("@k", 5, false, "ext");
  EXPECT_FALSE(Symbols().IsExternal("@k"));
  EXPECT_EQ(nullptr, Symbols().GetLinkedExternal("@k"));
  EXPECT_FALSE(Symbols().Contains("@k"));
  EXPECT_NE(nullptr, Symbols().GetLinkedExternal("@main@k"));
  EXPECT_EQ(5, Symbols().GetValue("@k"));
  // The failed lookups by the unexpanded name are silent, so a caller learns of the miss only from
  // the returned value.
  EXPECT_EQ("", Printed());
}

}  // namespace
}  // namespace vesk::test
