// Cost against size: each contestant's time on sources of growing length, for
// three shapes of source, with replace-all, beside a memcpy of the same length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness/registry.h"

namespace morvane {

enum class ScalingShape { NoMatch, OneMatchPerKiB, Dense };

// "no-match", "per-kib", "dense"; ParseScalingShape raises for another name.
const char* ScalingShapeName(ScalingShape shape);
// What the shape's source holds: "the pattern never occurs", ...
const char* ScalingShapeDescription(ScalingShape shape);
ScalingShape ParseScalingShape(const std::string& name);

struct ScalingCurve {
  std::string Name;  // a contestant's, or "memcpy"
  ScalingShape Shape = ScalingShape::NoMatch;
  std::vector<int64_t> Lengths;
  std::vector<double> NsPerCall;
  // Set when the next size was not measured because one call would have
  // outlasted the budget (or the contestant failed); the length not reached.
  int64_t StoppedBefore = 0;
  std::string StopReason;
  double Exponent = 0;  // of time ~ length^Exponent, fitted from 4 KiB up
};

struct ScalingOptions {
  int64_t MinLength = 64;
  int64_t MaxLength = int64_t{16} << 20;  // lengths grow by 4 from MinLength
  double BudgetSeconds = 0.5;             // the longest one call may take
  std::vector<ScalingShape> Shapes = {ScalingShape::NoMatch, ScalingShape::OneMatchPerKiB, ScalingShape::Dense};
  int Batches = 3;
  int64_t MinBatchNs = 2000000;
};

struct ScalingTable {
  std::vector<ScalingCurve> Curves;  // per shape: memcpy first, then the contestants
};

// The source of a shape at a length, its pattern and its replacement.
struct ScalingCase {
  std::string Source, Pattern, Replacement;
};
ScalingCase MakeScalingCase(ScalingShape shape, int64_t length);

ScalingTable MeasureScaling(const ContestantRegistry& registry, const std::vector<int>& indices,
                            const ScalingOptions& options, const std::function<void(const std::string&)>& progress);

// Per shape: time per byte at each length, the exponent, where a contestant
// stopped growing, and at the largest length each time as a multiple of memcpy.
std::string FormatScaling(const ScalingTable& table);

}  // namespace morvane
