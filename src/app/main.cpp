// Program entry of both deliverables. Identifies the processor before anything
// else, then runs the window when there is a screen, or batch mode on the
// console when there is none.
#include <climits>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "fuzz/fuzzer.h"
#include "harness/console_view.h"
#include "harness/workbench.h"
#include "platform/fault_guard.h"
#include "platform/memory_manager.h"
#include "platform/runtime.h"
#include "platform/system.h"
#include "sysinfo/system_info.h"
#include "sysinfo/veltrose_cpuid.h"
#include "ui/main_form.h"

using namespace morvane;

namespace {

bool AsksFor(const std::vector<std::string>& parameters, std::initializer_list<const char*> names) {
  for (const std::string& parameter : parameters)
    for (const char* name : names)
      if (parameter == name) return true;
  return false;
}

bool HasBatchSwitch(const std::vector<std::string>& parameters) {
  return HasSwitch(parameters, 'B') || HasSwitch(parameters, 'V') || HasSwitch(parameters, 'C');
}

// An unknown "--word" on its own is a parameter like any other (it runs
// nothing); beside a batch switch or a known long option it is a typo that
// must not silently change what runs.
void RejectMistypedOptions(const CommandLine& command_line) {
  if (command_line.Unknown().empty()) return;
  if (!HasBatchSwitch(command_line.Parameters()) && !command_line.HasLongOptions()) return;
  std::string message;
  for (const std::string& unknown : command_line.Unknown()) {
    if (!message.empty()) message += "; ";
    message += "unknown option " + unknown;
    const std::string nearest = NearestLongOption(unknown);
    if (!nearest.empty()) message += " (did you mean " + nearest + "?)";
  }
  throw UsageError(message);
}

void PrintUsage(const std::string& program) {
  std::cout << "Usage: " << program << " [-C] [-B | -V]\n"
            << "Validates and benchmarks the string-replace contestants.\n"
            << "Without parameters the window opens. Switches start with - or /, in either case:\n"
            << "  -C   delete this version's validation and benchmark result files first\n"
            << "  -B   run Benchmark All, append to the benchmark result file, and exit\n"
            << "  -V   run Validate All, append to the validation result file, and exit (ignored with -B)\n"
            << "  " << program << " --fuzz [--seconds N] [--cases N] [--seed N] [--jobs N] [--only NAME]... [--replay FILE]\n"
            << "       exits with 0 when no contestant failed, 1 when one did, 2 for bad options\n"
            << "Long options:\n"
            << LongOptionsHelp()
            << "Without a screen (no DISPLAY or WAYLAND_DISPLAY) only -B and -V can run.\n";
}

int RunWithoutScreen(const std::vector<std::string>& parameters) {
  ConsoleView view;
  Workbench workbench(view);
  workbench.Runs.BatchOutput = &std::cout;
  try {
    workbench.FormCreate(parameters);
  } catch (const std::exception& error) {
    view.ShowError(error.what());
    return 1;
  }
  const int exit_code = view.Run();
  workbench.FormDestroy();
  return exit_code;
}

// --fuzz and its options; bad options and unreadable saved cases exit with 2.
int RunFuzzCommand(const std::string& program, const CommandLine& command_line) {
  try {
    const ContestantRegistry& registry = ContestantRegistry::BuiltIn();
    if (command_line.Has("replay")) return ReplayFuzzCase(registry, command_line.Value("replay"), std::cout);
    TFuzzOptions options;
    if (command_line.Has("seconds")) options.Seconds = static_cast<double>(command_line.Number("seconds", 1, 31536000, 0));
    if (command_line.Has("cases")) options.Cases = static_cast<uint64_t>(command_line.Number("cases", 1, LLONG_MAX, 0));
    options.Seed = static_cast<uint64_t>(command_line.Has("seed") ? command_line.Number("seed", 0, LLONG_MAX, 0)
                                                                  : std::random_device()() & INT_MAX);
    options.Jobs = static_cast<unsigned>(command_line.Number("jobs", 1, 4096, GetNumberOfProcessors()));
    options.Only = command_line.Values("only");
    return RunFuzzer(registry, options, std::cout, std::cerr);
  } catch (const UsageError& error) {
    std::cerr << program << ": " << error.what() << "\nSee --help.\n";
  } catch (const EFuzzUsage& error) {
    std::cerr << program << ": " << error.what() << "\n";
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // the user's decimal separator, date and time formats
  GetCPUInfo();
  GetVeltroseTarget();
  InstallFaultGuard();

  const std::string program = std::filesystem::path(argv[0]).filename().string();
  std::optional<CommandLine> parsed;
  try {
    parsed.emplace(std::vector<std::string>(argv + 1, argv + argc));
    RejectMistypedOptions(*parsed);
  } catch (const UsageError& error) {
    std::cerr << program << ": " << error.what() << "\nSee --help.\n";
    return 2;
  }
  const CommandLine& command_line = *parsed;
  const std::vector<std::string>& parameters = command_line.Parameters();
  if (AsksFor(parameters, {"--help", "-h", "/?"})) {
    PrintUsage(program);
    return 0;
  }
  if (AsksFor(parameters, {"--version"})) {
    std::cout << program << " " << ToStdString(GetFormattedVersion()) << " (memory manager: " << MemoryManagerName()
              << ")\n";
    return 0;
  }

  if (command_line.Has("fuzz")) return RunFuzzCommand(program, command_line);

  const bool has_screen = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (has_screen) return RunMainForm(argc, argv, parameters);
  if (!HasSwitch(parameters, 'B') && !HasSwitch(parameters, 'V')) {
    std::cerr << program << ": no screen to open the window on (DISPLAY and WAYLAND_DISPLAY are unset).\n"
              << "Run with -V or -B for batch mode; see --help.\n";
    return 2;
  }
  return RunWithoutScreen(parameters);
}
