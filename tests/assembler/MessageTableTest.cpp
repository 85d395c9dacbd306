// The README's tables of errors and warnings against the catalogue in
// assembler/Diagnostics.cpp, both read as text: every message of the
// catalogue has a row with its number and its text, and every row is a
// message of the catalogue. Where the catalogue has "%s", the row may show
// the argument's placeholder or a value ("max of 1023 chars").
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

using Message = std::pair<int, std::string>;  // number, text

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A C string literal's text without its escapes; a trailing newline (the
// console's blank line after 206) is no part of the message.
std::string Unescape(const std::string& literal) {
  std::string text;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\' || i + 1 == literal.size()) {
      text += literal[i];
      continue;
    }
    const char escaped = literal[++i];
    text += escaped == 'n' ? '\n' : escaped;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The entries `{N, "text"}` of the array `name` in the catalogue's source.
std::set<Message> CatalogueArray(const std::string& source, const std::string& name) {
  const size_t start = source.find(name + "[] = {");
  EXPECT_NE(std::string::npos, start) << name;
  const size_t end = source.find("\n};", start);
  const std::string body = source.substr(start, end - start);
  const std::regex entry(R"re(\{(\d+), "((?:[^"\\]|\\.)*)"\})re");
  std::set<Message> messages;
  for (std::sregex_iterator it(body.begin(), body.end(), entry), last; it != last; ++it)
    messages.emplace(std::stoi((*it)[1].str()), Unescape((*it)[2].str()));
  return messages;
}

// The rows `| N | text | hint |` of the README's table under `heading`;
// a text in backticks is taken without them.
std::set<Message> ReadmeTable(const std::string& readme, const std::string& heading) {
  const size_t start = readme.find("\n" + heading + "\n");
  EXPECT_NE(std::string::npos, start) << heading;
  const size_t end = readme.find("\n#", start + 1);
  const std::string body = readme.substr(start, end - start);
  const std::regex row(R"(\n\| (\d+) \| ([^|]*) \|)");
  std::set<Message> rows;
  for (std::sregex_iterator it(body.begin(), body.end(), row), last; it != last; ++it) {
    std::string text = (*it)[2].str();
    if (text.size() >= 2 && text.front() == '`' && text.back() == '`') text = text.substr(1, text.size() - 2);
    rows.emplace(std::stoi((*it)[1].str()), text);
  }
  return rows;
}

// Whether the row's text is the catalogue's template with something in
// place of each "%s".
bool RowShows(const std::string& row, const std::string& templ) {
  std::string pattern;
  for (size_t i = 0; i < templ.size(); ++i) {
    if (templ.compare(i, 2, "%s") == 0) {
      pattern += "(.+)";
      ++i;
    } else if (std::string("\\^$.|?*+()[]{}").find(templ[i]) != std::string::npos) {
      pattern += std::string("\\") + templ[i];
    } else {
      pattern += templ[i];
    }
  }
  return std::regex_match(row, std::regex(pattern));
}

void ExpectSameMessages(const std::set<Message>& catalogue, const std::set<Message>& rows, const char* kind) {
  for (const Message& message : catalogue) {
    bool shown = false;
    for (const Message& row : rows) shown = shown || (row.first == message.first && RowShows(row.second, message.second));
    EXPECT_TRUE(shown) << kind << " " << message.first << " \"" << message.second << "\" has no row in the README";
  }
  for (const Message& row : rows) {
    bool known = false;
    for (const Message& message : catalogue)
      known = known || (row.first == message.first && RowShows(row.second, message.second));
    EXPECT_TRUE(known) << kind << " row " << row.first << " \"" << row.second << "\" is no message of the catalogue";
  }
}

TEST(MessageTable, TheReadmeListsEveryErrorAndWarningOfTheCatalogueWithItsText) {
  const std::string source = ReadFile(VESK_DIAGNOSTICS_SOURCE);
  const std::string readme = ReadFile(VESK_README);
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(readme.empty());
  std::set<Message> errors = CatalogueArray(source, "kErrors");
  const std::set<Message> warnings = CatalogueArray(source, "kWarnings");
  // The variants of a message, each a constant of its own beside the
  // arrays; a new one must be named here.
  const std::map<std::string, int> variants = {{"kConstantChanged", 225}, {"kAddressInData", 217}};
  const std::regex variant(R"re(constexpr char (\w+)\[\] =\s*"((?:[^"\\]|\\.)*)";)re");
  int found = 0;
  for (std::sregex_iterator it(source.begin(), source.end(), variant), last; it != last; ++it, ++found) {
    ASSERT_EQ(1u, variants.count((*it)[1].str())) << (*it)[1].str() << " is a message without a number here";
    errors.emplace(variants.at((*it)[1].str()), Unescape((*it)[2].str()));
  }
  EXPECT_EQ(static_cast<int>(variants.size()), found);
  EXPECT_GT(errors.size(), 50u);
  EXPECT_GT(warnings.size(), 5u);
  ExpectSameMessages(errors, ReadmeTable(readme, "### Errors"), "error");
  ExpectSameMessages(warnings, ReadmeTable(readme, "### Warnings"), "warning");
}

}  // namespace
