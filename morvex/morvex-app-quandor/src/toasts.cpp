/*
 * Keeps the model's list of notifications: a push appends one and starts a timer whose message
 * carries its id back for removal, while drawing filters the list by expiry time, so a late timer
 * does not keep an old toast on screen.
 */
#include "toasts.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "brazos.hpp"
#include "msg.hpp"

namespace morvex::toasts {

using quandor_widget_toast::Toast;

model::Model push_toast(model::Model&& m, const quandor_ui::Handle& h, Toast t) {
  // Read before `t` is moved into the list.
  const std::uint64_t id = t.id;
  m.toasts.push_back(std::move(t));
  // The timer owns only the id: it never sees the model.
  h.spawn([id]() -> quandor_ui::Msg {
    std::this_thread::sleep_for(kVida);
    return model::Msg(model::msg::ToastExpire{id});
  });
  return std::move(m);
}

model::Model push_exito(model::Model&& m, const quandor_ui::Handle& h, std::string texto) {
  // Taken in its own statement, before `m` is handed on by move.
  const std::uint64_t id = brazos::tomar_id_toast(m);
  return push_toast(std::move(m), h, Toast::success(id, std::move(texto), kVida));
}

model::Model push_error(model::Model&& m, const quandor_ui::Handle& h, std::string texto) {
  const std::uint64_t id = brazos::tomar_id_toast(m);
  return push_toast(std::move(m), h, Toast::error(id, std::move(texto), kVida));
}

void quitar(model::Model& m, std::uint64_t id) {
  std::erase_if(m.toasts, [id](const Toast& t) { return t.id == id; });
}

// Copies, so the result stays valid when the list changes. A toast expiring exactly at `ahora` is
// already left out.
std::vector<Toast> visibles(const model::Model& m, std::chrono::steady_clock::time_point ahora) {
  std::vector<Toast> r;
  for (const Toast& t : m.toasts)
    if (t.expires_at > ahora) r.push_back(t);
  return r;
}

std::vector<Toast> visibles(const model::Model& m) { return visibles(m, std::chrono::steady_clock::now()); }

}  // namespace morvex::toasts
