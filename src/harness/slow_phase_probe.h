// The probe: a fixed, short reference workload shaped like the contestants'
// work (a case-insensitive byte scan with branches and short copies), timed
// just before and just after every guarded re-run, outside its timing. This
// machine gives no hardware counters, so the only way to see that it runs the
// same code slower for a while is to time code whose best time is known.
// Tests can put a fake probe in its place.
#pragma once

#include <cstdint>

namespace morvane {

// Runs the workload five times (about a tenth of a millisecond each on the
// machines this program was tuned on) and returns the fastest time, in
// nanoseconds: an interrupt or a blink of another task slows one of them, a
// slow phase all five. -1 when the clock cannot be read.
int64_t TimeProbe();

using ProbeSource = int64_t (*)();

// Replaces the probe and returns the previous one; the workload above is the
// default.
ProbeSource SetProbeSource(ProbeSource source) noexcept;
ProbeSource SystemProbe() noexcept;

}  // namespace morvane
