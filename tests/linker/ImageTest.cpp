// The ROM image: size code, checksums and padding to a power of two.
#include <cstdint>

#include "LinkerTestSupport.h"

namespace vesk::test {
namespace {

constexpr std::size_t kSizeCode = 0x148;
constexpr std::size_t kHeaderChecksum = 0x14D;
constexpr std::size_t kGlobalHigh = 0x14E;
constexpr std::size_t kGlobalLow = 0x14F;

// What an image's checksum bytes must say about the bytes of the file.
void ExpectChecksumsMatch(const std::string& image) {
  unsigned header = 0;
  for (std::size_t i = 0x134; i <= 0x14C; ++i) header += static_cast<unsigned>(ByteAt(image, i));
  EXPECT_EQ(ByteAt(image, kHeaderChecksum), static_cast<int>((0xE7u - header) & 0xFFu));
  std::uint32_t global = 0;
  for (std::size_t i = 0; i < image.size(); ++i)
    if (i != kGlobalHigh && i != kGlobalLow) global += static_cast<unsigned char>(image[i]);
  EXPECT_EQ(ByteAt(image, kGlobalHigh) * 256 + ByteAt(image, kGlobalLow), static_cast<int>(global & 0xFFFFu));
}

class Image : public LinkerTest {};

// Code of the first object under the header fields the linker writes
// would be replaced without a word: refused, naming each field and the
// byte found; $00 and $FF there are placeholders.
TEST_F(Image, CodeUnderTheHeaderFieldsIsRefused) {
  ObjectBuilder object;
  object.Fill(kSizeCode).Code({0x77}).Fill(4, 0xFF).Code({0x55, 0x00, 0xBB});
  ExpectLinkError({object},
                  "Linker: code lies over the header fields the linker writes ($0148, $014D-$014F): $0148=77 "
                  "$014D=55 $014F=BB; leave $00 or $FF there, or link with --overwrite-header\n");
  ObjectBuilder placeholders;
  placeholders.Fill(kSizeCode).Code({0x00}).Fill(4, 0x12).Code({0xFF, 0x00, 0xFF});
  EXPECT_EQ(ExpectImage({placeholders}).size(), 32768u);
}

TEST_F(Image, HeaderFieldsOfTheObjectAreReplacedWhenAsked) {
  overwriteHeader = true;
  ObjectBuilder object;
  object.Fill(kSizeCode).Code({0x77}).Fill(4).Code({0x55, 0xAA, 0xBB});
  std::string image = ExpectImage({object});
  ASSERT_EQ(image.size(), 32768u);
  // The same bytes as for 0x150 zero bytes: the two global checksum bytes of
  // the object are not summed.
  EXPECT_EQ(BytesAt(image, kSizeCode, 8), (std::vector<int>{0x00, 0, 0, 0, 0, 0xE7, 0x32, 0x37}));
  EXPECT_EQ(image.substr(0x150), std::string(32768 - 0x150, '\xFF'));
}

TEST_F(Image, AHeaderInTheFillIsCompletedToo) {
  std::string image = ExpectImage({ObjectBuilder().Fill(100, 0x5A)});
  ASSERT_EQ(image.size(), 32768u);
  EXPECT_EQ(ByteAt(image, kSizeCode), 0x00);
  EXPECT_EQ(ByteAt(image, kHeaderChecksum), 0xFF);
  ExpectChecksumsMatch(image);
}

struct SizeCase {
  int lastBank;
  int sizeCode;
  int imageBanks;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << "last bank " << c.lastBank; }

class ImageSize : public LinkerTest, public ::testing::WithParamInterface<SizeCase> {
 protected:
  ImageSize() { overwriteHeader = true; }  // bank 0 is one byte throughout
};

// One object per bank, each of a byte of its own; the banks after the last
// one used are filler.
TEST_P(ImageSize, IsThePowerOfTwoThatHoldsTheLastBank) {
  const SizeCase& c = GetParam();
  std::vector<ObjectBuilder> objects;
  for (int bank = 0; bank <= c.lastBank; ++bank) objects.push_back(ObjectBuilder().Fill(9000, bank + 1));
  std::string image = ExpectImage(objects);
  ASSERT_EQ(image.size(), static_cast<std::size_t>(c.imageBanks) * kBank);
  EXPECT_EQ(ByteAt(image, kSizeCode), c.sizeCode);
  std::size_t lastBankStart = static_cast<std::size_t>(c.lastBank) * kBank;
  EXPECT_EQ(ByteAt(image, lastBankStart), c.lastBank + 1);
  EXPECT_EQ(ByteAt(image, lastBankStart + 8999), c.lastBank + 1);
  EXPECT_EQ(image.substr(lastBankStart + 9000), std::string(image.size() - lastBankStart - 9000, '\xFF'));
  ExpectChecksumsMatch(image);
}

INSTANTIATE_TEST_SUITE_P(Table, ImageSize,
                         ::testing::Values(SizeCase{0, 0, 2}, SizeCase{1, 0, 2}, SizeCase{2, 1, 4},
                                           SizeCase{3, 1, 4}, SizeCase{4, 2, 8}, SizeCase{15, 3, 16},
                                           SizeCase{16, 4, 32}, SizeCase{63, 5, 64}, SizeCase{64, 6, 128},
                                           SizeCase{127, 6, 128}),
                         [](const auto& info) { return Numbered("LastBank", info.param.lastBank); });

}  // namespace
}  // namespace vesk::test
