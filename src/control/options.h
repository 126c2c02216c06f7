// Options and settings: the run's Settings, filled from TAVLO and the
// command line, and the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

// A magnification on one axis: screen pixels : picture pixels.
struct ScaleRatio {
  int16_t numerator = 100;
  int16_t denominator = 100;
  bool operator==(const ScaleRatio&) const = default;
};

struct Settings {
  int16_t screen_width = 640;
  int16_t screen_height = 480;
  int16_t bytes_per_line = 0;
  int16_t video_mode = 0;
  uint8_t colour_mode = 0xFF;
  uint8_t palette_kind = 1;
  int16_t wait_seconds = 5;
  bool clear_enabled = true;
  bool show_info = false;
  bool anti_alias = true;
  bool os2_window = false;
  bool us_mode = false;
  bool bios_pixels = false;
  bool x_auto = true;
  bool y_auto = true;
  ScaleRatio x_ratio{100, 100};
  ScaleRatio y_ratio{100, 100};
  uint8_t field_r = 5;
  uint8_t field_g = 10;
  uint8_t field_b = 0;
  uint8_t fields_given = 0;
  int16_t window_number = -1;
  uint8_t window_granularity = 0;
  uint8_t file_count = 0;
  // Held whole: a host path can be long, and a cut name would open another file.
  std::string file_patterns[2];
  bool operator==(const Settings&) const = default;
};

extern Settings settings;
void reset_settings();  // program start: the table's defaults

// An option word, else a file argument.
bool is_option_word(const std::string& word);

// words: the command-line words after the program's name. TAVLO is read here.
void parse_options(const std::vector<std::string>& words);

// Digits are read in 16 bits (wrapping modulo 65536) and the result taken as
// a signed word, so 65535 reads as -1, the same as no number at all.
struct NumberRead {
  int value;         // the number, or -1 when none stood there
  char character;    // the character taken, or 0 when digits were read (or at the end)
  std::size_t next;  // the position behind what was read
};
NumberRead read_number(std::string_view word, std::size_t position);

[[noreturn]] void show_usage();

}  // namespace tavlo
