#include "platform/errors.h"

#include <cstring>

namespace morvane {

EOSError::EOSError(int code, const std::string& call)
    : Exception("System Error.  Code: " + std::to_string(code) + ".\n" + std::strerror(code) +
                (call.empty() ? "" : " (" + call + ")")),
      code_(code) {}

}  // namespace morvane
