#ifndef VIRTUALINPUT_BENCH_ALLOC_COUNTER_H
#define VIRTUALINPUT_BENCH_ALLOC_COUNTER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Heap allocations made by the process so far. */
unsigned long alloc_counter_read (void);

#ifdef __cplusplus
}
#endif

#endif
