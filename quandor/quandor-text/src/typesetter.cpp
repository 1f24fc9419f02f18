#include "quandor_text/typesetter.hpp"

#include "quandor_text/text.hpp"

#include "platform/font.hpp"
#include "platform/unicode.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_map>

namespace quandor_text {

namespace pt = platform::text;

// ---- Shape cache ----

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 33);
}

std::uint64_t mix_bytes(std::uint64_t h, std::string_view s) {
  h = mix(h, s.size());
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = mix(h, w);
  }
  std::uint64_t w = 0;
  std::memcpy(&w, s.data() + i, s.size() - i);
  return mix(h, w);
}

std::uint64_t fresh_seed() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng();
}

bool same_opt_float(const std::optional<float>& a, const std::optional<float>& b) {
  return a.has_value() == b.has_value() && (!a || bits(*a) == bits(*b));
}

}  // namespace

bool ShapeKey::operator==(const ShapeKey& o) const {
  return text == o.text && same_opt_float(max_width, o.max_width) && bits(size) == bits(o.size) && align == o.align &&
         bits(line_height) == bits(o.line_height) && italic == o.italic && family == o.family &&
         bits(weight) == bits(o.weight) && underline == o.underline && strikethrough == o.strikethrough &&
         bits(letter_spacing) == bits(o.letter_spacing) && bits(word_spacing) == bits(o.word_spacing) &&
         break_anywhere == o.break_anywhere && font_features == o.font_features &&
         font_variations == o.font_variations && bits(stretch) == bits(o.stretch);
}

std::size_t ShapeKeyHash::operator()(const ShapeKey& k) const {
  std::uint64_t h = mix_bytes(seed, k.text);
  h = mix(h, k.max_width ? (1ull << 32) | bits(*k.max_width) : 0);
  h = mix(h, bits(k.size));
  h = mix(h, k.align);
  h = mix(h, bits(k.line_height));
  h = mix(h, k.italic);
  h = k.family ? mix_bytes(mix(h, 1), *k.family) : mix(h, 0);
  h = mix(h, bits(k.weight));
  h = mix(h, (k.underline ? 1 : 0) | (k.strikethrough ? 2 : 0) | (k.break_anywhere ? 4 : 0));
  h = mix(h, (std::uint64_t(bits(k.letter_spacing)) << 32) | bits(k.word_spacing));
  h = mix_bytes(h, k.font_features);
  h = mix_bytes(h, k.font_variations);
  h = mix(h, bits(k.stretch));
  return static_cast<std::size_t>(h);
}

struct ShapeCache::Impl {
  struct Entrada {
    PlainLayout layout;
    std::uint64_t cuadro = 0;  // the last frame that used it
  };
  using Map = std::unordered_map<ShapeKey, Entrada, ShapeKeyHash>;
  Map current{16, ShapeKeyHash{fresh_seed()}};
  Map previous{16, ShapeKeyHash{fresh_seed()}};
  std::uint64_t cuadro = 0;
  // Entries used since this frame are kept by rotations; none before the first mark.
  std::uint64_t protected_from = std::numeric_limits<std::uint64_t>::max();

  // The current generation becomes the previous one, with what the old previous one holds of
  // the last two frames (within the limits); the current one starts empty with a fresh seed.
  void rotar() {
    std::size_t n = 0, bytes = 0;
    for (const auto& [k, e] : current)
      if (e.cuadro >= protected_from) ++n, bytes += k.text.size();
    for (auto it = previous.begin(); it != previous.end();) {
      const bool guardar = it->second.cuadro >= protected_from && n < frame_limit &&
                           bytes + it->first.text.size() <= byte_limit;
      if (guardar) {
        ++n;
        bytes += it->first.text.size();
        ++it;
      } else {
        it = previous.erase(it);
      }
    }
    // The smaller map moves into the larger one, node by node: merge() may keep a node's
    // cached hash, which the other map's seed does not give.
    auto mover = [](Map& de, Map& a) {
      while (!de.empty()) a.insert(de.extract(de.begin()));
    };
    if (previous.size() > current.size()) {
      mover(current, previous);
    } else {
      mover(previous, current);
      previous = std::move(current);
    }
    current = Map(16, ShapeKeyHash{fresh_seed()});
  }
};

ShapeCache::ShapeCache() : impl_(std::make_unique<Impl>()) {}
ShapeCache::~ShapeCache() = default;
ShapeCache::ShapeCache(ShapeCache&&) noexcept = default;
ShapeCache& ShapeCache::operator=(ShapeCache&&) noexcept = default;

const PlainLayout* ShapeCache::find_current(const ShapeKey& k) const {
  if (impl_->current.empty()) return nullptr;
  auto it = impl_->current.find(k);
  return it == impl_->current.end() ? nullptr : &it->second.layout;
}

const PlainLayout* ShapeCache::promote(const ShapeKey& k) {
  auto node = impl_->previous.extract(k);
  if (node.empty()) return nullptr;
  auto [it, ok, nh] = impl_->current.insert(std::move(node));
  return &it->second.layout;
}

const PlainLayout* ShapeCache::use(const ShapeKey& k) {
  auto it = impl_->current.empty() ? impl_->current.end() : impl_->current.find(k);
  if (it == impl_->current.end()) {
    auto node = impl_->previous.extract(k);
    if (node.empty()) return nullptr;
    it = impl_->current.insert(std::move(node)).position;
  }
  it->second.cuadro = impl_->cuadro;
  return &it->second.layout;
}

void ShapeCache::insert(ShapeKey k, PlainLayout l) {
  if (impl_->current.size() >= capacity) impl_->rotar();
  impl_->current.insert_or_assign(std::move(k), Impl::Entrada{std::move(l), impl_->cuadro});
}

void ShapeCache::clear() {
  impl_->current.clear();
  impl_->previous.clear();
}

void ShapeCache::new_frame() {
  impl_->protected_from = impl_->cuadro;
  ++impl_->cuadro;
}

std::size_t ShapeCache::current_size() const { return impl_->current.size(); }
std::size_t ShapeCache::previous_size() const { return impl_->previous.size(); }
bool ShapeCache::in_previous(const ShapeKey& k) const { return impl_->previous.count(k) != 0; }

// ---- Typesetter ----

const RunBrush& BrushedLayout::brush_of(const pt::GlyphRun& run) const {
  static const RunBrush black{};
  std::uint64_t i = layout.styles()[run.style].brush;
  return i < brushes.size() ? brushes[i] : black;
}

std::string Typesetter::stack_monospace(const std::vector<std::string>& families) {
  std::vector<std::string> nerd;
  for (auto& f : families)
    if (f.find("Nerd Font") != std::string::npos) nerd.push_back(f);
  if (nerd.empty()) return "Liberation Mono";
  auto ends = [](const std::string& s, std::string_view suf) {
    return s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0;
  };
  auto rank = [&](const std::string& s) { return ends(s, "Nerd Font Mono") ? 0 : ends(s, "Nerd Font") ? 1 : 2; };
  std::sort(nerd.begin(), nerd.end(), [&](const std::string& a, const std::string& b) {
    return std::pair(rank(a), std::string_view(a)) < std::pair(rank(b), std::string_view(b));
  });
  return "Liberation Mono, " + nerd.front();
}

Typesetter::Typesetter() : fonts_(true) {
  using platform::font::FontData;
  auto inter = fonts_.register_fonts(FontData::from_static(platform::font::inter_regular()));
  if (!inter.empty()) fonts_.prepend_generic(pt::GenericFamily::SansSerif, inter.front());
  auto dejavu = fonts_.register_fonts(FontData::from_static(platform::font::dejavu_sans()));
  if (!dejavu.empty()) fonts_.append_fallback("Zyyy", dejavu.front());
  // Behind DejaVu: the symbols neither has (the OCR marks, technical and arrow symbols, emoji
  // in outline), so the program's own texts never depend on what fonts the system has.
  auto symbola = fonts_.register_fonts(FontData::from_static(platform::font::symbola()));
  if (!symbola.empty()) fonts_.append_fallback("Zyyy", symbola.front());
  fonts_.register_fonts(FontData::from_static(platform::font::liberation_mono()));
  fonts_.register_fonts(FontData::from_static(platform::font::liberation_mono_bold()));
  mono_ = stack_monospace(fonts_.family_names());
}

std::string Typesetter::family_for(const std::string& family) const {
  return family == "Liberation Mono" ? mono_ : family;
}

namespace {

pt::Alignment alignment(std::uint8_t code) {
  switch (code) {
    case 1: return pt::Alignment::Center;
    case 2: return pt::Alignment::End;
    case 3: return pt::Alignment::Justify;
    default: return pt::Alignment::Start;
  }
}

pt::LineOptions line_options(std::optional<float> max_width, std::uint8_t align) {
  pt::LineOptions o;
  o.max_width = max_width;
  o.align = alignment(align);
  return o;
}

}  // namespace

PlainLayout Typesetter::layout(std::string_view text, float size, std::optional<float> max_width, std::uint8_t align,
                               float line_height, bool italic, const std::optional<std::string>& family, float weight,
                               bool underline, bool strikethrough, float letter_spacing, float word_spacing) {
  return layout_inner(text, size, max_width, align, line_height, italic, family, weight, underline, strikethrough,
                      letter_spacing, word_spacing, false, {}, {}, 100.0f);
}

PlainLayout Typesetter::layout_inner(std::string_view text, float size, std::optional<float> max_width,
                                     std::uint8_t align, float line_height, bool italic,
                                     const std::optional<std::string>& family, float weight, bool underline,
                                     bool strikethrough, float letter_spacing, float word_spacing,
                                     bool break_anywhere, std::string_view font_features,
                                     std::string_view font_variations, float stretch) {
  ShapeKey key{std::string(text), max_width,      size,         align,
               line_height,       italic,         family,       weight,
               underline,         strikethrough,  letter_spacing, word_spacing,
               break_anywhere,    std::string(font_features), std::string(font_variations), stretch};
  if (const PlainLayout* hit = cache_.use(key)) return *hit;

  ++cache_.misses;
  pt::LayoutBuilder b(fonts_, text, 1.0f, true);
  std::string fam = family ? family_for(*family) : std::string();
  b.push_default([&](pt::TextStyle& s) {
    s.size = size;
    s.line_height = line_height;
    s.weight = weight;
    if (italic) s.italic = true;
    if (family) s.family = fam;
    if (underline) s.underline.enabled = true;
    if (strikethrough) s.strikethrough.enabled = true;
    if (letter_spacing != 0) s.letter_spacing = letter_spacing;
    if (word_spacing != 0) s.word_spacing = word_spacing;
    if (break_anywhere) s.overflow_wrap = pt::OverflowWrap::Anywhere;
    if (!font_features.empty()) s.features = std::string(font_features);
    if (!font_variations.empty()) s.variations = std::string(font_variations);
    if (std::fabs(stretch - 100.0f) > 0.01f) s.width = stretch / 100.0f;
  });
  empujar_familia_emoji(b, text);
  PlainLayout l = b.build(line_options(max_width, align));
  cache_.insert(std::move(key), l);
  return l;
}

PlainLayout Typesetter::layout_clamped(std::string_view text, float size, std::optional<float> max_width,
                                       std::uint8_t align, float line_height, bool italic,
                                       const std::optional<std::string>& family, float weight,
                                       std::optional<std::uint32_t> max_lines, bool ellipsis, bool underline,
                                       bool strikethrough, float letter_spacing, float word_spacing,
                                       bool break_anywhere, std::string_view font_features,
                                       std::string_view font_variations, float stretch) {
  auto inner = [&](std::string_view t) {
    return layout_inner(t, size, max_width, align, line_height, italic, family, weight, underline, strikethrough,
                        letter_spacing, word_spacing, break_anywhere, font_features, font_variations, stretch);
  };
  PlainLayout full = inner(text);
  if (!max_lines || *max_lines == 0 || full.lines().size() <= *max_lines) return full;

  std::size_t cut = std::min(full.lines()[*max_lines - 1].text_end, text.size());
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  auto trim_end = [](std::string_view s) {
    std::string_view t = platform::unicode::trim(s);
    // trim() also drops leading white space: keep it, only the end goes.
    return t.empty() ? s.substr(0, 0) : s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
  };
  std::string_view kept = trim_end(text.substr(0, cut));
  if (!ellipsis) return inner(kept);
  for (;;) {
    std::string trial = std::string(kept) + "\u2026";
    PlainLayout l = inner(trial);
    if (kept.empty() || l.lines().size() <= *max_lines) return l;
    // Drop the last character, then the white space before it.
    std::size_t end = kept.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) --end;
    kept = trim_end(kept.substr(0, end));
  }
}

BrushedLayout Typesetter::layout_spans(std::string_view text, float size, RunBrush default_color, float weight,
                                       float line_height, bool italic, const std::optional<std::string>& family,
                                       bool underline, bool strikethrough, const std::vector<TextSpan>& spans,
                                       std::optional<float> max_width, std::uint8_t align) {
  BrushedLayout out;
  out.brushes.push_back(default_color);
  pt::LayoutBuilder b(fonts_, text, 1.0f, true);
  std::string fam = family ? family_for(*family) : std::string();
  b.push_default([&](pt::TextStyle& s) {
    s.size = size;
    s.line_height = line_height;
    s.weight = weight;
    if (italic) s.italic = true;
    if (family) s.family = fam;
    s.brush = 0;
    if (underline) s.underline.enabled = true;
    if (strikethrough) s.strikethrough.enabled = true;
  });
  for (const TextSpan& sp : spans) {
    if (!(sp.start < sp.end && sp.end <= text.size())) continue;
    std::uint64_t brush = 0;
    if (sp.color) {
      brush = out.brushes.size();
      out.brushes.push_back(*sp.color);
    }
    b.push(
        [&](pt::TextStyle& s) {
          if (sp.size) s.size = *sp.size;
          if (sp.weight) s.weight = *sp.weight;
          if (sp.italic) s.italic = *sp.italic;
          if (sp.family) s.family = *sp.family;  // as given: no monospace substitution
          if (sp.color) s.brush = brush;
          if (sp.underline) s.underline.enabled = *sp.underline;
          if (sp.strikethrough) s.strikethrough.enabled = *sp.strikethrough;
        },
        sp.start, sp.end);
  }
  empujar_familia_emoji(b, text);
  out.layout = b.build(line_options(max_width, align));
  return out;
}

BrushedLayout Typesetter::layout_runs(std::string_view text, float size, RunBrush default_color,
                                      const std::vector<std::tuple<std::size_t, std::size_t, RunBrush>>& runs,
                                      std::uint8_t align, float line_height, float weight, bool underline,
                                      bool strikethrough, const std::optional<std::string>& family) {
  BrushedLayout out;
  out.brushes.push_back(default_color);
  pt::LayoutBuilder b(fonts_, text, 1.0f, true);
  std::string fam = family ? family_for(*family) : std::string();
  b.push_default([&](pt::TextStyle& s) {
    if (family) s.family = fam;
    s.size = size;
    s.line_height = line_height;
    s.weight = weight;
    s.brush = 0;
    if (underline) s.underline.enabled = true;
    if (strikethrough) s.strikethrough.enabled = true;
  });
  for (const auto& [start, end, color] : runs) {
    if (!(start < end && end <= text.size())) continue;
    std::uint64_t brush = out.brushes.size();
    out.brushes.push_back(color);
    b.push([&](pt::TextStyle& s) { s.brush = brush; }, start, end);
  }
  empujar_familia_emoji(b, text);
  out.layout = b.build(line_options(std::nullopt, align));
  return out;
}

bool Typesetter::hay_familia(std::string_view name) const {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& f : fonts_.family_names())
    if (f.size() == name.size() && std::equal(f.begin(), f.end(), name.begin(), [&](char a, char b) { return fold(a) == fold(b); }))
      return true;
  return false;
}

std::vector<std::string> Typesetter::familias_disponibles() const {
  auto names = fonts_.family_names();
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool Typesetter::hay_fuente_de_emoji() const { return !fonts_.generic_families(pt::GenericFamily::Emoji).empty(); }

pt::FontCollection& Typesetter::font_context_mut() {
  cache_.clear();
  return fonts_;
}

}  // namespace quandor_text
