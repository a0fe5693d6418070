#include "contestants/qov/qov_helpers.h"
#include "contestants/qov/qov_search_core.h"

namespace morvane {

namespace {

// Two-character patterns are scanned directly whatever the text's length.
constexpr int32_t kSSESkipTableMinPatternLength = 3;

template <int32_t (*CharSearch)(char, const ByteString&)>
[[gnu::always_inline]] inline int32_t QOVPosSSE(const ByteString& SubString, const ByteString& Str) {
  return QOVFirstOccurrence(
      SubString.Bytes(), SubString.Length(), Str.Bytes(), Str.Length(),
      [&](unsigned char chr) { return CharSearch(static_cast<char>(chr), Str); }, kSSESkipTableMinPatternLength);
}

}  // namespace

// Pos_QOV_SSE_5 and Pos_QOV_SSE_6 are the same search kept as two separate
// routines with code of their own; no_icf stops the compiler from folding one
// into the other.
[[gnu::no_icf]] int32_t Pos_QOV_SSE_5(const ByteString& SubString, const ByteString& Str) {
  return QOVPosSSE<CharPosQOVSSE_1>(SubString, Str);
}

[[gnu::no_icf]] int32_t Pos_QOV_SSE_6(const ByteString& SubString, const ByteString& Str) {
  return QOVPosSSE<CharPosQOVSSE_1>(SubString, Str);
}

int32_t Pos_QOV_SSE_7(const ByteString& SubString, const ByteString& Str) {
  return QOVPosSSE<CharPosQOVSSE_2>(SubString, Str);
}

}  // namespace morvane
