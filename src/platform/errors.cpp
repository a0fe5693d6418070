#include "platform/errors.h"

#include <cstring>
#include <new>

namespace morvane {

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

EOSError::EOSError(int code, const std::string& call)
    : Exception("System Error.  Code: " + std::to_string(code) + ".\n" + std::strerror(code) +
                (call.empty() ? "" : " (" + call + ")")),
      code_(code) {}

}  // namespace morvane
