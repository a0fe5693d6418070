/*
 * Turns name patterns into registry indices. MatchContestants marks one flag per contestant, so
 * one that several patterns match is still listed once, in registry order. ContestantsMatching
 * adds the strict reading, in which a pattern without a match raises.
 */
#include "harness/core/contestant_selection.h"

#include <fnmatch.h>

#include "platform/errors.h"

namespace morvane {

// An empty pattern list gives no indices and no Unmatched, so ContestantsMatching then returns an
// empty list without raising.
ContestantMatch MatchContestants(const ContestantRegistry& registry, const std::vector<std::string>& patterns) {
  std::vector<bool> chosen(registry.Size(), false);
  ContestantMatch match;
  for (const std::string& pattern : patterns) {
    bool matched = false;
    for (size_t i = 0; i < registry.Size(); ++i)
      if (fnmatch(pattern.c_str(), registry[i].Name.c_str(), 0) == 0) chosen[i] = matched = true;
    if (!matched && !match.Unmatched) match.Unmatched = pattern;
  }
  for (size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i]) match.Indices.push_back(static_cast<int>(i));
  return match;
}

std::vector<int> ContestantsMatching(const ContestantRegistry& registry, const std::vector<std::string>& patterns) {
  ContestantMatch match = MatchContestants(registry, patterns);
  if (match.Unmatched) {
    std::string names;
    for (const TContestant& contestant : registry.All()) names += "\n  " + contestant.Name;
    throw Exception("no contestant matches \"" + *match.Unmatched + "\"; the contestants are:" + names);
  }
  return std::move(match.Indices);
}

}  // namespace morvane
