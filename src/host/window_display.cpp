// The window back end: an SDL2 window shows the card's frame at the shape a
// monitor gave it (TAVLO_ASPECT), opened at the largest whole factor of that
// shape that fits the desktop, and its keys go into the BIOS keyboard buffer.
// The window can be resized and made full screen (F11, Alt+Enter); the
// picture then fills it at its shape, black bars around. The window appears
// with the first graphics frame; in a text mode it shows black while the
// console text is in the terminal, whose keys count too.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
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

// The largest rectangle of the shape shown_w x shown_h that the room holds, centred.
SDL_Rect fitted(int shown_w, int shown_h, int room_w, int room_h) {
  SDL_Rect place{0, 0, room_w, room_h};
  if (static_cast<long long>(room_w) * shown_h <= static_cast<long long>(room_h) * shown_w)
    place.h = static_cast<int>(static_cast<long long>(room_w) * shown_h / shown_w);
  else
    place.w = static_cast<int>(static_cast<long long>(room_h) * shown_w / shown_h);
  place.x = (room_w - place.w) / 2;
  place.y = (room_h - place.h) / 2;
  return place;
}

// The least whole multiple of size that is at least wanted.
int whole_multiple_above(int size, int wanted) {
  return std::max(1, (wanted + size - 1) / size) * size;
}

// The X display of an X window; nullptr where the window is not one.
::Display* x11_display(SDL_Window* window, Window& x11_window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  x11_window = info.info.x11.window;
  return info.info.x11.display;
}

// A function of Xlib, which is there already, loaded with SDL.
template <class Function>
Function* xlib_function(const char* name) {
  static void* const xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  return xlib ? reinterpret_cast<Function*>(dlsym(xlib, name)) : nullptr;
}

// The window's size as the X server has it, which SDL takes on trust to be
// the size it asked for; false where the window is not an X window.
bool x11_window_size(SDL_Window* window, int& width, int& height) {
  Window x11_window;
  ::Display* display = x11_display(window, x11_window);
  using GetGeometry =
      int(::Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
  static auto* const get_geometry = xlib_function<GetGeometry>("XGetGeometry");
  Window root;
  int x, y;
  unsigned w, h, border, depth;
  if (!display || !get_geometry ||
      !get_geometry(display, x11_window, &root, &x, &y, &w, &h, &border, &depth))
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// Whether a window manager runs on the window's X screen: one owns the
// screen's WM_Sn selection, as window managers have done since 1997.
bool x11_window_manager_runs(SDL_Window* window) {
  Window x11_window;
  ::Display* display = x11_display(window, x11_window);
  static auto* const intern_atom =
      xlib_function<Atom(::Display*, const char*, Bool)>("XInternAtom");
  static auto* const selection_owner =
      xlib_function<Window(::Display*, Atom)>("XGetSelectionOwner");
  if (!display || !intern_atom || !selection_owner) return false;
  const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
  const Atom atom = intern_atom(display, selection.c_str(), False);
  return atom != None && selection_owner(display, atom) != None;
}

std::string printable_title(const std::string& text) {
  std::string title = text;
  for (char& c : title)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return title;
}

class WindowDisplay : public Display {
 public:
  WindowDisplay(SDL_Window* window, SDL_Renderer* renderer, Aspect aspect,
                std::unique_ptr<KeySource> terminal)
      : window_(window), renderer_(renderer), aspect_(aspect), terminal_(std::move(terminal)) {}

  ~WindowDisplay() override {
    restore();
    if (texture_) SDL_DestroyTexture(texture_);
    if (magnified_) SDL_DestroyTexture(magnified_);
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

  void screen_complete(platform::Frame&, const std::vector<std::string>& set_files) override {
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

  // The window at the frame's shown size times the largest whole factor the desktop takes.
  void fit_window() {
    int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0) display = 0;
    const ShownSize shown = shown_size(texture_width_, texture_height_, aspect_);
    SDL_Rect usable{0, 0, shown.width, shown.height};
    SDL_GetDisplayUsableBounds(display, &usable);
    const int factor = whole_factor(shown.width, shown.height, usable.w, usable.h);
    SDL_SetWindowSize(window_, shown.width * factor, shown.height * factor);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  }

  void show_window() {
    if (shown_) return;
    shown_ = true;
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
  }

  // The picture filling the window at its shown shape, centred on black.
  void render() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (picture_ && texture_) {
      int out_w = 0, out_h = 0;
      SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
      const ShownSize shown = shown_size(texture_width_, texture_height_, aspect_);
      const SDL_Rect place = fitted(shown.width, shown.height, out_w, out_h);
      SDL_RenderCopy(renderer_, crisp_source(place.w, place.h), nullptr, &place);
    }
    SDL_RenderPresent(renderer_);
  }

  // What is drawn into a place of width x height. At whole factors, the frame
  // itself, each pixel a block. Otherwise the frame magnified by whole
  // factors to the least size at or above the place, which is then smoothly
  // reduced: every pixel stays a sharp block, and only the rows and columns
  // where two of them meet are blended (nearest scaling alone would make
  // some rows of a 200-line mode a screen line taller than others).
  SDL_Texture* crisp_source(int width, int height) {
    if (width % texture_width_ == 0 && height % texture_height_ == 0) return texture_;
    const int magnified_w = whole_multiple_above(texture_width_, width);
    const int magnified_h = whole_multiple_above(texture_height_, height);
    if (magnified_w != magnified_width_ || magnified_h != magnified_height_) {
      if (magnified_) SDL_DestroyTexture(magnified_);
      magnified_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                     magnified_w, magnified_h);
      magnified_width_ = magnified_w;
      magnified_height_ = magnified_h;
      if (magnified_) SDL_SetTextureScaleMode(magnified_, SDL_ScaleModeLinear);
    }
    // A renderer without target textures, or a size beyond its textures: sharp blocks of
    // uneven size.
    if (!magnified_ || SDL_SetRenderTarget(renderer_, magnified_) != 0) return texture_;
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    return magnified_;
  }

  // A window manager may refuse: the window then stays as it was, and the
  // viewer is told nothing either way.
  void toggle_full_screen() {
    const Uint32 was = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (!was) SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
    SDL_SetWindowFullscreen(window_, was ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // The size asked for: the screen's, which SDL holds the window to have at
    // once, or back to the size before this key made it full screen (SDL
    // learns that one from the window manager's answer, which a busy window
    // manager sends late); SDL's, where the key never did.
    int wanted_w = windowed_w_, wanted_h = windowed_h_;
    if (!was || wanted_w == 0) SDL_GetWindowSize(window_, &wanted_w, &wanted_h);
    // SDL takes the change as made; where it was not, SDL is put back to
    // the window as it is, or the picture would be placed for another size.
    int width = 0, height = 0;
    if (!window_took_size(wanted_w, wanted_h, width, height)) {
      SDL_SetWindowFullscreen(window_, was);
      if (!was) SDL_SetWindowSize(window_, width, height);
    }
    render();
  }

  // Whether the window manager gave the window the size wanted, within the
  // time a window manager takes to answer; if not, the size it has. With no
  // window manager on an X screen, nothing answers: the change is refused at
  // once.
  bool window_took_size(int wanted_w, int wanted_h, int& width, int& height) {
    // A busy machine's window manager can take seconds.
    const Uint64 answer_ms = x11_window_manager_runs(window_) ? 5000 : 0;
    for (const Uint64 end = SDL_GetTicks64() + answer_ms;; SDL_Delay(10)) {
      if (!x11_window_size(window_, width, height)) return true;  // other servers tell SDL
      if (width == wanted_w && height == wanted_h) return true;
      if (SDL_GetTicks64() >= end) return false;
    }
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
        key_down(event.key);
        break;
      case SDL_TEXTINPUT:
        text_typed(event.text.text);
        break;
      default:
        break;
    }
  }

  void key_down(const SDL_KeyboardEvent& event) {
    const SDL_Keysym& key = event.keysym;
    const bool ctrl = key.mod & KMOD_CTRL;
    const bool alt = key.mod & KMOD_ALT;
    const bool enter = key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER;
    // The window's own keys: never the viewer's. A held key toggles once.
    if (key.sym == SDLK_F11 || (enter && alt && !ctrl)) {
      if (!event.repeat) toggle_full_screen();
      return;
    }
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
  int windowed_w_ = 0, windowed_h_ = 0;  // the window's size before it was made full screen
  SDL_Renderer* renderer_;
  Aspect aspect_;
  std::unique_ptr<KeySource> terminal_;  // the terminal's keys, when there is one
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0;
  int texture_height_ = 0;
  SDL_Texture* magnified_ = nullptr;  // the frame at whole factors, see crisp_source()
  int magnified_width_ = 0;
  int magnified_height_ = 0;
  bool picture_ = false;  // a graphics frame is showing (else black)
  bool shown_ = false;
  bool text_may_follow_ = false;
};

}  // namespace

std::unique_ptr<Display> make_window_display(Aspect aspect, std::string& error) {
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
                                        640, 480, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!renderer) {
    error = std::string("window: cannot open a window (") + SDL_GetError() + ")";
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  std::unique_ptr<KeySource> terminal;
  if (isatty(STDIN_FILENO)) terminal = make_terminal_keys(STDIN_FILENO);
  return std::make_unique<WindowDisplay>(window, renderer, aspect, std::move(terminal));
}

}  // namespace host

host::Display* tavlo_open_window_display(host::Aspect aspect, std::string& error) {
  return host::make_window_display(aspect, error).release();
}
