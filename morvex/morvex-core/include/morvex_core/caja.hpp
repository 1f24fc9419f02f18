#pragma once
#include <memory>
#include <utility>

namespace morvex_core {

// An owning pointer with value semantics: copies are deep, so a command stays small in the
// log while still behaving like a plain value.
template <typename T>
class Caja {
 public:
  Caja() : p_(std::make_unique<T>()) {}
  Caja(T v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT: implicit on purpose
  Caja(const Caja& o) : p_(std::make_unique<T>(*o.p_)) {}
  Caja(Caja&&) noexcept = default;
  Caja& operator=(const Caja& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Caja& operator=(Caja&&) noexcept = default;
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }
  bool operator==(const Caja& o) const { return *p_ == *o.p_; }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace morvex_core
