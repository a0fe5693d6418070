// StringReplace_WEP_IA32_12 and the family's public case-blind search. The case
// table is built at start-up, so even the first case-blind call finds it ready.
#include <cstdint>

#include "contestants/wep/wep.h"
#include "contestants/wep/wep_replace_steps.h"
#include "platform/code_page.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

constexpr int32_t StaticBufferSize = 16;

uint32_t srCodePage = 0;  // the code page AnsiUpcase was built for
uint8_t AnsiUpcase[256];

void InitialiseAnsiUpcase() {
  srCodePage = static_cast<uint32_t>(GetACP());
  for (int b = 0; b < 256; ++b) AnsiUpcase[b] = static_cast<uint8_t>(b);
  CharUpperBuffA(reinterpret_cast<char*>(AnsiUpcase), 256);
}

struct TUnitStart {
  TUnitStart() { InitialiseAnsiUpcase(); }
} UnitStart;

}  // namespace

// Filters candidates by their first character, confirms them in pairs from the
// end of the pattern, and tries two candidates per step.
int32_t AnsiPosExIC(const ByteString& SubStr, const ByteString& S, int32_t Offset) {
  const int32_t SubLen = SubStr.Length();
  const int32_t PMax = S.Length() - SubLen + 1;  // last position where a match can start
  if (SubLen <= 0 || Offset < 1 || Offset > PMax) return 0;
  const uint8_t* const First = S.Bytes();
  const uint8_t* const Last = First + (PMax - 1);
  const uint8_t* const Sub = SubStr.Bytes();
  const uint8_t FirstChar = AnsiUpcase[Sub[0]];
  const auto RestMatches = [Sub, SubLen](const uint8_t* Candidate) {
    for (int32_t i = SubLen - 2; i >= 0; i -= 2) {
      if (AnsiUpcase[Candidate[i]] != AnsiUpcase[Sub[i]] || AnsiUpcase[Candidate[i + 1]] != AnsiUpcase[Sub[i + 1]])
        return false;
    }
    return true;
  };
  for (const uint8_t* P = First + (Offset - 1); P <= Last; P += 2) {
    if (AnsiUpcase[P[0]] == FirstChar && RestMatches(P)) return static_cast<int32_t>(P - First) + 1;
    // P + 1 may be one behind Last, where at most the terminator is read; a
    // match there would run past the end.
    if (AnsiUpcase[P[1]] == FirstChar && P < Last && RestMatches(P + 1)) return static_cast<int32_t>(P - First) + 2;
  }
  return 0;
}

void StringReplace_WEP_IA32_12(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result) {
  if (PatternCannotOccur(S, OldPattern, Result)) return;
  TPosEx PosExFunction = PosEx;
  if (Flags & rfIgnoreCase) {
    if (static_cast<uint32_t>(GetACP()) != srCodePage) InitialiseAnsiUpcase();
    PosExFunction = AnsiPosExIC;
  }
  if (!(Flags & rfReplaceAll))
    ReplaceFirstMatch(S, OldPattern, NewPattern, PosExFunction, Result);
  else if (OldPattern.Length() == 1 && NewPattern.Length() == 1)
    ReplaceEveryCharacter(S, OldPattern, NewPattern, Flags & rfIgnoreCase, AnsiUpcase, Result);
  else
    ReplaceEveryMatch<StaticBufferSize>(S, OldPattern, NewPattern, PosExFunction, Result);
}

MORVANE_BUILT_WITH(StringReplace_WEP_IA32_12);

}  // namespace morvane
