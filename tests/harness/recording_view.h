// A view for tests: records what the harness asked it to do.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "harness/workbench_view.h"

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

  int repaints = 0;
  int processed = 0;
  std::vector<MessageBox> message_boxes;
};
