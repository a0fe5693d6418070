// StringReplace_WEP_IA32_12 and the family's public case-blind search. The case
// table is built at start-up, so even the first case-blind call finds it ready.
#include <cstdint>

#include "contestants/wep/wep.h"
#include "contestants/wep/wep_match_list.h"
#include "platform/code_page.h"
#include "platform/runtime.h"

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
  TPosEx PosExFunction = PosEx;
  if (Flags & rfIgnoreCase) {
    if (static_cast<uint32_t>(GetACP()) != srCodePage) InitialiseAnsiUpcase();
    PosExFunction = AnsiPosExIC;
  }
  const char* const Source = S.Data();
  const char* const Replacement = NewPattern.Data();

  if (!(Flags & rfReplaceAll)) {
    const int32_t Found = PosExFunction(OldPattern, S, 1);
    if (Found == 0) {
      Result = S;
      return;
    }
    const int32_t Before = Found - 1;
    ByteString Res = ByteString::WithLength(SrcLen - OldLen + NewLen);
    char* const Dest = Res.Pointer();
    if (OldLen == NewLen) {
      Move(Source, Dest, SrcLen);
    } else {
      Move(Source, Dest, Before);
      Move(Source + Before + OldLen, Dest + Before + NewLen, SrcLen - Before - OldLen);
    }
    Move(Replacement, Dest + Before, NewLen);
    Result = std::move(Res);
    return;
  }

  if (OldLen == 1 && NewLen == 1) {
    // One character for another everywhere: a copy and one pass over it, from
    // the last character to the first.
    ByteString Res = ByteString::FromBytes(Source, SrcLen);
    uint8_t* const Text = reinterpret_cast<uint8_t*>(Res.Pointer());
    const uint8_t NewChar = NewPattern.Bytes()[0];
    uint8_t* P = Text + SrcLen;
    if (Flags & rfIgnoreCase) {
      const uint8_t UpperOld = AnsiUpcase[OldPattern.Bytes()[0]];
      while (P != Text) {
        --P;
        if (AnsiUpcase[*P] == UpperOld) *P = NewChar;
      }
    } else {
      const uint8_t OldChar = OldPattern.Bytes()[0];
      while (P != Text) {
        --P;
        if (*P == OldChar) *P = NewChar;
      }
    }
    Result = std::move(Res);
    return;
  }

  int32_t Found = PosExFunction(OldPattern, S, 1);
  if (Found == 0) {
    Result = S;
    return;
  }
  TMatchList<StaticBufferSize> MatchList;
  do {
    MatchList.Add(Found);
    Found = PosExFunction(OldPattern, S, Found + OldLen);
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
