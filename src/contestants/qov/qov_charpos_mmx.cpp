#include "contestants/qov/qov_charpos_blocks.h"
#include "contestants/qov/qov_helpers.h"

namespace morvane {

int32_t CharPosQOVMMX1(char Chr, const ByteString& Str) {
  const int32_t n = Str.Length();
  if (n <= 0) return 0;
  const unsigned char chr = static_cast<unsigned char>(Chr);
  if (n < 8) return QOVByteScan(chr, Str.Bytes(), n);
  // Four copies by integer shifts, then the upper half by a 64-bit shift.
  uint32_t four = chr;
  four |= four << 8;
  four |= four << 16;
  const __m64 low = _mm_cvtsi32_si64(static_cast<int>(four));
  return QOVBlockCharScan(chr, Str.Bytes(), n, _mm_or_si64(low, _mm_slli_si64(low, 32)));
}

}  // namespace morvane
