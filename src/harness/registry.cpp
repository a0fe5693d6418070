/*
 * Holds the table of contestants and the one selected routine. Callers list the table through
 * Contestants and pass a row's index to SelectFunction, which stores that row's routine in the
 * global MorvaneFunction for later calls. The address helpers format a routine's entry point, the
 * alignment digit being taken from the formatted text.
 */
#include "harness/registry.h"

#include <cstdint>
#include <cstdio>

#include "contestants/kef/kef.h"
#include "contestants/qov/qov.h"
#include "contestants/reference/reference.h"
#include "contestants/vud/vud.h"
#include "contestants/wep/wep.h"
#include "contestants/xal/xal.h"
#include "contestants/zun/zun.h"
#include "platform/errors.h"
#include "platform/string_replace.h"

namespace morvane {

TMorvaneFunction MorvaneFunction = nullptr;

namespace {

// A row's position is the index SelectFunction takes, so inserting or reordering rows changes
// which routine a given index selects.
const TContestant kContestants[] = {
    {"StringReplace_RTL_PAS_1", StringReplace},
    {"StringReplace_REF_PAS_1", StringReplaceRef},
    {"StringReplace_VUD_IA32_1", StringReplace_VUD_IA32_1},
    {"StringReplace_ZUN_IA32_1", StringReplace_ZUN_IA32_1},
    {"StringReplace_KEF_MMX_1", StringReplace_KEF_MMX_1},
    {"StringReplace_XAL_IA32_2", StringReplace_XAL_IA32_2},
    {"StringReplace_QOV_Pas_6", StringReplace_QOV_Pas_6},
    {"StringReplace_QOV_IA32_17", StringReplace_QOV_IA32_17},
    {"StringReplace_QOV_IA32_19", StringReplace_QOV_IA32_19},
    {"StringReplace_QOV_IA32_20", StringReplace_QOV_IA32_20},
    {"StringReplace_QOV_MMX_12", StringReplace_QOV_MMX_12},
    {"StringReplace_QOV_MMX_13", StringReplace_QOV_MMX_13},
    {"StringReplace_QOV_MMX_14", StringReplace_QOV_MMX_14},
    {"StringReplace_QOV_SSE_11", StringReplace_QOV_SSE_11},
    {"StringReplace_QOV_SSE_12", StringReplace_QOV_SSE_12},
    {"StringReplace_QOV_SSE2_21", StringReplace_QOV_SSE2_21},
    {"StringReplace_QOV_SSE2_22", StringReplace_QOV_SSE2_22},
    {"StringReplace_WEP_PAS_12", StringReplace_WEP_PAS_12},
    {"StringReplace_WEP_IA32_12", StringReplace_WEP_IA32_12},
    {"StringReplace_WEP_IA32_17", StringReplace_WEP_IA32_17},
    {"StringReplace_WEP_IA32_18", StringReplace_WEP_IA32_18},
};

}  // namespace

// The span refers to a constant static table, so it stays valid after the call.
std::span<const TContestant> Contestants() noexcept { return kContestants; }

void SelectFunction(int index) {
  if (index < 0 || static_cast<size_t>(index) >= std::size(kContestants))
    throw Exception("Invalid Function Number");
  MorvaneFunction = kContestants[index].Routine;
}

std::string FunctionAddressString(TMorvaneFunction routine) {
  char digits[9];
  // The mask leaves 32 bits, so the text is always 8 digits and fits the buffer with its
  // terminator: 0x7F12345678 gives 12345678.
  std::snprintf(digits, sizeof(digits), "%08X",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(routine) & 0xFFFFFFFFu));
  return digits;
}

// An address ending in 8 begins 8 bytes past a 16-byte boundary.
char AlignmentDigit(TMorvaneFunction routine) { return FunctionAddressString(routine)[7]; }

}  // namespace morvane
