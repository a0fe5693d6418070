// Batch mode's console: the progress on standard error, one line rewritten
// in place on a terminal and plain lines otherwise, while standard output
// gets exactly the run's lines.
#include "harness/console_view.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness/workbench.h"
#include "support/temporary_folder.h"
#include "support/test_contestants.h"

namespace morvane {

namespace {

constexpr const char* kClear = "\r\033[K";

RunProgress Progress(int done, int total, const std::string& next, bool over = false) {
  RunProgress progress;
  progress.Run = "Benchmark All";
  progress.Done = done;
  progress.Total = total;
  progress.Current = next;
  progress.ElapsedSeconds = 12.4;
  progress.SecondsLeft = over ? 0 : 75;
  progress.Over = over;
  return progress;
}

TEST(ProgressLine, SaysWhatRunsHowManyAreLeftAndTheTimes) {
  EXPECT_EQ(ProgressLine(Progress(5, 21, "StringReplace_QOV_SSE_12")),
            "Benchmark All 5/21: StringReplace_QOV_SSE_12 runs, 16 left; 0:12 elapsed, about 1:15 to go");
  RunProgress unknown = Progress(0, 21, "StringReplace_RTL_PAS_1 (warm-up)");
  unknown.SecondsLeft = -1;
  EXPECT_EQ(ProgressLine(unknown), "Benchmark All 0/21: StringReplace_RTL_PAS_1 (warm-up) runs, 21 left; 0:12 elapsed");
  EXPECT_EQ(ProgressLine(Progress(21, 21, "", true)), "Benchmark All 21/21 done in 0:12");
}

TEST(FormatDuration, IsMinutesAndSecondsAndHoursWhenThereAreAny) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {7.4, "0:07"}, {59.6, "1:00"}, {754, "12:34"}, {3723, "1:02:03"}, {-3, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(ConsoleView, WithoutATerminalEachProgressIsAPlainLine) {
  std::ostringstream out, err;
  ConsoleView view(out, err, 0);
  view.ShowProgress(Progress(0, 2, "A"));
  view.Output() << "A\t0\tPassed" << std::endl;
  view.ShowProgress(Progress(1, 2, "B"));
  view.ShowProgress(Progress(2, 2, "", true));
  EXPECT_EQ(out.str(), "A\t0\tPassed\n");
  EXPECT_EQ(err.str(), ProgressLine(Progress(0, 2, "A")) + "\n" + ProgressLine(Progress(1, 2, "B")) + "\n" +
                           ProgressLine(Progress(2, 2, "", true)) + "\n");
}

// On a terminal the progress line stands until something else is written:
// a line of the run or a notice takes it off first, the next report of
// progress puts it back, and the end leaves the last report on a line of its
// own. Both streams go to one screen here, so the order shows.
TEST(ConsoleView, OnATerminalTheProgressIsOneLineThatGivesWayToOtherOutput) {
  std::ostringstream screen;
  ConsoleView view(screen, screen, 200);
  const std::string first = ProgressLine(Progress(0, 2, "A")), second = ProgressLine(Progress(1, 2, "B"));
  view.ShowProgress(Progress(0, 2, "A"));
  EXPECT_EQ(screen.str(), kClear + first);
  view.Output() << "A\t0\tPassed" << std::endl;
  view.ShowProgress(Progress(1, 2, "B"));
  view.Notice("unstable: B");
  view.Output() << "B\t0\tPassed\n";
  view.ShowProgress(Progress(2, 2, "", true));
  view.Notice("after the run");
  EXPECT_EQ(screen.str(), kClear + first + kClear + "A\t0\tPassed\n" + kClear + second + kClear + "unstable: B\n" +
                              "B\t0\tPassed\n" + kClear + ProgressLine(Progress(2, 2, "", true)) + "\nafter the run\n");
}

TEST(ConsoleView, OnATerminalALongProgressLineIsCutToItsWidth) {
  std::ostringstream out, err;
  ConsoleView view(out, err, 30);
  view.ShowProgress(Progress(3, 21, "StringReplace_QOV_SSE2_22"));
  EXPECT_EQ(err.str(), kClear + ProgressLine(Progress(3, 21, "StringReplace_QOV_SSE2_22")).substr(0, 29));
}

// A whole -V through the console on a terminal: standard output holds the
// Report lines and the path, nothing else.
TEST(ConsoleView, ABatchRunPrintsExactlyItsLinesOnStandardOutput) {
  const TemporaryCurrentDirectory here("morvane-console");
  std::ostringstream out, err;
  ConsoleView view(out, err, 120);
  Workbench workbench(view, ContestantRegistry({PlatformRoutine(), Correct(), Wrong()}));
  workbench.Runs.BatchOutput = &view.Output();
  workbench.FormCreate({"-V"});
  ASSERT_EQ(view.Run(), 0);
  std::string expected;
  for (const std::string& line : workbench.Window.Report.Lines()) expected += line + "\n";
  expected += workbench.Files.LastResultFilePath + "\n";
  EXPECT_EQ(out.str(), expected);
  EXPECT_NE(err.str().find(kClear + std::string("Validate All 2/3: ") + Wrong().Name + " runs, 1 left; "),
            std::string::npos)
      << err.str();
  const size_t end = err.str().rfind(kClear + std::string("Validate All 3/3 done in "));
  ASSERT_NE(end, std::string::npos) << err.str();
  EXPECT_EQ(err.str().find('\n', end), err.str().size() - 1) << "the last report ends the line, and nothing follows";
}

}  // namespace

}  // namespace morvane
