#include "harness/core/loaded_call.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/code_page.h"
#include "platform/errors.h"

namespace morvane {

namespace series_call {
OwnedReferences owned;
morvane_routine bound_routine = nullptr;
}  // namespace series_call

namespace {

// The references the running call holds (series_call::owned): each release
// or resize must name one of them, and the result must be one of them. A
// fixed array written by hand: this runs between the calls of a timed loop,
// after code that may have left the direction flag set, so no memmove and no
// allocation. A routine mostly lets go of what it took last, so the newest
// reference is tried in line and only a miss searches the older ones;
// everything that ends a call is kept out of line.
using series_call::bound_routine;
using series_call::FinishTroubledCall;
using series_call::HoldsExactly;
using series_call::kMaxOwned;
using series_call::owned;
LoadedCallState* bound_state = nullptr;

[[noreturn, gnu::cold, gnu::noinline]] void AbandonForTooManyReferences() {
  AbandonLoadedCall("holds more than 64 string references at once");
}

inline void Own(char* s) {
  const int count = owned.Count;
  if (count == kMaxOwned) [[unlikely]]
    AbandonForTooManyReferences();
  owned.Blocks[count] = s;
  owned.Count = count + 1;
}

// Where the call holds a reference to s among several; -1 when it holds none.
[[gnu::noinline]] int FindAmongSeveral(const char* s) {
  for (int i = owned.Count - 1; i >= 0; --i)
    if (owned.Blocks[i] == s) return i;
  return -1;
}

// Where the call holds a reference to s; -1 when it holds none. A call mostly
// holds one reference when it lets go of one (the caller's old value, or the
// block it just allocated), and two loads from fixed places tell that case
// sooner than a search.
inline int Find(const char* s) {
  if (owned.Count == 1 && owned.Blocks[0] == s) [[likely]]
    return 0;
  return FindAmongSeveral(s);
}

// Drops the reference at; called after the atomic count, if any, which would
// wait for the stores before it to drain.
inline void Forget(int at) { owned.Blocks[at] = owned.Blocks[--owned.Count]; }

// Heap blocks of ByteString come from malloc (byte_string.h), so a block
// the call alone holds is freed, or resized within its allocation, here
// without the atomic count of a shared one.
inline ByteStringHeader* HeaderOf(char* s) { return ByteString::Header(s); }
inline bool Unique(char* s) { return HeaderOf(s)->RefCount == 1; }

char* HostAllocate(int32_t length) {
  char* block = ByteString::WithLength(length).Detach();
  if (block) Own(block);
  return block;
}

[[noreturn, gnu::cold, gnu::noinline]] void AbandonForResize() {
  AbandonLoadedCall("resized a string it did not own (an input, or one already released)");
}

// A unique block that its allocation still holds keeps its address: the
// length field and the terminator move, nothing is copied. It stays put
// unless that would leave more than kResizeSlack bytes unused, so the blocks
// of a caller that reuses one result settle at its largest size.
constexpr size_t kResizeSlack = 256;

char* HostResize(char* s, int32_t length) {
  const int at = s ? Find(s) : -1;
  if (s && at < 0) [[unlikely]]
    AbandonForResize();
  if (s && length > 0 && Unique(s)) {
    const size_t needed = sizeof(ByteStringHeader) + static_cast<size_t>(length) + 1;
    const size_t usable = malloc_usable_size(HeaderOf(s));
    if (needed <= usable && usable - needed <= kResizeSlack) {
      HeaderOf(s)->Length = length;
      s[length] = '\0';
      return s;  // the same reference, still held
    }
  }
  ByteString string = ByteString::Adopt(s);
  string.SetLength(length);
  char* block = string.Detach();
  if (at >= 0 && block)
    owned.Blocks[at] = block;
  else if (at >= 0)
    Forget(at);
  else if (block)
    Own(block);
  return block;
}

// The count is raised before the call records the reference: an atomic
// operation waits for the stores before it to drain.
char* HostAddRef(char* s) {
  if (!s) return nullptr;
  ByteString shared = ByteString::Adopt(s);
  ByteString extra = shared;  // one more reference, kept by the call
  shared.Detach();
  char* block = extra.Detach();
  Own(block);
  return block;
}

[[noreturn, gnu::cold, gnu::noinline]] void AbandonForRelease() {
  AbandonLoadedCall("released a string it did not own (an input, or one already released)");
}

void HostRelease(char* s) {
  if (!s) return;
  const int at = Find(s);
  if (at < 0) [[unlikely]]
    AbandonForRelease();
  if (Unique(s))
    std::free(HeaderOf(s));
  else
    ByteString::Adopt(s).Clear();
  Forget(at);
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
// backwards over memory that is not its own. In a timed series it is cleared
// as each call begins (series_call::Call) and when the series ends instead.
// Costs a cycle or two.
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

// The end of a call that kept references or returned a block the host did
// not give it: the kept ones are dropped, so the host's counts stay right
// whatever the verdict, and the verdict raised. Only a block from the host
// stays in Result.
void series_call::FinishTroubledCall(ByteString& Result) {
  char* value = Result.Detach();
  const int at = value ? Find(value) : -1;
  const bool from_host = !value || at >= 0;
  if (at >= 0) Forget(at);
  const int kept = owned.Count;
  while (owned.Count > 0) ByteString::Adopt(owned.Blocks[--owned.Count]).Clear();
  if (!from_host)
    throw Exception("returned a string the host did not allocate (use allocate, resize or add_ref)");
  Result = ByteString::Adopt(value);
  throw Exception("kept " + std::to_string(kept) +
                  " string reference(s) it neither returned nor released (release the caller's old value)");
}

namespace {

// The routine writes its result straight into the caller's variable: a
// ByteString is nothing but the pointer to its text.
static_assert(std::is_standard_layout_v<ByteString> && sizeof(ByteString) == sizeof(char*));
inline char** TextOf(ByteString& s) { return reinterpret_cast<char**>(&s); }

inline void HoldOnly(char* value) {
  owned.Blocks[0] = value;
  owned.Count = value != nullptr;
}

}  // namespace

void LoadedRoutine(const ByteString& S, const ByteString& OldPattern, const ByteString& NewPattern,
                   TReplaceFlags Flags, ByteString& Result) {
  if (!bound_routine) [[unlikely]]
    throw Exception("A loaded contestant runs only in a process of its own");
  // The caller's old value is the call's now, its first reference.
  char** result = TextOf(Result);
  HoldOnly(*result);
  bound_state->InCall = 1;
  bound_routine(S.Data(), OldPattern.Data(), NewPattern.Data(), Flags, result);
  ClearDirectionFlag();
  bound_state->InCall = 0;
  if (!HoldsExactly(*result)) [[unlikely]]
    FinishTroubledCall(Result);
  owned.Count = 0;  // the result is the caller's again
}

TimedCalls::TimedCalls(TMorvaneFunction routine, ByteString& result) : routine_(routine) {
  if (routine != LoadedRoutine || !bound_routine) return;  // unbound, LoadedRoutine raises
  result_ = &result;
  HoldOnly(*TextOf(result));
  bound_state->InCall = 1;
}

void TimedCalls::Finish() {
  if (!result_) return;
  ByteString& result = *result_;
  result_ = nullptr;
  ClearDirectionFlag();
  bound_state->InCall = 0;
  if (!HoldsExactly(*TextOf(result))) [[unlikely]]
    FinishTroubledCall(result);
  owned.Count = 0;
}

TimedCalls::~TimedCalls() {
  if (!result_) return;
  ClearDirectionFlag();
  bound_state->InCall = 0;
  owned.Count = 0;
}

}  // namespace morvane
