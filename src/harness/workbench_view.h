// What the harness asks of whatever shows it: the Qt window, the console of
// batch mode, or a recording view in the tests.
#pragma once

#include <string>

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
};
