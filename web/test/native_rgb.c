/* The native library's decode of one picture, for the web tests to compare
 * against: RGB8 pixels on standard output; for a file it cannot decode,
 * status 1 and the library's message on standard error, followed, when the
 * decode failed past the header, by "rows N" and the partial pixels. */
#include <stdio.h>
#include <stdlib.h>

#include "tavlo/pic.h"

int main(int argc, char** argv) {
  FILE* file = argc == 2 ? fopen(argv[1], "rb") : NULL;
  if (!file) return 2;
  tavlo_pic* ctx = tavlo_pic_new();
  size_t size = 0;
  unsigned char* pixels = NULL;
  int status = tavlo_pic_set_file(ctx, file);
  if (!status) status = tavlo_pic_decoded_size(ctx, TAVLO_PIC_FMT_RGB8, &size);
  if (!status && !(pixels = malloc(size))) status = TAVLO_PIC_ENOMEM;
  if (!status) status = tavlo_pic_decode(ctx, pixels, size, TAVLO_PIC_FMT_RGB8);
  uint32_t rows = 0;
  const int partial = status && pixels && tavlo_pic_rows_done(ctx, &rows) == TAVLO_PIC_OK;
  if (status) fprintf(stderr, "%s\n", tavlo_pic_strerror(status));
  if (partial) fprintf(stderr, "rows %u\n", rows);
  if (!status || partial) fwrite(pixels, 1, size, stdout);
  free(pixels);
  tavlo_pic_free(ctx);
  fclose(file);
  return status ? 1 : 0;
}
