// Ranged styles → font runs by fallback → shaping → lines → alignment → glyph runs.
#include "itemize.hpp"
#include "layout_data.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <unordered_map>

namespace platform::text {

// ---- Family lists ----

std::vector<FamilyEntry> parse_family_list(std::string_view css) {
  static constexpr std::pair<std::string_view, GenericFamily> generics[] = {
      {"sans-serif", GenericFamily::SansSerif}, {"serif", GenericFamily::Serif},
      {"monospace", GenericFamily::Monospace},  {"cursive", GenericFamily::Cursive},
      {"fantasy", GenericFamily::Fantasy},      {"system-ui", GenericFamily::SystemUi},
      {"emoji", GenericFamily::Emoji},          {"math", GenericFamily::Math},
  };
  std::vector<FamilyEntry> out;
  std::size_t i = 0, n = css.size();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (i < n) {
    while (i < n && (space(css[i]) || css[i] == ',')) ++i;
    if (i >= n) break;
    if (css[i] == '"' || css[i] == '\'') {
      char q = css[i++];
      std::size_t from = i;
      while (i < n && css[i] != q) ++i;
      std::string name(css.substr(from, i - from));
      if (i < n) ++i;
      while (i < n && css[i] != ',') ++i;  // anything after the quotes up to the comma is dropped
      if (!name.empty()) out.push_back({std::move(name), std::nullopt});
      continue;
    }
    // Unquoted: identifiers separated by white space, joined by single spaces.
    std::string name;
    while (i < n && css[i] != ',') {
      std::size_t from = i;
      while (i < n && css[i] != ',' && !space(css[i])) ++i;
      if (i > from) {
        if (!name.empty()) name += ' ';
        name.append(css.substr(from, i - from));
      }
      while (i < n && space(css[i])) ++i;
    }
    if (name.empty()) continue;
    std::optional<GenericFamily> g;
    std::string lower = ascii_lower(name);
    for (auto [k, v] : generics)
      if (lower == k) g = v;
    out.push_back({std::move(name), g});
  }
  return out;
}

// ---- Builder ----

struct LayoutBuilder::Impl {
  FontCollection* fonts;
  std::string text;
  float scale;
  bool round;
  std::map<std::size_t, TextStyle> segs;  // each style runs to the next key
};

LayoutBuilder::LayoutBuilder(FontCollection& fonts, std::string_view text, float scale, bool round)
    : impl_(std::make_unique<Impl>()) {
  impl_->fonts = &fonts;
  impl_->text = std::string(text);
  impl_->scale = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
  impl_->round = round;
  impl_->segs.emplace(0, TextStyle{});
}
LayoutBuilder::~LayoutBuilder() = default;

void LayoutBuilder::push_default(const Edit& edit) {
  for (auto& [k, s] : impl_->segs) edit(s);
}

void LayoutBuilder::push(const Edit& edit, std::size_t start, std::size_t end) {
  auto& segs = impl_->segs;
  if (start >= end || end > impl_->text.size()) return;
  auto split = [&](std::size_t at) {
    auto it = segs.upper_bound(at);
    --it;
    if (it->first != at) segs.emplace_hint(std::next(it), at, it->second);
  };
  split(start);
  if (end < impl_->text.size()) split(end);
  for (auto it = segs.find(start); it != segs.end() && it->first < end; ++it) edit(it->second);
}

namespace {

float finite_or(float v, float d) { return std::isfinite(v) ? v : d; }

// Sizes past this are treated as this: everything stays finite and glyph counts stay bounded.
constexpr float kMaxSize = 1e6f;

TextStyle sanitize(TextStyle s, float scale) {
  s.size = std::clamp(finite_or(s.size, 0), 0.0f, kMaxSize) * scale;
  s.line_height = std::clamp(finite_or(s.line_height, 1), 0.0f, 1000.0f);
  s.weight = std::clamp(finite_or(s.weight, 400), 1.0f, 1000.0f);
  s.width = std::clamp(finite_or(s.width, 1), 0.5f, 2.0f);
  s.letter_spacing = std::clamp(finite_or(s.letter_spacing, 0), -kMaxSize, kMaxSize) * scale;
  s.word_spacing = std::clamp(finite_or(s.word_spacing, 0), -kMaxSize, kMaxSize) * scale;
  for (Decoration* d : {&s.underline, &s.strikethrough}) {
    if (d->offset && !std::isfinite(*d->offset)) d->offset.reset();
    if (d->size && !std::isfinite(*d->size)) d->size.reset();
    if (d->offset) *d->offset *= scale;
    if (d->size) *d->size *= scale;
  }
  return s;
}

bool ignorable(char32_t c) {
  return c == 0x200D || c == 0x200C || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0020 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

struct FontKey {
  std::uint64_t id;
  std::uint32_t index;
  Synthesis syn;
  bool operator==(const FontKey&) const = default;
};

class FontPicker {
 public:
  FontPicker(FontCollection& fc, const std::vector<TextStyle>& styles) : fc_(fc), styles_(styles) {}

  // Index into fonts(), or -1 when the collection has nothing at all.
  int pick(std::size_t style, std::int32_t script, bool emoji, const CharRec* chars, std::size_t n) {
    const auto& cands = candidates(style, script, emoji);
    const CharRec* base = chars;
    for (std::size_t i = 0; i < n; ++i)
      if (!ignorable(chars[i].c)) {
        base = &chars[i];
        break;
      }
    if (n == 1) {  // most clusters: one answer per style, script and character
      // Fields side by side: character 21 bits, emoji 1, script 10 (ICU has fewer than 1024), style 32.
      std::uint64_t key = (std::uint64_t(style) << 32) | (std::uint64_t(script & 0x3FF) << 22) |
                          (emoji ? 1ull << 21 : 0) | (base->c & 0x1FFFFF);
      auto it = single_.find(key);
      if (it != single_.end()) return it->second;
      int r = choose(cands, style, chars, n, base);
      single_.emplace(key, r);
      return r;
    }
    return choose(cands, style, chars, n, base);
  }
  const std::vector<FontMatch>& fonts() const { return fonts_; }

 private:
  int choose(const std::vector<int>& cands, std::size_t style, const CharRec* chars, std::size_t n, const CharRec* base) {
    for (int f : cands) {
      bool all = true;
      for (std::size_t i = 0; i < n && all; ++i)
        if (!ignorable(chars[i].c) && !fc_.covers(fonts_[f].font, chars[i].c)) all = false;
      if (all) return f;
    }
    for (int f : cands)
      if (fc_.covers(fonts_[f].font, base->c)) return f;
    // By coverage: any face of the collection, in collection order.
    auto cov = coverage_.find(base->c);
    if (cov == coverage_.end()) {
      int found = -1;
      FontAttributes a = attrs(style);
      for (const auto& fam : fc_.family_names()) {
        auto m = fc_.match(fam, a);
        if (m && fc_.covers(m->font, base->c)) {
          found = intern(*m);
          break;
        }
      }
      cov = coverage_.emplace(base->c, found).first;
    }
    if (cov->second >= 0) return cov->second;
    return cands.empty() ? -1 : cands.front();
  }

  FontAttributes attrs(std::size_t style) const {
    const TextStyle& s = styles_[style];
    return {s.weight, s.italic, s.width};
  }

  int intern(const FontMatch& m) {
    FontKey k{m.font.id(), m.font.index(), m.synthesis};
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] == k) return static_cast<int>(i);
    keys_.push_back(k);
    fonts_.push_back(m);
    return static_cast<int>(fonts_.size() - 1);
  }

  const std::vector<int>& candidates(std::size_t style, std::int32_t script, bool emoji) {
    std::uint64_t key = (std::uint64_t(style) << 11) | (std::uint64_t(script & 0x3FF) << 1) | (emoji ? 1 : 0);
    auto it = cands_.find(key);
    if (it != cands_.end()) return it->second;
    std::vector<std::string> names;
    auto add = [&](const std::string& f) {
      if (std::find(names.begin(), names.end(), f) == names.end()) names.push_back(f);
    };
    auto families = family_lists_.find(style);
    if (families == family_lists_.end())
      families = family_lists_.emplace(style, parse_family_list(styles_[style].family)).first;
    for (const auto& e : families->second) {
      if (e.generic) {
        for (auto& f : fc_.generic_families(*e.generic)) add(f);
      } else {
        add(e.name);
      }
    }
    if (emoji)
      for (auto& f : fc_.generic_families(GenericFamily::Emoji)) add(f);
    for (auto& f : fc_.fallback_families(script_tag(script))) add(f);
    for (auto& f : fc_.fallback_families("Zyyy")) add(f);
    if (families->second.empty())
      for (auto& f : fc_.generic_families(GenericFamily::SansSerif)) add(f);
    std::vector<int> out;
    FontAttributes a = attrs(style);
    for (auto& f : names)
      if (auto m = fc_.match(f, a)) out.push_back(intern(*m));
    return cands_.emplace(key, std::move(out)).first->second;
  }

  FontCollection& fc_;
  const std::vector<TextStyle>& styles_;
  std::vector<FontKey> keys_;
  std::vector<FontMatch> fonts_;
  std::unordered_map<std::uint64_t, std::vector<int>> cands_;
  std::unordered_map<std::size_t, std::vector<FamilyEntry>> family_lists_;
  std::unordered_map<std::uint64_t, int> single_;
  std::unordered_map<char32_t, int> coverage_;
};

struct RunRec {
  std::size_t c0, c1;  // clusters
  int font;
  std::size_t style;
  std::uint8_t level;
  std::vector<ShapedPx> glyphs;  // HarfBuzz order (visual)
  std::vector<std::int16_t> coords;
};

std::uint64_t style_hash(const TextStyle& s) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  auto f = [&](float v) { mix(std::bit_cast<std::uint32_t>(v)); };
  f(s.size), f(s.line_height), f(s.weight), f(s.width), f(s.letter_spacing), f(s.word_spacing);
  mix(s.italic), mix(s.underline.enabled), mix(s.strikethrough.enabled), mix(static_cast<std::uint64_t>(s.overflow_wrap));
  mix(s.brush);
  mix(std::hash<std::string>{}(s.family)), mix(std::hash<std::string>{}(s.features)), mix(std::hash<std::string>{}(s.variations));
  return h;
}

bool word_separator(char32_t c) { return c == 0x20 || c == 0xA0 || c == 0x1361 || c == 0x3000; }

// Long runs are shaped in chunks of at most kChunk clusters, cut at a break opportunity when
// there is one: the whole text stays the shaping context, so joining and kerning see across the
// cut, and HarfBuzz's buffers stay small (a megabyte in one buffer spent most of its time
// clearing fresh memory).
constexpr std::size_t kChunk = 4096;

// A stretch of one shaping run on one line, with its bidi level there.
struct Seg {
  std::size_t run, c0, c1;
  std::uint8_t level;
};

// One build's stages and what they hand on: styles → font runs → shaping → lines → alignment
// and glyph runs.
class Armado {
 public:
  Armado(FontCollection& fc, std::shared_ptr<LayoutData> d, const std::string& text,
         const std::map<std::size_t, TextStyle>& segs, float scale)
      : fc_(fc), d_(std::move(d)), text_(text), scale_(scale), round_(false), picker_(fc, d_->styles) {
    estilos(segs);
  }

  Layout construir(const LineOptions& opts, bool round) {
    round_ = round;
    it_ = itemise(text_, true, true);
    d_->rtl = it_.rtl;
    nc_ = it_.clusters.size();
    runs_de_fuente();
    adv_.assign(nc_, 0.0f);
    gbeg_.assign(nc_, 0);
    gend_.assign(nc_, 0);
    for (auto& r : runs_) dar_forma(r);
    run_of_.assign(nc_, 0);
    for (std::size_t ri = 0; ri < runs_.size(); ++ri)
      for (std::size_t ci = runs_[ri].c0; ci < runs_[ri].c1; ++ci) run_of_[ci] = static_cast<std::uint32_t>(ri);
    const bool wrap = opts.max_width && std::isfinite(*opts.max_width);
    const float max_px = wrap ? *opts.max_width * scale_ : 0.0f;
    romper_lineas(wrap, max_px);
    lineas();
    const float align_w = opts.align_width && std::isfinite(*opts.align_width) ? *opts.align_width * scale_
                          : wrap                                                ? max_px
                                                                                : d_->width;
    for (std::size_t li = 0; li < d_->lines.size(); ++li) alinear(li, opts.align, align_w);
    return Layout(std::move(d_));
  }

 private:
  // Styles: equal neighbours merged, equal styles stored once (alternating ranges over a long
  // text would otherwise give one style, and one font lookup, per range).
  void estilos(const std::map<std::size_t, TextStyle>& segs) {
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> style_index;
    for (auto& [at, s] : segs) {
      TextStyle clean = sanitize(s, scale_);
      if (!seg_style_.empty() && d_->styles[seg_style_.back()] == clean) continue;
      auto& bucket = style_index[style_hash(clean)];
      std::size_t idx = d_->styles.size();
      for (std::size_t k : bucket)
        if (d_->styles[k] == clean) idx = k;
      if (idx == d_->styles.size()) {
        bucket.push_back(idx);
        d_->styles.push_back(std::move(clean));
      }
      seg_start_.push_back(at);
      seg_style_.push_back(idx);
    }
  }

  std::size_t style_at(std::size_t byte) const {
    return seg_style_[static_cast<std::size_t>(std::upper_bound(seg_start_.begin(), seg_start_.end(), byte) -
                                               seg_start_.begin()) - 1];
  }

  // Font runs: each cluster's style and font, then maximal runs of one style, font, level and
  // script that no hard break crosses.
  void runs_de_fuente() {
    cl_style_.resize(nc_);
    cl_font_.resize(nc_);
    for (std::size_t i = 0; i < nc_; ++i) {
      const ClusterRec& c = it_.clusters[i];
      cl_style_[i] = static_cast<std::uint32_t>(style_at(c.start));
      cl_font_[i] =
          picker_.pick(cl_style_[i], it_.scripts[c.first_char], c.emoji_cluster, &it_.chars[c.first_char], c.chars);
    }
    for (std::size_t i = 0; i < nc_;) {
      const ClusterRec& c = it_.clusters[i];
      std::size_t j = i + 1;
      std::uint8_t lv = it_.levels[c.first_char];
      std::int32_t sc = it_.scripts[c.first_char];
      while (j < nc_ && cl_style_[j] == cl_style_[i] && cl_font_[j] == cl_font_[i] &&
             it_.levels[it_.clusters[j].first_char] == lv && it_.scripts[it_.clusters[j].first_char] == sc &&
             !it_.clusters[j].hard_break && !c.hard_break)
        ++j;
      runs_.push_back({i, j, cl_font_[i], cl_style_[i], lv, {}, {}});
      i = j;
    }
  }

  std::vector<std::pair<std::size_t, std::size_t>> trozos(const RunRec& r) const {
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    for (std::size_t a = r.c0; a < r.c1;) {
      std::size_t b = std::min(r.c1, a + kChunk);
      if (b < r.c1) {
        std::size_t cut = b;
        while (cut > a + kChunk / 2 && it_.clusters[cut].brk == 0) --cut;
        if (it_.clusters[cut].brk != 0) b = cut;
      }
      chunks.push_back({a, b});
      a = b;
    }
    return chunks;
  }

  // Shaping of one run, and each of its clusters' advance with spacing.
  void dar_forma(RunRec& r) {
    const TextStyle& st = d_->styles[r.style];
    if (r.font < 0 || it_.clusters[r.c0].hard_break) return;
    const FontMatch& fm = picker_.fonts()[static_cast<std::size_t>(r.font)];
    ShapingFace* sf = fc_.impl().shaping_face(fm.font);
    if (!sf) return;
    auto chunks = trozos(r);
    const bool rtl = (r.level & 1) != 0;
    if (rtl) std::reverse(chunks.begin(), chunks.end());  // glyphs go in visual order
    const float k = st.size / sf->upem;
    for (auto [a, b] : chunks) {
      ShapeRequest req;
      req.text = text_;
      req.start = it_.clusters[a].start;
      req.length = it_.clusters[b - 1].end - req.start;
      req.rtl = rtl;
      req.script = script_tag(it_.scripts[it_.clusters[r.c0].first_char]);
      req.features = st.features;
      req.variations = st.variations;
      req.weight = st.weight;
      req.width = st.width;
      req.italic = st.italic ? 1.0f : 0.0f;
      auto glyphs = shape(*sf, req, &r.coords);
      for (auto& g : glyphs) {
        auto pos = std::upper_bound(it_.clusters.begin() + static_cast<std::ptrdiff_t>(a),
                                    it_.clusters.begin() + static_cast<std::ptrdiff_t>(b), g.cluster,
                                    [](std::uint32_t v, const ClusterRec& c) { return v < c.start; });
        std::size_t ci = static_cast<std::size_t>(pos - it_.clusters.begin()) - 1;
        ci = std::clamp(ci, a, b - 1);
        r.glyphs.push_back({g.id, static_cast<std::uint32_t>(ci), g.x_advance * k, g.x_offset * k, g.y_offset * k});
      }
    }
    for (std::size_t gi = 0; gi < r.glyphs.size(); ++gi) {
      std::size_t ci = r.glyphs[gi].cluster;
      if (gend_[ci] == 0) gbeg_[ci] = static_cast<std::uint32_t>(gi);
      gend_[ci] = static_cast<std::uint32_t>(gi + 1);
      adv_[ci] += r.glyphs[gi].advance;
    }
    for (std::size_t ci = r.c0; ci < r.c1; ++ci) {
      adv_[ci] += st.letter_spacing;
      if (word_separator(it_.chars[it_.clusters[ci].first_char].c)) adv_[ci] += st.word_spacing;
    }
  }

  // Line breaking: greedy, at break opportunities; a word wider than the line overflows unless
  // its style breaks anywhere.
  void romper_lineas(bool wrap, float max_px) {
    prefix_.assign(nc_ + 1, 0.0);
    for (std::size_t i = 0; i < nc_; ++i) prefix_[i + 1] = prefix_[i] + adv_[i];
    std::size_t start = 0, i = 0;
    std::size_t last_break = 0;
    while (i < nc_) {
      const ClusterRec& c = it_.clusters[i];
      if (i > start && (c.brk == 2 || it_.clusters[i - 1].hard_break)) {
        line_ranges_.push_back({start, i});
        start = i;
        last_break = start;
        continue;
      }
      if (i > start && c.brk == 1) last_break = i;
      if (wrap && !c.whitespace && i > start && prefix_[i + 1] - prefix_[start] > max_px) {
        if (last_break > start) {
          line_ranges_.push_back({start, last_break});
          start = i = last_break;
          continue;
        }
        if (d_->styles[cl_style_[i]].overflow_wrap == OverflowWrap::Anywhere) {
          line_ranges_.push_back({start, i});
          start = last_break = i;
          continue;
        }
      }
      ++i;
    }
    if (nc_ > 0) line_ranges_.push_back({start, nc_});
    if (nc_ == 0 || it_.trailing_hard_break) line_ranges_.push_back({nc_, nc_});
  }

  // Lines: widths, visual order, metrics.
  void lineas() {
    d_->clusters.resize(nc_);
    for (std::size_t i = 0; i < nc_; ++i) {
      const ClusterRec& c = it_.clusters[i];
      Cluster& o = d_->clusters[i];
      o.start = c.start;
      o.length = c.end - c.start;
      o.emoji = c.emoji;
      o.rtl = (it_.levels[c.first_char] & 1) != 0;
      o.whitespace = c.whitespace;
      o.hard_break = c.hard_break;
      o.advance = adv_[i];
    }
    d_->visual.resize(nc_);
    float width = 0, full = 0;
    for (auto [a, b] : line_ranges_) {
      Line ln;
      ln.cluster_start = a;
      ln.cluster_end = b;
      ln.text_start = a < nc_ ? it_.clusters[a].start : text_.size();
      ln.text_end = b > a ? it_.clusters[b - 1].end : ln.text_start;
      std::size_t t = b;
      while (t > a && it_.clusters[t - 1].whitespace) --t;
      ln.full_width = static_cast<float>(prefix_[b] - prefix_[a]);
      ln.width = static_cast<float>(prefix_[t] - prefix_[a]);
      width = std::max(width, ln.width);
      full = std::max(full, ln.full_width);
      std::vector<Seg> segs = segmentos(a, b, t);
      metricas(ln, segs, a);
      d_->lines.push_back(std::move(ln));
      line_segs_.push_back(std::move(segs));
    }
    d_->width = width;
    d_->full_width = full;
    d_->height = d_->lines.empty() ? 0 : d_->lines.back().top + d_->lines.back().height;
  }

  // The stretches of shaping runs on the line [a, b), reordered by bidi level (rule L2), with the
  // visual order of its clusters. The line's trailing white space [t, b) takes the paragraph's
  // level first (rule L1).
  std::vector<Seg> segmentos(std::size_t a, std::size_t b, std::size_t t) {
    std::vector<Seg> segs;
    const std::uint8_t para_level = d_->rtl ? 1 : 0;
    for (std::size_t i = a; i < b;) {
      std::size_t r = run_of_[i], j = std::min(b, runs_[r].c1);
      if (i < t && j > t) j = t;
      segs.push_back({r, i, j, i >= t ? para_level : runs_[r].level});
      i = j;
    }
    for (std::size_t i = t; i < b; ++i) d_->clusters[i].rtl = para_level != 0;
    std::uint8_t hi = 0, lo_odd = 255;
    for (auto& s : segs) {
      hi = std::max(hi, s.level);
      if (s.level & 1) lo_odd = std::min(lo_odd, s.level);
    }
    for (int lvl = hi; lvl >= lo_odd && lvl > 0; --lvl) {
      for (std::size_t i = 0; i < segs.size();) {
        if (segs[i].level < lvl) {
          ++i;
          continue;
        }
        std::size_t j = i;
        while (j < segs.size() && segs[j].level >= lvl) ++j;
        std::reverse(segs.begin() + static_cast<std::ptrdiff_t>(i), segs.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
      }
    }
    std::size_t v = a;
    for (auto& s : segs) {
      bool rtl = s.level & 1;
      for (std::size_t k = 0; k < s.c1 - s.c0; ++k)
        d_->visual[v++] = static_cast<std::uint32_t>(rtl ? s.c1 - 1 - k : s.c0 + k);
    }
    return segs;
  }

  // Metrics: the tallest run's above and below the baseline; an empty line takes its
  // neighbour's style and font.
  void metricas(Line& ln, const std::vector<Seg>& segs, std::size_t a) {
    float above = 0, below = 0;
    auto account = [&](std::size_t style, int font) {
      const TextStyle& st = d_->styles[style];
      float asc = st.size * 0.8f, desc = st.size * 0.2f;
      if (font >= 0)
        if (ShapingFace* sf = fc_.impl().shaping_face(picker_.fonts()[static_cast<std::size_t>(font)].font)) {
          asc = sf->ascender * st.size / sf->upem;
          desc = sf->descender * st.size / sf->upem;
        }
      float lh = st.size * st.line_height;
      float half = (lh - (asc + desc)) / 2;
      above = std::max(above, asc + half);
      below = std::max(below, desc + half);
      ln.ascent = std::max(ln.ascent, asc);
      ln.descent = std::max(ln.descent, desc);
    };
    if (segs.empty()) {
      std::size_t st = a < nc_ ? cl_style_[a] : (nc_ > 0 ? cl_style_[nc_ - 1] : 0);
      int f = a < nc_ ? cl_font_[a] : (nc_ > 0 ? cl_font_[nc_ - 1] : -1);
      if (f < 0 && nc_ == 0) {
        static const CharRec space{0, 1, U' '};
        f = picker_.pick(st, 0, false, &space, 1);
      }
      account(st, f);
    }
    for (auto& s : segs) account(runs_[s.run].style, runs_[s.run].font);
    if (round_) {
      above = std::round(above);
      below = std::round(below);
    }
    float top = d_->lines.empty() ? 0 : d_->lines.back().top + d_->lines.back().height;
    ln.top = top;
    ln.baseline = top + above;
    ln.height = above + below;
  }

  // Where line li starts within the alignment width, and its spaces widened when justified.
  float sangria(std::size_t li, Alignment align, float align_w) {
    Line& ln = d_->lines[li];
    std::size_t a = ln.cluster_start, b = ln.cluster_end;
    float extra = align_w - ln.width;
    float x = 0;
    bool last_of_paragraph = li + 1 == d_->lines.size() || (b > a && it_.clusters[b - 1].hard_break);
    if (extra > 0) {
      switch (align) {
        case Alignment::Start: x = d_->rtl ? extra : 0; break;
        case Alignment::End: x = d_->rtl ? 0 : extra; break;
        case Alignment::Center: x = extra / 2; break;
        case Alignment::Justify: {
          x = d_->rtl ? extra : 0;
          if (last_of_paragraph) break;
          std::size_t t = b, spaces = 0;
          while (t > a && it_.clusters[t - 1].whitespace) --t;
          for (std::size_t i = a; i < t; ++i)
            if (it_.clusters[i].whitespace) ++spaces;
          if (spaces > 0) {
            const float per_space = extra / static_cast<float>(spaces);
            x = 0;
            for (std::size_t i = a; i < t; ++i)
              if (it_.clusters[i].whitespace) d_->clusters[i].advance += per_space;
          }
          break;
        }
      }
    }
    // Trailing white space of a right-to-left line sits at its visual left, outside the alignment.
    if (d_->rtl) x -= ln.full_width - ln.width;
    return x;
  }

  // Alignment and positions: the line's glyph runs in visual order.
  void alinear(std::size_t li, Alignment align, float align_w) {
    float x = sangria(li, align, align_w);
    Line& ln = d_->lines[li];
    ln.offset = x;
    for (auto& s : line_segs_[li]) ln.runs.push_back(run_de_glifos(s, li, ln.baseline, x));
  }

  // One segment's glyphs placed from pen position x, which it advances; its clusters learn
  // their line and position.
  GlyphRun run_de_glifos(const Seg& s, std::size_t li, float baseline, float& x) {
    RunRec& r = runs_[s.run];
    GlyphRun gr;
    gr.offset = x;
    gr.baseline = baseline;
    gr.style = r.style;
    gr.bidi_level = s.level;
    gr.text_start = it_.clusters[s.c0].start;
    gr.text_end = it_.clusters[s.c1 - 1].end;
    const TextStyle& st = d_->styles[r.style];
    gr.font_size = st.size;
    if (r.font >= 0) {
      const FontMatch& fm = picker_.fonts()[static_cast<std::size_t>(r.font)];
      gr.font = fm.font;
      gr.synthesis = fm.synthesis;
      if (ShapingFace* sf = fc_.impl().shaping_face(fm.font)) {
        float k = st.size / sf->upem;
        gr.underline_offset = sf->underline_offset * k;
        gr.underline_size = sf->underline_size * k;
        gr.strikeout_offset = sf->strikeout_offset * k;
        gr.strikeout_size = sf->strikeout_size * k;
      }
    }
    gr.coords = r.coords;
    bool rtl = s.level & 1;
    for (std::size_t k = 0; k < s.c1 - s.c0; ++k) {
      std::size_t ci = rtl ? s.c1 - 1 - k : s.c0 + k;
      Cluster& cl = d_->clusters[ci];
      cl.line = li;
      cl.x = x;
      float pen = x;
      if (!it_.clusters[ci].hard_break)
        for (std::uint32_t g = gbeg_[ci]; g < gend_[ci]; ++g) {
          const ShapedPx& sg = r.glyphs[g];
          gr.glyphs.push_back({sg.id, pen + sg.x_offset, baseline - sg.y_offset, static_cast<std::uint32_t>(ci)});
          pen += sg.advance;
        }
      x += cl.advance;
    }
    gr.advance = x - gr.offset;
    return gr;
  }

  FontCollection& fc_;
  std::shared_ptr<LayoutData> d_;
  const std::string& text_;
  const float scale_;
  bool round_;
  std::vector<std::size_t> seg_start_, seg_style_;
  FontPicker picker_;
  Itemised it_;
  std::size_t nc_ = 0;
  std::vector<std::uint32_t> cl_style_;  // 32 bits: a text's clusters and styles fit
  std::vector<int> cl_font_;
  std::vector<RunRec> runs_;
  std::vector<float> adv_;
  std::vector<std::uint32_t> gbeg_, gend_;
  std::vector<std::uint32_t> run_of_;
  std::vector<double> prefix_;
  std::vector<std::pair<std::size_t, std::size_t>> line_ranges_;
  std::vector<std::vector<Seg>> line_segs_;
};

}  // namespace

Layout LayoutBuilder::build(const LineOptions& opts) {
  Impl& im = *impl_;
  auto d = std::make_shared<LayoutData>();
  d->text = im.text;
  const std::string& text = d->text;
  return Armado(*im.fonts, std::move(d), text, im.segs, im.scale).construir(opts, im.round);
}

// ---- Layout accessors ----

Layout::Layout() : d_(std::make_shared<LayoutData>()) {}
float Layout::width() const { return d_->width; }
float Layout::full_width() const { return d_->full_width; }
float Layout::height() const { return d_->height; }
const std::vector<Line>& Layout::lines() const { return d_->lines; }
const std::vector<Cluster>& Layout::clusters() const { return d_->clusters; }
const std::vector<TextStyle>& Layout::styles() const { return d_->styles; }
const std::string& Layout::text() const { return d_->text; }
bool Layout::rtl() const { return d_->rtl; }

const LayoutData& layout_data(const Layout& l) { return *l.data(); }

}  // namespace platform::text
