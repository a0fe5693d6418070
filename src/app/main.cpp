// Program entry of both deliverables. Identifies the processor before anything
// else, then runs the window when there is a screen, or batch mode on the
// console when there is none.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/contestant_setup.h"
#include "harness/console_view.h"
#include "harness/workbench.h"
#include "platform/fault_guard.h"
#include "platform/memory_manager.h"
#include "platform/runtime.h"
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
            << "Long options:\n"
            << LongOptionsHelp()
            << "Without a screen (no DISPLAY or WAYLAND_DISPLAY) only -B and -V can run.\n";
}

int RunWithoutScreen(const std::vector<std::string>& parameters, const ContestantSetup& setup) {
  ConsoleView view;
  Workbench workbench(view);
  ApplyContestantSetup(setup, workbench);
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
  ContestantSetup setup;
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

  try {
    setup = ReadContestantSetup(command_line);
  } catch (const UsageError& error) {
    std::cerr << program << ": " << error.what() << "\n";
    return 2;
  }

  const bool has_screen = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (has_screen)
    return RunMainForm(argc, argv, parameters, [&setup](Workbench& workbench) { ApplyContestantSetup(setup, workbench); });
  if (!HasSwitch(parameters, 'B') && !HasSwitch(parameters, 'V')) {
    std::cerr << program << ": no screen to open the window on (DISPLAY and WAYLAND_DISPLAY are unset).\n"
              << "Run with -V or -B for batch mode; see --help.\n";
    return 2;
  }
  return RunWithoutScreen(parameters, setup);
}
