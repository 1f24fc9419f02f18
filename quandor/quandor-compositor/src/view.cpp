#include "quandor_compositor/view.hpp"

#include <cmath>

namespace quandor_compositor {

float anim::ease_out_cubic(float t) {
  const float u = 1.0f - t;
  return 1.0f - u * u * u;
}

View View::text(std::string_view t, float size, Color color) && {
  return std::move(*this).text_aligned(t, size, color, 1);
}

View View::text_aligned(std::string_view t, float size, Color color, std::uint8_t align) && {
  TextSpec s;
  s.text = std::string(t);
  s.size = size;
  s.color = color;
  s.align = align;
  text_spec = std::move(s);
  return std::move(*this);
}

View View::ellipsis(std::uint32_t n) && {
  if (text_spec) {
    text_spec->max_lines = std::max<std::uint32_t>(n, 1);
    text_spec->ellipsis = true;
  }
  return std::move(*this);
}

View View::alpha(float a) && {
  // NaN has no meaningful opacity: it paints as fully transparent rather than spoiling the layer.
  alpha_v = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
  return std::move(*this);
}

View View::animated_enter(std::uint64_t key, Duracion duration) && {
  AnimSpec a;
  a.key = key;
  a.duration = duration;
  a.easing = anim::ease_out_cubic;
  a.animate_in = true;
  a.fade_in = true;
  raro().enter = a;
  return std::move(*this);
}

void censo_rec(const View& view, std::array<std::uint64_t, 2>& counters) {
  // An explicit stack: a deep tree must not exhaust the native one.
  std::vector<const View*> stack{&view};
  while (!stack.empty()) {
    const View* v = stack.back();
    stack.pop_back();
    counters[0] += 1;
    if (v->rare) counters[1] += 1;
    for (auto it = v->kids.rbegin(); it != v->kids.rend(); ++it) stack.push_back(&*it);
  }
}

}  // namespace quandor_compositor
