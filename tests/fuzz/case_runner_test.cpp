/*
 * Exercises the judge and its oracles rather than a contestant. Small routines, most of them
 * wrapped around StringReplaceRef, each break one rule of the calling contract, and CaseRunner
 * must name that breach in its outcome. Further tests cover empty results, the placement of
 * guarded strings against an inaccessible page, and the platform model, which is compared with the
 * real StringReplace. The kept references live in globals so that they outlast the call, and the
 * test that uses them clears them at its end.
 */
#include "fuzz/case_runner.h"

#include <gtest/gtest.h>

#include "contestants/reference/reference.h"
#include "fuzz/case_generator.h"
#include "fuzz/platform_model.h"
#include "platform/errors.h"
#include "platform/fault_guard.h"
#include "platform/runtime.h"
#include "platform/string_replace.h"

namespace morvane {
namespace {

// Contestants that give the right text but break the contract in one way.
void ReturnsFreshEmptyBlock(const ByteString& S, const ByteString& P, const ByteString& R, TReplaceFlags F, ByteString& Result) {
  // An empty result is swapped for a one-character block whose length field is then set to 0. The
  // outcome is a non-null reference of length 0, equal in text to the right answer but not in
  // form.
  StringReplaceRef(S, P, R, F, Result);
  if (Result.IsEmpty()) {
    Result = ByteString::FromCString("x");
    *Result.LengthField() = 0;
  }
}

void WritesSourceTerminator(const ByteString& S, const ByteString& P, const ByteString& R, TReplaceFlags F, ByteString& Result) {
  StringReplaceRef(S, P, R, F, Result);
  // Only the byte behind the last character changes, so comparing the source's text and length
  // alone would not show it.
  const_cast<char*>(S.Data())[S.Length()] = 'x';
}

ByteString g_kept_pattern;  // a contestant that caches its input
void KeepsPattern(const ByteString& S, const ByteString& P, const ByteString& R, TReplaceFlags F, ByteString& Result) {
  // The copy in the global adds one reference that is still held when the call returns, hence
  // "from 1 to 2" in the table below.
  g_kept_pattern = P;
  StringReplaceRef(S, P, R, F, Result);
}

ByteString g_kept_result;
void KeepsEarlierResult(const ByteString& S, const ByteString& P, const ByteString& R, TReplaceFlags F, ByteString& Result) {
  // The copy has to be taken before the reference routine runs, because that call replaces what
  // Result held.
  g_kept_result = Result;
  StringReplaceRef(S, P, R, F, Result);
}

void Raises(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString&) {
  throw Exception("no room");
}

void LeavesNoTerminator(const ByteString& S, const ByteString& P, const ByteString& R, TReplaceFlags F, ByteString& Result) {
  ByteString result;
  // Works on a local string, so Result receives the text only after its terminator has been
  // overwritten. Length and characters stay right: "abcab" still gives "xcx".
  StringReplaceRef(S, P, R, F, result);
  char* text = result.MutableData();
  text[result.Length()] = 'x';
  Result = result;
}

void SharesSource(const ByteString& S, const ByteString&, const ByteString&, TReplaceFlags, ByteString& Result) {
  // Correct only where the answer equals the source, so the same routine serves as a passing and
  // as a failing row.
  Result = S;
}

TEST(CaseRunner, EachBreachOfTheContractIsReportedAsTheContestantsFailure) {
  InstallFaultGuard();
  // Holds two matches, at offsets 0 and 3, so the expected text is "xcx" and sharing the source is
  // wrong.
  const FuzzCase heap_case{MakeInput("abcab", InputPlacement::kHeap), MakeInput("ab", InputPlacement::kHeap),
                            MakeInput("x", InputPlacement::kHeap), rfReplaceAll};
  const FuzzCase no_match{MakeInput("cd", InputPlacement::kHeap), MakeInput("ab", InputPlacement::kHeap),
                           MakeInput("x", InputPlacement::kHeap), rfReplaceAll};
  const struct {
    const char* Name;
    TMorvaneFunction Routine;
    // A reference, so the two cases above must outlive the table.
    const FuzzCase& Case;
    const char* Failure;  // null: passes
  } cases[] = {
      {"reference", StringReplaceRef, heap_case, nullptr},
      {"the source shared when nothing matches", SharesSource, no_match, nullptr},
      {"the source shared though it matches", SharesSource, heap_case, "wrong result"},
      {"writes the source's terminator", WritesSourceTerminator, heap_case, "the source was changed"},
      {"keeps a reference to the pattern", KeepsPattern, heap_case, "the pattern's reference count went from 1 to 2"},
      {"keeps the earlier result", KeepsEarlierResult, heap_case, "held before was not released"},
      {"raises", Raises, heap_case, "raised an exception: no room"},
      {"no terminator", LeavesNoTerminator, heap_case, "no zero byte behind its last character"},
  };
  // One runner serves the whole table, so a row that follows a breach also shows that the breach
  // left nothing behind to disturb it.
  CaseRunner runner;
  for (const auto& c : cases) {
    const CallOutcome outcome = runner.Run(c.Routine, c.Case, ExpectedResult(OracleKind::kReference, c.Case));
    EXPECT_EQ(outcome.Failed, c.Failure != nullptr) << c.Name << ": " << outcome.Failure;
    if (c.Failure) {
      EXPECT_NE(outcome.Failure.find(c.Failure), std::string::npos) << c.Name << ": " << outcome.Failure;
    }
  }
  // Drops the references that the two caching routines left in the globals, so that they do not
  // outlive the test.
  g_kept_pattern.Clear();
  g_kept_result.Clear();
}

TEST(CaseRunner, AnEmptyResultMustBeNullUnlessItIsTheEmptyInputItself) {
  InstallFaultGuard();
  // The source is a real block of length 0, not null. Handing that very block back is accepted,
  // though its text is as empty as that of the refused result below.
  const FuzzCase empty_source{MakeInput("", InputPlacement::kEmptyBlock), MakeInput("", InputPlacement::kNull),
                               MakeInput("x", InputPlacement::kHeap), 0};
  // The whole source is one match replaced by nothing, so the empty result is newly made and must
  // be null.
  const FuzzCase emptied{MakeInput("ab", InputPlacement::kHeap), MakeInput("ab", InputPlacement::kHeap),
                          MakeInput("", InputPlacement::kNull), 0};
  CaseRunner runner;
  EXPECT_FALSE(runner.Run(SharesSource, empty_source, "").Failed);
  const CallOutcome fresh = runner.Run(ReturnsFreshEmptyBlock, emptied, "");
  EXPECT_TRUE(fresh.Failed);
  EXPECT_NE(fresh.Failure.find("must be the null reference"), std::string::npos) << fresh.Failure;
}

TEST(CaseRunner, AGuardedStringEndsAtTheInaccessiblePage) {
  InstallFaultGuard();
  GuardedArena region;
  // With the terminator, lengths 3 and 7 fill whole groups of 4 bytes, leaving 0 padding bytes.
  // "ab" leaves 1 and "abcd" leaves 3, so the first unreadable byte is at offset 4, 8, 4 and 8 in
  // turn.
  for (const std::string text : {"abc", "abcdefg", "ab", "abcd"}) {
    const ByteString placed = region.Place(text, GuardedEnd::kPadded);
    EXPECT_EQ(ToStdString(placed), text);
    EXPECT_EQ(placed.Data()[text.size()], '\0');
    EXPECT_EQ(placed.RefCount(), kConstantRefCount);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(placed.Data()) % 4, 0u) << text;
    // The last readable byte is the terminator or one of the padding bytes after it.
    const size_t readable_after = (4 - (text.size() + 1) % 4) % 4;
    bool faulted = false;
    try {
      FaultGuard guard;
      // Volatile keeps the compiler from dropping a read whose value is not used.
      const volatile char* beyond = placed.Data() + text.size() + 1 + readable_after;
      (void)*beyond;
    } catch (const EProcessorFault&) {
      faulted = true;
    }
    EXPECT_TRUE(faulted) << text;
  }
}

TEST(PlatformModel, GivesWhatThePlatformRoutineGivesZeroBytesIncluded) {
  const struct {
    std::string Source, Pattern, Replacement;
    TReplaceFlags Flags;
    std::string Expected;
  } cases[] = {
      {std::string("\0a", 2), "A", "X", rfIgnoreCase, std::string("\0a", 2)},  // the source starts with a zero byte
      {std::string("\0\1", 2), std::string("\0\1", 2), "ss", rfReplaceAll, std::string("\0\1", 2)},
      {"xaybzc", std::string("a\0b", 3), "-", rfReplaceAll, "x-zc"},  // the zero byte matches whatever is there
      {std::string("ab\0ab", 5), "b", "X", rfReplaceAll, std::string("aX\0ab", 5)},  // nothing after the zero byte
      {"aaaaa", "aa", "b", rfReplaceAll, "bba"},
      {"ABCDEF", "ab", "ab", rfIgnoreCase, "abCDEF"},
      {"ab", std::string("b\0c", 3), "Y", 0, "aY"},  // the pattern runs past the end of the source
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlatformRoutineModel(c.Source, c.Pattern, c.Replacement, c.Flags), c.Expected) << HexBytes(c.Source);
    ByteString actual;
    // The platform routine runs on the same row, so the expected text is checked against real
    // behaviour and not only against the model.
    StringReplace(FromStdString(c.Source), FromStdString(c.Pattern), FromStdString(c.Replacement), c.Flags, actual);
    EXPECT_EQ(ToStdString(actual), c.Expected) << "platform routine on " << HexBytes(c.Source);
  }
  // And on what the fuzzer makes, where the model differs from the reference.
  int differs_from_reference = 0;
  for (uint64_t index = 0; index < 3000; ++index) {
    FuzzCase fuzz_case = GenerateCase(5, index);
    // Values 0 to 3 are the four combinations of the two flags, so each generated text is compared
    // four times, 12000 comparisons in all.
    for (TReplaceFlags flags = 0; flags < 4; ++flags) {
      fuzz_case.Flags = flags;
      ByteString actual;
      StringReplace(FromStdString(fuzz_case.Source.Text), FromStdString(fuzz_case.Pattern.Text),
                    FromStdString(fuzz_case.Replacement.Text), flags, actual);
      const std::string model = ExpectedResult(OracleKind::kPlatformModel, fuzz_case);
      ASSERT_EQ(model, ToStdString(actual)) << "case " << index << " flags " << int(flags);
      // Counts where the two oracles disagree. At 0, the agreement above would say nothing about
      // the model's special handling of zero bytes.
      differs_from_reference += model != ExpectedResult(OracleKind::kReference, fuzz_case);
    }
  }
  EXPECT_GT(differs_from_reference, 0) << "the cases hold no zero byte that matters";
}

TEST(CaseRunner, OnlyThePlatformRoutineIsComparedWithTheModel) {
  // The oracle is chosen from the routine itself; no contestant name is passed.
  EXPECT_EQ(OracleFor(StringReplace), OracleKind::kPlatformModel);
  EXPECT_EQ(OracleFor(StringReplaceRef), OracleKind::kReference);
}

}  // namespace
}  // namespace morvane
