// The decoding loop, over a consumer given at compile time:
//
//   struct Consumer {
//     void stored(PixelWord word);       // every cell, once its line is complete
//     void colour_read(PixelWord word);  // every colour read from the stream
//     bool line_done(int y);             // line y is complete in the ring; true stops
//   };
//
// After line_done the chained cells of line y are carried into the next
// ring line. The loop is instantiated once per colour form, so reading a
// colour costs no test of the header per pixel.
//
// Reading the stream and filling the cells are apart: a run only marks the
// cell of its new colour, and when a line's runs are all read, fill_line
// gives every other cell the colour of the last marked cell before it (a new
// colour or a chained cell), with no branch decided by the picture. Filling
// runs one by one cost a photograph, whose runs have all lengths and meet
// chained cells everywhere, mispredicted branches on every run.
//
// Two loops share the reading:
// - The general loop (decode_form) can decode any stream by itself. It reads
//   each run with checks, takes runs across line ends, finishes lines
//   (complete_line, line_done, propagate_chains, stopping at `until`), and
//   meets the end of the input: it reads a new chunk only when a bit of it
//   is wanted and checks the reader's failure mark once per run.
// - The fast loop (fast_runs) is called by the general one after every new
//   colour it marks. It takes the runs that follow for as long as both
//   hold: the current chunk has at least 8 bytes left to refill from, and
//   the run's new colour lies inside the current line (its length code then
//   has at most 36 bits, which the window holds whole). It gives the first
//   run that fails either back to the general loop, unread. So a picture
//   from memory, or from a read function that gives whole chunks, runs in
//   the fast loop except at line ends and in the last 8 bytes of every
//   chunk; a source that gives fewer than 8 bytes at a time never reaches
//   it. Both loops use the same pieces for a run's rules: window_length,
//   move_to_head and record_chain.
// Its tricks are explained where they are made: one refill a run, lengths
// from a table, the cache's ends in registers and a colour
// without a branch on the cache flag (read_basic_colour), a palette index
// and chain flag at once, and a second build for x86-64-v3.
//
// The tests that prove the two loops agree:
// - PicApi.TheFuzzCorpusDecodesAlikeFromABufferAndInSmallReads: every fuzz
//   corpus file, broken ones included, from a buffer (the fast loop) and in
//   7-byte reads (the general loop alone), with the same status and pixels.
// - PicApi.EveryHeaderFormDecodesItsColours: every header form from a
//   buffer, in small reads and from a FILE*, against the encoder's colours.
// - ScreenDigests: the viewer's screens and console output in every colour
//   mode against recorded digests.
// - DecoderTest.ChainsAcrossBlocksOfTheChainMap: record_chain, which both
//   loops call, across the chain map's blocks.
// - DecoderTest.ChainsReadInGroupsLandAsStepByStep: record_chain's pairs of
//   step groups against single steps.
// - FillLine.VectorsAndOneAtATimeAgree: fill_line against its plain loop.
// - DecoderTest.CarryingChainsSixteenAtATimeAndOneAtATimeAgree: carry_codes'
//   two builds.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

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

// A cache flag, then a 7-bit slot or a 15-bit colour, then the chain flag:
// 17 bits at most, which the caller has made sure are in the window.
// Without a branch on the cache flag, which is as good as random: a new
// colour goes into the least recently used slot, and moving that slot to
// the head is exactly what a hit on it does.
template <class Bits>
[[gnu::always_inline]] inline PixelWord read_basic_colour(ColourCache& c, CacheEnds& ends, Bits& r,
                                                          bool& chain) {
  const uint64_t w = r.window;  // a hit when the top bit is set
  const uint32_t slot = pick_if_top_bit(w, static_cast<uint32_t>(w >> 56) & 127, ends.lru);
  const uint32_t raw = static_cast<uint32_t>(w >> 48) & 0x7FFF;
  const auto colour = static_cast<uint16_t>(pick_if_top_bit(w, c.colour[slot], raw));
  const int bits = 17 - 8 * static_cast<int>(w >> 63);  // the chain flag included
  chain = static_cast<bool>((w << (bits - 1)) >> 63);
  skip(r, bits);
  c.colour[slot] = colour;
  move_to_head(c, ends, slot);
  return static_cast<PixelWord>(colour << 1);
}

// The lengths whose codes fit in 10 bits (up to 62), by the next 10 bits of
// the stream; 0 for longer codes. (Runs of 31 to 62 are up to a sixth of a
// 256-colour photograph's, too many for a branch to leave them.) The code's
// size is not in it: it is counted from the window, which the rest of the
// run waits on, sooner than a load gives it.
constexpr int length_table_bits = 10;
struct LengthTable {
  uint8_t entry[1 << length_table_bits] = {};
  constexpr LengthTable() {
    for (int k = 1; 2 * k <= length_table_bits; ++k)
      for (int v = 0; v < (1 << k); ++v) {
        const int code = ((1 << k) - 2) << k | v;  // k - 1 ones, a zero, then v
        const int spare = length_table_bits - 2 * k;
        for (int low = 0; low < (1 << spare); ++low)
          entry[code << spare | low] = static_cast<uint8_t>(v + (1 << k) - 1);
      }
  }
};
inline constexpr LengthTable length_table;

// The runs that lie within the current line, for as long as the chunk has 8
// bytes left to refill from. Every run starts with a refill, after which the
// window holds at least 56 bits: its length code (up to 36 bits here) and,
// in the basic and palette forms, its colour and chain flag too, so nothing
// is checked between them. A run only marks its new colour's cell: the
// cells before it are filled when the line is complete (complete_line).
// Returns the column of the last new colour; a run it does not take is left
// to the caller.
template <Form form, int palette_bits, class Consumer>
[[gnu::always_inline]] inline int fast_runs_body(Decoder& d, Consumer& consumer, LocalBits& bits,
                                                 PixelWord* line, int x, int y) {
  LocalBits r = bits;
  // Cells left after x on the line.
  auto room = static_cast<uint32_t>(d.header.width - 1 - x);
  [[maybe_unused]] CacheEnds ends{d.cache.head, d.cache.next[d.cache.head]};
  [[maybe_unused]] const int index_bits = palette_bits != 0 ? palette_bits : d.header.bits;
  const ChainBand band = chain_band(d, y);
  while (r.end - r.next >= 8) {
    refill(r);
    uint32_t length;
    int code_bits;
    // Codes of up to 10 bits from the table, the 2-bit ones of lengths 1 and
    // 2 included: on a photograph half the runs or fewer have those, so a
    // branch to read them without the table would be as good as random.
    if ((length = length_table.entry[r.window >> (64 - length_table_bits)]) != 0) {
      code_bits = 2 * std::countl_one(r.window) + 2;
    } else {
      length = window_length(r.window, code_bits);
      if (length == 0) break;
    }
    if (length > room) break;
    skip(r, code_bits);
    room -= length;
    x += static_cast<int>(length);
    PixelWord colour;
    bool chain;
    if constexpr (form == Form::basic) {
      colour = read_basic_colour(d.cache, ends, r, chain);
    } else if constexpr (form == Form::palette) {
      // A palette index of up to 14 bits (8 kept) and the chain flag.
      const uint64_t w = r.window;
      colour = d.header.palette[static_cast<unsigned>(w >> 1 >> (63 - index_bits)) & 0xFF];
      chain = static_cast<bool>((w << index_bits) >> 63);
      skip(r, index_bits + 1);
    } else {
      colour = read_colour<form>(d, r);
      chain = read_bit(r);
    }
    line[x] = static_cast<PixelWord>(colour | 1);
    consumer.colour_read(colour);
    if (chain) record_chain(d, r, band, x, y);
  }
  bits = r;
  if constexpr (form == Form::basic) d.cache.head = static_cast<uint16_t>(ends.head);
  return x;
}

// The loop has a function of its own so that its state stays in registers.
// On x86-64 it is built a second time for processors with BMI2 and LZCNT
// (shifts by a count in any register, without the extra moves), chosen at
// run time by a test of our own rather than by the loader, whose resolvers
// run before a sanitizer's runtime is ready.
template <Form form, int palette_bits, class Consumer>
[[gnu::noinline]] int fast_runs_baseline(Decoder& d, Consumer& consumer, LocalBits& bits,
                                         PixelWord* line, int x, int y) {
  return fast_runs_body<form, palette_bits>(d, consumer, bits, line, x, y);
}

#if TAVLO_PIC_V3_LOOP
template <Form form, int palette_bits, class Consumer>
[[gnu::noinline, gnu::target("arch=x86-64-v3")]] int fast_runs_v3(Decoder& d, Consumer& consumer,
                                                                  LocalBits& bits, PixelWord* line,
                                                                  int x, int y) {
  return fast_runs_body<form, palette_bits>(d, consumer, bits, line, x, y);
}
#endif

template <Form form, int palette_bits, class Consumer>
inline int fast_runs(Decoder& d, Consumer& consumer, LocalBits& bits, PixelWord* line, int x,
                     int y) {
#if TAVLO_PIC_V3_LOOP
  if (has_x86_64_v3()) return fast_runs_v3<form, palette_bits>(d, consumer, bits, line, x, y);
#endif
  return fast_runs_baseline<form, palette_bits>(d, consumer, bits, line, x, y);
}

// Line y has all its marks: its cells are filled, then each is stored.
template <class Consumer>
[[gnu::always_inline]] inline void complete_line(Decoder& d, Consumer& consumer, PixelWord* line,
                                                 int y) {
  const int width = d.header.width;
  fill_line(line, width, y > 0 ? ring_line(d, y - 1)[width - 1] : PixelWord{0});
  for (int x = 0; x < width; ++x) consumer.stored(line[x]);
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
        complete_line(d, consumer, line, y);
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
          d.run = run;
          d.in_run = true;
          return Progress::more;
        }
      }
      if (run == 0) break;
      const auto n = std::min(run, static_cast<uint32_t>(width - 1 - x));
      x += static_cast<int>(n);
      run -= n;
    }
    ++x;
    const PixelWord colour = read_colour<form>(d, r);
    line[x] = static_cast<PixelWord>(colour | 1);
    consumer.colour_read(colour);
    if (read_bit(r)) record_chain(d, r, x, y);
    // 256 colours, the usual palette: a loop with its index's size as a
    // constant, which leaves it registers for the rest.
    if constexpr (form == Form::palette)
      x = d.header.bits == 8 ? fast_runs<form, 8>(d, consumer, r, line, x, y)
                             : fast_runs<form, 0>(d, consumer, r, line, x, y);
    else
      x = fast_runs<form, 0>(d, consumer, r, line, x, y);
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
