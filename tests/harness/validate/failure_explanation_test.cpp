// Why a validation failed: the failing call each check keeps, the text it
// becomes on batch mode's standard error, and the exit status of
// --fail-on-invalid.
#include "harness/validate/failure_explanation.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

#include <memory>

#include "contestants/reference/reference.h"
#include "harness/workbench/workbench.h"
#include "platform/runtime.h"
#include "support/recording_view.h"
#include "support/temporary_folder.h"
#include "support/test_contestants.h"

namespace morvane {

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each row gives a string, a byte limit and the exact text expected. Runs become a multiplication
// from eight equal bytes on: seven x's stay spelled out, eight zero bytes become "\x00" * 8. The
// hex escape in the \x9A row stands in a literal of its own because C++ would otherwise read the
// following a as a further hex digit.
TEST(CaseText, WritesNullRunsAndEscapesSoThatEveryByteCanBeReadBack) {
  const struct {
    CaseString Text;
    // The limit cuts literal text but not a run: with limit 1, twenty r's followed by xyz still
    // give "r" * 20, and only xyz is dropped. The size in parentheses is that of the whole string,
    // and a string exactly at its limit, abc with 3, gets no ellipsis.
    size_t MaxBytes;
    const char* Expected;
  } cases[] = {
      {std::nullopt, std::string::npos, "null"},
      {std::string(), std::string::npos, "\"\""},  // a block whose length field is 0
      {"hhab" + std::string(251, 'h'), std::string::npos, "\"hhab\" + \"h\" * 251"},
      {std::string(7, 'x') + "y", std::string::npos, "\"xxxxxxxy\""},  // seven equal bytes are no run yet
      {"a" + std::string(8, '\0') + "b", std::string::npos, "\"a\" + \"\\x00\" * 8 + \"b\""},
      {std::string("\x9A" "a\"\\", 4), std::string::npos, "\"\\x9A\" \"a\\\"\\\\\""},
      {"abcdef", 4, "\"abcd\" ... (6 bytes)"},
      {std::string(20, 'r') + "xyz", 1, "\"r\" * 20 ... (23 bytes)"},
      {"abc", 3, "\"abc\""},
  };
  for (const auto& c : cases) EXPECT_EQ(CaseText(c.Text, c.MaxBytes), c.Expected);
}

// The record carries no case, so the line ends with the error text alone. A check number and its
// description appear once FailedCheck is set.
TEST(FailureExplanation, SaysTheReasonWhenTheHarnessSawNoCall) {
  ValidationRecord hang;
  hang.Name = "StringReplace_MY_SLOW_1";
  hang.Error = "did not finish within 2 s (the time limit, see --time-limit)";
  EXPECT_EQ(FailureExplanation(hang),
            "StringReplace_MY_SLOW_1 failed: did not finish within 2 s (the time limit, see --time-limit)");
  hang.FailedCheck = 6;
  EXPECT_EQ(FailureExplanation(hang), std::string("StringReplace_MY_SLOW_1 failed check 6 (") + CheckDescription(6) +
                                          "): did not finish within 2 s (the time limit, see --time-limit)");
}

// Changes the caller's replacement variable when source and pattern are the
// same string and the replacement another: only the inputs check does that.
void ChangesTheReplacement(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                           TReplaceFlags Flags, ByteString& Result) {
  // The reference runs first, on unchanged inputs, so the result is right and only the altered
  // argument can give the routine away.
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
  // This compares addresses, not contents: equal text held in separate blocks does not trigger the
  // change.
  if (S.Data() && S.Data() == OldPattern.Data() && NewPattern.Data() != S.Data())
    const_cast<ByteString&>(NewPattern) = "changed"_bs;
}

// Right contents, but an empty result is a block of length 0 instead of null.
void EmptyBlockReplace(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                       TReplaceFlags Flags, ByteString& Result) {
  StringReplaceRef(S, OldPattern, NewPattern, Flags, Result);
  if (Result.IsEmpty()) {
    // A string of one byte is allocated to obtain a block with a length field, which is then
    // overwritten with 0. The result is empty but not null.
    Result = ByteString::WithLength(1);
    *Result.LengthField() = 0;
  }
}

struct Explained {
  const char* what;
  TMorvaneFunction Routine;
  uint32_t Check;
  std::vector<std::string> Parts;  // of the line, in order
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's label instead
// of its raw bytes.
void PrintTo(const Explained& explained, std::ostream* out) { *out << explained.what; }

class ExplainedFailure : public ::testing::TestWithParam<Explained> {
 protected:
  RecordingView view_;
  TemporaryCurrentDirectory here_{"morvane-explained"};
};

// Batch mode writes one line per failed validation, after its Report line,
// from the case the check kept; the record keeps the same case.
TEST_P(ExplainedFailure, BatchModeWritesOneLineWithTheFailingCall) {
  const Explained& failure = GetParam();
  Workbench workbench(view_, ContestantRegistry({{"StringReplace_TEST_Explained_1", failure.Routine, "portable", ""}}));
  // The run is only posted here; RunPosted executes it, so the completed run may be read only
  // after that call.
  workbench.FormCreate({"-V"});
  view_.RunPosted();
  const ValidationRecord& record = workbench.Runs.CompletedRuns().back().Validations.at(0);
  EXPECT_EQ(record.FailedCheck, failure.Check);
  ASSERT_TRUE(record.Case.has_value());
  ASSERT_EQ(view_.notices.size(), 1u);
  const std::string& line = view_.notices[0];
  EXPECT_EQ(line, FailureExplanation(record));
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // Each search starts behind the previous match, which enforces the order. A part that is not
  // found leaves the position alone, so the parts after it are still checked.
  size_t at = 0;
  for (const std::string& part : failure.Parts) {
    const size_t found = line.find(part, at);
    EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in order in: " << line;
    if (found != std::string::npos) at = found + part.size();
  }
}

// Parts may leave gaps between them. The case that changes an input stops after the opening quote
// of the expected value, leaving that value open.
const Explained kExplained[] = {
    {"wrong result", FirstOccurrenceOnlyReplace, 2,
     {"StringReplace_TEST_Explained_1 failed check 2 (", CheckDescription(2),
      "): source \"A\" * 2523 + \"FF\" + \"A\" * 2523 + \"FF\", pattern \"FF\", replacement \"XX\", flags 1 (replace all)",
      ": expected \"A\" * 2523 + \"XX\" + \"A\" * 2523 + \"XX\", actual \"A\" * 2523 + \"XX\" + \"A\" * 2523 + \"FF\""}},
    {"fault", FaultingReplace, 1,
     {"failed check 1 (", "): source \"hhab\" + \"h\" * 251, pattern \"ab\", replacement \"ab\", flags 1 (replace all): ",
      "Access violation"}},
    {"exception", ThrowingReplace, 1, {"failed check 1 (", "flags 1 (replace all): ", kContestantFailure}},
    {"changes an input", ChangesTheReplacement, 11,
     {"failed check 11 (", CheckDescription(11), "the call changed its replacement: expected \"", "actual \"changed\""}},
    {"empty block instead of null", EmptyBlockReplace, 8,
     {"failed check 8 (", CheckDescription(8), "source \"X\", pattern \"X\", replacement null",
      ": expected null, actual \"\""}},
};
INSTANTIATE_TEST_SUITE_P(Checks, ExplainedFailure, ::testing::ValuesIn(kExplained), NameOf<Explained>);

class FailOnInvalid : public ::testing::Test {
 protected:
  int ExitStatus(std::vector<TContestant> contestants, bool fail_on_invalid) {
    // A fresh view for each call keeps notices and exit codes of an earlier run out of this one.
    // It is a member so that the test can still read the notices after the workbench is gone.
    view_ = std::make_unique<RecordingView>();
    Workbench workbench(*view_, ContestantRegistry(std::move(contestants)));
    workbench.Runs.FailOnInvalid = fail_on_invalid;
    workbench.FormCreate({"-V"});
    view_->RunPosted();
    // -1 means that no exit code was recorded, which keeps that case apart from the statuses 0 and
    // 1.
    return view_->exit_codes.empty() ? -1 : view_->exit_codes.back();
  }
  std::unique_ptr<RecordingView> view_;
  TemporaryCurrentDirectory here_{"morvane-fail-on-invalid"};
};

TEST_F(FailOnInvalid, FailsBatchModeForEveryFailureButThePlatformRoutines) {
  // The platform routine's own failure leaves the status at 0. Adding a wrong contestant turns it
  // into 1, and the same contestants give 0 again with the option off.
  EXPECT_EQ(ExitStatus({PlatformRoutine(), Correct()}, true), 0);
  EXPECT_EQ(ExitStatus({PlatformRoutine(), Correct(), Wrong()}, true), 1);
  EXPECT_TRUE(Contains(view_->notices.back(), Wrong().Name)) << view_->notices.back();
  EXPECT_FALSE(Contains(view_->notices.back(), PlatformRoutine().Name)) << view_->notices.back();
  EXPECT_EQ(ExitStatus({PlatformRoutine(), Correct(), Wrong()}, false), 0);
}

}  // namespace

}  // namespace morvane
