// The eight-bytes-per-compare loop of the MMX and SSE character searches. Only
// files compiled without SSE2 include it, so the intrinsics stay on MM registers.
// Internal linkage: each including file keeps its own copy (see qov_search_core.h).
#pragma once

#include <mmintrin.h>

#include <cstdint>
#include <cstring>

#include "contestants/qov/qov_search_core.h"

namespace morvane {

namespace {

// Text of n >= 8 characters, Replicated = the character in all eight bytes.
// Each block is compared bytewise (0xFF where equal) and the eight masks are
// packed with signed saturation into four bytes, one per pair of text bytes:
// 0x7F only the first matches, 0x80 only the second, 0xFF both, 0x00 neither.
// The MMX state is cleared on every way out; the tail of fewer than eight bytes
// is compared singly so that nothing past the text is read.
[[gnu::always_inline]] inline int32_t QOVBlockCharScan(unsigned char chr, const unsigned char* text, int32_t n, __m64 Replicated) {
  const int32_t blockEnd = n & ~7;
  for (int32_t offset = 0; offset < blockEnd; offset += 8) {
    __m64 block;
    std::memcpy(&block, text + offset, sizeof(block));
    const __m64 equal = _mm_cmpeq_pi8(block, Replicated);
    uint32_t pairs;
    // MOVD straight to the integer register: left to itself, the compiler takes
    // the low half through memory when SSE2 is off.
    asm("movd %1, %0" : "=r"(pairs) : "y"(_mm_packs_pi16(equal, equal)));
    if (pairs != 0) {
      _mm_empty();
      const int k = __builtin_ctz(pairs) / 8;
      const uint32_t pair = (pairs >> (8 * k)) & 0xFF;
      return offset + 2 * k + (pair == 0x80 ? 2 : 1);
    }
  }
  _mm_empty();
  if (blockEnd == n) return 0;
  const int32_t found = QOVByteScan(chr, text + blockEnd, n - blockEnd);
  return found == 0 ? 0 : blockEnd + found;
}

}  // namespace

}  // namespace morvane
