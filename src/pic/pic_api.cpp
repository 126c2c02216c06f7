// The C interface: a context around one Decoder, decoding into the caller's
// buffer in one of the output formats.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pic/decode_loop.h"
#include "pic/rgb_row.h"
#include "tavlo/pic.h"

using tavlo::pic::Decoder;
using tavlo::pic::Error;
using tavlo::pic::PixelWord;

struct tavlo_pic {
  Decoder decoder;
  FILE* file = nullptr;  // the source, when it is a FILE*
  bool has_source = false;
  bool header_read = false;
  bool decoding = false;  // a decode has begun: the context is used up
  int format = 0;
  int next_row = 0;
  uint32_t rows_done = 0;  // whole rows written, from the top
  std::string message;
  std::vector<uint8_t> index_of;  // INDEX8: a 15-bit colour's palette index
};

namespace {

int error_code(const Decoder& d) {
  switch (d.error) {
    case Error::none:
      return TAVLO_PIC_OK;
    case Error::read:
      return d.reader.read_error ? TAVLO_PIC_EIO : TAVLO_PIC_EREAD;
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
  return error_code(ctx->decoder);
}

bool has_palette(const tavlo::pic::Header& h) { return (h.flags & tavlo::pic::FlagPalette) != 0; }

std::size_t pixel_bytes(int format) {
  switch (format) {
    case TAVLO_PIC_FMT_RGB8:
      return 3;
    case TAVLO_PIC_FMT_GRB555:
      return 2;
    case TAVLO_PIC_FMT_RGBA8:
    case TAVLO_PIC_FMT_BGRA8:
      return 4;
    case TAVLO_PIC_FMT_INDEX8:
      return 1;
  }
  return 0;
}

// The header read, the format known and fitting the picture, and pixels to
// decode: the format's bytes a pixel.
int check_format(tavlo_pic* ctx, int format, std::size_t& bytes) {
  if (const int status = ensure_header(ctx)) return status;
  bytes = pixel_bytes(format);
  if (bytes == 0) return TAVLO_PIC_EFORMAT;
  const tavlo::pic::Header& h = ctx->decoder.header;
  if (format == TAVLO_PIC_FMT_INDEX8 && !has_palette(h)) return TAVLO_PIC_ENOTINDEXED;
  if (h.width == 0 || h.height == 0) return TAVLO_PIC_EEMPTY;
  return TAVLO_PIC_OK;
}

// RGBA8 and BGRA8: one table load and one store a pixel.
const uint32_t* colour_table(int format) {
  if (format == TAVLO_PIC_FMT_BGRA8) {
    static const tavlo::pic::ColourTable bgra(2, 1, 0, 255);
    return bgra.word;
  }
  static const tavlo::pic::ColourTable rgba(0, 1, 2, 255);
  return rgba.word;
}

// Rows no decode reached: black, opaque where there is alpha.
void clear_rows(unsigned char* out, std::size_t row_bytes, std::size_t rows, int format) {
  const std::size_t bytes = row_bytes * rows;
  std::memset(out, 0, bytes);
  if (format == TAVLO_PIC_FMT_RGBA8 || format == TAVLO_PIC_FMT_BGRA8)
    for (std::size_t i = 3; i < bytes; i += 4) out[i] = 255;
}

// Writes each completed line into rows of the output, one after the other.
struct RowWriter {
  tavlo_pic& ctx;
  unsigned char* out;
  std::size_t stride;
  void stored(PixelWord) {}
  void colour_read(PixelWord) {}
  bool line_done(int y) {
    const PixelWord* line = tavlo::pic::ring_line(ctx.decoder, y);
    const int width = ctx.decoder.header.width;
    const auto colour = [&](int x) { return tavlo::pic::cell_colour(line[x]); };
    // Addresses held apart (the row's here, a table's below): a store of
    // bytes may change anything, members too, which would then be read
    // again for every pixel.
    unsigned char* const row = out;
    switch (ctx.format) {
      case TAVLO_PIC_FMT_RGB8:
        tavlo::pic::write_rgb8_row(line, width, row);
        break;
      case TAVLO_PIC_FMT_RGBA8:
      case TAVLO_PIC_FMT_BGRA8: {
        const uint32_t* table = colour_table(ctx.format);
        for (int x = 0; x < width; ++x) std::memcpy(row + 4 * x, &table[colour(x)], 4);
        break;
      }
      case TAVLO_PIC_FMT_INDEX8: {
        const uint8_t* index_of = ctx.index_of.data();
        // Four at a time: the loop's own steps were a third of each pixel's work.
#pragma GCC unroll 4
        for (int x = 0; x < width; ++x) row[x] = index_of[colour(x)];
        break;
      }
      default:
        // The caller's buffer need not be aligned for 16-bit words.
        for (int x = 0; x < width; ++x) {
          const uint16_t word = colour(x);
          std::memcpy(row + 2 * x, &word, 2);
        }
    }
    out += stride;
    ++ctx.rows_done;
    return false;
  }
};

// INDEX8: each palette colour's first index (a colour that two entries
// share is the same pixel either way).
int make_index_map(tavlo_pic* ctx) {
  const tavlo::pic::Header& h = ctx->decoder.header;
  try {
    ctx->index_of.assign(32768, 0);
  } catch (const std::bad_alloc&) {
    return TAVLO_PIC_ENOMEM;
  }
  for (unsigned i = h.palette_size; i-- > 0;)
    ctx->index_of[tavlo::pic::cell_colour(h.palette[i])] = static_cast<uint8_t>(i);
  return TAVLO_PIC_OK;
}

int start(tavlo_pic* ctx, int format) {
  std::size_t bytes = 0;
  if (const int status = check_format(ctx, format, bytes)) return status;
  if (ctx->decoding) return TAVLO_PIC_ESTATE;
  Decoder& d = ctx->decoder;
  ctx->decoding = true;
  ctx->format = format;
  ctx->next_row = 0;
  ctx->rows_done = 0;
  if (format == TAVLO_PIC_FMT_INDEX8)
    if (const int status = make_index_map(ctx)) return status;
  tavlo::pic::start_decoding(d, d.header.height, false);
  return error_code(d);
}

// A FILE* that can seek is left just past the last byte the picture used
// (the reader reads ahead a chunk at a time).
void give_back_unused_bytes(tavlo_pic* ctx) {
  const tavlo::pic::BitReader& r = ctx->decoder.reader;
  if (!ctx->file || r.failed) return;
  const long unused = static_cast<long>(r.end - r.next) + r.count / 8;
  if (unused > 0) std::fseek(ctx->file, -unused, SEEK_CUR);
}

// A pixel's width to its height, by the format's conventions (as a screen
// of 1024 x 768 shows them).
void pixel_aspect(const tavlo::pic::Header& h, tavlo_pic_info& info) {
  // A "/MM/" comment gives both axes the same ratio.
  const bool wide = ((h.type == 0 && h.bits > 4) || h.type == 0x0F01) && !h.mm.applies;
  info.aspect_x = wide ? 4 : 1;
  info.aspect_y = wide ? 3 : 1;
}

// The author message: a "/MM/" comment's colon token up to its newline, else
// the whole comment, ending with a whole character where the comment was cut.
int keep_message(tavlo_pic* ctx) {
  const tavlo::pic::Header& h = ctx->decoder.header;
  const tavlo::pic::MmComment mm = tavlo::pic::parse_mm_comment(h.comment.data(), h.comment.size());
  std::size_t start = 0;
  std::size_t length = h.comment.size();
  if (mm.has_text) {
    start = mm.text_start;
    length = mm.text_length;
  }
  if (h.comment_cut && start + length == h.comment.size())
    length = tavlo::pic::whole_characters(h.comment.data() + start, length);
  try {
    ctx->message.assign(reinterpret_cast<const char*>(h.comment.data()) + start, length);
  } catch (const std::bad_alloc&) {
    return TAVLO_PIC_ENOMEM;
  }
  return TAVLO_PIC_OK;
}

// The 1.0 struct: the members before aspect_x, padded as the struct was.
constexpr std::size_t info_1_0_size =
    (offsetof(tavlo_pic_info, aspect_x) + alignof(tavlo_pic_info) - 1) / alignof(tavlo_pic_info) *
    alignof(tavlo_pic_info);

#define TAVLO_PIC_TEXT(x) #x
#define TAVLO_PIC_VERSION_TEXT(major, minor, patch) \
  TAVLO_PIC_TEXT(major) "." TAVLO_PIC_TEXT(minor) "." TAVLO_PIC_TEXT(patch)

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
  const int status = tavlo_pic_set_read_fn(ctx, read_file, file);
  if (status == TAVLO_PIC_OK) ctx->file = file;
  return status;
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

int tavlo_pic_get_info_sized(tavlo_pic* ctx, struct tavlo_pic_info* info, size_t size) {
  if (!info || size < info_1_0_size) return TAVLO_PIC_EINVAL;
  if (const int status = ensure_header(ctx)) return status;
  if (const int status = keep_message(ctx)) return status;
  const tavlo::pic::Header& h = ctx->decoder.header;
  tavlo_pic_info full{};
  full.width = h.width;
  full.height = h.height;
  full.depth = h.bits;
  full.type = h.type;
  full.mode = static_cast<uint8_t>(h.type >> 8);
  full.id = static_cast<uint8_t>(h.type & 0xFF);
  full.x_position = h.x_position;
  full.extended_word = h.extended_word;
  full.extended_bytes[0] = h.extended_bytes[0];
  full.extended_bytes[1] = h.extended_bytes[1];
  full.comment = h.comment.data();
  full.comment_length = h.comment.size();
  full.message = ctx->message.c_str();
  full.message_length = ctx->message.size();
  full.has_mm = h.mm.applies;
  full.xss_count = h.mm.xss_count;
  if (has_palette(h)) {
    full.palette_size = h.palette_size;
    for (unsigned i = 0; i < h.palette_size; ++i)
      full.palette[i] = tavlo::pic::cell_colour(h.palette[i]);
  }
  pixel_aspect(h, full);
  const std::size_t known = std::min(size, sizeof full);
  std::memcpy(info, &full, known);
  std::memset(reinterpret_cast<unsigned char*>(info) + known, 0, size - known);
  return TAVLO_PIC_OK;
}

int(tavlo_pic_get_info)(tavlo_pic* ctx, struct tavlo_pic_info* info) {
  return tavlo_pic_get_info_sized(ctx, info, info_1_0_size);
}

int tavlo_pic_decoded_size(tavlo_pic* ctx, int format, size_t* size) {
  if (!size) return TAVLO_PIC_EINVAL;
  std::size_t bytes = 0;
  if (const int status = check_format(ctx, format, bytes)) return status;
  const tavlo::pic::Header& h = ctx->decoder.header;
  const uint64_t total = uint64_t{h.width} * h.height * bytes;
  if (static_cast<std::size_t>(total) != total) return TAVLO_PIC_ESIZE;
  *size = static_cast<std::size_t>(total);
  return TAVLO_PIC_OK;
}

int tavlo_pic_decode(tavlo_pic* ctx, void* out, size_t size, int format) {
  size_t needed = 0;
  if (const int status = tavlo_pic_decoded_size(ctx, format, &needed)) return status;
  if (!out) return TAVLO_PIC_EINVAL;
  if (size < needed) return TAVLO_PIC_EBUFSIZ;
  auto* bytes = static_cast<unsigned char*>(out);
  const tavlo::pic::Header& h = ctx->decoder.header;
  const std::size_t row_bytes = h.width * pixel_bytes(format);
  int status = start(ctx, format);
  if (status == TAVLO_PIC_ESTATE) return status;
  if (status == TAVLO_PIC_OK) {
    Decoder& d = ctx->decoder;
    RowWriter writer{*ctx, bytes, row_bytes};
    const tavlo::pic::Progress progress = tavlo::pic::decode_lines(d, writer, d.lines);
    ctx->next_row = d.lines;
    if (progress == tavlo::pic::Progress::failed) status = error_code(d);
  }
  if (status != TAVLO_PIC_OK)
    clear_rows(bytes + ctx->rows_done * row_bytes, row_bytes, h.height - ctx->rows_done, format);
  else
    give_back_unused_bytes(ctx);
  return status;
}

int tavlo_pic_decode_start(tavlo_pic* ctx, int format) { return start(ctx, format); }

int tavlo_pic_decode_row(tavlo_pic* ctx, void* row, size_t size) {
  if (!ctx) return TAVLO_PIC_EINVAL;
  if (!ctx->has_source) return TAVLO_PIC_ENOSRC;
  if (!row) return TAVLO_PIC_EINVAL;
  if (!ctx->decoding) return TAVLO_PIC_ESTATE;
  Decoder& d = ctx->decoder;
  if (ctx->next_row >= d.lines && d.error == Error::none) return TAVLO_PIC_ESTATE;
  const std::size_t row_bytes = d.header.width * pixel_bytes(ctx->format);
  if (size < row_bytes) return TAVLO_PIC_EBUFSIZ;
  auto* bytes = static_cast<unsigned char*>(row);
  RowWriter writer{*ctx, bytes, row_bytes};
  if (tavlo::pic::decode_lines(d, writer, ctx->next_row + 1) == tavlo::pic::Progress::failed) {
    clear_rows(bytes, row_bytes, 1, ctx->format);
    return error_code(d);
  }
  if (++ctx->next_row == d.lines) give_back_unused_bytes(ctx);
  return TAVLO_PIC_OK;
}

int tavlo_pic_rows_done(tavlo_pic* ctx, uint32_t* rows) {
  if (!ctx || !rows) return TAVLO_PIC_EINVAL;
  if (!ctx->has_source) return TAVLO_PIC_ENOSRC;
  if (!ctx->decoding)
    return ctx->header_read && error_code(ctx->decoder) != TAVLO_PIC_OK ? error_code(ctx->decoder)
                                                                        : TAVLO_PIC_ESTATE;
  *rows = ctx->rows_done;
  return TAVLO_PIC_OK;
}

unsigned tavlo_pic_version(void) { return TAVLO_PIC_VERSION; }

const char* tavlo_pic_version_string(void) {
  return TAVLO_PIC_VERSION_TEXT(TAVLO_PIC_VERSION_MAJOR, TAVLO_PIC_VERSION_MINOR,
                                TAVLO_PIC_VERSION_PATCH);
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
      return "the data ends early";
    case TAVLO_PIC_EMAGIC:
      return "not a PIC file";
    case TAVLO_PIC_ESIZE:
      return "the picture is over the size limits";
    case TAVLO_PIC_ENOMEM:
      return "out of memory";
    case TAVLO_PIC_EEMPTY:
      return "empty picture (width or height 0)";
    case TAVLO_PIC_EIO:
      return "read error";
    case TAVLO_PIC_ENOTINDEXED:
      return "the picture has no palette";
  }
  return "unknown error";
}

}  // extern "C"
