#include "quandor_compositor/sugerencia.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quandor_compositor/render/cache.hpp"

namespace quandor_compositor {

std::size_t DetectorBoundaries::HashKey::operator()(const Clave& k) const noexcept {
  std::uint64_t z = std::uint64_t(k.first) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(k.second);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  return std::size_t(z ^ (z >> 31));
}

DetectorBoundaries DetectorBoundaries::con(std::size_t min_nodes, std::uint32_t min_frames) {
  DetectorBoundaries d;
  d.min_nodes_ = min_nodes;
  d.min_frames_ = min_frames;
  return d;
}

void DetectorBoundaries::clear() {
  previous_.clear();
  current_.clear();
}

std::vector<SugerenciaBoundary> DetectorBoundaries::observar(const Mounted& mounted,
                                                             const quandor_layout::ComputedLayout& layout,
                                                             std::optional<std::size_t> hovered,
                                                             std::optional<std::size_t> drop_target) {
  const auto& nodes = mounted.nodes;
  current_.clear();
  std::vector<SugerenciaBoundary> out;
  std::vector<std::size_t> layers, covered;
  auto inside = [](std::optional<std::size_t> idx, std::size_t i, std::size_t e) { return idx && *idx >= i && *idx < e; };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    const std::size_t end = std::clamp(n.subtree_end, i + 1, nodes.size());  // a faulty end kept inside
    while (!layers.empty() && layers.back() <= i) layers.pop_back();
    while (!covered.empty() && covered.back() <= i) covered.pop_back();

    if (!covered.empty() || n.raro().repaint_boundary) {
      if (n.raro().repaint_boundary) covered.push_back(end);
    } else if (layers.empty() && end - i >= min_nodes_ && !inside(hovered, i, end) && !inside(drop_target, i, end) &&
               std::none_of(nodes.begin() + std::ptrdiff_t(i), nodes.begin() + std::ptrdiff_t(end), cache::is_dynamic)) {
      const auto box = layout.get(n.layout_id);
      const float bx = box ? box->x : 0.0f, by = box ? box->y : 0.0f;
      const std::uint64_t h = cache::boundary_hash(nodes, layout, i, end, bx, by);
      const auto prev = previous_.find({i, end});
      const std::uint32_t frames = prev != previous_.end() && prev->second.hash == h ? prev->second.frames + 1 : 1;
      current_[{i, end}] = Seen{h, frames};
      if (frames >= min_frames_) {
        SugerenciaBoundary s;
        for (std::size_t j = i; j < end; ++j)
          if (nodes[j].text) {
            s.label = nodes[j].text->text;
            break;
          }
        s.index = i;
        s.nodes = end - i;
        if (box) {
          s.x = box->x;
          s.y = box->y;
          s.w = box->w;
          s.h = box->h;
        }
        s.frames = frames;
        out.push_back(std::move(s));
        covered.push_back(end);
      }
    }
    if (cache::forms_layer(n)) layers.push_back(end);
  }
  std::swap(previous_, current_);
  return out;
}

namespace sugerencia {
namespace {

std::string whole(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", std::round(double(v)) + 0.0);
  return buf;
}

// The first n code points of a UTF-8 string.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n) return s.substr(0, i);
  return s;
}

}  // namespace

std::string describir(const SugerenciaBoundary& s) {
  std::string out = "  nodo " + std::to_string(s.index) + " · " + std::to_string(s.nodes) + " nodos · (" + whole(s.x) +
                    "," + whole(s.y) + " " + whole(s.w) + "×" + whole(s.h) + ") · " + std::to_string(s.frames) +
                    " cuadros quieto";
  if (s.label) out += " «" + std::string(first_chars(*s.label, 28)) + "»";
  return out;
}

}  // namespace sugerencia
}  // namespace quandor_compositor
