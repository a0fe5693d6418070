// The host's side of a loaded call, run in this process: what the host
// table's functions do with the blocks a routine hands them, and the verdicts
// on what a routine returns or keeps. (What ends the process, such as
// releasing an input, is tested through the misbehaving libraries.)
#include "harness/core/loaded_call.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "contestants/reference/reference.h"
#include "support/case_name.h"
#include "platform/errors.h"

namespace morvane {

namespace {

const morvane_host* host = nullptr;

// A routine for each case: what it does with the caller's old value (*result)
// and with s decides the case.
using Routine = void (*)(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags,
                         char** result);

ByteString Text(const std::string& text) { return ByteString::FromBytes(text.data(), static_cast<int32_t>(text.size())); }
std::string TextOf(const ByteString& s) { return std::string(s.Data() ? s.Data() : "", static_cast<size_t>(s.Length())); }

struct HostCall {
  const char* what;
  Routine routine;
  const char* old_value;  // the caller's value before the call ("" for null)
  bool old_value_shared;  // the test holds a second reference to it
  const char* expected;   // the result ("" for null)
  bool result_is_source;  // the very block of s, shared
};

const HostCall kHostCalls[] = {
    {"resize of a unique old value to more keeps its text",
     [](const char*, const char*, const char*, uint8_t, char** result) {
       *result = host->resize(*result, 6);
       (*result)[3] = 'x', (*result)[4] = 'y', (*result)[5] = 'z';
     },
     "abc", false, "abcxyz", false},
    {"resize of a unique old value to less cuts it",
     [](const char*, const char*, const char*, uint8_t, char** result) { *result = host->resize(*result, 2); },
     "abcdefghijklmnopqrstuvwxyz", false, "ab", false},
    {"resize to the same length changes nothing",
     [](const char*, const char*, const char*, uint8_t, char** result) { *result = host->resize(*result, 3); },
     "abc", false, "abc", false},
    {"resize of a shared old value copies it",
     [](const char*, const char*, const char*, uint8_t, char** result) {
       *result = host->resize(*result, 4);
       (*result)[3] = '!';
     },
     "abcdef", true, "abc!", false},
    {"resize to nothing gives null",
     [](const char*, const char*, const char*, uint8_t, char** result) { *result = host->resize(*result, 0); },
     "abc", false, "", false},
    {"a resized block can be resized again",
     [](const char*, const char*, const char*, uint8_t, char** result) {
       char* block = host->resize(*result, 1);
       block = host->resize(block, 200);
       block = host->resize(block, 2);
       block[1] = '2';
       *result = block;
     },
     "1bc", false, "12", false},
    {"an allocated block replaces the released old value",
     [](const char*, const char*, const char*, uint8_t, char** result) {
       host->release(*result);
       *result = host->allocate(2);
       (*result)[0] = 'o', (*result)[1] = 'k';
     },
     "abc", true, "ok", false},
    {"an allocated block of nothing is null",
     [](const char*, const char*, const char*, uint8_t, char** result) {
       host->release(*result);
       *result = host->allocate(0);
     },
     "abc", false, "", false},
    {"the source comes back shared",
     [](const char* s, const char*, const char*, uint8_t, char** result) {
       host->release(*result);
       *result = host->add_ref(const_cast<char*>(s));
     },
     "abc", true, "source", true},
    {"a block among several, resized to a new place and released, leaves the others held",
     [](const char*, const char*, const char*, uint8_t, char** result) {
       host->release(*result);
       char* kept = host->allocate(2);
       char* moved = host->resize(host->allocate(1), 1 << 20);  // mapped apart: a new place
       host->release(moved);
       kept[0] = 'o', kept[1] = 'k';
       *result = kept;
     },
     "abc", false, "ok", false},
    {"a block allocated and released within the call is forgotten",
     [](const char* s, const char*, const char*, uint8_t, char** result) {
       host->release(host->allocate(5));
       host->release(host->add_ref(const_cast<char*>(s)));
       host->release(*result);
       *result = nullptr;
     },
     "abc", false, "", false},
};

// A table of cases run against the host's table, with no routine bound after.
template <class Case>
class WithHostTable : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { host = &HostTable(); }
  void TearDown() override { BindLoadedRoutine(nullptr, nullptr); }
  LoadedCallState state_{};
};

class HostTableCall : public WithHostTable<HostCall> {};

// Alone, and as the calls of a timed series, whose checks are made as the
// next call begins and by Finish: each call's result is the next one's old
// value, and every case gives the same result again from its own.
TEST_P(HostTableCall, GivesTheResultAndLeavesEveryOtherReferenceAlone) {
  const HostCall& call = GetParam();
  for (const int series : {0, 1, 3}) {
    SCOPED_TRACE(series ? std::to_string(series) + " call(s) of a timed series" : "alone");
    const ByteString source = Text("source");
    ByteString result = Text(call.old_value);
    const ByteString other_holder = call.old_value_shared ? result : ByteString();
    BindLoadedRoutine(call.routine, &state_);
    if (series) {
      TimedCalls calls(LoadedRoutine, result);
      calls.Run([&](auto call) {
        for (int n = 0; n < series; ++n) call(source, ByteString(), ByteString(), 0, result);
      });
      calls.Finish();
    } else {
      LoadedRoutine(source, ByteString(), ByteString(), 0, result);
    }
    EXPECT_EQ(state_.InCall, 0);
    EXPECT_EQ(TextOf(result), call.expected);
    if (result.Data()) {
      EXPECT_EQ(result.Data()[result.Length()], '\0');
      EXPECT_EQ(result.RefCount(), call.result_is_source ? 2 : 1);
    }
    EXPECT_EQ(result.Data() == source.Data(), call.result_is_source);
    if (call.old_value_shared) {
      EXPECT_EQ(TextOf(other_holder), call.old_value);
      EXPECT_EQ(other_holder.RefCount(), 1);
    }
    result.Clear();
    EXPECT_EQ(source.RefCount(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostTableCall, ::testing::ValuesIn(kHostCalls), NameOf<HostCall>);

// Verdicts that raise: the call's references are dropped all the same, so
// the caller's own copies keep their counts, and the next call starts afresh.
struct Verdict {
  const char* what;
  Routine routine;
  const char* message;
};

const Verdict kVerdicts[] = {
    {"keeps the caller's old value",
     [](const char* s, const char*, const char*, uint8_t, char** result) {
       *result = host->add_ref(const_cast<char*>(s));
     },
     "kept 1 string reference(s)"},
    {"keeps two blocks besides",
     [](const char*, const char*, const char*, uint8_t, char** result) {
       host->release(*result);
       (void)host->allocate(3);
       (void)host->resize(host->allocate(1), 9);
       *result = nullptr;
     },
     "kept 2 string reference(s)"},
    {"returns the old value it released",
     [](const char*, const char*, const char*, uint8_t, char** result) { host->release(*result); },
     "returned a string the host did not allocate"},
    {"returns an input it holds no reference to",
     [](const char* s, const char*, const char*, uint8_t, char** result) {
       host->release(*result);
       *result = const_cast<char*>(s);
     },
     "returned a string the host did not allocate"},
    {"holds one reference, but returns an input instead",
     [](const char* s, const char*, const char*, uint8_t, char** result) { *result = const_cast<char*>(s); },
     "returned a string the host did not allocate"},
};

class LoadedCallVerdict : public WithHostTable<Verdict> {};

TEST_P(LoadedCallVerdict, RaisesAndDropsWhatTheCallHeld) {
  const Verdict& verdict = GetParam();
  const ByteString source = Text("source");
  ByteString result = Text("old");
  const ByteString other_holder = result;
  BindLoadedRoutine(verdict.routine, &state_);
  try {
    LoadedRoutine(source, ByteString(), ByteString(), 0, result);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find(verdict.message), std::string::npos) << e.what();
  }
  EXPECT_EQ(state_.InCall, 0);
  result.Clear();  // what a kept reference leaves there is the routine's result
  EXPECT_EQ(other_holder.RefCount(), 1);
  EXPECT_EQ(source.RefCount(), 1);

  // Nothing of the failed call is counted against the next one.
  BindLoadedRoutine([](const char*, const char*, const char*, uint8_t, char** result) {
    host->release(*result);
    *result = host->allocate(1);
    (*result)[0] = 'n';
  }, &state_);
  result = other_holder;
  LoadedRoutine(source, ByteString(), ByteString(), 0, result);
  EXPECT_EQ(TextOf(result), "n");
  EXPECT_EQ(other_holder.RefCount(), 1);
}

// In a timed series the routine runs with nothing of the host's after it:
// its call is checked as the next one begins, before the routine runs again,
// and the last one by Finish; the verdicts are those of a call alone, and the
// process counts as in the contestant's call from the start to the end.
Routine series_routine = nullptr;
int series_calls = 0;
void CountedCall(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags, char** result) {
  ++series_calls;
  series_routine(s, old_pattern, new_pattern, flags, result);
}

TEST_P(LoadedCallVerdict, InATimedSeriesRaisesAsTheNextCallBeginsOrAtTheEnd) {
  const Verdict& verdict = GetParam();
  for (const bool next_call : {false, true}) {
    SCOPED_TRACE(next_call ? "a next call" : "the end of the series");
    const ByteString source = Text("source");
    ByteString result = Text("old");
    const ByteString other_holder = result;
    series_routine = verdict.routine;
    series_calls = 0;
    BindLoadedRoutine(CountedCall, &state_);
    try {
      TimedCalls calls(LoadedRoutine, result);
      calls.Run([&](auto call) {
        call(source, ByteString(), ByteString(), 0, result);
        EXPECT_EQ(state_.InCall, 1);
        if (next_call) call(source, ByteString(), ByteString(), 0, result);
      });
      calls.Finish();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(verdict.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(series_calls, 1);
    EXPECT_EQ(state_.InCall, 0);
    result.Clear();
    EXPECT_EQ(other_holder.RefCount(), 1);
    EXPECT_EQ(source.RefCount(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadedCallVerdict, ::testing::ValuesIn(kVerdicts), NameOf<Verdict>);

// A routine that returns with the direction flag set, against the ABI: the
// host's copies with rep movsb would run backwards. The flag is clear after a
// call alone, for every call of a series and after it.
bool DirectionFlagSet() {
  uint64_t flags;
  asm volatile("pushfq; popq %0" : "=r"(flags));
  return flags & 0x400;
}
int entries_with_the_flag_set = 0;
void LeavesTheDirectionFlagSet(const char* s, const char*, const char*, uint8_t, char** result) {
  entries_with_the_flag_set += DirectionFlagSet();
  host->release(*result);
  *result = host->add_ref(const_cast<char*>(s));
  asm volatile("std" ::: "memory");
}

TEST(LoadedCall, ClearsTheDirectionFlagTheRoutineLeftSet) {
  host = &HostTable();
  LoadedCallState state{};
  const ByteString source = Text("source");
  ByteString result;
  BindLoadedRoutine(LeavesTheDirectionFlagSet, &state);
  LoadedRoutine(source, ByteString(), ByteString(), 0, result);
  EXPECT_FALSE(DirectionFlagSet());
  {
    TimedCalls calls(LoadedRoutine, result);
    calls.Run([&](auto call) {
      call(source, ByteString(), ByteString(), 0, result);  // nothing in between that copies
      call(source, ByteString(), ByteString(), 0, result);
    });
    calls.Finish();
  }
  EXPECT_FALSE(DirectionFlagSet());
  EXPECT_EQ(entries_with_the_flag_set, 0);
  EXPECT_EQ(result.Data(), source.Data());
  BindLoadedRoutine(nullptr, nullptr);
}

// Every match of pattern replaced, left to right without overlaps: the
// reference's answer for a text in one case, computed in linear time.
std::string ReplacedEverywhere(const std::string& text, const std::string& pattern, const std::string& replacement) {
  std::string result;
  size_t from = 0;
  for (size_t at; (at = text.find(pattern, from)) != std::string::npos; from = at + pattern.size())
    result.append(text, from, at - from).append(replacement);
  return result.append(text, from);
}

// The modern example's routine for one instruction set, MORVANE_MODERN_ISA
// capping the choice while the library's entry runs ("" for the widest).
class ModernExample : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(MORVANE_MODERN_CONTESTANT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    entry_ = reinterpret_cast<morvane_entry>(dlsym(library_, MORVANE_ENTRY_NAME));
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    unsetenv("MORVANE_MODERN_ISA");
    BindLoadedRoutine(nullptr, nullptr);
    if (entry_) CallLibraryEntry(entry_);  // the widest set again, for whatever runs next
  }
  void Bind(const char* isa) {
    setenv("MORVANE_MODERN_ISA", isa, 1);
    BindLoadedRoutine(nullptr, &state_);
    const morvane_contestant_list* list = CallLibraryEntry(entry_);
    ASSERT_TRUE(list && list->count == 1);
    BindLoadedRoutine(list->contestants[0].routine, &state_);
  }
  static constexpr const char* kInstructionSets[] = {"", "avx2", "sse2"};

  void* library_ = nullptr;
  morvane_entry entry_ = nullptr;
  LoadedCallState state_{};
};

// A result that is an input, the source (nothing matched) or the replacement
// (the pattern is the whole source), whatever the caller's variable held: a
// short one is copied, into that block when it is the routine's alone, and
// shared when the block holds its text already or it is long; asked again, it
// is shared. Every other holder keeps its string and count.
struct InputResult {
  const char* what;
  std::string source, pattern, replacement;
  TReplaceFlags flags;
  const char* old_value;  // "" for null
  bool old_value_shared;  // the test holds a second reference to it
  std::string expected;   // "" for null
  enum { kCopied, kInPlace, kSource, kReplacement } block;
};

const InputResult kInputResults[] = {
    {"no match, nothing held", "abc", "x", "y", rfReplaceAll, "", false, "abc", InputResult::kCopied},
    {"no match, a block of that length", "abc", "x", "y", rfReplaceAll, "zzz", false, "abc", InputResult::kInPlace},
    {"no match, a block of another length", "abc", "x", "y", rfReplaceAll, "zzzzzz", false, "abc",
     InputResult::kCopied},
    {"no match, a block with its text", "abc", "x", "y", rfReplaceAll, "abc", false, "abc", InputResult::kSource},
    {"no match, a shared block", "abc", "x", "y", rfReplaceAll, "zzz", true, "abc", InputResult::kCopied},
    {"no match in a long source", std::string(300, 'a'), "b", "y", rfReplaceAll, "zzz", false, std::string(300, 'a'),
     InputResult::kSource},
    {"the whole source", "abcd", "abcd", "XY", 0, "", false, "XY", InputResult::kCopied},
    {"the whole source, a block with its text", "abcd", "abcd", "XY", 0, "XY", false, "XY",
     InputResult::kReplacement},
    {"the whole source ignoring case", "aBcD", "AbCd", "XY", rfIgnoreCase, "zz", false, "XY", InputResult::kInPlace},
    {"the whole source by nothing", "abcd", "abcd", "", rfReplaceAll, "zzzz", false, "", InputResult::kCopied},
    {"as long as the source, its last byte differs", "abcd", "abce", "XY", rfReplaceAll, "", false, "abcd",
     InputResult::kCopied},
    {"one byte each, the same ignoring case", "a", "A", "XY", rfIgnoreCase, "", false, "XY", InputResult::kCopied},
    {"one byte each, differing in case", "a", "A", "XY", rfReplaceAll, "b", false, "a", InputResult::kInPlace},
};

class ModernInputResult : public ModernExample, public ::testing::WithParamInterface<InputResult> {};

TEST_P(ModernInputResult, IsRightAndEveryOtherHolderKeepsItsString) {
  const InputResult& c = GetParam();
  host = &HostTable();
  for (const char* isa : kInstructionSets) {
    SCOPED_TRACE(std::string("MORVANE_MODERN_ISA=") + isa);
    Bind(isa);
    const ByteString source = Text(c.source), pattern = Text(c.pattern), replacement = Text(c.replacement);
    ByteString result = Text(c.old_value);
    const char* const old_block = result.Data();
    const ByteString other_holder = c.old_value_shared ? result : ByteString();
    LoadedRoutine(source, pattern, replacement, c.flags, result);
    EXPECT_EQ(TextOf(result), c.expected);
    switch (c.block) {
      case InputResult::kCopied:
        EXPECT_EQ(result.RefCount(), c.expected.empty() ? 0 : 1);
        break;
      case InputResult::kInPlace:
        EXPECT_EQ(result.Data(), old_block);
        break;
      case InputResult::kSource:
        EXPECT_EQ(result.Data(), source.Data());
        break;
      case InputResult::kReplacement:
        EXPECT_EQ(result.Data(), replacement.Data());
        break;
    }
    // Asked again, the caller holds the input's text: it is shared, and then
    // held already.
    if (!c.expected.empty()) {
      const ByteString& input = c.expected == c.source ? source : replacement;
      for (const char* again : {"again", "a third time"}) {
        LoadedRoutine(source, pattern, replacement, c.flags, result);
        EXPECT_EQ(result.Data(), input.Data()) << again;
        EXPECT_EQ(input.RefCount(), 2) << again;
      }
    }
    if (c.old_value_shared) {
      EXPECT_EQ(TextOf(other_holder), c.old_value);
      EXPECT_EQ(other_holder.RefCount(), 1);
    }
    result.Clear();
    EXPECT_EQ(source.RefCount(), 1);
    EXPECT_EQ(replacement.RefCount(), replacement.Data() ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModernInputResult, ::testing::ValuesIn(kInputResults), NameOf<InputResult>);

// Sources of up to 256 bytes with patterns longer than a 64-byte register:
// a near miss whose first, middle and last bytes fit but one other byte does
// not (in the first 64, in the last 64 that overlap them, next to the
// middle), then a match, or the pattern in capitals; the reference decides,
// under each of the four flags.
TEST_F(ModernExample, PatternsLongerThanARegisterAreComparedWhole) {
  for (const size_t length : {65, 100, 120}) {
    std::string pattern, capitals;
    for (size_t i = 0; i < length; ++i) pattern += static_cast<char>('a' + (i * 7) % 26);
    for (const char c : pattern) capitals += static_cast<char>(c - 'a' + 'A');
    for (const size_t changed : {size_t{1}, size_t{40}, length / 2 - 1, length / 2 + 1, length - 2}) {
      std::string near = pattern;
      near[changed] = near[changed] == 'q' ? 'r' : 'q';
      for (const std::string& text : {"xy" + near + "z" + pattern, "x" + capitals + near}) {
        ASSERT_LE(text.size(), 256u);
        for (const char* isa : kInstructionSets) {
          Bind(isa);
          for (TReplaceFlags flags = 0; flags < 4; ++flags) {
            const ByteString source = Text(text), old_pattern = Text(pattern), replacement = Text("<>");
            ByteString expected, actual;
            StringReplaceRef(source, old_pattern, replacement, flags, expected);
            LoadedRoutine(source, old_pattern, replacement, flags, actual);
            EXPECT_EQ(TextOf(actual), TextOf(expected)) << "MORVANE_MODERN_ISA=" << isa << ", pattern of " << length
                                                        << ", changed at " << changed << ", flags " << int(flags);
          }
        }
      }
    }
  }
}

// The modern example past the sizes of the checks and the fuzzer: results of
// 4 MiB and more are written with non-temporal stores in whole lines and
// ordinary ones at the edges, at every offset the growing or shrinking
// output takes; many matches take one pass (with AVX-512 one of compressed
// blocks, whose matches reach across the blocks' edges and may overlap one
// another). The texts are in lower case, so ignoring case changes nothing.
// Each instruction set the example chooses from is tried: MORVANE_MODERN_ISA
// caps it when the library's entry runs.
TEST_F(ModernExample, LongResultsHaveEveryMatchReplaced) {
  // 4.5 MiB of letters with "needle" at a varying distance, so that matches
  // and the pieces between them fall at every alignment; and texts where
  // matches follow each other closely, several to a block of 64 bytes and
  // across the blocks' edges.
  std::string sparse(9 << 19, 'a');
  uint32_t seed = 7;
  for (char& c : sparse) c = static_cast<char>('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
  for (size_t at = 3, step = 700; at + 6 <= sparse.size(); at += step, step = 500 + (step * 7) % 1200)
    sparse.replace(at, 6, "needle");
  std::string dense, pairs, runs, overlapping;
  for (int i = 0; i < 30000; ++i) dense += i % 3 ? "needle" : "needlexy";
  for (int i = 0; i < 20000; ++i) pairs += i % 5 ? "ab" : "abc";
  for (int i = 0; i < 20000; ++i) runs += std::string(1 + i % 7, 'a') + "b";
  for (int i = 0; i < 20000; ++i) overlapping += i % 4 ? "ab" : "aba";
  const struct {
    const std::string* text;
    const char* pattern;
    const char* replacement;
    TReplaceFlags flags;
  } cases[] = {
      {&sparse, "needle", "NEEDLE!", rfReplaceAll},
      {&sparse, "needle", "n", rfReplaceAll},
      {&sparse, "needle", "", rfReplaceAll | rfIgnoreCase},
      {&sparse, "needle", "a much longer replacement than the pattern", rfReplaceAll},
      {&dense, "needle", "NEEDLE!", rfReplaceAll},
      {&dense, "needle", "", rfReplaceAll},
      {&dense, "needle", "NEE", rfReplaceAll},
      {&dense, "needle", "NEEDLE", rfReplaceAll},
      {&dense, "eneedl", "a replacement of more than sixty-four bytes, which the batches take on", rfReplaceAll},
      {&pairs, "ab", "x", rfReplaceAll},
      {&pairs, "ab", "xy", rfReplaceAll},
      {&pairs, "ba", "ABBA", rfReplaceAll},
      {&runs, "aa", "a", rfReplaceAll},
      {&runs, "aaa", "", rfReplaceAll},
      {&overlapping, "aba", "X", rfReplaceAll},
  };
  for (const char* isa : kInstructionSets) {
    Bind(isa);
    for (const auto& c : cases) {
      const ByteString source = Text(*c.text);
      const ByteString pattern = Text(c.pattern);
      const ByteString replacement = Text(c.replacement);
      const std::string expected = ReplacedEverywhere(*c.text, c.pattern, c.replacement);
      const std::string what = std::string("MORVANE_MODERN_ISA=") + isa + ": " + c.pattern + " -> " + c.replacement;
      ByteString actual;
      LoadedRoutine(source, pattern, replacement, c.flags, actual);
      EXPECT_EQ(static_cast<size_t>(actual.Length()), expected.size()) << what;
      EXPECT_TRUE(TextOf(actual) == expected) << what;
      // A second call reuses the first result's block.
      LoadedRoutine(source, pattern, replacement, c.flags, actual);
      EXPECT_TRUE(TextOf(actual) == expected) << what << ", again";
    }
  }
}

}  // namespace
}  // namespace morvane
