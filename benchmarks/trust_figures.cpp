// The figures of benchmarks/trust.sh, read from the JSON records of its runs:
//   trust_figures runs FILE...         every benchmark run of the files: each
//                                      contestant's max/min of its totals over
//                                      the runs (median and worst), inverted
//                                      pairs, re-runs redone, results flagged;
//                                      and the max/min again at one machine
//                                      speed (each run's totals over its
//                                      process's probe best)
//   trust_figures match GUARDED... -- UNGUARDED...
//                                      contestants whose median guarded total
//                                      lies outside the range of the unguarded
//                                      ones (widened by the rounding of a score)
//   trust_figures disturbed FILE...    results with a preempted re-run, and how
//                                      many of them were redone clear of it or
//                                      flagged
//   trust_figures probes FILE...       the guarded re-runs by the level their
//                                      probe ran at (the slower of its two
//                                      readings over the run's best): how many
//                                      fell into each, and how much slower than
//                                      their sub-benchmark's fastest they ran
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A result's re-run lost its processor for more than this share of its time
// (the benchmark's own rule).
constexpr double kInterruptionShare = 0.01;

// The benchmark runs of a file, each with "process_probe_best_ns": the
// lowest probe best of the file's runs (one process, whose best only falls),
// or null when a run has none.
std::vector<json> BenchmarkRuns(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error(path + ": cannot be read");
  const json document = json::parse(file);
  std::vector<json> runs;
  json process_best = nullptr;
  bool probed = true;
  for (const json& run : document.at("runs")) {
    if (run.at("kind") != "benchmark") continue;
    runs.push_back(run);
    const json best = run.contains("guard") ? run.at("guard").value("probe_best_ns", json()) : json();
    if (best.is_null() || best.get<double>() <= 0)
      probed = false;
    else if (process_best.is_null() || best.get<double>() < process_best.get<double>())
      process_best = best;
  }
  for (json& run : runs) run["process_probe_best_ns"] = probed ? process_best : json();
  return runs;
}

std::vector<json> RunsOf(const std::vector<std::string>& paths) {
  std::vector<json> runs;
  for (const std::string& path : paths)
    for (json& run : BenchmarkRuns(path)) runs.push_back(std::move(run));
  return runs;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each contestant's totals, one per run it did not fail; at_machine_speed
// divides them by their process's probe best.
std::map<std::string, std::vector<double>> Totals(const std::vector<json>& runs, bool at_machine_speed = false) {
  std::map<std::string, std::vector<double>> totals;
  for (const json& run : runs) {
    const double speed = at_machine_speed ? run.at("process_probe_best_ns").get<double>() : 1.0;
    for (const json& row : run.at("contestants"))
      if (row.at("verdict") != "Failed") totals[row.at("name")].push_back(row.at("total").get<double>() / speed);
  }
  return totals;
}

// Each contestant's max/min over the runs, sorted, and the worst's name.
std::vector<double> MaxOverMin(const std::map<std::string, std::vector<double>>& totals, std::string& worst) {
  std::vector<double> ratios;
  double worst_ratio = 0;
  for (const auto& [name, values] : totals) {
    const double ratio =
        *std::max_element(values.begin(), values.end()) / *std::min_element(values.begin(), values.end());
    ratios.push_back(ratio);
    if (ratio > worst_ratio) {
      worst_ratio = ratio;
      worst = name;
    }
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios;
}

bool Preempted(const json& rerun) {
  if (rerun.at("start_processor") != rerun.at("end_processor")) return true;
  if (rerun.at("involuntary_switches").get<long long>() <= 0) return false;
  if (rerun.at("waiting_ns").is_null()) return true;
  return rerun.at("waiting_ns").get<double>() > kInterruptionShare * rerun.at("ticks").get<double>();
}

int Runs(const std::vector<std::string>& paths) {
  const std::vector<json> runs = RunsOf(paths);
  const std::map<std::string, std::vector<double>> totals = Totals(runs);
  std::string worst;
  const std::vector<double> ratios = MaxOverMin(totals, worst);
  std::map<std::string, double> medians;
  for (const auto& [name, values] : totals) medians[name] = Median(values);
  // A pair is inverted when the contestant whose median is more than 5 %
  // above the other's comes out faster in at least one run.
  int pairs = 0, inverted = 0;
  for (const auto& [fast, fast_median] : medians)
    for (const auto& [slow, slow_median] : medians) {
      if (slow_median <= 1.05 * fast_median) continue;
      ++pairs;
      bool seen = false;
      for (const json& run : runs) {
        double fast_total = -1, slow_total = -1;
        for (const json& row : run.at("contestants")) {
          if (row.at("verdict") == "Failed") continue;
          if (row.at("name") == fast) fast_total = row.at("total").get<double>();
          if (row.at("name") == slow) slow_total = row.at("total").get<double>();
        }
        seen = seen || (fast_total >= 0 && slow_total >= 0 && slow_total < fast_total);
      }
      inverted += seen;
    }
  long long taken = 0, redone = 0;
  int results = 0, flagged = 0, flagged_within_budget = 0, exhausted = 0;
  std::vector<double> shares;
  for (const json& run : runs) {
    shares.push_back(run.value("slow_phase_share", 0.0));
    for (const json& row : run.at("contestants")) {
      if (row.at("verdict") == "Failed") continue;
      ++results;
      bool budget_ran_out = false;
      for (const char* sub : {"1", "2"}) {
        taken += static_cast<long long>(row.at(std::string("reruns") + sub).size());
        redone += row.value(std::string("redone") + sub, 0);
        budget_ran_out = budget_ran_out || row.value(std::string("budget_exhausted") + sub, false);
      }
      exhausted += budget_ran_out;
      flagged += row.at("unstable").get<bool>();
      flagged_within_budget += row.at("unstable").get<bool>() && !budget_ran_out;
    }
  }
  std::printf("runs: %zu, contestants: %zu\n", runs.size(), totals.size());
  std::printf("max/min of totals over the runs: median %.3f, worst %.3f (%s)\n", Median(ratios),
              ratios.empty() ? 0 : ratios.back(), worst.c_str());
  if (std::all_of(runs.begin(), runs.end(),
                  [](const json& run) { return !run.at("process_probe_best_ns").is_null(); })) {
    std::string steady_worst;
    const std::vector<double> steady = MaxOverMin(Totals(runs, true), steady_worst);
    std::printf("  at one machine speed (totals over their process's probe best): median %.3f, worst %.3f (%s)\n",
                Median(steady), steady.empty() ? 0 : steady.back(), steady_worst.c_str());
  }
  std::printf("inverted pairs among contestants more than 5 %% apart: %d of %d (%.1f %%)\n", inverted, pairs,
              pairs ? 100.0 * inverted / pairs : 0.0);
  std::printf("re-runs redone: %lld of %lld taken (%.1f %%); slow-phase share of the timing: median %.1f %%\n", redone,
              taken, taken ? 100.0 * static_cast<double>(redone) / static_cast<double>(taken) : 0.0,
              100 * Median(shares));
  std::printf("results flagged unstable: %d of %d; with a budget that ran out: %d; flagged although no budget ran "
              "out: %d\n",
              flagged, results, exhausted, flagged_within_budget);
  return 0;
}

int Match(const std::vector<std::string>& guarded_paths, const std::vector<std::string>& unguarded_paths) {
  const std::map<std::string, std::vector<double>> guarded = Totals(RunsOf(guarded_paths));
  const std::map<std::string, std::vector<double>> unguarded = Totals(RunsOf(unguarded_paths));
  int outside = 0, compared = 0;
  std::vector<double> ratios;
  for (const auto& [name, values] : guarded) {
    const auto other = unguarded.find(name);
    if (other == unguarded.end() || other->second.empty()) continue;
    ++compared;
    const double median = Median(values);
    const double low = *std::min_element(other->second.begin(), other->second.end());
    const double high = *std::max_element(other->second.begin(), other->second.end());
    ratios.push_back(median / Median(other->second));
    // Two scores of one re-run time can differ by one in each sub-benchmark.
    if (median < low - 2 || median > high + 2) {
      ++outside;
      std::printf("  %s: guarded median %.1f outside the unguarded range %.0f to %.0f\n", name.c_str(), median, low,
                  high);
    }
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("guarded median against the unguarded range: %d of %d outside; median ratio of medians %.3f (%.3f to "
              "%.3f)\n",
              outside, compared, Median(ratios), ratios.empty() ? 0 : ratios.front(),
              ratios.empty() ? 0 : ratios.back());
  return 0;
}

int Disturbed(const std::vector<std::string>& paths) {
  int results = 0, disturbed = 0, handled = 0, flagged = 0, redone_any = 0;
  for (const json& run : RunsOf(paths))
    for (const json& row : run.at("contestants")) {
      if (row.at("verdict") == "Failed") continue;
      ++results;
      bool hit = false, kept_hit = false;
      for (const char* sub : {"reruns1", "reruns2"})
        for (const json& rerun : row.at(sub))
          if (Preempted(rerun)) {
            hit = true;
            kept_hit = kept_hit || rerun.at("kept").get<bool>();
          }
      const bool unstable = row.at("unstable").get<bool>();
      flagged += unstable;
      redone_any += row.value("redone1", 0) + row.value("redone2", 0) > 0;
      if (!hit) continue;
      ++disturbed;
      handled += unstable || !kept_hit;
    }
  std::printf("results: %d; redone: %d; flagged: %d; disturbed (a re-run preempted or moved): %d, of which redone "
              "clear of it or flagged: %d\n",
              results, redone_any, flagged, disturbed, handled);
  return 0;
}

int Probes(const std::vector<std::string>& paths) {
  // Upper ends of the levels; the last level has none.
  const std::vector<double> bounds = {1.12, 1.2, 1.3, 1.6};
  std::vector<std::vector<double>> slowdowns(bounds.size() + 1);
  for (const json& run : RunsOf(paths)) {
    const json& best = run.at("guard").at("probe_best_ns");
    if (best.is_null() || best.get<double>() <= 0) continue;
    for (const json& row : run.at("contestants"))
      for (const char* sub : {"reruns1", "reruns2"}) {
        double fastest = 0;
        for (const json& rerun : row.at(sub))
          if (fastest <= 0 || rerun.at("ticks").get<double>() < fastest) fastest = rerun.at("ticks").get<double>();
        for (const json& rerun : row.at(sub)) {
          const double probe =
              std::max(rerun.at("probe_before_ns").get<double>(), rerun.at("probe_after_ns").get<double>());
          if (probe <= 0 || fastest <= 0) continue;
          const auto level = std::upper_bound(bounds.begin(), bounds.end(), probe / best.get<double>()) - bounds.begin();
          slowdowns[static_cast<size_t>(level)].push_back(rerun.at("ticks").get<double>() / fastest);
        }
      }
  }
  size_t all = 0;
  for (const std::vector<double>& level : slowdowns) all += level.size();
  if (all == 0) return 0;  // nothing was probed
  for (size_t level = 0; level < slowdowns.size(); ++level) {
    std::vector<double>& values = slowdowns[level];
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) {
      return values.empty() ? 0.0 : values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
    };
    char upper[16] = "more";
    if (level < bounds.size()) std::snprintf(upper, sizeof upper, "%.2f", bounds[level]);
    std::printf("probe %.2f to %s of its best: %5zu re-runs (%4.1f %%); ticks over their sub-benchmark's fastest: "
                "median %.3f, 90th percentile %.3f\n",
                level ? bounds[level - 1] : 1.0, upper, values.size(), 100.0 * static_cast<double>(values.size()) / static_cast<double>(all), at(0.5),
                at(0.9));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    if (arguments.size() >= 2 && arguments[0] == "runs") return Runs({arguments.begin() + 1, arguments.end()});
    if (arguments.size() >= 2 && arguments[0] == "disturbed") return Disturbed({arguments.begin() + 1, arguments.end()});
    if (arguments.size() >= 2 && arguments[0] == "probes") return Probes({arguments.begin() + 1, arguments.end()});
    if (arguments.size() >= 4 && arguments[0] == "match") {
      const auto separator = std::find(arguments.begin(), arguments.end(), "--");
      if (separator != arguments.end() && separator != arguments.begin() + 1 && separator + 1 != arguments.end())
        return Match({arguments.begin() + 1, separator}, {separator + 1, arguments.end()});
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "trust_figures: %s\n", error.what());
    return 2;
  }
  std::fprintf(stderr, "usage: trust_figures runs FILE... | match GUARDED... -- UNGUARDED... | disturbed FILE... | probes FILE...\n");
  return 2;
}
