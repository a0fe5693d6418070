/*
 * Replaces matches by walking the source with counted scan instructions and copying gaps and
 * replacements into one buffer. Searching runs on a work copy, upper-cased when case is ignored,
 * while the copied text comes from the original at the same offset. The first match decides
 * whether there is anything to do and sizes the buffer; the same match walk then serves both
 * counting and writing.
 */
#include "contestants/vud/vud.h"

#include "contestants/vud/vud_routines.h"
#include "platform/runtime.h"

namespace morvane {

const char* StrLScan(const char* Str, char Chr, int32_t Len) {
  const char* next = Str;
  // Len must be at least 1: with a zero count SCASB never runs and the zero flag keeps an older
  // value.
  uint64_t count = static_cast<uint32_t>(Len);
  bool found;
  asm volatile("repne scasb" : "+D"(next), "+c"(count), "=@ccz"(found) : "a"(Chr) : "memory");
  return found ? next - 1 : nullptr;  // SCASB steps past the matching byte
}

namespace {

// Whether Count >= 1 bytes at A and B are equal (REPE CMPSB).
bool SameBytes(const char* A, const char* B, int32_t Count) {
  uint64_t count = static_cast<uint32_t>(Count);
  bool equal;
  asm volatile("repe cmpsb" : "+S"(A), "+D"(B), "+c"(count), "=@ccz"(equal) : : "memory");
  return equal;
}

}  // namespace

const char* StrLPos(const char* Str1, const char* Str2, int32_t Len1, int32_t Len2) {
  if (!Str1 || !Str2 || Len2 <= 0 || Len2 > Len1) return nullptr;
  const char* candidate = Str1;
  // For "abd" in "abcabd" this is 4. The hit at offset 0 fails on its rest and leaves 3 candidates
  // from offset 1, where the next scan finds offset 3.
  int32_t candidates = Len1 - Len2 + 1;  // the start positions a match can have
  for (;;) {
    const char* found = StrLScan(candidate, Str2[0], candidates);
    if (!found) return nullptr;
    // The Len2 == 1 test also keeps SameBytes from being called with a zero count.
    if (Len2 == 1 || SameBytes(found + 1, Str2 + 1, Len2 - 1)) return found;
    candidates -= static_cast<int32_t>(found + 1 - candidate);
    if (candidates <= 0) return nullptr;
    candidate = found + 1;
  }
}

const char* AnsiStrLenPos(const char* Str, const char* SubStr, int32_t L1, int32_t L2) {
  // An L2 of 0 passes this test when L1 is positive, and StrLPos then turns it down.
  if (static_cast<uint32_t>(L1) < static_cast<uint32_t>(L2) || L1 == 0) return nullptr;
  if (L2 == 1) return StrLScan(Str, SubStr[0], L1);
  return StrLPos(Str, SubStr, L1, L2);
}

int64_t MaxResultLength(int32_t LengthSource, int32_t MatchOffset, int32_t LengthOldPattern,
                        int32_t LengthNewPattern) noexcept {
  if (LengthNewPattern <= LengthOldPattern) return LengthSource;
  const int64_t growth = static_cast<int64_t>(LengthNewPattern) - LengthOldPattern;
  // With a source of 10, a first match at 2, an old length of 3 and a new one of 5, this gives 10
  // + 2 * (8 / 3) = 14. LengthOldPattern must not be 0 here; the caller has already found a match,
  // which rules that out.
  return LengthSource + growth * ((LengthSource - MatchOffset) / LengthOldPattern);
}

namespace {

struct TWork {
  const char* PSource;
  const char* PWorkSource;
  const char* POldPattern;
  int32_t LengthSource;
  int32_t LengthOldPattern;
  bool ReplaceAll;

  // PrevP must point into the work copy, not into PSource.
  int32_t Remaining(const char* PrevP) const { return LengthSource - static_cast<int32_t>(PrevP - PWorkSource); }

  // Calls OnMatch for the first match and, with ReplaceAll, every further
  // non-overlapping one; answers the first character not taken by a match.
  template <typename MatchHandler>
  const char* ForEachMatch(const char* Match, MatchHandler OnMatch) const {
    for (;;) {
      OnMatch(Match);
      const char* PrevP = Match + LengthOldPattern;
      const int32_t remaining = Remaining(PrevP);
      // Too few characters left for another match ends the walk without a further search.
      if (!ReplaceAll || remaining < LengthOldPattern) return PrevP;
      Match = AnsiStrLenPos(PrevP, POldPattern, remaining, LengthOldPattern);
      if (!Match) return PrevP;
    }
  }
};

inline char* CopyBytes(char* PResult, const char* From, int32_t Count) {
  while (Count-- > 0) *PResult++ = *From++;
  return PResult;
}

}  // namespace

void StringReplace_VUD_IA32_1(const ByteString& Source, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result) {
  ByteString WorkSource = Source;
  ByteString WorkOldPattern = OldPattern;
  if (Flags & rfIgnoreCase) {
    WorkSource = AnsiUpperCase(Source);
    WorkOldPattern = AnsiUpperCase(OldPattern);
  }
  const int32_t LengthSource = WorkSource.Length();
  if (LengthSource <= 0) {
    Result.Clear();
    return;
  }
  const int32_t LengthOldPattern = WorkOldPattern.Length();
  const int32_t LengthNewPattern = NewPattern.Length();
  // Offsets found in the work copy are applied to PSource, so folding must keep every character at
  // its place.
  const char* PSource = Source.Data();
  const char* PWorkSource = WorkSource.Data();
  const char* POldPattern = WorkOldPattern.Data();
  const char* PNewPattern = NewPattern.Data();
  const char* Match = AnsiStrLenPos(PWorkSource, POldPattern, LengthSource, LengthOldPattern);
  // An empty OldPattern also ends here, because the search answers null for it.
  if (!Match) {
    Result = Source;
    return;
  }
  const TWork work{PSource, PWorkSource, POldPattern, LengthSource, LengthOldPattern,
                   static_cast<bool>(Flags & rfReplaceAll)};

  int64_t MaxResultLen =
      MaxResultLength(LengthSource, static_cast<int32_t>(Match - PWorkSource), LengthOldPattern, LengthNewPattern);
  if (MaxResultLen > MAXRESULTLENGTH) {
    // The bound is too generous to allocate: count the matches for the exact size.
    int64_t matches = 0;
    work.ForEachMatch(Match, [&](const char*) { ++matches; });
    MaxResultLen = LengthSource + matches * (static_cast<int64_t>(LengthNewPattern) - LengthOldPattern);
    // Checked before the cast below, so the length fits 32 bits.
    if (MaxResultLen > MAXRESULTLENGTH) RaiseOutOfMemory();
  }

  ByteString result = ByteString::WithLength(static_cast<int32_t>(MaxResultLen));
  char* PResult = result.Pointer();
  const char* PrevP = PWorkSource;
  // The handler moves PrevP itself, since the next gap starts there; the value returned at the end
  // is the same position.
  PrevP = work.ForEachMatch(Match, [&](const char* found) {
    PResult = CopyBytes(PResult, PSource + (PrevP - PWorkSource), static_cast<int32_t>(found - PrevP));
    PResult = CopyBytes(PResult, PNewPattern, LengthNewPattern);
    PrevP = found + LengthOldPattern;
  });
  PResult = CopyBytes(PResult, PSource + (PrevP - PWorkSource), work.Remaining(PrevP));

  const auto written = static_cast<int32_t>(PResult - result.Pointer());
  // The bound can exceed what was written: removing "X" from "aXbX" reserves 4 characters and
  // writes 2.
  if (written != result.Length()) result.SetLength(written);
  Result = std::move(result);
}

MORVANE_BUILT_WITH(StringReplace_VUD_IA32_1);

}  // namespace morvane
