// The terminal back end: libchafa draws the card's frame in the terminal, with
// the terminal's own graphics (kitty, iTerm2, sixels) where it has them and
// truecolour symbols otherwise, fitted to the terminal and drawn again when
// its size changes. Graphics modes show on the alternate screen; a text mode
// brings back the normal screen, where the console lines print as usual.
//
// TAVLO_TERMINAL chooses the output instead of detecting it: auto (the
// default), symbols, sixels, kitty or iterm2.
#include <chafa.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/display_modules.h"
#include "host/keys.h"
#include "host/terminal_restore.h"

extern char** environ;

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto least_draw_interval = std::chrono::milliseconds(16);
constexpr int least_columns = 8;
constexpr int least_rows = 4;

struct Output {
  ChafaPixelMode pixels = CHAFA_PIXEL_MODE_SYMBOLS;
  ChafaCanvasMode colours = CHAFA_CANVAS_MODE_TRUECOLOR;
};

struct TerminalSize {
  int columns = 0;
  int rows = 0;
  int cell_width = 0;  // pixels of one cell; guessed when the terminal does not say
  int cell_height = 0;
};

bool read_size(TerminalSize& size) {
  winsize window{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) < 0) return false;
  size.columns = window.ws_col;
  size.rows = window.ws_row;
  size.cell_width = 10;
  size.cell_height = 20;
  if (window.ws_col > 0 && window.ws_row > 0 && window.ws_xpixel >= window.ws_col &&
      window.ws_ypixel >= window.ws_row) {
    size.cell_width = window.ws_xpixel / window.ws_col;
    size.cell_height = window.ws_ypixel / window.ws_row;
  }
  return true;
}

// The best the detected terminal can show.
Output detected_output(ChafaTermInfo* info) {
  Output output;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
    output.pixels = CHAFA_PIXEL_MODE_KITTY;
  else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
    output.pixels = CHAFA_PIXEL_MODE_ITERM2;
  else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
    output.pixels = CHAFA_PIXEL_MODE_SIXELS;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
    output.colours = CHAFA_CANVAS_MODE_TRUECOLOR;
  else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
    output.colours = CHAFA_CANVAS_MODE_INDEXED_240;
  else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
    output.colours = CHAFA_CANVAS_MODE_INDEXED_16;
  else
    output.colours = CHAFA_CANVAS_MODE_FGBG;
  return output;
}

// Writes everything, waiting out a terminal that is slow to take it.
void write_out(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t done = write(STDOUT_FILENO, text, size);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno == EAGAIN) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      poll(&ready, 1, 100);
      continue;
    }
    if (done <= 0) return;
    text += done;
    size -= static_cast<std::size_t>(done);
  }
}

std::string move_to(int row, int column) {  // 1-based, as the terminal counts
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

class TerminalDisplay : public Display {
 public:
  TerminalDisplay(ChafaTermInfo* info, bool forced, Output output, Aspect aspect,
                  std::unique_ptr<KeySource> keys)
      : info_(info), forced_(forced), output_(output), aspect_(aspect), keys_(std::move(keys)) {}

  ~TerminalDisplay() override {
    restore();
    if (canvas_) chafa_canvas_unref(canvas_);
    chafa_term_info_unref(info_);
  }

  void present(const platform::Frame& frame) override {
    const bool redraw = take_redraw_request();
    // An unchanged frame is not drawn again, unless the terminal lost it.
    if (redraw || frame_.width != frame.width || frame_.height != frame.height ||
        frame_.rgb != frame.rgb) {
      frame_ = frame;
      pending_ = true;
    }
    if (pending_ && (redraw || Clock::now() >= next_draw_)) draw();
  }

  void show_text() override {
    pending_ = false;
    frame_ = platform::Frame{};  // the next graphics frame is drawn whatever it holds
    leave_alternate_screen();
  }

  void screen_complete(platform::Frame&, const std::vector<std::string>&) override {
    if (pending_) draw();
  }

  bool pump_keys(bool wait) override {
    // The latest frame is drawn before a wait (the user is looking at it)
    // and otherwise as soon as the pace allows.
    if (take_redraw_request() && frame_.width > 0) pending_ = true;
    if (pending_ && (wait || Clock::now() >= next_draw_)) draw();
    return keys_->pump(wait);
  }

  void restore() override {
    leave_alternate_screen();
    keys_->restore();
  }

 private:
  void draw() {
    pending_ = false;
    if (frame_.width <= 0 || frame_.height <= 0) return;
    const auto started = Clock::now();
    std::fflush(stdout);  // console text first, then the picture
    if (!alternate_screen_active()) {
      enter_alternate_screen(STDOUT_FILENO);
      drawn_columns_ = drawn_rows_ = 0;
    }
    TerminalSize size;
    std::string text;
    if (read_size(size) && size.columns >= least_columns && size.rows >= least_rows)
      text = picture_text(size);
    else
      text = "\x1b[0m\x1b[2J";  // too small to show anything: left blank until it grows
    write_out(text.data(), text.size());
    const auto took = Clock::now() - started;
    // A slow terminal gets as much time to itself as a picture takes to draw.
    next_draw_ = Clock::now() + std::max<Clock::duration>(least_draw_interval, took);
  }

  // The frame fitted into the terminal, centred, with the sequences that put it there.
  std::string picture_text(const TerminalSize& size) {
    // Images in cells below the last row could scroll the screen.
    const int rows = output_.pixels == CHAFA_PIXEL_MODE_SYMBOLS ? size.rows : size.rows - 1;
    int columns_used = size.columns;
    int rows_used = rows;
    const ShownSize shown = shown_size(frame_.width, frame_.height, aspect_);
    chafa_calc_canvas_geometry(shown.width, shown.height, &columns_used, &rows_used,
                               static_cast<float>(size.cell_width) / size.cell_height, TRUE, FALSE);
    columns_used = std::clamp(columns_used, 1, size.columns);
    rows_used = std::clamp(rows_used, 1, rows);
    ensure_canvas(columns_used, rows_used, size);
    chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, frame_.rgb.data(), frame_.width,
                                 frame_.height, frame_.pitch);
    GString* printed = chafa_canvas_print(canvas_, forced_ ? nullptr : info_);

    std::string text;
    if (columns_used != drawn_columns_ || rows_used != drawn_rows_ ||
        size.columns != screen_columns_ || size.rows != screen_rows_)
      text = "\x1b[0m\x1b[2J";  // the old picture had another place
    drawn_columns_ = columns_used;
    drawn_rows_ = rows_used;
    screen_columns_ = size.columns;
    screen_rows_ = size.rows;
    const int top = (rows - rows_used) / 2 + 1;
    const int left = (size.columns - columns_used) / 2 + 1;
    if (output_.pixels == CHAFA_PIXEL_MODE_SYMBOLS) {
      // Each row of symbols goes to its own place; the colours carry over.
      int row = top;
      const char* at = printed->str;
      const char* end = printed->str + printed->len;
      while (at < end) {
        const char* line_end = std::find(at, end, '\n');
        text += move_to(row++, left);
        text.append(at, line_end);
        at = line_end == end ? end : line_end + 1;
      }
    } else {
      // Kitty keeps every image it was sent: drop the earlier pictures first.
      if (output_.pixels == CHAFA_PIXEL_MODE_KITTY) text += "\x1b_Ga=d,d=A\x1b\\";
      text += move_to(top, left);
      text.append(printed->str, printed->len);
    }
    text += "\x1b[0m";
    g_string_free(printed, TRUE);
    return text;
  }

  void ensure_canvas(int columns, int rows, const TerminalSize& size) {
    if (canvas_ && columns == canvas_columns_ && rows == canvas_rows_ &&
        size.cell_width == canvas_cell_width_ && size.cell_height == canvas_cell_height_)
      return;
    if (canvas_) chafa_canvas_unref(canvas_);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, columns, rows);
    chafa_canvas_config_set_cell_geometry(config, size.cell_width, size.cell_height);
    chafa_canvas_config_set_pixel_mode(config, output_.pixels);
    chafa_canvas_config_set_canvas_mode(config, output_.colours);
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(
        symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(
        symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_symbol_map_unref(symbols);
    canvas_ = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    canvas_columns_ = columns;
    canvas_rows_ = rows;
    canvas_cell_width_ = size.cell_width;
    canvas_cell_height_ = size.cell_height;
  }

  ChafaTermInfo* info_;
  bool forced_;  // TAVLO_TERMINAL chose the output: sequences of the common terminals
  Output output_;
  Aspect aspect_;
  std::unique_ptr<KeySource> keys_;

  platform::Frame frame_;  // the latest frame, drawn or waiting to be
  bool pending_ = false;   // frame_ has not been drawn yet
  Clock::time_point next_draw_{};

  ChafaCanvas* canvas_ = nullptr;
  int canvas_columns_ = 0, canvas_rows_ = 0, canvas_cell_width_ = 0, canvas_cell_height_ = 0;
  int drawn_columns_ = 0, drawn_rows_ = 0, screen_columns_ = 0, screen_rows_ = 0;
};

// The output TAVLO_TERMINAL chose, or what the terminal understands.
Output chosen_output(ChafaTermInfo* info, TerminalOutput choice) {
  switch (choice) {
    case TerminalOutput::automatic:
      return detected_output(info);
    case TerminalOutput::symbols:
      return {CHAFA_PIXEL_MODE_SYMBOLS, CHAFA_CANVAS_MODE_TRUECOLOR};
    case TerminalOutput::sixels:
      return {CHAFA_PIXEL_MODE_SIXELS, CHAFA_CANVAS_MODE_TRUECOLOR};
    case TerminalOutput::kitty:
      return {CHAFA_PIXEL_MODE_KITTY, CHAFA_CANVAS_MODE_TRUECOLOR};
    case TerminalOutput::iterm2:
      return {CHAFA_PIXEL_MODE_ITERM2, CHAFA_CANVAS_MODE_TRUECOLOR};
  }
  return detected_output(info);
}

}  // namespace

std::unique_ptr<Display> make_terminal_display(TerminalOutput choice, Aspect aspect,
                                               std::string& error) {
  if (!isatty(STDOUT_FILENO)) {
    error = "terminal: standard output is not a terminal";
    return nullptr;
  }
  TerminalSize size;
  if (!read_size(size) || size.columns < least_columns || size.rows < least_rows) {
    error = "terminal: the terminal is too small (" + std::to_string(size.columns) + " x " +
            std::to_string(size.rows) + " cells; at least " + std::to_string(least_columns) +
            " x " + std::to_string(least_rows) + " needed)";
    return nullptr;
  }
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environ);
  const bool forced = choice != TerminalOutput::automatic;
  return std::make_unique<TerminalDisplay>(info, forced, chosen_output(info, choice), aspect,
                                           make_stdin_keys());
}

}  // namespace host

host::Display* tavlo_open_terminal_display(host::TerminalOutput output, host::Aspect aspect,
                                           std::string& error) {
  return host::make_terminal_display(output, aspect, error).release();
}
