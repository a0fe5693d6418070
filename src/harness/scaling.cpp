/*
 * Times contestants on generated sources whose length grows fourfold, and lays the results out as
 * text tables. For each shape the cases are built once; memcpy is timed on them first and then
 * each contestant, so the curves of a shape rest on the same bytes. A curve's lengths and times
 * are filled in step, and the growth exponent is fitted from whatever points it got. The formatter
 * finds a shape's block by its curve named "memcpy", so a shape without one is not printed.
 */
#include "harness/scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "harness/call_timing.h"
#include "harness/size_fit.h"
#include "platform/errors.h"
#include "platform/runtime.h"
#include "platform/text_format.h"

namespace morvane {

namespace {

struct ShapeText {
  ScalingShape Shape;
  const char* Name;
  const char* Description;
};
// A new shape needs a row here, or TextOf throws for it, and a case in MakeScalingCase, which
// otherwise returns three empty strings.
constexpr ShapeText kShapeTexts[] = {
    {ScalingShape::NoMatch, "no-match", "the pattern never occurs"},
    {ScalingShape::OneMatchPerKiB, "per-kib", "one 6-byte match in every KiB"},
    {ScalingShape::Dense, "dense", "a 2-byte match in every 4 bytes"},
};

const ShapeText& TextOf(ScalingShape shape) {
  for (const ShapeText& text : kShapeTexts)
    if (text.Shape == shape) return text;
  throw Exception("unknown shape");
}

}  // namespace

const char* ScalingShapeName(ScalingShape shape) { return TextOf(shape).Name; }

const char* ScalingShapeDescription(ScalingShape shape) { return TextOf(shape).Description; }

ScalingShape ParseScalingShape(const std::string& name) {
  for (const ShapeText& text : kShapeTexts)
    if (name == text.Name) return text.Shape;
  // The accepted names are spelled out by hand in this message and have to follow the table.
  throw Exception("unknown shape \"" + name + "\" (no-match, per-kib or dense)");
}

ScalingCase MakeScalingCase(ScalingShape shape, int64_t length) {
  ScalingCase c;
  const size_t size = static_cast<size_t>(length);
  switch (shape) {
    case ScalingShape::NoMatch: {
      // Letters in a cycle that never spells the pattern (it holds a '!').
      static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.;";
      c.Source.resize(size);
      // The step of 7 shares no factor with the 66 letters, so it visits all of them before
      // repeating, and i / 61 shifts the cycle by one every 61 bytes. The - 1 keeps the
      // terminating zero out. Example: i = 61 gives 428 % 66 = 32, the letter G.
      for (size_t i = 0; i < size; ++i) c.Source[i] = kLetters[(i * 7 + i / 61) % (sizeof(kLetters) - 1)];
      c.Pattern = "Zor!ic";
      c.Replacement = "Dummy";
      break;
    }
    case ScalingShape::OneMatchPerKiB:
      c.Pattern = "Zorvic";
      c.Replacement = "ZORVIC!";
      c.Source.assign(size, 'x');
      // Each match ends on a KiB boundary: the first covers bytes 1018 to 1023, the next starts at
      // 2042. A source shorter than 1024 bytes gets no match at all, which holds for the default
      // lengths 64 and 256.
      for (size_t at = 1024 - c.Pattern.size(); at + c.Pattern.size() <= size; at += 1024)
        std::memcpy(c.Source.data() + at, c.Pattern.data(), c.Pattern.size());
      break;
    case ScalingShape::Dense:
      c.Pattern = "ab";
      c.Replacement = "c";
      c.Source.resize(size);
      // The source reads xyabxyab, so half its bytes belong to matches, and each replacement makes
      // the result one byte shorter.
      for (size_t i = 0; i < size; ++i) c.Source[i] = "xyab"[i % 4];
      break;
  }
  return c;
}

namespace {

std::vector<int64_t> Lengths(const ScalingOptions& options) {
  std::vector<int64_t> lengths;
  // The defaults give ten lengths, from 64 bytes to 16 MiB. The test for length > 0 makes a zero
  // minimum yield no lengths, where multiplying it by 4 would loop forever.
  for (int64_t length = options.MinLength; length > 0 && length <= options.MaxLength; length *= 4)
    lengths.push_back(length);
  return lengths;
}

// Below a few KiB a call's fixed costs hide how it grows, so the fit takes the
// lengths from kFitFromLength up, or the last three measured where fewer reach it.
constexpr int64_t kFitFromLength = 4096;

void Fit(ScalingCurve& curve) {
  size_t first = 0;
  while (first < curve.Lengths.size() && curve.Lengths[first] < kFitFromLength) ++first;
  // Example: a curve with 64, 256, 1K, 4K and 16K has only two lengths from 4 KiB up, so first
  // moves back to 2 and the fit takes 1K, 4K and 16K. A curve of three points or fewer is fitted
  // whole.
  if (curve.Lengths.size() - first < 3) first = curve.Lengths.size() > 3 ? curve.Lengths.size() - 3 : 0;
  const std::vector<double> sizes(curve.Lengths.begin() + static_cast<std::ptrdiff_t>(first), curve.Lengths.end());
  const std::vector<double> times(curve.NsPerCall.begin() + static_cast<std::ptrdiff_t>(first), curve.NsPerCall.end());
  curve.Exponent = FitExponent(sizes, times);
}

// One call's expected time at the next length, from how the last two grew
// (at least linearly).
double PredictNextNs(const ScalingCurve& curve) {
  // The curve must hold at least one time, since the last one is read below; MeasureScaling checks
  // that before calling.
  const size_t n = curve.NsPerCall.size();
  double exponent = 1;
  // The divisor is log 4 because neighbouring lengths differ by that factor. Times of 100 and 1600
  // ns give the exponent 2 and a prediction of 25600 ns. With a single point, growth is taken as
  // linear.
  if (n >= 2 && curve.NsPerCall[n - 2] > 0)
    exponent = std::max(1.0, std::log(curve.NsPerCall[n - 1] / curve.NsPerCall[n - 2]) / std::log(4.0));
  return curve.NsPerCall[n - 1] * std::pow(4.0, exponent);
}

}  // namespace

ScalingTable MeasureScaling(const ContestantRegistry& registry, const std::vector<int>& indices,
                            const ScalingOptions& options, const std::function<void(const std::string&)>& progress) {
  ScalingTable table;
  const std::vector<int64_t> lengths = Lengths(options);
  for (const ScalingShape shape : options.Shapes) {
    // The cases of every length stay in memory together until the shape is finished, because each
    // contestant goes through them again.
    std::vector<TTestSet> cases;
    for (const int64_t length : lengths) {
      const ScalingCase c = MakeScalingCase(shape, length);
      cases.push_back({ByteString(), FromStdString(c.Source), FromStdString(c.Pattern), FromStdString(c.Replacement),
                       rfReplaceAll});
    }
    ScalingCurve copy{"memcpy", shape, {}, {}, 0, {}, 0};
    for (size_t i = 0; i < cases.size(); ++i) {
      std::string destination(static_cast<size_t>(lengths[i]), '\0');
      const ByteString& source = cases[i].SourceString;
      copy.Lengths.push_back(lengths[i]);
      copy.NsPerCall.push_back(TimeWork(
                                   [&] {
                                     std::memcpy(destination.data(), source.Data(), destination.size());
                                     // Tells the compiler that the copied bytes may be read, so it
                                     // cannot drop the memcpy as work without effect.
                                     asm volatile("" : : "r"(destination.data()) : "memory");
                                   },
                                   options.Batches, options.MinBatchNs)
                                   .NsPerCall);
    }
    Fit(copy);
    table.Curves.push_back(std::move(copy));
    for (const int index : indices) {
      const TContestant& contestant = registry[static_cast<size_t>(index)];
      if (progress) progress(std::string(ScalingShapeName(shape)) + ": " + contestant.Name);
      ScalingCurve curve{contestant.Name, shape, {}, {}, 0, {}, 0};
      for (size_t i = 0; i < cases.size(); ++i) {
        // The first length is always tried, as there is nothing to predict from. After 50 ms and
        // 200 ms the next call is expected to take 800 ms, which is over the default budget of 0.5
        // s, so the curve ends there.
        if (!curve.NsPerCall.empty() && PredictNextNs(curve) > options.BudgetSeconds * 1e9) {
          curve.StoppedBefore = lengths[i];
          curve.StopReason = Format("one call would take about %.1f s", PredictNextNs(curve) / 1e9);
          break;
        }
        try {
          const CallTiming timing = TimeCalls(contestant.Routine, cases[i], rfReplaceAll, options.Batches,
                                              options.MinBatchNs);
          // Both vectors grow only after TimeCalls has returned, so a throw leaves them equally
          // long and keeps the earlier points.
          curve.Lengths.push_back(lengths[i]);
          curve.NsPerCall.push_back(timing.NsPerCall);
        } catch (const std::exception& error) {
          // A failure ends this contestant's curve only; the run goes on with the next one.
          curve.StoppedBefore = lengths[i];
          curve.StopReason = std::string("failed: ") + error.what();
          break;
        }
      }
      Fit(curve);
      table.Curves.push_back(std::move(curve));
    }
  }
  return table;
}

std::string FormatScaling(const ScalingTable& table) {
  std::string text;
  std::vector<int64_t> lengths;
  // The longest memcpy curve sets the columns. Contestants start at the same length and may only
  // stop earlier, so index i means the same length in each row.
  for (const ScalingCurve& curve : table.Curves)
    if (curve.Name == "memcpy" && curve.Lengths.size() > lengths.size()) lengths = curve.Lengths;
  for (const ScalingCurve& floor : table.Curves) {
    if (floor.Name != "memcpy") continue;
    text += Format("shape %s (replace all): nanoseconds per byte\n%-28s", ScalingShapeName(floor.Shape), "contestant");
    // Each form is nine characters wide, like the times and the dash below, which keeps the
    // columns aligned. 4096 prints as 4K and 16 MiB as 16M.
    for (const int64_t length : lengths)
      text += length >= (1 << 20) ? Format(" %7lldM", static_cast<long long>(length >> 20))
              : length >= 1024    ? Format(" %7lldK", static_cast<long long>(length >> 10))
                                  : Format(" %8lld", static_cast<long long>(length));
    text += "  exponent  x memcpy at largest\n";
    for (const ScalingCurve& curve : table.Curves) {
      if (curve.Shape != floor.Shape) continue;
      text += Format("%-28s", curve.Name.c_str());
      for (size_t i = 0; i < lengths.size(); ++i)
        text += i < curve.NsPerCall.size()
                    ? Format(" %8.3f", curve.NsPerCall[i] / static_cast<double>(curve.Lengths[i]))
                    : std::string("        -");
      text += Format("  %8.2f", curve.Exponent);
      // As many points as memcpy means the contestant reached the largest length, so both last
      // times belong to the same size: 100 ns against 40 ns prints 2.50. Otherwise the row ends
      // with the reason it stopped.
      if (curve.NsPerCall.size() == floor.NsPerCall.size() && !floor.NsPerCall.empty())
        text += Format("  %8.2f", curve.NsPerCall.back() / floor.NsPerCall.back());
      else
        text += Format("  stopped before %lld bytes: %s", static_cast<long long>(curve.StoppedBefore),
                       curve.StopReason.c_str());
      text += "\n";
    }
    text += "\n";
  }
  return text;
}

}  // namespace morvane
