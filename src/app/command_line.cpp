/*
 * Sorts the program's parameters into long options with their values, unknown "--" words and
 * positional parameters, and turns option values into checked numbers. The constructor does the
 * sorting in one pass against kLongOptions, the table that also drives the help text and the
 * suggestion for a mistyped name. Unknown words are set aside rather than refused, so a caller
 * that accepts none has to call RejectUnknown. Number and Decimal check a value when it is asked
 * for, so a malformed one stays unnoticed until then. Bad input leaves as a UsageError for the
 * caller to print.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace morvane {

namespace {

// A null Argument makes an option a flag: the constructor then takes no following parameter for it
// and refuses "=value". An entry with a placeholder must be given a value. The order matters
// twice: LongOptionsHelp prints it, and NearestLongOption settles ties in favour of the earlier
// entry.
const LongOption kLongOptions[] = {
    {"help", nullptr, "this text (also -h and /?)"},
    {"version", nullptr, "program name, version and memory manager"},
    {"cpu", "N", "pin the timing to logical processor N"},
    {"repeat", "N", "with -B: Benchmark All N times (1 to 1000), then a summary"},
    {"seed", "N", "a whole number seed: of the contestant orders with --repeat, of the cases with --fuzz"},
    {"in-order", nullptr, "with --repeat: registry order in every repeat"},
    {"round-robin", nullptr, "with -B: take the built-in contestants' re-runs in turn, one of each per round"},
    {"unguarded", nullptr, "time ten re-runs in a row whatever happened (no probe, nothing redone), as older files were"},
    {"guard-threshold", "RATIO", "a re-run whose probe ran more than RATIO times its best is redone (default 1.3)"},
    {"only", "PATTERN", "-V, -B, --rows, --scaling, --count and --fuzz take only the contestants whose names match (shell pattern, repeatable)"},
    {"load", "LIB.so", "add the contestants of a shared library after the built-ins (repeatable)"},
    {"time-limit", "SECONDS", "longest validation or benchmark of a loaded contestant, and under --fuzz and --replay its longest call (default 60)"},
    {"fail-on-invalid", nullptr, "with -V: exit status 1 when a contestant other than the platform routine fails"},
    {"json", "FILE", "with -V or -B: write the run's machine-readable record as JSON"},
    {"csv", "FILE", "with -V or -B: the same record as CSV, one row per contestant per run"},
    {"charts", "DIR", "with -B, --rows, --scaling or --count: write the charts to DIR/*.png and *.svg (no screen needed)"},
    {"from", "FILE", "with --charts: draw the charts of a saved JSON record instead of running (no screen needed)"},
    {"rows", nullptr, "time every contestant on each benchmark row under each flag combination (alone or with -B)"},
    {"scaling", nullptr, "time per byte against source length, 64 bytes to 16 MiB, for three shapes of source"},
    {"shape", "NAME", "with --scaling: only this shape (no-match, per-kib, dense); repeatable"},
    {"max-length", "BYTES", "with --scaling: the largest source length (default 16777216)"},
    {"budget", "SECONDS", "with --scaling: a contestant stops growing where one call would take longer (default 0.5)"},
    {"block", "K", "with compare: take only block (or run) K of each file, 1 for the first"},
    {"blocks", "N", "with compare: take the last N blocks (or runs) of each file as its repeats (default: every run of a JSON or CSV record, the last block of a text file)"},
    {"threshold", "PCT", "with compare: changes up to PCT percent are noise (default 2)"},
    {"fail-on-slower", "PCT", "with compare: exit status 1 when a contestant is significantly slower by more than PCT percent over repeats (each is named)"},
    {"as-measured", nullptr, "with compare: take the totals as they are, without allowing for the machine's speed in each run as the probe found it (JSON records of one build on one machine)"},
    {"since", "DATE", "with compare NAME: NAME's first Benchmark All in the history since DATE against its last"},
    {"history", "FILE", "the history store (default $XDG_DATA_HOME/morvane/history.sqlite; MORVANE_HISTORY)"},
    {"no-history", nullptr, "keep this run out of the history"},
    {"count", nullptr,
     "count each contestant's benchmark rows under Callgrind (package valgrind): instructions, L1 and LL misses and "
     "estimated cycles = Ir + 10 x L1 misses + 100 x LL misses; alone or with -B, --rows, --only, --load, --json, "
     "--csv, --charts"},
    {"count-runs", "N", "with --count: runs of each half counted after one uncounted re-run (a multiple of 4, default 400)"},
    {"fuzz", nullptr, "compare every contestant with the reference on random cases (no screen needed)"},
    {"seconds", "N", "--fuzz: time budget of the whole run in seconds (default 60; with --cases, whichever ends first)"},
    {"cases", "N", "--fuzz: number of cases to run"},
    {"jobs", "N", "--fuzz: workers at once, threads for the built-ins and processes for each loaded contestant (default: the processors this process may run on)"},
    {"replay", "FILE", "run a saved failing case again, loading the library it names (no screen needed)"},
};

// Matches the whole name, case included, with no abbreviations. The pointer goes into the static
// table, so it stays valid for the life of the program.
const LongOption* Find(const std::string& name) {
  for (const LongOption& option : kLongOptions)
    if (name == option.Name) return &option;
  return nullptr;
}

// Levenshtein distance kept in a single row instead of a full table: after round i, row[j] is the
// cost of turning the first i characters of a into the first j of b. Two swapped letters cost 2,
// so "repaet" is 2 away from "repeat".
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // The previous row's value one column to the left, which the next assignment would otherwise
    // destroy.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // At this point row[j] still belongs to the previous row (drop a character of a), while
      // row[j - 1] is already from this one (insert a character of b). The diagonal costs nothing
      // when the characters agree.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::span<const LongOption> KnownLongOptions() { return kLongOptions; }

// values_ gets an entry for each known option seen, with an empty list for a flag, which is what
// Has tests. An option's separate value is consumed here, so it never shows up among the
// positional parameters.
CommandLine::CommandLine(std::vector<std::string> parameters) : parameters_(std::move(parameters)) {
  for (size_t i = 0; i < parameters_.size(); ++i) {
    const std::string& parameter = parameters_[i];
    // Single-dash switches such as "-B" and a bare "--" count as positional; the shortest word
    // looked up as a long option has three characters.
    if (parameter.size() < 3 || parameter.compare(0, 2, "--") != 0) {
      positional_.push_back(parameter);
      continue;
    }
    const size_t equals = parameter.find('=');
    // For "--seed=7" the equals sign is at 6, so 4 characters from position 2 give "seed". Without
    // one the rest of the word is the name.
    const std::string name = parameter.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const LongOption* option = Find(name);
    if (!option) {
      // Whether an unknown option takes a value cannot be told, so the word after it is not
      // skipped and is sorted on its own.
      unknown_.push_back(parameter);
      continue;
    }
    // The lookup creates the entry even when nothing is pushed; without it a flag would not be
    // seen by Has.
    std::vector<std::string>& values = values_[name];
    if (!option->Argument) {
      if (equals != std::string::npos) throw UsageError("--" + name + " takes no value");
      continue;
    }
    if (equals != std::string::npos) {
      values.push_back(parameter.substr(equals + 1));
    } else if (i + 1 < parameters_.size()) {
      // The next parameter is the value whatever it looks like, leading dashes included. Advancing
      // i keeps the loop from sorting it a second time.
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
  // With "--seed 1 --seed 2" the last one wins and gives "2". A flag has an entry but no values,
  // so it yields the fallback too.
  return found == values_.end() || found->second.empty() ? fallback : found->second.back();
}

double CommandLine::Decimal(const std::string& name, double min, double max, double fallback) const {
  // The fallback is returned without a range check, so a caller may pass one outside min to max to
  // recognise an option that was not given.
  if (!Has(name)) return fallback;
  const std::string text = Value(name);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // An empty text leaves end on the terminator and would pass for 0, hence its own test. Anything
  // left after the number, as in "1.5x", is refused. The range test is written as a negation
  // because comparisons with NaN are false, so "nan" is refused as well.
  if (text.empty() || *end != '\0' || errno == ERANGE || !(value >= min && value <= max))
    throw UsageError("--" + name + " takes a number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not \"" + text + "\"");
  return value;
}

long long CommandLine::Number(const std::string& name, long long min, long long max, long long fallback) const {
  if (!Has(name)) return fallback;
  const std::string text = Value(name);
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Base 10 is fixed, so "0x10" stops at the x and is refused, as is "1.5" at its point. Overflow
  // is seen through errno, since strtoll then returns the nearest limit, which could lie within
  // min to max.
  if (text.empty() || *end != '\0' || errno == ERANGE || value < min || value > max)
    throw UsageError("--" + name + " takes a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not \"" + text + "\"");
  return value;
}

void CommandLine::RejectUnknown() const {
  if (unknown_.empty()) return;
  // Only the first unknown option is reported, and the suggestion is left out when none is near
  // enough.
  const std::string nearest = NearestLongOption(unknown_.front());
  throw UsageError("unknown option " + unknown_.front() + (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
}

std::string NearestLongOption(const std::string& unknown) {
  // Reduces "--repaet=5" to "repaet", so that neither the value nor the dashes add to the
  // distance.
  std::string word = unknown.substr(0, unknown.find('='));
  if (word.compare(0, 2, "--") == 0) word = word.substr(2);
  std::string nearest;
  // One more than the largest distance accepted, because the loop below wants strictly less. A
  // word of 6 letters starts at 3 and so allows 2 edits; one of 12 starts at 5 and allows 4.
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
    // Pads the option to 24 columns but never cuts it: "  --guard-threshold RATIO" has 25
    // characters, so its help text just follows after one space.
    if (left.size() < 24) left.resize(24, ' ');
    text += left + " " + option.Help + "\n";
  }
  return text;
}

}  // namespace morvane
