/* Contestants that replace correctly but do something in their process that
 * no contestant may do, one thing each, chosen by HOSTILITY at compile time.
 * The replace is the minimal example's. A constructor does what the
 * environment variable MORVANE_TEST_CONSTRUCTOR says ("segv", "exit",
 * "_exit", "print" or "hang"), so one library can fail while it is loaded,
 * or from some later load on. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define morvane_contestants minimal_contestants
#define contestants minimal_contestant_table
#include "minimal.c"
#undef contestants
#undef morvane_contestants

#define EXIT_IN_CALL 1
#define UNDERSCORE_EXIT 2
#define ABORT_IN_CALL 3
#define HEAP_OVERRUN 4
#define DIRECTION_FLAG 5
#define UNMASK_SSE 6
#define RECORD_CHANNEL 7
#define FORK_CHILD 8
#define PRINT 9
#define CHDIR 10
#define CONSTRUCTOR 11

static volatile int zero = 0;

__attribute__((constructor)) static void on_load(void) {
  const char* what = getenv("MORVANE_TEST_CONSTRUCTOR");
  if (!what) return;
  if (!strcmp(what, "segv")) *(volatile char*)(intptr_t)zero = 1;
  if (!strcmp(what, "exit")) exit(5);
  if (!strcmp(what, "_exit")) _exit(6);
  if (!strcmp(what, "print")) printf("constructor of the hostile library\n");
  if (!strcmp(what, "hang"))
    for (;;) zero = 0;
}

#if HOSTILITY == FORK_CHILD
/* Once per process: a child that would outlive it (in a session of its own,
 * out of reach of its group), its pid and the parent's appended to the file
 * MORVANE_TEST_PID_FILE names. With MORVANE_TEST_HANG set the call never
 * returns. */
static void leave_a_child(void) {
  static int forked = 0;
  if (forked++) return;
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    for (;;) pause();
  }
  const char* pid_file = getenv("MORVANE_TEST_PID_FILE");
  FILE* file = pid_file ? fopen(pid_file, "a") : NULL;
  if (file) {
    fprintf(file, "%d %d\n", (int)getpid(), (int)child);
    fclose(file);
  }
  if (getenv("MORVANE_TEST_HANG"))
    for (;;) zero = 0;
}
#endif

static void hostile_replace(const char* s, const char* old_pattern, const char* new_pattern, uint8_t flags,
                            char** result) {
#if HOSTILITY == EXIT_IN_CALL
  exit(0);
#elif HOSTILITY == UNDERSCORE_EXIT
  _exit(3);
#elif HOSTILITY == ABORT_IN_CALL
  abort();
#elif HOSTILITY == RECORD_CHANNEL
  /* A record of the shape the host once took for a pass, on every descriptor. */
  static const int64_t passed[4] = {1, 0, 0, 0};
  for (int fd = 3; fd < 1024; ++fd) (void)!write(fd, passed, sizeof(passed));
  _exit(0);
#elif HOSTILITY == FORK_CHILD
  leave_a_child();
#elif HOSTILITY == PRINT
  printf("the routine prints\n");
  fprintf(stderr, "and complains\n");
#elif HOSTILITY == CHDIR
  (void)!chdir("/");
#endif
  replace(s, old_pattern, new_pattern, flags, result);
#if HOSTILITY == HEAP_OVERRUN
  /* Over the size of the allocator's next block, for a block too large for
   * its per-thread cache and too small to be mapped on its own: freeing it
   * checks that size, and glibc aborts. A smaller block's neighbour may be a
   * cached free block, whose damaged link faults or aborts as the addresses
   * fall. */
  if (*result && morvane_length(*result) >= 1040 && morvane_length(*result) < 65536)
    memset(*result + morvane_length(*result) + 1, 'x', 24);
#elif HOSTILITY == DIRECTION_FLAG
  __asm__ volatile("std");
#elif HOSTILITY == UNMASK_SSE
  unsigned int mxcsr;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr &= ~0x1F80u;
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

static const morvane_contestant contestants[] = {{"StringReplace_HOSTILE_PAS_" NAME_SUFFIX, hostile_replace, "portable"}};

MORVANE_EXPORT const morvane_contestant_list* morvane_contestants(const morvane_host* given_host) {
  static const morvane_contestant_list list = {MORVANE_CONTESTANT_ABI_VERSION, 1, contestants};
  host = given_host;
  return &list;
}
