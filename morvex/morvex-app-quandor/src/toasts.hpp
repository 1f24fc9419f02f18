#pragma once
// The model's notifications: each lives 4 s after its push, removed by a timer message.
#include <chrono>
#include <cstdint>
#include <vector>

#include "model.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::toasts {

inline constexpr std::chrono::seconds kVida{4};

// Appends the toast and starts its timer, which delivers `ToastExpire` with its id through the
// handle after 4 s (a handle with no loop and no callback drops it: the toast then stays in
// the list, hidden once expired).
model::Model push_toast(model::Model&& m, const quandor_ui::Handle& h, quandor_widget_toast::Toast t);
// A success or error toast with the next id, shown for 4 s.
model::Model push_exito(model::Model&& m, const quandor_ui::Handle& h, std::string texto);
model::Model push_error(model::Model&& m, const quandor_ui::Handle& h, std::string texto);

// Removes every toast with the id; an unknown id changes nothing.
void quitar(model::Model& m, std::uint64_t id);

// The toasts to draw, in list order: those whose expiry lies strictly after `ahora`.
std::vector<quandor_widget_toast::Toast> visibles(const model::Model& m, std::chrono::steady_clock::time_point ahora);
std::vector<quandor_widget_toast::Toast> visibles(const model::Model& m);

}  // namespace morvex::toasts
