#pragma once
// The application contract: what an application is to the runtime.
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "quandor_compositor/view.hpp"
#include "quandor_entrada/entrada.hpp"
#include "quandor_ui/handle.hpp"

namespace quandor_ui {

using quandor_compositor::View;

// The application's whole state, opaque to the runtime: created by `init`, moved through
// `update`, lent to the views; never copied.
class Model {
 public:
  Model() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Model>>>
  Model(T&& v) : box_(std::make_unique<Caja<std::decay_t<T>>>(std::forward<T>(v))) {}
  Model(Model&&) noexcept = default;
  Model& operator=(Model&&) noexcept = default;

  bool has_value() const { return box_ != nullptr; }
  template <class T>
  T* como() {
    auto* c = dynamic_cast<Caja<T>*>(box_.get());
    return c ? &c->v : nullptr;
  }
  template <class T>
  const T* como() const {
    auto* c = dynamic_cast<const Caja<T>*>(box_.get());
    return c ? &c->v : nullptr;
  }

 private:
  struct Base {
    virtual ~Base() = default;
  };
  template <class T>
  struct Caja final : Base {
    explicit Caja(T x) : v(std::move(x)) {}
    T v;
  };
  std::unique_ptr<Base> box_;
};

class App {
 public:
  virtual ~App() = default;
  virtual Model init() = 0;
  // What the runtime calls: `init` with the runtime's handle, which the application may keep
  // to start work whose result comes back as a message once the first frame is on screen.
  virtual Model init(const Handle&) { return init(); }
  virtual Model update(Model model, Msg message, const Handle& handle) = 0;
  virtual View view(const Model& model) = 0;
  virtual std::optional<View> view_overlay(const Model&) { return std::nullopt; }
  virtual Msg on_key(const Model&, const quandor_entrada::KeyEvent&) { return {}; }
  // Text that came without a key press (see `ImeEvent`), in order among the keys; a key's own
  // text comes only with its `KeyEvent`. The application gives it to its focused text field.
  virtual Msg on_ime(const Model&, const quandor_entrada::ImeEvent&) { return {}; }
  virtual Msg on_wheel(const Model&, float /*dx*/, float /*dy*/, float /*x*/, float /*y*/,
                       quandor_entrada::Modifiers) {
    return {};
  }
  virtual std::string title() = 0;
  virtual Msg on_file_drop(const std::string& path) = 0;
  virtual View view_window(const Model&) { return View(); }
  // The name of a message's case, a text that outlives the call, for the watchdog's report of
  // an update that blocked the thread; none by default.
  virtual const char* message_name(const Msg&) const { return nullptr; }
};

}  // namespace quandor_ui
