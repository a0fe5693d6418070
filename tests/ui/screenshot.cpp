// Renders the main window after a Validate All and a Benchmark All and saves a
// screenshot to the file named by MORVANE_SCREENSHOT.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdlib>

#include "ui/main_form.h"

using namespace morvane;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const char* target = std::getenv("MORVANE_SCREENSHOT");
  TMainForm form({});
  form.show();
  QTimer::singleShot(0, &form, [&] {
    form.Model().Runs.ValidateAllButtonClick();
    form.Model().Runs.BenchmarkAllButtonClick();
    form.Repaint();
    QApplication::processEvents();
    const QPixmap shot = form.grab();
    application.exit(shot.save(target ? target : "screenshot.png") ? 0 : 1);
  });
  return application.exec();
}
