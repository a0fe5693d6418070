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

std::optional<int64_t> RunForLoadedContestant(const TContestant& contestant, double time_limit_seconds,
                                              const std::function<int64_t(std::ostream&)>& work, std::ostream& out) {
  const ChildResult child = RunInOwnProcess(
      [&] {
        BindLoadedContestant(contestant);
        std::ostringstream text;
        const int64_t code = work(text);
        ChildMessage message;
        message.PutNumber(code);
        message.PutText(text.str());
        return message;
      },
      time_limit_seconds);
  if (!child.Delivered) {
    out << contestant.Name << ": failed in its own process: " << child.Failure.Reason << "\n";
    return std::nullopt;
  }
  ChildMessageReader reader(child.Message);
  const int64_t code = reader.Number();
  out << reader.Text();
  return code;
}

int FuzzLoadedContestants(const std::vector<TContestant>& loaded, const TFuzzOptions& options, std::ostream& out,
                          std::ostream& log) {
  int exit_code = 0;
  for (const TContestant& contestant : loaded) {
    log << "fuzz: " << contestant.Name << " from " << contestant.Origin << " in a process of its own\n";
    const auto code = RunForLoadedContestant(
        contestant, ChildTimeLimit(options),
        [&](std::ostream& part) {
          TFuzzOptions alone = options;
          alone.Only.clear();
          alone.Jobs = 1;  // the host's bookkeeping of a loaded call serves one thread
          alone.Progress = false;
          std::ostringstream table, progress;
          const int table_code = RunFuzzer(ContestantRegistry({contestant}), alone, table, progress);
          // The child's table without its heading, which named only itself.
          const std::string text = table.str();
          const size_t heading_end = text.find('\n');
          part << (heading_end == std::string::npos ? text : text.substr(heading_end + 1));
          return table_code;
        },
        out);
    if (code != 0) exit_code = 1;
  }
  return exit_code;
}

}  // namespace morvane
