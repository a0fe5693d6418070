// The exceptions of the runtime layer: a general exception carrying a plain
// message, which is how every failure of the program is reported.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

// Called inside a catch-all: an allocation that failed (std::bad_alloc or
// EOutOfMemory) goes on as EOutOfMemory, anything else is left to the caller.
// Running out of memory is the machine's condition, never a verdict on the
// code that happened to ask for the memory.
void RethrowIfOutOfMemory();
// Called inside a catch-all: the message of the exception being handled.
std::string CurrentExceptionMessage();

// The text with its control bytes (below 0x20, and 0x7F) written as \n, \r,
// \t or \xHH, so that a name or a program's output cannot move the cursor,
// clear a terminal or start a line of its own in a message. keep_line_ends
// leaves line feeds as they are, for output shown as lines.
std::string EscapeControlBytes(std::string_view text, bool keep_line_ends = false);

// An operating-system call failed: its error code and the system's message.
class EOSError : public Exception {
 public:
  EOSError(int code, const std::string& call);
  int Code() const noexcept { return code_; }

 private:
  int code_;
};

}  // namespace morvane
