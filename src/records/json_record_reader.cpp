// The JSON record read back into an InvocationRecord: the inverse of ToJson
// for every value it writes, so that a record read and written again is the
// same text. Derived values (a total's statistics, "verified", the fastest
// of a row, the counts' scores) are made again from what they derive from.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "harness/measure/rerun_guard.h"
#include "records/json_record.h"

namespace morvane {

namespace {

using json = nlohmann::ordered_json;

// A value the record holds that this program does not write.
class Unreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value at key, or fallback where the object has none (records of older
// programs and imported result files leave keys out); a value of another
// type raises.
template <class T>
T Get(const json& object, const char* key, T fallback = T()) {
  const auto found = object.find(key);
  // Null counts as absent. This undoes the writer's nulls: a "pinned_processor" of null read with
  // fallback -1 gives -1 again, which is written as null once more.
  return found == object.end() || found->is_null() ? fallback : found->get<T>();
}

// A number written as null for NaN.
double Number(const json& value) {
  return value.is_null() ? std::numeric_limits<double>::quiet_NaN() : value.get<double>();
}
// Unlike Get, this tells the two cases apart: an absent key gives 0, a null gives NaN.
double NumberAt(const json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? 0 : Number(*found);
}
// Nulls stay in the list as NaN, so the numbers keep their positions and their count. An absent
// key gives an empty list.
std::vector<double> Numbers(const json& object, const char* key) {
  std::vector<double> numbers;
  const auto found = object.find(key);
  if (found != object.end())
    for (const json& value : *found) numbers.push_back(Number(value));
  return numbers;
}

// Enough of a case string to find it by in a message.
std::string Excerpt(const std::string& text) { return text.size() <= 60 ? text : text.substr(0, 60) + "..."; }

// Returns -1 for anything but a hex digit, which ReadLiteral uses to test a character before
// combining it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads one C string literal of CaseText from text at position, past its
// closing quote.
void ReadLiteral(const std::string& text, size_t& position, std::string& bytes) {
  // On entry position must be at the opening quote. Bytes are appended to what the caller already
  // has, which lets CaseBytes join adjacent literals by calling this again with the same string.
  if (position >= text.size() || text[position] != '"') throw Unreadable("a case string without its quote: " + Excerpt(text));
  for (++position; position < text.size() && text[position] != '"'; ++position) {
    if (text[position] != '\\') {
      bytes += text[position];
      continue;
    }
    // A backslash at the very end of the text yields '\0' here, which matches no escape below and
    // is refused.
    const char escaped = position + 1 < text.size() ? text[++position] : '\0';
    if (escaped == '"' || escaped == '\\') {
      bytes += escaped;
    } else if (escaped == 'x' && position + 2 < text.size() && HexValue(text[position + 1]) >= 0 &&
               HexValue(text[position + 2]) >= 0) {
      // An \x escape takes exactly two digits: \x4A gives 4 * 16 + 10 = 74. A third hex digit
      // would be read as an ordinary character.
      bytes += static_cast<char>(HexValue(text[position + 1]) * 16 + HexValue(text[position + 2]));
      // Leaves position on the second digit; the loop's own increment then moves past it.
      position += 2;
    } else {
      throw Unreadable("a case string with a bad escape: " + Excerpt(text));
    }
  }
  // The loop ends either at the closing quote or at the end of the text; only the first is a
  // complete literal.
  if (position >= text.size()) throw Unreadable("a case string not closed: " + Excerpt(text));
  ++position;
}

// Longer than any file this program reads: no case string of a record.
constexpr unsigned long long kLongestCaseString = 1ull << 28;

// position may equal the text's size, where compare sees an empty string and the result is false.
// Beyond the size compare throws, so callers must keep position within the text.
bool StartsAt(const std::string& text, size_t position, const char* word) {
  return text.compare(position, std::char_traits<char>::length(word), word) == 0;
}

// The bytes CaseText wrote as text: literals (broken in two where a hex
// digit follows an escape) joined by " + ", a run written "c" * N.
std::string CaseBytes(const std::string& text) {
  std::string bytes;
  size_t position = 0;
  // Each pass reads one part and what joins it to the next. For "a" * 3 + "b" the first pass reads
  // the literal a, repeats it to aaa and steps over the plus; the second appends b, finds the end
  // of the text and returns aaab.
  for (;;) {
    std::string part;
    // The loop below moves position from the space to the next quote and adds that literal to the
    // same part. So "\x01" "2" becomes two bytes, 1 and the character 2.
    ReadLiteral(text, position, part);
    while (StartsAt(text, position, " \"")) ReadLiteral(text, ++position, part);
    if (StartsAt(text, position, " * ")) {
      char* end = nullptr;
      const unsigned long long run = std::strtoull(text.c_str() + position + 3, &end, 10);
      // A run repeats exactly one byte, and an unmoved end means that no digits were found. The
      // limit must be tested before the assign below, or a huge count would try to allocate that
      // much memory; a count too big for the type comes back as its maximum and is refused here
      // too.
      if (part.size() != 1 || end == text.c_str() + position + 3 || run > kLongestCaseString)
        throw Unreadable("a case string with a bad run: " + Excerpt(text));
      part.assign(static_cast<size_t>(run), part[0]);
      position = static_cast<size_t>(end - text.c_str());
    }
    bytes += part;
    // The text may end only after a complete part. After a dangling " + " the next pass starts at
    // the end of the text, where ReadLiteral throws.
    if (position == text.size()) return bytes;
    if (!StartsAt(text, position, " + ")) throw Unreadable("a case string this program does not write: " + Excerpt(text));
    position += 3;
  }
}

// A null string and an empty one are different cases: null or an absent key gives no value, while
// a pair of quotes with nothing between them gives an empty string.
CaseString CaseStringAt(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return CaseBytes(found->get<std::string>());
}

// No failing case comes back for an absent key as well as for null, so rows that leave the key out
// are accepted.
std::optional<FailingCase> FailingCaseOf(const json& row) {
  const auto found = row.find("failing_case");
  if (found == row.end() || found->is_null()) return std::nullopt;
  const json& c = *found;
  FailingCase failing;
  failing.Source = CaseStringAt(c, "source");
  failing.Pattern = CaseStringAt(c, "pattern");
  failing.Replacement = CaseStringAt(c, "replacement");
  failing.Flags = Get<uint8_t>(c, "flags");
  failing.ChangedInput = Get<std::string>(c, "changed_input");
  // These two are null when the call raised, so they come back without a value while "fault" below
  // holds the text.
  failing.Expected = CaseStringAt(c, "expected");
  failing.Actual = CaseStringAt(c, "actual");
  failing.Fault = Get<std::string>(c, "fault");
  return failing;
}

char AlignmentDigitOf(const json& row) {
  const std::string digit = Get<std::string>(row, "alignment_digit", "0");
  // Refuses an empty string as well as a longer one, so taking the first character below is valid.
  if (digit.size() != 1) throw Unreadable("alignment_digit \"" + digit + "\" is not one digit");
  return digit[0];
}

// Who a validation's or a benchmark's row is about, and the error it gives.
template <class Record>
Record IdentityOf(const json& row) {
  Record record;
  // With -1 ContestantAt finds no contestant, so a row read without an index is written again
  // without origin keys.
  record.ContestantIndex = Get<int>(row, "index", -1);
  // The name is required: at throws for a missing key, and ReadInvocationRecord turns that into a
  // RecordError.
  record.Name = row.at("name").get<std::string>();
  record.AlignmentDigit = AlignmentDigitOf(row);
  record.Error = Get<std::string>(row, "error");
  return record;
}

ValidationRecord ValidationOf(const json& row) {
  ValidationRecord validation = IdentityOf<ValidationRecord>(row);
  // Any verdict other than "Passed" counts as not passed.
  validation.Passed = row.at("verdict") == "Passed";
  validation.FailedCheck = Get<uint32_t>(row, "failed_check");
  validation.Case = FailingCaseOf(row);
  return validation;
}

TDiscard DiscardOf(const std::string& reason) {
  // Compares with the very words the writer uses, so the texts are kept in one place. A new
  // TDiscard value must be added to this list, or records that contain it will be refused.
  for (const TDiscard discard : {TDiscard::None, TDiscard::SlowPhase, TDiscard::Preempted, TDiscard::Migrated})
    if (reason == DiscardReasonText(discard)) return discard;
  throw Unreadable("a re-run turned down for a reason this program does not give: \"" + reason + "\"");
}

SubBenchmarkRecord SubBenchmarkOf(const json& row, const char* suffix) {
  // Joins name and suffix, so "ticks" with suffix "2" looks up "ticks2". The string returned is a
  // temporary, which lives long enough for the c_str() uses below because each is finished within
  // its own statement.
  const auto key = [suffix](const char* name) { return std::string(name) + suffix; };
  SubBenchmarkRecord sub;
  sub.Ticks = Get<std::vector<int64_t>>(row, key("ticks").c_str());
  const auto reruns = row.find(key("reruns"));
  if (reruns != row.end())
    for (const json& entry : *reruns) {
      ReRunRecord rerun;
      // The one key a re-run must have; the others fall back, with -1 standing for a processor or
      // a time that is not known.
      rerun.Ticks = entry.at("ticks").get<int64_t>();
      rerun.Conditions.StartProcessor = Get<int>(entry, "start_processor", -1);
      rerun.Conditions.EndProcessor = Get<int>(entry, "end_processor", -1);
      rerun.Conditions.InvoluntarySwitches = Get<int64_t>(entry, "involuntary_switches");
      rerun.Conditions.WaitingNanoseconds = Get<int64_t>(entry, "waiting_ns", -1);
      rerun.ProbeBeforeNanoseconds = Get<int64_t>(entry, "probe_before_ns", -1);
      rerun.ProbeAfterNanoseconds = Get<int64_t>(entry, "probe_after_ns", -1);
      // A re-run that does not say whether it was kept is taken as kept.
      rerun.Kept = Get<bool>(entry, "kept", true);
      rerun.Discard = DiscardOf(Get<std::string>(entry, "discard_reason"));
      sub.ReRuns.push_back(rerun);
    }
  sub.Redone = Get<int>(row, key("redone").c_str());
  sub.BudgetExhausted = Get<bool>(row, key("budget_exhausted").c_str());
  return sub;
}

SampleStatistics StatisticsOf(const json& statistics, const char* part) {
  const auto found = statistics.find(part);
  if (found == statistics.end()) return {};
  const json& s = *found;
  // Filled by position, so this order has to follow the order of the members in SampleStatistics.
  return {NumberAt(s, "minimum"), NumberAt(s, "median"), NumberAt(s, "maximum"), NumberAt(s, "mad"),
          NumberAt(s, "relative_spread")};
}

BenchmarkRecord BenchmarkOf(const json& row) {
  BenchmarkRecord benchmark = IdentityOf<BenchmarkRecord>(row);
  // The reverse of ValidationOf: only "Failed" marks a failure, and any other verdict is read as a
  // measurement that must have a total.
  benchmark.Failed = row.at("verdict") == "Failed";
  benchmark.Sub1 = SubBenchmarkOf(row, "1");
  benchmark.Sub2 = SubBenchmarkOf(row, "2");
  if (!benchmark.Failed) {
    // A record made by hand may give the total alone; it then stands as score 1.
    const json& total = row.at("total");
    // Score 2 is read first because score 1 may be derived from it. A total of 950 with "score2"
    // 400 and no "score1" gives 550; without either score, score 2 is 0 and score 1 is 950.
    benchmark.Sub2.Score = Get<int32_t>(row, "score2");
    benchmark.Sub1.Score = row.contains("score1") ? row.at("score1").get<int32_t>()
                                                  : static_cast<int32_t>(total.get<int64_t>() - benchmark.Sub2.Score);
    // Compared as doubles so that a fraction is noticed: a total of 950.5 is cut to 950 when score
    // 1 is derived from it, no longer matches and is refused.
    if (static_cast<double>(benchmark.Total()) != total.get<double>())
      throw Unreadable(benchmark.Name + "'s total " + total.dump() + " is not score1 + score2");
  }
  // Without the key the statistics keep their defaults; they are not computed from the ticks here.
  if (row.contains("statistics")) {
    const json& statistics = row.at("statistics");
    benchmark.Statistics = {StatisticsOf(statistics, "sub1"), StatisticsOf(statistics, "sub2"),
                            StatisticsOf(statistics, "total")};
  }
  benchmark.Stability.Unstable = Get<bool>(row, "unstable");
  benchmark.Stability.Cause = Get<std::string>(row, "unstable_cause");
  benchmark.WrongRow = Get<int>(row, "wrong_row", -1);
  benchmark.WrongFlags = Get<int>(row, "wrong_flags", -1);
  return benchmark;
}

// A run of a kind this program does not make is passed over, as a newer
// program's may be.
std::optional<RunRecord> RunOf(const json& entry) {
  RunRecord run;
  // A run without a kind is an error, unlike one whose kind is unknown, which gives no value.
  const json& kind = entry.at("kind");
  if (kind == RunKindText(TRunKind::Validation))
    run.Kind = TRunKind::Validation;
  else if (kind == RunKindText(TRunKind::Benchmark))
    run.Kind = TRunKind::Benchmark;
  else
    return std::nullopt;
  run.ResultFilePath = Get<std::string>(entry, "result_file");
  for (const json& row : entry.at("contestants")) {
    if (run.Kind == TRunKind::Validation)
      run.Validations.push_back(ValidationOf(row));
    else
      run.Benchmarks.push_back(BenchmarkOf(row));
  }
  // ToJson writes the keys below for benchmark runs only, so a validation run is complete here.
  if (run.Kind == TRunKind::Validation) return run;
  run.NoiseWarnings = Get<std::vector<std::string>>(entry, "noise_warnings");
  run.PinnedProcessor = Get<int>(entry, "pinned_processor", -1);
  run.Interleaved = Get<bool>(entry, "interleaved");
  // The seed is null for a run that was not interleaved and becomes 0; the writer makes it null
  // again because Interleaved is false.
  run.OrderSeed = Get<uint64_t>(entry, "order_seed");
  run.RoundRobin = Get<bool>(entry, "round_robin");
  if (entry.contains("guard")) {
    const json& guard = entry.at("guard");
    // Supplies the fallbacks, so a guard object that lacks a key gets the settings' own default
    // instead of Get's zero or false.
    const GuardSettings defaults;
    run.Guard.Enabled = Get<bool>(guard, "enabled", defaults.Enabled);
    run.Guard.Threshold = Get<double>(guard, "threshold", defaults.Threshold);
    run.Guard.MaxReRuns = Get<int>(guard, "max_reruns", defaults.MaxReRuns);
    run.Guard.MaxRedoSeconds = Get<double>(guard, "max_redo_seconds", defaults.MaxRedoSeconds);
    // Stored inside the guard object although it is a field of the run, as ToJson lays it out.
    run.ProbeBestNanoseconds = Get<int64_t>(guard, "probe_best_ns", -1);
  }
  run.SlowPhaseShare = Get<double>(entry, "slow_phase_share");
  return run;
}

// Reads the keys ContextJson writes, none of them required: absent texts are empty, absent numbers
// 0, and an absent pinned processor -1. The tick rate in the same object is left to RecordOf,
// since it is a field of the record.
RunContext ContextOf(const json& context) {
  RunContext c;
  c.Program = Get<std::string>(context, "program");
  c.Version = Get<std::string>(context, "version");
  c.MemoryManager = Get<std::string>(context, "memory_manager");
  c.BuildType = Get<std::string>(context, "build_type");
  c.Compiler = Get<std::string>(context, "compiler");
  c.CpuString = Get<std::string>(context, "cpu_string");
  c.Target = Get<std::string>(context, "target");
  c.Vendor = Get<std::string>(context, "vendor");
  c.Family = Get<int>(context, "family");
  c.Model = Get<int>(context, "model");
  c.Stepping = Get<int>(context, "stepping");
  c.LogicalProcessors = Get<int>(context, "logical_processors");
  c.PhysicalCores = Get<int>(context, "physical_cores");
  c.PinnedProcessor = Get<int>(context, "pinned_processor", -1);
  c.KernelRelease = Get<std::string>(context, "kernel_release");
  c.Host = Get<std::string>(context, "host");
  c.OperatingSystem = Get<std::string>(context, "operating_system");
  c.CpuName = Get<std::string>(context, "cpu_name");
  c.StartTimeUtc = Get<std::string>(context, "start_time_utc");
  c.CommandLine = Get<std::vector<std::string>>(context, "command_line");
  c.NoiseWarnings = Get<std::vector<std::string>>(context, "noise_warnings");
  return c;
}

// Where a row's contestant came from, into the record's contestants at its
// index. The entry address is the one recorded: a record read back describes
// its contestants, nothing calls them.
void ReadOrigin(const json& row, InvocationRecord& record) {
  const int index = Get<int>(row, "index", -1);
  if (index < 0 || !row.contains("entry_address")) return;
  // Rows may name indexes in any order, so the list grows to fit. Index 5 on an empty list makes
  // six entries, with 0 to 4 blank until a row fills them.
  if (record.Contestants.size() <= static_cast<size_t>(index)) record.Contestants.resize(static_cast<size_t>(index) + 1);
  TContestant& contestant = record.Contestants[static_cast<size_t>(index)];
  // A contestant has a row in each run it took part in; the first one with a nonzero address fills
  // the entry and later ones leave it alone.
  if (contestant.Routine) return;
  const std::string address = row.at("entry_address").get<std::string>();
  char* end = nullptr;
  const uintptr_t value = std::strtoull(address.c_str(), &end, 16);
  // Both tests are needed, since strtoull accepts digits without a prefix and stops quietly at the
  // first bad character. "4012f0" fails the first test, "0x40zz" the second.
  if (address.rfind("0x", 0) != 0 || *end != '\0') throw Unreadable("entry_address \"" + address + "\" is no address");
  contestant.Name = row.at("name").get<std::string>();
  contestant.Routine = reinterpret_cast<TMorvaneFunction>(value);
  contestant.InstructionSet = Get<std::string>(row, "instruction_set");
  const std::string origin = Get<std::string>(row, "origin");
  // The writer puts a fixed text for an empty Origin, so that text is turned back into an empty
  // one. A blank TContestant supplies the wording, which keeps it in OriginText alone.
  contestant.Origin = origin == OriginText(TContestant{}) ? "" : origin;
}

RowTimingTable RowsOf(const json& rows) {
  RowTimingTable table;
  table.Names = Get<std::vector<std::string>>(rows, "contestants");
  for (const json& entry : rows.at("entries")) {
    // The entry's "row" and "flags" are not read: its position in the list implies them, so the
    // entries must stay in the order RowsJson wrote them.
    table.NsPerCall.push_back(Numbers(entry, "ns_per_call"));
    // Times are matched to contestants by position only, so a list of another length could not be
    // assigned to names.
    if (table.NsPerCall.back().size() != table.Names.size())
      throw Unreadable("a row's times do not match its " + std::to_string(table.Names.size()) + " contestants");
  }
  return table;
}

ScalingTable ScalingOf(const json& curves) {
  ScalingTable table;
  for (const json& entry : curves) {
    // The reference stays valid because nothing else is added to Curves before this pass ends.
    ScalingCurve& curve = table.Curves.emplace_back();
    curve.Name = entry.at("name").get<std::string>();
    curve.Shape = ParseScalingShape(entry.at("shape").get<std::string>());
    curve.Lengths = Get<std::vector<int64_t>>(entry, "lengths");
    curve.NsPerCall = Numbers(entry, "ns_per_call");
    // Read with NumberAt so that a null exponent becomes NaN and not 0.
    curve.Exponent = NumberAt(entry, "exponent");
    curve.StoppedBefore = Get<int64_t>(entry, "stopped_before");
    curve.StopReason = Get<std::string>(entry, "stop_reason");
  }
  return table;
}

EventCounts EventsOf(const json& entry) {
  EventCounts events;
  // Pairs each key with the address of the counter it fills. The first element spells out
  // std::pair to fix the list's type; an event missing from the object is set to 0.
  for (const auto& [key, value] : {std::pair{"ir", &events.Ir}, {"dr", &events.Dr}, {"dw", &events.Dw},
                                   {"i1mr", &events.I1mr}, {"d1mr", &events.D1mr}, {"d1mw", &events.D1mw},
                                   {"ilmr", &events.ILmr}, {"dlmr", &events.DLmr}, {"dlmw", &events.DLmw}})
    *value = Get<uint64_t>(entry, key);
  return events;
}

// The call count sits in the same object as the events, so one entry serves both.
CountedCalls CallsOf(const json& entry) { return {Get<int64_t>(entry, "calls"), EventsOf(entry)}; }

CountTable CountsOf(const json& counts) {
  CountTable table;
  table.Tool = Get<std::string>(counts, "tool");
  table.Plan.Runs = Get<int>(counts, "runs", table.Plan.Runs);
  // Whether rows were counted is told by this key being present and not null; its value is not
  // used.
  table.Plan.Rows = counts.contains("calls_per_row") && !counts.at("calls_per_row").is_null();
  for (const json& row : counts.at("contestants")) {
    ContestantCounts& contestant = table.Contestants.emplace_back();
    contestant.Name = row.at("name").get<std::string>();
    contestant.Index = Get<int>(row, "index", -1);
    // Only "Counted" is a success, so an unknown verdict is read as a failure.
    contestant.Failed = row.at("verdict") != "Counted";
    contestant.Error = Get<std::string>(row, "error");
    // An empty object stands in for absent or null sections, so the lookups below find nothing and
    // give zero counts without a special case.
    const json sections = Get<json>(row, "counts", json::object());
    contestant.Sub1 = CallsOf(Get<json>(sections, "sub1", json::object()));
    contestant.Sub2 = CallsOf(Get<json>(sections, "sub2", json::object()));
    for (const json& cell : Get<json>(row, "rows", json::array())) contestant.Rows.push_back(CallsOf(cell));
  }
  return table;
}

InvocationRecord RecordOf(const json& document) {
  InvocationRecord record;
  // The context may be left out, but "runs" was already checked by ReadJsonRecord.
  if (document.contains("context")) {
    record.Context = ContextOf(document.at("context"));
    record.TicksPerSecond = Get<int64_t>(document.at("context"), "ticks_per_second");
  }
  for (const json& entry : document.at("runs")) {
    std::optional<RunRecord> run = RunOf(entry);
    // A skipped run also contributes no origins, so contestants seen only there are not added.
    if (!run) continue;
    record.Runs.push_back(std::move(*run));
    for (const json& row : entry.at("contestants")) ReadOrigin(row, record);
  }
  if (document.contains("rows")) record.Rows = RowsOf(document.at("rows"));
  if (document.contains("scaling")) record.Scaling = ScalingOf(document.at("scaling"));
  if (document.contains("counts")) {
    const json& counts = document.at("counts");
    record.Counts = CountsOf(counts);
    // Contestants may appear only in the counts, so their origins are gathered here as well.
    // Entries already filled from the runs are kept.
    for (const json& row : counts.at("contestants")) ReadOrigin(row, record);
  }
  return record;
}

}  // namespace

InvocationRecord ReadInvocationRecord(const std::string& text, const std::string& name) {
  // Outside the try block because its RecordError already names the record and needs no second
  // wrapping.
  const json document = ReadJsonRecord(text, name);
  try {
    // Unreadable, a missing key and a value of the wrong type all arrive as std::exception and
    // leave as one RecordError with the record's name in front.
    return RecordOf(document);
  } catch (const std::exception& error) {
    throw RecordError(name + ": not a record of this program (" + error.what() + ")");
  }
}

}  // namespace morvane
