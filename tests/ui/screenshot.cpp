// Screenshots for the documentation, into the folder MORVANE_SCREENSHOTS
// names (the current one by default): the main window during Benchmark All
// (window-running.png) and after Validate All and Benchmark All
// (screenshot.png), and the Statistics window of that run (statistics.png).
// An argument names the processor Benchmark All pins its timing to.
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>

#include "sysinfo/veltrose_cpuid.h"
#include "ui/main_form.h"
#include "ui/statistics_window.h"

using namespace morvane;

int main(int argc, char** argv) {
  // As the program starts: the processor first, for the caption and file names.
  GetCPUInfo();
  GetVeltroseTarget();
  QApplication application(argc, argv);
  const char* folder = std::getenv("MORVANE_SCREENSHOTS");
  const QString base = QString(folder ? folder : ".") + "/";
  TMainForm form({});
  if (argc > 1) form.SetTimingProcessor(std::atoi(argv[1]));
  form.show();
  bool saved = true;
  QTimer::singleShot(0, &form, [&] {
    form.Model().Runs.ValidateAllButtonClick();
    // Half-way through: the timer fires where the run takes input, between
    // two contestants.
    QTimer::singleShot(20000, &form, [&] { saved &= form.grab().save(base + "window-running.png"); });
    form.Model().Runs.BenchmarkAllButtonClick();
    form.Repaint();
    QApplication::processEvents();
    saved &= form.grab().save(base + "screenshot.png");

    form.findChild<QToolButton*>("StatisticsSpeedButton")->click();
    auto* statistics = form.findChild<TStatisticsWindow*>();
    QApplication::processEvents();
    saved &= statistics->grab().save(base + "statistics.png");
    application.exit(saved ? 0 : 1);
  });
  return application.exec();
}
