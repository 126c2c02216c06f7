// The window back end: an SDL2 window shows the card's frame, magnified by the
// largest whole factor that fits the desktop (square pixels stay square and
// sharp), and its keys go into the BIOS keyboard buffer. The window appears
// with the first graphics frame; in a text mode it shows black while the
// console text is in the terminal, whose keys count too.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "host/config.h"
#include "host/display_modules.h"
#include "host/keys.h"
#include "platform/keyboard.h"
#include "text/charset.h"

namespace host {

namespace {

constexpr uint8_t escape_key = 27;
constexpr uint8_t no_ascii = 0;
constexpr int terminal_poll_ms = 20;  // how often a wait looks at the terminal's keys
constexpr int window_poll_ms = 100;

bool is_modifier(SDL_Keycode key) {
  switch (key) {
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// The largest whole factor by which width x height fits into room_w x room_h; at least 1.
int whole_factor(int width, int height, int room_w, int room_h) {
  if (width <= 0 || height <= 0) return 1;
  return std::max(1, std::min(room_w / width, room_h / height));
}

std::string printable_title(const std::string& text) {
  std::string title = text;
  for (char& c : title)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return title;
}

class WindowDisplay : public Display {
 public:
  WindowDisplay(SDL_Window* window, SDL_Renderer* renderer, std::unique_ptr<KeySource> terminal)
      : window_(window), renderer_(renderer), terminal_(std::move(terminal)) {}

  ~WindowDisplay() override {
    restore();
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  void present(const platform::Frame& frame) override {
    if (frame.width <= 0 || frame.height <= 0) return;
    if (!texture_ || frame.width != texture_width_ || frame.height != texture_height_) {
      if (!make_texture(frame.width, frame.height)) return;
      fit_window();
    }
    SDL_UpdateTexture(texture_, nullptr, frame.rgb.data(), frame.pitch);
    picture_ = true;
    show_window();
    render();
  }

  void show_text() override {
    picture_ = false;
    render();
  }

  void screen_complete(const platform::Frame&, const std::vector<std::string>& set_files) override {
    std::string title = "Tavlo";
    for (std::size_t i = 0; i < set_files.size(); ++i)
      title += (i == 0 ? " - " : ", ") + set_files[i];
    SDL_SetWindowTitle(window_, text::valid_utf8(printable_title(title)).c_str());
  }

  bool pump_keys(bool wait) override {
    // A wait with no other way to type: the window must be there to take the key.
    if (wait && !terminal_) show_window();
    const int room = platform::key_buffer_room();
    for (;;) {
      SDL_Event event;
      while (SDL_PollEvent(&event)) handle(event);
      settle_key();
      if (terminal_ && !terminal_->pump(false)) {
        terminal_->restore();
        terminal_.reset();  // the terminal has gone; the window stays
      }
      if (!wait || room == 0 || platform::key_buffer_room() < room) return true;
      if (SDL_WaitEventTimeout(&event, terminal_ ? terminal_poll_ms : window_poll_ms)) {
        handle(event);
      }
    }
  }

  void restore() override {
    if (terminal_) terminal_->restore();
  }

 private:
  bool make_texture(int width, int height) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    texture_width_ = texture_ ? width : 0;
    texture_height_ = texture_ ? height : 0;
    if (texture_) SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    return texture_ != nullptr;
  }

  // The window at the frame's size times the largest whole factor the desktop takes.
  void fit_window() {
    int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0) display = 0;
    SDL_Rect usable{0, 0, texture_width_, texture_height_};
    SDL_GetDisplayUsableBounds(display, &usable);
    const int factor = whole_factor(texture_width_, texture_height_, usable.w, usable.h);
    SDL_SetWindowSize(window_, texture_width_ * factor, texture_height_ * factor);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  }

  void show_window() {
    if (shown_) return;
    shown_ = true;
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
  }

  // The picture at the largest whole factor the window holds, centred on black.
  void render() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (picture_ && texture_) {
      int out_w = 0, out_h = 0;
      SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
      const int factor = whole_factor(texture_width_, texture_height_, out_w, out_h);
      const SDL_Rect place{(out_w - texture_width_ * factor) / 2,
                           (out_h - texture_height_ * factor) / 2, texture_width_ * factor,
                           texture_height_ * factor};
      SDL_RenderCopy(renderer_, texture_, nullptr, &place);
    }
    SDL_RenderPresent(renderer_);
  }

  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        settle_key();
        platform::push_key(escape_key);  // the window was closed: as ESC
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          settle_key();
          platform::push_key(escape_key);
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          render();
        }
        break;
      case SDL_KEYDOWN:
        settle_key();
        key_down(event.key.keysym);
        break;
      case SDL_TEXTINPUT:
        text_typed(event.text.text);
        break;
      default:
        break;
    }
  }

  void key_down(const SDL_Keysym& key) {
    const bool ctrl = key.mod & KMOD_CTRL;
    const bool alt = key.mod & KMOD_ALT;
    switch (key.sym) {
      case SDLK_ESCAPE:
        platform::push_key(escape_key);
        return;
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
        platform::push_key(13);
        return;
      case SDLK_BACKSPACE:
        platform::push_key(8);
        return;
      case SDLK_TAB:
        platform::push_key(9);
        return;
      default:
        break;
    }
    if (is_modifier(key.sym)) return;
    if (ctrl && !alt && key.sym >= SDLK_a && key.sym <= SDLK_z) {
      platform::push_key(
          static_cast<uint8_t>(key.sym - SDLK_a + 1));  // Ctrl-A is 1, as on the BIOS
      return;
    }
    // A character key: its text follows and gives the code.
    if (!ctrl && !alt && key.sym >= 0x20 && key.sym < 0x7F) return;
    // Any other key has no ASCII code, unless text follows at once after all
    // (the keypad's digits, a letter outside ASCII's range).
    text_may_follow_ = true;
  }

  void text_typed(const char* text) {
    text_may_follow_ = false;
    for (const char* at = text; *at; ++at) {
      const auto byte = static_cast<unsigned char>(*at);
      if ((byte & 0xC0) == 0x80) continue;  // the rest of a character outside ASCII
      platform::push_key(byte < 0x80 ? byte : no_ascii);
    }
  }

  // A key that gave no text: a key without an ASCII code.
  void settle_key() {
    if (!text_may_follow_) return;
    text_may_follow_ = false;
    platform::push_key(no_ascii);
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  std::unique_ptr<KeySource> terminal_;  // the terminal's keys, when there is one
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0;
  int texture_height_ = 0;
  bool picture_ = false;  // a graphics frame is showing (else black)
  bool shown_ = false;
  bool text_may_follow_ = false;
};

}  // namespace

std::unique_ptr<Display> make_window_display(std::string& error) {
  // Without a display server SDL would try the console's own graphics; the
  // window is only for a desktop, unless SDL_VIDEODRIVER asks otherwise.
  const std::string drivers = window_video_drivers();
  if (drivers.empty()) {
    error = "window: no display server (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  // Ctrl-C and kill keep their usual meaning; closing the window is ours to handle.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("window: the display server does not answer (") + SDL_GetError() + ")";
    SDL_Quit();
    return nullptr;
  }
  // Made now, shown with the first picture: a run that ends on the text
  // screen never flashes a window, and a window that cannot be made is known
  // before the run begins.
  SDL_Window* window = SDL_CreateWindow("Tavlo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        640, 480, SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!renderer) {
    error = std::string("window: cannot open a window (") + SDL_GetError() + ")";
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  std::unique_ptr<KeySource> terminal;
  if (isatty(STDIN_FILENO)) terminal = make_terminal_keys(STDIN_FILENO);
  return std::make_unique<WindowDisplay>(window, renderer, std::move(terminal));
}

}  // namespace host

host::Display* tavlo_open_window_display(std::string& error) {
  return host::make_window_display(error).release();
}
