// What batch mode says about a contestant that fails: one line on standard
// error per failed validation, failed benchmark or wrong benchmark result,
// the same in the JSON record, and --fail-on-invalid's exit status. Loaded
// contestants run in a process of their own, so their failing case comes
// back from there.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/text_file.h"
#include "support/program_run.h"
#include "support/temporary_folder.h"

namespace morvane {

namespace {

// For example, "null_write" gives misbehaving_null_write.so in the test library folder.
std::string TestLibrary(const std::string& name) {
  return std::string(MORVANE_TEST_LIBRARY_DIR) + "/misbehaving_" + name + ".so";
}

// Each test runs the program in a folder of its own and reads back what it printed and recorded.
// The helpers report a missing or doubled entry as a test failure themselves, so the tests can use
// their results directly.
class FailureReport : public ::testing::Test {
 protected:
  ProgramOutcome Run(const std::string& arguments) const {
    return RunProgram(MORVANE_PLAIN_DELIVERABLE, arguments, folder_.Path());
  }
  // Looks in the last run of the record only and returns a copy, since the parsed record ends with
  // the call. If the name is absent, the test is marked as failed and the result is a null value.
  nlohmann::json Contestant(const std::string& record_file, const std::string& name) const {
    const nlohmann::json record = nlohmann::json::parse(ReadBytes(folder_.Path() / record_file));
    for (const nlohmann::json& contestant : record["runs"].back()["contestants"])
      if (contestant["name"] == name) return contestant;
    ADD_FAILURE() << name << " is not in " << record_file;
    return {};
  }
  // Counts only text that ends in a newline: "a\nb" gives just "a", and "a\n\n" gives "a" and an
  // empty line. A carriage return before the newline stays in the line.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }
  // Finds the line that starts with the name followed by " failed" and expects exactly one. Lines
  // such as "failed validation: <name>" or "<name>: wrong result" do not match. With none the
  // result is empty; with two it is the later one.
  static std::string LineAbout(const std::string& err, const std::string& name) {
    std::string found;
    for (const std::string& line : Lines(err))
      if (line.rfind(name + " failed", 0) == 0) {
        EXPECT_TRUE(found.empty()) << "two lines about " << name << ":\n" << err;
        found = line;
      }
    EXPECT_FALSE(found.empty()) << "no line about " << name << ":\n" << err;
    return found;
  }

  const TemporaryFolder folder_{"morvane-failure-report"};
};

// Keep wrong_result first: the validation test reads the first CSV line after the header as that
// contestant's.
const char* const kLibraries[] = {"wrong_result", "null_write", "loop_forever", "foreign_block"};

// The result starts with a space, so it can be appended directly to a switch such as "-V". The
// time limit of 1 s keeps loop_forever from holding up the run, and its value reappears in the
// expected message.
std::string LoadAll() {
  std::string arguments;
  for (const char* library : kLibraries) arguments += " --load '" + TestLibrary(library) + "'";
  return arguments + " --only 'StringReplace_BAD_*' --time-limit 1";
}

TEST_F(FailureReport, EachFailedValidationGetsOneLineAndTheRecordTheSameCase) {
  const ProgramOutcome outcome = Run("-V" + LoadAll() + " --json v.json --csv v.csv");
  // Failed validations alone leave the status at 0; only --fail-on-invalid changes that.
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(Lines(outcome.out).size(), 5u) << outcome.out;  // four Report lines and the file's path

  // The numbers add up: 2523 + 2 + 2523 + 2 = 5050 bytes. The actual text equals the source, so
  // this routine replaced nothing. Long repeats are written as a product, which keeps the line
  // readable.
  EXPECT_EQ(LineAbout(outcome.err, "StringReplace_BAD_PAS_WRONG_RESULT"),
            "StringReplace_BAD_PAS_WRONG_RESULT failed check 2 (two matches in a 5050-byte source with replace all: "
            "copy everything around the matches): source \"A\" * 2523 + \"FF\" + \"A\" * 2523 + \"FF\", pattern "
            "\"FF\", replacement \"XX\", flags 1 (replace all): expected \"A\" * 2523 + \"XX\" + \"A\" * 2523 + "
            "\"XX\", actual \"A\" * 2523 + \"FF\" + \"A\" * 2523 + \"FF\"");
  // A fault or a hang ends the process that ran the routine; the check under
  // way is named all the same.
  const std::string null_write = LineAbout(outcome.err, "StringReplace_BAD_PAS_NULL_WRITE");
  // Only the start of the line and the cause are compared here, not the case between them.
  EXPECT_EQ(null_write.rfind("StringReplace_BAD_PAS_NULL_WRITE failed check 1 (", 0), 0u) << null_write;
  EXPECT_NE(null_write.find("Access violation at address (nil) during its call"), std::string::npos) << null_write;
  const std::string loop = LineAbout(outcome.err, "StringReplace_BAD_PAS_LOOP_FOREVER");
  EXPECT_EQ(loop.rfind("StringReplace_BAD_PAS_LOOP_FOREVER failed check 1 (", 0), 0u) << loop;
  EXPECT_NE(loop.find("did not finish within the time limit of 1 s (--time-limit)"), std::string::npos) << loop;
  const std::string foreign = LineAbout(outcome.err, "StringReplace_BAD_PAS_FOREIGN_BLOCK");
  EXPECT_EQ(foreign.rfind("StringReplace_BAD_PAS_FOREIGN_BLOCK failed check 1 (", 0), 0u) << foreign;
  // Pattern and replacement are equal, so a correct result has the same text as the source. What
  // fails is the ownership of the returned block, not its content.
  EXPECT_NE(foreign.find("source \"hhab\" + \"h\" * 251, pattern \"ab\", replacement \"ab\", flags 1 (replace all): "
                         "returned a string the host did not allocate"),
            std::string::npos)
      << foreign;

  // The record holds the texts in the same quoted notation as the message, hence the escaped
  // quotes.
  const nlohmann::json wrong = Contestant("v.json", "StringReplace_BAD_PAS_WRONG_RESULT")["failing_case"];
  EXPECT_EQ(wrong["source"], "\"A\" * 2523 + \"FF\" + \"A\" * 2523 + \"FF\"");
  EXPECT_EQ(wrong["flags"], 1);
  EXPECT_EQ(wrong["expected"], "\"A\" * 2523 + \"XX\" + \"A\" * 2523 + \"XX\"");
  EXPECT_EQ(wrong["actual"], "\"A\" * 2523 + \"FF\" + \"A\" * 2523 + \"FF\"");
  // A wrong result has an actual text and no fault; for the foreign block below it is the other
  // way round.
  EXPECT_TRUE(wrong["fault"].is_null());
  const nlohmann::json foreign_case = Contestant("v.json", "StringReplace_BAD_PAS_FOREIGN_BLOCK")["failing_case"];
  EXPECT_EQ(foreign_case["pattern"], "\"ab\"");
  EXPECT_TRUE(foreign_case["actual"].is_null());
  EXPECT_NE(foreign_case["fault"].get<std::string>().find("did not allocate"), std::string::npos);

  const std::vector<std::string> csv = Lines(ReadBytes(folder_.Path() / "v.csv"));
  // One header and four contestants.
  ASSERT_EQ(csv.size(), 5u);
  EXPECT_NE(csv[0].find(",failing_case.source,failing_case.pattern,failing_case.replacement,failing_case.flags,"),
            std::string::npos)
      << csv[0];
  // CSV doubles the quotes inside a field and then encloses the field in quotes, so the text "FF",
  // quotes included, becomes """FF""".
  EXPECT_NE(csv[1].find(",\"\"\"FF\"\"\",\"\"\"XX\"\"\",1,"), std::string::npos) << csv[1];  // pattern, replacement, flags
}

TEST_F(FailureReport, FailOnInvalidExitsWithOneForAFailureButThePlatformRoutines) {
  // StringReplace_RTL_PAS_1 takes part in both runs, so the only difference that can turn the
  // status to 1 is the loaded library's failure.
  const ProgramOutcome failed = Run("-V --fail-on-invalid --load '" + TestLibrary("wrong_result") +
                                    "' --only StringReplace_RTL_PAS_1 --only 'StringReplace_BAD_*'");
  EXPECT_EQ(failed.exit_code, 1) << failed.err;
  // The newline right after the name shows that no further contestant is listed behind it.
  EXPECT_NE(failed.err.find("failed validation: StringReplace_BAD_PAS_WRONG_RESULT\n"), std::string::npos)
      << failed.err;
  const ProgramOutcome passed = Run("-V --fail-on-invalid --only StringReplace_RTL_PAS_1 --only StringReplace_REF_PAS_1");
  EXPECT_EQ(passed.exit_code, 0) << passed.err;
  // Shows that the platform routine did fail in this run, so the status 0 comes from the exception
  // made for it and not from a pass.
  EXPECT_NE(passed.err.find("StringReplace_RTL_PAS_1 failed check 3"), std::string::npos) << passed.err;
}

TEST_F(FailureReport, AWrongBenchmarkResultKeepsItsLineAndIsSaid) {
  const ProgramOutcome outcome =
      Run("-B --load '" + TestLibrary("wrong_result") + "' --only 'StringReplace_BAD_*' --json b.json");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::vector<std::string> lines = Lines(outcome.out);
  // One Report line and the file's path.
  ASSERT_EQ(lines.size(), 2u) << outcome.out;
  EXPECT_EQ(lines[0].rfind("StringReplace_BAD_PAS_WRONG_RESULT\t", 0), 0u);
  // Four tabs separate five cells, the same shape as the line of a correct contestant.
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '\t'), 4) << lines[0];
  EXPECT_EQ(lines[0].find("Failed"), std::string::npos) << lines[0];
  // Row 1 is "a" for "a" by "": the source comes back unchanged.
  EXPECT_NE(outcome.err.find("StringReplace_BAD_PAS_WRONG_RESULT: wrong result on row 1 (flags 0)\n"),
            std::string::npos)
      << outcome.err;
  const nlohmann::json wrong = Contestant("b.json", "StringReplace_BAD_PAS_WRONG_RESULT");
  // The contestant counts as measured even though its result was wrong; only verified tells the
  // two apart. The row and flags are the same numbers as in the message.
  EXPECT_EQ(wrong["verdict"], "Measured");
  EXPECT_EQ(wrong["verified"], false);
  EXPECT_EQ(wrong["wrong_row"], 1);
  EXPECT_EQ(wrong["wrong_flags"], 0);
}

TEST_F(FailureReport, AFailedBenchmarkSaysWhyBesideItsLine) {
  const ProgramOutcome outcome = Run("-B --load '" + TestLibrary("null_write") + "' --only 'StringReplace_BAD_*'");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::vector<std::string> lines = Lines(outcome.out);
  ASSERT_EQ(lines.size(), 2u) << outcome.out;
  EXPECT_EQ(lines[0].find("StringReplace_BAD_PAS_NULL_WRITE\t"), 0u) << lines[0];
  // A contestant that cannot finish still gets a line, with "Failed" and 9999 where scores would
  // stand.
  EXPECT_NE(lines[0].find("\tFailed\t9999\t9999"), std::string::npos) << lines[0];
  // The message names the benchmark where a validation failure would name its check.
  EXPECT_EQ(
      LineAbout(outcome.err, "StringReplace_BAD_PAS_NULL_WRITE"),
      "StringReplace_BAD_PAS_NULL_WRITE failed during its benchmark: Access violation at address (nil) during its "
      "call");
}

}  // namespace

}  // namespace morvane
