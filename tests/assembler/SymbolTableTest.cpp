// The symbol table of an assembly: value reduction, duplicates, local-label
// expansion, the full table and linked external symbols. Outside a run,
// diagnostics name an empty file and line 0.
#include <string>

#include "AssemblerRun.h"

namespace vesk::test {
namespace {

// The helpers look a symbol up in two ways. Named, and through it SymbolValue and IsRelocatable,
// expands a local name under the current top-level label, so the answer depends on the last
// SetContext. IsExternal and LinkedExternal use the name exactly as given.
class SymbolTableTest : public AssemblerUnitTest {
 protected:
  // The entry of `name`, a local name expanded under the current top-level
  // label; null when there is none.
  const SymbolEntry* Named(const char* name) {
    char key[kNameCapacity];
    if (!CSymbolTable::KeyOf(name, Asm().Position().TopLabel(), key)) return nullptr;
    return Symbol(key);
  }
  // A missing entry also reads as 0, so an expected 0 alone doesn't prove that the symbol exists.
  int32_t SymbolValue(const char* name) {
    const SymbolEntry* entry = Named(name);
    return entry != nullptr ? entry->value : 0;
  }
  bool IsRelocatable(const char* name) {
    const SymbolEntry* entry = Named(name);
    return entry != nullptr && entry->isRelocatable;
  }
  bool IsExternal(const char* name) {
    const SymbolEntry* entry = Symbol(name);
    return entry != nullptr && entry->isExternal;
  }
  // The external symbol a constant was defined from, by exact name.
  const SymbolEntry* LinkedExternal(const char* name) {
    // The link is an index into the table and negative when there is none; 0 is a real link, as
    // when the external symbol was the first one entered.
    const SymbolEntry* entry = Symbol(name);
    return entry != nullptr && entry->linkedExternal >= 0 ? Symbols().Entry(entry->linkedExternal) : nullptr;
  }
  int PublicCount() {
    int count = 0;
    for (int i = 0; i < Symbols().Count(); ++i) count += Symbols().Entry(i)->isPublic ? 1 : 0;
    return count;
  }
};

constexpr char kTruncated[] = "Warning #201 in , line 0: Symbol table entry truncated to 16 bits\n";

struct Reduction {
  int32_t value;
  int32_t stored;
  bool warns;
};
void PrintTo(const Reduction& r, std::ostream* os) { *os << r.value; }

class SymbolTableReductionTest : public SymbolTableTest,
                              public ::testing::WithParamInterface<Reduction> {};

TEST_P(SymbolTableReductionTest, ValueIsReducedKeepingItsSign) {
  const Reduction r = GetParam();
  AddConstant("v", r.value, false, nullptr);
  EXPECT_EQ(r.warns ? kTruncated : "", Printed());
  EXPECT_EQ(r.stored, SymbolValue("v"));
  EXPECT_EQ(r.warns ? 1 : 0, Diag().WarningCount());
  EXPECT_FALSE(Diag().HasErrors());
}

// The stored value is the remainder by 65536 with the sign of the input: 70000 - 65536 = 4464, and
// -65537 leaves -1. Only the positive values from 65536 up warn; -65537 changes without a message.
INSTANTIATE_TEST_SUITE_P(Values, SymbolTableReductionTest,
                         ::testing::Values(Reduction{65535, 65535, false},
                                           Reduction{65536, 0, true},
                                           Reduction{65537, 1, true},
                                           Reduction{70000, 4464, true},
                                           Reduction{-1, -1, false},
                                           Reduction{-65535, -65535, false},
                                           Reduction{-65537, -1, false}),
                         [](const ::testing::TestParamInfo<Reduction>& info) {
                           // GoogleTest allows only letters, digits and underscores here, so the
                           // sign becomes a word: -65537 is named Minus65537.
                           int32_t v = info.param.value;
                           return Cat({v < 0 ? "Minus" : "Plus", std::to_string(v < 0 ? -v : v)});
                         });

TEST_F(SymbolTableTest, NamesAreCaseSensitive) {
  AddLabel("Loop", 1, false);
  AddLabel("loop", 2, false);
  EXPECT_EQ("", Printed());
  EXPECT_EQ(1, SymbolValue("Loop"));
  EXPECT_EQ(2, SymbolValue("loop"));
  EXPECT_EQ(2, Symbols().Count());
}

TEST_F(SymbolTableTest, DuplicateAtSameValueWarnsAndAtAnotherValueFailsKeepingTheFirst) {
  AddConstant("a", 1, false, nullptr);
  AddConstant("a", 1, false, nullptr);
  EXPECT_EQ("Warning #200 in , line 0: Duplicate label \"a\"\n", Printed());
  // The second definition differs in value, relocation and visibility at once, so the checks below
  // show that none of the three replaces what the first one stored. Printed returns just the text
  // since its previous call, hence the error alone.
  AddLabel("a", 2, true);
  EXPECT_EQ("Error #205 in , line 0: Duplicate label \"a\" conflicts with previous definition\n",
            Printed());
  EXPECT_EQ(1, SymbolValue("a"));
  EXPECT_FALSE(IsRelocatable("a"));
  EXPECT_EQ(0, PublicCount());
  EXPECT_EQ(1, Symbols().Count());
}

TEST_F(SymbolTableTest, ExternalDeclarationOfAnExistingZeroLabelIsOnlyADuplicate) {
  // The label sits at 0 so that the declaration meets an equal value and gets warning 200, not
  // error 205; the entry stays a relocatable label.
  AddLabel("lab", 0, false);
  AddExternal("lab");
  EXPECT_EQ("Warning #200 in , line 0: Duplicate label \"lab\"\n", Printed());
  EXPECT_FALSE(IsExternal("lab"));
  EXPECT_TRUE(IsRelocatable("lab"));
}

TEST_F(SymbolTableTest, LocalLabelsBelongToTheirTopLevelLabel) {
  SetContext(0, "main");
  AddLabel("@loop", 5, false);
  SetContext(0, "start");
  AddLabel("@loop", 6, false);
  EXPECT_EQ("", Printed());
  EXPECT_GE(Symbols().Find("@main@loop"), 0);
  EXPECT_GE(Symbols().Find("@start@loop"), 0);
  EXPECT_LT(Symbols().Find("@loop"), 0);
  EXPECT_EQ(6, SymbolValue("@loop"));
  SetContext(0, "main");
  EXPECT_EQ(5, SymbolValue("@loop"));
  EXPECT_TRUE(IsRelocatable("@loop"));
}

TEST_F(SymbolTableTest, LocalDuplicatesCompareExpandedNamesAndReportTheNameAsWritten) {
  SetContext(0, "main");
  AddLabel("@x", 3, false);
  AddLabel("@x", 3, false);
  // Value 3 against 3 warns, 4 against 3 is an error, and both messages show @x and not the stored
  // key @main@x.
  AddLabel("@x", 4, false);
  EXPECT_EQ(
      "Warning #200 in , line 0: Duplicate label \"@x\"\n"
      "Error #205 in , line 0: Duplicate label \"@x\" conflicts with previous definition\n",
      Printed());
  EXPECT_EQ(3, SymbolValue("@x"));
}

TEST_F(SymbolTableTest, ExpandedNameOf63CharactersFitsAnd64DoNot) {
  const std::string top(40, 't');
  SetContext(0, top.c_str());
  // The key is @, the top label, then the name with its own @: 1 + 40 + 22 = 63 characters for
  // fits and 1 + 40 + 23 = 64 for tooLong.
  const std::string fits = Cat({"@", std::string(21, 'a')});
  const std::string tooLong = Cat({"@", std::string(22, 'b')});
  AddLabel(fits.c_str(), 1, false);
  EXPECT_EQ("", Printed());
  EXPECT_GE(Symbols().Find(Cat({"@", top, fits}).c_str()), 0);
  EXPECT_EQ(63u, std::string(Symbols().Entry(0)->name).size());

  AddLabel(tooLong.c_str(), 2, false);
  EXPECT_EQ("Error #220 in , line 0: Local label too long when expanded\n", Printed());
  EXPECT_EQ(1, Symbols().Count());
  // Looking the name up fails in KeyOf too, but without adding an error: the count below is still
  // 1.
  EXPECT_EQ(nullptr, Named(tooLong.c_str()));
  EXPECT_EQ(1, Diag().ErrorCount());
}

TEST_F(SymbolTableTest, LengthIsCheckedBeforeTheMissingTopLevelLabel) {
  // These 63 characters plus the leading @ of the key make 64 even with an empty top label, so the
  // name breaks both rules and the length error is the one reported.
  const std::string name = Cat({"@", std::string(62, 'x')});
  AddLabel(name.c_str(), 1, false);
  EXPECT_EQ("Error #220 in , line 0: Local label too long when expanded\n", Printed());
  AddLabel("@x", 1, false);
  EXPECT_EQ("Error #221 in , line 0: No top-level public label for local label\n", Printed());
  EXPECT_EQ(0, Symbols().Count());
}

TEST_F(SymbolTableTest, The16385thSymbolIsRefusedWithAnEmptyLineAfterTheError) {
  // Names s0 to s16383 fill the table; i % 100 keeps the values small and leaves 7 for s7, so the
  // repeat below is a duplicate at the same value.
  for (int i = 0; i < CSymbolTable::kCapacity; ++i)
    AddLabel(Cat({"s", std::to_string(i)}).c_str(), i % 100, false);
  EXPECT_EQ("", Printed());
  AddLabel("extra", 1, false);
  EXPECT_EQ("Error #206 in , line 0: Symbol table full (16384 entries)\n\n", Printed());
  EXPECT_FALSE(Symbol("extra") != nullptr);
  // A duplicate is still recognised as one in a full table.
  AddLabel("s7", 7, false);
  EXPECT_EQ("Warning #200 in , line 0: Duplicate label \"s7\"\n", Printed());
  EXPECT_EQ(16383 % 100, SymbolValue("s16383"));
}

TEST_F(SymbolTableTest, ConstantLinksToTheExternalSymbolItNames) {
  AddExternal("ext");
  AddConstant("sym", 5, false, "ext");
  AddConstant("plain", 5, false, nullptr);
  AddConstant("dangling", 5, false, "nowhere");
  EXPECT_TRUE(IsExternal("ext"));
  EXPECT_EQ(5, SymbolValue("sym"));
  const SymbolEntry* linked = LinkedExternal("sym");
  ASSERT_NE(nullptr, linked);
  EXPECT_STREQ("ext", linked->name);
  EXPECT_EQ(nullptr, LinkedExternal("plain"));
  EXPECT_EQ(nullptr, LinkedExternal("dangling"));
  EXPECT_EQ(nullptr, LinkedExternal("ext"));
}

TEST_F(SymbolTableTest, LocalConstantIsNotFoundByTheOperationsThatDoNotExpand) {
  AddExternal("ext");
  SetContext(0, "main");
  AddConstant("@k", 5, false, "ext");
  EXPECT_FALSE(IsExternal("@k"));
  EXPECT_EQ(nullptr, LinkedExternal("@k"));
  EXPECT_FALSE(Symbol("@k") != nullptr);
  // The entry exists under its expanded key, link included; of the helpers used here only
  // SymbolValue, which goes through Named, reaches it as @k.
  EXPECT_NE(nullptr, LinkedExternal("@main@k"));
  EXPECT_EQ(5, SymbolValue("@k"));
  EXPECT_EQ("", Printed());
}

}  // namespace
}  // namespace vesk::test
