#include "contestants/xal/xal.h"

#include <cstring>

#include "platform/code_page.h"
#include "platform/runtime.h"

namespace morvane {

namespace Morvane_XAL2 {
namespace {

// Entry c is the upper-case form of c under the active code page at start-up;
// the identity table lets the case-sensitive search use the same lookup.
unsigned char UpperCaseString[256];
unsigned char SameCaseString[256];

[[maybe_unused]] const bool kCaseTablesBuilt = [] {
  for (int i = 0; i < 256; ++i) UpperCaseString[i] = SameCaseString[i] = static_cast<unsigned char>(i);
  CharUpperBuffA(reinterpret_cast<char*>(UpperCaseString), sizeof(UpperCaseString));
  return true;
}();

// Lengths of a result are 32-bit; one that cannot be represented is the same
// failure as a string that cannot be allocated.
int32_t ResultLength(int64_t length) {
  if (length > MaxInt) RaiseOutOfMemory();
  return static_cast<int32_t>(length);
}

// Characters 2..length of the pattern against the window starting at window[0],
// from the last one backwards; the first was compared by the caller.
inline bool MatchTail(const unsigned char* pattern, int32_t length, const unsigned char* window, bool ignore_case) {
  if (ignore_case) {
    for (int32_t k = length - 1; k >= 1; --k)
      if (UpperCaseString[window[k]] != pattern[k]) return false;
  } else {
    for (int32_t k = length - 1; k >= 1; --k)
      if (window[k] != pattern[k]) return false;
  }
  return true;
}

// One call's inputs and the scan over them. Positions (iChar, iLow) are 1-based
// like the string's characters: S[i] is Src[i - 1]. They run up to LenSrc + 1,
// one behind the last character, so they are held in 64 bits like ChkEnd.
class TReplaceCall {
 public:
  TReplaceCall(const ByteString& S, const ByteString& NewPattern, const ByteString& Patt, int32_t LenSrc,
               int32_t LenOld, TReplaceFlags Flags)
      : Src(S.Bytes()),
        New(NewPattern.Bytes()),
        PattText(Patt.Bytes()),
        LenSrc(LenSrc),
        LenOld(LenOld),
        LenNew(GetStrLength(NewPattern)),
        ChkEnd(CalcChkEnd(LenSrc, LenOld)),
        IgnoreCase(Flags & rfIgnoreCase),
        pTransChar(IgnoreCase ? UpperCaseString : SameCaseString) {}

  ByteString ReplaceAllShort() const;
  ByteString ReplaceAllLong() const;
  ByteString ReplaceFirst() const;

  int32_t NewLength() const { return LenNew; }

 private:
  // The first character is tested inline; the rest only when it fits.
  bool IsMatchAt(int64_t iChar) const {
    return pTransChar[Src[iChar - 1]] == PattText[0] &&
           (LenOld == 1 || MatchTail(PattText, LenOld, Src + iChar - 1, IgnoreCase));
  }
  void PutReplacement(unsigned char* dest) const {
    if (LenNew == 1)
      *dest = New[0];
    else if (LenNew > 1)
      Move_NoOverlap(New, dest, LenNew);
  }

  const unsigned char* const Src;
  const unsigned char* const New;
  const unsigned char* const PattText;
  const int32_t LenSrc, LenOld, LenNew;
  const int64_t ChkEnd;  // first position at which no match can start
  const bool IgnoreCase;
  const unsigned char* const pTransChar;
};

unsigned char* Text(ByteString& s) { return reinterpret_cast<unsigned char*>(s.Pointer()); }

// The whole result is assembled on the stack and allocated once; the caller has
// checked that the bound of the result fits the buffer.
ByteString TReplaceCall::ReplaceAllShort() const {
  unsigned char Buffer[kBufferSize];
  int32_t iBuff = 0;
  int64_t iChar = 1;
  while (iChar < ChkEnd) {
    if (IsMatchAt(iChar)) {
      PutReplacement(Buffer + iBuff);
      iBuff += LenNew;
      iChar += LenOld;
    } else {
      Buffer[iBuff++] = Src[iChar - 1];
      ++iChar;
    }
  }
  const auto tail = static_cast<int32_t>(LenSrc - iChar + 1);  // too short to hold a match
  Move_NoOverlap(Src + iChar - 1, Buffer + iBuff, tail);
  iBuff += tail;
  ByteString result = ByteString::WithLength(iBuff);
  if (iBuff > 0) Move_NoOverlap(Buffer, Text(result), iBuff);
  return result;
}

// Written straight into the result, sized for the source plus one growing
// replacement and grown to the exact length needed only when a match needs it.
ByteString TReplaceCall::ReplaceAllLong() const {
  ByteString result =
      ByteString::WithLength(LenNew > LenOld ? ResultLength(int64_t{LenSrc} + LenNew - LenOld) : LenSrc);
  int32_t LenRes = 0;
  int64_t iLow = 1;
  auto EnsureLength = [&](int64_t needed) {
    const int32_t length = ResultLength(needed);
    if (result.Length() < length) result.SetLength(length);
    return length;
  };
  int64_t iChar = 1;
  while (iChar < ChkEnd) {
    if (!IsMatchAt(iChar)) {
      ++iChar;
      continue;
    }
    const auto gap = static_cast<int32_t>(iChar - iLow);
    const int32_t written = EnsureLength(int64_t{LenRes} + gap + LenNew);
    Move_NoOverlap(Src + iLow - 1, Text(result) + LenRes, gap);
    PutReplacement(Text(result) + LenRes + gap);
    LenRes = written;
    iChar += LenOld;
    iLow = iChar;
  }
  if (iLow <= LenSrc) {
    const auto tail = static_cast<int32_t>(LenSrc - iLow + 1);
    const int32_t written = EnsureLength(int64_t{LenRes} + tail);
    Move_NoOverlap(Src + iLow - 1, Text(result) + LenRes, tail);
    LenRes = written;
  }
  if (result.Length() > LenRes) result.SetLength(LenRes);
  return result;
}

// Exactly sized at the first match; without one, a copy of the source.
ByteString TReplaceCall::ReplaceFirst() const {
  for (int64_t iChar = 1; iChar < ChkEnd; ++iChar) {
    if (!IsMatchAt(iChar)) continue;
    ByteString result = ByteString::WithLength(ResultLength(int64_t{LenSrc} + LenNew - LenOld));
    if (result.IsEmpty()) return result;
    unsigned char* dest = Text(result);
    const auto head = static_cast<int32_t>(iChar - 1);
    Move_NoOverlap(Src, dest, head);
    PutReplacement(dest + head);
    const auto tail = static_cast<int32_t>(LenSrc - (iChar + LenOld) + 1);
    if (tail > 0) Move_NoOverlap(Src + iChar + LenOld - 1, dest + head + LenNew, tail);
    return result;
  }
  ByteString copy = ByteString::WithLength(LenSrc);
  Move_NoOverlap(Src, Text(copy), LenSrc);
  return copy;
}

}  // namespace

int32_t GetStrLength(const ByteString& Str) { return Str.Length(); }

ByteString UpperCase_XAL(const ByteString& S) {
  const int32_t length = GetStrLength(S);
  ByteString result = ByteString::WithLength(length);
  const unsigned char* source = S.Bytes();
  unsigned char* dest = Text(result);
  for (int32_t i = length - 1; i >= 0; --i) dest[i] = UpperCaseString[source[i]];
  return result;
}

bool MatchPattern(const ByteString& Pattern, const ByteString& Source, int32_t SourceOffset, TReplaceFlags Flags) {
  return MatchTail(Pattern.Bytes(), GetStrLength(Pattern), Source.Bytes() + SourceOffset - 1, Flags & rfIgnoreCase);
}

void Move_NoOverlap(const void* Source, void* Dest, int32_t Count) {
  const auto* from = static_cast<const unsigned char*>(Source);
  auto* to = static_cast<unsigned char*>(Dest);
  const int32_t bytes = Count & 3;
  for (int32_t offset = Count - 4; offset >= bytes; offset -= 4) {
    uint32_t word;
    std::memcpy(&word, from + offset, sizeof(word));
    std::memcpy(to + offset, &word, sizeof(word));
  }
  for (int32_t i = bytes - 1; i >= 0; --i) to[i] = from[i];
}

int64_t CalcChkEnd(int32_t LenSrc, int32_t LenOld) { return int64_t{LenSrc} - LenOld + 2; }

int32_t CalcMaxResultLength(int32_t LenSrc, int32_t LenOld, int32_t LenNew) {
  int32_t growth, bound;
  if (__builtin_mul_overflow(LenSrc / LenOld, LenNew - LenOld, &growth)) return 0;
  if (__builtin_add_overflow(LenSrc, growth, &bound)) return 0;
  return bound < LenSrc ? LenSrc : bound;
}

}  // namespace Morvane_XAL2

void StringReplace_XAL_IA32_2(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result) {
  using namespace Morvane_XAL2;
  const int32_t LenOld = GetStrLength(OldPattern);
  if (LenOld == 0) {
    Result = S;
    return;
  }
  const int32_t LenSrc = GetStrLength(S);
  if (LenSrc == 0) {
    Result.Clear();
    return;
  }
  const ByteString Patt = (Flags & rfIgnoreCase) ? UpperCase_XAL(OldPattern) : OldPattern;
  const TReplaceCall call(S, NewPattern, Patt, LenSrc, LenOld, Flags);
  if (!(Flags & rfReplaceAll)) {
    Result = call.ReplaceFirst();
    return;
  }
  const int32_t LenMax = CalcMaxResultLength(LenSrc, LenOld, call.NewLength());
  const bool fits_buffer = LenMax != 0 && LenMax <= kBufferSize;  // 0: the bound overflowed
  Result = fits_buffer ? call.ReplaceAllShort() : call.ReplaceAllLong();
}

MORVANE_BUILT_WITH(StringReplace_XAL_IA32_2);

}  // namespace morvane
