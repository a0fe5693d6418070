/*
 * Finds a pattern's first occurrence through the shared search, scanning for characters one byte
 * at a time instead of in MMX blocks.
 */
#include "contestants/qov/qov_helpers.h"
#include "contestants/qov/qov_search_core.h"

namespace morvane {

int32_t Pos_QOV_Pas_1(const ByteString& SubString, const ByteString& Str) {
  const unsigned char* text = Str.Bytes();
  const int32_t n = Str.Length();
  return QOVFirstOccurrence(
      SubString.Bytes(), SubString.Length(), text, n, [&](unsigned char chr) { return QOVByteScan(chr, text, n); },
      2);
}

}  // namespace morvane
