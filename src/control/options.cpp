// Options and settings. Option words start with "-" or "/" and hold any
// number of one-letter options; every other word is a file argument. TAVLO,
// taken whole as one word, comes before the command line, so the command line
// overrides it.
#include "control/options.h"

#include <cstdlib>

#include "control/fatal_stop.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/files.h"

namespace tavlo {

Settings settings;

void reset_settings() { settings = Settings{}; }

NumberRead read_number(std::string_view word, std::size_t position) {
  if (position >= word.size()) return {-1, 0, position};
  const char first = word[position];
  if (first < '0' || first > '9') return {-1, first, position + 1};
  uint16_t value = 0;  // DOS arithmetic: wraps modulo 65536
  while (position < word.size() && word[position] >= '0' && word[position] <= '9') {
    value = static_cast<uint16_t>(value * 10 + (word[position] - '0'));
    ++position;
  }
  // Read back as a signed word, so 65535 is the same as "no number".
  return {static_cast<int16_t>(value), 0, position};
}

namespace {

bool is_number(const NumberRead& read) { return read.value != -1; }

void set_screen(int16_t width, int16_t height) {
  settings.screen_width = width;
  settings.bytes_per_line = width;
  settings.screen_height = height;
}

void option_m(int n) {
  switch (n) {
    case 0:
      set_screen(320, 200);
      if (settings.video_mode == 0) settings.video_mode = 0x13;
      break;
    case 1:
      set_screen(640, 480);
      break;
    case 2:
      set_screen(800, 600);
      break;
    case 3:
      set_screen(1024, 768);
      break;
    default:
      break;
  }
}

// [m][:n] for X and Y: a term that is not given keeps its value.
void option_ratio(std::string_view word, std::size_t& cursor, ScaleRatio& ratio) {
  NumberRead read = read_number(word, cursor);
  if (is_number(read)) {
    ratio.numerator = static_cast<int16_t>(read.value);
    cursor = read.next;
  } else if (read.character == ':') {
    cursor = read.next;
  } else {
    return;
  }
  read = read_number(word, cursor);
  if (read.character == ':') cursor = read.next;
  read = read_number(word, cursor);
  if (!is_number(read)) return;
  ratio.denominator = static_cast<int16_t>(read.value);
  cursor = read.next;
}

// r:g:b. All five items are read (never past the end of the word) before a
// bad one stops the run.
void option_p(std::string_view word, std::size_t& cursor) {
  settings.fields_given = 1;
  uint8_t* const fields[3] = {&settings.field_r, &settings.field_g, &settings.field_b};
  bool good = true;
  for (int item = 0; item < 5; ++item) {
    if (cursor >= word.size()) {
      good = false;
      continue;
    }
    const NumberRead read = read_number(word, cursor);
    cursor = read.next;
    if (item % 2 == 1) {
      good = good && read.character == ':';
    } else if (is_number(read)) {
      *fields[item / 2] = static_cast<uint8_t>(read.value);
    } else {
      good = false;
    }
  }
  if (!good) fatal_stop("Illegal 'P' parameter.");
}

void option_word(std::string_view word) {
  std::size_t cursor = 1;
  while (cursor < word.size()) {
    const NumberRead taken = read_number(word, cursor);
    cursor = taken.next;
    if (taken.character == 0) continue;  // stray digits
    char letter = taken.character;
    if (letter >= 'a') letter = static_cast<char>(letter - 0x20);

    // For the letters that take a number: what stands behind the letter.
    const NumberRead number = read_number(word, cursor);
    const bool has_number = is_number(number);
    const auto take_number = [&] {
      if (has_number) cursor = number.next;
    };
    switch (letter) {
      case 'M':
        take_number();
        if (has_number) option_m(number.value);
        break;
      case 'W':
        // The remainder of a signed division: W60 is no wait, W alone (-1) a key.
        settings.wait_seconds = static_cast<int16_t>(number.value % 60);
        if (number.value >= 0) cursor = number.next;
        break;
      case 'E':
        settings.clear_enabled = false;
        break;
      case 'C':
        take_number();
        if (has_number && number.value >= 0 && number.value <= 4)
          settings.colour_mode = static_cast<uint8_t>(number.value);
        break;
      case 'O':
        take_number();
        if (has_number && number.value >= 0 && number.value <= 3)
          settings.palette_kind = static_cast<uint8_t>(number.value);
        break;
      case 'I':
        settings.show_info = true;
        break;
      case 'X':
        settings.x_auto = false;
        option_ratio(word, cursor, settings.x_ratio);
        break;
      case 'Y':
        settings.y_auto = false;
        option_ratio(word, cursor, settings.y_ratio);
        break;
      case 'A':
        settings.anti_alias = false;
        break;
      case 'S':
        settings.os2_window = true;
        break;
      case 'U':
        settings.us_mode = true;
        break;
      case 'B':
        settings.bios_pixels = true;
        break;
      case 'V':
        take_number();
        if (has_number) settings.video_mode = static_cast<int16_t>(number.value);
        break;
      case 'P':
        option_p(word, cursor);
        break;
      case 'G':
        take_number();
        if (has_number) settings.window_granularity = static_cast<uint8_t>(number.value);
        break;
      case 'F':
        take_number();
        if (has_number && number.value == 1) settings.window_number = 0;
        if (has_number && number.value == 2) settings.window_number = 1;
        break;
      default:
        break;  // blanks, dashes, punctuation
    }
  }
}

}  // namespace

// "/" begins an option word as on DOS, but on this host it also begins every
// absolute path; a word whose directory part is an existing host directory
// ("/home/me/pics/*.pic") is taken as a file argument.
bool is_option_word(const std::string& word) {
  if (word.empty()) return false;
  if (word[0] == '-') return true;
  return word[0] == '/' && !platform::names_host_path(word);
}

namespace {

void take_word(const std::string& word) {
  if (is_option_word(word)) {
    option_word(word);
  } else if (settings.file_count < 2) {
    settings.file_patterns[settings.file_count++] = word;
  }
}

}  // namespace

void parse_options(const std::vector<std::string>& words) {
  settings.screen_width = 640;
  settings.screen_height = 480;
  settings.colour_mode = 0xFF;
  settings.wait_seconds = 5;
  settings.x_auto = true;
  settings.y_auto = true;
  settings.x_ratio = {100, 100};
  settings.y_ratio = {100, 100};
  settings.field_r = 5;
  settings.field_g = 10;
  settings.field_b = 0;
  settings.fields_given = 0;

  const char* environment = std::getenv("TAVLO");
  if (environment && *environment) take_word(environment);
  for (const std::string& word : words) take_word(word);
}

void show_usage() {
  platform::console_write(
      "\nTAVLO [-(options)] filename [filename]\n\n"
      "  Mn    : n= 0:320*200  1:640*480  2:800*600  3:1024*768\n"
      "  W[n]  : n=waiting time(sec.), n=NULL:wait until push any key\n"
      "  E     : Don't clear screen\n"
      "  Cn    : n= 0:256C  1:dither  2:error diffusion  3:32kC  4:64kC\n"
      "  On    : (only 256C) n= 0:def.256C  1:opt. palette  2:OS/2 palette\n"
      "  I     : Show info.\n"
      "  X[m:n]: X-axis magnify/reduce\n"
      "  Y[m:n]: Y-axis magnify/reduce\n"
      "  A     : disable anti-aliasing\n"
      "  ------ Emergency switches -----\n"
      "  S     : for OS/2 VDM window\n"
      "  U     : change US mode ('chev.exe' required)\n"
      "  B     : use 'write pixel' bios function\n"
      "  Vn    : n=videomode number\n"
      "  Pr:g:b: set r,g,b field position\n");
  platform::dos_exit(1);
}

}  // namespace tavlo
