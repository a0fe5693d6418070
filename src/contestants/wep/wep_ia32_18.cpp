// StringReplace_WEP_IA32_18: like StringReplace_WEP_IA32_17, but without the
// one-character shortcut and with one search candidate per step.
#include <cstdint>

#include "contestants/wep/wep.h"
#include "contestants/wep/wep_match_list.h"
#include "platform/code_page.h"
#include "platform/runtime.h"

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

  const int32_t SrcLen = S.Length();
  const int32_t OldLen = OldPattern.Length();
  const int32_t NewLen = NewPattern.Length();
  if (OldLen <= 0 || OldLen > SrcLen) {
    if (SrcLen <= 0)
      Result.Clear();
    else
      Result = S;
    return;
  }
  TPosEx PosExFunc = PosEx;
  if (Flags & rfIgnoreCase) {
    if (static_cast<uint32_t>(GetACP()) != srCodePage) {
      srCodePage = static_cast<uint32_t>(GetACP());
      for (int b = 0; b < 256; ++b) AnsiUpcase[b] = static_cast<uint8_t>(b);
      CharUpperBuffA(reinterpret_cast<char*>(AnsiUpcase), 256);
    }
    PosExFunc = AnsiPosExIC;
  }
  const char* const Source = S.Data();
  const char* const Replacement = NewPattern.Data();

  if (!(Flags & rfReplaceAll)) {
    const int32_t Found = PosExFunc(OldPattern, S, 1);
    if (Found == 0) {
      Result = S;
      return;
    }
    const int32_t ResLen = SrcLen - OldLen + NewLen;
    if (ResLen == 0) {
      Result.Clear();
      return;
    }
    const int32_t Before = Found - 1;
    ByteString Res = ByteString::WithLength(ResLen);
    char* const Dest = Res.Pointer();
    Move(Source, Dest, Before);
    Move(Replacement, Dest + Before, NewLen);
    Move(Source + Before + OldLen, Dest + Before + NewLen, SrcLen - Before - OldLen);
    Result = std::move(Res);
    return;
  }

  int32_t Found = PosExFunc(OldPattern, S, 1);
  if (Found == 0) {
    Result = S;
    return;
  }
  TMatchList<STACKMATCHLISTSIZE> MatchList;
  do {
    MatchList.Add(Found);
    Found = PosExFunc(OldPattern, S, Found + OldLen);
  } while (Found > 0);

  const int64_t ResLen = int64_t{SrcLen} + int64_t{NewLen - OldLen} * MatchList.Count();
  if (ResLen > MaxInt) RaiseOutOfMemory();
  ByteString Res = ByteString::WithLength(static_cast<int32_t>(ResLen));
  const char* PSrc = Source;
  char* PRes = Res.Pointer();
  int32_t Start = 1;
  for (const int32_t Match : MatchList) {
    const int32_t Count = Match - Start;
    Start = Match + OldLen;
    if (Count > 0) {
      Move(PSrc, PRes, Count);
      PRes += Count;
    }
    PSrc += Count + OldLen;
    Move(Replacement, PRes, NewLen);
    PRes += NewLen;
  }
  if (SrcLen >= Start) Move(PSrc, PRes, SrcLen - Start + 1);
  Result = std::move(Res);
}
