/*
 * Sends results to one stream and progress, notices and errors to another, with one flag recording
 * whether a progress line stands on the terminal. Both the wrapped result buffer and the message
 * methods call WithoutProgressLine before they write, so their text never lands behind that line.
 * Run works through the queued calls in order until one ends the process or the queue is empty.
 */
#include "harness/console_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

namespace morvane {

namespace {

// The width of the terminal standard error writes to; 0 when it is none.
int StandardErrorColumns() {
  if (!isatty(STDERR_FILENO)) return 0;
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

// Back to the start of the line and erase it.
constexpr const char* kClearLine = "\r\033[K";

}  // namespace

ConsoleView::ConsoleView() : ConsoleView(std::cout, std::cerr, StandardErrorColumns()) {}

ConsoleView::ConsoleView(std::ostream& out, std::ostream& err, int terminal_columns)
    : err_(err), terminal_columns_(terminal_columns), output_buffer_(*this, out.rdbuf()), output_(&output_buffer_) {}

// The buffer sets up no put area, so single characters arrive here one by one. An eof argument
// writes nothing and still reports success.
ConsoleView::OutputBuffer::int_type ConsoleView::OutputBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  view_.WithoutProgressLine();
  return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize ConsoleView::OutputBuffer::xsputn(const char* text, std::streamsize count) {
  view_.WithoutProgressLine();
  return target_->sputn(text, count);
}

std::ostream& ConsoleView::WithoutProgressLine() {
  if (progress_shown_) {
    err_ << kClearLine << std::flush;
    progress_shown_ = false;
  }
  return err_;
}

void ConsoleView::ShowMessageBox(const std::string& heading, const std::string& text) {
  WithoutProgressLine() << heading << ": " << text << std::endl;
}

void ConsoleView::ShowError(const std::string& message) { WithoutProgressLine() << "Error: " << message << std::endl; }

void ConsoleView::Notice(const std::string& message) { WithoutProgressLine() << message << std::endl; }

void ConsoleView::ShowProgress(const RunProgress& progress) {
  std::string line = ProgressLine(progress);
  if (terminal_columns_ <= 0) {
    err_ << line << std::endl;
    return;
  }
  // A line longer than the terminal would wrap, and the next one could not
  // take its place.
  if (line.size() >= static_cast<size_t>(terminal_columns_)) line.resize(static_cast<size_t>(terminal_columns_) - 1);
  // With 80 columns, a line of 80 or more characters has been cut to 79, so the cursor stays on
  // the row that the next kClearLine erases.
  err_ << kClearLine << line;
  if (progress.Over) err_ << '\n';
  err_.flush();
  progress_shown_ = !progress.Over;
}

int ConsoleView::Run() {
  while (!ended_ && !queue_.empty()) {
    // Taken off the queue before it runs, so calls it posts line up behind those already waiting.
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
