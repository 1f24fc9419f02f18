// Wheel, scroll and scale input and the wheel-direction policy.
#include "rueda.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

#include "state.hpp"
#include "platform/encoding.hpp"
#include "quandor_compositor/render/hit.hpp"
#include "quandor_ui/vigia.hpp"
#include "runtime.hpp"
#include "zett_config/config.hpp"
#include "zett_config/watcher.hpp"

namespace quandor_entrada {
namespace {
// Written by the seeding (and any settings thread), read by the UI thread at each wheel event.
std::atomic<bool> RUEDA_RATON{false}, RUEDA_TOUCHPAD{false};
}  // namespace

// The two flags are loaded one after the other, so a read that overlaps a store can pair a new
// mouse flag with an old touchpad flag. Relaxed order is enough because no other data is published
// through them.
PoliticaRueda politica_rueda() {
  auto s = [](bool n) { return n ? SentidoRueda::Natural : SentidoRueda::Traditional; };
  return {s(RUEDA_RATON.load(std::memory_order_relaxed)), s(RUEDA_TOUCHPAD.load(std::memory_order_relaxed))};
}

void fijar_politica_rueda(bool raton_natural, bool touchpad_natural) {
  RUEDA_RATON.store(raton_natural, std::memory_order_relaxed);
  RUEDA_TOUCHPAD.store(touchpad_natural, std::memory_order_relaxed);
}

// The match is exact and case-sensitive. An unknown id gives nullopt, which leaves the default to
// the caller.
std::optional<SentidoRueda> desde_id(std::string_view id) {
  for (std::string_view n : {"natural", "reverso", "invertido", "invertida"})
    if (id == n) return SentidoRueda::Natural;
  for (std::string_view c : {"clasico", "clásico", "no-reverso", "no_reverso", "directo"})
    if (id == c) return SentidoRueda::Traditional;
  return std::nullopt;
}

// An index left over from a longer list is brought into range first: for Next and Previous by the
// modulo, for Ir by the clamp. Previous adds count before subtracting, so the unsigned value can't
// wrap: with 3 items, Previous from 0 is (0 + 3 - 1) % 3 = 2, and Ir to 9 gives 2.
std::optional<std::size_t> destino_diente(ToothRequest p, std::size_t current, std::size_t count) {
  if (count == 0) return std::nullopt;
  switch (p.tipo) {
    case ToothRequest::Tipo::Next: return (current % count + 1) % count;
    case ToothRequest::Tipo::Previous: return (current % count + count - 1) % count;
    case ToothRequest::Tipo::Ir: return std::min(p.indice, count - 1);
    case ToothRequest::Tipo::Last: return count - 1;
  }
  return std::nullopt;
}
}  // namespace quandor_entrada

namespace quandor_ui {
namespace rueda {
namespace pw = platform::window;

std::pair<float, float> normalizar(const pw::ScrollDelta& delta) {
  float dx = 0, dy = 0;
  bool natural = false;
  const auto policy = quandor_entrada::politica_rueda();
  if (const auto* l = std::get_if<pw::LineDelta>(&delta)) {
    dx = l->x;
    dy = -l->y;
    natural = policy.mouse == quandor_entrada::SentidoRueda::Natural;
  } else if (const auto* p = std::get_if<pw::PixelDelta>(&delta)) {
    dx = float(p->x) / 20.0f;
    dy = -float(p->y) / 20.0f;
    natural = policy.touchpad == quandor_entrada::SentidoRueda::Natural;
  }
  // Each axis is cleared on its own, so a bad dx does not discard a good dy. A pixel delta of (0,
  // 40) gives dy = -2, or 2 when the touchpad is natural.
  if (!std::isfinite(dx)) dx = 0;
  if (!std::isfinite(dy)) dy = 0;
  if (natural) {
    dx = -dx;
    dy = -dy;
  }
  return {dx, dy};
}

bool la_sesion_ya_aplica_la_rueda() {
  const char* v = std::getenv("XDG_CURRENT_DESKTOP");
  if (!v || !platform::encoding::valid_utf8(v)) return false;
  std::string_view rest(v);
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  // Only the first argument is folded to lower case, so the second must be given in lower case
  // already.
  auto equal = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != b[i]) return false;
    }
    return true;
  };
  // The variable is a colon-separated list. For "GNOME: Fyrone" the first entry fails, and the
  // second is trimmed and folded to "fyrone", which matches. In the last entry colon is npos, so
  // substr takes all that remains and the loop ends after it.
  while (true) {
    const auto colon = rest.find(':');
    std::string_view e = rest.substr(0, colon);
    while (!e.empty() && white(e.front())) e.remove_prefix(1);
    while (!e.empty() && white(e.back())) e.remove_suffix(1);
    if (equal(e, "fyrone")) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

std::pair<bool, bool> de_config(const zett_config::ZettConfig& config) {
  return {config.entrada.raton_natural(), config.entrada.touchpad_natural()};
}

bool seed_with(const platform::sys::Env& env) {
  if (la_sesion_ya_aplica_la_rueda()) {
    // Both flags go to false so that normalizar does not flip a direction the session has already
    // applied.
    quandor_entrada::fijar_politica_rueda(false, false);
    return false;
  }
  const auto [mouse, touchpad] = de_config(zett_config::ZettConfig::load(env));
  quandor_entrada::fijar_politica_rueda(mouse, touchpad);
  // The callback runs on the watcher's debounce thread and only stores the two flags.
  auto w = zett_config::ConfigWatcher::spawn(
      [](zett_config::ZettConfig c) {
        const auto [r, t] = de_config(c);
        quandor_entrada::fijar_politica_rueda(r, t);
      },
      env);
  if (!w) return false;  // no hot reload; the seeded policy stays
  // The first watcher stays for the life of the process; a later one is dropped.
  static std::mutex cerrojo;
  static std::optional<zett_config::ConfigWatcher> WATCHER;
  std::lock_guard lock(cerrojo);
  // False here speaks only of the watcher: the policy itself was already stored above.
  if (WATCHER) return false;
  WATCHER.emplace(std::move(*w));
  return true;
}

void sembrar_politica_rueda() {
  static std::once_flag UNA_VEZ;
  std::call_once(UNA_VEZ, [] { (void)seed_with(platform::sys::process_env()); });
}

}  // namespace rueda

void Runtime::handle_wheel(const platform::window::ScrollDelta& delta) {
  if (!state) return;
  RuntimeState& st = *state;
  const auto [dx, dy] = rueda::normalizar(delta);
  if (st.render_cache) {
    process_wheel(dx, dy);
    return;
  }
  // Without a render cache there is no layout to hit-test, so steps add up until there is one:
  // events with dy 1 and 2 leave 3 pending. The redraw handler receives process_wheel as a
  // callback.
  auto& p = st.pending_wheel;
  if (!p) p.emplace(0.0f, 0.0f);
  p->first += dx;
  p->second += dy;
  st.window->request_redraw();
}

// The event is offered in order to a scale target when ctrl is held, to the scroll chain under the
// pointer, and to the application's on_wheel, which is asked only if the chain gave no message.
void Runtime::process_wheel(float dx, float dy) {
  namespace hit = quandor_compositor::hit;
  if (!state) return;
  RuntimeState& st = *state;
  const float x = float(st.cursor.first), y = float(st.cursor.second);
  std::vector<Msg> msgs;
  if (st.modifiers.ctrl && st.render_cache) {
    if (auto t = helpers::scale_hit_from_cache(*st.render_cache, x, y)) {
      const auto& [on_scale, rx, ry] = *t;
      // Equal steps in opposite directions cancel out: dy = -1 gives a factor of 1.1 and dy = 1
      // gives about 0.909. The phase is 1, a change, with no start or end around it.
      Msg m = (*on_scale)(1, std::pow(1.1f, -dy), rx, ry);
      if (m) aplicar(std::move(m));
      return;  // a scale target ends the wheel event, message or not
    }
  }
  if (st.render_cache) {
    const auto& p = helpers::current_tree(*st.render_cache);
    const auto chain = hit::hit_test_scroll_chain(p.mounted.nodes, p.layout, x, y);
    msgs = hit::consume_scroll_chain(p.mounted.nodes, chain, dx, dy);
  }
  if (msgs.empty())
    if (Msg m = app_.on_wheel(st.modelo(), dx, dy, x, y, st.modifiers)) msgs.push_back(std::move(m));
  if (msgs.empty()) return;
  // The model is moved through the updates in message order and put back only at the end, so
  // st.model is empty meanwhile. The whole batch costs one invalidation and one redraw request.
  Model model = std::move(st.modelo());
  st.model.reset();
  for (auto& m : msgs) model = vigia::aplicar_update(app_, std::move(model), std::move(m), handle);
  st.model = std::move(model);
  st.invalidar_render();
  st.window->request_redraw();
}

}  // namespace quandor_ui
