/* tavlo-pic: a decoder for PIC pictures, the bit stream of runs, a 128-colour
 * cache and chain codes, in 15-bit colour or with a palette of its own.
 *
 * Usage: make a context, give it a source (a buffer, a FILE* or a read
 * function), read the header's facts with tavlo_pic_get_info, then decode the
 * whole picture into a buffer of tavlo_pic_decoded_size bytes, or row by row
 * with tavlo_pic_decode_start and tavlo_pic_decode_row. Every function returns
 * 0 on success or a positive error code; tavlo_pic_strerror names it.
 *
 * A context decodes one picture once. Contexts share nothing, so each thread
 * may decode its own pictures at the same time. docs/api.md is the reference.
 */
#ifndef TAVLO_PIC_H
#define TAVLO_PIC_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version: written here only (the build reads it from here). */
#define TAVLO_PIC_VERSION_MAJOR 1
#define TAVLO_PIC_VERSION_MINOR 1
#define TAVLO_PIC_VERSION_PATCH 0
#define TAVLO_PIC_VERSION \
  (TAVLO_PIC_VERSION_MAJOR * 10000 + TAVLO_PIC_VERSION_MINOR * 100 + TAVLO_PIC_VERSION_PATCH)

#if defined(__GNUC__)
#define TAVLO_PIC_API __attribute__((visibility("default")))
#else
#define TAVLO_PIC_API
#endif

typedef struct tavlo_pic tavlo_pic;

/* Rows are packed, top row first. Each 5-bit channel is widened to 8 bits as
 * (v << 3) | (v >> 2). */
enum tavlo_pic_format {
  TAVLO_PIC_FMT_RGB8 = 1, /* 3 bytes a pixel: red, green, blue */
  /* One uint16_t a pixel in host byte order: green in bits 14-10, red in
   * 9-5, blue in 4-0, as the format stores its colours. */
  TAVLO_PIC_FMT_GRB555 = 2,
  TAVLO_PIC_FMT_RGB555 = 2, /* the 1.0 name of GRB555 */
  TAVLO_PIC_FMT_RGBA8 = 3,  /* 4 bytes a pixel: red, green, blue, 255 */
  /* 4 bytes a pixel: blue, green, red, 255 (Cairo's and Qt's ARGB32 on a
   * little-endian machine) */
  TAVLO_PIC_FMT_BGRA8 = 4,
  /* 1 byte a pixel: its index in info.palette (palette pictures only) */
  TAVLO_PIC_FMT_INDEX8 = 5
};

enum tavlo_pic_error {
  TAVLO_PIC_OK = 0,
  TAVLO_PIC_EINVAL = 1,  /* a null pointer or a bad argument */
  TAVLO_PIC_EFORMAT = 2, /* an unknown output format */
  TAVLO_PIC_EBUFSIZ = 3, /* the output buffer is too small */
  TAVLO_PIC_ENOSRC = 4,  /* no source given yet */
  TAVLO_PIC_ESTATE = 5,  /* out of order: a second source, a second decode, ... */
  TAVLO_PIC_EREAD = 6,   /* the data ends before the picture does */
  TAVLO_PIC_EMAGIC = 7,  /* not a PIC file */
  TAVLO_PIC_ESIZE = 8,   /* the picture is over the size limits, or its size does not fit size_t */
  TAVLO_PIC_ENOMEM = 9,  /* out of memory */
  TAVLO_PIC_EEMPTY = 10, /* a width or height of 0: no pixels to decode */
  TAVLO_PIC_EIO = 11,    /* the read function (or the FILE*) reported an error */
  TAVLO_PIC_ENOTINDEXED = 12 /* INDEX8 asked of a picture without a palette */
};

/* The header's facts. Pointers stay valid until the context is freed.
 * Later 1.x versions only ever append members. */
struct tavlo_pic_info {
  uint32_t width;  /* as stored */
  uint32_t height; /* as stored */
  uint8_t depth;   /* bits per pixel: the low byte of the depth field */
  uint16_t type;   /* the type word: mode in the high byte, ID in the low */
  uint8_t mode;    /* type >> 8 */
  uint8_t id;      /* type & 0xFF */
  /* ID 15 only (else 0): the horizontal position and the three fields after it */
  uint16_t x_position;
  uint16_t extended_word;
  uint8_t extended_bytes[2];
  /* The comment's bytes as stored, without the closing 1Ah (not terminated). */
  const unsigned char* comment;
  size_t comment_length;
  /* The author message: for a comment beginning "/MM/" with a colon token,
   * the token's text up to its newline; else the whole comment. Never ends
   * inside a Shift-JIS character. NUL-terminated, code page 932 text as
   * stored. */
  const char* message;
  size_t message_length;
  int has_mm;         /* the comment begins "/MM/" */
  unsigned xss_count; /* "XSS" tokens in the first 126 bytes of a "/MM/" comment */
  /* The picture's own palette, when its pixels are palette indexes (else 0
   * entries): 15-bit colours, green 14-10, red 9-5, blue 4-0. */
  unsigned palette_size;
  uint16_t palette[256];
  /* 1.1: a pixel's width to its height, by the format's conventions: 4:3 for
   * type 0 deeper than 4 bits and for type 0F01h, unless a "/MM/" comment
   * says 1:1; 1:1 for all others. */
  uint32_t aspect_x;
  uint32_t aspect_y;
};

/* Reads up to size bytes into buffer; returns the bytes read, 0 at the end
 * of the input, or a negative value on a read error (TAVLO_PIC_EIO). More
 * than size is taken as the end of the input (TAVLO_PIC_EREAD). */
typedef long tavlo_pic_read_fn(void* user, void* buffer, size_t size);

TAVLO_PIC_API tavlo_pic* tavlo_pic_new(void);
TAVLO_PIC_API void tavlo_pic_free(tavlo_pic* ctx); /* null is allowed */

/* Sources: exactly one per context. The buffer or file must outlive the
 * decode; the file is read from its current position, ahead in blocks of
 * 4 KiB, and never closed. Once the last row is decoded, a file that can
 * seek is put back to just past the last byte the picture used. */
TAVLO_PIC_API int tavlo_pic_set_buffer(tavlo_pic* ctx, const void* data, size_t size);
TAVLO_PIC_API int tavlo_pic_set_file(tavlo_pic* ctx, FILE* file);
TAVLO_PIC_API int tavlo_pic_set_read_fn(tavlo_pic* ctx, tavlo_pic_read_fn* read, void* user);

/* Limits against hostile headers, before the header is read. Defaults:
 * width and height 65535 (all the 16-bit fields allow), pixels 2^32 - 1.
 * A header over a limit gives TAVLO_PIC_ESIZE. 0 keeps a limit as it is. */
TAVLO_PIC_API int tavlo_pic_set_limits(tavlo_pic* ctx, uint32_t max_width, uint32_t max_height,
                                       uint64_t max_pixels);

/* Reads the header (once; later calls give the same facts) and fills the
 * first `size` bytes of info, size being sizeof(struct tavlo_pic_info) as the
 * caller knows it; bytes past the members this library knows are zeroed. */
TAVLO_PIC_API int tavlo_pic_get_info_sized(tavlo_pic* ctx, struct tavlo_pic_info* info,
                                           size_t size);
/* The 1.0 entry point: fills the 1.0 members only. Programs built with this
 * header call tavlo_pic_get_info_sized through the macro. */
TAVLO_PIC_API int tavlo_pic_get_info(tavlo_pic* ctx, struct tavlo_pic_info* info);
#define tavlo_pic_get_info(ctx, info) \
  tavlo_pic_get_info_sized((ctx), (info), sizeof(struct tavlo_pic_info))

/* Bytes for the whole picture in this format: width x height x the format's
 * bytes a pixel (3, 2, 4, 4, 1), rows packed without padding. */
TAVLO_PIC_API int tavlo_pic_decoded_size(tavlo_pic* ctx, int format, size_t* size);

/* The whole picture, top row first. When it fails past the header, the rows
 * below those tavlo_pic_rows_done reports are cleared (zero bytes, alpha 255). */
TAVLO_PIC_API int tavlo_pic_decode(tavlo_pic* ctx, void* out, size_t size, int format);

/* Row by row, for streaming: start once, then one row per call (at least
 * width x the format's bytes a pixel), top row first, height calls in all.
 * A call that fails past its checks clears its row as tavlo_pic_decode does. */
TAVLO_PIC_API int tavlo_pic_decode_start(tavlo_pic* ctx, int format);
TAVLO_PIC_API int tavlo_pic_decode_row(tavlo_pic* ctx, void* row, size_t size);

/* After a decode has begun (whole or row by row, also one that failed): how
 * many whole rows, from the top, hold the picture's pixels. */
TAVLO_PIC_API int tavlo_pic_rows_done(tavlo_pic* ctx, uint32_t* rows);

/* The version of the library loaded: TAVLO_PIC_VERSION as it was built, and
 * as text ("1.1.0"). */
TAVLO_PIC_API unsigned tavlo_pic_version(void);
TAVLO_PIC_API const char* tavlo_pic_version_string(void);

/* The error's text; "unknown error" for a code it does not know. */
TAVLO_PIC_API const char* tavlo_pic_strerror(int error);

#ifdef __cplusplus
}
#endif

#endif /* TAVLO_PIC_H */
