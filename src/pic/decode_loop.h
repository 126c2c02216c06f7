// The decoding loop, over a consumer given at compile time:
//
//   struct Consumer {
//     void stored(PixelWord word);       // every cell stored, runs included
//     void colour_read(PixelWord word);  // every colour read from the stream
//     bool line_done(int y);             // line y is complete in the ring; true stops
//   };
//
// After line_done the chained cells of line y are carried into the next
// ring line. The loop is instantiated once per colour form, so reading a
// colour costs no test of the header per pixel.
#pragma once

#include <algorithm>

#include "pic/decoder.h"

namespace tavlo::pic {

enum class Progress {
  done,     // every line to decode is complete
  more,     // the line asked for is complete; decoding goes on from there
  stopped,  // the consumer stopped it
  failed    // d.error tells why
};

namespace detail {

enum class Form { basic, palette, direct8, direct };

// A component narrower than 5 bits widened by repeating its bits, so that
// its largest value is full intensity.
inline int widen(unsigned value, unsigned width) {
  if (width == 0) return 0;
  unsigned result = 0;
  unsigned have = 0;
  while (have < 5) {
    result = (result << width) | value;
    have += width;
  }
  return static_cast<int>(result >> (have - 5));
}

// A direct-colour component of any width as a 5-bit intensity: wider ones
// keep their top 5 bits.
template <class Bits>
[[gnu::always_inline]] inline int read_component(Bits& r, unsigned width) {
  if (width == 5) return read_bits32(r, 5);
  if (width < 5) return widen(read_bits(r, width), width);
  return read_field_top(r, width, 5);
}

template <class Bits>
[[gnu::always_inline]] inline uint16_t read_new_direct(Bits& r, const Header& h) {
  const unsigned n = h.component_bits;
  const unsigned id_low = h.type & 7;
  int green, red, blue;
  if (id_low == 3) {
    if (h.bits == 16) read_bit(r);
    red = read_component(r, n);
    green = read_component(r, n);
    blue = read_component(r, n);
  } else if (id_low == 1 && h.bits == 16) {
    green = read_bits32(r, 5);
    read_bit(r);
    red = read_bits32(r, 5);
    blue = read_bits32(r, 5);
  } else {
    green = read_component(r, n);
    red = read_component(r, n);
    blue = read_component(r, n);
    if (h.flags & FlagPadBit) read_bit(r);
  }
  return make_colour(red, green, blue);
}

// How the picture's colours are read, from its flags and depth.
inline Form colour_form(const Header& h) {
  if (h.flags == 0) return Form::basic;
  if (h.flags & FlagPalette) return Form::palette;
  if (h.bits == 8) return Form::direct8;
  return Form::direct;
}

template <Form form, class Bits>
[[gnu::always_inline]] inline PixelWord read_colour(Decoder& d, Bits& r) {
  if constexpr (form == Form::basic) {
    // A cache flag, then a 7-bit slot or a 15-bit colour: 16 bits at most,
    // taken from the window at once unless the chunk is nearly used up.
    // Without a branch on the flag, which is as good as random: a new colour
    // goes into the least recently used slot, the head's next, and moving
    // that slot to the head is exactly what a hit on it does to the links.
    if (r.count < 16) refill(r);
    if (r.count >= 16) {
      const uint32_t top = peek(r, 16);
      const uint32_t hit = top >> 15;
      const uint32_t mask = 0u - hit;  // all ones for a hit
      const uint32_t slot = (((top >> 8) & 127) & mask) | (d.cache.next[d.cache.head] & ~mask);
      skip(r, static_cast<int>(16 - 8 * hit));
      const uint16_t colour =
          static_cast<uint16_t>((d.cache.colour[slot] & mask) | (top & 0x7FFF & ~mask));
      d.cache.colour[slot] = colour;
      cache_hit(d.cache, slot);
      return static_cast<PixelWord>(colour << 1);
    }
    if (read_bit(r)) return cache_hit(d.cache, read_bits32(r, 7));
    return cache_insert(d.cache, static_cast<uint16_t>(read_bits32(r, 15)));
  } else if constexpr (form == Form::palette) {
    return d.header.palette[read_bits(r, d.header.bits) & 0xFF];
  } else if constexpr (form == Form::direct8) {
    // Direct 8-bit colour: green 3, red 3, blue 2 bits, as in a fixed 3-3-2
    // palette; no cache.
    const int green = widen(read_bits32(r, 3), 3);
    const int red = widen(read_bits32(r, 3), 3);
    const int blue = widen(read_bits32(r, 2), 2);
    return static_cast<PixelWord>(make_colour(red, green, blue) << 1);
  } else {
    if (read_bit(r)) return cache_hit(d.cache, read_bits32(r, 7));
    return cache_insert(d.cache, read_new_direct(r, d.header));
  }
}

template <Form form, class Consumer>
Progress decode_form(Decoder& d, Consumer& consumer, int until) {
  LocalBits r(d.reader);
  const int width = d.header.width;
  const int lines = d.lines;
  // x is the column filled last; a line is complete when the next cell
  // would lie past its end, so the end of the picture is found only there,
  // possibly in the middle of a run (and after the next length is read).
  int x = d.x;
  int y = d.y;
  PixelWord cur = d.cur;
  uint32_t run = d.run;
  bool in_run = d.in_run;
  PixelWord* line = ring_line(d, y);
  for (;;) {
    if (!in_run) {
      // The cells before the new colour, counted in 32 bits: a length that
      // wrapped to 0 is a run of 2^32 - 1, which the picture's end cuts short.
      run = read_length(r) - 1;
      if (failed(r)) {
        r.save();
        if (d.error == Error::none) d.error = Error::read;
        return Progress::failed;
      }
    }
    in_run = false;
    for (;;) {
      if (x + 1 == width) {
        if (consumer.line_done(y)) {
          r.save();
          return Progress::stopped;
        }
        if (y + 1 == lines) {
          r.save();
          d.y = lines;
          return Progress::done;
        }
        propagate_chains(d, y);
        ++y;
        x = -1;
        line = ring_line(d, y);
        if (y == until) {
          r.save();
          d.x = x;
          d.y = y;
          d.cur = cur;
          d.run = run;
          d.in_run = true;
          return Progress::more;
        }
      }
      if (run == 0) break;
      const int n = static_cast<int>(std::min(run, static_cast<uint32_t>(width - 1 - x)));
      // A run takes over the colour of any chained cell it meets.
      PixelWord* cell = line + x + 1;
      for (int i = 0; i < n; ++i) {
        if (cell[i] != 0) cur = static_cast<PixelWord>(cell[i] & ~1u);
        cell[i] = cur;
        consumer.stored(cur);
      }
      x += n;
      run -= static_cast<uint32_t>(n);
    }
    ++x;
    cur = read_colour<form>(d, r);
    line[x] = cur;
    consumer.stored(cur);
    consumer.colour_read(cur);
    if (read_bit(r)) record_chain(d, r, x, y);
  }
}

}  // namespace detail

// Decodes until line `until` is reached (until > the current line; pass
// d.lines for all of them) or the consumer stops.
template <class Consumer>
Progress decode_lines(Decoder& d, Consumer& consumer, int until) {
  if (d.error != Error::none) return Progress::failed;
  if (d.y >= d.lines || d.header.width == 0) return Progress::done;
  using detail::Form;
  switch (detail::colour_form(d.header)) {
    case Form::basic:
      return detail::decode_form<Form::basic>(d, consumer, until);
    case Form::palette:
      return detail::decode_form<Form::palette>(d, consumer, until);
    case Form::direct8:
      return detail::decode_form<Form::direct8>(d, consumer, until);
    case Form::direct:
      break;
  }
  return detail::decode_form<Form::direct>(d, consumer, until);
}

}  // namespace tavlo::pic
