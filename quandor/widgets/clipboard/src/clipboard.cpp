#include "quandor_clipboard/clipboard.hpp"

#include <SDL.h>

#include "platform/window.hpp"

namespace quandor_clipboard {

namespace {

class SdlAccess final : public Acceso {
 public:
  static std::unique_ptr<Acceso> acquire() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
    return std::make_unique<SdlAccess>();
  }
  std::optional<std::string> leer() override {
    // Only text counts: an image or nothing on the clipboard reads as nothing.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText()) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (!t) return std::nullopt;
    std::string s(t);
    SDL_free(t);  // SDL hands out "" on failure, allocated like a real text
    if (s.empty()) return std::nullopt;
    return s;
  }
  bool escribir(std::string_view text) override {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    return SDL_SetClipboardText(std::string(text).c_str()) == 0;
  }
  std::unique_ptr<Acceso> otra() const override { return acquire(); }
};

class AccessLoop final : public Acceso {
 public:
  explicit AccessLoop(platform::window::ActiveLoop& l) : loop_(l) {}
  std::optional<std::string> leer() override {
    auto t = loop_.clipboard_text();
    if (t && t->empty()) return std::nullopt;
    return t;
  }
  bool escribir(std::string_view text) override {
    loop_.set_clipboard_text(std::string(text));  // the loop reports no failure
    return true;
  }
  std::unique_ptr<Acceso> otra() const override { return std::make_unique<AccessLoop>(loop_); }

 private:
  platform::window::ActiveLoop& loop_;
};

}  // namespace

SystemClipboard::SystemClipboard() : handle_(SdlAccess::acquire()) {}

SystemClipboard::SystemClipboard(platform::window::ActiveLoop& loop)
    : handle_(std::make_unique<AccessLoop>(loop)) {}

SystemClipboard SystemClipboard::clone() const {
  return SystemClipboard(handle_ ? handle_->otra() : SdlAccess::acquire());
}

std::optional<std::string> SystemClipboard::get() {
  if (!handle_) return std::nullopt;
  return handle_->leer();
}

bool SystemClipboard::set(std::string_view text) {
  if (!handle_) return false;
  return handle_->escribir(text);
}

}  // namespace quandor_clipboard
