// The view of batch mode without a screen: results go to the console, queued
// calls run in a small loop of their own.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "harness/workbench_view.h"

namespace morvane {

class ConsoleView : public IWorkbenchView {
 public:
  void Repaint() override {}
  void ShowMessageBox(const std::string& heading, const std::string& text) override;
  void ProcessMessages() override {}
  void PostToSelf(std::function<void()> call) override { queue_.push_back(std::move(call)); }
  void Show() override {}
  void SetEnabled(bool) override {}
  void EndProcess(int exit_code) override {
    exit_code_ = exit_code;
    ended_ = true;
  }
  void ShowError(const std::string& message) override;
  void Notice(const std::string& message) override;
  void Beep() override {}

  // Runs queued calls until one ends the process; the exit status.
  int Run();

 private:
  std::deque<std::function<void()>> queue_;
  bool ended_ = false;
  int exit_code_ = 0;
};

}  // namespace morvane
