#include <cstdlib>
#include <cstring>

#include "contestants/qov/qov_helpers.h"
#include "contestants/qov/qov_search_core.h"
#include "platform/runtime.h"

namespace morvane {

void* TPosEZResults::ReallocateBlock(void* block, size_t bytes) noexcept {
  if (bytes == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, bytes);
}

void TPosEZResults::SetLength(int32_t length) {
  if (length < 0) length = 0;
  if (length == length_) return;
  void* block = resize_(items_, static_cast<size_t>(length) * sizeof(int32_t));
  if (!block && length > 0) RaiseOutOfMemory();
  items_ = static_cast<int32_t*>(block);
  if (length > length_)
    std::memset(items_ + length_, 0, static_cast<size_t>(length - length_) * sizeof(int32_t));
  length_ = length;
}

namespace {

// The positions array with its capacity: the array is resized in steps of
// GrowStep elements and trimmed to the number of matches at the end.
class QOVPositions {
 public:
  QOVPositions(TPosEZResults& Result, int32_t GrowStep, int32_t initialCapacity)
      : Result_(Result), GrowStep_(GrowStep), ResultLength(initialCapacity) {
    Result_.SetLength(ResultLength);
  }
  QOVPositions(const QOVPositions&) = delete;
  QOVPositions& operator=(const QOVPositions&) = delete;

  [[gnu::always_inline]] void Append(int32_t position) {
    ++NoOfMatches;
    if (NoOfMatches > ResultLength) Grow();
    Result_[NoOfMatches - 1] = position;
  }
  void Trim() { Result_.SetLength(NoOfMatches); }

 private:
  // A text holds at most MaxInt matches, so the last step stops there.
  void Grow() {
    const int64_t grown = int64_t{ResultLength} + GrowStep_;
    ResultLength = grown > MaxInt ? MaxInt : static_cast<int32_t>(grown);
    Result_.SetLength(ResultLength);
  }

  TPosEZResults& Result_;
  int32_t GrowStep_;
  int32_t ResultLength;
  int32_t NoOfMatches = 0;
};

// Pattern of m >= 1 characters, text of n >= m. Every occurrence, left to right;
// after a match at P the next candidate starts at P + m.
[[gnu::always_inline]] inline void QOVCollectOccurrences(const unsigned char* pattern, int32_t m,
                                                         const unsigned char* text, int32_t n,
                                                         QOVPositions& positions) {
  if (m == 1) {
    const unsigned char chr = pattern[0];
    for (int32_t i = 0; i < n; ++i)
      if (text[i] == chr) positions.Append(i + 1);
  } else if (n < kSkipTableMinTextLength || m < 3) {
    for (int32_t I = QOVDirectScan(pattern, m, text, n); I != 0; I = QOVDirectScan(pattern, m, text, n, int64_t{I} + m))
      positions.Append(I);
  } else {
    const QOVSkipTable table(pattern, m);
    // After a match at P the next window starts at P + m, so it ends at P + 2m - 1.
    for (int32_t P = table.Find(text, n, m); P != 0; P = table.Find(text, n, int64_t{P} + 2 * int64_t{m} - 1))
      positions.Append(P);
  }
  positions.Trim();
}

}  // namespace

// PosEZ_QOV_Pas_9 and PosEZ_QOV_Pas_10 are the same search kept as two routines,
// each with its own growth step; no_icf keeps the compiler from merging them.
[[gnu::no_icf]] void PosEZ_QOV_Pas_9(const ByteString& SubString, const ByteString& Str, TPosEZResults& Result) {
  static constexpr int32_t RESULTGROWSTEPSIZE = 10;
  QOVPositions positions(Result, RESULTGROWSTEPSIZE, 0);
  QOVCollectOccurrences(SubString.Bytes(), SubString.Length(), Str.Bytes(), Str.Length(), positions);
}

[[gnu::no_icf]] void PosEZ_QOV_Pas_10(const ByteString& SubString, const ByteString& Str, TPosEZResults& Result) {
  static constexpr int32_t RESULTGROWSTEPSIZE = 10;
  QOVPositions positions(Result, RESULTGROWSTEPSIZE, 0);
  QOVCollectOccurrences(SubString.Bytes(), SubString.Length(), Str.Bytes(), Str.Length(), positions);
}

// Repeats the runtime's search from an offset, which also copes with empty inputs.
void PosEZ_QOV_Pas_11(const ByteString& SubString, const ByteString& Str, TPosEZResults& Result) {
  static constexpr int32_t RESULTGROWSTEPSIZE = 10;
  QOVPositions positions(Result, RESULTGROWSTEPSIZE, RESULTGROWSTEPSIZE);
  const int32_t m = SubString.Length();
  // Behind a match that ends the text there is nothing left, and P + m may not fit.
  const int32_t lastStart = Str.Length() - m + 1;
  for (int32_t P = PosEx(SubString, Str, 1); P != 0; P = P < lastStart ? PosEx(SubString, Str, P + m) : 0)
    positions.Append(P);
  positions.Trim();
}

}  // namespace morvane
