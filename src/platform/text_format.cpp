/*
 * Measures the formatted text first, then writes it into a string of that size.
 */
#include "platform/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace morvane {

std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  // Measuring uses up its list, so it gets a copy.
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The size excludes the terminator: "abc" has length 3 but needs 4. A negative length, an error,
  // yields an empty string.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace morvane
