/*
 * Gathers what can disturb a timing on one processor into a MachineConditions and turns it into
 * warning texts. NoiseWarnings does no measuring itself: it judges only the struct it is given, so
 * the conditions must be read first. SlowPhaseWarning works from the record of a finished run
 * instead.
 */
#include "harness/noise_warnings.h"

#include "platform/machine_load.h"
#include "platform/text_format.h"

namespace morvane {

namespace {

// Sanitizers and unoptimised code change every contestant's speed unevenly.
constexpr bool kOptimisedBuild =
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__) || !defined(NDEBUG)
    false;
#else
    // Reached only when the compiler optimises, NDEBUG is defined and the AddressSanitizer macro
    // is absent; one miss is enough to make the flag false.
    true;
#endif

// Long enough to see a competing task's time slices, short enough to wait.
constexpr int kBusySampleMilliseconds = 200;

}  // namespace

MachineConditions ReadMachineConditions(int timing_processor, bool priority_raised) {
  MachineConditions conditions;
  conditions.OptimisedBuild = kOptimisedBuild;
  conditions.Governor = ScalingGovernor(timing_processor);
  conditions.Boost = FrequencyBoostEnabled();
  conditions.Hypervisor = HypervisorPresent();
  conditions.LoadAverage = LoadAverage1();
  conditions.Processors = OnlineProcessors();
  conditions.TimingProcessor = timing_processor;
  // The sample spans about a fifth of a second, so this function belongs before the timing, not
  // between re-runs.
  conditions.TimingProcessorBusy = ProcessorBusyShare(timing_processor, kBusySampleMilliseconds);
  conditions.PriorityRaised = priority_raised;
  return conditions;
}

std::vector<std::string> NoiseWarnings(const MachineConditions& c) {
  std::vector<std::string> warnings;
  if (!c.OptimisedBuild)
    warnings.push_back("warning: this is not the optimised build (sanitizer or debug code is being timed); "
                       "build with scripts/build.sh release and time that program");
  // An empty optional means there is no reading and brings no warning, here and for the other
  // optional fields.
  if (c.Governor && *c.Governor != "performance")
    warnings.push_back(Format("warning: processor %d runs the \"%s\" frequency governor; set it to \"performance\" "
                              "(cpupower frequency-set -g performance)",
                              c.TimingProcessor, c.Governor->c_str()));
  if (c.Boost && *c.Boost)
    warnings.push_back("warning: frequency boost is on, so the clock follows temperature and load; turn it off "
                       "(echo 0 > /sys/devices/system/cpu/cpufreq/boost)");
  if (c.Hypervisor)
    warnings.push_back("warning: a hypervisor is present, so other guests can take this processor's time; "
                       "repeat the run (--repeat) and compare, or time on bare metal");
  // Equality already warns: on 8 processors a load average of 8.00 does, 7.99 does not.
  if (c.LoadAverage && *c.LoadAverage >= c.Processors)
    warnings.push_back(Format("warning: the load average is %.2f for %d processors, so other work shares them; "
                              "wait until the machine is idle or pin the timing to a quiet processor (--cpu N)",
                              *c.LoadAverage, c.Processors));
  // A share of exactly 0.10 passes without a warning; 0.25 is printed as 25 %.
  if (c.TimingProcessorBusy && *c.TimingProcessorBusy > BUSYSHAREALARM)
    warnings.push_back(Format("warning: processor %d was %.0f %% busy with other work just now; "
                              "pin the timing to a quiet processor (--cpu N)",
                              c.TimingProcessor, 100 * *c.TimingProcessorBusy));
  if (!c.PriorityRaised)
    warnings.push_back("warning: the thread priority could not be raised (not permitted), so the timing runs at "
                       "normal priority; run with the CAP_SYS_NICE capability or as root to raise it");
  return warnings;
}

std::optional<std::string> SlowPhaseWarning(const RunRecord& run) {
  if (!run.Guard.Enabled) return std::nullopt;
  int redone = 0, exhausted = 0, subs = 0;
  for (const BenchmarkRecord& record : run.Benchmarks)
    for (const SubBenchmarkRecord* sub : {&record.Sub1, &record.Sub2}) {
      // Each benchmark record brings two sub-benchmarks into the count, failed ones included, so
      // three records give 6.
      redone += sub->Redone;
      exhausted += sub->BudgetExhausted;
      ++subs;
    }
  // Either sign is enough: a share of 0.05 warns with no budget exhausted, and a share of 0.01
  // warns once one sub-benchmark ran out.
  if (run.SlowPhaseShare < SLOWPHASESHAREALARM && exhausted == 0) return std::nullopt;
  return Format("warning: the probe found this machine in slow phases for %.0f %% of the timing (another task "
                "competing for the memory system or the host); %d re-runs were redone and %d of %d sub-benchmarks "
                "ran out of budget; wait for a quieter machine, or take repeats (--repeat 5 --round-robin) and "
                "compare them",
                100 * run.SlowPhaseShare, redone, exhausted, subs);
}

}  // namespace morvane
