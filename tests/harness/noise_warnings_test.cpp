/*
 * Checks the texts that NoiseWarnings and SlowPhaseWarning build from hand-made records, so no
 * result depends on the machine that runs the tests. The NoiseWarnings tests start from conditions
 * that warn of nothing and then disturb or clear fields. The SlowPhaseWarning test alters one
 * RunRecord step by step, so each expectation depends on the assignments above it.
 */
#include "harness/noise_warnings.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The baseline has to give no warning at all. OptimisedBuild, Hypervisor and PriorityRaised are
// not set here, so their defaults must be the undisturbed values.
MachineConditions Quiet() {
  MachineConditions quiet;
  quiet.Governor = "performance";
  quiet.Boost = false;
  quiet.LoadAverage = 0.5;
  // Differs from TimingProcessor, so a message that printed one number in place of the other would
  // not match.
  quiet.Processors = 15;
  quiet.TimingProcessor = 9;
  quiet.TimingProcessorBusy = 0.01;
  return quiet;
}

TEST(NoiseWarnings, OneWarningPerDisturbanceEachSayingWhatToDo) {
  struct Case {
    const char* what;
    void (*disturb)(MachineConditions&);
    const char* says;
    const char* advice;
  };
  const Case cases[] = {
      {"sanitizer build", [](MachineConditions& c) { c.OptimisedBuild = false; }, "not the optimised build", "release"},
      {"powersave", [](MachineConditions& c) { c.Governor = "powersave"; }, "processor 9 runs the \"powersave\"", "performance"},
      {"boost", [](MachineConditions& c) { c.Boost = true; }, "boost is on", "echo 0"},
      {"hypervisor", [](MachineConditions& c) { c.Hypervisor = true; }, "hypervisor", "--repeat"},
      {"load", [](MachineConditions& c) { c.LoadAverage = 15.0; }, "load average is 15.00 for 15", "--cpu"},
      {"busy processor", [](MachineConditions& c) { c.TimingProcessorBusy = 0.5; }, "processor 9 was 50 % busy", "--cpu"},
      {"priority", [](MachineConditions& c) { c.PriorityRaised = false; }, "priority could not be raised", "CAP_SYS_NICE"},
  };
  EXPECT_TRUE(NoiseWarnings(Quiet()).empty());
  for (const Case& c : cases) {
    // A fresh copy for each row keeps disturbances from adding up, which the count of exactly one
    // warning relies on.
    MachineConditions conditions = Quiet();
    c.disturb(conditions);
    const std::vector<std::string> warnings = NoiseWarnings(conditions);
    ASSERT_EQ(warnings.size(), 1u) << c.what;
    EXPECT_NE(warnings[0].find(c.says), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(c.advice), std::string::npos) << warnings[0];
  }
}

TEST(NoiseWarnings, WhatTheSystemDoesNotExposeWarnsOfNothing) {
  MachineConditions unknown = Quiet();
  unknown.Governor.reset();
  unknown.Boost.reset();
  unknown.LoadAverage.reset();
  unknown.TimingProcessorBusy.reset();
  EXPECT_TRUE(NoiseWarnings(unknown).empty());
  unknown.TimingProcessorBusy = BUSYSHAREALARM;  // at the threshold, not above
  EXPECT_TRUE(NoiseWarnings(unknown).empty());
}

TEST(SlowPhaseWarning, SaysWhatTheProbeSawWhenItMatters) {
  RunRecord run;
  BenchmarkRecord record;
  // The warning adds both sub-benchmarks: 4 + 20 gives the 24 re-runs expected below.
  record.Sub1.Redone = 4;
  record.Sub2.Redone = 20;
  run.Benchmarks = {record};
  run.SlowPhaseShare = SLOWPHASESHAREALARM / 2;
  EXPECT_FALSE(SlowPhaseWarning(run)) << "a small share and no budget spent";
  run.SlowPhaseShare = 0.31;
  const std::optional<std::string> warning = SlowPhaseWarning(run);
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("slow phases for 31 % of the timing"), std::string::npos) << *warning;
  EXPECT_NE(warning->find("24 re-runs were redone and 0 of 2 sub-benchmarks ran out of budget"), std::string::npos)
      << *warning;
  // With the share back at zero, only the exhausted budget can cause the warning.
  run.SlowPhaseShare = 0;
  run.Benchmarks[0].Sub2.BudgetExhausted = true;
  ASSERT_TRUE(SlowPhaseWarning(run));
  EXPECT_NE(SlowPhaseWarning(run)->find("1 of 2 sub-benchmarks ran out of budget"), std::string::npos);
  // Sub2's budget is still exhausted here, so switching the guard off is what silences the
  // warning.
  run.Guard.Enabled = false;
  EXPECT_FALSE(SlowPhaseWarning(run)) << "an unguarded run has no probe";
}

}  // namespace
}  // namespace morvane
