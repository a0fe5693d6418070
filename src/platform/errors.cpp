/*
 * Turns the exception in flight into an out-of-memory error or a message, and formats text and
 * system error codes for display.
 */
#include "platform/errors.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace morvane {

// The bare throw needs an exception being handled, otherwise the process terminates. Other types
// are swallowed by the inner catch-all, and the caller's handler still holds its exception.
void RethrowIfOutOfMemory() {
  try {
    throw;
  } catch (const EOutOfMemory&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (...) {
  }
}

std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

std::string EscapeControlBytes(std::string_view text, bool keep_line_ends) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char character : text) {
    // Unsigned, so UTF-8 bytes from 0x80 up pass as they are instead of comparing below 0x20.
    const auto byte = static_cast<unsigned char>(character);
    if ((byte >= 0x20 && byte != 0x7F) || (keep_line_ends && byte == '\n')) {
      escaped += character;
    } else if (byte == '\n') {
      escaped += "\\n";
    } else if (byte == '\r') {
      escaped += "\\r";
    } else if (byte == '\t') {
      escaped += "\\t";
    } else {
      char code[8];
      std::snprintf(code, sizeof(code), "\\x%02X", byte);
      escaped += code;
    }
  }
  return escaped;
}

// Code 2 with call "open" gives "System Error.  Code: 2.", then on a new line "No such file or
// directory (open)".
EOSError::EOSError(int code, const std::string& call)
    : Exception("System Error.  Code: " + std::to_string(code) + ".\n" + std::strerror(code) +
                (call.empty() ? "" : " (" + call + ")")),
      code_(code) {}

}  // namespace morvane
