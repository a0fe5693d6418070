// StringReplace_WEP_PAS_12: the portable member. Its case table is built by the
// first case-blind call.
#include <cstdint>

#include "contestants/wep/wep.h"
#include "contestants/wep/wep_replace_steps.h"
#include "platform/code_page.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

constexpr int32_t StaticBufferSize = 16;

uint32_t srCodePage = 0;  // the code page AnsiUpcase was built for; 0: not built yet
uint8_t AnsiUpcase[256];

void InitialiseAnsiUpcase() {
  srCodePage = static_cast<uint32_t>(GetACP());
  for (int b = 0; b < 256; ++b) AnsiUpcase[b] = static_cast<uint8_t>(b);
  CharUpperBuffA(reinterpret_cast<char*>(AnsiUpcase), 256);
}

// Filters candidates by their first character, confirms them in pairs from the
// end of the pattern, and tries two candidates per step.
int32_t AnsiPosExIC(const ByteString& SubStr, const ByteString& S, int32_t Offset) {
  const int32_t SubLen = SubStr.Length();
  const int32_t PMax = S.Length() - SubLen + 1;  // last position where a match can start
  if (SubLen <= 0 || Offset < 1 || Offset > PMax) return 0;
  const uint8_t* Str = S.Bytes();
  const uint8_t* Sub = SubStr.Bytes();
  const uint8_t FirstChar = AnsiUpcase[Sub[0]];
  const auto RestMatches = [&](int32_t PStr) {
    const uint8_t* Candidate = Str + PStr - 1;
    for (int32_t i = SubLen - 2; i >= 0; i -= 2) {
      if (AnsiUpcase[Candidate[i]] != AnsiUpcase[Sub[i]] || AnsiUpcase[Candidate[i + 1]] != AnsiUpcase[Sub[i + 1]])
        return false;
    }
    return true;
  };
  for (int32_t PStr = Offset;; PStr += 2) {
    if (AnsiUpcase[Str[PStr - 1]] == FirstChar && RestMatches(PStr)) return PStr;
    // The second slot may be PMax + 1, whose first character is at most the
    // terminator; a match there would run past the end.
    if (AnsiUpcase[Str[PStr]] == FirstChar && PStr < PMax && RestMatches(PStr + 1)) return PStr + 1;
    // Stop before the step rather than after it: PMax + 1 may be past MaxInt.
    if (PStr >= PMax - 1) return 0;
  }
}

// Case-blind calls first bring the table in line with the active code page.
TPosEx ChooseSearch(TReplaceFlags Flags) {
  if (!(Flags & rfIgnoreCase)) return PosEx;
  if (static_cast<uint32_t>(GetACP()) != srCodePage) InitialiseAnsiUpcase();
  return AnsiPosExIC;
}

}  // namespace

void StringReplace_WEP_PAS_12(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result) {
  if (PatternCannotOccur(S, OldPattern, Result)) return;
  const TPosEx PosExFunction = ChooseSearch(Flags);
  if (!(Flags & rfReplaceAll))
    ReplaceFirstMatch(S, OldPattern, NewPattern, PosExFunction, Result);
  else if (OldPattern.Length() == 1 && NewPattern.Length() == 1)
    ReplaceEveryCharacter(S, OldPattern, NewPattern, Flags & rfIgnoreCase, AnsiUpcase, Result);
  else
    ReplaceEveryMatch<StaticBufferSize>(S, OldPattern, NewPattern, PosExFunction, Result);
}

MORVANE_BUILT_WITH(StringReplace_WEP_PAS_12);

}  // namespace morvane
