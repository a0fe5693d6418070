/* Morvane B&V: the interface of a contestant built as a shared library.
 *
 * A contestant replaces occurrences of a pattern inside a byte string. The
 * library exports one function, morvane_contestants(), which receives the
 * host's table of string functions and returns the library's contestants.
 * Compiles as C99 and as C++; see docs/CONTESTANTS.md for a walk-through.
 *
 * Strings. A string is a pointer to the first character of a block laid out
 *
 *     [int32 reference count][int32 length][characters ...][0]
 *                                          ^ the string points here
 *
 * The null pointer is the empty string. Take the length from the length field
 * only (morvane_length), never from the terminating zero: a zero byte inside a
 * string is an ordinary character, and a non-null string whose length field
 * is 0 is empty. A reference count of -1 marks a constant that is never freed.
 * Inputs are read-only: never write into them, not even their header.
 *
 * Memory. Every block a routine hands back comes from the host's table:
 * allocate a fresh one, resize one of its own, or add a reference to an
 * input and return it unchanged. Blocks from malloc, static buffers and
 * pointers into the middle of a block are refused.
 */
#ifndef MORVANE_CONTESTANT_H
#define MORVANE_CONTESTANT_H

#include <stdint.h>

/* Raised whenever the layout of anything below changes. */
#define MORVANE_CONTESTANT_ABI_VERSION 1

/* The two flag bits; the other six are always 0. */
#define MORVANE_REPLACE_ALL 1 /* every non-overlapping match, left to right; else the first only */
#define MORVANE_IGNORE_CASE 2 /* compare after folding both sides with upper_case[] */

/* The longest contestant name the host accepts (printable ASCII, no tab). */
#define MORVANE_MAX_NAME_LENGTH 63

/* The name of the function every contestant library exports. */
#define MORVANE_ENTRY_NAME "morvane_contestants"

#if defined(__GNUC__)
#define MORVANE_EXPORT __attribute__((visibility("default")))
#else
#define MORVANE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The 8 bytes in front of a string's first character. */
typedef struct morvane_string_header {
  int32_t ref_count;
  int32_t length;
} morvane_string_header;

static inline const morvane_string_header* morvane_header(const char* s) {
  return (const morvane_string_header*)(const void*)(s - sizeof(morvane_string_header));
}

/* The length of s from its length field; 0 for the null string. */
static inline int32_t morvane_length(const char* s) { return s ? morvane_header(s)->length : 0; }

/* What the host gives every routine. */
typedef struct morvane_host {
  uint32_t abi_version; /* MORVANE_CONTESTANT_ABI_VERSION of the host */
  /* A unique block of length characters (reference count 1, length field set,
   * terminator in place); the characters are for the caller to fill. A length
   * of 0 or less gives the null string. */
  char* (*allocate)(int32_t length);
  /* Shrinks or grows a block the routine allocated or took with add_ref,
   * keeping the characters up to the shorter length; the block returned
   * stands for that reference and is unique: the same address when the block
   * was unique and still fits, else a copy (so resizing a reference to an
   * input leaves the input as it was). A length of 0 or less releases it and
   * gives null. */
  char* (*resize)(char* s, int32_t length);
  /* Adds a reference to s and returns s: the way to return an input
   * unchanged. Null stays null. */
  char* (*add_ref)(char* s);
  /* Drops one reference to s, freeing the block at the last. Null is ignored. */
  void (*release)(char* s);
  /* Upper-case and lower-case forms of every byte under the host's code page. */
  const unsigned char* upper_case; /* 256 entries */
  const unsigned char* lower_case; /* 256 entries */
} morvane_host;

/* The replace routine. s, old_pattern and new_pattern are the inputs (any of
 * them may be the same string); flags holds MORVANE_REPLACE_ALL and
 * MORVANE_IGNORE_CASE. *result holds an earlier string of the caller's (it
 * may be the same block as an input): the routine releases it once and
 * stores its own result there. An empty result is null, also for an empty
 * source whose block is there. When nothing is replaced in a non-empty
 * source, return s itself through add_ref. An empty pattern matches
 * nothing. docs/CONTESTANTS.md lists every rule with the check it fails. */
typedef void (*morvane_routine)(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags,
                                char** result);

typedef struct morvane_contestant {
  const char* name;            /* unique, 1 to MORVANE_MAX_NAME_LENGTH printable ASCII characters, not
                                  starting with '['; "StringReplace_..." is only a convention */
  morvane_routine routine;     /* never null */
  const char* instruction_set; /* a short description, e.g. "portable", "SSE2/AVX2" */
} morvane_contestant;

typedef struct morvane_contestant_list {
  uint32_t abi_version; /* MORVANE_CONTESTANT_ABI_VERSION the library was built with */
  uint32_t count;       /* at least 1 */
  const morvane_contestant* contestants;
} morvane_contestant_list;

/* The entry: keep the host table (it lives as long as the library) and
 * return the list, which must stay valid as long as the library is loaded. */
typedef const morvane_contestant_list* (*morvane_entry)(const morvane_host* host);

MORVANE_EXPORT const morvane_contestant_list* morvane_contestants(const morvane_host* host);

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_CONTESTANT_H */
