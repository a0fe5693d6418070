/*
 * Runs one generated case under the four flag values and counts what fails. The expected results
 * are computed once per oracle and flags, then reused for each routine given the same
 * Expectations. Tallies take no lock, so each worker fills its own and they are merged afterwards,
 * the lowest failing index winning.
 */
#include "fuzz/case_tally.h"

namespace morvane {

namespace {

constexpr TReplaceFlags kAllFlags[] = {0, rfReplaceAll, rfIgnoreCase, rfReplaceAll | rfIgnoreCase};

}  // namespace

void ContestantTally::CountFailure(uint64_t index, const FuzzCase& fuzz_case, const std::string& failure) {
  ++Failures;
  if (index >= FirstIndex) return;
  FirstIndex = index;
  FirstCase = fuzz_case;
  FirstFailure = failure;
}

void ContestantTally::Merge(const ContestantTally& other) {
  Cases += other.Cases;
  Failures += other.Failures;
  if (other.FirstIndex < FirstIndex) {
    FirstIndex = other.FirstIndex;
    FirstCase = other.FirstCase;
    FirstFailure = other.FirstFailure;
  }
}

const std::string& Expectations::For(OracleKind oracle, TReplaceFlags flags) {
  // The flags index the array directly, so they must be 0 to 3. An unset optional means not yet
  // computed, which an empty string could not say, as an empty result is a valid one.
  std::optional<std::string>& slot = results_[oracle == OracleKind::kReference ? 0 : 1][flags];
  if (!slot) {
    FuzzCase with_flags = generated_;
    with_flags.Flags = flags;
    slot = ExpectedResult(oracle, with_flags);
  }
  return *slot;
}

std::optional<FlagsFailure> RunUnderEveryFlags(CaseRunner& runner, TMorvaneFunction routine, OracleKind oracle,
                                                const FuzzCase& generated, Expectations& expectations,
                                                const std::function<void(TReplaceFlags)>& before_call) {
  for (const TReplaceFlags flags : kAllFlags) {
    FuzzCase with_flags = generated;
    with_flags.Flags = flags;
    if (before_call) before_call(flags);
    const CallOutcome outcome = runner.Run(routine, with_flags, expectations.For(oracle, flags));
    if (outcome.Failed) return FlagsFailure{std::move(with_flags), outcome.Failure};
  }
  return std::nullopt;
}

}  // namespace morvane
