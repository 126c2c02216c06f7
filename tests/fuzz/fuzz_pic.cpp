// Arbitrary bytes as a PIC file, decoded by the decoder library alone, from
// memory: the whole picture in the output formats, within a pixel limit
// that keeps each run short, and the first rows one at a time with the
// height and the chain map unlimited, as a caller streams a tall picture.
// A decode that fails must leave every row below the rows it reports
// cleared.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tavlo/pic.h"

namespace {

void decode_whole(const uint8_t* data, std::size_t size, int format) {
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, data, size);
  tavlo_pic_set_limits(ctx, 0, 0, 1u << 12);
  std::size_t bytes = 0;
  tavlo_pic_info info;
  if (tavlo_pic_get_info(ctx, &info) == TAVLO_PIC_OK &&
      tavlo_pic_decoded_size(ctx, format, &bytes) == TAVLO_PIC_OK) {
    std::vector<uint8_t> out(bytes, 0x55);
    const int status = tavlo_pic_decode(ctx, out.data(), out.size(), format);
    uint32_t rows = 0;
    if (tavlo_pic_rows_done(ctx, &rows) != TAVLO_PIC_OK || rows > info.height ||
        (status == TAVLO_PIC_OK) != (rows == info.height))
      std::abort();
    const bool alpha = format == TAVLO_PIC_FMT_RGBA8 || format == TAVLO_PIC_FMT_BGRA8;
    for (std::size_t i = bytes / info.height * rows; i < bytes; ++i)
      if (out[i] != (alpha && i % 4 == 3 ? 255 : 0)) std::abort();
  }
  tavlo_pic_free(ctx);
}

void decode_rows(const uint8_t* data, std::size_t size) {
  tavlo_pic* ctx = tavlo_pic_new();
  tavlo_pic_set_buffer(ctx, data, size);
  tavlo_pic_set_limits(ctx, 4096, 0, 0);
  tavlo_pic_info info;
  if (tavlo_pic_get_info(ctx, &info) == TAVLO_PIC_OK &&
      tavlo_pic_decode_start(ctx, TAVLO_PIC_FMT_RGB8) == TAVLO_PIC_OK) {
    std::vector<uint8_t> row(std::size_t{info.width} * 3);
    for (uint32_t y = 0; y < info.height && y < 2; ++y)
      if (tavlo_pic_decode_row(ctx, row.data(), row.size()) != TAVLO_PIC_OK) break;
  }
  tavlo_pic_free(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // RGB8, and one other format by the input's length, so that each input
  // costs two decodes whatever the number of formats.
  constexpr int others[] = {TAVLO_PIC_FMT_GRB555, TAVLO_PIC_FMT_RGBA8, TAVLO_PIC_FMT_BGRA8,
                            TAVLO_PIC_FMT_INDEX8};
  decode_whole(data, size, TAVLO_PIC_FMT_RGB8);
  decode_whole(data, size, others[size % 4]);
  decode_rows(data, size);
  return 0;
}
