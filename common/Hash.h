// The one string hash of both programs: 32-bit FNV-1a. Veskasm looks up its
// symbols and mnemonics and Vesklink its public symbols in open-addressing
// tables; they share this header so that the hash and its constants are
// written once. No hash value is ever stored in a file, so the programs need
// not agree on one: each may feed it the characters its table compares
// (the mnemonic index feeds them upper-cased).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

inline constexpr std::uint32_t kFnv1aBasis = 2166136261u;
inline constexpr std::uint32_t kFnv1aPrime = 16777619u;

// Folds one more character into `hash`.
constexpr std::uint32_t Fnv1aStep(std::uint32_t hash, unsigned char c) { return (hash ^ c) * kFnv1aPrime; }

// The hash of `length` characters.
constexpr std::uint32_t Fnv1a(const char* text, std::size_t length) {
  std::uint32_t hash = kFnv1aBasis;
  for (std::size_t i = 0; i < length; ++i) hash = Fnv1aStep(hash, static_cast<unsigned char>(text[i]));
  return hash;
}

}  // namespace vesk
