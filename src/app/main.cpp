// Program entry of both deliverables. Identifies the processor before anything
// else, then runs the window when there is a screen that answers, or batch
// mode on the console when there is none.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/compare_command.h"
#include "app/contestant_setup.h"
#include "app/fuzz_command.h"
#include "app/history_command.h"
#include "app/history_recording.h"
#include "app/count_command.h"
#include "app/insight_command.h"
#include "app/measurement_options.h"
#include "app/option_scope.h"
#include "app/record_outputs.h"
#include "harness/measure/row_timing.h"
#include "harness/workbench/console_view.h"
#include "harness/workbench/workbench.h"
#include "platform/fault_guard.h"
#include "platform/memory_manager.h"
#include "platform/output_target.h"
#include "platform/runtime.h"
#include "platform/system.h"
#include "records/compare.h"
#include "records/json_record.h"
#include "sysinfo/system_info.h"
#include "sysinfo/veltrose_cpuid.h"
#include "ui/charts.h"
#include "ui/main_form.h"
#include "ui/qt_messages.h"
#include "ui/screen_probe.h"
#include "ui/trend_chart.h"

using namespace morvane;

namespace {

std::string program_name = "MorvaneBV";

// The last resort for an exception that nothing caught (a fault of this
// program, never of a contestant's): a message and exit status 1, instead of
// the runtime's abort.
[[noreturn]] void OnUncaughtException() {
  std::string what = "std::terminate was called without an exception";
  if (const std::exception_ptr exception = std::current_exception()) {
    try {
      std::rethrow_exception(exception);
    } catch (const std::exception& error) {
      what = error.what();
    } catch (...) {
      what = "an exception of unknown type";
    }
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s: internal error: %s\n", program_name.c_str(), EscapeControlBytes(what).c_str());
  std::_Exit(1);
}

bool AsksFor(const std::vector<std::string>& parameters, std::initializer_list<const char*> names) {
  for (const std::string& parameter : parameters)
    for (const char* name : names)
      if (parameter == name) return true;
  return false;
}

bool HasBatchSwitch(const std::vector<std::string>& parameters) {
  return AsksForBatchRun(parameters) || HasSwitch(parameters, 'C');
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
  std::cout << "Usage: " << program << " [-C] [-B | -V] [long options]\n"
            << "       " << program
            << " compare OLD NEW [--block K | --blocks N] [--threshold PCT] [--fail-on-slower PCT]\n"
            << "       " << program << " compare --since DATE NAME\n"
            << "       " << program << " history [show ID [--json FILE] | trend NAME [--charts DIR] | import FILE...]\n"
            << "       " << program
            << " --fuzz [--seconds N] [--cases N] [--seed N] [--jobs N] [--only NAME]... [--load LIB.so]...\n"
            << "       " << program << " --replay FILE [--load LIB.so] [--time-limit SECONDS]\n"
            << "       " << program << " --charts DIR --from FILE\n"
            << "Validates and benchmarks the string-replace contestants.\n"
            << "Without parameters the window opens. Switches start with - or /, in either case:\n"
            << "  -C   delete this version's validation and benchmark result files first\n"
            << "  -B   run Benchmark All, append to the benchmark result file, and exit\n"
            << "  -V   run Validate All, append to the validation result file, and exit (ignored with -B)\n"
            << "compare reads two JSON or CSV records or result files and matches contestants by name; where\n"
            << "both sides hold 3 or more runs (-B --repeat 5), it tests each contestant's totals over the runs\n"
            << "(Mann-Whitney U) and says faster, slower or same with the change and its interval; a single run\n"
            << "gets its ratio and no verdict.\n"
            << "Every run of -V, -B, --rows and --scaling, and every Validate All and Benchmark All of the window,\n"
            << "is kept in the history store (--history FILE, MORVANE_HISTORY=FILE or off, --no-history).\n"
            << "history lists its runs; compare takes a run of it as @ID, @0 (the last Benchmark All), @-1, ...\n"
            << "--count counts each contestant under Valgrind's Callgrind, whose counts do not depend on the\n"
            << "machine's load; it exits with 2 when Valgrind is missing.\n"
            << "--fuzz compares every contestant with the reference on random cases and shrinks each failure;\n"
            << "it exits with 0 when no contestant failed, 1 when one did, 2 for bad options; --replay exits\n"
            << "with 0 when the saved case passes now, 1 when it still fails.\n"
            << "Unstable results, noise warnings and the progress of -V and -B go to standard error. Batch mode\n"
            << "exits with 0 when the run finished, 1 when it could not (or was stopped in the window), 2 for a\n"
            << "command line that cannot run, and 3 when the run and its file are complete but standard output\n"
            << "was closed before all its lines were printed.\n"
            << "Long options:\n"
            << LongOptionsHelp()
            << "An option given with a run it does not apply to is refused (exit status 2).\n"
            << "-C, -B, -V, --rows, --scaling, --fuzz, compare and history need no screen; without one (no DISPLAY\n"
            << "or WAYLAND_DISPLAY, or one that does not answer) only they run, and the window does not open.\n";
}

// Checks, before anything runs, that the result file a batch run appends to
// can be written. With -C the file is deleted first, so only its folder counts.
void CheckResultFile(const std::vector<std::string>& parameters) {
  if (!AsksForBatchRun(parameters)) return;
  ResultFiles files;
  files.ComposeNames();
  const std::string path = files.PathOf(HasSwitch(parameters, 'B') ? files.FBenchmarkFileName : files.FValidationFileName);
  try {
    if (HasSwitch(parameters, 'C'))
      CheckOutputFolder(files.Folder, {});
    else
      CheckReplaceable(path);
  } catch (const EFileError& error) {
    throw UsageError(std::string("the result file cannot be written: ") + error.what());
  }
}

// The folder --charts names, checked and resolved before anything runs.
std::string ChartsFolder(const CommandLine& command_line) {
  if (!command_line.Has("charts")) return "";
  try {
    return CheckOutputFolder(command_line.Value("charts"), ChartFileNames());
  } catch (const EFileError& error) {
    throw UsageError(std::string("--charts: ") + error.what());
  }
}

// --charts DIR --from FILE: the charts of a saved JSON record, drawn without
// a run. Exit status 0, 1 when the record holds nothing to draw, 2 when it
// cannot be read or a chart cannot be written.
int DrawChartsFromRecord(const std::string& program, const CommandLine& command_line) {
  if (!command_line.Has("charts")) throw UsageError("--from FILE needs --charts DIR, the folder its charts go to");
  const std::string folder = ChartsFolder(command_line);
  const std::string path = command_line.Value("from");
  try {
    const std::string text = ReadRecordFile(path);
    if (!IsJsonText(text)) throw RecordError(path + ": not a JSON record (charts are drawn from what --json writes)");
    InvocationRecord record = ReadInvocationRecord(text, path);
    // The record keeps each row's times, not the row: the benchmark rows, alike in every run.
    if (record.Rows && record.Rows->Shapes.empty() && record.Rows->Rows() == BENCHMARKTESTNOMAX)
      for (const TTestSet& row : BenchmarkRowsAsCreated()) record.Rows->Shapes.push_back(DescribeRow(row));
    const std::vector<std::string> files = RenderCharts(folder, record);
    for (const std::string& file : files) std::cout << file << "\n";
    if (!files.empty()) return 0;
    std::cerr << program << ": " << EscapeControlBytes(path) << " holds no Benchmark All, rows, scaling or counts to draw\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << program << ": " << EscapeControlBytes(error.what()) << "\n";
    return 2;
  }
}

int RunWithoutScreen(const std::vector<std::string>& parameters, const std::function<void(Workbench&)>& configure) {
  ConsoleView view;
  Workbench workbench(view);
  workbench.Runs.BatchOutput = &view.Output();
  configure(workbench);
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
  // A reader that closes its end of standard output must not end a run: a
  // write then fails, batch mode finishes, writes its file and says so.
  std::signal(SIGPIPE, SIG_IGN);
  QuietQtMessages();
  GetCPUInfo();
  GetVeltroseTarget();
  InstallFaultGuard();

  const std::string program = std::filesystem::path(argv[0]).filename().string();
  program_name = program;
  std::set_terminate(OnUncaughtException);
  std::optional<CommandLine> parsed;
  std::unique_ptr<RecordKeeper> records;
  std::string charts_folder;
  MeasurementSettings measurement;
  ContestantSetup setup;
  try {
    parsed.emplace(std::vector<std::string>(argv + 1, argv + argc));
    if (!AsksFor(parsed->Parameters(), {"--help", "-h", "/?", "--version"})) CheckOptionsApply(*parsed);
    if (IsCompareCommand(*parsed)) return RunCompareCommand(*parsed, std::cout, std::cerr);
    if (IsHistoryCommand(*parsed)) return RunHistoryCommand(*parsed, std::cout, std::cerr, RenderTrendCharts);
    RejectMistypedOptions(*parsed);
    CheckCountOptions(*parsed);
    if (parsed->Has("fuzz") || parsed->Has("replay")) return RunFuzzCommand(program, *parsed);
    if (parsed->Has("from")) return DrawChartsFromRecord(program, *parsed);
    CheckInsightOptions(*parsed);
    records = MakeRecordKeeper(*parsed);
    charts_folder = ChartsFolder(*parsed);
    CheckResultFile(parsed->Parameters());
    measurement = ReadMeasurementSettings(*parsed, ProcessAffinityProcessors());
    setup = ReadContestantSetup(*parsed, std::cerr);
  } catch (const UsageError& error) {
    std::cerr << program << ": " << EscapeControlBytes(error.what(), true) << "\nSee --help.\n";
    return 2;
  }
  const CommandLine& command_line = *parsed;
  ContestantRegistry all = ContestantRegistry::BuiltIn();
  for (const TContestant& contestant : setup.Loaded) all.Append(contestant);
  const bool counting = AsksForCount(command_line);
  // Started by --count under Valgrind: this process counts.
  if (counting && RunningOnValgrind())
    return RunCountChildCommand(command_line, all, setup.Only, setup.TimeLimitSeconds, std::cout);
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

  const bool batch = AsksForBatchRun(parameters);
  const bool insight = AsksForInsight(command_line);
  const HistoryLocation history_location = HistoryLocationOf(command_line);
  HistoryRecorder history(history_location, [](const std::string& message) { std::cerr << message << std::endl; });
  history.RememberLibraries(setup.Loaded);
  // Every run over contestants is kept, counted ones too.
  const bool kept_in_history = batch || insight || counting;
  if (kept_in_history) history.Open();
  const auto configure = [&](Workbench& workbench) {
    ApplyContestantSetup(setup, workbench);
    workbench.Runs.Measurement = measurement;
    workbench.Benchmark.Guard = measurement.Guard;
    workbench.Runs.FailOnInvalid = command_line.Has("fail-on-invalid");
    KeepRecordsOf(workbench, *records);
    if (!batch) history.KeepEachRun(workbench, *records);
  };
  // The breakdowns alone need no window; after a batch run they follow it.
  // The history keeps a batch invocation whole, the runs done by then.
  const auto then_insight = [&](int exit_code) {
    if (exit_code == 0 && insight)
      exit_code = RunInsight(command_line, ContestantRegistry::BuiltIn(), setup.Only, measurement.Processor,
                             records.get(), std::cout, std::cerr);
    if (exit_code == 0 && counting)
      exit_code = RunCountCommand(command_line, all, setup.Only, setup.TimeLimitSeconds, records.get(), std::cout,
                                  std::cerr);
    if (kept_in_history) history.Keep(records->Record());
    try {
      if (exit_code == 0 && !charts_folder.empty())
        for (const std::string& file : RenderCharts(charts_folder, records->Record())) std::cout << file << "\n";
      records->Finish();
    } catch (const std::exception& error) {
      std::cerr << program << ": " << error.what() << "\n";
      return exit_code == 0 ? 2 : exit_code;
    }
    return exit_code;
  };
  if ((insight || counting) && !batch) return then_insight(0);
  const TScreen screen = ProbeScreen();
  if (screen.State == TScreenState::Available) return then_insight(RunMainForm(argc, argv, parameters, configure, history_location));
  const bool unreachable = screen.State == TScreenState::Unreachable;
  if (!HasBatchSwitch(parameters)) {
    if (unreachable)
      std::cerr << program << ": the display " << screen.Display << " does not answer, so the window cannot open.\n";
    else
      std::cerr << program << ": no screen to open the window on (DISPLAY and WAYLAND_DISPLAY are unset).\n";
    std::cerr << "Run with -V or -B for batch mode; see --help.\n";
    return 2;
  }
  if (unreachable)
    std::cerr << program << ": the display " << screen.Display << " does not answer; batch mode runs without the window.\n";
  const int exit_code = RunWithoutScreen(parameters, configure);
  // -C alone: the files are gone, and the window it would leave open has no screen.
  if (exit_code == 0 && !batch)
    std::cerr << program << ": this version's result files are deleted; there is no window to open without a screen.\n";
  return then_insight(exit_code);
}
