// The headless back end: nothing is shown; keys come from standard input.
#include <utility>

#include "host/config.h"
#include "host/keys.h"

namespace host {

namespace {

class NoneDisplay : public Display {
 public:
  explicit NoneDisplay(std::unique_ptr<KeySource> keys) : keys_(std::move(keys)) {}
  Frames frames_taken() const override { return Frames::none; }
  void present(const platform::Frame&) override {}
  void show_text() override {}
  bool pump_keys(bool wait) override { return keys_->pump(wait); }
  void restore() override { keys_->restore(); }

 private:
  std::unique_ptr<KeySource> keys_;
};

}  // namespace

std::unique_ptr<Display> make_none_display() {
  return std::make_unique<NoneDisplay>(make_stdin_keys());
}

}  // namespace host
