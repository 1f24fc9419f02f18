// The selection slot and the lookups the pointer, the keys and the redraw share.
#include <mutex>

#include "state.hpp"
#include "quandor_compositor/render/hit.hpp"
#include "quandor_ui/selection.hpp"

namespace quandor_ui {

namespace {
std::mutex g_selection_mu;
std::optional<std::string> g_selection;  // SELECCION_TEXTO
}  // namespace

void publicar_seleccion(std::optional<std::string> text) {
  std::lock_guard lock(g_selection_mu);
  g_selection = std::move(text);
}

std::optional<std::string> texto_seleccionado() {
  std::lock_guard lock(g_selection_mu);
  if (!g_selection || g_selection->empty()) return std::nullopt;
  return g_selection;
}

namespace helpers {

namespace {
bool plain(const quandor_compositor::TextSpec& t) { return !t.runs && !t.spans; }

std::optional<std::pair<quandor_compositor::TextSpec, quandor_layout::Rect>> find_in(const RenderCache::Part& p,
                                                                                  std::uint64_t key) {
  for (const auto& n : p.mounted.nodes) {
    if (n.raro().selectable != key) continue;
    const auto box = p.layout.get(n.layout_id);
    if (n.text && plain(*n.text) && box) return std::pair{n.text->clone(), *box};
    return std::nullopt;  // the first node with the key decides
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::pair<quandor_compositor::TextSpec, quandor_layout::Rect>> selectable_by_key(const RenderCache& cache,
                                                                                            std::uint64_t key) {
  if (cache.overlay)
    if (auto r = find_in(*cache.overlay, key)) return r;
  return find_in(cache.main, key);
}

std::optional<std::string> range_text(const std::string& text, const platform::text::Selection& sel) {
  const std::size_t a = sel.anchor.index, b = sel.focus.index;
  const std::size_t start = std::min(a, b), end = std::max(a, b);
  if (end > text.size()) return std::nullopt;
  auto boundary = [&](std::size_t i) {
    return i == 0 || i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  };
  if (!boundary(start) || !boundary(end)) return std::nullopt;
  return text.substr(start, end - start);
}

std::optional<std::string> texto_de_seleccion(const RenderCache& cache, const TextSelection& selection) {
  auto node = selectable_by_key(cache, selection.key);
  if (!node) return std::nullopt;
  return range_text(node->first.text, selection.sel);
}

quandor_text::PlainLayout build_selectable_layout(quandor_text::Typesetter& ts, const quandor_compositor::TextSpec& spec,
                                                  float width) {
  // Aligned and spaced as painted, so the characters under the pointer are the ones chosen.
  return ts.layout(spec.text, spec.size, width + 1.0f, spec.align, spec.line_height, spec.italic, spec.family,
                   spec.weight, false, false, spec.letter_spacing, spec.word_spacing);
}

const RenderCache::Part& current_tree(const RenderCache& cache) { return cache.overlay ? *cache.overlay : cache.main; }

std::optional<std::tuple<quandor_compositor::GestureHandler, float, float>> scale_hit_from_cache(const RenderCache& cache,
                                                                                              float x, float y) {
  const auto& p = current_tree(cache);
  const auto i = quandor_compositor::hit::hit_test_scale(p.mounted.nodes, p.layout, x, y);
  if (!i || !p.mounted.nodes[*i].raro().on_scale) return std::nullopt;
  const auto box = p.layout.get(p.mounted.nodes[*i].layout_id);
  return std::tuple{p.mounted.nodes[*i].raro().on_scale, box ? x - box->x : 0.0f, box ? y - box->y : 0.0f};
}

platform::window::CursorIcon cursor_icon(std::uint8_t code) {
  if (code >= platform::window::kCursorIcons) return platform::window::CursorIcon::Default;
  return platform::window::CursorIcon(code);
}

}  // namespace helpers
}  // namespace quandor_ui
