// The ROM image: the size code and the two checksums of the header in
// bank 0, then the placed banks and the filler banks that pad the image to a
// power-of-two number of banks.

#include "Link.h"

#include <cstdio>

namespace {

// Banks in the image for each size code.
constexpr int kImageBanks[] = {2, 4, 8, 16, 32, 64, 128};
constexpr int kSizeCodeCount = static_cast<int>(sizeof kImageBanks / sizeof kImageBanks[0]);

constexpr int kHeaderSumFirst = 0x134;
constexpr int kHeaderSumLast = 0x14C;
constexpr int kSizeCodeOffset = 0x148;
constexpr int kHeaderChecksumOffset = 0x14D;
constexpr int kGlobalChecksumHigh = 0x14E;
constexpr int kGlobalChecksumLow = 0x14F;
// -25 modulo 256: the header checksum subtracts each of the 25 summed bytes plus 1.
constexpr unsigned kHeaderChecksumBase = 0xE7;

// The smallest image that holds banks 0..lastBank.
int SizeCodeFor(int lastBank) {
  for (int code = 0; code < kSizeCodeCount; ++code)
    if (lastBank < kImageBanks[code]) return code;
  return kSizeCodeCount - 1;
}

// The unsigned sum of a bank's bytes. Blocks of 256 bytes are summed in 16
// bits (at most 256 x 255, so nothing is lost), which the compiler can do
// many bytes at a time.
std::uint32_t BankSum(const std::array<std::uint8_t, vesk::objfmt::kCodeCapacity>& bank) {
  constexpr std::size_t kBlock = 256;
  static_assert(vesk::objfmt::kCodeCapacity % kBlock == 0);
  std::uint32_t sum = 0;
  for (std::size_t block = 0; block < bank.size(); block += kBlock) {
    std::uint16_t part = 0;
    for (std::size_t i = block; i < block + kBlock; ++i) part = static_cast<std::uint16_t>(part + bank[i]);
    sum += part;
  }
  return sum;
}

}  // namespace

// The header fields the linker writes must not hold the program's own
// bytes: code there would be replaced without a word. $00 and $FF are
// placeholders (a .db 0 or the fill of .pad) and are fine.
bool CLink::HeaderFieldsFree() {
  const Bank& header = *banks[0];
  char found[64] = "";
  std::size_t used = 0;
  for (int offset : {kSizeCodeOffset, kHeaderChecksumOffset, kGlobalChecksumHigh, kGlobalChecksumLow}) {
    const std::uint8_t byte = header[static_cast<std::size_t>(offset)];
    if (byte == 0x00 || byte == 0xFF) continue;
    const int written = std::snprintf(found + used, sizeof found - used, " $%04X=%02X", offset, byte);
    if (written > 0) used += static_cast<std::size_t>(written);
  }
  if (used == 0) return true;
  Error("code lies over the header fields the linker writes ($0148, $014D-$014F):%s; "
        "leave $00 or $FF there, or link with --overwrite-header",
        found);
  return false;
}

bool CLink::WriteImage(std::FILE* target) {
  if (!overwriteHeader && !HeaderFieldsFree()) return false;
  int sizeCode = SizeCodeFor(lastBank);
  int imageBanks = kImageBanks[sizeCode];
  imageBankCount = imageBanks;
  CompleteHeader(sizeCode, imageBanks);
  if (!WriteBanks(target, imageBanks)) {
    Error("cannot write output file: %s", imagePath);
    return false;
  }
  return true;
}

// In this order: the size code, the header checksum over a range that
// includes it, then the global checksum over everything else.
void CLink::CompleteHeader(int sizeCode, int imageBanks) {
  Bank& header = *banks[0];
  header[kSizeCodeOffset] = static_cast<std::uint8_t>(sizeCode);
  unsigned headerSum = 0;
  for (int offset = kHeaderSumFirst; offset <= kHeaderSumLast; ++offset) headerSum += header[offset];
  header[kHeaderChecksumOffset] = static_cast<std::uint8_t>((kHeaderChecksumBase - headerSum) & 0xFFu);
  std::uint32_t globalSum = GlobalChecksum(imageBanks);
  header[kGlobalChecksumHigh] = static_cast<std::uint8_t>((globalSum >> 8) & 0xFFu);
  header[kGlobalChecksumLow] = static_cast<std::uint8_t>(globalSum & 0xFFu);
}

// The unsigned sum of every image byte except the two checksum bytes
// themselves; the filler banks are counted without being built. At most
// 128 banks of 0xFF bytes keep the sum well inside 32 bits.
std::uint32_t CLink::GlobalChecksum(int imageBanks) const {
  std::uint32_t sum = 0;
  for (int bank = 0; bank <= lastBank; ++bank) sum += BankSum(*banks[static_cast<std::size_t>(bank)]);
  const Bank& header = *banks[0];
  sum -= header[kGlobalChecksumHigh];
  sum -= header[kGlobalChecksumLow];
  std::uint32_t fillerBanks = static_cast<std::uint32_t>(imageBanks - lastBank - 1);
  sum += fillerBanks * static_cast<std::uint32_t>(kBankSize) * kFillByte;
  return sum;
}

bool CLink::WriteBanks(std::FILE* target, int imageBanks) const {
  for (int bank = 0; bank <= lastBank; ++bank)
    if (std::fwrite(banks[static_cast<std::size_t>(bank)]->data(), 1, kBankSize, target) != kBankSize)
      return false;
  if (lastBank + 1 == imageBanks) return true;
  auto filler = std::make_unique<Bank>();
  filler->fill(kFillByte);
  for (int bank = lastBank + 1; bank < imageBanks; ++bank)
    if (std::fwrite(filler->data(), 1, kBankSize, target) != kBankSize) return false;
  return true;
}
