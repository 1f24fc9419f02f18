#include "quandor_raster/huella.hpp"

#include "hasher.hpp"

#include <bit>
#include <cstring>

namespace quandor_raster::huella {

namespace {

using namespace platform::scene;

using detalle::Hasher;

void bytes(Hasher& h, const std::vector<std::uint8_t>& v) {
  h.word(v.size());
  std::size_t i = 0;
  for (; i + 8 <= v.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, v.data() + i, 8);
    h.word(w);
  }
  if (v.size() > i) {
    std::uint64_t tail = 0;
    std::memcpy(&tail, v.data() + i, v.size() - i);
    h.word(tail);
  }
}

void words(Hasher& h, const std::vector<std::uint32_t>& v) {
  h.word(v.size());
  for (std::uint32_t w : v) h.word(w);
}

void transform(Hasher& h, const Transform& t) {
  for (float v : t.m) h.f32(v);
}

void transforms(Hasher& h, const std::vector<Transform>& v) {
  h.word(v.size());
  for (const Transform& t : v) transform(h, t);
}

void styles(Hasher& h, const std::vector<Style>& v) {
  h.word(v.size());
  for (const Style& s : v) h.word(std::uint64_t{s.w[0]} << 32 | s.w[1]);
}

void resources(Hasher& h, const Resources& r) {
  h.word(r.patches.size());
  for (const Patch& p : r.patches) {
    h.word(std::uint64_t(p.kind) << 32 | p.draw_data_offset);
    h.word(p.id);
    h.word(std::uint64_t{p.begin} << 32 | p.end);
  }
  h.word(r.color_stops.size());
  for (const ColorStop& s : r.color_stops) {
    h.f32(s.offset);
    h.f32(s.color.r), h.f32(s.color.g), h.f32(s.color.b), h.f32(s.color.a);
  }
  h.word(r.glyphs.size());
  for (const Glyph& g : r.glyphs) {
    h.word(g.id);
    h.word(std::uint64_t{std::bit_cast<std::uint32_t>(g.x)} << 32 | std::bit_cast<std::uint32_t>(g.y));
  }
  h.word(r.glyph_runs.size());
  for (const GlyphRunEntry& g : r.glyph_runs) {
    h.word(g.font_id);
    h.word(g.font_index);
    transform(h, g.transform);
    h.word(g.glyph_transform.has_value());
    if (g.glyph_transform) transform(h, *g.glyph_transform);
    h.f32(g.font_size);
    h.word(g.hint);
    h.word(std::uint64_t{g.style.w[0]} << 32 | g.style.w[1]);
    h.word(g.coords_end - g.coords_begin);
    for (std::uint32_t i = g.coords_begin; i < g.coords_end && i < r.normalized_coords.size(); ++i)
      h.word(std::uint16_t(r.normalized_coords[i]));
    h.word(std::uint64_t{g.glyphs_begin} << 32 | g.glyphs_end);
  }
}

}  // namespace

std::optional<std::uint64_t> huella_escena(const Scene& scene) {
  const Encoding& e = scene.encoding();
  Hasher h;
  bytes(h, e.path_tags);
  words(h, e.path_data);
  words(h, e.draw_tags);
  words(h, e.draw_data);
  transforms(h, e.transforms);
  styles(h, e.styles);
  resources(h, e.resources);
  const Counters& c = e.counters;
  for (std::uint32_t v : {c.paths, c.path_segments, c.clips, c.open_clips, c.flags}) h.word(v);
  return h.finish();
}

std::array<std::pair<std::string_view, std::uint64_t>, 6> huella_por_tramo(const Scene& scene) {
  const Encoding& e = scene.encoding();
  // An empty stream gives the hash of nothing.
  auto one = [](bool empty, auto&& feed) {
    Hasher h;
    if (!empty) feed(h);
    return h.finish();
  };
  const Resources& r = e.resources;
  const bool no_resources = r.patches.empty() && r.color_stops.empty() && r.glyphs.empty() && r.glyph_runs.empty();
  return {{
      {"path_tags", one(e.path_tags.empty(), [&](Hasher& h) { bytes(h, e.path_tags); })},
      {"path_data", one(e.path_data.empty(), [&](Hasher& h) { words(h, e.path_data); })},
      {"draw_tags", one(e.draw_tags.empty(), [&](Hasher& h) { words(h, e.draw_tags); })},
      {"draw_data", one(e.draw_data.empty(), [&](Hasher& h) { words(h, e.draw_data); })},
      {"transforms", one(e.transforms.empty(), [&](Hasher& h) { transforms(h, e.transforms); })},
      {"resources", one(no_resources, [&](Hasher& h) { resources(h, e.resources); })},
  }};
}

std::vector<float> coords_de_paths(const Scene& scene) {
  const auto& d = scene.encoding().path_data;
  std::vector<float> out;
  out.reserve(d.size());
  for (std::uint32_t w : d) out.push_back(std::bit_cast<float>(w));
  return out;
}

}  // namespace quandor_raster::huella
