// A view for tests: records what the harness asked it to do.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "harness/workbench_view.h"

namespace morvane {

class RecordingView : public IWorkbenchView {
 public:
  struct MessageBox {
    std::string heading, text;
  };

  void Repaint() override { ++repaints; }
  void ShowMessageBox(const std::string& heading, const std::string& text) override {
    message_boxes.push_back({heading, text});
  }
  void ProcessMessages() override { ++processed; }
  void PostToSelf(std::function<void()> call) override { posted.push_back(std::move(call)); }
  void Show() override { shown = true; }
  void SetEnabled(bool enabled) override { enabled_changes.push_back(enabled); }
  void EndProcess(int exit_code) override { exit_codes.push_back(exit_code); }
  void ShowError(const std::string& message) override { errors.push_back(message); }
  void Notice(const std::string& message) override { notices.push_back(message); }
  void Beep() override { ++beeps; }
  void ShowProgress(const RunProgress& progress) override {
    progresses.push_back(progress);
    if (on_progress) on_progress(progress);
  }

  // Runs the queued calls as an event loop would.
  void RunPosted() {
    while (!posted.empty()) {
      auto call = std::move(posted.front());
      posted.erase(posted.begin());
      call();
    }
  }

  int repaints = 0;
  int processed = 0;
  int beeps = 0;
  bool shown = false;
  std::vector<MessageBox> message_boxes;
  std::vector<std::function<void()>> posted;
  std::vector<bool> enabled_changes;
  std::vector<int> exit_codes;
  std::vector<std::string> errors;
  std::vector<std::string> notices;
  std::vector<RunProgress> progresses;
  // Runs after each progress is recorded: where a test stands in for the user.
  std::function<void(const RunProgress&)> on_progress;
};

}  // namespace morvane
