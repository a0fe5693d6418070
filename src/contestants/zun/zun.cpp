#include "contestants/zun/zun.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/code_page.h"
#include "platform/runtime.h"

namespace morvane {

namespace MorvaneZUNUnit {
namespace {

// Entry c is the upper-case form of c under the active code page at start-up.
unsigned char AnsiUpperCaseTable[256];

void InitAnsiUpperCaseTable() {
  char text[255];
  for (int i = 1; i <= 255; ++i) text[i - 1] = static_cast<char>(i);
  CharUpperBuffA(text, sizeof(text));
  AnsiUpperCaseTable[0] = 0;
  for (int i = 1; i <= 255; ++i) AnsiUpperCaseTable[i] = static_cast<unsigned char>(text[i - 1]);
}

[[maybe_unused]] const bool kCaseTableBuilt = (InitAnsiUpperCaseTable(), true);

// How the search compares text characters with the pattern: as they are, with
// the verification two characters in one 16-bit compare...
struct TExactChars {
  static unsigned char Char(unsigned char c) { return c; }
  static bool PairEquals(const unsigned char* text, const unsigned char* pattern) {
    uint16_t a, b;
    std::memcpy(&a, text, sizeof(a));
    std::memcpy(&b, pattern, sizeof(b));
    return a == b;
  }
};

// ...or folded through the table, one character at a time.
struct TFoldedChars {
  static unsigned char Char(unsigned char c) { return AnsiUpperCaseTable[c]; }
  static bool PairEquals(const unsigned char* text, const unsigned char* pattern) {
    return AnsiUpperCaseTable[text[0]] == pattern[0] && AnsiUpperCaseTable[text[1]] == pattern[1];
  }
};

template <class TChars>
int32_t PosEx(const ByteString& SubStr, const ByteString& Str, int32_t Offset) {
  if (Offset <= 0) Offset = 1;
  const int32_t n = Str.Length();
  const int32_t m = SubStr.Length();
  if (n <= 0 || m <= 0 || n - (Offset - 1) < m) return 0;
  const unsigned char* const text = Str.Bytes();
  const unsigned char* const sub = SubStr.Bytes();
  const unsigned char* const E = text + n;  // the terminator: tested, never matched
  const unsigned char anchor = sub[m - 1];

  // Whether a match ends at x: its last character first, then the window from
  // its start in pairs; a pair never reaches past x.
  auto EndsMatch = [&](const unsigned char* x) {
    if (TChars::Char(*x) != anchor || x == E) return false;
    const unsigned char* window = x - (m - 1);
    for (int32_t k = 0; k < m - 1; k += 2)
      if (!TChars::PairEquals(window + k, sub + k)) return false;
    return true;
  };
  auto Start = [&](const unsigned char* x) { return static_cast<int32_t>(x - text) + 2 - m; };

  // q is where the last character of a match would lie.
  const unsigned char* q = text + (Offset - 1) + (m - 1);
  if (EndsMatch(q)) return Start(q);
  if (EndsMatch(q + 1)) return Start(q + 1);
  q += 2;
  for (;;) {
    const ptrdiff_t before_end = E - q;
    if (before_end >= 3) {
      if (EndsMatch(q)) return Start(q);
      if (EndsMatch(q + 1)) return Start(q + 1);
      if (EndsMatch(q + 2)) return Start(q + 2);
      if (EndsMatch(q + 3)) return Start(q + 3);
      q += 4;
    } else if (before_end >= 1) {
      if (EndsMatch(q)) return Start(q);
      if (EndsMatch(q + 1)) return Start(q + 1);
      q += 2;
    } else {
      return 0;
    }
  }
}

// The end positions of the matches, last in first out. The first kStackMatches
// live in the caller's frame; more than that (only huge sources with short
// patterns get there) go to a heap block, released with the list.
class TMatchList {
 public:
  TMatchList() = default;
  TMatchList(const TMatchList&) = delete;
  TMatchList& operator=(const TMatchList&) = delete;
  ~TMatchList() { std::free(heap_); }

  void Push(int32_t position) {
    if (count_ < kStackMatches) {
      stack_[count_] = position;
    } else {
      const size_t index = static_cast<size_t>(count_ - kStackMatches);
      if (index == heap_capacity_) Grow();
      heap_[index] = position;
    }
    ++count_;
  }
  int32_t Count() const { return count_; }
  int32_t At(int32_t index) const { return index < kStackMatches ? stack_[index] : heap_[index - kStackMatches]; }

 private:
  void Grow() {
    const size_t capacity = heap_capacity_ ? heap_capacity_ * 2 : kStackMatches;
    void* block = std::realloc(heap_, capacity * sizeof(int32_t));
    if (!block) RaiseOutOfMemory();
    heap_ = static_cast<int32_t*>(block);
    heap_capacity_ = capacity;
  }

  int32_t stack_[kStackMatches];
  int32_t* heap_ = nullptr;
  size_t heap_capacity_ = 0;
  int32_t count_ = 0;
};

template <int32_t (*Search)(const ByteString&, const ByteString&, int32_t)>
void ReplaceInTwoPasses(const ByteString& s, const ByteString& OldPattern, const ByteString& NewPattern,
                        TReplaceFlags Flags, ByteString& Result) {
  const int32_t lenOld = OldPattern.Length();
  TMatchList matches;
  int32_t i = 1;
  do {
    i = Search(OldPattern, s, i);
    if (i == 0) break;
    i += lenOld;  // the search goes on behind the match, so matches never overlap
    matches.Push(i);
  } while (Flags & rfReplaceAll);

  const int32_t lenS = s.Length();
  const int32_t cnt = matches.Count();
  if (cnt == 0) {
    if (lenS <= 0)
      Result.Clear();
    else
      Result = s;
    return;
  }
  const int32_t lenNew = NewPattern.Length();
  const int64_t length = int64_t{lenS} + int64_t{cnt} * (lenNew - lenOld);
  if (length > MaxInt) RaiseOutOfMemory();  // not representable as a string
  if (length == 0) {
    Result.Clear();
    return;
  }
  ByteString result = ByteString::WithLength(static_cast<int32_t>(length));
  unsigned char* const dest = reinterpret_cast<unsigned char*>(result.Pointer());
  const unsigned char* const source = s.Bytes();
  const unsigned char* const replacement = NewPattern.Bytes();

  // From the back: the text behind each match, then its replacement.
  unsigned char* p = dest + length;
  int32_t next = lenS + 1;
  for (int32_t index = cnt - 1; index >= 0; --index) {
    const int32_t e = matches.At(index);
    const int32_t seg = next - e;
    p -= seg;
    ZunMoveSpec(source + e - 1, p, seg);
    p -= lenNew;
    ZunMoveSpec(replacement, p, lenNew);
    next = e - lenOld;
  }
  if (next - 1 > 0) ZunMoveSpec(source, dest, next - 1);
  Result = std::move(result);
}

}  // namespace

int32_t ZunPosEx(const ByteString& SubStr, const ByteString& Str, int32_t Offset) {
  return PosEx<TExactChars>(SubStr, Str, Offset);
}

int32_t ZunPosExSpec(const ByteString& SubStr, const ByteString& Str, int32_t Offset) {
  return PosEx<TFoldedChars>(SubStr, Str, Offset);
}

void ZunReplace(const ByteString& s, const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags,
                ByteString& Result) {
  ReplaceInTwoPasses<ZunPosEx>(s, OldPattern, NewPattern, Flags, Result);
}

void ZunReplaceSpec(const ByteString& s, const ByteString& OldPattern, const ByteString& NewPattern,
                    TReplaceFlags Flags, ByteString& Result) {
  ReplaceInTwoPasses<ZunPosExSpec>(s, OldPattern, NewPattern, Flags, Result);
}

void ZunMoveSpec(const void* Source, void* Dest, int32_t count) {
  const auto* from = static_cast<const unsigned char*>(Source);
  auto* to = static_cast<unsigned char*>(Dest);
  for (int32_t words = count >> 2; words > 0; --words, from += 4, to += 4) {
    uint32_t word;
    std::memcpy(&word, from, sizeof(word));
    std::memcpy(to, &word, sizeof(word));
  }
  for (int32_t bytes = count & 3; bytes > 0; --bytes) *to++ = *from++;
}

}  // namespace MorvaneZUNUnit

void StringReplace_ZUN_IA32_1(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                              TReplaceFlags Flags, ByteString& Result) {
  using namespace MorvaneZUNUnit;
  if (Flags & rfIgnoreCase) {
    const int32_t length = OldPattern.Length();
    ByteString Patt = ByteString::WithLength(length);
    if (length > 0) {
      ZunMoveSpec(OldPattern.Data(), Patt.Pointer(), length);
      CharUpperBuffA(Patt.Pointer(), static_cast<uint32_t>(length));
    }
    ZunReplaceSpec(S, Patt, NewPattern, Flags, Result);
  } else {
    ZunReplace(S, OldPattern, NewPattern, Flags, Result);
  }
}

MORVANE_BUILT_WITH(StringReplace_ZUN_IA32_1);

}  // namespace morvane
