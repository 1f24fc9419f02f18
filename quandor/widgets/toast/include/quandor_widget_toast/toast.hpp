#pragma once
// The notification record, its two constructors and its accessible label.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quandor_widget_toast {

enum class ToastKind : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

struct Toast {
  using Actions = std::vector<std::pair<std::string, std::string>>;  // (label, action id)

  std::string title;
  std::string body;
  Actions actions;
  std::chrono::steady_clock::time_point expires_at;
  std::uint64_t id = 0;
  ToastKind kind = ToastKind::Info;

  // No title and no actions; expires `ttl` after now on the monotonic clock (a ttl too large
  // for the clock gives its latest instant).
  static Toast error(std::uint64_t id, std::string body, std::chrono::steady_clock::duration ttl);
  static Toast success(std::uint64_t id, std::string body, std::chrono::steady_clock::duration ttl);

  // Replaces the action pairs and returns the toast.
  Toast con_acciones(Actions a) &&;
  Toast con_acciones(Actions a) const&;
};

// "title. body", or whichever of the two is not empty.
std::string etiqueta_accesible(const Toast& t);

}  // namespace quandor_widget_toast
