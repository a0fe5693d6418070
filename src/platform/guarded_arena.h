// Byte strings placed directly against an inaccessible page, so that code
// reading past them faults at once. The sanitizers do not see reads done in
// inline assembly or by whole words inside a malloc block's rounding; this does.
#pragma once

#include <cstddef>
#include <string>

#include "platform/byte_string.h"

namespace morvane {

// Which byte of a placed string is the last readable one.
enum class GuardedEnd {
  kTerminator,     // the terminator; the length must be 3 more than a multiple of 4
  kLastCharacter,  // the last character, the terminator is not readable; the length must be a non-zero multiple of 4
  kPadded,         // the terminator, then zero bytes up to the guard to keep the header aligned; any length
};

// One readable region ending at an inaccessible page. Each placement goes to
// the end of the region and overwrites the one before, so a string or pointer
// it returned is valid until the next placement or the arena's end. The
// region grows when a placement needs more room.
class GuardedArena {
 public:
  GuardedArena() = default;
  // capacity: the longest string (or byte run) expected; longer ones still fit.
  explicit GuardedArena(size_t capacity);
  ~GuardedArena();
  GuardedArena(const GuardedArena&) = delete;
  GuardedArena& operator=(const GuardedArena&) = delete;

  // The bytes end at the guard: their last one is the last readable byte.
  const char* PlaceBytes(const std::string& bytes);

  // A constant string (never written or freed through it) holding text, its
  // end placed as `end` says. The header ahead of the text stays 4-byte
  // aligned, which is why kTerminator and kLastCharacter accept only some
  // lengths (others raise std::invalid_argument). The terminator byte need
  // not be 0: nothing may rely on its value. "" with kPadded gives a non-null
  // block of length 0.
  ByteString Place(const std::string& text, GuardedEnd end = GuardedEnd::kTerminator, char terminator = '\0');

 private:
  // Room for at least bytes before the guard; what was placed is gone when
  // the arena grows.
  void Reserve(size_t bytes);
  void Release() noexcept;
  char* End() const noexcept { return base_ + readable_; }

  char* base_ = nullptr;
  size_t readable_ = 0;
};

}  // namespace morvane
