/*
 * Counts the instructions of contestants' calls under Callgrind and names the dumps so they can be
 * matched up again. RunCountChild hands each chosen contestant to CountCalls with a collector that
 * toggles Callgrind and dumps each section under a DumpName. Built-in contestants run in this
 * process, loaded ones in a process of their own, and both end as one line on the output stream.
 * ParseDumpName turns a dump's name back into contestant and section, so it must change together
 * with DumpName.
 */
#include "count/counted_calls.h"

#include <valgrind/callgrind.h>

#include <ostream>
#include <cstring>
#include <sstream>

#include "harness/loaded/isolated_run.h"
#include "harness/measure/row_timing.h"
#include "harness/validate/validation.h"
#include "platform/fault_guard.h"
#include "platform/runtime.h"

namespace morvane {

namespace {

constexpr const char kDumpPrefix[] = "morvane";
// Between the section and the contestant's name; no section's words hold it.
constexpr const char kNameSeparator[] = " of ";

const char* KindName(CountSection::TKind kind) {
  switch (kind) {
    case CountSection::TKind::Sub1:
      return "sub1";
    case CountSection::TKind::Sub2:
      return "sub2";
    case CountSection::TKind::Row:
      break;
  }
  return "row";
}

// Callgrind's client requests. The flag is set before collection goes on and
// cleared after it goes off, so it is not counted.
class CallgrindCollector {
 public:
  void On() noexcept {
    on_ = true;
    // The request flips the collection state rather than setting it, so On and Off must strictly
    // alternate, starting with collection off. A second On in a row would stop the counting.
    CALLGRIND_TOGGLE_COLLECT;
  }
  void Off() noexcept {
    CALLGRIND_TOGGLE_COLLECT;
    on_ = false;
  }
  bool IsOn() const noexcept { return on_; }
  void Zero() noexcept { CALLGRIND_ZERO_STATS; }
  void Dump(const std::string& name) noexcept { CALLGRIND_DUMP_STATS_AT(name.c_str()); }

 private:
  bool on_ = false;
};

// A reason on one line of the child's report.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

// The baseline shared by all rows uses the plural, "morvane rows baseline of NAME", which keeps it
// apart from a single row's section.
std::string DumpName(const std::string& contestant, const CountSection& section) {
  std::string name = std::string(kDumpPrefix) + " " + KindName(section.Kind);
  if (section.Kind == CountSection::TKind::Row)
    name += section.Baseline ? "s baseline"
                             : " " + std::to_string(section.Row) + " flags " + std::to_string(section.Flags);
  else if (section.Baseline)
    name += " baseline";
  return name + kNameSeparator + contestant;
}

std::optional<std::pair<std::string, CountSection>> ParseDumpName(const std::string& name) {
  // The first separator ends the section, so a contestant's name may hold " of " itself: "morvane
  // sub1 of A of B" gives the name "A of B".
  const size_t separator = name.find(kNameSeparator);
  if (separator == std::string::npos || separator + std::strlen(kNameSeparator) == name.size()) return std::nullopt;
  std::istringstream words(name.substr(0, separator));
  std::string prefix, kind, extra;
  if (!(words >> prefix >> kind) || prefix != kDumpPrefix) return std::nullopt;
  CountSection section;
  if (kind == "sub1" || kind == "sub2") {
    section.Kind = kind == "sub1" ? CountSection::TKind::Sub1 : CountSection::TKind::Sub2;
    if (words >> extra) {
      if (extra != "baseline") return std::nullopt;
      section.Baseline = true;
    }
  } else if (kind == "rows") {
    section.Kind = CountSection::TKind::Row;
    // Row and Flags keep their -1 here, so the section equals the one CountCalls dumped.
    if (!(words >> extra) || extra != "baseline") return std::nullopt;
    section.Baseline = true;
  } else if (kind == "row") {
    section.Kind = CountSection::TKind::Row;
    std::string flags_word;
    if (!(words >> section.Row >> flags_word >> section.Flags) || flags_word != "flags" || section.Row < 0 ||
        section.Row >= BENCHMARKTESTNOMAX || section.Flags < 0 || section.Flags > 3)
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Leftover words mean another kind of name, such as "morvane sub1 baseline x of NAME".
  if (words >> extra) return std::nullopt;
  return std::pair{name.substr(separator + std::strlen(kNameSeparator)), section};
}

void NoReplace(const ByteString&, const ByteString&, const ByteString&, TReplaceFlags, ByteString&) {}

// Valgrind's macro gives the nesting depth, 0 on the bare processor and possibly above 1, hence
// the comparison.
bool RunningOnValgrind() noexcept { return RUNNING_ON_VALGRIND != 0; }

void RunCountChild(const ContestantRegistry& registry, const std::vector<int>& indices, const CountPlan& plan,
                   double loaded_time_limit_seconds, std::ostream& out) {
  InstallFaultGuard();
  const std::vector<TTestSet> rows = BenchmarkRowsAsCreated();
  for (const int index : indices) {
    const TContestant& contestant = registry[static_cast<size_t>(index)];
    std::string failure;
    // The try block sits inside the loop, so one contestant's failure becomes its line and the
    // next is still counted.
    try {
      if (contestant.Origin.empty()) {
        CallgrindCollector collector;
        FaultGuard guard;  // a processor fault of the contestant becomes its exception
        CountCalls(collector, contestant.Routine, contestant.Name, rows, plan);
      } else {
        const ChildResult child = RunInOwnProcess(
            [&] {
              BindLoadedContestant(contestant);
              CallgrindCollector collector;
              CountCalls(collector, contestant.Routine, contestant.Name, rows, plan);
              EMMS();
              return ChildMessage();
            },
            loaded_time_limit_seconds);
        if (!child.Delivered) failure = child.Failure.Reason;
      }
    } catch (...) {
      RethrowIfOutOfMemory();
      failure = CurrentExceptionMessage();
      // An empty failure stands for success below, so an exception without text needs some words.
      if (failure.empty()) failure = "failed without a message";
    }
    if (failure.empty())
      out << "counted\t" << contestant.Name << std::endl;
    else
      out << "failed\t" << contestant.Name << "\t" << OneLine(failure) << std::endl;
  }
}

}  // namespace morvane
