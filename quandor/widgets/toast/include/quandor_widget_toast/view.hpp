#pragma once
// The toast stack in the lower right corner, one card, and a card's action button.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quandor_compositor/view.hpp"
#include "quandor_icons/icons.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_widget_toast/toast.hpp"

namespace quandor_widget_toast {

using quandor_compositor::Message;
using quandor_compositor::View;

struct ToastColors {
  quandor_theme::Color accent, gradient_start, gradient_end;
  quandor_icons::Icon icon;
};
ToastColors toast_colors(ToastKind kind);

// 64 with a title and a body, else 46; 34 more when the toast's own actions hold two or more;
// more by the lines a text wraps onto in the 340-wide card (every text shows whole).
float estimated_height(const Toast& t);

// An overlay over the whole area holding a 340 wide column of cards, one per toast (the first
// on top), never with action buttons; a click on a card sends expire(id).
View toast_stack_view(std::span<const Toast> toasts, float width, float height,
                      const std::function<Message(std::uint64_t)>& expire);
// One card. Fewer than two action pairs sit after the texts; two or more in a row under them.
View single_toast_view(const Toast& toast, Message click, std::vector<std::pair<std::string, Message>> actions);
View boton_accion(std::string label, Message message, quandor_theme::Color colour);

}  // namespace quandor_widget_toast
