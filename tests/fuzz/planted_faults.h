// Contestants with one planted fault each: the reference, wrong in exactly one
// way that a tuned routine can be wrong. The fuzzer must find each and shrink
// its case to within a few bytes of the smallest one that shows the fault.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "contestants/reference/reference.h"
#include "platform/runtime.h"

namespace morvane::planted {

// Its scan stops one character short, so a match that ends at the source's
// last character is missed. Smallest failing case: "a", "a", "" (2 bytes).
inline void MissesMatchAtLastByte(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                  TReplaceFlags Flags, ByteString& Result) {
  if (S.IsEmpty()) return StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
  ByteString head;
  StringReplaceRef(Copy(S, 1, S.Length() - 1), OldPattern, NewPattern, Flags, head);
  Result = head + Copy(S, S.Length(), 1);
}

// Its case table lacks the pair 0x8A/0x9A: with rfIgnoreCase a 0x9A in the
// source never matches a 0x8A of the pattern. Smallest failing case: "\x9A",
// "\x8A", "" with flags 2 (2 bytes).
inline void MissesOneCasePair(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result) {
  if ((Flags & rfIgnoreCase) && ToStdString(S).find('\x9A') != std::string::npos &&
      ToStdString(OldPattern).find('\x8A') != std::string::npos) {
    Result = S;
    return;
  }
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
}

// After a partial match of k characters fails, its search resumes k characters
// on, so it misses a match that starts inside the partial one, which only a
// pattern whose start overlaps itself allows. Smallest failing case: "aaab",
// "aab", "" (7 bytes).
inline size_t SkippingFind(std::string_view text, std::string_view pattern) {
  size_t start = 0;
  while (start + pattern.size() <= text.size()) {
    size_t matched = 0;
    while (matched < pattern.size() && text[start + matched] == pattern[matched]) ++matched;
    if (matched == pattern.size()) return start;
    start += std::max<size_t>(matched, 1);
  }
  return std::string_view::npos;
}

inline void MissesSelfOverlappingMatch(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                       TReplaceFlags Flags, ByteString& Result) {
  const bool fold = Flags & rfIgnoreCase;
  const std::string text = ToStdString(fold ? AnsiUpperCase(S) : S);
  const std::string pattern = ToStdString(fold ? AnsiUpperCase(OldPattern) : OldPattern);
  if (!pattern.empty() && SkippingFind(text, pattern) != text.find(pattern)) {
    Result = S;
    return;
  }
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
}

// Reads the byte after the source's terminator, as a word-wise scan that
// rounds up does. Faults only where the terminator is the last readable byte:
// a source of length 3 mod 4 at the guard page. Smallest: "aaa", "", "" (3
// bytes). The sanitizer is told to look away, as it does not see such reads
// in hand-written assembly either.
[[gnu::no_sanitize_address]] inline void ReadsPastTerminator(const ByteString& S, const ByteString& OldPattern,
                                                              const ByteString& NewPattern, TReplaceFlags Flags,
                                                              ByteString& Result) {
  if (S.Data()) {
    const volatile char* beyond = S.Data() + S.Length() + 1;
    (void)*beyond;
  }
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
}

// For an empty source it writes a terminator through the null text of the
// result it never allocated. Smallest failing case: all three empty (0 bytes).
[[gnu::no_sanitize("undefined")]] inline void WritesThroughNull(const ByteString& S, const ByteString& OldPattern,
                                                                const ByteString& NewPattern, TReplaceFlags Flags,
                                                                ByteString& Result) {
  if (S.IsEmpty()) {
    volatile char* volatile text = nullptr;
    *text = '\0';
  }
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
}

// Its loop over blocks of 16 characters goes wrong for a source of 5 more
// than a multiple of 16: it replaces nothing. Smallest failing case: a source
// of 21 characters with one match, "a", "" (22 bytes). Cutting the source by
// anything but whole blocks of 16 hides the fault.
inline void IgnoresMatchesAt5Mod16(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                   TReplaceFlags Flags, ByteString& Result) {
  if (S.Length() >= 16 && S.Length() % 16 == 5) {
    Result = S;
    return;
  }
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
}

}  // namespace morvane::planted
