#include "harness/console_view.h"

#include <iostream>

namespace morvane {

void ConsoleView::ShowMessageBox(const std::string& heading, const std::string& text) {
  std::cerr << heading << ": " << text << std::endl;
}

void ConsoleView::ShowError(const std::string& message) { std::cerr << "Error: " << message << std::endl; }

void ConsoleView::Notice(const std::string& message) { std::cerr << message << std::endl; }

int ConsoleView::Run() {
  while (!ended_ && !queue_.empty()) {
    auto call = std::move(queue_.front());
    queue_.pop_front();
    try {
      call();
    } catch (const std::exception& error) {
      ShowError(error.what());
      EndProcess(1);
    }
  }
  return exit_code_;
}

}  // namespace morvane
