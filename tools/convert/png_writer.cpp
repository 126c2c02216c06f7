#include "convert/png_writer.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace convert {

namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using spng_ctx_ptr = std::unique_ptr<spng_ctx, ContextFree>;

int encode(spng_ctx_ptr& ctx, const RgbImage& image, const PngFacts& facts) {
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (int e = spng_set_ihdr(ctx.get(), &ihdr)) return e;
  if (facts.five_bit) {
    spng_sbit sbit{};
    sbit.red_bits = sbit.green_bits = sbit.blue_bits = 5;
    if (int e = spng_set_sbit(ctx.get(), &sbit)) return e;
  }
  // Pixels per unit on each axis: a pixel twice as wide has half as many.
  spng_phys phys{facts.aspect_y, facts.aspect_x, 0};
  if (int e = spng_set_phys(ctx.get(), &phys)) return e;
  std::vector<spng_text> texts(facts.texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& [keyword, text] = facts.texts[i];
    std::strncpy(texts[i].keyword, keyword.c_str(), sizeof texts[i].keyword - 1);
    texts[i].type = SPNG_ITXT;
    texts[i].length = text.size();
    texts[i].text = const_cast<char*>(text.c_str());  // read only
    texts[i].language_tag = const_cast<char*>("");
    texts[i].translated_keyword = const_cast<char*>("");
  }
  if (!texts.empty())
    if (int e = spng_set_text(ctx.get(), texts.data(), static_cast<uint32_t>(texts.size())))
      return e;
  return spng_encode_image(ctx.get(), image.rgb.data(), image.rgb.size(), SPNG_FMT_PNG,
                           SPNG_ENCODE_FINALIZE);
}

}  // namespace

bool encode_png(const RgbImage& image, const PngFacts& facts, std::vector<uint8_t>& png,
                std::string& error) {
  spng_ctx_ptr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  int e = ctx ? spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) : SPNG_EMEM;
  if (e == 0) e = encode(ctx, image, facts);
  std::size_t size = 0;
  void* bytes = e == 0 ? spng_get_png_buffer(ctx.get(), &size, &e) : nullptr;
  if (e != 0) {
    error = std::string("cannot make the PNG: ") + spng_strerror(e);
    return false;
  }
  png.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  std::free(bytes);
  return true;
}

}  // namespace convert
