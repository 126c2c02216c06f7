/* Built against the 1.0 header: the library fills the 1.0 struct and not a
 * byte past it, and the facts are those of the picture. */
#include <stdio.h>
#include <string.h>
#include <tavlo/pic.h>

int main(int argc, char** argv) {
  struct {
    struct tavlo_pic_info info;
    unsigned char after[32];
  } guarded;
  memset(&guarded, 0xAB, sizeof guarded);
  FILE* in = argc == 2 ? fopen(argv[1], "rb") : NULL;
  tavlo_pic* ctx = tavlo_pic_new();
  if (!in || !ctx || tavlo_pic_set_file(ctx, in) || tavlo_pic_get_info(ctx, &guarded.info))
    return fprintf(stderr, "info-1.0: no info\n"), 1;
  for (size_t i = 0; i < sizeof guarded.after; ++i)
    if (guarded.after[i] != 0xAB)
      return fprintf(stderr, "info-1.0: byte %zu past the struct\n", i), 1;
  printf("%u x %u, depth %u, %u colours, message \"%s\"\n", (unsigned)guarded.info.width,
         (unsigned)guarded.info.height, (unsigned)guarded.info.depth, guarded.info.palette_size,
         guarded.info.message);
  tavlo_pic_free(ctx);
  return fclose(in) != 0;
}
