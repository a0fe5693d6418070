// The family's character, first-occurrence and all-occurrence searches. Every
// text and pattern sits directly in front of an inaccessible page, so a search
// that reads past its string faults, and the fault guard turns that into a
// failed test instead of a crash.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "contestants/qov/qov_helpers.h"
#include "platform/errors.h"
#include "support/guarded_string.h"
#include "support/contestant_checks.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

// The x87 tag word is all ones once the MMX state has been cleared (EMMS).
uint16_t X87TagWord() {
  struct {
    uint32_t control, status, tag, rest[4];
  } environment;
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(environment));
  return static_cast<uint16_t>(environment.tag);
}

class QOVSearch : public ::testing::Test {
 protected:
  // Runs a search under the fault guard; a read past the strings fails the test.
  template <typename Search>
  static auto Guarded(Search search) {
    decltype(search()) found{};
    ExpectNoFault("the search", [&] { found = search(); });
    return found;
  }

  GuardedArena text_arena_{70000};
  GuardedArena pattern_arena_{4096};
};

struct CharSearch {
  const char* name;
  int32_t (*routine)(char, const ByteString&);
  bool accepts_empty;
};

const CharSearch kCharSearches[] = {
    {"CharPosQOVMMX1", CharPosQOVMMX1, true},
    {"CharPosQOVSSE_1", CharPosQOVSSE_1, true},
    {"CharPosQOVSSE_2", CharPosQOVSSE_2, false},
};

TEST_F(QOVSearch, CharacterSearchFindsTheFirstMatchInBlocksPairsAndTail) {
  struct Case {
    std::string text;
    char chr;
    int32_t expected;
  };
  const Case cases[] = {
      {"abcdefgx", 'x', 8},                 // first block, second byte of the last pair
      {"abcdefghx", 'x', 9},                // found in the tail
      {"xx", 'x', 1},                       // shorter than a block
      {"abcdefghijklmnop", 'x', 0},         // two full blocks, no tail
      {"abcdefghijklmnopqrs", 'x', 0},      // blocks and a tail, nothing found
      {"abcdefghijxxmnop", 'x', 11},        // both bytes of a pair match
      {"abcdefghijkxmnop", 'x', 12},        // second block, second byte of a pair
      {"abc", 'c', 3},
      {"abcdefg", 'h', 0},
      {std::string("ab\0cdefgh", 9), '\0', 3},  // the zero byte is a character
      {"\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x80\xFF", '\xFF', 10},  // bytes around the sign bit
      {"\xFE\xFE\xFE\x80\xFE\xFE\xFE\xFE", '\x80', 4},
  };
  for (const CharSearch& search : kCharSearches)
    for (const Case& c : cases) {
      const ByteString text = text_arena_.Place(c.text, GuardedEnd::kPadded);
      EXPECT_EQ(Guarded([&] { return search.routine(c.chr, text); }), c.expected)
          << search.name << " on \"" << c.text << "\"";
      EXPECT_EQ(X87TagWord(), 0xFFFF) << search.name << " left the MMX state set";
    }
}

TEST_F(QOVSearch, CharacterSearchOfEveryLengthAndEveryPosition) {
  for (const CharSearch& search : kCharSearches)
    for (int length = 1; length <= 40; ++length)
      for (int position = 0; position <= length; ++position) {  // position 0: not there
        std::string text(static_cast<size_t>(length), 'a');
        if (position > 0) text[static_cast<size_t>(position - 1)] = 'x';
        if (position > 0 && position < length) text.back() = 'x';  // a later match must not win
        const ByteString guarded = text_arena_.Place(text, GuardedEnd::kPadded);
        ASSERT_EQ(Guarded([&] { return search.routine('x', guarded); }), position)
            << search.name << " length " << length;
      }
}

TEST_F(QOVSearch, CharacterSearchOfAnEmptyStringGivesZero) {
  for (const CharSearch& search : kCharSearches) {
    if (!search.accepts_empty) continue;
    EXPECT_EQ(search.routine('x', ByteString()), 0) << search.name;
    const ByteString zero_length = text_arena_.Place("", GuardedEnd::kPadded);
    EXPECT_EQ(Guarded([&] { return search.routine('\0', zero_length); }), 0) << search.name;
  }
}

struct FirstOccurrenceSearch {
  const char* name;
  int32_t (*routine)(const ByteString&, const ByteString&);
};

const FirstOccurrenceSearch kFirstOccurrenceSearches[] = {
    {"Pos_QOV_Pas_1", Pos_QOV_Pas_1}, {"Pos_QOV_MMX_1", Pos_QOV_MMX_1}, {"Pos_QOV_MMX_2", Pos_QOV_MMX_2},
    {"Pos_QOV_SSE_5", Pos_QOV_SSE_5}, {"Pos_QOV_SSE_6", Pos_QOV_SSE_6}, {"Pos_QOV_SSE_7", Pos_QOV_SSE_7},
};

TEST_F(QOVSearch, FirstOccurrenceCases) {
  struct Case {
    std::string pattern, text;
    int32_t expected;
  };
  std::vector<Case> cases = {
      {"ab", "xxab", 3},
      {"abc", "ab", 0},
      {"x", "abcdefghx", 9},
      {"a", "b", 0},
      {"abc", "abc", 1},
      {"aab", "aaaab", 3},  // a partial match just before the real one
      {std::string("a\0b", 3), std::string("aa\0a\0b", 6), 4},
  };
  // Around the switch from the direct scan to the skip table: the pattern at the
  // very end, after two near misses (wrong first character, wrong last one).
  for (const std::string pattern : {"ab", "abc", "abcab", "xyzzy"})
    for (int length : {249, 250, 251, 600}) {
      const size_t m = pattern.size();
      std::string text = "#" + pattern.substr(1) + pattern.substr(0, m - 1) + "#";
      text.resize(static_cast<size_t>(length) - m, '-');
      cases.push_back({pattern, text + pattern, length - static_cast<int32_t>(m) + 1});
      cases.push_back({pattern, pattern + text, 1});
      cases.push_back({pattern, text + pattern.substr(0, m - 1) + "#", 0});
    }
  // The skip table lines a mismatching character up with its last occurrence
  // in the pattern; these patterns repeat characters so that shift matters.
  cases.push_back({"abcabd", Repeat("abcab", 60) + "abcabd", 301});
  cases.push_back({"aaab", Repeat("a", 300) + "aaab", 301});
  cases.push_back({"baaa", Repeat("a", 300) + "baaa", 301});
  for (const FirstOccurrenceSearch& search : kFirstOccurrenceSearches)
    for (const Case& c : cases) {
      const ByteString pattern = pattern_arena_.Place(c.pattern, GuardedEnd::kPadded);
      const ByteString text = text_arena_.Place(c.text, GuardedEnd::kPadded);
      EXPECT_EQ(Guarded([&] { return search.routine(pattern, text); }), c.expected)
          << search.name << " pattern \"" << c.pattern << "\" text length " << c.text.size();
      EXPECT_EQ(X87TagWord(), 0xFFFF) << search.name << " left the MMX state set";
    }
}

TEST_F(QOVSearch, OnlyPosQOVMMX1AcceptsEmptyInputs) {
  EXPECT_EQ(Pos_QOV_MMX_1(ByteString(), "abc"_bs), 0);
  EXPECT_EQ(Pos_QOV_MMX_1("abc"_bs, ByteString()), 0);
  const ByteString zero_length = text_arena_.Place("", GuardedEnd::kPadded);
  EXPECT_EQ(Guarded([&] { return Pos_QOV_MMX_1("a"_bs, zero_length); }), 0);
  EXPECT_EQ(Guarded([&] { return Pos_QOV_MMX_1(zero_length, "a"_bs); }), 0);
}

// Random texts over small alphabets so that partial matches are common; patterns
// are often cut from the text. Texts reach well past the skip-table threshold.
struct RandomCases {
  std::mt19937 engine{9};

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); }
  std::string Text(int length, int alphabet) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(Below(alphabet) == 0 ? '\0' : 'a' + Below(alphabet));
    return text;
  }
  std::string PatternFor(const std::string& text, int alphabet) {
    const int length = 1 + Below(std::min<int>(8, static_cast<int>(text.size())));
    if (Below(3) != 0) return text.substr(static_cast<size_t>(Below(static_cast<int>(text.size()) - length + 1)),
                                          static_cast<size_t>(length));
    return Text(length, alphabet);
  }
};

TEST_F(QOVSearch, FirstOccurrenceSearchesAgreeWithPosOnRandomTexts) {
  RandomCases random;
  for (int n = 0; n < 4000; ++n) {
    const int alphabet = 2 + random.Below(4);
    const std::string text = random.Text(1 + random.Below(n % 4 == 0 ? 2000 : 300), alphabet);
    const ByteString guarded_text = text_arena_.Place(text, GuardedEnd::kPadded);
    const ByteString guarded_pattern = pattern_arena_.Place(random.PatternFor(text, alphabet), GuardedEnd::kPadded);
    const int32_t expected = Pos(guarded_pattern, guarded_text);
    for (const FirstOccurrenceSearch& search : kFirstOccurrenceSearches)
      ASSERT_EQ(Guarded([&] { return search.routine(guarded_pattern, guarded_text); }), expected)
          << search.name << " case " << n << " text length " << text.size() << " pattern length "
          << guarded_pattern.Length();
  }
}

struct AllOccurrenceSearch {
  const char* name;
  void (*routine)(const ByteString&, const ByteString&, TPosEZResults&);
};

const AllOccurrenceSearch kAllOccurrenceSearches[] = {
    {"PosEZ_QOV_Pas_9", PosEZ_QOV_Pas_9},
    {"PosEZ_QOV_Pas_10", PosEZ_QOV_Pas_10},
    {"PosEZ_QOV_Pas_11", PosEZ_QOV_Pas_11},
};

using Positions = std::vector<int32_t>;

Positions Arithmetic(int32_t first, int32_t step, int count) {
  Positions positions;
  for (int i = 0; i < count; ++i) positions.push_back(first + i * step);
  return positions;
}

Positions Items(const TPosEZResults& results) { return Positions(results.begin(), results.end()); }

// An earlier result in the caller's variable, which a search must replace.
void FillWithEarlierResult(TPosEZResults& results, int32_t length) {
  results.SetLength(length);
  for (int32_t i = 0; i < length; ++i) results[i] = -1;
}

TEST_F(QOVSearch, AllOccurrenceCases) {
  struct Case {
    std::string pattern, text;
    Positions expected;
  };
  const Case cases[] = {
      {"aa", "aaaaa", {1, 3}},
      {"aaa", Repeat("a", 300), Arithmetic(1, 3, 100)},
      {"aba", Repeat("ab", 150), Arithmetic(1, 4, 75)},
      {"abc", "abc" + Repeat("-", 250) + "abcabc", {1, 254, 257}},
      {"abc", Repeat("ab", 200), {}},
      {"x", "x-x-x-x-x-x-x-x-x-x-x", Arithmetic(1, 2, 11)},  // the eleventh match grows the array
      {"xy", Repeat("xy-", 11), Arithmetic(1, 3, 11)},
      {"xyz", Repeat("-", 300) + Repeat("xyz", 11), Arithmetic(301, 3, 11)},
      {"q", Repeat("-", 299) + "q", {300}},
      {std::string("\0\0", 2), std::string(7, '\0'), {1, 3, 5}},
  };
  for (const AllOccurrenceSearch& search : kAllOccurrenceSearches)
    for (const Case& c : cases) {
      const ByteString pattern = pattern_arena_.Place(c.pattern, GuardedEnd::kPadded);
      const ByteString text = text_arena_.Place(c.text, GuardedEnd::kPadded);
      TPosEZResults positions;
      FillWithEarlierResult(positions, 37);
      Guarded([&] {
        search.routine(pattern, text, positions);
        return 0;
      });
      EXPECT_EQ(Items(positions), c.expected) << search.name << " pattern \"" << c.pattern << "\" text length "
                                              << c.text.size();
    }
}

TEST_F(QOVSearch, PosEZQOVPas11GivesNoPositionsForEmptyInputs) {
  TPosEZResults positions;
  FillWithEarlierResult(positions, 2);
  PosEZ_QOV_Pas_11(ByteString(), "abc"_bs, positions);
  EXPECT_EQ(positions.Length(), 0);
  FillWithEarlierResult(positions, 2);
  PosEZ_QOV_Pas_11("abc"_bs, ByteString(), positions);
  EXPECT_EQ(positions.Length(), 0);
}

// Stands in for the allocator of a positions array: keeps the element count of
// every block it is asked for (0 for a release) and fails every request above
// a limit, the way an exhausted heap does.
class RecordingAllocator {
 public:
  static void* Resize(void* block, size_t bytes) noexcept {
    if (bytes > fail_above_bytes_) return nullptr;
    requests_.push_back(bytes / sizeof(int32_t));
    return TPosEZResults::ReallocateBlock(block, bytes);
  }
  static void Reset(size_t fail_above_bytes = SIZE_MAX) {
    requests_.clear();
    fail_above_bytes_ = fail_above_bytes;
  }
  static const std::vector<size_t>& Requests() { return requests_; }

 private:
  static inline std::vector<size_t> requests_;
  static inline size_t fail_above_bytes_ = SIZE_MAX;
};

TEST_F(QOVSearch, AllOccurrenceSearchesGrowTheirArrayTenPositionsAtATimeAndTrimItToTheCount) {
  struct Case {
    const char* what;
    std::string pattern, text;
    std::vector<size_t> blocks_from_empty;  // PosEZ_QOV_Pas_9 and _10 start without a block
    std::vector<size_t> blocks_from_ten;    // PosEZ_QOV_Pas_11 starts with room for ten
  };
  const Case cases[] = {
      {"35 single characters", "x", Repeat("x-", 35), {10, 20, 30, 40, 35}, {10, 20, 30, 40, 35}},
      {"20 by the direct scan", "xy", Repeat("xy-", 20), {10, 20}, {10, 20}},
      {"21 by the skip table", "xyz", Repeat("-", 300) + Repeat("xyz", 21), {10, 20, 30, 21}, {10, 20, 30, 21}},
      {"one", "q", "--q", {10, 1}, {10, 1}},
      {"none", "q", "---", {}, {10, 0}},
  };
  for (const AllOccurrenceSearch& search : kAllOccurrenceSearches)
    for (const Case& c : cases) {
      const ByteString pattern = pattern_arena_.Place(c.pattern, GuardedEnd::kPadded);
      const ByteString text = text_arena_.Place(c.text, GuardedEnd::kPadded);
      TPosEZResults positions(RecordingAllocator::Resize);
      RecordingAllocator::Reset();
      Guarded([&] {
        search.routine(pattern, text, positions);
        return 0;
      });
      const bool starts_with_ten = search.routine == PosEZ_QOV_Pas_11;
      EXPECT_EQ(RecordingAllocator::Requests(), starts_with_ten ? c.blocks_from_ten : c.blocks_from_empty)
          << search.name << ", " << c.what;
    }
}

TEST_F(QOVSearch, AllOccurrenceSearchesRaiseOutOfMemoryWhenTheArrayCannotGrow) {
  const ByteString text = text_arena_.Place(Repeat("x-", 25), GuardedEnd::kPadded);
  for (const AllOccurrenceSearch& search : kAllOccurrenceSearches) {
    TPosEZResults positions(RecordingAllocator::Resize);
    RecordingAllocator::Reset(20 * sizeof(int32_t));  // the third step, to 30, fails
    EXPECT_THROW(search.routine("x"_bs, text, positions), EOutOfMemory) << search.name;
    // The block the search had is still the array's, to be released with it.
    EXPECT_EQ(positions.Length(), 20) << search.name;
    EXPECT_EQ(positions[19], 39) << search.name;
  }
}

TEST_F(QOVSearch, AllOccurrenceSearchesAgreeWithRepeatedPosOnRandomTexts) {
  RandomCases random;
  for (int n = 0; n < 3000; ++n) {
    const int alphabet = 2 + random.Below(4);
    const std::string text = random.Text(1 + random.Below(n % 3 == 0 ? 3000 : 400), alphabet);
    const ByteString guarded_text = text_arena_.Place(text, GuardedEnd::kPadded);
    const ByteString guarded_pattern = pattern_arena_.Place(random.PatternFor(text, alphabet), GuardedEnd::kPadded);
    Positions expected;
    for (int32_t p = PosEx(guarded_pattern, guarded_text, 1); p != 0;
         p = PosEx(guarded_pattern, guarded_text, p + guarded_pattern.Length()))
      expected.push_back(p);
    for (const AllOccurrenceSearch& search : kAllOccurrenceSearches) {
      TPosEZResults positions;
      Guarded([&] {
        search.routine(guarded_pattern, guarded_text, positions);
        return 0;
      });
      ASSERT_EQ(Items(positions), expected) << search.name << " case " << n << " text length " << text.size()
                                            << " pattern length " << guarded_pattern.Length();
    }
  }
}

}  // namespace

}  // namespace morvane
