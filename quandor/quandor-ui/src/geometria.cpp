// The geometry snapshot: one shared, immutable record behind a mutex; readers only copy the
// pointer, so they never hold the UI thread for longer than that.
#include "quandor_ui/geometria.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>

namespace quandor_ui {

namespace {
std::mutex GEOMETRY_MUTEX;
std::shared_ptr<const Geometria> GEOMETRIA;
std::atomic<std::uint64_t> CUADRO{0};
}  // namespace

std::optional<quandor_layout::Rect> Geometria::rect(std::uint64_t id) const {
  for (const auto& m : medidos)
    if (m.id == id) return m.rect;
  return std::nullopt;
}

namespace geometria {

void publicar_geometria(Geometria snapshot) {
  snapshot.cuadro = ++CUADRO;
  auto fresh = std::make_shared<const Geometria>(std::move(snapshot));
  std::shared_ptr<const Geometria> old;
  {
    std::lock_guard lock(GEOMETRY_MUTEX);
    old = std::exchange(GEOMETRIA, std::move(fresh));
  }
  // The previous snapshot is released outside the lock (readers may still hold it).
}

std::shared_ptr<const Geometria> geometria() {
  std::lock_guard lock(GEOMETRY_MUTEX);
  return GEOMETRIA;
}

void publish_frame(const std::vector<quandor_compositor::MountedNode>& nodes,
                     const quandor_layout::ComputedLayout& layout, const std::vector<std::size_t>* ids) {
  Geometria g;
  const auto visit = [&](std::size_t i) {
    if (!nodes[i].raro().geometry_id) return;
    if (auto box = layout.get(nodes[i].layout_id)) g.medidos.push_back({*box, *nodes[i].raro().geometry_id, std::uint32_t(i)});
  };
  if (ids) {
    for (const std::size_t i : *ids)
      if (i < nodes.size()) visit(i);
  } else {
    for (std::size_t i = 0; i < nodes.size(); ++i) visit(i);
  }
  if (g.medidos.empty() && CUADRO.load() == 0) return;
  publicar_geometria(std::move(g));
}

std::uint64_t cuadros() { return CUADRO.load(); }

namespace {
// Both sides' bits in one word, so that a reader never sees a width of one size with the
// height of another; 0 means none.
std::atomic<std::uint64_t> SIZE{0};
}  // namespace

std::optional<WindowSize> tamano_ventana() {
  const std::uint64_t v = SIZE.load();
  if (v == 0) return std::nullopt;
  return WindowSize{std::bit_cast<float>(std::uint32_t(v >> 32)), std::bit_cast<float>(std::uint32_t(v))};
}

void publicar_tamano_ventana(std::optional<WindowSize> tam) {
  std::uint64_t v = 0;
  if (tam && tam->w > 0 && tam->h > 0 && std::isfinite(tam->w) && std::isfinite(tam->h))
    v = std::uint64_t(std::bit_cast<std::uint32_t>(tam->w)) << 32 | std::bit_cast<std::uint32_t>(tam->h);
  SIZE.store(v);
}

}  // namespace geometria
}  // namespace quandor_ui
