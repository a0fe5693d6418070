// Constants and free helpers of the validation run (the checks themselves are
// members of Workbench).
#pragma once

#include <cstdint>

#include "contestants/contract.h"
#include "platform/byte_string.h"

namespace morvane {

// Rows of the hand-written validation test set.
inline constexpr uint32_t VALIDATETESTNOMAX = 41;

// Character ranges, lengths and pass counts of the generated checks.
inline constexpr uint32_t VALIDATE4IMIN = 0;
inline constexpr uint32_t VALIDATE4IMAX = 20;
inline constexpr uint32_t VALIDATE5IMIN = 250;
inline constexpr uint32_t VALIDATE5IMAX = 255;
inline constexpr uint32_t VALIDATE8MAX = 24;
inline constexpr uint32_t VALIDATE9MAX = 30;
inline constexpr uint32_t VALIDATE10MAX1 = 4;
inline constexpr uint32_t VALIDATE10MAX2 = 10;
inline constexpr uint32_t VALIDATE11MAX = 22;
inline constexpr uint32_t VALIDATE12MAX = 35;
inline constexpr uint32_t VALIDATE16MAX1 = 5;
inline constexpr uint32_t VALIDATE16MAX2 = 5;

// The number each check reports to the error trap. The long-string check has
// none: it fails without the trap.
inline constexpr uint32_t VALIDATENO1 = 1;
inline constexpr uint32_t VALIDATENO2 = 2;
inline constexpr uint32_t VALIDATENO3 = 3;
inline constexpr uint32_t VALIDATENO4 = 4;
inline constexpr uint32_t VALIDATENO5 = 5;
inline constexpr uint32_t VALIDATENO6 = 6;
inline constexpr uint32_t VALIDATENO7 = 7;
inline constexpr uint32_t VALIDATENO8 = 8;
inline constexpr uint32_t VALIDATENO9 = 9;
inline constexpr uint32_t VALIDATENO10 = 10;
inline constexpr uint32_t VALIDATENO11 = 11;
inline constexpr uint32_t VALIDATENO12 = 12;
inline constexpr uint32_t VALIDATENO13 = 13;
inline constexpr uint32_t VALIDATENO14 = 14;
inline constexpr uint32_t VALIDATENO16 = 16;

// The guard-page buffer spans three pages, so that a whole page of it starts
// at the second page boundary from its first character (12288 characters on
// 4096-byte pages).
inline constexpr int32_t VALIDATE6BUFFERPAGES = 3;

// Empties the MMX register state, so that floating-point code works again
// after a contestant that left MMX registers in use.
inline void EMMS() noexcept { asm volatile("emms" ::: "memory"); }

// Calls the selected contestant with processor faults turned into exceptions.
void CallMorvaneFunction(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                         TReplaceFlags Flags, ByteString& Result);

// "1" followed by Len - 1 characters "2".
ByteString ZunString(int32_t Len);

}  // namespace morvane
