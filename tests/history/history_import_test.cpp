/*
 * Checks how saved results are read back into history records, from text result files as well as
 * JSON. Each test writes its input into a temporary folder and passes the path to ReadImportFile,
 * which returns the runs, reports doubts through the warnings vector and throws RecordError for a
 * file it refuses. RunColumnsOf and ResultColumnsOf then flatten a record into the fields that are
 * compared.
 */
#include <gtest/gtest.h>

#include "history/history_import.h"
#include "history/history_record.h"
#include "records/record.h"
#include "support/history_fixtures.h"
#include "support/temporary_folder.h"

namespace morvane {
namespace {

class HistoryImport : public TemporaryFolderTest {};

TEST_F(HistoryImport, AResultFileGivesOneRunPerBlockWithWhatTheBlockTells) {
  // The name matters as well as the content: Northwood appears nowhere in the blocks, so the CPU
  // string can come only from here.
  const std::string path = PathOf("Morvane_2.0.2_Benchmark_Northwood.txt");
  Write(path,
        "[12/22/26 10:06:42] Running \"MorvaneBV\" benchmark version 2.0.2 with compiler settings: \"O+\".\r\n"
        "OS: \"Debian 12\". CPU :\"Intel P4 (family F), 2800 MHz / Intel MMX SSE SSE2\".\r\n"
        "StringReplace_QOV_SSE2_22\t4\t100\t50\t150\r\n"
        "StringReplace_XAL_IA32_1\t0\tFailed\t9999\t9999\r\n"
        "\r\n"
        "[12/23/26 08:00:00] Running \"MorvaneBV_mimalloc\" validation version 2.0.3 with compiler settings: \"O+\".\r\n"
        "OS: \"Debian 12\". CPU :\"Intel P4 (family F), 2800 MHz / Intel MMX SSE SSE2\".\r\n"
        "StringReplace_QOV_SSE2_22\t4\t100\t50\t150\r\n"
        "StringReplace_QOV_SSE2_22\t4\tPassed\r\n"
        "StringReplace_XAL_IA32_1\t0\tFailed\r\n"
        "\r\n");
  std::vector<std::string> warnings;
  const std::vector<ImportedRun> runs = ReadImportFile(path, warnings);
  // The streamed message is evaluated only when the check fails, so front() is not reached on an
  // empty vector.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].From, path + ", block 2");
  const RunColumns benchmark = RunColumnsOf(runs[0].Record);
  EXPECT_EQ(benchmark.Kind, "benchmark");
  EXPECT_EQ(benchmark.Program, "MorvaneBV");
  EXPECT_EQ(benchmark.Version, "2.0.2");
  EXPECT_EQ(benchmark.CpuString, "Northwood");
  EXPECT_EQ(benchmark.OperatingSystem, "Debian 12");
  EXPECT_EQ(benchmark.CpuName, "Intel P4 (family F), 2800 MHz");
  // The fastest figure is the last column, 150, and the contestant marked Failed is counted but
  // not ranked.
  EXPECT_EQ(benchmark.Summary, "fastest StringReplace_QOV_SSE2_22 150, 1 failed");
  // The C locale's date and time, as a test process has them; local time.
  EXPECT_EQ(benchmark.TimeUtc.substr(0, 4), "2026") << benchmark.TimeUtc;
  const std::vector<ResultColumns> rows = ResultColumnsOf(runs[0].Record);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Score1, 100);
  EXPECT_EQ(rows[0].Total, 150);
  EXPECT_EQ(rows[1].Verdict, "Failed");
  // A validation block leaves out the Benchmark All lines the Report still held.
  const RunColumns validation = RunColumnsOf(runs[1].Record);
  EXPECT_EQ(validation.Kind, "validation");
  // The file name says 2.0.2, so the version has to come from the block's own header.
  EXPECT_EQ(validation.Version, "2.0.3");
  // Had the scored line been kept, StringReplace_QOV_SSE2_22 would appear twice in this block.
  EXPECT_EQ(validation.Summary, "1 passed, 1 failed: StringReplace_XAL_IA32_1");
  // Comparing text works because the times have a fixed width and run from year to second.
  EXPECT_LT(benchmark.TimeUtc, validation.TimeUtc);
}

TEST_F(HistoryImport, ADateInNoKnownFormatTakesTheFilesTimeAndSaysSo) {
  const std::string path = PathOf("results.txt");
  Write(path,
        "[someday noon] Running \"MorvaneBV\" benchmark version 2.0.2 with compiler settings: \"O+\".\r\n"
        "OS: \"x\". CPU :\"y / z\".\r\nA\t0\t1\t2\t3\r\n\r\n");
  std::vector<std::string> warnings;
  const std::vector<ImportedRun> runs = ReadImportFile(path, warnings);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(path + ":1: the date"), std::string::npos) << warnings[0];
  // Twenty characters is the length of a full UTC time such as 2026-01-01T00:00:00Z, so the
  // substitute has the usual form.
  EXPECT_EQ(RunColumnsOf(runs[0].Record).TimeUtc.size(), 20u);
  // results.txt has no processor part in its name, which leaves the field empty instead of failing
  // the import.
  EXPECT_EQ(RunColumnsOf(runs[0].Record).CpuString, "");
}

TEST_F(HistoryImport, AJsonRecordIsOneRunAndOtherFilesAreRefusedByName) {
  const nlohmann::ordered_json record = Json(BenchmarkInvocation("2026-01-01T00:00:00Z", "h", {{"A", 5}}));
  Write(PathOf("run.json"), record.dump(2));
  std::vector<std::string> warnings;
  const std::vector<ImportedRun> runs = ReadImportFile(PathOf("run.json"), warnings);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Record, record);
  Write(PathOf("notes.txt"), "nothing to see\n");
  Write(PathOf("future.json"), "{\"schema_version\": 99, \"runs\": []}");
  // Three grounds for refusal: text without a block, a schema version of 99, and a file that does
  // not exist.
  for (const char* name : {"notes.txt", "future.json", "missing.json"}) {
    try {
      ReadImportFile(PathOf(name), warnings);
      ADD_FAILURE() << name;
    } catch (const RecordError& error) {
      // rfind from position 0 can match only at the start, so the message must open with the path.
      EXPECT_EQ(std::string(error.what()).rfind(PathOf(name) + ": ", 0), 0u) << error.what();
    }
  }
}

}  // namespace
}  // namespace morvane
