#pragma once
// The one way for code outside the current callback, above all other threads, to give the
// application a message; and the user events the loop's proxy carries.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/window.hpp"
#include "quandor_compositor/mensaje.hpp"

namespace quandor_despacho {

// Delivers one message to the application from anywhere.
class Despachador {
 public:
  virtual ~Despachador() = default;
  virtual void despachar(quandor_compositor::Message message) const = 0;
};

}  // namespace quandor_despacho

namespace quandor_ui {

using Msg = quandor_compositor::Message;

// What the accessibility adapter reports (a null adapter on this platform reports nothing).
struct AccessEvent {
  enum class Kind : std::uint8_t { InitialTreeRequested, ActionRequested, Deactivated };
  Kind kind = Kind::InitialTreeRequested;
  std::uint32_t action = 0;  // the platform's standard action order: click 0, focus 1, …
  std::uint64_t target = 0;
  std::optional<std::string> data;
};

namespace ue {
struct Message { Msg msg; };
struct Exit {};
struct OpenWindow { std::string title; std::uint64_t id = 0; std::uint32_t width = 0, height = 0; };
struct CloseWindow { std::uint64_t id = 0; };
struct Minimize { bool on = false; };
struct Fullscreen { bool on = false; };
struct Wake {};
struct Accessibility { AccessEvent event; };
struct FileDropped { std::string path; };
struct PathRequest { std::shared_ptr<std::promise<std::optional<std::string>>> reply; };
}  // namespace ue

// In tag order.
using UserEvent = std::variant<ue::Message, ue::Exit, ue::OpenWindow, ue::CloseWindow, ue::Minimize,
                               ue::Fullscreen, ue::Wake, ue::Accessibility, ue::FileDropped, ue::PathRequest>;

// How a UserEvent travels through the window system's proxy.
struct UserEventBox : platform::window::UserBox {
  explicit UserEventBox(UserEvent e) : event(std::move(e)) {}
  UserEvent event;
};

class Handle : public quandor_despacho::Despachador {
 public:
  enum class Kind : std::uint8_t { Proxy, Inert, Callback };

  Handle() = default;  // inert
  static Handle proxy(platform::window::Proxy p);
  static Handle inert() { return {}; }
  static Handle callback(std::function<void(Msg)> f);

  Kind kind() const { return kind_; }
  Handle clone() const { return *this; }
  // By the handle's kind, on the calling thread; a proxy whose loop has ended drops it.
  void despachar(Msg message) const override;
  // One detached thread per call runs `work` and delivers its message by this handle's
  // kind. A thread that cannot be started is fatal ("failed to spawn thread").
  void spawn(std::move_only_function<Msg()> work) const;
  // Posts any user event (the proxy kind only; false when it was dropped).
  bool enviar(UserEvent e) const;

 private:
  Kind kind_ = Kind::Inert;
  platform::window::Proxy proxy_;
  std::shared_ptr<std::function<void(Msg)>> callback_;
};

}  // namespace quandor_ui
