#pragma once
// The application's message, boxed: a cloneable value of any type with an empty state, so
// the view tree, mounting and painting compile once for every application.
#include <memory>
#include <type_traits>
#include <utility>

namespace quandor_compositor {

// The payload is never changed once boxed, so copies share it: copying a message (a memo's
// kept nodes into each frame, a handler's stored message at dispatch) costs one count.
class Message {
 public:
  Message() = default;  // empty: "no message"
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Message>>>
  Message(T&& v) : box_(std::make_shared<const Caja<std::decay_t<T>>>(std::forward<T>(v))) {}

  Message(Message&&) noexcept = default;
  Message& operator=(Message&&) noexcept = default;
  Message(const Message&) = default;
  Message& operator=(const Message&) = default;

  Message clone() const { return *this; }
  // The same boxed payload (not merely an equal one).
  bool mismo(const Message& o) const noexcept { return box_ == o.box_; }
  bool has_value() const { return box_ != nullptr; }
  explicit operator bool() const { return has_value(); }

  // The payload when it has type T, else null.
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
  std::shared_ptr<const Base> box_;
};

}  // namespace quandor_compositor
