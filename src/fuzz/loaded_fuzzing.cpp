#include "fuzz/loaded_fuzzing.h"

#include <ostream>
#include <sstream>

#include "harness/isolated_run.h"

namespace morvane {

namespace {

// Long enough for the fuzzing budget and the shrinking after it.
double ChildTimeLimit(const TFuzzOptions& options) {
  constexpr double kShrinkingAllowance = 120;
  return (options.Seconds ? *options.Seconds : options.Cases ? 3600 : kDefaultFuzzSeconds) + kShrinkingAllowance;
}

}  // namespace

int FuzzLoadedContestants(const std::vector<TContestant>& loaded, const TFuzzOptions& options, std::ostream& out,
                          std::ostream& log) {
  int exit_code = 0;
  for (const TContestant& contestant : loaded) {
    log << "fuzz: " << contestant.Name << " from " << contestant.Origin << " in a process of its own\n";
    const ChildResult result = RunInOwnProcess(
        [&] {
          BindLoadedContestant(contestant);
          TFuzzOptions alone = options;
          alone.Only.clear();
          alone.Jobs = 1;  // the host's bookkeeping of a loaded call serves one thread
          alone.Progress = false;
          std::ostringstream table, progress;
          const int code = RunFuzzer(ContestantRegistry({contestant}), alone, table, progress);
          ChildMessage message;
          message.PutNumber(code);
          message.PutText(table.str());
          return message;
        },
        ChildTimeLimit(options));
    if (!result.Delivered) {
      exit_code = 1;
      out << contestant.Name << ": failed in its own process: " << result.Failure.Reason << "\n";
      continue;
    }
    ChildMessageReader reader(result.Message);
    if (reader.Number() != 0) exit_code = 1;
    // The child's table without its heading, which named only itself.
    const std::string table = reader.Text();
    const size_t heading_end = table.find('\n');
    out << (heading_end == std::string::npos ? table : table.substr(heading_end + 1));
  }
  return exit_code;
}

}  // namespace morvane
