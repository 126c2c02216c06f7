/* Wall-clock time and an order of doubles for qsort: what the benchmarks
 * written in C take medians with. */
#ifndef TAVLO_BENCH_CLOCK_H
#define TAVLO_BENCH_CLOCK_H

#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

#endif
