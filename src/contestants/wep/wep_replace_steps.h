// The steps of a WEP replace call that are the same in every member. What
// differs comes in as a parameter: the search routine (PosEx or the unit's own
// case-blind search), the unit's case table and the size of the match list's
// part that lives on the stack. Each unit keeps its own case table, its own
// search and its own order of steps.
//
// The steps have internal linkage on purpose: every unit that includes this
// header gets its own copy, compiled with that unit's instruction-set flags, so
// the linker can never hand one unit a copy that was compiled for another.
// Keep the header free of anything that brings in vector code.
#pragma once

#include <cstdint>
#include <utility>

#include "contestants/wep/wep.h"
#include "contestants/wep/wep_match_list.h"
#include "platform/byte_string.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

// An empty pattern, or one longer than the source, cannot occur. Then the result
// is set (the empty string for an empty source, otherwise the source itself) and
// true is returned; otherwise Result is left alone.
inline bool PatternCannotOccur(const ByteString& S, const ByteString& OldPattern, ByteString& Result) {
  const int32_t SrcLen = S.Length();
  const int32_t OldLen = OldPattern.Length();
  if (OldLen > 0 && OldLen <= SrcLen) return false;
  if (SrcLen <= 0)
    Result.Clear();
  else
    Result = S;
  return true;
}

// Replaces the first match only. Without a match the result is the source
// itself; a result of length 0 is the empty string, allocated for nothing.
inline void ReplaceFirstMatch(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TPosEx Search, ByteString& Result) {
  const int32_t Found = Search(OldPattern, S, 1);
  if (Found == 0) {
    Result = S;
    return;
  }
  const int32_t SrcLen = S.Length();
  const int32_t OldLen = OldPattern.Length();
  const int32_t NewLen = NewPattern.Length();
  const int32_t ResLen = SrcLen - OldLen + NewLen;
  if (ResLen == 0) {
    Result.Clear();
    return;
  }
  const char* const Source = S.Data();
  const int32_t Before = Found - 1;
  ByteString Res = ByteString::WithLength(ResLen);
  char* const Dest = Res.Pointer();
  if (OldLen == NewLen) {
    // Same length: one copy of the whole source, the replacement goes over it.
    Move(Source, Dest, SrcLen);
  } else {
    Move(Source, Dest, Before);
    Move(Source + Before + OldLen, Dest + Before + NewLen, SrcLen - Before - OldLen);
  }
  Move(NewPattern.Data(), Dest + Before, NewLen);
  Result = std::move(Res);
}

// One character for another everywhere: a copy of the source and one pass over
// it, from the last character to the first. Ignoring case, a character matches
// when AnsiUpcase maps it to the same form as the pattern character.
inline void ReplaceEveryCharacter(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                                  bool IgnoreCase, const uint8_t (&AnsiUpcase)[256], ByteString& Result) {
  const int32_t SrcLen = S.Length();
  ByteString Res = ByteString::FromBytes(S.Data(), SrcLen);
  uint8_t* const Text = reinterpret_cast<uint8_t*>(Res.Pointer());
  const uint8_t OldChar = OldPattern.Bytes()[0];
  const uint8_t NewChar = NewPattern.Bytes()[0];
  uint8_t* P = Text + SrcLen;
  if (IgnoreCase) {
    const uint8_t UpperOld = AnsiUpcase[OldChar];
    while (P != Text) {
      --P;
      if (AnsiUpcase[*P] == UpperOld) *P = NewChar;
    }
  } else {
    while (P != Text) {
      --P;
      if (*P == OldChar) *P = NewChar;
    }
  }
  Result = std::move(Res);
}

// The result of a replace-all, built from the ascending match positions in one
// block of its final size: the text before each match, then the replacement,
// and after the last match the rest of the source.
template <int32_t StaticBufferSize>
ByteString FillFromMatchList(const ByteString& S, int32_t OldLen, const ByteString& NewPattern,
                             const TMatchList<StaticBufferSize>& MatchList) {
  const int32_t SrcLen = S.Length();
  const int32_t NewLen = NewPattern.Length();
  const int64_t ResLen = int64_t{SrcLen} + int64_t{NewLen - OldLen} * MatchList.Count();
  if (ResLen > MaxInt) RaiseOutOfMemory();
  ByteString Res = ByteString::WithLength(static_cast<int32_t>(ResLen));
  const char* const Replacement = NewPattern.Data();
  const char* PSrc = S.Data();
  char* PRes = Res.Pointer();
  int32_t Start = 1;  // source position behind the previous match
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
  return Res;
}

// Replaces every match: all non-overlapping matches are found first, searching
// on behind each one, then the result is built once. Without a match the result
// is the source itself. The first StaticBufferSize positions stay on the stack.
template <int32_t StaticBufferSize>
void ReplaceEveryMatch(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern, TPosEx Search,
                       ByteString& Result) {
  const int32_t OldLen = OldPattern.Length();
  int32_t Found = Search(OldPattern, S, 1);
  if (Found == 0) {
    Result = S;
    return;
  }
  TMatchList<StaticBufferSize> MatchList;
  do {
    MatchList.Add(Found);
    Found = Search(OldPattern, S, Found + OldLen);
  } while (Found > 0);
  Result = FillFromMatchList(S, OldLen, NewPattern, MatchList);
}

}  // namespace

}  // namespace morvane
