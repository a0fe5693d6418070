/* The smallest contestant that keeps the whole contract: a template to copy.
 *
 * Build:    cc -O2 -shared -fPIC $(pkg-config --cflags morvane-contestant) minimal.c -o minimal.so
 *           (after a prefix install, with PKG_CONFIG_PATH=PREFIX/lib/pkgconfig)
 * Validate: MorvaneBV --load ./minimal.so --only StringReplace_MIN_PAS_1 -V
 *
 * The rules it keeps are listed in docs/CONTESTANTS.md, each with the check
 * that catches a routine breaking it.
 */
#include <morvane/contestant.h>
#include <string.h>

/* The host's string functions and case tables, handed over once at load time. */
static const morvane_host* host;

/* Does the pattern match the source at this position? With ignore-case both
 * sides are folded through the host's upper-case table, so characters above
 * 127 fold the way the host's code page says. */
static int matches_at(const char* at, const char* pattern, int32_t pattern_length, int ignore_case) {
  if (!ignore_case) return memcmp(at, pattern, (size_t)pattern_length) == 0;
  for (int32_t i = 0; i < pattern_length; ++i)
    if (host->upper_case[(unsigned char)at[i]] != host->upper_case[(unsigned char)pattern[i]]) return 0;
  return 1;
}

/* Finds the next match from position from on; -1 when there is none. */
static int32_t find(const char* s, int32_t s_length, const char* pattern, int32_t pattern_length, int32_t from,
                    int ignore_case) {
  for (int32_t i = from; i + pattern_length <= s_length; ++i)
    if (matches_at(s + i, pattern, pattern_length, ignore_case)) return i;
  return -1;
}

static void replace(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags, char** result) {
  /* Step 1: lengths come from the length field, never from the terminator. */
  const int32_t s_length = morvane_length(s);
  const int32_t old_length = morvane_length(old_pattern);
  const int32_t new_length = morvane_length(new_pattern);
  const int replace_all = (flags & MORVANE_REPLACE_ALL) != 0;
  const int ignore_case = (flags & MORVANE_IGNORE_CASE) != 0;

  /* Step 2: count the matches, left to right, without overlaps: each search
   * goes on behind the last match. An empty pattern matches nothing. */
  int32_t matches = 0;
  if (s_length > 0 && old_length > 0) {
    int32_t at = find(s, s_length, old_pattern, old_length, 0, ignore_case);
    while (at >= 0) {
      ++matches;
      if (!replace_all) break;
      at = find(s, s_length, old_pattern, old_length, at + old_length, ignore_case);
    }
  }

  /* Step 3: the new value. An empty source gives null, even when its block
   * is there with a length field of 0: every empty string is null. Nothing
   * replaced: the source itself, shared through add_ref. Otherwise a fresh
   * block of the exact size (allocate gives null for a length of 0). */
  char* value;
  if (s_length <= 0) {
    value = NULL;
  } else if (matches == 0) {
    value = host->add_ref((char*)s);
  } else {
    value = host->allocate(s_length + matches * (new_length - old_length));
    char* out = value;
    int32_t copied = 0; /* characters of s already dealt with */
    for (int32_t done = 0; done < matches; ++done) {
      const int32_t at = find(s, s_length, old_pattern, old_length, copied, ignore_case);
      /* memcpy wants real pointers even for 0 bytes, and an empty result is null. */
      if (at > copied) memcpy(out, s + copied, (size_t)(at - copied));
      out += at - copied;
      if (new_length > 0) memcpy(out, new_pattern, (size_t)new_length);
      out += new_length;
      copied = at + old_length;
    }
    if (s_length > copied) memcpy(out, s + copied, (size_t)(s_length - copied));
  }

  /* Step 4: release what the caller's variable held (once; it may be the
   * same block as an input, so it goes after the last read of the inputs),
   * then store the result. */
  host->release(*result);
  *result = value;
}

static const morvane_contestant contestants[] = {
    {"StringReplace_MIN_PAS_1", replace, "portable"},
};

/* The one exported function: keep the host table, return the contestants. */
MORVANE_EXPORT const morvane_contestant_list* morvane_contestants(const morvane_host* given_host) {
  static const morvane_contestant_list list = {MORVANE_CONTESTANT_ABI_VERSION, 1, contestants};
  host = given_host;
  return &list;
}
