#include "harness/loaded_call.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/code_page.h"
#include "platform/errors.h"

namespace morvane {

namespace {

morvane_routine bound_routine = nullptr;
LoadedCallState* bound_state = nullptr;

// The references the running call holds: the caller's old value, then every
// block it allocated or added a reference to. Each release or resize must
// name one of them, and the result must be one of them. A fixed array
// written by hand: this runs between the calls of a timed loop, after code
// that may have left the direction flag set, so no memmove and no allocation.
constexpr int kMaxOwned = 64;
char* owned[kMaxOwned];
int owned_count = 0;

void Own(char* s) {
  if (!s) return;
  if (owned_count == kMaxOwned) AbandonLoadedCall("holds more than 64 string references at once");
  owned[owned_count++] = s;
}

// Removes one reference to s; false when the call holds none.
bool Disown(char* s) {
  for (int i = owned_count - 1; i >= 0; --i)
    if (owned[i] == s) {
      owned[i] = owned[--owned_count];
      return true;
    }
  return false;
}

char* HostAllocate(int32_t length) {
  char* block = ByteString::WithLength(length).Detach();
  Own(block);
  return block;
}

char* HostResize(char* s, int32_t length) {
  if (s && !Disown(s)) AbandonLoadedCall("resized a string it did not own (an input, or one already released)");
  ByteString string = ByteString::Adopt(s);
  string.SetLength(length);
  char* block = string.Detach();
  Own(block);
  return block;
}

char* HostAddRef(char* s) {
  if (!s) return nullptr;
  ByteString shared = ByteString::Adopt(s);
  ByteString extra = shared;  // one more reference, kept by the call
  shared.Detach();
  char* block = extra.Detach();
  Own(block);
  return block;
}

void HostRelease(char* s) {
  if (!s) return;
  if (!Disown(s)) AbandonLoadedCall("released a string it did not own (an input, or one already released)");
  ByteString::Adopt(s).Clear();
}

struct CaseTables {
  unsigned char Upper[256];
  unsigned char Lower[256];
  CaseTables() {
    for (int c = 0; c < 256; ++c) Upper[c] = Lower[c] = static_cast<unsigned char>(c);
    CharUpperBuffA(reinterpret_cast<char*>(Upper), 256);
    CharLowerBuffA(reinterpret_cast<char*>(Lower), 256);
  }
};

// Clears the direction flag the moment loaded code returns: the ABI wants it
// clear, and a copy by the host's memcpy (rep movsb) with it set would run
// backwards over memory that is not its own. Costs a cycle or two.
inline void ClearDirectionFlag() noexcept { asm volatile("cld" ::: "memory"); }

}  // namespace

const morvane_host& HostTable() {
  static const CaseTables tables;
  static const morvane_host host{MORVANE_CONTESTANT_ABI_VERSION, HostAllocate, HostResize, HostAddRef, HostRelease,
                                 tables.Upper, tables.Lower};
  return host;
}

void BindLoadedRoutine(morvane_routine routine, LoadedCallState* state) {
  bound_routine = routine;
  bound_state = state;
  if (routine && state) state->AlignmentDigit = "0123456789ABCDEF"[reinterpret_cast<uintptr_t>(routine) & 15];
}

const morvane_contestant_list* CallLibraryEntry(morvane_entry entry) {
  if (bound_state) bound_state->InCall = 1;
  const morvane_contestant_list* list = entry(&HostTable());
  ClearDirectionFlag();
  if (bound_state) bound_state->InCall = 0;
  return list;
}

void AbandonLoadedCall(const std::string& reason) {
  if (bound_state) {
    const size_t length = std::min(reason.size(), sizeof(bound_state->Reason) - 1);
    std::memcpy(bound_state->Reason, reason.data(), length);
    bound_state->Reason[length] = '\0';
  }
  _exit(3);
}

void LoadedRoutine(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                   TReplaceFlags Flags, ByteString& Result) {
  if (!bound_routine) throw Exception("A loaded contestant runs only in a process of its own");
  char* value = Result.Detach();
  owned_count = 0;
  Own(value);
  bound_state->InCall = 1;
  bound_routine(S.Data(), OldPattern.Data(), NewPattern.Data(), Flags, &value);
  ClearDirectionFlag();
  bound_state->InCall = 0;
  const bool from_host = !value || Disown(value);
  // References the call kept are dropped, so the host's counts stay right
  // whatever the verdict.
  const int kept = owned_count;
  while (owned_count > 0) ByteString::Adopt(owned[--owned_count]).Clear();
  if (!from_host)
    throw Exception("returned a string the host did not allocate (use allocate, resize or add_ref)");
  Result = ByteString::Adopt(value);
  if (kept > 0)
    throw Exception("kept " + std::to_string(kept) +
                    " string reference(s) it neither returned nor released (release the caller's old value)");
}

}  // namespace morvane
