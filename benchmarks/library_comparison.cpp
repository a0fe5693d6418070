// The modern example against the three best built-ins and the replace
// routines of well-known libraries (std::string find + append,
// boost::algorithm::replace_all_copy, absl::StrReplaceAll,
// QByteArray::replace), all with replace-all and case kept (flags 1):
//
//   1. each of the 54 benchmark rows, nanoseconds per call, and which entry won;
//   2. the rows in the sub-benchmarks' order, as score units;
//   3. 16 MiB sources (the --scaling shapes dense and per-kib), as multiples of
//      a memcpy of the same bytes timed next to each call;
//   4. what the host adds to every loaded call: a routine that returns its
//      source shared, and the modern example, through the project's host and
//      through a thin one that checks nothing.
//
// Each repetition times every entry once per row (and per half, size, host),
// the entries in an order rotated by one from repetition to repetition; the
// tables give the median of the repetitions with their range. Every result is
// checked against the reference before it is timed: an entry whose result is
// wrong on a row is named and left out of that row's ranking.
//
//   taskset -c 11 build/release/benchmarks/library_comparison [--repetitions N]
#include <absl/strings/str_replace.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <boost/algorithm/string/replace.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "contestants/reference/reference.h"
#include "harness/measure/benchmark.h"
#include "harness/measure/call_timing.h"
#include "harness/core/loaded_call.h"
#include "harness/core/registry.h"
#include "harness/measure/row_timing.h"
#include "harness/measure/scaling.h"
#include "harness/core/statistics.h"
#include "platform/fault_guard.h"
#include "platform/machine_load.h"
#include "platform/runtime.h"

namespace morvane {
namespace {

// The inputs of one case and the reference's answer.
struct Case {
  ByteString Source, Pattern, Replacement;
  std::string Expected;
};

// Keeps the compiler from dropping or merging calls whose result is unused.
template <typename T>
inline void Escape(const T& value) {
  asm volatile("" : : "r"(&value) : "memory");
}

// One way of doing the replace. The inputs are converted once; the timed
// loops hold nothing but the calls into one reused result.
class Entry {
 public:
  explicit Entry(std::string name) : name_(std::move(name)) {}
  virtual ~Entry() = default;
  const std::string& Name() const { return name_; }
  virtual void Prepare(const std::vector<Case>& cases) = 0;
  // The result of case i as bytes; a contestant's exception is its text.
  virtual std::string Result(size_t i) = 0;
  // Case i, calls times.
  virtual void Run(size_t i, int64_t calls) = 0;
  // Cases first to last - 1 in order, runs times: a sub-benchmark's loop.
  virtual void RunInTurn(size_t first, size_t last, int64_t runs) = 0;

 private:
  std::string name_;
};

// A contestant called like the benchmark calls it. A loaded one goes through
// LoadedRoutine, bound to its C routine before every use, since several take
// turns.
class ContestantEntry : public Entry {
 public:
  ContestantEntry(std::string name, TMorvaneFunction routine, morvane_routine loaded = nullptr,
                  LoadedCallState* state = nullptr)
      : Entry(std::move(name)), routine_(routine), loaded_(loaded), state_(state) {}
  void Prepare(const std::vector<Case>& cases) override { cases_ = &cases; }
  std::string Result(size_t i) override {
    Bind();
    const Case& c = (*cases_)[i];
    ByteString result;
    FaultGuard guard;
    try {
      routine_(c.Source, c.Pattern, c.Replacement, rfReplaceAll, result);
    } catch (const std::exception& error) {
      return std::string("raised: ") + error.what();
    }
    return ToStdString(result);
  }
  // Timed like the benchmark times it: a loaded routine's checks of the last
  // call of a batch are made after the batch.
  void Run(size_t i, int64_t calls) override {
    Bind();
    const Case& c = (*cases_)[i];
    TimedCalls timed(routine_, result_);
    {
      FaultGuard guard;
      timed.Run([&](auto routine) {
        for (int64_t n = 0; n < calls; ++n) routine(c.Source, c.Pattern, c.Replacement, rfReplaceAll, result_);
      });
    }
    timed.Finish();
  }
  void RunInTurn(size_t first, size_t last, int64_t runs) override {
    Bind();
    const std::vector<Case>& cases = *cases_;
    TimedCalls timed(routine_, result_);
    {
      FaultGuard guard;
      timed.Run([&](auto routine) {
        for (int64_t n = 0; n < runs; ++n)
          for (size_t i = first; i < last; ++i)
            routine(cases[i].Source, cases[i].Pattern, cases[i].Replacement, rfReplaceAll, result_);
      });
    }
    timed.Finish();
  }

 private:
  void Bind() {
    if (loaded_) BindLoadedRoutine(loaded_, state_);
  }
  TMorvaneFunction routine_;
  morvane_routine loaded_;
  LoadedCallState* state_;
  const std::vector<Case>* cases_ = nullptr;
  ByteString result_;
};

// A library routine on the library's own string type.
template <typename Text, Text (*Replace)(const Text&, const Text&, const Text&)>
class LibraryEntry : public Entry {
 public:
  using Entry::Entry;
  void Prepare(const std::vector<Case>& cases) override {
    inputs_.clear();
    for (const Case& c : cases) inputs_.push_back({Convert(c.Source), Convert(c.Pattern), Convert(c.Replacement)});
  }
  std::string Result(size_t i) override {
    const Text result = Replace(inputs_[i][0], inputs_[i][1], inputs_[i][2]);
    return std::string(result.data(), static_cast<size_t>(result.size()));
  }
  void Run(size_t i, int64_t calls) override {
    const auto& in = inputs_[i];
    for (int64_t n = 0; n < calls; ++n) {
      result_ = Replace(in[0], in[1], in[2]);
      Escape(result_);
    }
  }
  void RunInTurn(size_t first, size_t last, int64_t runs) override {
    for (int64_t n = 0; n < runs; ++n)
      for (size_t i = first; i < last; ++i) {
        result_ = Replace(inputs_[i][0], inputs_[i][1], inputs_[i][2]);
        Escape(result_);
      }
  }

 private:
  static Text Convert(const ByteString& s) {
    return Text(s.Data() ? s.Data() : "", static_cast<size_t>(s.Length()));
  }
  std::vector<std::array<Text, 3>> inputs_;
  Text result_;
};

// Each routine returns a fresh string, as a replace function of its library
// is called; the entry assigns it to its one result variable.

// The usual loop over std::string::find, appending to a string reserved at
// the source's length. An empty pattern matches nothing.
std::string FindAndAppend(const std::string& s, const std::string& pattern, const std::string& replacement) {
  std::string result;
  result.reserve(s.size());
  size_t from = 0;
  if (!pattern.empty())
    for (size_t at; (at = s.find(pattern, from)) != std::string::npos; from = at + pattern.size())
      result.append(s, from, at - from).append(replacement);
  return result.append(s, from);
}

std::string BoostReplaceAllCopy(const std::string& s, const std::string& pattern, const std::string& replacement) {
  return boost::algorithm::replace_all_copy(s, pattern, replacement);
}

std::string AbslStrReplaceAll(const std::string& s, const std::string& pattern, const std::string& replacement) {
  return absl::StrReplaceAll(s, {{pattern, replacement}});
}

// Qt's way: share the source, replace in place (which copies only on a match).
QByteArray QtReplace(const QByteArray& s, const QByteArray& pattern, const QByteArray& replacement) {
  QByteArray result = s;
  return result.replace(pattern, replacement);
}

// ---- the hosts of a loaded call ----

// The project's host binds one routine at a time; these are what the tables
// bind. The modern example is loaded twice, the second copy from a file of its
// own so that it gets a host of its own: the thin one.
LoadedCallState call_state;

const morvane_host* shared_return_host = nullptr;
extern "C" void ReturnSourceShared(const char* s, const char*, const char*, uint8_t, char** result) {
  shared_return_host->release(*result);
  *result = shared_return_host->add_ref(const_cast<char*>(s));
}

// A host that only does what the contract asks, checking nothing: the floor
// for the cost of a loaded call. Its resize keeps a unique block in place
// where it fits, as the project's does, so that only the checks differ.
char* ThinAllocate(int32_t length) { return ByteString::WithLength(length).Detach(); }
char* ThinResize(char* s, int32_t length) {
  if (s && length > 0 && ByteString::Header(s)->RefCount == 1) {
    const size_t needed = sizeof(ByteStringHeader) + static_cast<size_t>(length) + 1;
    const size_t usable = malloc_usable_size(ByteString::Header(s));
    if (needed <= usable && usable - needed <= 256) {
      ByteString::Header(s)->Length = length;
      s[length] = '\0';
      return s;
    }
  }
  ByteString string = ByteString::Adopt(s);
  string.SetLength(length);
  return string.Detach();
}
char* ThinAddRef(char* s) {
  ByteString shared = ByteString::Adopt(s);
  ByteString extra = shared;
  shared.Detach();
  return extra.Detach();
}
void ThinRelease(char* s) { ByteString::Adopt(s).Clear(); }

const morvane_host& ThinHost() {
  static const morvane_host host{MORVANE_CONTESTANT_ABI_VERSION, ThinAllocate, ThinResize, ThinAddRef, ThinRelease,
                                 HostTable().upper_case, HostTable().lower_case};
  return host;
}

// Straight into the routine, which writes into the caller's variable: a
// ByteString is the pointer to its text.
template <morvane_routine* Routine>
void ThinCall(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern, TReplaceFlags Flags,
              ByteString& Result) {
  (*Routine)(S.Data(), OldPattern.Data(), NewPattern.Data(), Flags, reinterpret_cast<char**>(&Result));
}

morvane_routine thin_shared_return = ReturnSourceShared;
morvane_routine thin_modern = nullptr;

// The first contestant of the library at path, its entry given host (the
// project's when null); null with a message when it cannot be loaded.
morvane_routine LoadFirstContestant(const std::string& path, const morvane_host* host) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto entry = library ? reinterpret_cast<morvane_entry>(dlsym(library, MORVANE_ENTRY_NAME)) : nullptr;
  if (!entry) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), dlerror());
    return nullptr;
  }
  BindLoadedRoutine(nullptr, &call_state);
  const morvane_contestant_list* list = host ? entry(host) : CallLibraryEntry(entry);
  return list && list->count > 0 ? list->contestants[0].routine : nullptr;
}

// The modern example from a copy of its file, for the thin host.
morvane_routine LoadModernCopy(const std::string& path) {
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("modern_contestant_" + std::to_string(getpid()) + ".so");
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  const morvane_routine routine = LoadFirstContestant(copy.string(), &ThinHost());
  std::filesystem::remove(copy);
  return routine;
}

// ---- timing ----

// The number of calls (or runs) that makes one batch last at least min_ns.
template <typename Work>
int64_t Calibrate(Work&& work, int64_t min_ns) {
  int64_t calls = 1;
  for (;;) {
    const int64_t start = NowNs();
    work(calls);
    const int64_t elapsed = NowNs() - start;
    if (elapsed >= min_ns || calls >= (int64_t{1} << 40)) return calls;
    calls *= elapsed < min_ns / 64 ? 16 : 2;
  }
}

// The fastest of a few batches, in nanoseconds per call: one sample.
template <typename Work>
double Sample(Work&& work, int64_t calls, int batches = 3) {
  double best = 0;
  for (int b = 0; b < batches; ++b) {
    const int64_t start = NowNs();
    work(calls);
    const double ns = static_cast<double>(NowNs() - start) / static_cast<double>(calls);
    if (b == 0 || ns < best) best = ns;
  }
  return best;
}

// The order of the entries in repetition r: rotated by one each time.
std::vector<size_t> Rotation(size_t count, int r) {
  std::vector<size_t> order(count);
  for (size_t k = 0; k < count; ++k) order[k] = (k + static_cast<size_t>(r)) % count;
  return order;
}

std::string Cell(const SampleStatistics& s, const char* format) {
  char median[32], low[32], high[32], cell[100];
  std::snprintf(median, sizeof median, format, s.Median);
  std::snprintf(low, sizeof low, format, s.Minimum);
  std::snprintf(high, sizeof high, format, s.Maximum);
  std::snprintf(cell, sizeof cell, "%s [%s-%s]", median, low, high);
  return cell;
}

SampleStatistics Of(const std::vector<double>& samples) { return Describe(samples); }

// A sub-benchmark's nanoseconds per run of its half as score units.
double ScoreUnits(double ns_per_run, double scale) { return ns_per_run * NOOFRUNS * scale / 1e9; }

void Progress(const char* what, int repetition, int repetitions) {
  std::fprintf(stderr, "\r%s: repetition %d of %d   ", what, repetition + 1, repetitions);
  if (repetition + 1 == repetitions) std::fprintf(stderr, "\n");
}

std::string Shown(const std::string& bytes) {
  std::string shown;
  for (const unsigned char c : bytes.substr(0, 40)) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, c >= 32 && c < 127 && c != '"' ? "%c" : "\\x%02X", c);
    shown += escaped;
  }
  return "\"" + shown + (bytes.size() > 40 ? "\"..." : "\"") + " (" + std::to_string(bytes.size()) + " bytes)";
}

// ---- the four tables ----

std::vector<Case> BenchmarkCases() {
  std::vector<Case> cases;
  for (const TTestSet& row : BenchmarkRowsAsCreated()) {
    ByteString expected;
    StringReplaceRef(row.SourceString, row.SearchString, row.ReplaceString, rfReplaceAll, expected);
    cases.push_back({row.SourceString, row.SearchString, row.ReplaceString, ToStdString(expected)});
  }
  return cases;
}

// right[e][i]: entry e's result on case i is the reference's; the wrong ones
// are named on stdout.
std::vector<std::vector<bool>> Check(const std::vector<Entry*>& entries, const std::vector<Case>& cases,
                                     const char* what) {
  std::vector<std::vector<bool>> right(entries.size(), std::vector<bool>(cases.size()));
  for (size_t e = 0; e < entries.size(); ++e)
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::string actual = entries[e]->Result(i);
      right[e][i] = actual == cases[i].Expected;
      if (!right[e][i])
        std::printf("wrong result: %s on %s %zu: %s, expected %s\n", entries[e]->Name().c_str(), what, i,
                    Shown(actual).c_str(), Shown(cases[i].Expected).c_str());
    }
  return right;
}

// Picks the three built-ins with the lowest score units over the rows in the
// sub-benchmarks' order, flags 1.
std::vector<size_t> BestBuiltIns(const std::vector<Case>& cases, std::vector<std::unique_ptr<Entry>>& builtins) {
  std::vector<std::pair<double, size_t>> totals;
  for (size_t b = 0; b < builtins.size(); ++b) {
    Entry& entry = *builtins[b];
    entry.Prepare(cases);
    bool right = true;
    for (size_t i = 0; i < cases.size(); ++i) right = right && entry.Result(i) == cases[i].Expected;
    if (!right) continue;
    const auto half = [&](size_t first, size_t last) {
      const auto work = [&](int64_t runs) { entry.RunInTurn(first, last, runs); };
      return Sample(work, Calibrate(work, 2000000));
    };
    totals.push_back({ScoreUnits(half(0, BENCHMARKTESTNOSPLIT), SUBBENCH1SCALE) +
                          ScoreUnits(half(BENCHMARKTESTNOSPLIT, cases.size()), SUBBENCH2SCALE),
                      b});
  }
  std::sort(totals.begin(), totals.end());
  std::vector<size_t> best;
  for (size_t k = 0; k < totals.size() && k < 3; ++k) best.push_back(totals[k].second);
  return best;
}

void RowTable(const std::vector<Entry*>& entries, const std::vector<Case>& cases, const std::vector<size_t>& rows,
              int repetitions) {
  std::printf("\n== Each row, flags 1: nanoseconds per call, median [range] of %d repetitions\n", repetitions);
  const auto right = Check(entries, cases, "row");
  // samples[i][e]: entry e on row i, one per repetition.
  std::vector<std::vector<std::vector<double>>> samples(cases.size(), std::vector<std::vector<double>>(entries.size()));
  std::vector<std::vector<int64_t>> calls(cases.size(), std::vector<int64_t>(entries.size()));
  for (const size_t i : rows)
    for (size_t e = 0; e < entries.size(); ++e)
      if (right[e][i]) calls[i][e] = Calibrate([&](int64_t n) { entries[e]->Run(i, n); }, 300000);
  for (int r = 0; r < repetitions; ++r) {
    Progress("rows", r, repetitions);
    for (const size_t i : rows)
      for (const size_t e : Rotation(entries.size(), r))
        if (right[e][i]) samples[i][e].push_back(Sample([&](int64_t n) { entries[e]->Run(i, n); }, calls[i][e]));
  }
  std::printf("%4s", "row");
  for (const Entry* entry : entries) std::printf(" %24s", entry->Name().substr(0, 24).c_str());
  std::printf("  winner; modern / best of the others: of the medians, and in each repetition\n");
  std::vector<size_t> lost;
  for (const size_t i : rows) {
    std::printf("%4zu", i);
    size_t winner = entries.size();
    double best_other = 0;
    for (size_t e = 0; e < entries.size(); ++e) {
      if (!right[e][i]) {
        std::printf(" %24s", "wrong");
        continue;
      }
      const SampleStatistics s = Of(samples[i][e]);
      std::printf(" %24s", Cell(s, "%.1f").c_str());
      if (winner == entries.size() || s.Median < Of(samples[i][winner]).Median) winner = e;
      if (e > 0 && (best_other == 0 || s.Median < best_other)) best_other = s.Median;
    }
    if (winner != 0) lost.push_back(i);
    // Paired: the entries of one repetition ran next to each other, so their
    // ratio is spared the machine's slower and faster periods.
    std::vector<double> paired;
    for (int r = 0; right[0][i] && r < repetitions; ++r) {
      double best = 0;
      for (size_t e = 1; e < entries.size(); ++e)
        if (right[e][i] && (best == 0 || samples[i][e][r] < best)) best = samples[i][e][r];
      if (best > 0) paired.push_back(samples[i][0][r] / best);
    }
    std::printf("  %s; %.2f, %s\n", winner < entries.size() ? entries[winner]->Name().c_str() : "none",
                right[0][i] ? Of(samples[i][0]).Median / best_other : NAN,
                paired.empty() ? "-" : Cell(Of(paired), "%.2f").c_str());
  }
  std::printf("rows the modern example won: %zu of %zu", rows.size() - lost.size(), rows.size());
  if (!lost.empty()) {
    std::printf("; lost:");
    for (const size_t i : lost) std::printf(" %zu", i);
  }
  std::printf("\n");
}

void TotalTable(const std::vector<Entry*>& entries, const std::vector<Case>& cases, int repetitions,
                size_t first_library) {
  std::printf("\n== The rows in the sub-benchmarks' order, flags 1: score units, median [range] of %d repetitions\n",
              repetitions);
  const size_t halves[2][2] = {{0, BENCHMARKTESTNOSPLIT}, {BENCHMARKTESTNOSPLIT, cases.size()}};
  const double scales[2] = {SUBBENCH1SCALE, SUBBENCH2SCALE};
  std::vector<std::array<int64_t, 2>> runs(entries.size());
  for (size_t e = 0; e < entries.size(); ++e)
    for (int h = 0; h < 2; ++h)
      runs[e][h] = Calibrate([&](int64_t n) { entries[e]->RunInTurn(halves[h][0], halves[h][1], n); }, 2000000);
  std::vector<std::array<std::vector<double>, 3>> scores(entries.size());  // score 1, score 2, total
  for (int r = 0; r < repetitions; ++r) {
    Progress("totals", r, repetitions);
    for (const size_t e : Rotation(entries.size(), r)) {
      double total = 0;
      for (int h = 0; h < 2; ++h) {
        const double ns = Sample([&](int64_t n) { entries[e]->RunInTurn(halves[h][0], halves[h][1], n); }, runs[e][h]);
        scores[e][h].push_back(ScoreUnits(ns, scales[h]));
        total += scores[e][h].back();
      }
      scores[e][2].push_back(total);
    }
  }
  std::printf("%-36s %22s %22s %22s %14s\n", "entry", "score 1", "score 2", "total", "modern / entry");
  const double modern = Of(scores[0][2]).Median;
  double best_builtin = 0, best_library = 0;
  for (size_t e = 0; e < entries.size(); ++e) {
    const double total = Of(scores[e][2]).Median;
    std::printf("%-36s %22s %22s %22s %14.2f\n", entries[e]->Name().c_str(), Cell(Of(scores[e][0]), "%.1f").c_str(),
                Cell(Of(scores[e][1]), "%.1f").c_str(), Cell(Of(scores[e][2]), "%.1f").c_str(), modern / total);
    double& best = e < first_library ? best_builtin : best_library;
    if (e > 0 && (best == 0 || total < best)) best = total;
  }
  std::printf("modern / best built-in %.2f, modern / best library routine %.2f (medians)\n", modern / best_builtin,
              modern / best_library);
}

void MemoryTable(const std::vector<Entry*>& entries, int repetitions) {
  constexpr int64_t kLength = int64_t{16} << 20;
  std::printf("\n== 16 MiB, flags 1: time per call as a multiple of a memcpy of the same bytes timed next to it,"
              " median [range] of %d repetitions\n",
              repetitions);
  std::printf("%-36s %22s %22s\n", "entry", "dense", "per-kib");
  std::vector<std::array<std::vector<double>, 2>> ratios(entries.size());
  std::vector<std::array<bool, 2>> right(entries.size());
  std::array<std::vector<double>, 2> memcpy_us;
  const ScalingShape shapes[2] = {ScalingShape::Dense, ScalingShape::OneMatchPerKiB};
  for (int s = 0; s < 2; ++s) {
    const ScalingCase shape = MakeScalingCase(shapes[s], kLength);
    std::vector<Case> cases(1);
    cases[0] = {FromStdString(shape.Source), FromStdString(shape.Pattern), FromStdString(shape.Replacement), {}};
    cases[0].Expected = FindAndAppend(shape.Source, shape.Pattern, shape.Replacement);
    std::string destination(static_cast<size_t>(kLength), '\0');
    const auto copy = [&](int64_t) {
      std::memcpy(destination.data(), cases[0].Source.Data(), destination.size());
      Escape(destination);
    };
    for (size_t e = 0; e < entries.size(); ++e) {
      entries[e]->Prepare(cases);
      right[e][s] = entries[e]->Result(0) == cases[0].Expected;
    }
    for (int r = 0; r < repetitions; ++r) {
      Progress(ScalingShapeName(shapes[s]), r, repetitions);
      for (const size_t e : Rotation(entries.size(), r)) {
        if (!right[e][s]) continue;
        const double copy_ns = Sample(copy, 1, 2);
        memcpy_us[s].push_back(copy_ns / 1000);
        ratios[e][s].push_back(Sample([&](int64_t n) { entries[e]->Run(0, n); }, 1, 2) / copy_ns);
      }
    }
  }
  for (size_t e = 0; e < entries.size(); ++e) {
    std::printf("%-36s", entries[e]->Name().c_str());
    for (int s = 0; s < 2; ++s) std::printf(" %22s", right[e][s] ? Cell(Of(ratios[e][s]), "%.2f").c_str() : "wrong");
    std::printf("\n");
  }
  std::printf("%-36s %22s %22s\n", "memcpy itself, microseconds", Cell(Of(memcpy_us[0]), "%.0f").c_str(),
              Cell(Of(memcpy_us[1]), "%.0f").c_str());
}

void HostOverheadTable(const std::vector<Case>& cases, morvane_routine modern, int repetitions) {
  std::printf("\n== The host around a loaded call: the benchmark's rows in its flag mix, score units and"
              " nanoseconds per call, median [range] of %d repetitions\n",
              repetitions);
  // The sub-benchmarks' own flag rotation, since a routine may care.
  struct HostEntry {
    const char* name;
    TMorvaneFunction routine;
    morvane_routine loaded;  // bound before use, for the project's host
  };
  std::vector<HostEntry> hosts = {
      {"returns its source shared, project host", LoadedRoutine, ReturnSourceShared},
      {"returns its source shared, thin host", ThinCall<&thin_shared_return>, nullptr},
  };
  if (modern && thin_modern) {
    hosts.push_back({"modern example, project host", LoadedRoutine, modern});
    hosts.push_back({"modern example, thin host", ThinCall<&thin_modern>, nullptr});
  }
  const auto run = [&](const HostEntry& host, size_t first, size_t last, int64_t runs) {
    if (host.loaded) BindLoadedRoutine(host.loaded, &call_state);
    shared_return_host = host.loaded ? &HostTable() : &ThinHost();
    ByteString result;
    TimedCalls timed(host.routine, result);
    {
      FaultGuard guard;
      timed.Run([&](auto routine) {
        for (int64_t n = 1; n <= runs; ++n) {
          const TReplaceFlags flags = FlagsOfRun(static_cast<int32_t>(n % 4));
          for (size_t i = first; i < last; ++i)
            routine(cases[i].Source, cases[i].Pattern, cases[i].Replacement, flags, result);
        }
      });
    }
    timed.Finish();
  };
  const size_t halves[2][2] = {{0, BENCHMARKTESTNOSPLIT}, {BENCHMARKTESTNOSPLIT, cases.size()}};
  const double scales[2] = {SUBBENCH1SCALE, SUBBENCH2SCALE};
  std::vector<std::array<int64_t, 2>> runs(hosts.size());
  for (size_t k = 0; k < hosts.size(); ++k)
    for (int h = 0; h < 2; ++h)
      runs[k][h] = Calibrate([&](int64_t n) { run(hosts[k], halves[h][0], halves[h][1], n); }, 2000000);
  // The differences sought are a few per cent: the hosts take turns batch by
  // batch, each keeping its fastest of three.
  std::vector<std::vector<double>> scores(hosts.size()), per_call(hosts.size());
  for (int r = 0; r < repetitions; ++r) {
    Progress("hosts", r, repetitions);
    std::vector<double> score(hosts.size()), ns(hosts.size());
    for (int h = 0; h < 2; ++h) {
      std::vector<double> best(hosts.size());
      for (int b = 0; b < 3; ++b)
        for (const size_t k : Rotation(hosts.size(), r + b)) {
          const double per_run =
              Sample([&](int64_t n) { run(hosts[k], halves[h][0], halves[h][1], n); }, runs[k][h], 1);
          if (b == 0 || per_run < best[k]) best[k] = per_run;
        }
      for (size_t k = 0; k < hosts.size(); ++k) {
        score[k] += ScoreUnits(best[k], scales[h]);
        ns[k] += best[k];
      }
    }
    for (size_t k = 0; k < hosts.size(); ++k) {
      scores[k].push_back(score[k]);
      per_call[k].push_back(ns[k] / static_cast<double>(cases.size()));
    }
  }
  std::printf("%-44s %22s %22s\n", "routine, host", "score units", "ns per call");
  for (size_t k = 0; k < hosts.size(); ++k)
    std::printf("%-44s %22s %22s\n", hosts[k].name, Cell(Of(scores[k]), "%.1f").c_str(),
                Cell(Of(per_call[k]), "%.2f").c_str());
  // Paired as in the row table: the difference within each repetition.
  const auto differences = [&](const std::vector<std::vector<double>>& values, size_t k) {
    std::vector<double> difference;
    for (int r = 0; r < repetitions; ++r) difference.push_back(values[k][r] - values[k + 1][r]);
    return Of(difference);
  };
  for (size_t k = 0; k + 1 < hosts.size(); k += 2)
    std::printf("%s: the project's host costs %.2f ns per call and %.1f score units more than the thin one"
                " (medians); in each repetition %s ns and %s units\n",
                std::string(hosts[k].name).substr(0, std::string(hosts[k].name).find(',')).c_str(),
                Of(per_call[k]).Median - Of(per_call[k + 1]).Median, Of(scores[k]).Median - Of(scores[k + 1]).Median,
                Cell(differences(per_call, k), "%.2f").c_str(), Cell(differences(scores, k), "%.1f").c_str());
}

std::string ShortName(const std::string& name) {
  return name.rfind("StringReplace_", 0) == 0 ? name.substr(14) : name;
}

int Main(int argc, char** argv) {
  int repetitions = 9;
  std::string tables = "rows,totals,hosts,memory";
  std::vector<size_t> rows;  // of the row table; all when empty
  std::string modern_path = MORVANE_MODERN_CONTESTANT;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repetitions" && i + 1 < argc) {
      repetitions = std::atoi(argv[++i]);
    } else if (arg == "--tables" && i + 1 < argc) {
      tables = argv[++i];
    } else if (arg == "--modern" && i + 1 < argc) {
      modern_path = argv[++i];
    } else if (arg == "--rows" && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      for (std::string row; std::getline(list, row, ',');) rows.push_back(std::strtoul(row.c_str(), nullptr, 10));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--repetitions N] [--tables LIST] [--rows LIST] [--modern LIBRARY]\n"
                   "Times the modern example, the three best built-ins and four library routines (flags 1)\n"
                   "on the 54 benchmark rows, in score units, on 16 MiB sources against memcpy, and the\n"
                   "host around loaded calls; N repetitions (default 9), entries rotated. LIST takes some\n"
                   "of rows,totals,hosts,memory (default all); --rows the row table's rows (say 0,2,43);\n"
                   "--modern another build of the modern example in its place.\n"
                   "Pin it: taskset -c CPU.\n",
                   argv[0]);
      return arg == "--help" ? 0 : 2;
    }
  }
  const auto wanted = [&](const char* table) { return ("," + tables + ",").find(std::string(",") + table + ",") != std::string::npos; };
  if (repetitions < 1) repetitions = 1;
  InstallFaultGuard();
  const auto load = LoadAverage1();
  std::printf("load average before: %.2f on %d processors\n", load.value_or(NAN), OnlineProcessors());

  const std::vector<Case> cases = BenchmarkCases();
  const morvane_routine modern = LoadFirstContestant(modern_path, nullptr);
  thin_modern = LoadModernCopy(modern_path);
  if (!modern) return 1;

  std::vector<std::unique_ptr<Entry>> builtins;
  for (const TContestant& contestant : ContestantRegistry::BuiltIn().All())
    builtins.push_back(std::make_unique<ContestantEntry>(ShortName(contestant.Name), contestant.Routine));
  std::fprintf(stderr, "choosing the three best built-ins\n");
  const std::vector<size_t> best = BestBuiltIns(cases, builtins);

  ContestantEntry modern_entry("MOD_SSE2_1 (loaded)", LoadedRoutine, modern, &call_state);
  LibraryEntry<std::string, FindAndAppend> find_append("std::string find + append");
  LibraryEntry<std::string, BoostReplaceAllCopy> boost_replace("boost::replace_all_copy");
  LibraryEntry<std::string, AbslStrReplaceAll> absl_replace("absl::StrReplaceAll");
  LibraryEntry<QByteArray, QtReplace> qt_replace("QByteArray::replace");
  std::vector<Entry*> entries = {&modern_entry};
  for (const size_t b : best) entries.push_back(builtins[b].get());
  const size_t first_library = entries.size();
  for (Entry* library : std::initializer_list<Entry*>{&find_append, &boost_replace, &absl_replace, &qt_replace})
    entries.push_back(library);
  for (Entry* entry : entries) entry->Prepare(cases);

  if (rows.empty())
    for (size_t i = 0; i < cases.size(); ++i) rows.push_back(i);
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](size_t i) { return i >= cases.size(); }), rows.end());
  if (wanted("rows")) RowTable(entries, cases, rows, repetitions);
  if (wanted("totals")) TotalTable(entries, cases, repetitions, first_library);
  if (wanted("hosts")) HostOverheadTable(cases, modern, repetitions);
  if (wanted("memory")) MemoryTable(entries, repetitions);
  const auto load_after = LoadAverage1();
  std::printf("\nload average after: %.2f\n", load_after.value_or(NAN));
  return 0;
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) { return morvane::Main(argc, argv); }
