/*
 * Implements the history sub-command (list, show, trend, import) and finds the two sides of a
 * comparison, which may be files or stored runs. The commands open a HistoryStore for reading,
 * except import, which opens it for writing. A run is named by its id or counted back from the
 * latest, and ResolveRunReference turns either into an id that the other functions take to exist.
 * For compare, a stored run travels as its record's text inside a CompareSource, so
 * LoadCompareSource can treat it like a file's content. Errors in a history command end as a
 * message and status 2, whereas ReadCompareSources lets them reach its caller.
 */
#include "app/history_command.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>

#include "history/history_import.h"
#include "history/history_time.h"
#include "records/record.h"

namespace morvane {

namespace {

using Row = std::vector<std::string>;

// Columns padded to their widest cell, right-aligned where right says; the
// last column is not padded.
std::string FormatTable(const Row& heading, const std::vector<Row>& rows, const std::vector<bool>& right) {
  // One width per heading cell. Rows may be shorter than the heading but not longer, because the
  // line function below indexes widths and right by the row's own cells.
  std::vector<size_t> widths(heading.size());
  for (size_t c = 0; c < heading.size(); ++c) widths[c] = heading[c].size();
  for (const Row& row : rows)
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  std::string text;
  const auto line = [&](const Row& row) {
    std::string out;
    for (size_t c = 0; c < row.size(); ++c) {
      const std::string& cell = row[c];
      // The minimum keeps the unsigned subtraction from wrapping if a cell were wider than its
      // column.
      const std::string fill(widths[c] - std::min(widths[c], cell.size()), ' ');
      if (c > 0) out += "  ";
      // In a column of width 5, "42" becomes "   42" here. A right-aligned last column is filled
      // as well; the exception for the last column, which avoids trailing blanks, concerns
      // left-aligned ones.
      if (right[c])
        out += fill + cell;
      else
        out += c + 1 == row.size() ? cell : cell + fill;
    }
    text += out + "\n";
  };
  line(heading);
  for (const Row& row : rows) line(row);
  return text;
}

// Rounds to the nearest whole number, halves away from zero, so 1234.5 prints as 1235. A missing
// value prints as "-", which keeps it apart from a real 0.
std::string Whole(std::optional<double> value) {
  return value ? std::to_string(std::llround(*value)) : "-";
}

std::string Whole(std::optional<int64_t> value) { return value ? std::to_string(*value) : "-"; }

std::string Range(std::optional<double> low, std::optional<double> high) {
  // Half a range is not shown: one missing end makes the whole cell "-".
  if (!low || !high) return "-";
  return Whole(low) + "-" + Whole(high);
}

std::string MachineOf(const StoredRun& run) { return MachineName(run.Columns.Host, run.Columns.CpuString); }

std::string BuildOf(const StoredRun& run) {
  return BuildName(run.Columns.Version, run.Columns.MemoryManager, run.Columns.BuildType);
}

// The origin of a result: "built in", or the library with its digest's start.
std::string OriginOf(const ResultColumns& result) {
  // A result without a recorded origin is shown as built in. For a library, 12 characters of the
  // digest are enough to tell builds apart by eye.
  if (result.Origin.empty() || result.Origin == "built in") return "built in";
  return result.Origin + (result.LibrarySha256.empty() ? "" : " (sha256 " + result.LibrarySha256.substr(0, 12) + ")");
}

void ListRuns(HistoryStore& store, std::ostream& out) {
  const std::vector<StoredRun> runs = store.Runs();
  if (runs.empty()) {
    out << "No runs in " << store.Path() << " yet.\n";
    return;
  }
  std::vector<Row> rows;
  rows.reserve(runs.size());
  for (const StoredRun& run : runs)
    rows.push_back({std::to_string(run.Id), LocalTimeText(run.Columns.TimeUtc), run.Columns.Kind, MachineOf(run),
                    BuildOf(run), std::to_string(run.Columns.Contestants), run.Columns.Summary});
  out << FormatTable({"id", "date", "kind", "machine", "build", "contestants", "summary"}, rows,
                     {true, false, false, false, false, true, false});
}

void ShowRun(HistoryStore& store, int64_t id, const CommandLine& command_line, std::ostream& out) {
  // The id must name a stored run, as those from ResolveRunReference do, because the result is
  // dereferenced without a test.
  const std::optional<StoredRun> run = store.Run(id);
  const RunColumns& c = run->Columns;
  out << "run " << id << " (" << (run->Source == "run" ? "kept from its run" : run->Source) << ")\n";
  const Row facts[] = {
      {"date", LocalTimeText(c.TimeUtc) + (c.TimeUtc.empty() ? "" : " (" + c.TimeUtc + ")")},
      {"kind", c.Kind},
      {"machine", MachineOf(*run)},
      {"processor", c.CpuName.empty() ? "-" : c.CpuName},
      {"system", c.OperatingSystem.empty() ? "-" : c.OperatingSystem},
      {"program", c.Program + " " + c.Version + (c.MemoryManager.empty() ? "" : ", " + c.MemoryManager) +
                      (c.BuildType.empty() ? "" : ", " + c.BuildType) + (c.Compiler.empty() ? "" : ", " + c.Compiler)},
      {"contestants", std::to_string(c.Contestants)},
      {"summary", c.Summary},
  };
  // Pads each label to 13 columns; the longest, "contestants", has 11. A label of more than 13
  // characters would make the unsigned subtraction wrap.
  for (const Row& fact : facts) out << "  " << fact[0] << std::string(13 - fact[0].size(), ' ') << fact[1] << "\n";
  const std::vector<ResultColumns> results = store.Results(id);
  // Prints one table per block. Results of a block must be adjacent, or it would be split over
  // several tables, and the first result's kind decides the columns for the whole block.
  for (size_t start = 0; start < results.size();) {
    const int block = results[start].Block;
    const std::string kind = results[start].Kind;
    std::vector<Row> rows;
    size_t end = start;
    // The first result always matches its own block, so end moves past start and the outer loop
    // makes progress.
    for (; end < results.size() && results[end].Block == block; ++end) {
      const ResultColumns& r = results[end];
      if (kind == "validation")
        rows.push_back({r.Name, r.Verdict,
                        r.FailedCheck && *r.FailedCheck > 0 ? "check " + std::to_string(*r.FailedCheck) : "",
                        r.Error, OriginOf(r)});
      else
        rows.push_back({r.Name, r.Verdict, Whole(r.Score1), Whole(r.Score2), Whole(r.Total),
                        Range(r.TotalMinimum, r.TotalMaximum), r.Unstable ? "unstable" : "", OriginOf(r)});
    }
    out << "\n" << kind << " (block " << block << ")\n";
    if (kind == "validation")
      out << FormatTable({"contestant", "verdict", "failed", "error", "origin"}, rows, {false, false, false, false, false});
    else
      out << FormatTable({"contestant", "verdict", "score1", "score2", "total", "re-runs", "", "origin"}, rows,
                         {false, false, true, true, true, true, false, false});
    start = end;
  }
  if (command_line.Has("json")) {
    const std::string path = command_line.Value("json");
    // The stored text is written as it is, with just a line end added. The path "-" sends it to
    // out, after the tables.
    const std::string record = store.Record(id) + "\n";
    if (path == "-") {
      out << record;
    } else {
      std::ofstream file(path, std::ios::binary);
      // A file that could not be opened fails at the write. The flush brings out errors that would
      // otherwise appear when the file closes, where nobody would see them.
      if (!(file << record) || !file.flush()) throw RecordError("--json " + path + ": cannot be written");
    }
  }
}

// A contestant's name as the store knows it; UsageError naming the near ones.
void CheckKnownName(HistoryStore& store, const std::string& name) {
  const std::vector<std::string> names = store.Names();
  // Relies on Names() being sorted in plain string order; in another order a known name could be
  // missed.
  if (std::binary_search(names.begin(), names.end(), name)) return;
  // The exact name was not found, so names that contain it are offered regardless of case: "copy"
  // would bring up "FastCopy". Case matters only for the match above.
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  std::string near;
  for (const std::string& known : names) {
    std::string known_lower = known;
    std::transform(known_lower.begin(), known_lower.end(), known_lower.begin(), ::tolower);
    if (known_lower.find(lower) != std::string::npos) near += " " + known;
  }
  throw UsageError("no contestant \"" + name + "\" in " + store.Path() +
                   (near.empty() ? "" : "; the names that contain it:" + near));
}

void ShowTrend(HistoryStore& store, const std::string& name, const CommandLine& command_line, std::ostream& out,
               const TrendChartWriter& charts) {
  // Comes first so that a mistyped name gets suggestions instead of the remark that it has no
  // benchmarks.
  CheckKnownName(store, name);
  const std::vector<ContestantTrend> trends = TrendsOf(store.Benchmarks(name));
  // The name is known at this point, so an empty list means it was stored without a benchmark.
  if (trends.empty()) out << name << " has no Benchmark All in the history, only validations.\n";
  for (const ContestantTrend& trend : trends) {
    std::vector<double> totals;
    std::vector<Row> rows;
    for (const TrendPoint& point : trend.Points) {
      // Runs without a total still get a row but are left out of the lowest and highest totals in
      // the line above the table.
      if (point.Total) totals.push_back(*point.Total);
      // A run without a measurement reads "Failed"; one that was measured but had failures keeps
      // its total, as in "5120 (2 failed)".
      std::string total = point.Measured ? Whole(point.Total) : "Failed";
      if (point.Measured && point.Failed) total += " (" + std::to_string(point.Failed) + " failed)";
      // Only a text of exactly 64 characters, the length of a SHA-256 digest in hex, is shortened
      // to 12; any other is shown whole.
      std::string library = point.Library.size() == 64 ? point.Library.substr(0, 12) : point.Library;
      if (point.LibraryChanged) library += " (changed)";
      rows.push_back({std::to_string(point.RunId), LocalTimeText(point.TimeUtc), point.Build, total,
                      Range(point.Low, point.High), library});
    }
    out << name << " on " << trend.Machine << ": " << trend.Points.size()
        << (trend.Points.size() == 1 ? " run" : " runs");
    if (!totals.empty()) {
      // Dereferencing both iterators needs at least one total, which the condition above ensures.
      const auto [low, high] = std::minmax_element(totals.begin(), totals.end());
      out << ", totals " << Whole(std::optional(*low)) << " to " << Whole(std::optional(*high));
    }
    out << "\n"
        << FormatTable({"run", "date", "build", "total", "re-runs", "library"}, rows,
                       {true, false, false, true, true, false})
        << "\n";
  }
  if (command_line.Has("charts"))
    for (const std::string& file : charts(command_line.Value("charts"), name, trends)) out << file << "\n";
}

// The files are handled one by one: a RecordError is reported and the next file still gets its
// turn, but the status stays 2 afterwards. Other exceptions, such as a HistoryError, end the whole
// import.
int Import(HistoryStore& store, const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
  int exit_code = 0;
  for (const std::string& file : files) {
    try {
      std::vector<std::string> warnings;
      const std::vector<ImportedRun> runs = ReadImportFile(file, warnings);
      for (const std::string& warning : warnings) err << "warning: " << warning << "\n";
      for (const ImportedRun& run : runs) {
        // Adding a run the store already has is not an error; New tells the two cases apart and Id
        // names the kept run in both.
        const HistoryStore::Added added = store.Add(run.Record, "import " + run.From);
        out << run.From << (added.New ? ": kept as run " : ": already kept as run ") << added.Id << "\n";
      }
    } catch (const RecordError& error) {
      err << "history import: " << error.what() << "\n";
      exit_code = 2;
    }
  }
  return exit_code;
}

// Counts back from the end of a list with the latest run last: for runs 4, 7 and 9, back 0 gives 9
// and back 1 gives 7. A back of 3 throws, and testing that first keeps the subtraction from
// wrapping.
int64_t RunAt(const std::vector<int64_t>& runs, size_t back, const std::string& reference) {
  if (back >= runs.size())
    throw UsageError(reference + ": the history holds " + std::to_string(runs.size()) +
                     (runs.size() == 1 ? " run" : " runs") + " with a Benchmark All");
  return runs[runs.size() - 1 - back];
}

// What compare says about the run it took for a side.
std::string Described(HistoryStore& store, int64_t id) {
  // As in ShowRun, the id must already be known to exist.
  const std::optional<StoredRun> run = store.Run(id);
  return "run " + std::to_string(id) + " of " + LocalTimeText(run->Columns.TimeUtc) + " on " + MachineOf(*run) +
         " (" + BuildOf(*run) + ", " + run->Columns.Kind + ")";
}

CompareSource SourceOf(HistoryStore& store, const std::string& name, int64_t id, const char* side, std::ostream& err) {
  err << side << ": " << name << " is " << Described(store, id) << "\n";
  // The name is kept as the label for messages, and the filled record tells LoadCompareSource not
  // to look for a file.
  return {name, store.Record(id)};
}

}  // namespace

HistoryLocation HistoryLocationOf(const CommandLine& command_line) {
  // A --history that was not given is passed as no value rather than an empty text, so the
  // resolver can tell the two apart. The environment is reached through a function, which keeps
  // the resolver itself free of getenv.
  return ResolveHistoryLocation(command_line.Has("no-history"),
                                command_line.Has("history") ? std::optional(command_line.Value("history")) : std::nullopt,
                                [](const char* name) { return std::getenv(name); });
}

bool IsHistoryCommand(const CommandLine& command_line) {
  return !command_line.Positional().empty() && command_line.Positional().front() == "history";
}

int64_t ResolveRunReference(HistoryStore& store, const std::string& reference) {
  // The "@" is optional before a positive id, so it is cut off before parsing; the whole reference
  // is kept for the messages and the test below.
  const std::string number = reference.substr(!reference.empty() && reference[0] == '@' ? 1 : 0);
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(number.c_str(), &end, 10);
  // A lone "@" leaves an empty number, and "12x" leaves text behind; both are refused rather than
  // read as 0 or 12.
  if (number.empty() || *end != '\0' || errno == ERANGE)
    throw UsageError("\"" + reference + "\" names no run: give an id (12 or @12), @0 for the last run, @-1 for the one before");
  // Positive numbers are ids of runs of whatever kind, while those counted back below go through
  // runs with a Benchmark All only.
  if (value > 0) {
    if (!store.Run(value)) throw UsageError("no run " + std::to_string(value) + " in " + store.Path());
    return value;
  }
  // 0 and negative numbers count back only with the "@", so a plain "-1" is refused. The text
  // cannot be empty here, as an empty number was refused above.
  if (reference[0] != '@') throw UsageError("no run " + reference + " in " + store.Path());
  // "@0" gives 0 steps back, the last run, and "@-1" gives 1, the one before it.
  return RunAt(store.BenchmarkRuns(), static_cast<size_t>(-value), reference);
}

int RunHistoryCommand(const CommandLine& command_line, std::ostream& out, std::ostream& err,
                      const TrendChartWriter& charts) {
  try {
    command_line.RejectUnknown();
    const std::vector<std::string>& positional = command_line.Positional();
    const std::string action = positional.size() > 1 ? positional[1] : "";
    // The count includes the words "history" and the action, so 3 means one argument. It is called
    // before the store is opened, so wrong usage is reported without touching the database.
    const auto expect = [&](size_t count, const char* usage) {
      if (positional.size() != count) throw UsageError(std::string("usage: history ") + usage);
    };
    if (action.empty()) {
      HistoryStore store(HistoryLocationOf(command_line), HistoryStore::TAccess::Read);
      ListRuns(store, out);
    } else if (action == "show") {
      expect(3, "show ID [--json FILE]");
      HistoryStore store(HistoryLocationOf(command_line), HistoryStore::TAccess::Read);
      ShowRun(store, ResolveRunReference(store, positional[2]), command_line, out);
    } else if (action == "trend") {
      expect(3, "trend NAME [--charts DIR]");
      HistoryStore store(HistoryLocationOf(command_line), HistoryStore::TAccess::Read);
      ShowTrend(store, positional[2], command_line, out, charts);
    } else if (action == "import") {
      if (positional.size() < 3) throw UsageError("usage: history import FILE...");
      HistoryStore store(HistoryLocationOf(command_line), HistoryStore::TAccess::Write);
      // A store asked for writing may still turn out to be read-only, which it tells by a message
      // instead of an exception. Raising it here stops the import before a file is read.
      if (!store.ReadOnlyMessage().empty()) throw HistoryError(HistoryError::TKind::ReadOnly, store.ReadOnlyMessage());
      // The first two positional parameters are "history" and "import"; the files start at the
      // third.
      return Import(store, std::vector<std::string>(positional.begin() + 2, positional.end()), out, err);
    } else {
      throw UsageError("history takes show ID, trend NAME or import FILE..., not \"" + action + "\"");
    }
    return 0;
  } catch (const UsageError& error) {
    err << "history: " << error.what() << "\n";
  } catch (const HistoryError& error) {
    err << "history: " << error.what() << "\n";
  } catch (const std::exception& error) {
    err << "history: " << error.what() << "\n";
  }
  // Reached from the handlers above. The last of them also covers failures outside the store, such
  // as a --json file that cannot be written.
  return 2;
}

// Sides from the history are described on err, so the user sees which run a reference stood for.
// Errors are left to the caller.
CompareSources ReadCompareSources(const CommandLine& command_line, std::ostream& err) {
  const std::vector<std::string>& positional = command_line.Positional();
  if (command_line.Has("since")) {
    // The two are "compare" and the contestant's name; the date is an option's value and not
    // counted.
    if (positional.size() != 2) throw UsageError("compare --since DATE takes one contestant: compare --since DATE NAME");
    const std::string date = command_line.Value("since");
    const std::optional<std::string> since = LocalDateToIsoUtc(date);
    if (!since) throw UsageError("--since takes a local date, 2026-12-22 or \"2026-12-22 10:00\", not \"" + date + "\"");
    HistoryStore store(HistoryLocationOf(command_line), HistoryStore::TAccess::Read);
    const std::string& name = positional[1];
    CheckKnownName(store, name);
    // Expects the oldest run first, as the front becomes the old side and the back the new one.
    // With fewer than two runs there would be no pair, or a run compared with itself.
    const std::vector<int64_t> runs = store.BenchmarkRuns(name, *since);
    if (runs.size() < 2)
      throw UsageError(name + " has " + std::to_string(runs.size()) + " Benchmark All" + (runs.size() == 1 ? "" : "s") +
                       " in the history since " + date + "; compare needs two");
    // The name goes along as the third member, which RunCompareCommand uses to drop the other
    // contestants' lines.
    return {SourceOf(store, "first since " + date, runs.front(), "old", err),
            SourceOf(store, "last", runs.back(), "new", err), name};
  }
  if (positional.size() != 3) throw UsageError("compare takes two files: compare OLD NEW");
  // Here the "@" is what separates a stored run from a file, so a plain "12" is taken as a file
  // name, although ResolveRunReference would accept it as an id.
  const bool old_in_history = positional[1].starts_with('@'), new_in_history = positional[2].starts_with('@');
  // Two files need no history, so the store is not opened and a missing or damaged one cannot get
  // in the way.
  if (!old_in_history && !new_in_history) return {{positional[1], std::nullopt}, {positional[2], std::nullopt}, ""};
  HistoryStore store(HistoryLocationOf(command_line), HistoryStore::TAccess::Read);
  // Lets a stored run be compared with a file: each side is resolved by itself, and a file keeps
  // an empty record.
  const auto side = [&](const std::string& name, bool in_history, const char* which) {
    return in_history ? SourceOf(store, name, ResolveRunReference(store, name), which, err)
                      : CompareSource{name, std::nullopt};
  };
  CompareSource old_side = side(positional[1], old_in_history, "old");
  return {std::move(old_side), side(positional[2], new_in_history, "new"), ""};
}

ComparedSide LoadCompareSource(const CompareSource& source, const RunSelection& selection,
                               std::vector<std::string>& warnings) {
  // Both ways yield the same type and honour the same selection; the source's name serves as a
  // label for stored text and as a path for a file.
  return source.Record ? LoadComparedRunsText(*source.Record, source.Name, selection, warnings)
                       : LoadComparedRuns(source.Name, selection, warnings);
}

}  // namespace morvane
