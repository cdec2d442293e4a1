/* Preloaded into a run of the launcher to make the heap fail on demand, as
 * an exhausted machine would:
 *   STORELIFT_FAIL_ALLOCATION=N            the Nth allocation fails (from 1)
 *   STORELIFT_FAIL_ALLOCATIONS_FROM_N=1    ... and every one after it too
 *   STORELIFT_COUNT_ALLOCATIONS_TO=PATH    the count is written there at exit
 * It forwards to glibc's own allocator and allocates nothing itself, so it
 * can serve the dynamic loader and the C library's start-up too. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static atomic_ulong allocations;

static unsigned long fromEnvironment(const char* name) {
  const char* text = getenv(name);
  return text != NULL ? strtoul(text, NULL, 10) : 0;
}

/* Whether this allocation is to fail; every call counts as one. */
static int failsNow(void) {
  static atomic_int configured;
  static unsigned long failAt;
  static int failAfterwards;
  if (!atomic_load(&configured)) {
    failAt = fromEnvironment("STORELIFT_FAIL_ALLOCATION");
    failAfterwards = fromEnvironment("STORELIFT_FAIL_ALLOCATIONS_FROM_N") != 0;
    atomic_store(&configured, 1);
  }
  const unsigned long number = atomic_fetch_add(&allocations, 1) + 1;
  if (failAt == 0) return 0;
  return failAfterwards ? number >= failAt : number == failAt;
}

void* malloc(size_t size) {
  if (failsNow()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (failsNow()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  if (failsNow()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
  if (failsNow()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, size_t alignment, size_t size) {
  void* pointer = memalign(alignment, size);
  if (pointer == NULL) return ENOMEM;
  *result = pointer;
  return 0;
}

__attribute__((destructor)) static void reportCount(void) {
  const char* path = getenv("STORELIFT_COUNT_ALLOCATIONS_TO");
  if (path == NULL) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%lu\n", atomic_load(&allocations));
  if (length > 0) (void)!write(fd, text, (size_t)length);
  close(fd);
}
