/*
 * Builds toasts whose lifetime is turned into an absolute deadline at creation, swaps their action
 * lists, and joins title and body into one label.
 */
#include "quandor_widget_toast/toast.hpp"

namespace quandor_widget_toast {

namespace {

// Adds raw tick counts with an overflow check, since signed overflow is undefined. A sum can only
// overflow in the direction of ttl's sign, so that sign picks the end to saturate at.
std::chrono::steady_clock::time_point despues(std::chrono::steady_clock::duration ttl) {
  using clock = std::chrono::steady_clock;
  clock::rep sum = 0;
  if (__builtin_add_overflow(clock::now().time_since_epoch().count(), ttl.count(), &sum))
    return ttl.count() > 0 ? clock::time_point::max() : clock::time_point::min();
  return clock::time_point(clock::duration(sum));
}

Toast nuevo(std::uint64_t id, std::string body, std::chrono::steady_clock::duration ttl, ToastKind kind) {
  Toast t;
  t.body = std::move(body);
  t.expires_at = despues(ttl);
  t.id = id;
  t.kind = kind;
  return t;
}

}  // namespace

Toast Toast::error(std::uint64_t id, std::string body, std::chrono::steady_clock::duration ttl) {
  return nuevo(id, std::move(body), ttl, ToastKind::Error);
}

Toast Toast::success(std::uint64_t id, std::string body, std::chrono::steady_clock::duration ttl) {
  return nuevo(id, std::move(body), ttl, ToastKind::Success);
}

Toast Toast::con_acciones(Actions a) && {
  actions = std::move(a);
  return std::move(*this);
}

// Copies first, then reuses the moving form, so the original keeps its actions.
Toast Toast::con_acciones(Actions a) const& {
  Toast t = *this;
  return std::move(t).con_acciones(std::move(a));
}

std::string etiqueta_accesible(const Toast& t) {
  if (t.title.empty()) return t.body;
  if (t.body.empty()) return t.title;
  return t.title + ". " + t.body;
}

}  // namespace quandor_widget_toast
