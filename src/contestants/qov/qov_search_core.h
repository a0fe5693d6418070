// The scanning loops the family's substring searches share: a direct scan for
// short texts and a skip-table search for long ones, plus the one-character
// block scan of the MMX/SSE character searches.
//
// Everything here has internal linkage and is inlined on purpose: each including
// file is compiled for its own instruction set, and every routine gets its own
// copy of the loops, built with that file's flags, instead of sharing whichever
// copy the linker would keep.
#pragma once

#include <cstdint>

namespace morvane {

namespace {

// Texts shorter than this are scanned directly; from here on the skip table pays.
constexpr int32_t kSkipTableMinTextLength = 250;

// 1-based position of the first byte equal to chr in text[0 .. n), 0 if none.
[[gnu::always_inline]] inline int32_t QOVByteScan(unsigned char chr, const unsigned char* text, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (text[i] == chr) return i + 1;
  return 0;
}

// First occurrence of pattern (m >= 1 characters) in text (n characters) that
// starts at 1-based position start or later: the first character is compared
// first, then the rest left to right up to the first difference. Positions are
// 64-bit here and in the skip table: behind a match near the end of a text of
// close to MaxInt characters the next one to try can lie past MaxInt.
[[gnu::always_inline]] inline int32_t QOVDirectScan(const unsigned char* pattern, int32_t m, const unsigned char* text, int32_t n,
                             int64_t start = 1) {
  const unsigned char first = pattern[0];
  const int64_t StopSearch = int64_t{n} - m + 1;
  for (int64_t I = start; I <= StopSearch; ++I) {
    if (text[I - 1] != first) continue;
    int32_t k = 1;
    while (k < m && text[I - 1 + k] == pattern[k]) ++k;
    if (k == m) return static_cast<int32_t>(I);
  }
  return 0;
}

// The skip-table search for patterns of two characters or more. SkipValues[c]
// is the distance from the last occurrence of c among the pattern's first m - 1
// characters to the pattern's end (m if c is not among them). A window is tested
// from its last character; the table moves it by whichever is further: the shift
// for the window's last character, or the one that lines the mismatching text
// character up with its last occurrence in the pattern.
class QOVSkipTable {
 public:
  [[gnu::always_inline]] QOVSkipTable(const unsigned char* pattern, int32_t m) : pattern_(pattern), m_(m), LastChar(pattern[m - 1]) {
    for (int32_t c = 0; c < 256; c += 8)
      for (int32_t k = 0; k < 8; ++k) SkipValues[c + k] = m;
    for (int32_t I = 1; I <= m - 1; ++I) SkipValues[pattern[I - 1]] = m - I;
  }

  // First occurrence whose window ends at 1-based text position StringIndex or
  // later; 0 once the window end passes n, which it may do by up to m.
  [[gnu::always_inline]] int32_t Find(const unsigned char* text, int32_t n, int64_t StringIndex) const {
    // 1-based views of the two strings, matching the positions in the comments.
    const unsigned char* Str = text - 1;
    const unsigned char* Pat = pattern_ - 1;
    while (StringIndex <= n) {
      const unsigned char current = Str[StringIndex];
      if (current != LastChar) {
        StringIndex += SkipValues[current];
        continue;
      }
      int64_t J = StringIndex - 1;
      int32_t K = m_ - 1;
      while (K >= 1 && Str[J] == Pat[K]) {
        --J;
        --K;
      }
      if (K == 0) return static_cast<int32_t>(StringIndex - m_ + 1);
      const int64_t NewStrIndex = J + SkipValues[Str[J]];
      StringIndex += SkipValues[LastChar];
      if (StringIndex < NewStrIndex) StringIndex = NewStrIndex;
    }
    return 0;
  }

 private:
  const unsigned char* pattern_;
  int32_t m_;
  unsigned char LastChar;
  int32_t SkipValues[256];
};

// The first-occurrence search shared by the Pos_QOV_* routines: they differ only
// in the one-character search they call and in the shortest pattern that goes
// to the skip table (shorter ones take the direct scan on any text).
template <typename CharSearch>
[[gnu::always_inline]] inline int32_t QOVFirstOccurrence(const unsigned char* pattern, int32_t m, const unsigned char* text, int32_t n,
                                  CharSearch charSearch, int32_t skipTableMinPatternLength) {
  if (m > n) return 0;
  if (m == 1) return charSearch(pattern[0]);
  if (n < kSkipTableMinTextLength || m < skipTableMinPatternLength) return QOVDirectScan(pattern, m, text, n);
  return QOVSkipTable(pattern, m).Find(text, n, m);
}

}  // namespace

}  // namespace morvane
