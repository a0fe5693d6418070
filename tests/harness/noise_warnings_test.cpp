#include "harness/noise_warnings.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

MachineConditions Quiet() {
  MachineConditions quiet;
  quiet.Governor = "performance";
  quiet.Boost = false;
  quiet.LoadAverage = 0.5;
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

}  // namespace
}  // namespace morvane
