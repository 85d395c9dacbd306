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

// The hash of `length` characters, each folded in as `map` gives it (the
// mnemonic index folds them upper-cased).
template <typename Map>
constexpr std::uint32_t Fnv1aMapped(const char* text, std::size_t length, Map map) {
  std::uint32_t hash = kFnv1aBasis;
  for (std::size_t i = 0; i < length; ++i) hash = Fnv1aStep(hash, map(text[i]));
  return hash;
}

// The hash of `length` characters.
constexpr std::uint32_t Fnv1a(const char* text, std::size_t length) {
  return Fnv1aMapped(text, length, [](char c) { return static_cast<unsigned char>(c); });
}

// Goes on folding the characters of `text` into `hash` from `length` on, as
// long as `continues` holds for them; `length` ends at the first character
// it refuses. For a caller that hashes a name as it finds its end.
template <typename Continues>
constexpr std::uint32_t Fnv1aWhile(std::uint32_t hash, const char* text, std::size_t& length, Continues continues) {
  std::size_t end = length;  // a local: the loop keeps it in a register
  for (; continues(text[end]); ++end) hash = Fnv1aStep(hash, static_cast<unsigned char>(text[end]));
  length = end;
  return hash;
}

// The hash of a string up to its NUL, and its length.
constexpr std::uint32_t Fnv1aOfString(const char* text, std::size_t& length) {
  length = 0;
  return Fnv1aWhile(kFnv1aBasis, text, length, [](char c) { return c != '\0'; });
}

}  // namespace vesk
