/*
 * Writes finished runs to the history store and turns its failures into notices instead of errors.
 * Open creates the store at most once; Keep opens it on demand, tops up the library digests and
 * adds the record as JSON. KeepEachRun hooks the workbench so that a finished run passes through
 * SingleRunRecord into Keep. Once refused_ is set, later calls leave the store alone.
 */
#include "app/history_recording.h"

#include "history/sha256.h"
#include "records/json_record.h"

namespace morvane {

namespace {

constexpr const char* kNotKept = "; runs are not kept in the history, result files and records are written as usual";

}  // namespace

HistoryRecorder::HistoryRecorder(HistoryLocation location, Notify notify)
    : location_(std::move(location)), notify_(std::move(notify)) {}

HistoryRecorder::~HistoryRecorder() = default;

void HistoryRecorder::Open() {
  // A store that opened read-only leaves store_ set as well as refused_, so Keep has to test
  // refused_, not store_.
  if (location_.Off() || store_ || refused_) return;
  try {
    store_ = std::make_unique<HistoryStore>(location_, HistoryStore::TAccess::Write);
    if (!store_->ReadOnlyMessage().empty()) {
      notify_("history: " + store_->ReadOnlyMessage() + kNotKept);
      refused_ = true;
    }
  } catch (const std::exception& error) {
    notify_(std::string("history: ") + error.what() + kNotKept);
    refused_ = true;
  }
}

void HistoryRecorder::RememberLibraries(const std::vector<TContestant>& contestants) {
  if (location_.Off()) return;
  for (const TContestant& contestant : contestants) {
    // The first digest taken for a path stands; the call from Keep only fills in libraries not met
    // before. A file that gave no digest gets no entry, so the next call tries it again.
    if (contestant.Origin.empty() || library_sha256_.count(contestant.Origin)) continue;
    if (const std::optional<std::string> digest = FileSha256Hex(contestant.Origin))
      library_sha256_[contestant.Origin] = *digest;
  }
}

void HistoryRecorder::Keep(const InvocationRecord& record) noexcept {
  if (location_.Off() || (record.Runs.empty() && !record.Rows && !record.Scaling)) return;
  try {
    Open();
    if (refused_) return;
    RememberLibraries(record.Contestants);
    const HistoryStore::Added added = store_->Add(ToJson(record), "run", library_sha256_);
    notify_("history: kept as run " + std::to_string(added.Id) + " in " + store_->Path());
  } catch (const std::exception& error) {
    notify_(std::string("history: ") + error.what() + "; this run is not kept in it");
  }
}

void HistoryRecorder::KeepEachRun(Workbench& workbench, const RecordKeeper& keeper) {
  notify_ = [&workbench](const std::string& message) { workbench.View().Notice(message); };
  // After the keeper's own listener, which adds the run to its record.
  auto earlier = std::move(workbench.Runs.OnRunFinished);
  // The handler holds this and a reference to keeper, so both must outlive its last call.
  workbench.Runs.OnRunFinished = [this, earlier = std::move(earlier), &keeper](const RunRecord& run) {
    if (earlier) earlier(run);
    Keep(SingleRunRecord(keeper.Record(), run));
  };
}

InvocationRecord SingleRunRecord(const InvocationRecord& invocation, const RunRecord& run) {
  InvocationRecord single;
  single.Context = invocation.Context;
  // The window's start would date every run of a session alike.
  single.Context.StartTimeUtc = IsoTimeUtcNow();
  single.Context.PinnedProcessor = run.PinnedProcessor;
  single.Context.NoiseWarnings = run.NoiseWarnings;
  single.TicksPerSecond = invocation.TicksPerSecond;
  single.Contestants = invocation.Contestants;
  // Rows and Scaling stay unset, so the new record holds this run and no breakdown tables.
  single.Runs = {run};
  return single;
}

}  // namespace morvane
