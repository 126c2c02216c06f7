/* The module's C side. web_open reads a picture's header into a record of
 * 32-bit slots that the JavaScript side reads by index (Slot in api.js
 * names them); web_decode decodes it into a buffer of its own.
 * The record keeps the input and the context alive until web_close. */
#include <stdint.h>
#include <stdlib.h>

#include "tavlo/pic.h"

struct web_picture {
  uint32_t error; /* 0, or the library's error code */
  uint32_t width;
  uint32_t height;
  uint32_t depth;
  uint32_t type;
  uint32_t x_position;
  uint32_t aspect_x;
  uint32_t aspect_y;
  uint32_t comment; /* address of the comment's bytes */
  uint32_t comment_length;
  uint32_t message; /* address of the author message's bytes */
  uint32_t message_length;
  uint32_t has_mm;
  uint32_t xss_count;
  uint32_t palette_size;
  uint32_t palette; /* address of palette_size 16-bit colours */
  uint32_t pixels;  /* address of the decoded pixels */
  uint32_t pixels_size;
  uint32_t rows_done;
  uint32_t
      partial; /* a failed decode that began: rows_done rows hold pixels, the rest are cleared */
  /* Below: not read from JavaScript. */
  void* data;
  tavlo_pic* ctx;
  struct tavlo_pic_info info;
};

static uint32_t address(const void* p) { return (uint32_t)(uintptr_t)p; }

/* Takes over data (from malloc). Returns null only when out of memory. */
struct web_picture* web_open(void* data, size_t size, uint32_t max_width, uint32_t max_height,
                             uint32_t max_pixels) {
  struct web_picture* p = calloc(1, sizeof *p);
  if (!p) {
    free(data);
    return NULL;
  }
  p->data = data;
  p->ctx = tavlo_pic_new();
  if (!p->ctx) {
    p->error = TAVLO_PIC_ENOMEM;
    return p;
  }
  int status = tavlo_pic_set_limits(p->ctx, max_width, max_height, max_pixels);
  if (!status) status = tavlo_pic_set_buffer(p->ctx, data, size);
  if (!status) status = tavlo_pic_get_info(p->ctx, &p->info);
  p->error = (uint32_t)status;
  if (status) return p;
  const struct tavlo_pic_info* info = &p->info;
  p->width = info->width;
  p->height = info->height;
  p->depth = info->depth;
  p->type = info->type;
  p->x_position = info->x_position;
  p->aspect_x = info->aspect_x;
  p->aspect_y = info->aspect_y;
  p->comment = address(info->comment);
  p->comment_length = (uint32_t)info->comment_length;
  p->message = address(info->message);
  p->message_length = (uint32_t)info->message_length;
  p->has_mm = (uint32_t)info->has_mm;
  p->xss_count = info->xss_count;
  p->palette_size = info->palette_size;
  p->palette = address(info->palette);
  return p;
}

/* Decodes in a tavlo_pic_format. A decode that fails past the header keeps
 * its pixels (the rows below rows_done cleared) beside the error. */
int web_decode(struct web_picture* p, int format) {
  if (p->error) return (int)p->error;
  size_t size = 0;
  int status = tavlo_pic_decoded_size(p->ctx, format, &size);
  unsigned char* out = NULL;
  if (!status && !(out = malloc(size))) status = TAVLO_PIC_ENOMEM;
  if (status) {
    p->error = (uint32_t)status;
    return status;
  }
  status = tavlo_pic_decode(p->ctx, out, size, format);
  p->pixels = address(out);
  p->pixels_size = (uint32_t)size;
  p->partial = status && tavlo_pic_rows_done(p->ctx, &p->rows_done) == TAVLO_PIC_OK;
  p->error = (uint32_t)status;
  return status;
}

void web_close(struct web_picture* p) {
  if (!p) return;
  free((void*)(uintptr_t)p->pixels);
  tavlo_pic_free(p->ctx);
  free(p->data);
  free(p);
}
