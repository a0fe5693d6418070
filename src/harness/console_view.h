// The view of batch mode without a screen: results go to the console, queued
// calls run in a small loop of their own.
#pragma once

#include <deque>
#include <functional>
#include <iosfwd>
#include <ostream>
#include <streambuf>
#include <string>

#include "harness/workbench_view.h"

namespace morvane {

class ConsoleView : public IWorkbenchView {
 public:
  // Standard output and standard error, the latter a terminal or not.
  ConsoleView();
  // Results go to out, everything else to err. With terminal_columns > 0 err
  // is a terminal that wide: the progress is one line, rewritten in place
  // and cut to fit; with 0 each report of progress is a plain line.
  ConsoleView(std::ostream& out, std::ostream& err, int terminal_columns);

  // Where the run's own lines go (out): writing there first takes the
  // progress line off the terminal, so the lines stay as they are.
  std::ostream& Output() noexcept { return output_; }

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
  void ShowProgress(const RunProgress& progress) override;

  // Runs queued calls until one ends the process; the exit status.
  int Run();

 private:
  // Forwards to out's buffer, clearing the progress line first.
  class OutputBuffer : public std::streambuf {
   public:
    OutputBuffer(ConsoleView& view, std::streambuf* target) : view_(view), target_(target) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override { return target_->pubsync(); }

   private:
    ConsoleView& view_;
    std::streambuf* target_;
  };

  // Standard error, with the progress line taken off the terminal so that
  // what follows starts a line of its own.
  std::ostream& WithoutProgressLine();

  std::ostream& err_;
  const int terminal_columns_;
  bool progress_shown_ = false;  // a progress line stands on the terminal
  OutputBuffer output_buffer_;
  std::ostream output_;
  std::deque<std::function<void()>> queue_;
  bool ended_ = false;
  int exit_code_ = 0;
};

}  // namespace morvane
