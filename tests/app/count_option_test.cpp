// --count through the real program: what it refuses before anything runs,
// and a counted run of built-in and loaded contestants into the records.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/program_run.h"
#include "support/temporary_folder.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder, in which the program runs and leaves its files. folder_ must stay
// declared before dir_, since members are initialised in order of declaration and dir_ is taken
// from folder_.
class CountOption : public ::testing::Test {
 protected:
  // A given environment replaces the default, so a caller that only wants to add a setting has to
  // put kNoScreen in front itself.
  ProgramOutcome Run(const std::string& arguments, const std::string& environment = kNoScreen) const {
    return RunProgram(MORVANE_PLAIN_DELIVERABLE, arguments, dir_, environment.c_str());
  }
  bool FolderIsEmpty() const { return fs::is_empty(dir_); }

  const TemporaryFolder folder_{"morvane-count"};
  const fs::path& dir_ = folder_.Path();
};

TEST_F(CountOption, IsRefusedBeforeAnythingRunsWhenItCannotCount) {
  struct Case {
    const char* arguments;
    const char* environment;
    const char* says;
  };
  // With this PATH the valgrind command cannot be found, whether or not the machine has it. The
  // string must outlive the cases, which keep only its c_str() pointer.
  const std::string no_valgrind = std::string(kNoScreen) + " PATH=/nonexistent-morvane-path";
  // The two bad run counts break different rules: 6 is above the minimum but no multiple of 4,
  // while 0 is a multiple of 4 but below the minimum.
  const Case cases[] = {
      {"-B --count-runs 8", kNoScreen, "--count-runs goes with --count"},
      {"--count --count-runs 6", kNoScreen, "--count-runs takes a multiple of 4"},
      {"--count --count-runs 0", kNoScreen, "--count-runs takes a whole number from 4"},
      {"--count --fuzz", kNoScreen, "--count does not go with --fuzz"},
      {"-B --count --json c.json", no_valgrind.c_str(), "install the Debian package valgrind"},
  };
  for (const Case& c : cases) {
    const ProgramOutcome outcome = Run(c.arguments, c.environment);
    EXPECT_EQ(outcome.exit_code, 2) << c.arguments;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << c.arguments << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "") << c.arguments;
    // The cases share one folder, so a file left by one case makes this check fail for the later
    // ones too; the first case named is the one to look at.
    EXPECT_TRUE(FolderIsEmpty()) << c.arguments << ": something ran";
  }
}

TEST_F(CountOption, CountsBuiltInAndLoadedContestantsEachInItsOwnProcessIntoTheRecords) {
  const std::string loaded_fault = std::string(MORVANE_TEST_LIBRARY_DIR) + "/misbehaving_null_write.so";
  // The three patterns select one built-in and two loaded contestants, which gives the "of 3"
  // below. They are quoted because a shell would expand the asterisks.
  const std::string arguments = std::string("--count --count-runs 8 --only '*WEP_PAS*' --load '") +
                                MORVANE_MINIMAL_CONTESTANT + "' --only '*MIN*' --load '" + loaded_fault +
                                "' --only '*NULL_WRITE' --rows --json c.json --csv c.csv --charts charts";
  const ProgramOutcome outcome = Run(arguments);
#if defined(__SANITIZE_ADDRESS__)
  // In a sanitizer build the refusal itself is what gets tested; GTEST_SKIP then returns, so
  // nothing below runs.
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_NE(outcome.err.find("AddressSanitizer, which Valgrind cannot run"), std::string::npos) << outcome.err;
  GTEST_SKIP() << "Valgrind cannot run a program built with AddressSanitizer; the release build runs this test";
#endif
  // The status is 0 although one of the three contestants fails: a fault in a contestant is a
  // result, not an error of the run.
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  // Progress per contestant, in registry order, and a table of all three.
  for (const char* line : {"counting StringReplace_WEP_PAS_12 (1 of 3)\n", "counting StringReplace_MIN_PAS_1 (2 of 3)\n",
                           "counting StringReplace_BAD_PAS_NULL_WRITE (3 of 3)\n", "counted 3 contestants in "})
    EXPECT_NE(outcome.err.find(line), std::string::npos) << line << " in\n" << outcome.err;
  EXPECT_NE(outcome.out.find("8 runs of each half"), std::string::npos) << outcome.out;
  // The newline in front ties the name to the start of a table line, so the mention in a progress
  // or failure message does not count.
  EXPECT_NE(outcome.out.find("\nStringReplace_WEP_PAS_12 "), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("\nStringReplace_MIN_PAS_1 "), std::string::npos) << outcome.out;
  // With --count, --rows breaks the counts down by row; nothing is timed.
  EXPECT_NE(outcome.out.find("Estimated cycles per call (counted); * marks the fastest of each row."), std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.out.find("Nanoseconds per call"), std::string::npos) << outcome.out;
  // The loaded contestant's fault ended its own process only.
  EXPECT_NE(outcome.out.find("StringReplace_BAD_PAS_NULL_WRITE failed: Access violation at address (nil) during its call"),
            std::string::npos)
      << outcome.out;

  // at() throws when a key is absent, whereas [] on a const json value requires the key to exist.
  // So each key is first reached through at(), and [] is used only afterwards.
  const nlohmann::json counts = nlohmann::json::parse(ReadBytes((dir_ / "c.json").string())).at("counts");
  EXPECT_EQ(counts.at("runs"), 8);
  // Stops the test here if an entry is missing, because entries 1 and 2 are indexed below.
  ASSERT_EQ(counts.at("contestants").size(), 3u);
  const nlohmann::json& minimal = counts["contestants"][1];
  EXPECT_EQ(minimal.at("name"), "StringReplace_MIN_PAS_1");
  EXPECT_EQ(minimal.at("verdict"), "Counted");
  EXPECT_EQ(minimal.at("origin"), MORVANE_MINIMAL_CONTESTANT);
  // No exact count is expected, only that the second half takes more than the first.
  EXPECT_GT(minimal.at("counts").at("sub2").at("ir").get<uint64_t>(), minimal.at("counts").at("sub1").at("ir").get<uint64_t>());
  EXPECT_GT(minimal.at("counts").at("total").at("score").get<int>(), 0);
  // 216 rows make 215 the last valid index, used next.
  ASSERT_EQ(minimal.at("rows").size(), 216u);
  EXPECT_EQ(minimal["rows"][215].at("calls"), 2);  // 8 runs: 2 calls of each row and flag combination
  // The contestant that faulted keeps its place in the record, with a verdict in place of counts.
  EXPECT_EQ(counts["contestants"][2].at("verdict"), "Failed");
  const std::string csv = ReadBytes((dir_ / "c.csv").string());
  // The line end in front ties the match to the start of a CSV record, whose first field is empty
  // here.
  EXPECT_NE(csv.find("\r\n,count,StringReplace_MIN_PAS_1,21,"), std::string::npos) << csv;
  EXPECT_TRUE(fs::exists(dir_ / "charts" / "counts.png"));
  EXPECT_NE(outcome.out.find("charts/counts.svg\n"), std::string::npos) << outcome.out;
}

}  // namespace
}  // namespace morvane
