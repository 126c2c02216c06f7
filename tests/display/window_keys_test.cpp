// The window's keys as BIOS keys, fed through SDL's own event queue (SDL's
// dummy video driver: no display server needed).
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/display_modules.h"
#include "platform/keyboard.h"

namespace {

// Feeds hand-made SDL events through SDL's queue and checks the bytes that come out of the
// platform's key buffer. The fixture opens a window on the dummy driver; keys_for then queues one
// case's events, has the display pump them once and drains the buffer into a string. The table's
// cases share one window and one buffer, so each drain must leave the buffer empty for the next
// case.
SDL_Event key_down(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  event.key.keysym.mod = modifiers;
  return event;
}

SDL_Event text(const char* typed) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // The event starts zeroed, so copying at most one byte less than the array keeps the terminating
  // zero.
  std::strncpy(event.text.text, typed, sizeof event.text.text - 1);
  return event;
}

SDL_Event window_closed() {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  return event;
}

SDL_Event quit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  return event;
}

struct KeyCase {
  const char* name;
  std::vector<SDL_Event> events;
  std::string keys;
};

class WindowKeyEvents : public testing::Test {
 protected:
  void SetUp() override {
    // Set before the display is made, because SDL picks its driver when video starts; the 1
    // overrides a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Standard input is not the window's business here.
    saved_input_ = dup(STDIN_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
    std::string error;
    display_ = host::make_window_display(host::Aspect::crt, error);
    ASSERT_NE(display_, nullptr) << error;
    platform::reset_keyboard();
  }
  void TearDown() override {
    display_.reset();
    dup2(saved_input_, STDIN_FILENO);
    close(saved_input_);
    unsetenv("SDL_VIDEODRIVER");
    platform::reset_keyboard();
  }
  std::string keys_for(const std::vector<SDL_Event>& events) {
    // Taken by value because SDL_PushEvent wants a non-const pointer; SDL queues its own copy.
    for (SDL_Event event : events) SDL_PushEvent(&event);
    EXPECT_TRUE(display_->pump_keys(false));
    // A room of 15 is taken as an empty buffer. The cast keeps the low byte of each key, so Up and
    // F1 come out as two zero bytes.
    std::string keys;
    while (platform::key_buffer_room() < 15) keys += static_cast<char>(platform::key_read());
    return keys;
  }

  int saved_input_ = -1;
  std::unique_ptr<host::Display> display_;
};

TEST_F(WindowKeyEvents, BecomeTheirBiosCodes) {
  // Expected strings holding a zero byte are built with an explicit length, since a plain literal
  // would end at the zero.
  const KeyCase cases[] = {
      {"Esc", {key_down(SDLK_ESCAPE)}, "\x1b"},
      {"Letter", {key_down(SDLK_a), text("a")}, "a"},
      {"ShiftedLetter", {key_down(SDLK_LSHIFT), key_down(SDLK_a, KMOD_LSHIFT), text("A")}, "A"},
      {"Enter", {key_down(SDLK_RETURN), key_down(SDLK_KP_ENTER)}, "\r\r"},
      {"BackspaceAndTab", {key_down(SDLK_BACKSPACE), key_down(SDLK_TAB)}, "\b\t"},
      {"ArrowAndFunctionKey", {key_down(SDLK_UP), key_down(SDLK_F1)}, std::string(2, '\0')},
      {"KeypadDigitGivesItsText", {key_down(SDLK_KP_1), text("1")}, "1"},
      {"ControlLetter", {key_down(SDLK_c, KMOD_LCTRL)}, "\x03"},
      {"CharacterOutsideAscii", {key_down(0xE9), text("\xc3\xa9")}, std::string(1, '\0')},
      {"FullScreenKeysAreTheWindowsOwn",
       {key_down(SDLK_F11), key_down(SDLK_LALT), key_down(SDLK_RETURN, KMOD_LALT),
        key_down(SDLK_KP_ENTER, KMOD_RALT)},
       ""},
      {"CloseButton", {window_closed()}, "\x1b"},
      {"QuitRequest", {quit()}, "\x1b"},
      {"InOrder",
       {key_down(SDLK_UP), key_down(SDLK_x), text("x"), key_down(SDLK_ESCAPE)},
       std::string("\0x\x1b", 3)},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(keys_for(c.events), c.keys) << c.name;
}

}  // namespace
