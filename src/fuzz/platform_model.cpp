#include "fuzz/platform_model.h"

#include <algorithm>
#include <string_view>

#include "platform/code_page.h"

namespace morvane {

namespace {

std::string UpperCased(std::string text) {
  CharUpperBuffA(text.data(), static_cast<uint32_t>(text.size()));
  return text;
}

}  // namespace

std::string PlatformRoutineModel(const std::string& source, const std::string& pattern,
                                 const std::string& replacement, TReplaceFlags flags) {
  const bool ignore_case = flags & rfIgnoreCase;
  const std::string searched = ignore_case ? UpperCased(source) : source;
  const std::string folded_pattern = ignore_case ? UpperCased(pattern) : pattern;
  const std::string_view sought = std::string_view(folded_pattern).substr(0, folded_pattern.find('\0'));

  std::string result;
  size_t rest = 0;  // the same position in the source and in the searched text
  while (rest < source.size() && !sought.empty()) {
    const size_t zero = searched.find('\0', rest);
    const std::string_view text = std::string_view(searched).substr(rest, zero == std::string::npos ? std::string::npos : zero - rest);
    const size_t found = text.find(sought);
    if (found == std::string_view::npos) break;
    result.append(source, rest, found);
    result += replacement;
    // The full pattern length is taken out, zero byte and what follows it included.
    rest = std::min(source.size(), rest + found + pattern.size());
    if (!(flags & rfReplaceAll)) break;
  }
  if (rest < source.size()) result.append(source, rest, std::string::npos);
  return result;
}

}  // namespace morvane
