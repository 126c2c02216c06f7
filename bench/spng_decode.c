/* The anchor for a whole run: a process that decodes one PNG file to 8-bit
 * RGB with libspng and ends, as a PNG viewer's decode would.
 *   spng_decode FILE.png */
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  FILE *file = argc == 2 ? fopen(argv[1], "rb") : NULL;
  if (!file) return fprintf(stderr, "usage: spng_decode FILE.png\n"), 2;
  spng_ctx *ctx = spng_ctx_new(0);
  spng_set_png_file(ctx, file);
  size_t size = 0;
  int error = spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size);
  unsigned char *rgb = error ? NULL : malloc(size);
  if (rgb) error = spng_decode_image(ctx, rgb, size, SPNG_FMT_RGB8, 0);
  if (error) return fprintf(stderr, "%s: %s\n", argv[1], spng_strerror(error)), 1;
  printf("%u\n", (unsigned)rgb[size / 2]); /* so the decode is not left out */
  free(rgb);
  spng_ctx_free(ctx);
  fclose(file);
  return 0;
}
