/* Counts the process's heap allocations, GLib's and GDBus's threads
 * included: defined in the executable, these take the place of the C
 * library's for every shared library too. */
#include <errno.h>
#include <stddef.h>

#include "alloc-counter.h"

extern void *__libc_malloc (size_t size);
extern void *__libc_calloc (size_t count, size_t size);
extern void *__libc_realloc (void *memory, size_t size);
extern void *__libc_memalign (size_t alignment, size_t size);
extern void __libc_free (void *memory);

static unsigned long allocations;

unsigned long
alloc_counter_read (void)
{
  return __atomic_load_n (&allocations, __ATOMIC_RELAXED);
}

static void
count (void)
{
  __atomic_add_fetch (&allocations, 1, __ATOMIC_RELAXED);
}

void *
malloc (size_t size)
{
  count ();
  return __libc_malloc (size);
}

void *
calloc (size_t n, size_t size)
{
  count ();
  return __libc_calloc (n, size);
}

void *
realloc (void *memory, size_t size)
{
  if (memory == NULL)
    count ();
  return __libc_realloc (memory, size);
}

void *
memalign (size_t alignment, size_t size)
{
  count ();
  return __libc_memalign (alignment, size);
}

void *
aligned_alloc (size_t alignment, size_t size)
{
  return memalign (alignment, size);
}

int
posix_memalign (void **out, size_t alignment, size_t size)
{
  void *memory = memalign (alignment, size);
  if (memory == NULL)
    return ENOMEM;
  *out = memory;
  return 0;
}

void
free (void *memory)
{
  __libc_free (memory);
}
