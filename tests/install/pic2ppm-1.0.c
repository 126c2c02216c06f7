/* The API page's example as it stood for the 1.0 library, kept to show that
 * a program built against the 1.0 header (pic-1.0.h) runs against later 1.x
 * libraries. */
#include <stdio.h>
#include <stdlib.h>
#include <tavlo/pic.h>

int main(int argc, char **argv) {
  FILE *in = argc == 2 ? fopen(argv[1], "rb") : NULL;
  if (!in) return fprintf(stderr, "usage: pic2ppm FILE.pic > FILE.ppm\n"), 2;
  tavlo_pic *ctx = tavlo_pic_new();
  struct tavlo_pic_info info;
  size_t size = 0;
  int error = tavlo_pic_set_file(ctx, in);
  if (!error) error = tavlo_pic_get_info(ctx, &info);
  if (!error) error = tavlo_pic_decoded_size(ctx, TAVLO_PIC_FMT_RGB8, &size);
  unsigned char *rgb = error ? NULL : malloc(size);
  if (rgb) error = tavlo_pic_decode(ctx, rgb, size, TAVLO_PIC_FMT_RGB8);
  if (error) return fprintf(stderr, "%s: %s\n", argv[1], tavlo_pic_strerror(error)), 1;
  printf("P6\n%u %u\n255\n", (unsigned)info.width, (unsigned)info.height);
  fwrite(rgb, 1, size, stdout);
  free(rgb);
  tavlo_pic_free(ctx);
  return fclose(in) != 0;
}
