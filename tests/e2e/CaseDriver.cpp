// Runs the end-to-end cases under tests/cases. A case is one text file that
// holds its input files, the commands to run and what they must print and
// write. Sections start with a line "=== <kind> ...":
//
//   === file NAME [crlf] [noeol]   a text file; "crlf" writes CR LF line ends,
//                                  "noeol" drops the final line break
//   === bytes NAME                 a binary file from hex bytes; "XX*N" repeats
//   === table NAME                 the shared table tests/cases/tables/NAME.tab
//                                  as the private bin/veskinstr.tab
//   === private-bin                run copies of the programs from DIR/bin
//                                  (also implied by "table" and by any file
//                                  under bin/, such as bin/veskinstr.tab)
//   === run PROGRAM ARGS...        run Veskasm or Vesklink in the case directory
//   === stdout                     the exact standard output of the last run
//   === asm-stdout                 the exact standard output of the last run,
//                                  a Veskasm run: the body is what it prints
//                                  between "First pass..." and the summary
//                                  (diagnostics, and "Second pass..." when the
//                                  second pass runs); the driver adds the lines
//                                  every assembly prints before it (loading the
//                                  table, "Assembling" the run's source,
//                                  "First pass...") and the summary line after
//                                  it, whose counts are the body's "Error #"
//                                  and "Warning #" lines
//   === status N                   the exit status of the last run; every run
//                                  needs one before the next run and before
//                                  the case ends
//   === expect NAME [@OFFSET]      hex bytes: the whole file, or the bytes at OFFSET;
//                                  for an object (.ovesk) without OFFSET: the
//                                  object through its last line record
//   === expect NAME whole          hex bytes: the whole file, also of an object
//   === expect NAME code [OFFSET LENGTH]
//                                  hex bytes: the object's code alone, or the
//                                  LENGTH bytes of it from OFFSET on
//   === expect NAME references     hex bytes: the object's sections after its
//                                  symbol section (its reference section)
//   === size NAME N                the file's size in bytes
//   === absent PATTERN             no file in the case directory matches
//   === exists NAME                the file exists
//   === same NAME as OTHER         the two files hold the same bytes
//
// In arguments and expected output, {BIN} stands for the directory of the
// programs being run and {DIR} for the case directory; {REPEAT:c:N} in an
// argument stands for N copies of the character c. Lines before the first
// section that start with '#' are comments. Every run must print nothing on
// standard error. tests/cases/README.md shows a case and lists the shared
// tables and the names of the cases.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/RunProgram.h"
#include "ObjectCodec.h"

namespace fs = std::filesystem;
using vesk::test::RunProgram;
using vesk::test::RunResult;
using vesk::test::TempDir;

namespace {

struct Section {
  std::string kind;
  std::vector<std::string> words;  // the header's words after the kind
  std::string body;
  int headerLine = 0;
};

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    std::string word;
    if (text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') word += text[i++];
      ++i;
    } else {
      while (i < text.size() && text[i] != ' ') word += text[i++];
    }
    words.push_back(word);
  }
  return words;
}

std::vector<Section> ParseCase(const std::string& text) {
  std::vector<Section> sections;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.rfind("=== ", 0) == 0) {
      Section s;
      auto words = SplitWords(line.substr(4));
      if (!words.empty()) {
        s.kind = words.front();
        s.words.assign(words.begin() + 1, words.end());
      }
      s.headerLine = lineNo;
      sections.push_back(s);
    } else if (!sections.empty()) {
      sections.back().body += line + "\n";
    }
  }
  return sections;
}

std::string Substitute(std::string text, const std::string& bin, const std::string& dir) {
  auto replaceAll = [&](const std::string& from, const std::string& to) {
    for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
      text.replace(p, from.size(), to);
  };
  replaceAll("{BIN}", bin);
  replaceAll("{DIR}", dir);
  for (size_t p = text.find("{REPEAT:"); p != std::string::npos; p = text.find("{REPEAT:")) {
    size_t end = text.find('}', p);
    char c = text[p + 8];
    int n = std::stoi(text.substr(p + 10, end - p - 10));
    text.replace(p, end - p + 1, std::string(static_cast<size_t>(n), c));
  }
  return text;
}

std::string ParseHex(const std::string& body) {
  std::string bytes;
  std::istringstream in(body);
  std::string token;
  while (in >> token) {
    if (token[0] == '#') {
      std::string rest;
      std::getline(in, rest);
      continue;
    }
    size_t star = token.find('*');
    int count = star == std::string::npos ? 1 : std::stoi(token.substr(star + 1));
    char byte = static_cast<char>(std::stoi(token.substr(0, star), nullptr, 16));
    bytes.append(static_cast<size_t>(count), byte);
  }
  return bytes;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(bytes[i]));
    out += buf;
    out += (i % 16 == 15) ? '\n' : ' ';
  }
  return out;
}

std::string TextFileContents(const Section& s) {
  std::string body = s.body;
  bool crlf = std::find(s.words.begin(), s.words.end(), "crlf") != s.words.end();
  bool noeol = std::find(s.words.begin(), s.words.end(), "noeol") != s.words.end();
  if (noeol && !body.empty() && body.back() == '\n') body.pop_back();
  if (!crlf) return body;
  std::string converted;
  for (char c : body) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

// The standard output of an assembly of `source` whose lines between
// "First pass..." and the summary are `middle`.
std::string AssemblyOutput(const std::string& bin, const std::string& source, const std::string& middle) {
  int errors = 0;
  int warnings = 0;
  std::istringstream in(middle);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Error #", 0) == 0) ++errors;
    if (line.rfind("Warning #", 0) == 0) ++warnings;
  }
  std::string text = "Loading instruction table \"";
  text.append(bin).append("/veskinstr.tab\"\nAssembling \"").append(source).append("\"\n");
  text.append("First pass...\n").append(middle);
  text.append("Assembly complete - ").append(std::to_string(errors)).append(" error(s), ");
  text.append(std::to_string(warnings)).append(" warning(s)\n");
  return text;
}

class CaseRunner {
 public:
  explicit CaseRunner(const std::string& casePath) : casePath_(casePath) {}

  void Run() {
    std::ifstream in(casePath_, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << casePath_;
    std::stringstream text;
    text << in.rdbuf();
    auto sections = ParseCase(text.str());
    ASSERT_FALSE(sections.empty()) << casePath_ << " has no sections";
    PrepareBin(sections);
    for (const auto& s : sections) {
      SCOPED_TRACE(casePath_ + ":" + std::to_string(s.headerLine) + ": === " + s.kind);
      if (s.kind == "run") ExpectStatusChecked();
      Handle(s);
      if (::testing::Test::HasFatalFailure()) return;
    }
    ExpectStatusChecked();
  }

 private:
  std::string Dir() const { return dir_.path(); }
  std::string At(const std::string& name) const { return Dir() + "/" + name; }

  void PrepareBin(const std::vector<Section>& sections) {
    bool privateBin = false;
    for (const auto& s : sections) {
      if (s.kind == "private-bin" || s.kind == "table") privateBin = true;
      if ((s.kind == "file" || s.kind == "bytes") && !s.words.empty() &&
          s.words[0].rfind("bin/", 0) == 0)
        privateBin = true;
    }
    if (!privateBin) {
      bin_ = vesk::test::BinDir();
      return;
    }
    bin_ = At("bin");
    fs::create_directories(bin_);
    for (const char* program : {"Veskasm", "Vesklink"}) {
      fs::path from = fs::path(vesk::test::BinDir()) / program;
      if (fs::exists(from)) fs::copy_file(from, fs::path(bin_) / program);
    }
  }

  void Handle(const Section& s) {
    if (s.kind == "file") {
      ASSERT_FALSE(s.words.empty());
      vesk::test::WriteFile(At(s.words[0]), TextFileContents(s));
    } else if (s.kind == "bytes") {
      ASSERT_FALSE(s.words.empty());
      vesk::test::WriteFile(At(s.words[0]), ParseHex(s.body));
    } else if (s.kind == "table") {
      InstallSharedTable(s);
    } else if (s.kind == "private-bin") {
    } else if (s.kind == "run") {
      ASSERT_FALSE(s.words.empty());
      std::vector<std::string> args;
      for (size_t i = 1; i < s.words.size(); ++i)
        args.push_back(Substitute(s.words[i], bin_, Dir()));
      last_ = RunProgram(bin_ + "/" + s.words[0], args, Dir());
      lastCommand_ = s.words[0];
      lastArgs_ = args;
      runLine_ = s.headerLine;
      ASSERT_FALSE(last_.timedOut) << lastCommand_ << " did not finish";
      EXPECT_EQ(last_.err, "") << "standard error of " << lastCommand_;
    } else if (s.kind == "stdout") {
      CheckOutput(Substitute(s.body, bin_, Dir()));
    } else if (s.kind == "asm-stdout") {
      CheckAssemblyOutput(s);
    } else if (s.kind == "status") {
      ASSERT_FALSE(s.words.empty());
      EXPECT_EQ(std::stoi(s.words[0]), last_.status) << "exit status of " << lastCommand_;
      runLine_ = 0;
    } else if (s.kind == "expect") {
      CheckBytes(s);
    } else if (s.kind == "size") {
      ASSERT_EQ(s.words.size(), 2u);
      ASSERT_TRUE(fs::exists(At(s.words[0]))) << s.words[0] << " does not exist";
      EXPECT_EQ(std::stoull(s.words[1]), fs::file_size(At(s.words[0]))) << "size of " << s.words[0];
    } else if (s.kind == "absent") {
      ASSERT_FALSE(s.words.empty());
      for (const auto& entry : fs::directory_iterator(Dir())) {
        std::string name = entry.path().filename().string();
        EXPECT_NE(0, fnmatch(s.words[0].c_str(), name.c_str(), 0)) << name << " should not exist";
      }
    } else if (s.kind == "exists") {
      ASSERT_FALSE(s.words.empty());
      EXPECT_TRUE(fs::exists(At(s.words[0]))) << s.words[0] << " should exist";
    } else if (s.kind == "same") {
      CheckSameBytes(s);
    } else {
      FAIL() << "unknown section kind '" << s.kind << "'";
    }
  }

  // Every run states its exit status (=== status) before the next run and
  // before the case ends: a case that checks only output or files would pass
  // with a run that failed in a way it does not look at.
  void ExpectStatusChecked() {
    if (runLine_ != 0) ADD_FAILURE() << casePath_ << ":" << runLine_ << ": the run has no === status";
    runLine_ = 0;
  }

  void InstallSharedTable(const Section& s) {
    ASSERT_EQ(s.words.size(), 1u) << "=== table NAME";
    const std::string table = std::string(VESK_CASES_DIR) + "/tables/" + s.words[0] + ".tab";
    ASSERT_TRUE(fs::is_regular_file(table)) << "no shared table " << table;
    vesk::test::WriteFile(At("bin/veskinstr.tab"), vesk::test::ReadFile(table));
  }

  void CheckOutput(const std::string& expected) {
    EXPECT_EQ(expected, last_.out) << "standard output of " << lastCommand_ << "\n--- expected ---\n"
                                   << expected << "--- actual ---\n"
                                   << last_.out;
  }

  void CheckAssemblyOutput(const Section& s) {
    ASSERT_EQ(lastCommand_, "Veskasm") << "asm-stdout follows a run of Veskasm";
    ASSERT_FALSE(lastArgs_.empty()) << "asm-stdout needs the run's source argument";
    CheckOutput(AssemblyOutput(bin_, lastArgs_[0], Substitute(s.body, bin_, Dir())));
  }

  void CheckSameBytes(const Section& s) {
    ASSERT_EQ(s.words.size(), 3u) << "=== same NAME as OTHER";
    ASSERT_EQ(s.words[1], "as") << "=== same NAME as OTHER";
    ASSERT_TRUE(fs::exists(At(s.words[0]))) << s.words[0] << " does not exist";
    ASSERT_TRUE(fs::exists(At(s.words[2]))) << s.words[2] << " does not exist";
    const std::string bytes = vesk::test::ReadFile(At(s.words[0]));
    const std::string other = vesk::test::ReadFile(At(s.words[2]));
    EXPECT_EQ(Hex(other), Hex(bytes)) << s.words[0] << " differs from " << s.words[2];
  }

  void CheckBytes(const Section& s) {
    ASSERT_FALSE(s.words.empty());
    const std::string& name = s.words[0];
    ASSERT_TRUE(fs::exists(At(name))) << name << " does not exist";
    std::string actual = vesk::test::ReadFile(At(name));
    std::string expected = ParseHex(s.body);
    if (s.words.size() >= 2 && s.words[1] == "code") {
      CheckCode(s, actual);
      return;
    }
    bool whole = s.words.size() >= 2 && s.words[1] == "whole";
    bool references = s.words.size() >= 2 && s.words[1] == "references";
    if (s.words.size() < 2 && fs::path(name).extension() == ".ovesk")
      actual = vesk::test::ThroughLineRecords(actual);
    if (references) actual = vesk::test::AfterSymbolSection(actual);
    if (s.words.size() < 2 || whole || references) {
      EXPECT_EQ(Hex(expected), Hex(actual)) << "contents of " << name << "\n--- expected ---\n"
                                            << Hex(expected) << "\n--- actual ---\n"
                                            << Hex(actual);
      return;
    }
    ASSERT_EQ(s.words[1][0], '@');
    size_t offset = std::stoul(s.words[1].substr(1), nullptr, 0);
    std::string window = offset <= actual.size() ? actual.substr(offset, expected.size()) : "";
    EXPECT_EQ(Hex(expected), Hex(window)) << "bytes of " << name << " at " << s.words[1];
  }

  // `=== expect NAME code [OFFSET LENGTH]`: the object's code bytes, all of
  // them or the LENGTH bytes from OFFSET on (the body holds that many), apart
  // from the object's other records.
  void CheckCode(const Section& s, const std::string& object) {
    const std::string& name = s.words[0];
    ASSERT_TRUE(s.words.size() == 2 || s.words.size() == 4) << "=== expect NAME code [OFFSET LENGTH]";
    vesk::test::ObjectContents contents;
    ASSERT_TRUE(vesk::test::ParseObject(object, contents)) << name << " is no object";
    std::string code(contents.code.begin(), contents.code.end());
    const std::string expected = ParseHex(s.body);
    std::string what = "code of " + name;
    if (s.words.size() == 4) {
      const size_t offset = std::stoul(s.words[2], nullptr, 0);
      const size_t length = std::stoul(s.words[3], nullptr, 0);
      ASSERT_EQ(expected.size(), length) << "the body of === expect " << name << " code holds LENGTH bytes";
      ASSERT_LE(offset, code.size()) << what << ": offset " << s.words[2] << " beyond the code";
      code = code.substr(offset, length);
      what += " at " + s.words[2];
    }
    EXPECT_EQ(Hex(expected), Hex(code)) << what << "\n--- expected ---\n"
                                        << Hex(expected) << "\n--- actual ---\n"
                                        << Hex(code);
  }

  std::string casePath_;
  TempDir dir_;
  std::string bin_;
  RunResult last_;
  std::string lastCommand_;
  std::vector<std::string> lastArgs_;
  int runLine_ = 0;  // the header line of the last run while its status is unchecked
};

// The case files, relative to the cases directory, as the build found them.
std::vector<std::string> FindCases() {
  return {
#include "CaseList.inc"
  };
}

class EndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, Case) { CaseRunner(std::string(VESK_CASES_DIR) + "/" + GetParam()).Run(); }

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.size() - 5);
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(FindCases()), CaseName);

}  // namespace
