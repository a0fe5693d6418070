// Running out of memory is the machine's condition: it stops a run over all
// contestants, leaves the result file alone and is reported as such, never as
// a contestant's "Failed".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>

#include "contestants/reference/reference.h"
#include "harness/workbench/workbench.h"
#include "platform/errors.h"
#include "support/recording_view.h"
#include "support/temporary_folder.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Fits the same registry slot as StringReplaceRef but leaves by exception before it touches the
// result, as a contestant whose allocation fails would.
void RunsOutOfMemory(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString&) {
  throw std::bad_alloc();
}

TEST(RethrowIfOutOfMemory, PassesOnlyFailedAllocationsOn) {
  // The auto parameter keeps the argument's own type, so the throw raises exactly that.
  // RethrowIfOutOfMemory has to be called while the exception is being handled: what it throws
  // lands in the outer catch, and when it returns, the inner handler can still describe the
  // original.
  const auto through = [](auto thrown) {
    try {
      try {
        throw thrown;
      } catch (...) {
        RethrowIfOutOfMemory();
        return std::string("kept: ") + CurrentExceptionMessage();
      }
    } catch (const EOutOfMemory& error) {
      return std::string("passed on: ") + error.what();
    }
  };
  EXPECT_EQ(through(std::bad_alloc()), "passed on: Out of memory");
  EXPECT_EQ(through(EOutOfMemory()), "passed on: Out of memory");
  EXPECT_EQ(through(Exception("a contestant's own")), "kept: a contestant's own");
  EXPECT_EQ(through(42), "kept: unknown exception");
}

class OutOfMemory : public ::testing::TestWithParam<bool> {
 protected:
  TemporaryCurrentDirectory current_{"morvane-oom"};
};

TEST_P(OutOfMemory, StopsTheRunLeavesTheFileAndEndsBatchModeWithAnError) {
  const bool benchmark = GetParam();
  RecordingView view;
  // Greedy sits between two working contestants, so the run already has one behind it and one
  // still ahead when the allocation fails.
  Workbench workbench(view, ContestantRegistry({{"Reference", StringReplaceRef, "portable", ""},
                                                {"Greedy", RunsOutOfMemory, "portable", ""},
                                                {"After", StringReplaceRef, "portable", "x"}}));
  workbench.FormCreate({benchmark ? "-B" : "-V"});
  workbench.Benchmark.NoOfRuns = 2;
  const std::string file = benchmark ? workbench.Files.FBenchmarkFileName : workbench.Files.FValidationFileName;
  // The name exists only after FormCreate, and the block must be on disk before RunPosted. The
  // unnamed stream closes at the end of this statement, which flushes it; binary mode keeps each
  // \r\n as written.
  std::ofstream(file, std::ios::binary) << "earlier block\r\n\r\n";
  view.RunPosted();
  // One exit code in the vector means batch mode asked to end exactly once, with 1.
  ASSERT_EQ(view.exit_codes, std::vector<int>{1});
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_NE(view.errors[0].find("Out of memory"), std::string::npos) << view.errors[0];
  EXPECT_NE(view.errors[0].find("Greedy"), std::string::npos) << view.errors[0];
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier block\r\n\r\n");
  for (const std::string& line : workbench.Window.Report.Lines())
    EXPECT_EQ(line.find("Greedy"), std::string::npos) << "reported as the contestant's: " << line;
  EXPECT_TRUE(workbench.Runs.CompletedRuns().empty());
}

// Bool() yields false and true, so the body runs once with -V and once with -B.
INSTANTIATE_TEST_SUITE_P(ValidateAndBenchmarkAll, OutOfMemory, ::testing::Bool());

}  // namespace
}  // namespace morvane
