// Text content to outlines: white space, per-character positions, chunks and anchors here; font
// matching, fallback and shaping by platform/text; glyph outlines by platform/font.
#include "text_layout.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <type_traits>
#include <variant>

#include "convert.hpp"
#include "platform/font.hpp"
#include "platform/text.hpp"
#include "text.hpp"

namespace platform::svg {

struct FontDatabase::Impl {
  std::mutex mutex;  // one layout at a time: the collection caches as it goes
  text::FontCollection fonts{false};
  std::vector<font::FontData> memory;  // kept to register again over the system set
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::unique_ptr<font::Face>> faces;

  const font::Face* face(const font::FontData& d) {
    auto key = std::pair{d.id(), d.index()};
    auto it = faces.find(key);
    if (it == faces.end()) {
      auto f = font::Face::parse(d.bytes(), static_cast<int>(d.index()));
      it = faces.emplace(key, f ? std::make_unique<font::Face>(std::move(*f)) : nullptr).first;
    }
    return it->second.get();
  }
};

FontDatabase::FontDatabase() : impl_(std::make_unique<Impl>()) {}
FontDatabase::~FontDatabase() = default;

void FontDatabase::load_system_fonts() {
  std::lock_guard lock(impl_->mutex);
  impl_->faces.clear();
  impl_->fonts = text::FontCollection(true);
  for (const auto& d : impl_->memory) impl_->fonts.register_fonts(d);
}

std::vector<std::string> FontDatabase::load_font_data(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(impl_->mutex);
  font::FontData d(std::move(bytes));
  auto names = impl_->fonts.register_fonts(d);
  if (!names.empty()) impl_->memory.push_back(std::move(d));
  return names;
}

namespace {

using geometry::Affine;
using geometry::BezPath;
using geometry::Point;

// Bytes of the UTF-8 sequence at s[i] (1 for a byte that starts none) and its code point.
std::size_t next_char(std::string_view s, std::size_t i, char32_t& c) {
  const auto b = static_cast<unsigned char>(s[i]);
  const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    c = 0xFFFD;
    return 1;
  }
  c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const auto x = static_cast<unsigned char>(s[i + k]);
    if ((x & 0xC0) != 0x80) {
      c = 0xFFFD;
      return 1;
    }
    c = (c << 6) | (x & 0x3F);
  }
  return n;
}

// At most `n` lengths of a list attribute (the rest is never read).
std::vector<Length> leading_lengths(std::string_view v, std::size_t n) {
  std::vector<Length> out;
  std::size_t i = 0;
  while (out.size() < n && i < v.size()) {
    while (i < v.size() && (is_space(v[i]) || v[i] == ',')) ++i;
    const std::size_t from = i;
    while (i < v.size() && !is_space(v[i]) && v[i] != ',') ++i;
    if (i == from) break;
    auto l = parse_length(v.substr(from, i - from));
    if (!l) break;  // a list that does not parse stops where it went wrong
    out.push_back(*l);
  }
  return out;
}

constexpr std::size_t kMaxMarksInARow = 30;

// The baselines a text may align to, as Chromium places them below the alphabetic one: by the
// face's ascent, descent and x-height. text-top and text-bottom stay on the alphabetic
// baseline there.
enum class Baseline : std::uint8_t { Alphabetic, Middle, Central, Hanging, Mathematical, Top, Bottom };

std::optional<Baseline> baseline_of(std::string_view v) {
  static constexpr std::pair<std::string_view, Baseline> names[] = {
      {"middle", Baseline::Middle},          {"central", Baseline::Central},
      {"hanging", Baseline::Hanging},        {"mathematical", Baseline::Mathematical},
      {"text-before-edge", Baseline::Top},   {"before-edge", Baseline::Top},
      {"text-after-edge", Baseline::Bottom}, {"after-edge", Baseline::Bottom},
      {"ideographic", Baseline::Bottom},     {"text-top", Baseline::Alphabetic},
      {"text-bottom", Baseline::Alphabetic}, {"use-script", Baseline::Alphabetic},
      {"no-change", Baseline::Alphabetic},   {"reset-size", Baseline::Alphabetic},
  };
  for (const auto& [n, b] : names)
    if (v == n) return b;
  return std::nullopt;
}

bool baseline_known(std::string_view v) { return baseline_of(v).has_value(); }

// Top to bottom, as Chromium lays it out: each glyph turned a quarter clockwise (the sideways
// setting of horizontal scripts), the middle of its em box on the line. The lines' own order does
// not matter to a single line.
bool vertical_mode(std::string_view v) {
  return v == "tb" || v == "tb-rl" || v == "vertical-rl" || v == "vertical-lr";
}

class Collector {
 public:
  Collector(const Document& doc, std::uint64_t& chars_left, Budget& budget, TextContent& out, TextNotes& notes)
      : doc_(doc), chars_left_(chars_left), budget_(budget), out_(out), notes_(notes) {}

  bool run(std::uint32_t el, const Style& st, const Units& u) {
    walk(el, st, u, false, kNone, 0, 0);
    if (failed_) return false;
    // Trailing white space of the whole text goes, as leading white space went.
    while (!out_.chars.empty() && out_.text.size() > out_.chars.back().byte &&
           out_.text[out_.chars.back().byte] == ' ' && collapsible_.back()) {
      out_.text.resize(out_.chars.back().byte);
      out_.chars.pop_back();
      collapsible_.pop_back();
    }
    // Ancestors first, so that what a tspan says of its own characters wins.
    for (const Range& r : ranges_) {
      const std::uint32_t end = std::min<std::uint32_t>(r.end, static_cast<std::uint32_t>(out_.chars.size()));
      if (r.start >= end) continue;
      const Element& e = doc_[r.el];
      const Units& units = out_.spans[r.span].units;
      auto assign = [&](std::string_view name, Axis axis, auto&& set) {
        auto v = e.attr(name);
        if (!v) return;
        const auto list = leading_lengths(*v, end - r.start);
        for (std::size_t k = 0; k < list.size(); ++k) set(out_.chars[r.start + k], to_px(list[k], units, axis));
      };
      assign("x", Axis::X, [](TextChar& c, double v) { c.x = v; });
      assign("y", Axis::Y, [](TextChar& c, double v) { c.y = v; });
      assign("dx", Axis::X, [](TextChar& c, double v) { c.dx = v; });
      assign("dy", Axis::Y, [](TextChar& c, double v) { c.dy = v; });
      // The last rotation goes on for the element's remaining characters.
      if (auto v = e.attr("rotate")) {
        const auto list = leading_lengths(*v, end - r.start);
        for (std::uint32_t k = 0; !list.empty() && r.start + k < end; ++k)
          out_.chars[r.start + k].rotate = list[std::min<std::size_t>(k, list.size() - 1)].value;
      }
      if (auto v = e.attr("textLength")) {
        auto l = parse_length(trim(*v));
        const double len = l ? to_px(*l, units, Axis::X) : 0;
        const auto adj = e.attr("lengthAdjust");
        if (len > 0 && std::isfinite(len))
          out_.adjust.push_back({r.start, end, len, adj && trim(*adj) == "spacingAndGlyphs"});
      }
    }
    return true;
  }

 private:
  struct Range {
    std::uint32_t el, span, start, end;
  };

  // The characters of an element and of the text content inside it, in order (what a tref
  // stands for); false past the nesting the document allows or the budget.
  bool text_of(std::uint32_t el, std::string& out, std::size_t depth) {
    const Element& e = doc_[el];
    if (depth > limits::kMaxDepth || !budget_.take(e.text.size())) return false;
    std::size_t pos = 0;
    for (std::uint32_t c = e.first_child; c != kNone; c = doc_[c].next_sibling) {
      const std::size_t at = std::clamp<std::size_t>(doc_[c].text_offset, pos, e.text.size());
      out.append(e.text, pos, at - pos);
      pos = at;
      if (!text_of(c, out, depth + 1)) return false;
    }
    out.append(e.text, std::min(pos, e.text.size()));
    return true;
  }

  // The path a textPath names (a path or, as SVG 2 has it, a basic shape), flattened, with its
  // startOffset; false when it names none.
  bool path_of(const Element& tp, const Units& u, TextOnPath& on) {
    auto href = tp.attr("href");
    auto target = href ? doc_.by_href(trim(*href)) : std::nullopt;
    if (!target) return false;
    auto outline = shape_outline(doc_[*target], u);
    if (!outline) return false;
    // The path is followed as its data has it: a transform on it is not applied.
    if (doc_[*target].attr("transform")) note_feature(notes_, "textPath");
    // Fine enough that a glyph's turn follows the curve, not the chords.
    const BezPath flat = outline->flatten(0.005);
    if (!budget_.take<Point>(flat.size()) || !budget_.take<double>(flat.size())) return false;
    Point start{0, 0};
    for (const auto& el : flat.elements()) {
      const bool move = std::holds_alternative<geometry::MoveTo>(el);
      Point q = start;
      if (const auto* m = std::get_if<geometry::MoveTo>(&el)) q = start = m->p;
      else if (const auto* l = std::get_if<geometry::LineTo>(&el)) q = l->p;
      double d = on.along.empty() ? 0 : on.along.back();
      if (!move && !on.points.empty()) d += std::hypot(q.x - on.points.back().x, q.y - on.points.back().y);
      on.points.push_back(q);
      on.along.push_back(d);
    }
    if (on.points.size() < 2 || !(on.along.back() > 0)) return false;
    if (auto v = tp.attr("startOffset"))
      if (auto l = parse_length(trim(*v))) {
        const double off = l->unit == Unit::Percent ? l->value / 100 * on.along.back() : to_px(*l, u, Axis::X);
        if (std::isfinite(off)) on.start_offset = off;
      }
    return true;
  }

  // What an element's style asks of the text that it is not drawn with, named.
  void note_style(const Style& st, std::uint32_t parent) {
    // Vertical writing is laid out for the whole text as its own element declares it.
    if (parent == kNone) root_writing_mode_ = st.writing_mode;
    if (!st.writing_mode.empty() && (st.writing_mode != root_writing_mode_ || !vertical_mode(st.writing_mode)))
      note_feature(notes_, "writing-mode");
    if (!st.dominant_baseline.empty() && !baseline_known(st.dominant_baseline))
      note_feature(notes_, "dominant-baseline");
    if (!st.alignment_baseline.empty()) note_feature(notes_, "alignment-baseline");
  }

  // A textPath of the text itself (element `c`, in span `span` of style `st`): its characters
  // go along the path it names.
  void walk_text_path(std::uint32_t c, const Style& st, const Units& u, bool preserve, std::uint32_t span, double shift,
                      int halves) {
    const Element& child = doc_[c];
    const Style cs = compute_style(child, st);
    if (cs.display_none) return;
    TextOnPath on;
    if (!path_of(child, u, on)) {
      note_feature(notes_, "textPath");
      return;
    }
    // Drawn as the default of each: the left side, glyphs aligned, not stretched.
    const auto side = child.attr("side"), method = child.attr("method");
    if (child.attr("path") || (side && trim(*side) == "right") || (method && trim(*method) == "stretch"))
      note_feature(notes_, "textPath");
    Units cu = u;
    cu.font_size = cs.font_size;
    on.start = static_cast<std::uint32_t>(out_.chars.size());
    walk(c, cs, cu, preserve, span, shift + cs.baseline_shift, halves + cs.baseline_shift_halves);
    shift_ = shift;
    halves_ = halves;
    on.end = static_cast<std::uint32_t>(out_.chars.size());
    if (on.end > on.start) out_.paths.push_back(std::move(on));
  }

  void walk(std::uint32_t el, const Style& st, const Units& u, bool preserve, std::uint32_t parent, double shift,
            int halves) {
    const Element& e = doc_[el];
    note_style(st, parent);
    shift_ = shift;
    halves_ = halves;
    if (auto sp = e.attr("xml:space")) preserve = trim(*sp) == "preserve";
    if (!budget_.take<TextSpan>(1) || !budget_.take<Path>(1)) {
      failed_ = true;
      return;
    }
    const auto span = static_cast<std::uint32_t>(out_.spans.size());
    out_.spans.push_back({st, u, parent});
    const std::size_t range = ranges_.size();
    ranges_.push_back({el, span, static_cast<std::uint32_t>(out_.chars.size()), 0});
    if (e.tag == Tag::Unknown && e.name == "tref") {
      auto href = e.attr("href");
      if (auto target = href ? doc_.by_href(trim(*href)) : std::nullopt) {
        std::string chars;
        if (text_of(*target, chars, 0)) emit(chars, span, preserve);
      }
      ranges_[range].end = static_cast<std::uint32_t>(out_.chars.size());
      return;
    }
    // A child in its own style; this level's shift holds again after it.
    const auto descend = [&](std::uint32_t c, const Element& child) {
      const Style cs = compute_style(child, st);
      if (cs.display_none) return;
      Units cu = u;
      cu.font_size = cs.font_size;
      walk(c, cs, cu, preserve, span, shift + cs.baseline_shift, halves + cs.baseline_shift_halves);
      shift_ = shift;
      halves_ = halves;
    };
    std::size_t pos = 0;
    for (std::uint32_t c = e.first_child; c != kNone && !failed_; c = doc_[c].next_sibling) {
      const Element& child = doc_[c];
      const std::size_t at = std::clamp<std::size_t>(child.text_offset, pos, e.text.size());
      emit(std::string_view(e.text).substr(pos, at - pos), span, preserve);
      pos = at;
      if (child.tag == Tag::Unknown && child.name == "textPath" && parent == kNone && !failed_) {
        walk_text_path(c, st, u, preserve, span, shift, halves);
        continue;
      }
      // A tref stands for the characters of the element it names, in its own style (as
      // rsvg-convert draws it; SVG 2 and Chromium dropped it).
      if (child.tag == Tag::Unknown && child.name == "tref" && !failed_) {
        descend(c, child);
        continue;
      }
      // Only tspans hold text here; whatever else a text contains is not drawn, and named
      // when it would draw.
      if (child.tag != Tag::Tspan || failed_) {
        if (child.tag != Tag::Foreign && child.name != "title" && child.name != "desc" && child.name != "metadata")
          note_feature(notes_, child.name);
        continue;
      }
      descend(c, child);
    }
    if (!failed_) emit(std::string_view(e.text).substr(std::min(pos, e.text.size())), span, preserve);
    ranges_[range].end = static_cast<std::uint32_t>(out_.chars.size());
  }

  void emit(std::string_view s, std::uint32_t span, bool preserve) {
    for (std::size_t i = 0; i < s.size() && !failed_;) {
      char32_t c;
      const std::size_t n = next_char(s, i, c);
      std::string_view bytes = s.substr(i, n);
      i += n;
      // Newlines go (or become spaces where white space is kept), tabs and the other breaks
      // become spaces: a text is one line.
      if (c == '\n' || c == '\r') {
        if (!preserve) continue;
        c = ' ';
      }
      if (c == '\t' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) c = ' ';
      if (c == ' ') {
        if (!preserve && prev_space_) continue;
        bytes = " ";
      }
      // Marks past 30 in a row go, as Unicode's stream-safe text format bounds them: shaping
      // costs the square of a letter's marks.
      if (c >= 0x300 && text::combining_class(c) != 0) {
        if (++marks_ > kMaxMarksInARow) {
          note_feature(notes_, "más de 30 marcas combinantes seguidas");
          continue;
        }
      } else {
        marks_ = 0;
      }
      if (chars_left_ == 0 || !budget_.take<TextChar>(1) || !budget_.take(bytes.size())) {
        failed_ = true;
        return;
      }
      --chars_left_;
      out_.chars.push_back({static_cast<std::uint32_t>(out_.text.size()), span, {}, {}, 0, 0, 0, shift_, halves_});
      collapsible_.push_back(!preserve);
      out_.text += bytes;
      prev_space_ = c == ' ';
    }
  }

  const Document& doc_;
  std::uint64_t& chars_left_;
  Budget& budget_;
  TextContent& out_;
  TextNotes& notes_;
  double shift_ = 0;  // of the element whose characters are being emitted
  int halves_ = 0;
  std::size_t marks_ = 0;  // combining marks in a row just emitted
  std::string root_writing_mode_;
  std::vector<Range> ranges_;
  std::vector<bool> collapsible_;
  bool prev_space_ = true;  // so that leading white space goes
  bool failed_ = false;
};

// Receives a glyph's outline in font units.
class PathSink final : public font::OutlineSink {
 public:
  explicit PathSink(BezPath& p) : p_(p) {}
  void move_to(float x, float y) override { p_.move_to({x, y}); }
  void line_to(float x, float y) override { p_.line_to({x, y}); }
  void quad_to(float cx, float cy, float x, float y) override { p_.quad_to({cx, cy}, {x, y}); }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    p_.curve_to({c1x, c1y}, {c2x, c2y}, {x, y});
  }
  void close() override { p_.close_path(); }

 private:
  BezPath& p_;
};

// Spacing as the layout takes it.
double spacing(double v) { return std::clamp(v, -limits::kMaxFontSize, limits::kMaxFontSize); }

// A family list as the layout takes it: names quoted, so that none reads as a generic family.
std::string quoted_list(const std::vector<std::string>& families) {
  std::string out;
  for (const std::string& f : families) {
    const char q = f.find('"') == std::string::npos ? '"' : '\'';
    if (f.find(q) != std::string::npos) continue;
    if (!out.empty()) out += ", ";
    out += q;
    out += f;
    out += q;
  }
  return out;
}

// The initial family, as rsvg-convert and Chromium have it: fontconfig resolves it to the
// desktop's Times-compatible serif.
constexpr std::string_view kInitialFamily = "Times New Roman";

// textLength: the characters of each element that has one are spread (or, with
// spacingAndGlyphs, stretched) so that from the start of the first to the end of the last they
// take the length asked; what follows in the chunk moves with them. The spacing goes between
// the characters, none after the last, as SVG 2's text layout resolves it.
void stretch_to_lengths(const TextContent& content, const std::vector<text::Cluster>& clusters,
                        const std::vector<std::size_t>& cluster_char, std::vector<double>& dx,
                        std::vector<double>& xscale) {
  const std::size_t n = content.chars.size();
  std::vector<double> cx(n, NAN), cend(n, NAN);
  for (std::size_t ci = 0; ci < clusters.size(); ++ci) {
    const std::size_t ch = cluster_char[ci];
    if (std::isnan(cx[ch])) cx[ch] = clusters[ci].x, cend[ch] = clusters[ci].x + clusters[ci].advance;
  }
  // Characters inside a cluster stand at its end.
  for (std::size_t i = 1; i < n; ++i)
    if (std::isnan(cx[i])) cx[i] = cend[i] = cend[i - 1];
  for (const LengthAdjust& a : content.adjust) {
    const std::size_t from = a.start, to = std::min<std::size_t>(a.end, n);
    if (to <= from || std::isnan(cx[from])) continue;
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t k = from; k < to; ++k) lo = std::min(lo, cx[k]), hi = std::max(hi, cend[k]);
    const double natural = hi - lo;
    if (!(natural > 0)) continue;
    if (a.glyphs) {
      const double f = std::clamp(a.length / natural, 1e-3, 1e3);
      for (std::size_t k = from; k < to; ++k) {
        xscale[k] *= f;
        if (k > from) dx[k] += (f - 1) * (cx[k] - cx[k - 1]);
      }
      if (to < n) dx[to] += (f - 1) * (hi - cx[to - 1]);
    } else if (to - from > 1) {
      const double per = (a.length - natural) / static_cast<double>(to - from - 1);
      for (std::size_t k = from + 1; k < to; ++k) dx[k] += per;
    }
  }
}

// The point at `d` along a textPath's polyline and the direction there (radians); none off
// either end.
std::optional<std::pair<Point, double>> point_along(const TextOnPath& on, double d) {
  if (!(d >= 0) || d > on.along.back()) return std::nullopt;
  auto it = std::upper_bound(on.along.begin(), on.along.end(), d);
  std::size_t i = it == on.along.end() ? on.along.size() - 1 : static_cast<std::size_t>(it - on.along.begin());
  if (i == 0) i = 1;
  while (i > 1 && on.along[i] - on.along[i - 1] <= 0) --i;
  const Point a = on.points[i - 1], b = on.points[i];
  const double len = on.along[i] - on.along[i - 1];
  const double t = len > 0 ? std::clamp((d - on.along[i - 1]) / len, 0.0, 1.0) : 0;
  return std::pair{Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, std::atan2(b.y - a.y, b.x - a.x)};
}

// The same with the direction of the curve around that point: the chord over a pixel either
// side (within its piece of the path), which the flattening's corners do not turn.
std::optional<std::pair<Point, double>> point_and_tangent(const TextOnPath& on, double d) {
  auto at = point_along(on, d);
  if (!at) return at;
  constexpr double kReach = 1.0;
  auto before = point_along(on, std::max(0.0, d - kReach)), after = point_along(on, std::min(on.along.back(), d + kReach));
  if (before && after) {
    const double dx = after->first.x - before->first.x, dy = after->first.y - before->first.y;
    // A chord across a move between pieces of the path is no direction.
    if (std::hypot(dx, dy) > kReach && std::hypot(dx, dy) <= 2 * kReach + 1e-9) at->second = std::atan2(dy, dx);
  }
  return at;
}

constexpr std::size_t kMaxNotes = 32;

// The span's family list resolved through fontconfig, quoted for the layout. A list whose named
// families the machine lacks altogether is noted by its first one.
std::string resolved_family(FontDatabase::Impl& db, const Style& st, TextNotes& notes) {
  const std::string_view css = st.font_family ? std::string_view(*st.font_family) : kInitialFamily;
  const auto families = db.fonts.resolve_families(css, {st.font_weight, st.italic, 1.0f});
  if (st.font_family && !families.empty()) {
    const auto entries = text::parse_family_list(css);
    const auto first = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return !e.generic; });
    const bool named = std::any_of(entries.begin(), entries.end(),
                                   [&](const auto& e) { return !e.generic && iequals(e.name, families.front()); });
    auto& subs = notes.substituted_fonts;
    if (first != entries.end() && !named && subs.size() < kMaxNotes &&
        std::none_of(subs.begin(), subs.end(), [&](const auto& x) { return iequals(x.first, first->name); }))
      subs.emplace_back(first->name, families.front());
  }
  return quoted_list(families);
}

}  // namespace

void note_feature(TextNotes& notes, std::string_view feature) {
  auto& f = notes.features;
  if (f.size() < kMaxNotes && std::find(f.begin(), f.end(), feature) == f.end()) f.emplace_back(feature);
}

bool collect_text(const Document& doc, std::uint32_t el, const Style& st, const Units& u, std::uint64_t& chars_left,
                  Budget& budget, TextContent& out, TextNotes& notes) {
  return Collector(doc, chars_left, budget, out, notes).run(el, st, u);
}

namespace {

// The characters as the line takes them. Characters on a path start a chunk of their own,
// placed along it from its start offset (and shifted across it by their y shifts). Vertical
// text is laid out as horizontal text whose line runs down: positions and shifts trade axes,
// and each glyph is turned as it is placed.
struct LineChars {
  std::vector<TextChar> own;               // where they differ from the content's
  std::vector<std::int32_t> path_of_char;  // the path each is set along (-1: none; empty: no paths)
  bool vertical = false;
};

LineChars line_chars(const TextContent& content) {
  LineChars lc;
  if (!content.paths.empty()) {
    lc.own = content.chars;
    lc.path_of_char.assign(content.chars.size(), -1);
    for (std::size_t p = 0; p < content.paths.size(); ++p) {
      const TextOnPath& on = content.paths[p];
      for (std::uint32_t k = on.start; k < std::min<std::size_t>(on.end, lc.own.size()); ++k) {
        lc.path_of_char[k] = static_cast<std::int32_t>(p);
        lc.own[k].y.reset();
        if (k > on.start) lc.own[k].x.reset();
      }
      if (on.start < lc.own.size()) {
        TextChar& first = lc.own[on.start];
        first.x = first.x.value_or(0) + on.start_offset;
        first.y = 0;
      }
      if (on.end < lc.own.size() && !lc.own[on.end].x) lc.own[on.end].x = 0;
    }
  }
  lc.vertical = !content.spans.empty() && vertical_mode(content.spans[0].style.writing_mode) && content.paths.empty();
  if (lc.vertical) {
    lc.own = content.chars;
    for (TextChar& c : lc.own) {
      std::swap(c.x, c.y);
      std::swap(c.dx, c.dy);
    }
  }
  return lc;
}

// One layout for the whole text, so that a text of many chunks (a position per character)
// costs one shaping; each chunk then takes its own place from its glyphs' positions.
text::Layout shape(FontDatabase::Impl& db, const TextContent& content, const std::vector<TextChar>& chars,
                   TextNotes& notes) {
  const std::size_t n = chars.size();
  text::LayoutBuilder builder(db.fonts, content.text, 1.0f, false);
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && chars[j].span == chars[i].span) ++j;
    const Style& st = content.spans[chars[i].span].style;
    const std::size_t from = chars[i].byte, to = j < n ? chars[j].byte : content.text.size();
    const std::string& family = resolved_family(db, st, notes);
    builder.push(
        [&](text::TextStyle& ts) {
          ts.size = static_cast<float>(std::clamp(st.font_size, 0.0, limits::kMaxFontSize));
          ts.weight = st.font_weight;
          ts.italic = st.italic;
          ts.family = family;
          ts.letter_spacing = static_cast<float>(spacing(st.letter_spacing));
          // Spaced letters are not joined, as CSS asks (and Chromium and Pango do).
          if (ts.letter_spacing != 0) ts.features = "\"liga\" 0, \"clig\" 0";
          ts.word_spacing = static_cast<float>(spacing(st.word_spacing));
        },
        from, to);
    i = j;
  }
  return builder.build();
}

// The text once shaped, as the later stages read it: its characters along the line, the
// layout's clusters with the character each starts and the run that draws it, and each
// character's spacing (dx, textLength's included) and glyph scale.
struct Shaped {
  const TextContent& content;
  const std::vector<TextChar>& chars;
  const LineChars& line;
  const text::Layout& layout;
  const std::vector<text::Cluster>& clusters;
  std::vector<std::size_t> cluster_char;
  std::vector<const text::GlyphRun*> run_of;
  std::vector<double> dx, xscale;
};

Shaped shaped(const TextContent& content, const std::vector<TextChar>& chars, const LineChars& line,
              const text::Layout& layout) {
  const std::size_t n = chars.size();
  const auto& clusters = layout.clusters();
  Shaped sh{content, chars, line, layout, clusters, std::vector<std::size_t>(clusters.size()), {}, {}, {}};
  auto char_of = [&](std::size_t byte) {
    auto it = std::upper_bound(chars.begin(), chars.end(), byte, [](std::size_t v, const TextChar& c) { return v < c.byte; });
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - chars.begin() - 1, 0));
  };
  for (std::size_t ci = 0; ci < clusters.size(); ++ci) sh.cluster_char[ci] = char_of(clusters[ci].start);
  sh.dx.resize(n);
  sh.xscale.assign(n, 1.0);
  for (std::size_t i = 0; i < n; ++i) sh.dx[i] = chars[i].dx;
  if (!content.adjust.empty()) stretch_to_lengths(content, clusters, sh.cluster_char, sh.dx, sh.xscale);
  sh.run_of.assign(clusters.size(), nullptr);
  for (const auto& ln : layout.lines())
    for (const auto& run : ln.runs)
      for (const auto& g : run.glyphs)
        if (g.cluster < clusters.size() && !sh.run_of[g.cluster]) sh.run_of[g.cluster] = &run;
  return sh;
}

// Chunks: each absolute position starts one. A character's shift is the sum of the dx and dy
// up to it within its chunk. Each chunk's extent in the layout is relative to where its first
// cluster stands (`base`); it starts at its own position, or where the previous one ended.
struct Chunks {
  std::vector<std::uint32_t> of;   // each character's
  std::vector<std::size_t> start;  // each chunk's first character
  std::vector<double> sx, sy;      // each character's shift
  std::vector<double> base, lo, hi;
  std::vector<double> origin_x, origin_y;
};

Chunks split_chunks(const Shaped& sh) {
  const std::size_t n = sh.chars.size();
  Chunks k;
  k.of.resize(n);
  k.sx.resize(n);
  k.sy.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || sh.chars[i].x || sh.chars[i].y) k.start.push_back(i);
    k.of[i] = static_cast<std::uint32_t>(k.start.size() - 1);
    const bool first = k.start.back() == i;
    k.sx[i] = (first ? 0 : k.sx[i - 1]) + sh.dx[i];
    k.sy[i] = (first ? 0 : k.sy[i - 1]) + sh.chars[i].dy;
  }
  return k;
}

void measure_chunks(const Shaped& sh, Chunks& k) {
  const std::size_t chunks = k.start.size();
  k.base.assign(chunks, INFINITY);
  k.lo.assign(chunks, INFINITY);
  k.hi.assign(chunks, -INFINITY);
  const auto& clusters = sh.clusters;
  for (std::size_t ci = 0; ci < clusters.size(); ++ci) {
    const std::size_t ch = sh.cluster_char[ci];
    k.base[k.of[ch]] = std::min<double>(k.base[k.of[ch]], clusters[ci].x);
  }
  for (std::size_t ci = 0; ci < clusters.size(); ++ci) {
    const std::size_t ch = sh.cluster_char[ci], c = k.of[ch];
    k.lo[c] = std::min(k.lo[c], clusters[ci].x - k.base[c] + k.sx[ch]);
    k.hi[c] = std::max(k.hi[c], clusters[ci].x + clusters[ci].advance * sh.xscale[ch] - k.base[c] + k.sx[ch]);
  }
}

// The anchor leaves out the spacing after the chunk's last character.
void anchor_chunks(const Shaped& sh, Chunks& k) {
  const std::size_t chunks = k.start.size(), n = sh.chars.size();
  k.origin_x.resize(chunks);
  k.origin_y.resize(chunks);
  Point pen{0, 0};
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::size_t a = k.start[c], b = c + 1 < chunks ? k.start[c + 1] : n;
    if (!std::isfinite(k.base[c])) k.base[c] = k.lo[c] = k.hi[c] = 0;
    const double ink_hi = k.hi[c] - spacing(sh.content.spans[sh.chars[b - 1].span].style.letter_spacing);
    double shift = 0;
    switch (sh.content.spans[sh.chars[a].span].style.text_anchor) {
      case TextAnchor::Start: break;
      case TextAnchor::Middle: shift = -(k.lo[c] + ink_hi) / 2; break;
      case TextAnchor::End: shift = -ink_hi; break;
    }
    k.origin_x[c] = sh.chars[a].x.value_or(pen.x) + shift;
    k.origin_y[c] = sh.chars[a].y.value_or(pen.y);
    pen = {k.origin_x[c] + k.hi[c], k.origin_y[c] + k.sy[b - 1]};
  }
}

// A run's ascent and descent in px, from its face's horizontal header.
std::pair<double, double> run_extent(FontDatabase::Impl& db, const text::GlyphRun* run) {
  const font::Face* face = run && !run->font.empty() ? db.face(run->font) : nullptr;
  if (!face || face->units_per_em() == 0) return {0.8 * (run ? run->font_size : 0), 0.2 * (run ? run->font_size : 0)};
  const auto vm = face->vertical_metrics();
  const double k = run->font_size / static_cast<double>(vm.units_per_em ? vm.units_per_em : face->units_per_em());
  return {vm.ascender * k, -vm.descender * k};
}

// A run's x-height in px: the top of its face's "x" (kept per face in `known`).
using XHeights = std::map<std::pair<std::uint64_t, std::uint32_t>, double>;
double x_height(FontDatabase::Impl& db, XHeights& known, const text::GlyphRun* run) {
  if (!run || run->font.empty()) return 0.0;
  auto key = std::pair{run->font.id(), run->font.index()};
  auto it = known.find(key);
  if (it == known.end()) {
    double top = 0;
    const font::Face* face = db.face(run->font);
    if (face && face->units_per_em() > 0)
      if (auto g = face->glyph(U'x')) {
        BezPath outline;
        PathSink sink(outline);
        if (face->outline(*g, sink))
          if (auto b = outline.bounding_box()) top = b->y1 / face->units_per_em();
      }
    it = known.emplace(key, top).first;
  }
  return it->second * run->font_size;
}

// Each character's baseline-shift in px, sub and super by its own font's height, and its
// dominant baseline.
std::vector<double> baseline_lifts(FontDatabase::Impl& db, const Shaped& sh) {
  const auto& chars = sh.chars;
  std::vector<double> lift(chars.size(), 0);
  for (std::size_t i = 0; i < chars.size(); ++i) lift[i] = chars[i].shift;
  XHeights x_heights;
  for (std::size_t ci = 0; ci < sh.clusters.size(); ++ci) {
    const std::size_t ch = sh.cluster_char[ci];
    const std::string& named = sh.content.spans[chars[ch].span].style.dominant_baseline;
    const Baseline b = named.empty() ? Baseline::Alphabetic : baseline_of(named).value_or(Baseline::Alphabetic);
    if (chars[ch].shift_halves == 0 && b == Baseline::Alphabetic) continue;
    const auto [asc, desc] = run_extent(db, sh.run_of[ci]);
    double down = 0;
    switch (b) {
      case Baseline::Alphabetic: break;
      case Baseline::Middle: down = x_height(db, x_heights, sh.run_of[ci]) / 2; break;
      case Baseline::Central: down = (asc - desc) / 2; break;
      case Baseline::Hanging: down = 0.8 * asc; break;
      case Baseline::Mathematical: down = asc / 2; break;
      case Baseline::Top: down = asc; break;
      case Baseline::Bottom: down = -desc; break;
    }
    lift[ch] = chars[ch].shift + chars[ch].shift_halves * (asc + desc) / 2 - down;
  }
  return lift;
}

// Where a character's glyphs stand: its chunk's origin, its place in the layout and its
// shifts, the baseline-shift up.
struct Pen {
  const Chunks& chunks;
  const std::vector<double>& lift;
  Point operator()(std::size_t ch, double layout_x) const {
    const std::size_t c = chunks.of[ch];
    return Point{chunks.origin_x[c] + (layout_x - chunks.base[c]) + chunks.sx[ch],
                 chunks.origin_y[c] + chunks.sy[ch] - lift[ch]};
  }
};

// Glyphs are placed first and drawn once their count is known, so that each span's outline
// is allocated once at its size.
struct Placed {
  const BezPath* outline;
  Affine m;
  std::uint32_t span;
};

// A glyph's outline in font units, from the cache or read from its face into it; none when
// the budget runs out.
const BezPath* glyph_outline(const font::Face& face, const text::GlyphRun& run, std::uint32_t id, GlyphOutlines& cache,
                             Budget& budget) {
  auto key = std::tuple{run.font.id(), run.font.index() * 2 + (run.synthesis.embolden ? 1u : 0u), id};
  auto it = cache.find(key);
  if (it == cache.end()) {
    BezPath outline;
    PathSink sink(outline);
    // A bold the face lacks: the outline widened by a 24th of the em, as FreeType's
    // renderers fake it.
    const float bold = run.synthesis.embolden ? static_cast<float>(face.units_per_em()) / 24.0f : 0.0f;
    if (!face.outline(id, sink, bold)) outline = BezPath{};
    if (!budget.take<geometry::PathEl>(outline.size())) return nullptr;
    it = cache.emplace(key, std::move(outline)).first;
  }
  return &it->second;
}

// The matrix that sets glyph `g` of cluster `ci` from font units (`em`) into the text's user
// space; none for one on a path that falls off either end.
std::optional<Affine> glyph_matrix(FontDatabase::Impl& db, const Shaped& sh, const Pen& pen, const text::Line& line,
                                   const text::GlyphRun& run, const text::Glyph& g, std::size_t ci, const Affine& em) {
  const auto& clusters = sh.clusters;
  const std::size_t ch = sh.cluster_char[ci];
  const std::vector<double>& xscale = sh.xscale;
  // A glyph turns about its own origin, and textLength's glyph scaling stretches it there.
  const Point at = pen(ch, clusters[ci].x + (g.x - clusters[ci].x) * xscale[ch]);
  Affine m = Affine::translate(at.x, at.y + (g.y - line.baseline));
  const auto& path_of_char = sh.line.path_of_char;
  if (!path_of_char.empty() && path_of_char[ch] >= 0) {
    // On a path: the glyph's middle sits on the path at its distance along it, turned to
    // the path's direction there; one that falls off either end is not drawn.
    const double half = clusters[ci].advance * xscale[ch] / 2;
    const Point start = pen(ch, clusters[ci].x);
    auto where = point_and_tangent(sh.content.paths[static_cast<std::size_t>(path_of_char[ch])], start.x + half);
    if (!where) return std::nullopt;
    m = Affine::translate(where->first.x, where->first.y) * Affine::rotate(where->second) *
        Affine::translate(at.x - start.x - half, at.y + (g.y - line.baseline));
  }
  if (sh.line.vertical) {
    // The line runs through the middle of the em box, the face's ascent and descent
    // scaled to one em between them.
    const auto [asc, desc] = run_extent(db, &run);
    const double centre = asc + desc > 0 ? run.font_size * (asc - desc) / (2 * (asc + desc)) : 0;
    m = Affine::translate(at.y, at.x) * Affine::rotate(M_PI / 2) * Affine::translate(0, (g.y - line.baseline) + centre);
  }
  const TextChar& tc = sh.chars[ch];
  if (tc.rotate != 0) m = m * Affine::rotate(tc.rotate * M_PI / 180.0);
  if (xscale[ch] != 1) m = m * Affine::scale(xscale[ch], 1);
  return m * em;
}

// Every visible glyph placed; none when the budget runs out.
std::optional<std::vector<Placed>> place_glyphs(FontDatabase::Impl& db, const Shaped& sh, const Pen& pen,
                                                GlyphOutlines& cache, Budget& budget) {
  std::vector<Placed> placed;
  for (const auto& line : sh.layout.lines())
    for (const auto& run : line.runs) {
      if (budget.exhausted()) return std::nullopt;
      if (run.font.empty() || run.glyphs.empty()) continue;
      const font::Face* face = db.face(run.font);
      if (!face || face->units_per_em() == 0) continue;
      const double k = run.font_size / static_cast<double>(face->units_per_em());
      // A face without an italic leans by the synthetic skew, the top of each glyph to the right.
      const double lean = run.synthesis.skew != 0 ? std::tan(run.synthesis.skew * M_PI / 180.0) : 0;
      const Affine em{k, 0, lean * k, -k, 0, 0};
      for (const auto& g : run.glyphs) {
        const std::size_t ci = std::min<std::size_t>(g.cluster, sh.clusters.size() - 1);
        const TextChar& tc = sh.chars[sh.cluster_char[ci]];
        if (!sh.content.spans[tc.span].style.visible) continue;
        const BezPath* outline = glyph_outline(*face, run, g.id, cache, budget);
        if (!outline) return std::nullopt;
        if (outline->empty()) continue;
        const std::optional<Affine> m = glyph_matrix(db, sh, pen, line, run, g, ci, em);
        if (!m || !m->is_finite()) continue;
        if (!budget.take<Placed>(1) || !budget.take<geometry::PathEl>(outline->size())) return std::nullopt;
        placed.push_back({outline, *m, tc.span});
      }
    }
  return placed;
}

// Decorations: each character takes the lines its element and the elements around it
// declare, as rectangles along its advance, in its own span's paint (as Chromium and
// rsvg-convert paint them); neighbours on one line merge. Three lists a span: underlines,
// overlines, line-throughs.
struct Bar {
  double x0, x1, y0, y1;
};

std::vector<std::vector<Bar>> decoration_bars(FontDatabase::Impl& db, const Shaped& sh, const Pen& pen, Budget& budget,
                                              TextNotes& notes) {
  const auto& spans = sh.content.spans;
  std::vector<std::vector<Bar>> bars(spans.size() * 3);
  bool decorated = false;
  for (const TextSpan& sp : spans) decorated = decorated || sp.style.text_decoration != 0;
  for (std::size_t ci = 0; decorated && ci < sh.clusters.size(); ++ci) {
    const text::Cluster& cl = sh.clusters[ci];
    const std::size_t ch = sh.cluster_char[ci];
    const text::GlyphRun* run = sh.run_of[ci];
    const std::uint32_t span = sh.chars[ch].span;
    if (!run || !spans[span].style.visible || cl.hard_break) continue;
    std::uint8_t lines = 0;
    for (std::uint32_t d = span; d != kNone; d = spans[d].parent) lines |= spans[d].style.text_decoration;
    if (lines == 0) continue;
    // Lines along a path or down a vertical text are not drawn, and named.
    if (sh.line.vertical || (!sh.line.path_of_char.empty() && sh.line.path_of_char[ch] >= 0)) {
      note_feature(notes, "text-decoration");
      continue;
    }
    const Point at = pen(ch, cl.x);
    const double x1 = at.x + cl.advance * sh.xscale[ch];
    auto bar = [&](int kind, double top, double size) {
      const Bar b{at.x, x1, top, top + size};
      auto& list = bars[span * 3 + kind];
      if (!list.empty() && std::fabs(list.back().x1 - b.x0) < 1e-3 && list.back().y0 == b.y0 && list.back().y1 == b.y1)
        list.back().x1 = b.x1;
      else if (budget.take<Bar>(1))
        list.push_back(b);
    };
    // As Chromium draws them: a tenth of the size thick (a pixel at least); the underline half
    // its thickness below the baseline, the overline on the ascent, the line-through centred a
    // third of the ascent up.
    const double t = std::max(1.0, run->font_size / 10.0), ascent = run_extent(db, run).first;
    if (lines & kUnderline) bar(0, at.y + std::max(1.0, std::ceil(t / 2)), t);
    if (lines & kOverline) bar(1, at.y - ascent - t, t);
    if (lines & kLineThrough) bar(2, at.y - ascent / 3 - t / 2, t);
  }
  return bars;
}

// Each span's placed glyphs as one list of path elements in the text's user space.
std::vector<std::vector<geometry::PathEl>> glyph_elements(std::size_t spans, const std::vector<Placed>& placed) {
  std::vector<std::size_t> sizes(spans, 0);
  for (const Placed& p : placed) sizes[p.span] += p.outline->size();
  std::vector<std::vector<geometry::PathEl>> els(spans);
  for (std::size_t s = 0; s < sizes.size(); ++s) els[s].reserve(sizes[s]);
  for (const Placed& p : placed) {
    auto& dest = els[p.span];
    const std::size_t mark = dest.size();
    bool finite = true;
    auto at = [&](Point q) {
      const Point r = p.m * q;
      finite = finite && r.is_finite();
      return r;
    };
    for (const auto& el : p.outline->elements())
      std::visit(
          [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, geometry::MoveTo>) dest.push_back(geometry::MoveTo{at(e.p)});
            else if constexpr (std::is_same_v<T, geometry::LineTo>) dest.push_back(geometry::LineTo{at(e.p)});
            else if constexpr (std::is_same_v<T, geometry::QuadTo>) dest.push_back(geometry::QuadTo{at(e.p1), at(e.p2)});
            else if constexpr (std::is_same_v<T, geometry::CurveTo>)
              dest.push_back(geometry::CurveTo{at(e.p1), at(e.p2), at(e.p3)});
            else dest.push_back(e);
          },
          el);
    // A glyph placed too far to stay finite is left out, not the text.
    if (!finite) dest.resize(mark);
  }
  return els;
}

// The bars of span `s` of the kinds given as one outline.
std::vector<geometry::PathEl> bar_path(const std::vector<std::vector<Bar>>& bars, std::size_t s,
                                       std::initializer_list<int> kinds) {
  std::vector<geometry::PathEl> d;
  for (int kind : kinds)
    for (const Bar& b : bars[s * 3 + kind]) {
      if (!std::isfinite(b.x0) || !std::isfinite(b.x1) || !std::isfinite(b.y0) || !std::isfinite(b.y1)) continue;
      d.push_back(geometry::MoveTo{{b.x0, b.y0}});
      d.push_back(geometry::LineTo{{b.x1, b.y0}});
      d.push_back(geometry::LineTo{{b.x1, b.y1}});
      d.push_back(geometry::LineTo{{b.x0, b.y1}});
      d.push_back(geometry::ClosePath{});
    }
  return d;
}

// A span's underline and overline go under its glyphs and its line-through over them, each
// an outline of its own so that no fill rule cuts them where they cross the glyphs.
std::vector<SpanOutline> span_outlines(std::vector<std::vector<geometry::PathEl>> els,
                                       const std::vector<std::vector<Bar>>& bars) {
  std::vector<SpanOutline> out;
  for (std::size_t s = 0; s < els.size(); ++s) {
    const auto span = static_cast<std::uint32_t>(s);
    if (auto under = bar_path(bars, s, {0, 1}); !under.empty()) out.push_back({span, BezPath(std::move(under))});
    if (!els[s].empty()) out.push_back({span, BezPath(std::move(els[s]))});
    if (auto through = bar_path(bars, s, {2}); !through.empty()) out.push_back({span, BezPath(std::move(through))});
  }
  return out;
}

}  // namespace

// The stages in order: the characters along the line, one shaping, the chunks and their
// anchors, the baselines, then the glyphs and decorations placed and gathered by span.
std::vector<SpanOutline> lay_out_text(const FontDatabase& fonts, const TextContent& content, Budget& budget,
                                      GlyphOutlines& cache, TextNotes& notes) {
  FontDatabase::Impl& db = fonts.impl();
  std::lock_guard lock(db.mutex);
  const LineChars line = line_chars(content);
  const auto& chars = content.paths.empty() && !line.vertical ? content.chars : line.own;
  if (chars.empty()) return {};
  const text::Layout layout = shape(db, content, chars, notes);
  const Shaped sh = shaped(content, chars, line, layout);
  Chunks chunks = split_chunks(sh);
  measure_chunks(sh, chunks);
  anchor_chunks(sh, chunks);
  const std::vector<double> lift = baseline_lifts(db, sh);
  const Pen pen{chunks, lift};
  auto placed = place_glyphs(db, sh, pen, cache, budget);
  if (!placed) return {};
  const auto bars = decoration_bars(db, sh, pen, budget, notes);
  return span_outlines(glyph_elements(content.spans.size(), *placed), bars);
}

double zero_advance_em(const FontDatabase& fonts, const Style& st) {
  FontDatabase::Impl& db = fonts.impl();
  std::lock_guard lock(db.mutex);
  constexpr float kSize = 100;
  text::LayoutBuilder builder(db.fonts, "0", 1.0f, false);
  // The families the element's text is set in; what they substitute is noted with that text.
  TextNotes unused;
  const std::string family = resolved_family(db, st, unused);
  builder.push(
      [&](text::TextStyle& ts) {
        ts.size = kSize;
        ts.weight = st.font_weight;
        ts.italic = st.italic;
        ts.family = family;
      },
      0, 1);
  const text::Layout layout = builder.build();
  const auto& clusters = layout.clusters();
  if (clusters.empty() || !(clusters[0].advance > 0)) return 0.5;
  return clusters[0].advance / kSize;
}

}  // namespace platform::svg
