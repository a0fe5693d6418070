/*
 * Finds a pattern's first occurrence by handing the shared search an MMX character scan; the two
 * entry points differ only in testing for empty inputs.
 */
#include "contestants/qov/qov_helpers.h"
#include "contestants/qov/qov_search_core.h"

namespace morvane {

namespace {

inline int32_t QOVPosMMX(const ByteString& SubString, const ByteString& Str) {
  // The closing 2 lets two-character patterns use the skip table, which the SSE searches allow
  // only from 3.
  return QOVFirstOccurrence(
      SubString.Bytes(), SubString.Length(), Str.Bytes(), Str.Length(),
      [&](unsigned char chr) { return CharPosQOVMMX1(static_cast<char>(chr), Str); }, 2);
}

}  // namespace

int32_t Pos_QOV_MMX_1(const ByteString& SubString, const ByteString& Str) {
  if (SubString.IsEmpty() || Str.IsEmpty()) return 0;
  return QOVPosMMX(SubString, Str);
}

int32_t Pos_QOV_MMX_2(const ByteString& SubString, const ByteString& Str) { return QOVPosMMX(SubString, Str); }

}  // namespace morvane
