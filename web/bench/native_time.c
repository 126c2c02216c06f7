/* The native library's decode time of one picture from memory into RGBA8,
 * as the web module decodes it: the median of RUNS decodes after WARM ones,
 * in ms.   native_time FILE WARM RUNS */
#include <stdio.h>
#include <stdlib.h>

#include "clock.h"
#include "tavlo/pic.h"

static double decode_once(const unsigned char* data, size_t size) {
  const double start = now_ms();
  tavlo_pic* ctx = tavlo_pic_new();
  size_t out_size = 0;
  tavlo_pic_set_buffer(ctx, data, size);
  if (tavlo_pic_decoded_size(ctx, TAVLO_PIC_FMT_RGBA8, &out_size)) exit(1);
  unsigned char* out = malloc(out_size);
  if (!out || tavlo_pic_decode(ctx, out, out_size, TAVLO_PIC_FMT_RGBA8)) exit(1);
  free(out);
  tavlo_pic_free(ctx);
  return now_ms() - start;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  FILE* file = fopen(argv[1], "rb");
  if (!file) return 2;
  static unsigned char data[1 << 22];
  const size_t size = fread(data, 1, sizeof data, file);
  fclose(file);
  const int warm = atoi(argv[2]), runs = atoi(argv[3]);
  double* times = calloc((size_t)runs, sizeof *times);
  for (int i = 0; i < warm; ++i) decode_once(data, size);
  for (int i = 0; i < runs; ++i) times[i] = decode_once(data, size);
  qsort(times, (size_t)runs, sizeof *times, by_value);
  printf("%.3f\n", runs % 2 ? times[runs / 2] : (times[runs / 2 - 1] + times[runs / 2]) / 2);
  free(times);
  return 0;
}
