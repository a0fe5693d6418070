/*
 * Turns the text of Callgrind's dumps into event counts and does the arithmetic on them. Lines are
 * read in order and told apart by their prefix; the events line has to come before the summary
 * line, because counts are matched to event names by position alone. Text that breaks the expected
 * form raises CallgrindOutputError with the path and, where one line is at fault, its number. The
 * folder reader sends each matching file through the same parser, so one bad dump fails the whole
 * read.
 */
#include "count/callgrind_output.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace morvane {

namespace {

// An array, not a pointer, so that sizeof less the terminator gives the prefix length when the
// name behind it is cut out.
constexpr const char kRequestTrigger[] = "desc: Trigger: Client Request: ";

// The field of each event name; Valgrind before 3.9 named the last level "2".
uint64_t* FieldOf(EventCounts& counts, const std::string& event) {
  struct Named {
    const char* Name;
    const char* OldName;
    uint64_t EventCounts::*Field;
  };
  // Pointers to members let one static table serve whichever EventCounts object is passed in.
  static const Named kEvents[] = {
      {"Ir", "Ir", &EventCounts::Ir},       {"Dr", "Dr", &EventCounts::Dr},       {"Dw", "Dw", &EventCounts::Dw},
      {"I1mr", "I1mr", &EventCounts::I1mr}, {"D1mr", "D1mr", &EventCounts::D1mr}, {"D1mw", "D1mw", &EventCounts::D1mw},
      {"ILmr", "I2mr", &EventCounts::ILmr}, {"DLmr", "D2mr", &EventCounts::DLmr}, {"DLmw", "D2mw", &EventCounts::DLmw}};
  for (const Named& named : kEvents)
    if (event == named.Name || event == named.OldName) return &(counts.*named.Field);
  // Null tells the caller to pass over the count of an event that has no field here.
  return nullptr;
}

// Splits at runs of whitespace, so blank text gives an empty vector rather than one empty word.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream stream(text);
  return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

template <typename Number>
bool WholeNumber(const std::string& word, Number& value) {
  // Parsing must use up the word: "12x" stops at the x and is refused, as is a number too large
  // for the type.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size();
}

// Searching backwards from position 0 can match at the start alone, so the rest of the line is not
// scanned.
bool StartsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

}  // namespace

EventCounts EventCounts::Less(const EventCounts& baseline) const noexcept {
  // The counts are unsigned: 5 less 7 would wrap to a huge number, so it becomes 0.
  const auto less = [](uint64_t value, uint64_t base) { return value > base ? value - base : 0; };
  return {less(Ir, baseline.Ir),     less(Dr, baseline.Dr),     less(Dw, baseline.Dw),
          less(I1mr, baseline.I1mr), less(D1mr, baseline.D1mr), less(D1mw, baseline.D1mw),
          less(ILmr, baseline.ILmr), less(DLmr, baseline.DLmr), less(DLmw, baseline.DLmw)};
}

EventCounts EventCounts::operator+(const EventCounts& other) const noexcept {
  return {Ir + other.Ir,     Dr + other.Dr,     Dw + other.Dw,     I1mr + other.I1mr, D1mr + other.D1mr,
          D1mw + other.D1mw, ILmr + other.ILmr, DLmr + other.DLmr, DLmw + other.DLmw};
}

CallgrindDump ParseCallgrindOutput(const std::string& text, const std::string& path) {
  CallgrindDump dump;
  dump.Path = path;
  std::vector<std::string> events;
  bool has_summary = false;
  std::istringstream lines(text);
  std::string line;
  // Raised before a line is looked at, so messages count from 1; still 0 after the loop means the
  // text had no line at all.
  int number = 0;
  // Builds the error and leaves the throw to the caller; number is captured by reference, so it is
  // the current line's.
  const auto fail = [&](const std::string& what) -> CallgrindOutputError {
    return CallgrindOutputError(path + ", line " + std::to_string(number) + ": " + what);
  };
  while (std::getline(lines, line)) {
    ++number;
    // The request name is taken up to the end of its line, so a carriage return left here would
    // become part of it and spoil later comparisons.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && !StartsWith(line, "# callgrind format") && !StartsWith(line, "version:"))
      throw fail("not a Callgrind output file");
    if (StartsWith(line, "events:")) {
      events = Words(line.substr(7));
      if (events.empty()) throw fail("an events line without events");
    } else if (StartsWith(line, "pid:")) {
      const std::vector<std::string> value = Words(line.substr(4));
      if (value.size() != 1 || !WholeNumber(value[0], dump.Pid)) throw fail("a pid that is no number");
    } else if (StartsWith(line, "creator:")) {
      const std::vector<std::string> creator = Words(line.substr(8));
      if (!creator.empty()) dump.Creator = creator.front();
    } else if (StartsWith(line, kRequestTrigger)) {
      dump.Request = line.substr(sizeof(kRequestTrigger) - 1);
    } else if (StartsWith(line, "summary:")) {
      if (events.empty()) throw fail("a summary before the events line");
      const std::vector<std::string> values = Words(line.substr(8));
      // Fewer counts than events are fine: with events "Ir Dr Dw", a summary of "120 30" leaves Dw
      // at 0.
      if (values.size() > events.size()) throw fail("more counts than events");
      for (size_t i = 0; i < values.size(); ++i) {
        uint64_t value = 0;
        if (!WholeNumber(values[i], value)) throw fail("a count that is no whole number: \"" + values[i] + "\"");
        // The number is checked before its event is looked up, so a malformed count fails even
        // under an event that is not kept.
        if (uint64_t* field = FieldOf(dump.Summary, events[i])) *field = value;
      }
      has_summary = true;
    }
  }
  if (number == 0) throw CallgrindOutputError(path + ": empty, not a Callgrind output file");
  if (!has_summary) throw CallgrindOutputError(path + ": no summary line");
  bool has_ir = false;
  for (const std::string& event : events) {
    has_ir = has_ir || event == "Ir";
    // Judged by the events line, not by the counts, so a run whose misses are all zero still shows
    // the simulator as on.
    dump.HasCacheEvents = dump.HasCacheEvents || event == "D1mr";
  }
  if (!has_ir) throw CallgrindOutputError(path + ": no Ir among the events");
  return dump;
}

std::vector<CallgrindDump> ReadCallgrindDumps(const std::string& folder) {
  std::vector<CallgrindDump> dumps;
  // The iteration order is unspecified, so callers must tell dumps apart by Request and not by
  // their place in the result.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || !StartsWith(entry.path().filename().string(), "callgrind.out")) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw CallgrindOutputError(entry.path().string() + ": cannot be read");
    dumps.push_back(ParseCallgrindOutput(text, entry.path().string()));
  }
  return dumps;
}

}  // namespace morvane
