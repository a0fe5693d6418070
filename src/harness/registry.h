// The contestant registry: the one list of contestants, in the order of the
// main window's "Function Selection" group. Validation, benchmark, batch mode and
// the window all read it; nothing else lists contestants.
#pragma once

#include <span>
#include <string>

#include "contestants/contract.h"

namespace morvane {

// The selected contestant; null until the main window's creation selects one.
extern TMorvaneFunction MorvaneFunction;

struct TContestant {
  const char* Name;  // display name, unique, without tabs
  TMorvaneFunction Routine;
};

std::span<const TContestant> Contestants() noexcept;

// Stores the routine of row index in MorvaneFunction; any index outside the
// table, -1 included, raises "Invalid Function Number" and changes nothing.
void SelectFunction(int index);

// The low 32 bits of the routine's entry address as 8 upper-case hex digits.
std::string FunctionAddressString(TMorvaneFunction routine);
// Its last digit: where in a 16-byte block the routine's code begins.
char AlignmentDigit(TMorvaneFunction routine);

}  // namespace morvane
