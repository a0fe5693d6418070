// StringReplace_WEP_IA32_18: like StringReplace_WEP_IA32_17, but without the
// one-character shortcut and with one search candidate per step.
#include <cstdint>

#include "contestants/wep/wep.h"
#include "contestants/wep/wep_replace_steps.h"
#include "platform/code_page.h"
#include "platform/runtime.h"

namespace morvane {

void StringReplace_WEP_IA32_18(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                               TReplaceFlags Flags, ByteString& Result) {
  static uint32_t srCodePage = 0;  // the code page AnsiUpcase was built for; 0: not built yet
  static uint8_t AnsiUpcase[256] = {};

  // Called with non-empty strings only. The first character filters the
  // candidates, the rest is confirmed in pairs from the end of the pattern.
  const TPosEx AnsiPosExIC = [](const ByteString& SubStr, const ByteString& S, int32_t Offset) -> int32_t {
    const int32_t SubLen = SubStr.Length();
    const int32_t PMax = S.Length() - SubLen + 1;  // last position where a match can start
    if (Offset > PMax) return 0;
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
    for (const uint8_t* P = First + (Offset - 1); P <= Last; ++P)
      if (AnsiUpcase[*P] == FirstChar && RestMatches(P)) return static_cast<int32_t>(P - First) + 1;
    return 0;
  };

  if (PatternCannotOccur(S, OldPattern, Result)) return;
  TPosEx PosExFunc = PosEx;
  if (Flags & rfIgnoreCase) {
    if (static_cast<uint32_t>(GetACP()) != srCodePage) {
      srCodePage = static_cast<uint32_t>(GetACP());
      for (int b = 0; b < 256; ++b) AnsiUpcase[b] = static_cast<uint8_t>(b);
      CharUpperBuffA(reinterpret_cast<char*>(AnsiUpcase), 256);
    }
    PosExFunc = AnsiPosExIC;
  }
  if (!(Flags & rfReplaceAll))
    ReplaceFirstMatch(S, OldPattern, NewPattern, PosExFunc, Result);
  else  // one-character patterns, too: this member has no shortcut for them
    ReplaceEveryMatch<STACKMATCHLISTSIZE>(S, OldPattern, NewPattern, PosExFunc, Result);
}

MORVANE_BUILT_WITH(StringReplace_WEP_IA32_18);

}  // namespace morvane
