#include "harness/core/contestant_selection.h"

#include <fnmatch.h>

#include "platform/errors.h"

namespace morvane {

std::vector<int> ContestantsMatching(const ContestantRegistry& registry, const std::vector<std::string>& patterns) {
  std::vector<bool> chosen(registry.Size(), false);
  for (const std::string& pattern : patterns) {
    bool matched = false;
    for (size_t i = 0; i < registry.Size(); ++i)
      if (fnmatch(pattern.c_str(), registry[i].Name.c_str(), 0) == 0) chosen[i] = matched = true;
    if (!matched) {
      std::string names;
      for (const TContestant& contestant : registry.All()) names += "\n  " + contestant.Name;
      throw Exception("no contestant matches \"" + pattern + "\"; the contestants are:" + names);
    }
  }
  std::vector<int> indices;
  for (size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i]) indices.push_back(static_cast<int>(i));
  return indices;
}

}  // namespace morvane
