// Helpers for the assembler's tests: a sandbox directory with a private copy
// of Veskasm and its own instruction table, where sources are written and the
// real binary is run; and a fixture for tests that drive the assembler's
// classes directly and look at what they print.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <memory>

#include "Assembly.h"
#include "RunProgram.h"
#include "ObjectCodec.h"

namespace vesk::test {

// The minimal table, as in tests/cases/tables/minimal.tab: "idle" is the
// byte 00, "go x" is C3 and a 16-bit operand.
inline const char kSmallTable[] = "idle \"\" 00 1 4\ngo * C3 3 16\n";

// Splits text into its lines, without their line breaks.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Joins parts into one string by appending (g++ 12 warns about some
// temporary string concatenations at -O2).
inline std::string Cat(std::initializer_list<std::string> parts) {
  std::string text;
  for (const auto& part : parts) text.append(part);
  return text;
}

// A fresh directory whose bin/ holds a copy of Veskasm and, unless told
// otherwise, the small table beside it. Sources go into the directory itself,
// which is also where the assembler runs.
class AsmSandbox {
 public:
  explicit AsmSandbox(const std::string& table = kSmallTable, bool withTable = true) {
    namespace fs = std::filesystem;
    bin_ = dir_.path() + "/bin";
    fs::create_directories(bin_);
    fs::copy_file(fs::path(BinDir()) / "Veskasm", fs::path(bin_) / "Veskasm");
    if (withTable) WriteFile(bin_ + "/veskinstr.tab", table);
  }

  const std::string& Dir() const { return dir_.path(); }
  const std::string& Bin() const { return bin_; }
  std::string Path(const std::string& name) const { return Cat({Dir(), "/", name}); }

  void Write(const std::string& name, const std::string& text) const { WriteFile(Path(name), text); }
  std::string Read(const std::string& name) const { return ReadFile(Path(name)); }
  // An object file through its last line record, without the sections after it.
  std::string ReadObject(const std::string& name) const { return ThroughLineRecords(Read(name)); }
  bool Exists(const std::string& name) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(Path(name), ignored));
  }

  // Runs the private Veskasm with `args` in `cwd` (the sandbox by default).
  RunResult Run(const std::vector<std::string>& args, const std::string& cwd = "") const {
    return RunProgram(bin_ + "/Veskasm", args, cwd.empty() ? Dir() : cwd, 120);
  }

  // The first two lines of every run that gets past the command line.
  std::string Header(const std::string& source) const {
    return Cat({"Loading instruction table \"", bin_, "/veskinstr.tab\"\nAssembling \"", source,
                "\"\n"});
  }

  // Names in the sandbox that look like intermediate files.
  std::vector<std::string> Intermediates() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
      std::string name = entry.path().filename().string();
      if (name.rfind("$asmtmp$", 0) == 0) found.push_back(name);
    }
    return found;
  }

 private:
  TempDir dir_;
  std::string bin_;
};

// Standard output is captured while a unit test runs, and the test
// framework prints its failure messages there too. This printer takes the
// capture aside while a failure is printed, so the message still reaches
// the console and the assembler's text is kept for the test.
class CapturedOutput {
 public:
  static void Start() {
    InstallPrinter();
    ::testing::internal::CaptureStdout();
    active_ = true;
  }
  static std::string Stop() {
    active_ = false;
    std::string text = pending_;
    pending_.clear();
    return text.append(::testing::internal::GetCapturedStdout());
  }

 private:
  class Printer : public ::testing::EmptyTestEventListener {
   public:
    explicit Printer(::testing::TestEventListener* inner) : inner_(inner) {}
    ~Printer() override { delete inner_; }
    void OnTestProgramStart(const ::testing::UnitTest& u) override { inner_->OnTestProgramStart(u); }
    void OnTestIterationStart(const ::testing::UnitTest& u, int i) override {
      inner_->OnTestIterationStart(u, i);
    }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override {
      inner_->OnEnvironmentsSetUpStart(u);
    }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override {
      inner_->OnEnvironmentsSetUpEnd(u);
    }
    void OnTestSuiteStart(const ::testing::TestSuite& s) override { inner_->OnTestSuiteStart(s); }
    void OnTestStart(const ::testing::TestInfo& t) override { inner_->OnTestStart(t); }
    void OnTestPartResult(const ::testing::TestPartResult& r) override {
      if (!active_) return inner_->OnTestPartResult(r);
      pending_.append(::testing::internal::GetCapturedStdout());
      inner_->OnTestPartResult(r);
      fflush(stdout);
      ::testing::internal::CaptureStdout();
    }
    void OnTestEnd(const ::testing::TestInfo& t) override { inner_->OnTestEnd(t); }
    void OnTestSuiteEnd(const ::testing::TestSuite& s) override { inner_->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override {
      inner_->OnEnvironmentsTearDownStart(u);
    }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override {
      inner_->OnEnvironmentsTearDownEnd(u);
    }
    void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override {
      inner_->OnTestIterationEnd(u, i);
    }
    void OnTestProgramEnd(const ::testing::UnitTest& u) override { inner_->OnTestProgramEnd(u); }

   private:
    ::testing::TestEventListener* inner_;
  };

  static void InstallPrinter() {
    if (installed_) return;
    installed_ = true;
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    ::testing::TestEventListener* standard = listeners.default_result_printer();
    if (standard == nullptr) return;
    listeners.Release(standard);
    listeners.Append(new Printer(standard));
  }

  static inline bool installed_ = false;
  static inline bool active_ = false;
  static inline std::string pending_;
};

// For tests of the assembler's classes: each test owns a fresh assembly (its
// storage zeroed, as a process starts with it) and captures standard output.
class AssemblerUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fresh();
    CapturedOutput::Start();
  }
  void TearDown() override { CapturedOutput::Stop(); }

  // Replaces the assembly by a fresh one.
  void Fresh() {
    assembly_.reset();
    storage_ = std::make_unique<CAssemblyStorage>();
    assembly_ = std::make_unique<CAssembly>(*storage_);
  }

  // Everything printed since the last call (or since the test began).
  std::string Printed() {
    std::string text = CapturedOutput::Stop();
    CapturedOutput::Start();
    return text;
  }

  CAssembly& Asm() { return *assembly_; }
  CDiagnostics& Diag() { return assembly_->Diagnostics(); }
  CEvaluator& Eval() { return assembly_->Evaluator(); }
  CSymbolTable& Symbols() { return assembly_->Symbols(); }
  CObjectBuilder& Object() { return assembly_->Object(); }

  // The value of the text as an operand without byte forms takes it, with
  // the diagnostics of its one evaluation.
  int32_t Value(const char* text) { return Eval().Analyze(text, CEvaluator::ByteForms::kRefused).value; }

  // The location counter and top-level label an expression sees (the
  // counter moved there as the passes move it).
  void SetContext(int32_t address, const char* topLabel) {
    assembly_->Position().Advance(int64_t{address} - assembly_->Position().Address());
    assembly_->Position().SetTopLabel(topLabel, strlen(topLabel));
  }
  // Symbols defined where the position stands.
  void AddLabel(const char* name, int32_t address, bool isPublic) {
    Symbols().AddLabel(name, address, isPublic, assembly_->Position().TopLabel());
  }
  void AddConstant(const char* name, int32_t value, bool isRelocatable, const char* externalName) {
    Symbols().AddConstant(name, value, isRelocatable, externalName, false, assembly_->Position().TopLabel());
  }
  void AddExternal(const char* name) { Symbols().AddExternal(name, assembly_->Position().TopLabel()); }
  // The symbol entry of `name` as the table holds it, or null.
  const SymbolEntry* Symbol(const char* name) {
    int index = Symbols().Find(name);
    return index >= 0 ? Symbols().Entry(index) : nullptr;
  }
  // The object as CObjectBuilder::Write writes it, read back: its code,
  // local relocations, external symbols with their references, line records
  // and reference records.
  ObjectContents Written() {
    const std::string path = tableDir_.path() + "/written.ovesk";
    ObjectContents contents;
    EXPECT_TRUE(Object().Write(path.c_str(), Symbols()));
    EXPECT_TRUE(ParseObject(ReadFile(path), contents));
    return contents;
  }

  // The table entry the statement matches (-1 for none), its capture copied
  // to `argument` ("" for none); a statement that fits no entry is then
  // reported as the first pass reports it.
  int Match(const char* statement, char* argument) {
    const MatchResult match = Asm().Instructions().Match(statement);
    const size_t length = match.Fits() ? match.CaptureLength() : 0;
    memcpy(argument, match.capture, length);
    argument[length] = '\0';
    if (!match.Fits()) Asm().Encoder().Size(statement, 0);
    return match.entry;
  }

  // Loads `text` as the instruction table from a file of the test's own, and
  // checks that loading printed only its one line.
  void LoadTableText(const char* text) {
    const std::string table = tableDir_.path() + "/veskinstr.tab";
    WriteFile(table, text);
    Asm().Instructions().LoadTable(table.c_str(), Diag());
    ASSERT_EQ("Loading instruction table \"" + table + "\"\n", Printed());
  }

 private:
  std::unique_ptr<CAssemblyStorage> storage_;
  std::unique_ptr<CAssembly> assembly_;
  TempDir tableDir_;
};

}  // namespace vesk::test
