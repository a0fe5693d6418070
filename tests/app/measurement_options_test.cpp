/*
 * Checks how command-line parameters become the settings of a measurement run, and which
 * parameters are refused. Each test builds a CommandLine, passes it to ReadMeasurementSettings
 * with one shared list of processors, and then looks at the returned fields or at the UsageError
 * thrown. The tests keep no other shared state, so they can run in any order.
 */
#include "app/measurement_options.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The gap at 3 and 4 matters: the refusal test passes 3, a well-formed number that fails only
// because it is not in this list.
const std::vector<int> kAllowed{0, 1, 2, 5};

TEST(MeasurementOptions, ReadInAnyOrderBesideTheSwitches) {
  const MeasurementSettings a = ReadMeasurementSettings(CommandLine({"-B", "--repeat", "3", "--cpu", "5"}), kAllowed);
  EXPECT_EQ(a.Repeats, 3);
  EXPECT_EQ(a.Processor, 5);
  EXPECT_FALSE(a.Seed);
  const MeasurementSettings b = ReadMeasurementSettings(CommandLine({"--cpu", "5", "-b"}), kAllowed);
  EXPECT_EQ(b.Processor, 5);
  EXPECT_EQ(b.Repeats, 0);
  const MeasurementSettings c = ReadMeasurementSettings(CommandLine({"--seed=12", "/b", "--repeat=1000"}), kAllowed);
  EXPECT_EQ(c.Seed, 12u);
  EXPECT_EQ(c.Repeats, 1000);
  // With neither option given, -1 stands for no chosen processor, since 0 is itself an allowed
  // one, and 0 stands for no repeats.
  const MeasurementSettings none = ReadMeasurementSettings(CommandLine({"-V"}), kAllowed);
  EXPECT_EQ(none.Processor, -1);
  EXPECT_EQ(none.Repeats, 0);
  EXPECT_TRUE(ReadMeasurementSettings(CommandLine({"-B", "--repeat", "2", "--in-order"}), kAllowed).InOrder);
}

TEST(MeasurementOptions, TheGuardIsOnUnlessTurnedOffAndRoundRobinIsAskedFor) {
  const MeasurementSettings plain = ReadMeasurementSettings(CommandLine({"-B"}), kAllowed);
  EXPECT_TRUE(plain.Guard.Enabled);
  // Compared with a default-constructed GuardSettings, so a changed default threshold needs no
  // edit here.
  EXPECT_DOUBLE_EQ(plain.Guard.Threshold, GuardSettings().Threshold);
  EXPECT_FALSE(plain.RoundRobin);
  EXPECT_FALSE(ReadMeasurementSettings(CommandLine({"-B", "--unguarded"}), kAllowed).Guard.Enabled);
  EXPECT_DOUBLE_EQ(ReadMeasurementSettings(CommandLine({"-B", "--guard-threshold", "1.2"}), kAllowed).Guard.Threshold,
                   1.2);
  EXPECT_TRUE(ReadMeasurementSettings(CommandLine({"-B", "--round-robin", "--repeat", "3"}), kAllowed).RoundRobin);
}

TEST(MeasurementOptions, BadValuesAreUsageErrorsThatSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> parameters;
    const char* says;
  };
  // A value can fail on its form or on its range: -1 is refused as no whole number, while 3 parses
  // and is then refused against kAllowed.
  const Case cases[] = {
      {{"-B", "--cpu"}, "--cpu needs a value"},
      {{"-B", "--cpu", "x"}, "--cpu takes a whole number"},
      {{"-B", "--cpu", "-1"}, "--cpu takes a whole number"},
      {{"-B", "--cpu", "3"}, "may not run on that processor; it may run on 0 1 2 5"},
      {{"-B", "--repeat", "0"}, "--repeat takes a whole number from 1 to 1000"},
      {{"-B", "--repeat", "1001"}, "--repeat takes a whole number from 1 to 1000"},
      {{"-B", "--repeat", "2.5"}, "--repeat takes a whole number"},
      {{"--repeat", "2", "-V"}, "--repeat works with -B only"},
      {{"-B", "--seed", "4"}, "--seed works with --repeat only"},
      {{"-B", "--in-order"}, "--in-order works with --repeat only"},
      {{"-B", "--repeat", "2", "--seed", "-4"}, "--seed takes a whole number"},
      {{"-B", "--repeat", "2", "--seed", "4", "--in-order"}, "exclude each other"},
      {{"-V", "--round-robin"}, "--round-robin works with -B only"},
      {{"-B", "--guard-threshold", "0.9"}, "--guard-threshold takes a number from 1"},
      {{"-B", "--unguarded", "--guard-threshold", "1.2"}, "--guard-threshold and --unguarded exclude each other"},
  };
  for (const Case& c : cases) {
    try {
      ReadMeasurementSettings(CommandLine(c.parameters), kAllowed);
      // Reached only when nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << c.says << ": no error";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace morvane
