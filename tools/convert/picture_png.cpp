#include "convert/picture_png.h"

#include <optional>

#include "convert/picture_facts.h"
#include "convert/png_writer.h"

namespace convert {

namespace {

// What the encoder holds beside the rows for a picture of this size, at
// most (stored deflate blocks): the rows filtered, when it was given them
// packed; the measured rows filtered and deflated (every row with --small);
// the PNG in room for the size expected, then for the compressor's bound.
uint64_t png_memory(Size size, std::size_t text_bytes) {
  const uint64_t raw = uint64_t{size.height} * (uint64_t{size.width} * 3 + 1);
  const uint64_t bound = raw + raw / 16000 * 5 + 65536 + text_bytes * 4;
  return bound * 5;
}

// The decoder's own lines and tables, at most.
uint64_t decoder_memory(Size stored) { return uint64_t{stored.width} * 16 + (uint64_t{1} << 18); }

// The palette's 15-bit colours (green 14-10, red 9-5, blue 4-0) as RGB
// triples, each channel widened to 8 bits as the library widens it in RGB8.
std::vector<uint8_t> palette_rgb(const tavlo_pic_info& info) {
  const auto widen = [](unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); };
  std::vector<uint8_t> rgb;
  for (unsigned i = 0; i < info.palette_size; ++i) {
    const unsigned c = info.palette[i];
    rgb.insert(rgb.end(), {widen(c >> 5 & 31), widen(c >> 10 & 31), widen(c & 31)});
  }
  return rgb;
}

// Each worker keeps the buffer of its pictures' rows from one picture to the
// next, up to this size: a fresh one for each picture lands elsewhere in the
// heap as the sizes vary, and the pages the ones before touched stay
// resident (bench/README.md, "Conversion"). A larger one is freed, so that
// what a worker holds between pictures stays small beside the memory budget.
constexpr std::size_t kept_rows_bytes = std::size_t{4} << 20;

// Lends the worker's kept buffer to rows for one picture.
class KeptRows {
 public:
  explicit KeptRows(std::vector<uint8_t>& rows) : rows_(rows) {
    rows_.swap(buffer());
    rows_.clear();
  }
  ~KeptRows() {
    if (rows_.capacity() <= kept_rows_bytes) buffer().swap(rows_);
  }
  KeptRows(const KeptRows&) = delete;
  KeptRows& operator=(const KeptRows&) = delete;

 private:
  static std::vector<uint8_t>& buffer() {
    thread_local std::vector<uint8_t> kept;
    return kept;
  }
  std::vector<uint8_t>& rows_;
};

PngFacts png_facts(const tavlo_pic_info& info, const PicturePlan& plan,
                   const PictureSettings& settings) {
  PngFacts facts;
  if (settings.small) facts.compression = png::small_settings;
  facts.aspect_x = plan.square ? 1 : info.aspect_x;
  facts.aspect_y = plan.square ? 1 : info.aspect_y;
  facts.five_bit = !plan.resampled;  // averages are no longer widened 5-bit values
  const std::string_view comment(reinterpret_cast<const char*>(info.comment), info.comment_length);
  const std::string_view message(info.message, info.message_length);
  if (!comment.empty()) facts.texts.emplace_back("Comment", picture_text_utf8(comment));
  if (!message.empty()) facts.texts.emplace_back("Description", picture_text_utf8(message));
  return facts;
}

}  // namespace

PicturePlan plan_picture(const tavlo_pic_info& info, const PictureSettings& settings) {
  PicturePlan plan;
  plan.stored = plan.out = {info.width, info.height};
  // A thumbnail shows the picture as it looks, so it too has square pixels.
  if ((settings.aspect || settings.thumbnail_size != 0) && info.width != 0 && info.height != 0) {
    plan.out = square_size(plan.stored, info.aspect_x, info.aspect_y,
                           static_cast<std::size_t>(settings.thumbnail_size));
    plan.resampled = plan.out != plan.stored;
    plan.square = true;
  }
  plan.indexed = info.palette_size > 0 && !plan.resampled;
  const std::size_t text_bytes = info.comment_length + info.message_length;
  plan.memory =
      decoder_memory(plan.stored) + png_memory(plan.out, text_bytes) +
      (plan.resampled ? Resampler::memory(plan.stored, plan.out) + uint64_t{plan.stored.width} * 3
                      : uint64_t{plan.out.width} * plan.out.height * 3 + plan.out.height);
  return plan;
}

PictureResult picture_png(tavlo_pic* ctx, const tavlo_pic_info& info, const PicturePlan& plan,
                          const PictureSettings& settings, Pic* owner) {
  PictureResult result;
  result.decode_error =
      tavlo_pic_decode_start(ctx, plan.indexed ? TAVLO_PIC_FMT_INDEX8 : TAVLO_PIC_FMT_RGB8);
  if (result.decode_error != 0) return result;
  const std::size_t row_bytes = plan.stored.width * (plan.indexed ? 1 : 3);
  // Rows go straight into the picture, or through the resampler. The
  // picture grows as rows decode, so a header that promises more than the
  // file holds costs only what it holds.
  RgbImage whole{plan.stored.width, plan.stored.height, {}};
  const KeptRows kept(whole.rows.data);
  std::optional<Resampler> resampler;
  std::vector<uint8_t> row;
  if (plan.resampled) {
    resampler.emplace(plan.stored, plan.out);
    row.resize(row_bytes);
  } else {
    // Each row after a byte for its filter: the encoder filters them in place.
    whole.rows.bytes = row_bytes;
    whole.rows.data.reserve((row_bytes + 1) * plan.stored.height);
    if (plan.indexed) whole.palette = palette_rgb(info);
  }
  png::Rows& rows = whole.rows;
  for (uint32_t y = 0; y < info.height; ++y) {
    if (!resampler) rows.data.resize(rows.data.size() + row_bytes + 1);
    uint8_t* out = resampler ? row.data() : rows.row(y);
    // The library clears a row that fails; the rows after it stay black, as
    // the row buffer keeps that cleared row and the picture's new rows are zeros.
    if (result.decode_error == 0 &&
        (result.decode_error = tavlo_pic_decode_row(ctx, out, row_bytes)) != 0) {
      tavlo_pic_rows_done(ctx, &result.rows);
      if (!settings.partial || result.rows == 0) return result;
    }
    if (resampler) resampler->add_row(out);
  }
  const PngFacts facts = png_facts(info, plan, settings);
  if (owner) owner->reset();
  if (!encode_png(resampler ? resampler->image() : whole, facts, result.png, result.error))
    result.png.clear();
  return result;
}

}  // namespace convert
