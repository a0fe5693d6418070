/*
 * Turns the command line into either a fuzzing run or the replay of one saved case, and returns
 * its exit status. Both work on a registry of the built-ins followed by the loaded contestants.
 */
#include "app/fuzz_command.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iostream>
#include <random>

#include "app/contestant_setup.h"
#include "fuzz/fuzzer.h"
#include "platform/system.h"

namespace morvane {

int RunFuzzCommand(const std::string& program, const CommandLine& command_line) {
  try {
    FuzzOptions options;
    // Fixed now: a routine's chdir in a child changes nothing here, and the
    // printed path is where the file is.
    options.FailureDirectory = std::filesystem::absolute(options.FailureDirectory).string();
    const ContestantSetup setup = ReadContestantSetup(command_line, std::cerr);
    options.CallLimitSeconds = setup.TimeLimitSeconds;
    ContestantRegistry all = ContestantRegistry::BuiltIn();
    for (const TContestant& contestant : setup.Loaded) all.Append(contestant);
    // Decided after the libraries are loaded, so a case can be replayed on their contestants. The
    // run options below are not looked at in a replay.
    if (command_line.Has("replay"))
      return ReplayFuzzCase(all, command_line.Value("replay"), std::cout, std::cerr,
                            options.CallLimitSeconds);

    if (command_line.Has("seconds")) options.Seconds = static_cast<double>(command_line.Number("seconds", 1, 31536000, 0));
    if (command_line.Has("cases")) options.Cases = static_cast<uint64_t>(command_line.Number("cases", 1, LLONG_MAX, 0));
    // The mask keeps a random seed from 0 to INT_MAX, within what --seed accepts, so a drawn seed
    // can be passed back to it.
    options.Seed = static_cast<uint64_t>(command_line.Has("seed") ? command_line.Number("seed", 0, LLONG_MAX, 0)
                                                                  : std::random_device()() & INT_MAX);
    // At least one worker, even if the processor list comes back empty. The default is not held to
    // the limit of 4096, which applies to a given value.
    options.Jobs = static_cast<unsigned>(command_line.Number("jobs", 1, 4096, std::max<size_t>(1, ProcessAffinityProcessors().size())));
    // The patterns go on as text; setup.Only, the indices they matched, is not used here.
    options.Only = command_line.Values("only");
    return RunFuzzer(all, options, std::cout, std::cerr);
  } catch (const UsageError& error) {
    std::cerr << program << ": " << error.what() << "\nSee --help.\n";
  } catch (const FuzzUsageError& error) {
    std::cerr << program << ": " << error.what() << "\n";
  }
  return 2;
}

}  // namespace morvane
