// Keeps this invocation's runs in the history store. Batch mode keeps the
// whole invocation as one run at its end; the window keeps each Validate All
// and Benchmark All as a run of its own when it finishes. The store never
// costs a run: whatever goes wrong with it is said, and the run, its result
// files and records go on as they would without it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/workbench/workbench.h"
#include "history/history_location.h"
#include "history/history_store.h"
#include "records/record_keeper.h"

namespace morvane {

class HistoryRecorder {
 public:
  using Notify = std::function<void(const std::string&)>;
  HistoryRecorder(HistoryLocation location, Notify notify);
  ~HistoryRecorder();

  // Opens the store before a batch run, so that one that cannot take the run
  // is told of before it starts.
  void Open();
  // The digests of the libraries of loaded contestants, taken when they are
  // loaded: a library rebuilt during a long run must not lend the run its
  // new digest.
  void RememberLibraries(const std::vector<TContestant>& contestants);
  // Keeps the record as one run, if it holds any; says where, or why not.
  void Keep(const InvocationRecord& record) noexcept;
  // The window: each run that the workbench finishes is kept on its own,
  // with its remarks in the window's status area.
  void KeepEachRun(Workbench& workbench, const RecordKeeper& keeper);

 private:
  HistoryLocation location_;
  Notify notify_;
  std::unique_ptr<HistoryStore> store_;
  bool refused_ = false;  // told once why; no more tries
  std::map<std::string, std::string> library_sha256_;
};

// One run of an invocation as a record of its own: the context at the time
// the run finished, the registry, and that run alone.
InvocationRecord SingleRunRecord(const InvocationRecord& invocation, const RunRecord& run);

}  // namespace morvane
