// Building blocks of the family's forward copies. Everything here has internal
// linkage on purpose: each copy routine is compiled with its own instruction-set
// flags, and a shared inline definition would let the linker keep one unit's
// code (say, with SSE2) for all of them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace morvane {

namespace {

// Signature of one entry of a table of straight-line copies for small counts.
using TFixedCopy = void (*)(const char* source, char* dest);

inline void CopyBytes(const char* source, char* dest, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dest[i] = source[i];
}

inline void Move2(const char* source, char* dest) {
  uint16_t value;
  std::memcpy(&value, source, sizeof(value));
  std::memcpy(dest, &value, sizeof(value));
}

inline void Move4(const char* source, char* dest) {
  uint32_t value;
  std::memcpy(&value, source, sizeof(value));
  std::memcpy(dest, &value, sizeof(value));
}

// Calls step(0), ..., step(N - 1) as straight-line code.
template <int N, typename Step>
inline void Repeat(Step step) {
  [&]<int... I>(std::integer_sequence<int, I...>) { (step(I), ...); }(std::make_integer_sequence<int, N>{});
}

// The table whose entry Count is Copy<Count>.
template <template <int> class Copy, int... Count>
constexpr std::array<TFixedCopy, sizeof...(Count)> FixedCopyTable(std::integer_sequence<int, Count...>) {
  return {&Copy<Count>::Run...};
}

}  // namespace

}  // namespace morvane
