// Pinch and rotation gestures of the primary window: the handler under the pointer gets the
// phase (0 start, 1 change, 2 end or cancel) and the gesture's amount.
#include <cmath>

#include "state.hpp"
#include "quandor_compositor/render/hit.hpp"
#include "runtime.hpp"

namespace quandor_ui {

namespace {
std::uint8_t fase(platform::window::TouchPhase p) {
  switch (p) {
    case platform::window::TouchPhase::Started: return 0;
    case platform::window::TouchPhase::Moved: return 1;
    default: return 2;
  }
}
}  // namespace

void Runtime::handle_pinch(const platform::window::ev::Pinch& e) {
  if (!state || !state->render_cache) return;
  RuntimeState& st = *state;
  const std::uint8_t f = fase(e.phase);
  // Only a change carries a factor; a non-finite delta counts as no change.
  const float factor = f == 1 && std::isfinite(e.delta) ? float(1.0 + e.delta) : 1.0f;
  const auto hit = helpers::scale_hit_from_cache(*st.render_cache, float(st.cursor.first), float(st.cursor.second));
  if (!hit) return;
  const auto& [on_scale, x, y] = *hit;
  if (Msg m = (*on_scale)(f, std::isfinite(factor) ? factor : 1.0f, x, y)) dispatch_model(std::move(m));
}

void Runtime::handle_rotation(const platform::window::ev::Rotation& e) {
  if (!state || !state->render_cache) return;
  RuntimeState& st = *state;
  const std::uint8_t f = fase(e.phase);
  const float angle = f == 1 && std::isfinite(e.delta) ? e.delta * 0.017453292f : 0.0f;
  const float x = float(st.cursor.first), y = float(st.cursor.second);
  const auto& p = helpers::current_tree(*st.render_cache);
  const auto i = quandor_compositor::hit::hit_test_rotate(p.mounted.nodes, p.layout, x, y);
  if (!i || !p.mounted.nodes[*i].raro().on_rotate) return;
  const auto handler = p.mounted.nodes[*i].raro().on_rotate;
  const auto box = p.layout.get(p.mounted.nodes[*i].layout_id);
  if (Msg m = (*handler)(f, angle, box ? x - box->x : 0.0f, box ? y - box->y : 0.0f)) dispatch_model(std::move(m));
}

}  // namespace quandor_ui
