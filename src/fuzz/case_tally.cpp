#include "fuzz/case_tally.h"

namespace morvane {

namespace {

constexpr TReplaceFlags kAllFlags[] = {0, rfReplaceAll, rfIgnoreCase, rfReplaceAll | rfIgnoreCase};

}  // namespace

void TTally::CountFailure(uint64_t index, const TFuzzCase& fuzz_case, const std::string& failure) {
  ++Failures;
  if (index >= FirstIndex) return;
  FirstIndex = index;
  FirstCase = fuzz_case;
  FirstFailure = failure;
}

void TTally::Merge(const TTally& other) {
  Cases += other.Cases;
  Failures += other.Failures;
  if (other.FirstIndex < FirstIndex) {
    FirstIndex = other.FirstIndex;
    FirstCase = other.FirstCase;
    FirstFailure = other.FirstFailure;
  }
}

const std::string& TExpectations::For(TOracle oracle, TReplaceFlags flags) {
  std::optional<std::string>& slot = results_[oracle == TOracle::kReference ? 0 : 1][flags];
  if (!slot) {
    TFuzzCase with_flags = generated_;
    with_flags.Flags = flags;
    slot = ExpectedResult(oracle, with_flags);
  }
  return *slot;
}

std::optional<TFlagsFailure> RunUnderEveryFlags(TCaseRunner& runner, TMorvaneFunction routine, TOracle oracle,
                                                const TFuzzCase& generated, TExpectations& expectations,
                                                const std::function<void(TReplaceFlags)>& before_call) {
  for (const TReplaceFlags flags : kAllFlags) {
    TFuzzCase with_flags = generated;
    with_flags.Flags = flags;
    if (before_call) before_call(flags);
    const TCallOutcome outcome = runner.Run(routine, with_flags, expectations.For(oracle, flags));
    if (outcome.Failed) return TFlagsFailure{std::move(with_flags), outcome.Failure};
  }
  return std::nullopt;
}

}  // namespace morvane
