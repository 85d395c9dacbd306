// A link of 128 full banks with tens of thousands of symbols: every lookup
// goes through the public table's index, and memory follows the input.
#include <cstdlib>
#include <sys/resource.h>

#include "LinkerTestSupport.h"

namespace vesk::test {
namespace {

constexpr int kBanks = 128;
constexpr int kSymbolsPerObject = 500;

std::string Name(int bank, int k) { return Numbered(Numbered("sym_", bank, "_"), k); }

// Bank 0 calls the first symbol of every other bank (far); every other bank
// refers to all symbols of bank 0 (plain) and exports symbols of its own.
std::vector<ObjectBuilder> ManyBanks() {
  std::vector<ObjectBuilder> objects;
  ObjectBuilder home;
  for (int bank = 1; bank < kBanks; ++bank) home.Code({0xCD, 0x00, 0x00, 0x00});
  home.Fill(kBank - home.CodeSize());
  for (int bank = 1; bank < kBanks; ++bank) home.External(Name(bank, 0), {4 * (bank - 1) + 1});
  for (int k = 0; k < kSymbolsPerObject; ++k) home.Public(Name(0, k), 0x1000 + k);
  objects.push_back(home);
  for (int bank = 1; bank < kBanks; ++bank) {
    ObjectBuilder object = FullBank();
    for (int k = 0; k < kSymbolsPerObject; ++k) {
      object.External(Name(0, k), {2 * k});
      object.Public(Name(bank, k), 0x100 + bank);
    }
    objects.push_back(object);
  }
  return objects;
}

class Scale : public LinkerTest {};

TEST_F(Scale, ManyBanksAndSymbolsLinkInLittleMemory) {
  overwriteHeader = true;  // code throughout bank 0
  std::string image = ExpectImage(ManyBanks());
  ASSERT_EQ(image.size(), static_cast<std::size_t>(kBanks) * kBank);
  EXPECT_EQ(BytesAt(image, 4 * 6, 4), (std::vector<int>{0xF7, 0x07, 0x01, 0x07}));
  EXPECT_EQ(BytesAt(image, 9 * kBank + 2 * 321, 2), (std::vector<int>{0x41, 0x11}));

#if !defined(__SANITIZE_ADDRESS__)
  // The largest resident set of any child so far: the linker runs of this
  // test, since every test runs in a process of its own. A checking tool
  // around the linker (VESK_RUN_WRAPPER) has a resident set of its own.
  if (getenv("VESK_RUN_WRAPPER") != nullptr) return;
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 50L * 1024) << "peak resident set in KiB";
#endif
}

}  // namespace
}  // namespace vesk::test
