// What the harness asks of whatever shows it: the Qt window, the console of
// batch mode, or a recording view in the tests.
#pragma once

#include <functional>
#include <string>

#include "harness/run_progress.h"

namespace morvane {

class IWorkbenchView {
 public:
  virtual ~IWorkbenchView() = default;
  // Show the current state now; runs are synchronous, so nothing is shown
  // between two repaints.
  virtual void Repaint() = 0;
  // A modal message box with one OK button; returns when it is closed.
  virtual void ShowMessageBox(const std::string& heading, const std::string& text) = 0;
  // Let pending window events run (painting, above all).
  virtual void ProcessMessages() = 0;

  // Queue a call to run once the event loop runs (the window's message to itself).
  virtual void PostToSelf(std::function<void()> call) = 0;
  virtual void Show() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // End the program with the normal clean-up and this exit status.
  virtual void EndProcess(int exit_code) = 0;
  // The default error display: an error no handler dealt with.
  virtual void ShowError(const std::string& message) = 0;
  // A one-off remark about the run that is not a result (e.g. priority refused).
  virtual void Notice(const std::string& message) = 0;
  virtual void Beep() = 0;
  // Between two contestants of a run over several, never while one is
  // timed: show how far the run has come and take the user's input (a Stop,
  // a scroll). Told once before the first contestant and once, Over, when
  // the run has ended however it ended.
  virtual void ShowProgress(const RunProgress& progress) = 0;
};

}  // namespace morvane
