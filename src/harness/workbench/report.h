// The Report: the ordered result lines shown in the report pane. A line holds
// no line break; its cells are separated by single tab characters.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace morvane {

class TReport {
 public:
  int Count() const noexcept { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const { return lines_.at(static_cast<size_t>(index)); }
  void Add(std::string line) {
    lines_.push_back(std::move(line));
    if (OnLineAdded) OnLineAdded(lines_.back());
  }
  void Exchange(int first, int second) { std::swap(lines_.at(static_cast<size_t>(first)), lines_.at(static_cast<size_t>(second))); }
  void Delete(int index) { lines_.erase(lines_.begin() + index); }
  void Clear() noexcept { lines_.clear(); }
  const std::vector<std::string>& Lines() const noexcept { return lines_; }

 // Told of every appended line as it arrives (batch mode prints them).
  std::function<void(const std::string&)> OnLineAdded;

 private:
  std::vector<std::string> lines_;
};

}  // namespace morvane
