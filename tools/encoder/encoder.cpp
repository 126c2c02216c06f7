/*
 * Builds a complete PIC file from an RGB picture. encode_picture checks the options, cuts the
 * pixels to 15-bit colours, swaps those for palette entries where the form has a palette, then
 * writes header and stream into one BitWriter. write_stream walks a model of the decoded picture
 * pixel by pixel. Each code it emits needs the matching change to the picture model or the cache,
 * or later choices would rest on a state the decoder does not have.
 */
#include "encoder/encoder.h"

#include "encoder/cache_model.h"
#include "encoder/chain_planner.h"
#include "encoder/colour_form.h"
#include "encoder/picture_model.h"
#include "encoder/quantise.h"

namespace pic_encoder {

namespace {

std::string text(unsigned value) { return std::to_string(value); }

void check_options(const Image& image, const EncodeOptions& o, const ColourForm& form) {
  if (image.width < 1 || image.height < 1) throw EncodeError("the picture is empty");
  if (image.width > max_width || image.height > max_height)
    throw EncodeError("the picture is " + std::to_string(image.width) + " x " +
                      std::to_string(image.height) + "; the viewer takes at most 768 x 512");
  if (o.comment.find('\x1A') != std::string::npos)
    throw EncodeError("a comment cannot hold the byte 1Ah, which ends it");
  const bool plain = has_plain_palette(o.mode, o.id, o.depth);
  const bool extended = has_extended_palette(o.id, o.depth);
  // has_plain_palette accepts depths up to 14, but indexes are held in single bytes here, so plain
  // depths 9 to 14 are refused.
  if (o.depth == 0 || o.depth > 24 || (plain && o.depth > 8))
    throw EncodeError("depth " + text(o.depth) +
                      " is not one the encoder writes: 1 to 8 (a palette) or 15 to 24");
  if (form.kind == ColourKind::packed_332)
    throw EncodeError("depth 8 without a palette (type 0 or ID 15) is not supported");
  if (form.kind == ColourKind::cached && form.component_bits < 5)
    throw EncodeError("depth " + text(o.depth) +
                      " without a palette (type 0 or ID 15) is not supported");
  if (o.id != 15 && o.position_x != 0) throw EncodeError("a horizontal position needs ID 15");
  if (!extended && o.component_bits != 5)
    throw EncodeError("a palette component width needs ID 15 and a depth of 8 or less");
  if (o.component_bits == 0) throw EncodeError("a palette component width is at least 1");
}

// An ID-15 palette component narrower than 5 bits keeps the top bits of the
// intensity, and the viewer takes it unscaled.
uint16_t as_shown(uint16_t colour, const EncodeOptions& o) {
  // With 3 bits a component the shift is 2, so a full 31 is shown as 7.
  if (o.id != 15 || o.component_bits >= 5) return colour;
  const unsigned shift = 5u - o.component_bits;
  return static_cast<uint16_t>((colour >> 10 & 31) >> shift << 10 |
                               (colour >> 5 & 31) >> shift << 5 | (colour & 31) >> shift);
}

// The stream: runs against the mirrored decoder, a colour wherever the run
// would leave the wrong one, and chains where they spare colour changes.
void write_stream(BitWriter& out, const ColourForm& form, int width, int height,
                  const std::vector<uint16_t>& colours, const std::vector<uint8_t>& indexes) {
  const bool palette = form.kind == ColourKind::palette;
  // About what a colour change costs: a short length, the colour (a cache
  // hit when cached) and the chain flag.
  const int change_bits = (palette ? int(form.depth) : 8) + 4;
  PictureModel model(width, height);
  CacheModel cache;
  // The planner keeps a reference to colours, which therefore has to stay alive and unchanged for
  // the whole walk.
  ChainPlanner chains(width, height, colours, change_bits);
  uint32_t run = 0;
  while (model.advance()) {
    // Counts the current pixel too, so two colour changes side by side give a length of 1.
    ++run;
    const std::size_t i = std::size_t(model.y()) * std::size_t(width) + std::size_t(model.x());
    const uint16_t colour = colours[i];
    // Asked again at every pixel, since a run that crosses a chain takes over the chain's colour.
    if (model.run_colour() == colour) {
      model.run_pixel();
      continue;
    }
    put_length(out, run);
    run = 0;
    if (palette) {
      // The comparison above is of shown colours, so neighbours with different indexes but the
      // same shown colour stay in one run and need no new index.
      put_palette_index(out, form, indexes[i]);
    } else if (const int slot = cache.find(colour); slot >= 0) {
      put_cache_hit(out, unsigned(slot));
      // The slot number is written before the cache is reordered, and the reader reorders at the
      // same point. Skipping this would make a later insert replace a different slot in each.
      cache.hit(unsigned(slot));
    } else {
      put_new_colour(out, form, colour);
      cache.insert(colour);
    }
    model.colour_pixel(colour);
    // A plan that is not empty has already marked its pixels as taken, so its steps must be
    // written.
    const std::vector<int> steps = chains.plan(model.x(), model.y());
    if (steps.empty()) {
      put_no_chain(out);
      continue;
    }
    put_chain(out, steps);
    model.begin_chain();
    for (int step : steps)
      if (!model.chain_step(step)) throw std::logic_error("a chain step left the picture");
  }
  // The last run ends the picture: the viewer stops when the last line is
  // complete, before it would read the run's colour.
  put_length(out, run + 1);
  // The model has followed the same runs, colours and chains as a decoder would. A difference is a
  // bug in the planning, not bad input, hence logic_error and not EncodeError.
  if (model.colours() != colours) throw std::logic_error("the planned stream decodes differently");
}

}  // namespace

EncodedPicture encode_picture(const Image& image, const EncodeOptions& options) {
  const ColourForm form = colour_form(options.mode, options.id, options.depth);
  check_options(image, options, form);
  EncodedPicture result;
  HeaderFields& h = result.header;
  h.comment = options.comment;
  h.mode = options.mode;
  h.id = options.id;
  h.depth = options.depth;
  // The size check has already capped both sides, so narrowing to 16 bits loses nothing.
  h.width = static_cast<uint16_t>(image.width);
  h.height = static_cast<uint16_t>(image.height);
  h.position_x = options.position_x;
  h.palette_component_bits = options.component_bits;

  // A reference into the result: the palette step below rewrites these colours in place, and the
  // caller receives what is shown.
  std::vector<uint16_t>& colours = result.colours;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) colours.push_back(image.colour(x, y));
  std::vector<uint8_t> indexes;
  if (form.kind == ColourKind::palette) {
    h.palette = build_palette(colours, std::size_t{1} << form.depth);
    std::vector<uint16_t> shown;
    for (uint16_t entry : h.palette) shown.push_back(as_shown(entry, options));
    // Each distinct colour is matched once.
    std::vector<int> entry_of(32768, -1);
    // The 15-bit source colour picks the table slot before c is overwritten. Matching uses the
    // palette as stored, and only the outcome is the narrowed colour.
    for (uint16_t& c : colours) {
      int& e = entry_of[c];
      if (e < 0) e = int(nearest_entry(h.palette, c));
      indexes.push_back(uint8_t(e));
      c = shown[std::size_t(e)];
    }
  }

  BitWriter out;
  write_header(out, h);
  write_stream(out, form, image.width, image.height, colours, indexes);
  result.bytes = out.bytes();
  return result;
}

}  // namespace pic_encoder
