// Each SSE2 scan kernel must find what its plain twin finds, from every
// position of every text: random texts over the characters the kernels
// stop at (and bytes with the high bit set, which the block compare sees
// as negative), and every stop character at every position around the
// block boundaries, with the text at every alignment of its storage. The
// plain twins are checked against the rule itself on the same texts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ScanKernels.h"

namespace {

using Kernel = char* (*)(const scan::PaddedText&, char*);

struct KernelPair {
  const char* name;
  Kernel plain;
  Kernel sse2;  // null where the compiler offers no SSE2
  bool (*stops)(char);
};

#if defined(VESK_SCAN_HAS_SSE2)
#define VESK_SSE2_KERNEL(name) &scan::sse2::name
#else
#define VESK_SSE2_KERNEL(name) nullptr
#endif

const KernelPair kKernels[] = {
    {"FindLineEnd", &scan::plain::FindLineEnd, VESK_SSE2_KERNEL(FindLineEnd), [](char c) { return c == '\n'; }},
    {"SkipBlanks", &scan::plain::SkipBlanks, VESK_SSE2_KERNEL(SkipBlanks),
     [](char c) { return c != ' ' && c != '\t'; }},
    {"FindSyntaxStop", &scan::plain::FindSyntaxStop, VESK_SSE2_KERNEL(FindSyntaxStop), &scan::plain::IsSyntaxStop},
};

// The characters the kernels tell apart, and some they must not.
const char kSpecials[] = {'\n', ';', '\t', '\\', '\0', ' ', '\r', 'a', '"', '\'', static_cast<char>(0x80),
                          static_cast<char>(0xFF), static_cast<char>(0x8A)};

// Text in padded storage of its own, which starts `shift` bytes into an
// allocation, so that the blocks a kernel reads fall at every alignment.
class PaddedCopy {
 public:
  PaddedCopy(const std::string& text, size_t shift) : storage_(shift + text.size() + scan::kPadding, 'x') {
    char* start = storage_.data() + shift;
    if (!text.empty()) memcpy(start, text.data(), text.size());
    padded_ = scan::PaddedStorage::Mark(start, storage_.size() - shift, text.size());
  }
  const scan::PaddedText& text() const { return padded_; }

 private:
  std::vector<char> storage_;
  scan::PaddedText padded_;
};

// Where the rule stops from `from` on: the first stop character, or the
// padded text's '\n' at its end.
size_t RuleStop(const KernelPair& kernel, const std::string& text, size_t from) {
  while (from < text.size() && !kernel.stops(text[from])) ++from;
  return from;
}

// Every kernel, from every position of `text` (and its end), at `shift`.
void ExpectTwinsAgree(const std::string& text, size_t shift) {
  const PaddedCopy copy(text, shift);
  char* const begin = copy.text().begin();
  for (const KernelPair& kernel : kKernels) {
    for (size_t from = 0; from <= text.size(); ++from) {
      const size_t plain = static_cast<size_t>(kernel.plain(copy.text(), begin + from) - begin);
      ASSERT_EQ(plain, RuleStop(kernel, text, from)) << kernel.name << " plain, from " << from;
      if (kernel.sse2 == nullptr) continue;
      const size_t sse2 = static_cast<size_t>(kernel.sse2(copy.text(), begin + from) - begin);
      ASSERT_EQ(sse2, plain) << kernel.name << " from " << from << ", storage shifted by " << shift;
    }
  }
}

std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    char code[8];
    snprintf(code, sizeof code, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    shown += code;
  }
  return shown;
}

TEST(ScanKernels, TheSse2KernelsAreBuiltWhereTheCompilerOffersSse2) {
#if !defined(VESK_SCAN_HAS_SSE2)
  GTEST_SKIP() << "no SSE2: the programs use the plain twins";
#endif
  for (const KernelPair& kernel : kKernels) EXPECT_NE(kernel.sse2, nullptr) << kernel.name;
}

// Each special character at each position of a text of filler, for the
// lengths up to just over two blocks; filler of each kind a kernel
// passes over (letters, blanks, tabs).
TEST(ScanKernels, EverySpecialCharacterAtEveryPositionAroundTheBlockBoundaries) {
  for (char filler : {'a', ' ', '\t'}) {
    for (size_t length = 0; length <= 2 * scan::kScanBlock + 1; ++length) {
      for (size_t at = 0; at < length; ++at) {
        for (char special : kSpecials) {
          std::string text(length, filler);
          text[at] = special;
          SCOPED_TRACE(Printable(text));
          for (size_t shift : {0u, 9u}) ExpectTwinsAgree(text, shift);
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(ScanKernels, RandomTexts) {
  std::mt19937 random(19);
  std::uniform_int_distribution<size_t> lengthOf(0, 100);
  std::uniform_int_distribution<size_t> pick(0, std::size(kSpecials) + 3);
  std::uniform_int_distribution<size_t> shiftOf(0, scan::kScanBlock - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string text(lengthOf(random), ' ');
    for (char& c : text) {
      const size_t which = pick(random);
      // Mostly letters and blanks, as lines are, then any special character.
      c = which < std::size(kSpecials) ? kSpecials[which] : (which % 2 == 0 ? 'b' : ' ');
    }
    SCOPED_TRACE(Printable(text));
    ExpectTwinsAgree(text, shiftOf(random));
    if (HasFatalFailure()) return;
  }
}

// The storage writes the '\n' and the padding itself; a length beyond what
// the storage can pad is cut to it, and storage too small for the padding is
// left alone.
TEST(ScanKernels, PaddedStorageWritesTheLineEndAndThePadding) {
  char storage[4 + scan::kPadding];
  memset(storage, 'x', sizeof storage);
  const scan::PaddedText text = scan::PaddedStorage::Mark(storage, sizeof storage, 4);
  EXPECT_EQ(text.size(), 4u);
  EXPECT_EQ(storage[4], '\n');
  for (size_t i = 5; i < sizeof storage; ++i) EXPECT_EQ(storage[i], '\0') << i;
  const scan::PaddedText cut = scan::PaddedStorage::Mark(storage, sizeof storage, 100);
  EXPECT_EQ(cut.size(), 4u);
  EXPECT_EQ(scan::FindLineEnd(cut, cut.begin()), cut.end());
  EXPECT_TRUE(text.Holds(text.end()));
  EXPECT_FALSE(text.Holds(text.end() + 1));
  EXPECT_EQ(text.From(text.begin() + 2).size(), 2u);
  const scan::PaddedText tooSmall = scan::PaddedStorage::Mark(storage, scan::kPadding - 1, 0);
  EXPECT_EQ(tooSmall.size(), 0u);
  EXPECT_EQ(scan::FindSyntaxStop(tooSmall, tooSmall.begin()), tooSmall.end());
  EXPECT_NE(tooSmall.begin(), storage);
}

}  // namespace
