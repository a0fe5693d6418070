// The replace algorithm all eleven QOV contestants share. Each member is this
// template with its own case folding, all-occurrence search, first-occurrence
// search and copy routine, instantiated in the file of its instruction set.
//
// Internal linkage: every member gets its own copy of the algorithm, compiled
// with the flags of its instruction set.
#pragma once

#include <cstdint>

#include "contestants/qov/qov_helpers.h"
#include "contestants/contract.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

using QOVFold = ByteString (*)(const ByteString&);
using QOVAllOccurrences = void (*)(const ByteString& SubString, const ByteString& Str, TPosEZResults& Result);
using QOVFirstOccurrence = int32_t (*)(const ByteString& SubString, const ByteString& Str);
using QOVCopy = void (*)(const void* Source, void* Dest, int32_t Count);

// "Nothing found" hands back the source itself, or, in the member that asks for
// it, a fresh copy of it.
enum class QOVNothingFound { SharedSource, FreshCopy };

// The exact result length. The product may not fit 32 bits (many matches, a long
// replacement); a result that long cannot be a string, so it is reported like
// any other allocation that cannot be made.
inline int32_t QOVResultLength(int32_t SLength, int64_t NoOfMatches, int32_t OldPatternLength,
                               int32_t NewPatternLength) {
  const int64_t length = SLength + NoOfMatches * (int64_t{NewPatternLength} - OldPatternLength);
  if (length > MaxInt) RaiseOutOfMemory();
  return static_cast<int32_t>(length);
}

template <QOVFold Fold, QOVAllOccurrences AllOccurrences, QOVFirstOccurrence FirstOccurrence, QOVCopy CopyBlock,
          QOVNothingFound NothingFound>
void QOVStringReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                      TReplaceFlags Flags, ByteString& Result) {
  const int32_t SLength = S.Length();
  if (SLength <= 0) {
    Result.Clear();
    return;
  }
  const int32_t OldPatternLength = OldPattern.Length();
  if (OldPatternLength <= 0 || OldPatternLength > SLength) {
    Result = S;
    return;
  }

  // Folding keeps the length, so positions found in the folded text are
  // positions in S; the text copied into the result always comes from S.
  ByteString FoldedS;
  ByteString FoldedPattern;
  const bool IgnoreCase = (Flags & rfIgnoreCase) != 0;
  if (IgnoreCase) {
    FoldedS = Fold(S);
    FoldedPattern = Fold(OldPattern);
  }
  const ByteString& SearchStr = IgnoreCase ? FoldedS : S;
  const ByteString& Pattern = IgnoreCase ? FoldedPattern : OldPattern;

  const auto nothingFound = [&] {
    if constexpr (NothingFound == QOVNothingFound::FreshCopy)
      Result = ByteString::FromBytes(S.Data(), SLength);
    else
      Result = S;
  };

  const int32_t NewPatternLength = NewPattern.Length();
  const char* source = S.Data();
  const char* replacement = NewPattern.Data();

  if (Flags & rfReplaceAll) {
    TPosEZResults PosEZResults;
    AllOccurrences(Pattern, SearchStr, PosEZResults);
    const int32_t NoOfMatches = PosEZResults.Length();
    if (NoOfMatches == 0) return nothingFound();
    const int32_t ResultLength = QOVResultLength(SLength, NoOfMatches, OldPatternLength, NewPatternLength);
    if (ResultLength == 0) {
      Result.Clear();
      return;
    }
    ByteString output = ByteString::WithLength(ResultLength);
    char* out = output.Pointer();
    // Write offsets below are 0-based; PosEZResults holds 1-based positions.
    int32_t ResultPos = PosEZResults[0] - 1;
    if (ResultPos > 0) CopyBlock(source, out, ResultPos);
    for (int32_t I = 0; I < NoOfMatches; ++I) {
      if (NewPatternLength > 0) {
        CopyBlock(replacement, out + ResultPos, NewPatternLength);
        ResultPos += NewPatternLength;
      }
      if (I == NoOfMatches - 1) break;
      const int32_t gapStart = PosEZResults[I] + OldPatternLength;
      const int32_t gap = PosEZResults[I + 1] - gapStart;
      if (gap > 0) {
        CopyBlock(source + gapStart - 1, out + ResultPos, gap);
        ResultPos += gap;
      }
    }
    // Counted as characters up to the end of the last match: the position behind
    // it is MaxInt + 1 when that match ends a source of MaxInt characters.
    const int32_t tail = SLength - (PosEZResults[NoOfMatches - 1] - 1 + OldPatternLength);
    if (tail > 0) CopyBlock(source + SLength - tail, out + ResultLength - tail, tail);
    Result = std::move(output);
    return;
  }

  const int32_t Offset = FirstOccurrence(Pattern, SearchStr);
  if (Offset == 0) return nothingFound();
  const int32_t ResultLength = QOVResultLength(SLength, 1, OldPatternLength, NewPatternLength);
  if (ResultLength == 0) {
    Result.Clear();
    return;
  }
  ByteString output = ByteString::WithLength(ResultLength);
  char* out = output.Pointer();
  if (Offset > 1) CopyBlock(source, out, Offset - 1);
  if (NewPatternLength > 0) CopyBlock(replacement, out + Offset - 1, NewPatternLength);
  const int32_t tail = SLength - (Offset - 1 + OldPatternLength);
  if (tail > 0) CopyBlock(source + SLength - tail, out + ResultLength - tail, tail);
  Result = std::move(output);
}

}  // namespace

}  // namespace morvane
