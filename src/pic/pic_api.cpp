// The C interface: a context around one Decoder, decoding into the caller's
// buffer as RGB8 or RGB555.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "pic/decode_loop.h"
#include "tavlo/pic.h"

using tavlo::pic::Decoder;
using tavlo::pic::Error;
using tavlo::pic::PixelWord;

struct tavlo_pic {
  Decoder decoder;
  bool has_source = false;
  bool header_read = false;
  bool decoding = false;  // a decode has begun: the context is used up
  int format = 0;
  int next_row = 0;
  std::string message;
};

namespace {

int error_code(Error error) {
  switch (error) {
    case Error::none:
      return TAVLO_PIC_OK;
    case Error::read:
      return TAVLO_PIC_EREAD;
    case Error::magic:
      return TAVLO_PIC_EMAGIC;
    case Error::size:
      return TAVLO_PIC_ESIZE;
    case Error::memory:
      return TAVLO_PIC_ENOMEM;
  }
  return TAVLO_PIC_EINVAL;
}

long read_file(void* user, void* buffer, std::size_t size) {
  FILE* file = static_cast<FILE*>(user);
  const std::size_t got = std::fread(buffer, 1, size, file);
  if (got == 0 && std::ferror(file)) return -1;
  return static_cast<long>(got);
}

int set_source(tavlo_pic* ctx, const tavlo::pic::ByteSource& source) {
  if (!ctx) return TAVLO_PIC_EINVAL;
  if (ctx->has_source) return TAVLO_PIC_ESTATE;
  tavlo::pic::set_source(ctx->decoder, source);
  ctx->has_source = true;
  return TAVLO_PIC_OK;
}

int ensure_header(tavlo_pic* ctx) {
  if (!ctx) return TAVLO_PIC_EINVAL;
  if (!ctx->has_source) return TAVLO_PIC_ENOSRC;
  if (!ctx->header_read) {
    ctx->header_read = true;
    try {
      tavlo::pic::read_header(ctx->decoder);
    } catch (const std::bad_alloc&) {
      ctx->decoder.error = Error::memory;
    }
  }
  return error_code(ctx->decoder.error);
}

std::size_t pixel_bytes(int format) {
  if (format == TAVLO_PIC_FMT_RGB8) return 3;
  if (format == TAVLO_PIC_FMT_RGB555) return 2;
  return 0;
}

constexpr uint8_t widen_5_to_8(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// Every 15-bit colour as red, green, blue bytes (and a fourth byte that the
// next pixel overwrites), so a pixel costs one load and one store.
struct Rgb8Table {
  uint32_t rgb[32768];
  Rgb8Table() {
    for (unsigned c = 0; c < 32768; ++c) {
      const uint8_t bytes[4] = {widen_5_to_8((c >> 5) & 31), widen_5_to_8((c >> 10) & 31),
                                widen_5_to_8(c & 31), 0};
      std::memcpy(&rgb[c], bytes, 4);
    }
  }
};
const Rgb8Table& rgb8_table() {
  static const Rgb8Table table;
  return table;
}

// Writes each completed line into rows of the output, one after the other.
struct RowWriter {
  const Decoder& decoder;
  unsigned char* out;
  std::size_t stride;
  int format;
  void stored(PixelWord) {}
  void colour_read(PixelWord) {}
  bool line_done(int y) {
    const PixelWord* line = tavlo::pic::ring_line(decoder, y);
    const int width = decoder.header.width;
    if (format == TAVLO_PIC_FMT_RGB8) {
      const uint32_t* rgb = rgb8_table().rgb;
      unsigned char* p = out;
      for (int x = 0; x + 1 < width; ++x, p += 3)
        std::memcpy(p, &rgb[tavlo::pic::cell_colour(line[x])], 4);
      std::memcpy(p, &rgb[tavlo::pic::cell_colour(line[width - 1])],
                  3);  // the row's end: no byte beyond
    } else {
      // The caller's buffer need not be aligned for 16-bit words.
      for (int x = 0; x < width; ++x) {
        const uint16_t word = tavlo::pic::cell_colour(line[x]);
        std::memcpy(out + 2 * x, &word, 2);
      }
    }
    out += stride;
    return false;
  }
};

int start(tavlo_pic* ctx, int format) {
  if (const int status = ensure_header(ctx)) return status;
  if (pixel_bytes(format) == 0) return TAVLO_PIC_EFORMAT;
  if (ctx->decoding) return TAVLO_PIC_ESTATE;
  Decoder& d = ctx->decoder;
  if (d.header.width == 0 || d.header.height == 0) return TAVLO_PIC_EEMPTY;
  ctx->decoding = true;
  ctx->format = format;
  ctx->next_row = 0;
  return error_code(tavlo::pic::start_decoding(d, d.header.height, false));
}

}  // namespace

extern "C" {

tavlo_pic* tavlo_pic_new(void) {
  tavlo_pic* ctx = new (std::nothrow) tavlo_pic;
  if (ctx) tavlo::pic::init_decoder(ctx->decoder);
  return ctx;
}

void tavlo_pic_free(tavlo_pic* ctx) {
  if (!ctx) return;
  tavlo::pic::release_decoder(ctx->decoder);
  delete ctx;
}

int tavlo_pic_set_buffer(tavlo_pic* ctx, const void* data, size_t size) {
  if (!data && size != 0) return TAVLO_PIC_EINVAL;
  tavlo::pic::ByteSource source;
  source.memory = static_cast<const uint8_t*>(data);
  source.memory_size = size;
  // An empty buffer is a source that ends at once.
  static const uint8_t nothing = 0;
  if (!source.memory) source.memory = &nothing;
  return set_source(ctx, source);
}

int tavlo_pic_set_file(tavlo_pic* ctx, FILE* file) {
  if (!file) return TAVLO_PIC_EINVAL;
  return tavlo_pic_set_read_fn(ctx, read_file, file);
}

int tavlo_pic_set_read_fn(tavlo_pic* ctx, tavlo_pic_read_fn* read, void* user) {
  if (!read) return TAVLO_PIC_EINVAL;
  tavlo::pic::ByteSource source;
  source.read = read;
  source.user = user;
  return set_source(ctx, source);
}

int tavlo_pic_set_limits(tavlo_pic* ctx, uint32_t max_width, uint32_t max_height,
                         uint64_t max_pixels) {
  if (!ctx) return TAVLO_PIC_EINVAL;
  if (ctx->header_read) return TAVLO_PIC_ESTATE;
  tavlo::pic::Limits& limits = ctx->decoder.limits;
  if (max_width) limits.max_width = max_width;
  if (max_height) limits.max_height = max_height;
  if (max_pixels) limits.max_pixels = max_pixels;
  return TAVLO_PIC_OK;
}

int tavlo_pic_get_info(tavlo_pic* ctx, struct tavlo_pic_info* info) {
  if (!info) return TAVLO_PIC_EINVAL;
  if (const int status = ensure_header(ctx)) return status;
  const tavlo::pic::Header& h = ctx->decoder.header;
  *info = tavlo_pic_info{};
  info->width = h.width;
  info->height = h.height;
  info->depth = h.bits;
  info->type = h.type;
  info->mode = static_cast<uint8_t>(h.type >> 8);
  info->id = static_cast<uint8_t>(h.type & 0xFF);
  info->x_position = h.x_position;
  info->extended_word = h.extended_word;
  info->extended_bytes[0] = h.extended_bytes[0];
  info->extended_bytes[1] = h.extended_bytes[1];
  info->comment = h.comment.data();
  info->comment_length = h.comment.size();
  // The message as the viewer keeps it: the stored part of the comment, or
  // the text of a "/MM/" comment's colon token.
  const std::size_t stored = std::min(h.comment.size(), tavlo::pic::stored_comment_limit);
  try {
    if (h.mm.has_text)
      ctx->message.assign(reinterpret_cast<const char*>(h.comment.data()) + h.mm.text_start,
                          h.mm.text_length);
    else
      ctx->message.assign(reinterpret_cast<const char*>(h.comment.data()), stored);
  } catch (const std::bad_alloc&) {
    return TAVLO_PIC_ENOMEM;
  }
  info->message = ctx->message.c_str();
  info->message_length = ctx->message.size();
  info->has_mm = h.mm.applies;
  info->xss_count = h.mm.xss_count;
  if (h.flags & tavlo::pic::FlagPalette) {
    info->palette_size = h.palette_size;
    for (unsigned i = 0; i < h.palette_size; ++i)
      info->palette[i] = tavlo::pic::cell_colour(h.palette[i]);
  }
  return TAVLO_PIC_OK;
}

int tavlo_pic_decoded_size(tavlo_pic* ctx, int format, size_t* size) {
  if (!size) return TAVLO_PIC_EINVAL;
  if (const int status = ensure_header(ctx)) return status;
  if (pixel_bytes(format) == 0) return TAVLO_PIC_EFORMAT;
  const tavlo::pic::Header& h = ctx->decoder.header;
  if (h.width == 0 || h.height == 0) return TAVLO_PIC_EEMPTY;
  *size = std::size_t{h.width} * h.height * pixel_bytes(format);
  return TAVLO_PIC_OK;
}

int tavlo_pic_decode(tavlo_pic* ctx, void* out, size_t size, int format) {
  size_t needed = 0;
  if (const int status = tavlo_pic_decoded_size(ctx, format, &needed)) return status;
  if (!out) return TAVLO_PIC_EINVAL;
  if (size < needed) return TAVLO_PIC_EBUFSIZ;
  if (const int status = start(ctx, format)) return status;
  Decoder& d = ctx->decoder;
  RowWriter writer{d, static_cast<unsigned char*>(out), d.header.width * pixel_bytes(format),
                   format};
  const tavlo::pic::Progress progress = tavlo::pic::decode_lines(d, writer, d.lines);
  ctx->next_row = d.lines;
  return progress == tavlo::pic::Progress::failed ? error_code(d.error) : TAVLO_PIC_OK;
}

int tavlo_pic_decode_start(tavlo_pic* ctx, int format) { return start(ctx, format); }

int tavlo_pic_decode_row(tavlo_pic* ctx, void* row, size_t size) {
  if (!ctx || !row) return TAVLO_PIC_EINVAL;
  if (!ctx->decoding) return TAVLO_PIC_ESTATE;
  Decoder& d = ctx->decoder;
  if (d.error != Error::none) return error_code(d.error);
  if (ctx->next_row >= d.lines) return TAVLO_PIC_ESTATE;
  const std::size_t row_bytes = d.header.width * pixel_bytes(ctx->format);
  if (size < row_bytes) return TAVLO_PIC_EBUFSIZ;
  RowWriter writer{d, static_cast<unsigned char*>(row), row_bytes, ctx->format};
  const tavlo::pic::Progress progress = tavlo::pic::decode_lines(d, writer, ctx->next_row + 1);
  if (progress == tavlo::pic::Progress::failed) return error_code(d.error);
  ++ctx->next_row;
  return TAVLO_PIC_OK;
}

const char* tavlo_pic_strerror(int error) {
  switch (error) {
    case TAVLO_PIC_OK:
      return "success";
    case TAVLO_PIC_EINVAL:
      return "invalid argument";
    case TAVLO_PIC_EFORMAT:
      return "unknown output format";
    case TAVLO_PIC_EBUFSIZ:
      return "output buffer too small";
    case TAVLO_PIC_ENOSRC:
      return "no source given";
    case TAVLO_PIC_ESTATE:
      return "call out of order";
    case TAVLO_PIC_EREAD:
      return tavlo::pic::error_message(Error::read);
    case TAVLO_PIC_EMAGIC:
      return tavlo::pic::error_message(Error::magic);
    case TAVLO_PIC_ESIZE:
      return tavlo::pic::error_message(Error::size);
    case TAVLO_PIC_ENOMEM:
      return "out of memory";
    case TAVLO_PIC_EEMPTY:
      return "empty picture (width or height 0)";
  }
  return "unknown error";
}

}  // extern "C"
