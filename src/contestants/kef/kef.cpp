/*
 * Replaces the first or every match of a pattern in a byte string, with or without regard to case.
 * StringReplace_KEF_MMX_1 chooses the path: swapping one character for another overwrites bytes in
 * a copy, other replace-all calls collect positions in a TMatchPositions and then fill a result of
 * the final length, and a single replacement is spliced from head, new text and tail. Match
 * positions are 1-based with 0 for no match, while offsets into the bytes are 0-based, hence the
 * many corrections by one. The paths that ignore case share vAnsiUpperTable, filled while the
 * program loads.
 */
#include "contestants/kef/kef.h"

#include <cstdlib>

#include "contestants/kef/kef_routines.h"
#include "platform/runtime.h"

namespace morvane {

unsigned char vAnsiUpperTable[256];

namespace {

// AnsiUpperCase works on strings, so each byte value is converted as a string of one character and
// the first byte of the answer is kept.
void PrepareAnsiTables() {
  for (int c = 0; c < 256; ++c)
    vAnsiUpperTable[c] = AnsiUpperCase(Chr(static_cast<unsigned char>(c))).Bytes()[0];
}

// Built when the unit is loaded, before anything can call the contestant.
[[maybe_unused]] const bool kTablesPrepared = (PrepareAnsiTables(), true);

// The cast keeps the index in 0 to 255; where char is signed, the byte 0xE4 would otherwise index
// the table at -28.
inline unsigned char UpperOf(char c) noexcept { return vAnsiUpperTable[static_cast<unsigned char>(c)]; }

// The result length of a replacement, which must fit a string's length field.
int32_t ResultLength(int32_t sourceLength, int64_t matches, int32_t patternLength, int32_t newLength) {
  // Computed in 64 bits so that the limit can be tested before narrowing. With a source of 10, 3
  // matches, a pattern of 2 and new text of 5, the length is 10 + 3 * (5 - 2) = 19; a shorter new
  // text makes the product negative.
  const int64_t length = sourceLength + matches * (static_cast<int64_t>(newLength) - patternLength);
  if (length > MaxInt) RaiseOutOfMemory();
  return static_cast<int32_t>(length);
}

// Overwrites matching characters in place, which works only because old and new text are both one
// character long. Without a match MutableData is never called and the result is returned as it was
// assigned from aString.
template <typename SameChar>
ByteString ReplaceAllChar(const ByteString& aString, char newChar, SameChar matches) {
  ByteString result = aString;
  const char* source = aString.Data();
  char* text = nullptr;  // set on the first change, which makes the copy
  for (int32_t i = 0; i < aString.Length(); ++i) {
    if (!matches(source[i])) continue;
    if (!text) text = result.MutableData();
    text[i] = newChar;
  }
  return result;
}

ByteString StrReplaceAllChar(char aChar, char newChar, const ByteString& aString) {
  return ReplaceAllChar(aString, newChar, [aChar](char c) { return c == aChar; });
}

// The sought character is folded once, outside the loop; each character of the text is folded as
// it is compared.
ByteString StrIReplaceAllChar(char aChar, char newChar, const ByteString& aString) {
  const unsigned char upper = UpperOf(aChar);
  return ReplaceAllChar(aString, newChar, [upper](char c) { return UpperOf(c) == upper; });
}

// Both passes of a replace-all: record every match, then build the result at
// its final length in one allocation.
template <typename FindNext>
ByteString ReplaceAll(const ByteString& pattern, const ByteString& newSubString, const ByteString& refStr,
                      int32_t firstPosition, FindNext findNext) {
  if (firstPosition == 0) return refStr;
  const int32_t lss = pattern.Length();
  const int32_t delta = newSubString.Length();
  TMatchPositions positions;
  // The search resumes behind the whole match, so matches never overlap: "aa" in "aaaaa" gives
  // positions 1 and 3. The second pass relies on these positions being ascending.
  for (int32_t fp = firstPosition; fp != 0; fp = findNext(fp + lss)) positions.Add(fp);

  ByteString result = ByteString::WithLength(ResultLength(refStr.Length(), positions.Count(), lss, delta));
  char* output = result.Pointer();
  const char* source = refStr.Data();
  // np counts bytes written, from 0, and sourcePosition is the next unread character, from 1.
  // Replacing "ab" by "c" in "xabyab" has matches at 2 and 5 and length 6 + 2 * (1 - 2) = 4: "x"
  // and "c" are written, sourcePosition becomes 4, then "y" and "c" follow, and at 7 no tail is
  // left.
  int32_t np = 0;
  int32_t sourcePosition = 1;
  for (int32_t i = 0; i < positions.Count(); ++i) {
    const int32_t fp = positions[i];
    if (fp > sourcePosition) {
      MyMove(source + sourcePosition - 1, output + np, fp - sourcePosition);
      np += fp - sourcePosition;
    }
    if (delta > 0) {
      MyMove2(newSubString, output + np, delta);
      np += delta;
    }
    sourcePosition = fp + lss;
  }
  if (sourcePosition <= refStr.Length())
    MyMove(source + sourcePosition - 1, output + np, refStr.Length() - sourcePosition + 1);
  return result;
}

ByteString StrReplaceAll(const ByteString& subString, const ByteString& newSubString, const ByteString& refStr) {
  return ReplaceAll(subString, newSubString, refStr, Pos(subString, refStr),
                    [&](int32_t startPos) { return StrFind(refStr, subString, startPos); });
}

ByteString StrIReplaceAll(const ByteString& refSubString, const ByteString& newSubString, const ByteString& refStr) {
  return ReplaceAll(refSubString, newSubString, refStr, StrIFind(refStr, refSubString, 1),
                    [&](int32_t startPos) { return StrIFind(refStr, refSubString, startPos); });
}

}  // namespace

// A capacity other than STATICCAPACITY marks a buffer that Grow allocated; the static buffer is
// part of the object and must not reach free.
TMatchPositions::~TMatchPositions() {
  if (bufferCapacity != STATICCAPACITY) std::free(buffer);
}

// Enlarges the room by half. The first growth copies the positions out of staticBuffer by hand,
// since realloc accepts only heap blocks; later ones leave the copying to realloc.
void TMatchPositions::Grow() {
  const int64_t capacity = static_cast<int64_t>(bufferCapacity) + bufferCapacity / 2;
  if (capacity > MaxInt) RaiseOutOfMemory();
  const size_t bytes = static_cast<size_t>(capacity) * sizeof(int32_t);
  int32_t* grown;
  if (OnStack()) {
    grown = static_cast<int32_t*>(std::malloc(bytes));
    if (!grown) RaiseOutOfMemory();
    MyMove(staticBuffer, grown, static_cast<int32_t>(sizeof(staticBuffer)));
  } else {
    // The answer goes into grown first, because a failed realloc leaves the old block allocated
    // and buffer must go on pointing to it.
    grown = static_cast<int32_t*>(std::realloc(buffer, bytes));
    if (!grown) RaiseOutOfMemory();
  }
  buffer = grown;
  bufferCapacity = static_cast<int32_t>(capacity);
}

// Returns the 1-based position of the character at or after startPos, or -1, unlike the searches
// for whole patterns, which answer 0.
int32_t StrFindHelper(const ByteString& stringSearched, char charToFind, int32_t startPos) {
  const char* text = stringSearched.Data();
  for (int32_t i = startPos; i <= stringSearched.Length(); ++i)
    if (text[i - 1] == charToFind) return i;
  return -1;
}

int32_t StrFind(const ByteString& stringSearched, const ByteString& stringToFind, int32_t startPos) {
  const int32_t patternLength = stringToFind.Length();
  if (stringSearched.IsEmpty() || patternLength <= 0) return 0;
  // The last position where the pattern still fits; it is below 1 when the pattern is longer than
  // the text, and the next test then ends the search.
  const int32_t lastStart = stringSearched.Length() - patternLength + 1;
  if (startPos > lastStart) return 0;
  const char* text = stringSearched.Data();
  const char* pattern = stringToFind.Data();
  for (;;) {
    const int32_t found = StrFindHelper(stringSearched, pattern[0], startPos);
    // One unsigned comparison covers both ways to fail: -1 becomes 4294967295, above any
    // lastStart, and a character found too near the end is above it too. It also keeps the
    // comparison below within the text.
    if (static_cast<uint32_t>(found) > static_cast<uint32_t>(lastStart)) return 0;
    int32_t k = 1;
    while (k < patternLength && text[found - 1 + k] == pattern[k]) ++k;
    if (k == patternLength) return found;
    startPos = found + 1;
  }
}

// Works like StrFind but folds both sides through the table. The loop bound alone handles a
// pattern longer than the text or a startPos past the last fit.
int32_t StrIFind(const ByteString& stringSearched, const ByteString& refStringToFind, int32_t startPos) {
  const int32_t patternLength = refStringToFind.Length();
  if (stringSearched.IsEmpty() || patternLength <= 0) return 0;
  const int32_t lastStart = stringSearched.Length() - patternLength + 1;
  const char* text = stringSearched.Data();
  const char* pattern = refStringToFind.Data();
  const unsigned char first = UpperOf(pattern[0]);
  for (int32_t i = startPos; i <= lastStart; ++i) {
    if (UpperOf(text[i - 1]) != first) continue;
    int32_t k = 1;
    while (k < patternLength && UpperOf(text[i - 1 + k]) == UpperOf(pattern[k])) ++k;
    if (k == patternLength) return i;
  }
  return 0;
}

void StringReplace_KEF_MMX_1(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                             TReplaceFlags Flags, ByteString& Result) {
  if (S.IsEmpty()) {
    Result.Clear();
    return;
  }
  if (OldPattern.IsEmpty()) {
    Result = S;
    return;
  }
  const bool ignoreCase = Flags & rfIgnoreCase;
  if (Flags & rfReplaceAll) {
    // The result is built in a local and moved into Result at the end, so the inputs are read in
    // full before the caller's variable changes.
    ByteString replaced;
    if (OldPattern.Length() == 1 && NewPattern.Length() == 1)
      replaced = ignoreCase ? StrIReplaceAllChar(OldPattern.Data()[0], NewPattern.Data()[0], S)
                            : StrReplaceAllChar(OldPattern.Data()[0], NewPattern.Data()[0], S);
    else
      replaced = ignoreCase ? StrIReplaceAll(OldPattern, NewPattern, S) : StrReplaceAll(OldPattern, NewPattern, S);
    Result = std::move(replaced);
    return;
  }
  const int32_t b = ignoreCase ? StrIFind(S, OldPattern, 1) : Pos(OldPattern, S);
  if (b == 0) {
    Result = S;
    return;
  }
  const int32_t sourceLength = S.Length();
  const int32_t oldLength = OldPattern.Length();
  const int32_t newLength = NewPattern.Length();
  // For "hello" with "ll" replaced by "LLL", b is 3 and the length is 5 + (3 - 2) = 6. The head is
  // 2 bytes, the new text goes to offset 2, and the tail of 5 - (2 + 2) = 1 byte moves from offset
  // 4 to offset 5, giving "heLLLo".
  ByteString spliced = ByteString::WithLength(ResultLength(sourceLength, 1, oldLength, newLength));
  char* output = spliced.Pointer();
  if (b > 1) MyMove(S.Data(), output, b - 1);
  if (newLength > 0) MyMove2(NewPattern, output + b - 1, newLength);
  const int32_t tail = sourceLength - (b - 1 + oldLength);
  if (tail > 0) MyMove(S.Data() + b - 1 + oldLength, output + b - 1 + newLength, tail);
  Result = std::move(spliced);
}

// Records how this file was compiled; kef_move.cpp makes its own entry for the same routine.
MORVANE_BUILT_WITH(StringReplace_KEF_MMX_1);

}  // namespace morvane
