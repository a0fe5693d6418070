#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace morvane {

namespace {

const LongOption kLongOptions[] = {
    {"help", nullptr, "this text (also -h and /?)"},
    {"version", nullptr, "program name, version and memory manager"},
    {"load", "LIB.so", "add the contestants of a shared library after the built-ins (repeatable)"},
    {"only", "PATTERN", "-V and -B run only contestants whose names match (shell pattern, repeatable)"},
    {"time-limit", "SECONDS", "longest validation or benchmark of a loaded contestant (default 60)"},
};

const LongOption* Find(const std::string& name) {
  for (const LongOption& option : kLongOptions)
    if (name == option.Name) return &option;
  return nullptr;
}

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::span<const LongOption> KnownLongOptions() { return kLongOptions; }

CommandLine::CommandLine(std::vector<std::string> parameters) : parameters_(std::move(parameters)) {
  for (size_t i = 0; i < parameters_.size(); ++i) {
    const std::string& parameter = parameters_[i];
    if (parameter.size() < 3 || parameter.compare(0, 2, "--") != 0) continue;
    const size_t equals = parameter.find('=');
    const std::string name = parameter.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const LongOption* option = Find(name);
    if (!option) {
      unknown_.push_back(parameter);
      continue;
    }
    std::vector<std::string>& values = values_[name];
    if (!option->Argument) {
      if (equals != std::string::npos) throw UsageError("--" + name + " takes no value");
      continue;
    }
    if (equals != std::string::npos) {
      values.push_back(parameter.substr(equals + 1));
    } else if (i + 1 < parameters_.size()) {
      values.push_back(parameters_[++i]);
    } else {
      throw UsageError("--" + name + " needs a value (" + option->Argument + ")");
    }
  }
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? std::vector<std::string>() : found->second;
}

std::string CommandLine::Value(const std::string& name, const std::string& fallback) const {
  const auto found = values_.find(name);
  return found == values_.end() || found->second.empty() ? fallback : found->second.back();
}

long long CommandLine::Number(const std::string& name, long long min, long long max, long long fallback) const {
  if (!Has(name)) return fallback;
  const std::string text = Value(name);
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || value < min || value > max)
    throw UsageError("--" + name + " takes a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not \"" + text + "\"");
  return value;
}

std::string NearestLongOption(const std::string& unknown) {
  std::string word = unknown.substr(0, unknown.find('='));
  if (word.compare(0, 2, "--") == 0) word = word.substr(2);
  std::string nearest;
  size_t best = std::max<size_t>(2, word.size() / 3) + 1;  // further than this is no typo
  for (const LongOption& option : kLongOptions) {
    const size_t distance = EditDistance(word, option.Name);
    if (distance < best) {
      best = distance;
      nearest = std::string("--") + option.Name;
    }
  }
  return nearest;
}

std::string LongOptionsHelp() {
  std::string text;
  for (const LongOption& option : kLongOptions) {
    std::string left = std::string("  --") + option.Name + (option.Argument ? std::string(" ") + option.Argument : "");
    if (left.size() < 24) left.resize(24, ' ');
    text += left + " " + option.Help + "\n";
  }
  return text;
}

}  // namespace morvane
