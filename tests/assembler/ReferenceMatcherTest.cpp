// Matching through the index (its candidate lists, the match a list keeps,
// its chains) must give what the plain first-fit rule gives: the same entry,
// the same argument text and the same diagnostic, for every statement
// formed from the shipped table's entries and for random tables and
// statements, matched one after another under one table as the passes do.
#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "AssemblerRun.h"
#include "ReferenceMatcher.h"

namespace vesk::test {
namespace {

class ReferenceMatcherTest : public AssemblerUnitTest {
 protected:
  // The entries of the loaded table, as the oracle takes them.
  ReferenceMatcher Oracle() {
    std::vector<ReferenceEntry> entries;
    const CInstructionTable& table = Asm().Instructions();
    for (int i = 0; i < table.Count(); ++i) {
      const InstructionEntry& entry = table.Entry(i);
      entries.push_back({std::string(entry.mnemonic, static_cast<size_t>(entry.mnemonicLength)),
                         std::string(entry.format, static_cast<size_t>(entry.formatLength))});
    }
    return ReferenceMatcher(std::move(entries));
  }

  // Matches each statement in turn through the table and through the
  // oracle; the diagnostics are compared at the end, a line repeated right
  // after the last one printed once.
  void ExpectSameMatches(const std::vector<std::string>& statements) {
    const ReferenceMatcher oracle = Oracle();
    std::string expectedPrinted;
    for (const std::string& statement : statements) {
      const ReferenceResult expected = oracle.Match(statement);
      char argument[1024] = "unchanged";
      const int entry = Match(statement.c_str(), argument);
      ASSERT_EQ(expected.entry, entry) << '"' << statement << '"';
      ASSERT_EQ(expected.argument, std::string(argument)) << '"' << statement << '"';
      if (expected.entry >= 0 || expected.empty) continue;
      const std::string mnemonic = statement.substr(statement.find_first_not_of(' '));
      const std::string name = mnemonic.substr(0, mnemonic.find(' '));
      const std::string line =
          expected.memoryOperand
              ? "Error #408 in , line 0: No memory operand form for \"" + name +
                    "\" instruction: an operand wholly in parentheses is a memory operand\n"
          : expected.mnemonicKnown
              ? "Error #405 in , line 0: Unrecognized argument format for \"" + name + "\" instruction\n"
              : "Error #404 in , line 0: Unrecognized instruction: \"" + name + "\"\n";
      if (line != lastLine_) expectedPrinted += line;
      lastLine_ = line;
    }
    EXPECT_EQ(expectedPrinted, Printed());
  }

  // A fresh assembly, whose diagnostics have printed nothing yet.
  void FreshTable() {
    Fresh();
    lastLine_.clear();
  }

 private:
  std::string lastLine_;  // the last diagnostic of the test so far
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every other letter in the other case.
std::string Mixed(std::string text) {
  for (size_t i = 0; i < text.size(); i += 2) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    text[i] = static_cast<char>(islower(c) ? toupper(c) : tolower(c));
  }
  return text;
}

std::string WithPlaceholders(const std::string& format, const std::string& operand) {
  std::string text;
  for (char c : format) text += (c == '*' || c == '!' || c == '@') ? operand : std::string(1, c);
  return text;
}

// Statements formed from an entry: its format with each sample operand in
// its placeholders, in the case as written, lower case and mixed, with
// blanks around; and the format cut short, one character longer, and with
// a blank inside.
void AddFormsOf(const InstructionEntry& entry, std::vector<std::string>& statements) {
  const std::string mnemonic(entry.mnemonic, static_cast<size_t>(entry.mnemonicLength));
  const std::string format(entry.format, static_cast<size_t>(entry.formatLength));
  for (const char* sample : {"5", "(hl)", "", "a,b", "x+1 "}) {
    const std::string operand = WithPlaceholders(format, sample);
    for (const std::string& text : {operand, Lower(operand), Mixed(operand)}) {
      statements.push_back(mnemonic + " " + text);
      statements.push_back("  " + Mixed(mnemonic) + "   " + text + "  ");
    }
  }
  const std::string operand = WithPlaceholders(format, "7");
  for (size_t cut = 0; cut < operand.size(); ++cut) statements.push_back(mnemonic + " " + operand.substr(0, cut));
  statements.push_back(mnemonic + " " + operand + ")");
  statements.push_back(mnemonic + " " + operand + "A");
  if (operand.size() > 1) statements.push_back(mnemonic + " " + operand.substr(0, 1) + " " + operand.substr(1));
  statements.push_back(mnemonic + "x " + operand);
}

TEST_F(ReferenceMatcherTest, EveryFormOfTheShippedTable) {
  const std::string table = BinDir() + "/veskinstr.tab";
  Asm().Instructions().LoadTable(table.c_str(), Diag());
  ASSERT_EQ("Loading instruction table \"" + table + "\"\n", Printed());
  ASSERT_GT(Asm().Instructions().Count(), 400);
  std::vector<std::string> statements;
  for (int i = 0; i < Asm().Instructions().Count(); ++i) AddFormsOf(Asm().Instructions().Entry(i), statements);
  statements.push_back("");
  statements.push_back("   ");
  ExpectSameMatches(statements);
}

// Random tables over a few mnemonics (one longer than the index's key, so
// that its statements go through the chains) and formats over a few
// characters, with as many entries of one mnemonic as fill a candidate list
// and more; statements over the same characters and formed from the
// entries, in random order.
TEST_F(ReferenceMatcherTest, RandomTablesAndStatements) {
  std::mt19937 random(7);
  const std::vector<std::string> mnemonics = {"ld", "JR", "q", "abcdefgh", "abcdefghi"};
  const std::string formatCharacters = "AB,()+H**@!";
  const std::string operandCharacters = "aAbB,()+h5 $'";
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (int round = 0; round < 60; ++round) {
    const size_t entryCount = 1 + pick(40);
    const size_t mnemonicCount = 1 + pick(mnemonics.size());
    std::string text;
    for (size_t i = 0; i < entryCount; ++i) {
      std::string format;
      for (size_t length = pick(6); length > 0; --length) format += formatCharacters[pick(formatCharacters.size())];
      text += mnemonics[pick(mnemonicCount)] + " " + (format.empty() ? "\"\"" : format) + " 00 1 4\n";
    }
    SCOPED_TRACE(text);
    FreshTable();  // a table loaded anew replaces the last one
    LoadTableText(text.c_str());
    ASSERT_EQ(static_cast<int>(entryCount), Asm().Instructions().Count());
    std::vector<std::string> statements;
    for (int i = 0; i < Asm().Instructions().Count(); ++i) AddFormsOf(Asm().Instructions().Entry(i), statements);
    for (int i = 0; i < 300; ++i) {
      std::string operand;
      for (size_t length = pick(7); length > 0; --length) operand += operandCharacters[pick(operandCharacters.size())];
      const std::string& mnemonic = mnemonics[pick(mnemonics.size())];
      statements.push_back((pick(2) == 0 ? mnemonic : Mixed(mnemonic)) + " " + operand);
    }
    std::shuffle(statements.begin(), statements.end(), random);
    // Each statement again right after itself: the second match may come
    // from what the first one kept.
    std::vector<std::string> twice;
    for (const std::string& statement : statements) {
      twice.push_back(statement);
      if (pick(3) == 0) twice.push_back(statement);
    }
    ExpectSameMatches(twice);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vesk::test
