#include <xmmintrin.h>

#include "contestants/qov/qov_charpos_blocks.h"
#include "contestants/qov/qov_helpers.h"

namespace morvane {

namespace {

// The character in both bytes of a word, spread over all four words by PSHUFW.
inline int32_t QOVCharPosSSE(unsigned char chr, const unsigned char* text, int32_t n) {
  if (n < 8) return QOVByteScan(chr, text, n);
  const int word = chr | (chr << 8);
  return QOVBlockCharScan(chr, text, n, _mm_shuffle_pi16(_mm_cvtsi32_si64(word), 0));
}

}  // namespace

int32_t CharPosQOVSSE_1(char Chr, const ByteString& Str) {
  const int32_t n = Str.Length();
  if (n <= 0) return 0;
  return QOVCharPosSSE(static_cast<unsigned char>(Chr), Str.Bytes(), n);
}

// Callers guarantee a non-empty Str, so there is no early way out for it.
int32_t CharPosQOVSSE_2(char Chr, const ByteString& Str) {
  return QOVCharPosSSE(static_cast<unsigned char>(Chr), Str.Bytes(), Str.Length());
}

}  // namespace morvane
