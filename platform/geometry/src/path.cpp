#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <numbers>

#include "platform/geometry.hpp"
#include "platform/numeric.hpp"

namespace platform::geometry {

namespace {

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

// Index of the MoveTo that starts the subpath holding element i, or none.
std::optional<std::size_t> subpath_start(const std::vector<PathEl>& els, std::size_t i) {
  for (std::size_t k = i + 1; k-- > 0;)
    if (std::holds_alternative<MoveTo>(els[k])) return k;
  return std::nullopt;
}

}  // namespace

void BezPath::ensure_subpath() {
  if (!els_.empty() && !std::holds_alternative<ClosePath>(els_.back())) return;
  Point start{};
  if (!els_.empty())
    if (auto k = subpath_start(els_, els_.size() - 1)) start = std::get<MoveTo>(els_[*k]).p;
  els_.push_back(MoveTo{start});
}

void BezPath::move_to(Point p) { els_.push_back(MoveTo{p}); }

void BezPath::line_to(Point p) {
  ensure_subpath();
  els_.push_back(LineTo{p});
}

void BezPath::quad_to(Point p1, Point p2) {
  ensure_subpath();
  els_.push_back(QuadTo{p1, p2});
}

void BezPath::curve_to(Point p1, Point p2, Point p3) {
  ensure_subpath();
  els_.push_back(CurveTo{p1, p2, p3});
}

void BezPath::close_path() {
  // A second close in a row has nothing left to close.
  if (els_.empty() || std::holds_alternative<ClosePath>(els_.back())) return;
  els_.push_back(ClosePath{});
}

void BezPath::push(const PathEl& el) {
  std::visit(overloaded{[&](const MoveTo& m) { move_to(m.p); },
                        [&](const LineTo& l) { line_to(l.p); },
                        [&](const QuadTo& q) { quad_to(q.p1, q.p2); },
                        [&](const CurveTo& c) { curve_to(c.p1, c.p2, c.p3); },
                        [&](const ClosePath&) { close_path(); }},
             el);
}

std::optional<Point> BezPath::current_point() const {
  if (els_.empty()) return std::nullopt;
  return std::visit(overloaded{[](const MoveTo& m) -> std::optional<Point> { return m.p; },
                               [](const LineTo& l) -> std::optional<Point> { return l.p; },
                               [](const QuadTo& q) -> std::optional<Point> { return q.p2; },
                               [](const CurveTo& c) -> std::optional<Point> { return c.p3; },
                               [&](const ClosePath&) -> std::optional<Point> {
                                 auto k = subpath_start(els_, els_.size() - 1);
                                 if (!k) return std::nullopt;
                                 return std::get<MoveTo>(els_[*k]).p;
                               }},
                    els_.back());
}

void BezPath::arc_to(Vec2 radii, double x_rotation_degrees, bool large_arc, bool sweep, Point to) {
  const Point from = current_point().value_or(Point{});
  if (from == to) return;
  double rx = std::abs(radii.x), ry = std::abs(radii.y);
  if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry) || !from.is_finite() ||
      !to.is_finite() || !std::isfinite(x_rotation_degrees)) {
    line_to(to);
    return;
  }
  // Endpoint to centre parameterisation, as the SVG implementation notes give it.
  const double phi = std::fmod(x_rotation_degrees, 360.0) * std::numbers::pi / 180.0;
  const double cphi = std::cos(phi), sphi = std::sin(phi);
  const double hx = (from.x - to.x) / 2, hy = (from.y - to.y) / 2;
  const double x1 = cphi * hx + sphi * hy;
  const double y1 = -sphi * hx + cphi * hy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double num = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
  const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  if (large_arc == sweep) coef = -coef;
  const double cxp = coef * rx * y1 / ry;
  const double cyp = -coef * ry * x1 / rx;
  const double cx = cphi * cxp - sphi * cyp + (from.x + to.x) / 2;
  const double cy = sphi * cxp + cphi * cyp + (from.y + to.y) / 2;

  const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
  const double vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
  const double theta1 = std::atan2(uy, ux);
  double dtheta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
  if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
  if (!std::isfinite(dtheta) || !std::isfinite(cx) || !std::isfinite(cy)) {
    line_to(to);
    return;
  }

  const int n = std::clamp(numeric::saturar<int>(std::ceil(std::abs(dtheta) / (std::numbers::pi / 2) - 1e-7)), 1, 4);
  const double step = dtheta / n;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  // Point and derivative on the ellipse at angle t.
  auto at = [&](double t) {
    const double ct = std::cos(t), st = std::sin(t);
    return Point{cx + rx * ct * cphi - ry * st * sphi, cy + rx * ct * sphi + ry * st * cphi};
  };
  auto deriv = [&](double t) {
    const double ct = std::cos(t), st = std::sin(t);
    return Vec2{-rx * st * cphi - ry * ct * sphi, -rx * st * sphi + ry * ct * cphi};
  };
  double t0 = theta1;
  Point p0 = from;
  for (int i = 0; i < n; ++i) {
    const double t1 = t0 + step;
    // The last piece ends exactly on the requested point, not on a recomputed one.
    const Point p3 = i + 1 == n ? to : at(t1);
    curve_to(p0 + deriv(t0) * k, p3 - deriv(t1) * k, p3);
    t0 = t1;
    p0 = p3;
  }
}

void BezPath::apply(Affine m) {
  for (auto& el : els_)
    std::visit(overloaded{[&](MoveTo& e) { e.p = m * e.p; }, [&](LineTo& e) { e.p = m * e.p; },
                          [&](QuadTo& e) { e.p1 = m * e.p1; e.p2 = m * e.p2; },
                          [&](CurveTo& e) { e.p1 = m * e.p1; e.p2 = m * e.p2; e.p3 = m * e.p3; },
                          [](ClosePath&) {}},
               el);
}

BezPath BezPath::transformed(Affine m) const {
  BezPath r = *this;
  r.apply(m);
  return r;
}

bool BezPath::is_finite() const {
  for (const auto& el : els_) {
    const bool ok = std::visit(
        overloaded{[](const MoveTo& e) { return e.p.is_finite(); }, [](const LineTo& e) { return e.p.is_finite(); },
                   [](const QuadTo& e) { return e.p1.is_finite() && e.p2.is_finite(); },
                   [](const CurveTo& e) { return e.p1.is_finite() && e.p2.is_finite() && e.p3.is_finite(); },
                   [](const ClosePath&) { return true; }},
        el);
    if (!ok) return false;
  }
  return true;
}

std::optional<Rect> BezPath::control_box() const {
  std::optional<Rect> box;
  auto add = [&](Point p) { box = box ? box->union_with(p) : Rect{p.x, p.y, p.x, p.y}; };
  for (const auto& el : els_)
    std::visit(overloaded{[&](const MoveTo& e) { add(e.p); }, [&](const LineTo& e) { add(e.p); },
                          [&](const QuadTo& e) { add(e.p1); add(e.p2); },
                          [&](const CurveTo& e) { add(e.p1); add(e.p2); add(e.p3); },
                          [](const ClosePath&) {}},
               el);
  return box;
}

std::optional<Rect> BezPath::bounding_box() const {
  std::optional<Rect> box;
  auto add = [&](Rect r) { box = box ? box->union_with(r) : r; };
  Point cur{};
  for (const auto& el : els_)
    std::visit(overloaded{[&](const MoveTo& e) { add({e.p.x, e.p.y, e.p.x, e.p.y}); cur = e.p; },
                          [&](const LineTo& e) { add(Rect::from_points(cur, e.p)); cur = e.p; },
                          [&](const QuadTo& e) { add(QuadBez{cur, e.p1, e.p2}.bounding_box()); cur = e.p2; },
                          [&](const CurveTo& e) { add(CubicBez{cur, e.p1, e.p2, e.p3}.bounding_box()); cur = e.p3; },
                          [](const ClosePath&) {}},
               el);
  return box;
}

namespace {

// Pieces per curve from Wang's formula: n = ⌈√(d(d−1)/8 · max‖Δ²P‖ / tolerance)⌉, capped so
// that huge or broken coordinates cannot ask for unbounded output.
int pieces(double coef, double dd, double tol) {
  constexpr int kMax = 4096;
  const double n = std::ceil(std::sqrt(coef * dd / tol));
  return std::clamp(numeric::saturar<int>(n), 1, kMax);
}

// f(point(i)) for i = from … to: the pieces before the end in a loop of their own, on locals
// (the sanitizer builds check every load through a reference).
template <class F>
void each_point(const FlatCurve& c, int from, int to, F&& f) {
  const int n = c.pieces, last = std::min(to, n - 1);
  if (c.quad) {
    const QuadBez q = *c.quad;
    for (int i = from; i <= last; ++i) f(q.eval(double(i) / n));
    if (to >= n && from <= n) f(q.p2);
  } else {
    const CubicBez b = c.cubic;
    for (int i = from; i <= last; ++i) f(b.eval(double(i) / n));
    if (to >= n && from <= n) f(b.p3);
  }
}

// Collects the outline as a path; the walk has applied the path's rules already, so the
// elements go in as they come.
class PathSink final : public FlatSink {
 public:
  void move_to(Point p) override { els.push_back(MoveTo{p}); }
  void line_to(Point p) override { els.push_back(LineTo{p}); }
  void curve(const FlatCurve& c) override {
    each_point(c, 1, c.pieces, [&](Point p) { els.push_back(LineTo{p}); });
  }
  void close() override { els.push_back(ClosePath{}); }
  std::vector<PathEl> els;
};

}  // namespace

Point FlatCurve::point(int i) const {
  Point p{};
  each_point(*this, i, i, [&](Point q) { p = q; });
  return p;
}

void FlatCurve::append(int from, int to, std::vector<Point>& out) const {
  each_point(*this, from, to, [&](Point p) { out.push_back(p); });
}

void FlatSink::curve(const FlatCurve& c) {
  each_point(c, 1, c.pieces, [&](Point p) { line_to(p); });
}

void BezPath::flatten(double tolerance, FlatSink& sink) const {
  const double tol = std::isfinite(tolerance) && tolerance > 1e-9 ? tolerance : 1e-9;
  // As the path's own drawing calls do: a line or curve with no subpath open (first of all,
  // or after a close) starts one where the last began (the origin when none did), and a close
  // right after a close, or of nothing, is dropped.
  bool open = false, any = false;
  Point start{}, cur{};
  auto ensure = [&] {
    if (!open) sink.move_to(start);
    open = any = true;
  };
  for (const auto& el : els_) {
    if (auto* m = std::get_if<MoveTo>(&el)) {
      sink.move_to(m->p);
      open = any = true;
      start = cur = m->p;
    } else if (auto* l = std::get_if<LineTo>(&el)) {
      ensure();
      sink.line_to(l->p);
      cur = l->p;
    } else if (auto* q = std::get_if<QuadTo>(&el)) {
      ensure();
      const QuadBez b{cur, q->p1, q->p2};
      FlatCurve c{{}, b, pieces(0.25, (b.p0.to_vec2() - b.p1.to_vec2() * 2 + b.p2.to_vec2()).length(), tol)};
      sink.curve(c);
      cur = q->p2;
    } else if (auto* k = std::get_if<CurveTo>(&el)) {
      ensure();
      const CubicBez b{cur, k->p1, k->p2, k->p3};
      const Vec2 d1 = b.p0.to_vec2() - b.p1.to_vec2() * 2 + b.p2.to_vec2();
      const Vec2 d2 = b.p1.to_vec2() - b.p2.to_vec2() * 2 + b.p3.to_vec2();
      sink.curve(FlatCurve{b, std::nullopt, pieces(0.75, std::max(d1.length(), d2.length()), tol)});
      cur = k->p3;
    } else if (std::holds_alternative<ClosePath>(el)) {
      if (open) sink.close();
      open = false;
      if (any) cur = start;
    }
  }
}

BezPath BezPath::flatten(double tolerance) const {
  PathSink sink;
  flatten(tolerance, sink);
  return BezPath(std::move(sink.els));
}

std::string BezPath::to_svg() const {
  std::string s;
  auto num = [&](double v) { s += numeric::texto(v); };
  auto pt = [&](Point p) {
    num(p.x);
    s += ' ';
    num(p.y);
  };
  for (const auto& el : els_)
    std::visit(overloaded{[&](const MoveTo& e) { s += 'M'; pt(e.p); },
                          [&](const LineTo& e) { s += 'L'; pt(e.p); },
                          [&](const QuadTo& e) { s += 'Q'; pt(e.p1); s += ' '; pt(e.p2); },
                          [&](const CurveTo& e) { s += 'C'; pt(e.p1); s += ' '; pt(e.p2); s += ' '; pt(e.p3); },
                          [&](const ClosePath&) { s += 'Z'; }},
               el);
  return s;
}

std::string SvgPathError::mensaje() const {
  const char* que = "";
  switch (kind) {
    case Kind::MissingMoveTo: que = "los datos de trazado deben empezar con M o m"; break;
    case Kind::ExpectedCommand: que = "se esperaba una orden de trazado"; break;
    case Kind::ExpectedNumber: que = "se esperaba un número"; break;
    case Kind::ExpectedFlag: que = "se esperaba una bandera 0 o 1"; break;
    case Kind::NumberOutOfRange: que = "número fuera de rango"; break;
  }
  return std::string(que) + " en el byte " + std::to_string(offset);
}

namespace {

class PathParser {
 public:
  explicit PathParser(std::string_view s) : s_(s) {}

  SvgPathParse run() {
    skip_wsp();
    if (at_end()) return std::move(out_);
    const char first = s_[i_];
    if (first != 'M' && first != 'm') return fail(SvgPathError::Kind::MissingMoveTo);
    char cmd = 0;
    while (true) {
      skip_wsp();
      if (at_end()) break;
      const char ch = s_[i_];
      if (is_command(ch)) {
        cmd = ch;
        ++i_;
      } else if (starts_number(ch) && cmd != 0 && cmd != 'Z' && cmd != 'z') {
        // Further argument groups repeat the command; after a move they are lines.
        if (cmd == 'M') cmd = 'L';
        if (cmd == 'm') cmd = 'l';
      } else {
        return fail(SvgPathError::Kind::ExpectedCommand);
      }
      if (!segment(cmd)) return fail(err_kind_);
      skip_comma_wsp();
    }
    return std::move(out_);
  }

 private:
  static bool is_command(char c) {
    switch (c) {
      case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v':
      case 'C': case 'c': case 'S': case 's': case 'Q': case 'q': case 'T': case 't':
      case 'A': case 'a': case 'Z': case 'z':
        return true;
      default:
        return false;
    }
  }
  static bool is_wsp(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool starts_number(char c) { return is_digit(c) || c == '+' || c == '-' || c == '.'; }

  bool at_end() const { return i_ >= s_.size(); }
  void skip_wsp() {
    while (!at_end() && is_wsp(s_[i_])) ++i_;
  }
  void skip_comma_wsp() {
    skip_wsp();
    if (!at_end() && s_[i_] == ',') {
      ++i_;
      skip_wsp();
    }
  }

  SvgPathParse fail(SvgPathError::Kind k) {
    out_.error = SvgPathError{k, err_at_ != kNone ? err_at_ : i_};
    return std::move(out_);
  }
  bool bad(SvgPathError::Kind k, std::size_t at) {
    err_kind_ = k;
    err_at_ = at;
    return false;
  }

  // sign? (digits ('.' digits?)? | '.' digits) (('e'|'E') sign? digits)?
  bool number(double& v) {
    const std::size_t start = i_;
    std::size_t j = i_;
    bool neg = false;
    if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) neg = s_[j++] == '-';
    const std::size_t mant = j;
    bool digits = false;
    while (j < s_.size() && is_digit(s_[j])) { ++j; digits = true; }
    if (j < s_.size() && s_[j] == '.') {
      ++j;
      while (j < s_.size() && is_digit(s_[j])) { ++j; digits = true; }
    }
    if (!digits) return bad(SvgPathError::Kind::ExpectedNumber, start);
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      // An 'e' without exponent digits is not part of the number.
      if (k < s_.size() && is_digit(s_[k])) {
        while (k < s_.size() && is_digit(s_[k])) ++k;
        j = k;
      }
    }
    const char* b = s_.data() + mant;
    const char* e = s_.data() + j;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow has no coordinate to stand for.
      const std::string copy(b, e);
      v = std::strtod(copy.c_str(), nullptr);
      if (!std::isfinite(v)) return bad(SvgPathError::Kind::NumberOutOfRange, start);
    } else if (ec != std::errc{} || p != e) {
      return bad(SvgPathError::Kind::ExpectedNumber, start);
    }
    if (neg) v = -v;
    i_ = j;
    return true;
  }

  // Argument separators are optional commas with white space around them.
  bool arg(double& v) {
    skip_comma_wsp();
    if (at_end()) return bad(SvgPathError::Kind::ExpectedNumber, i_);
    return number(v);
  }
  bool flag(bool& f) {
    skip_comma_wsp();
    if (at_end() || (s_[i_] != '0' && s_[i_] != '1')) return bad(SvgPathError::Kind::ExpectedFlag, i_);
    f = s_[i_++] == '1';
    return true;
  }
  bool pair(Point& p, bool rel) {
    double x, y;
    if (!arg(x) || !arg(y)) return false;
    p = rel ? Point{cur_.x + x, cur_.y + y} : Point{x, y};
    return true;
  }

  // Parses one argument group of cmd and appends it; on failure nothing of it is appended.
  bool segment(char cmd) {
    err_at_ = kNone;
    const bool rel = cmd >= 'a' && cmd <= 'z';
    const char up = rel ? char(cmd - 'a' + 'A') : cmd;
    char kind = 0;  // what the previous curve was, for S and T reflection
    switch (up) {
      case 'M': {
        Point p;
        // A relative move at the very start is taken from the origin, which cur_ holds then.
        if (!pair(p, rel)) return false;
        out_.path.move_to(p);
        cur_ = start_ = p;
        break;
      }
      case 'L': {
        Point p;
        if (!pair(p, rel)) return false;
        out_.path.line_to(p);
        cur_ = p;
        break;
      }
      case 'H': {
        double x;
        if (!arg(x)) return false;
        cur_ = {rel ? cur_.x + x : x, cur_.y};
        out_.path.line_to(cur_);
        break;
      }
      case 'V': {
        double y;
        if (!arg(y)) return false;
        cur_ = {cur_.x, rel ? cur_.y + y : y};
        out_.path.line_to(cur_);
        break;
      }
      case 'C':
      case 'S': {
        // S takes its first control from the reflection of the last cubic's second one.
        Point p1 = last_ == 'C' ? cur_ + (cur_ - ctrl_) : cur_, p2, p3;
        if ((up == 'C' && !pair(p1, rel)) || !pair(p2, rel) || !pair(p3, rel)) return false;
        out_.path.curve_to(p1, p2, p3);
        ctrl_ = p2;
        cur_ = p3;
        kind = 'C';
        break;
      }
      case 'Q':
      case 'T': {
        // T reflects the last quadratic's control the same way.
        Point p1 = last_ == 'Q' ? cur_ + (cur_ - ctrl_) : cur_, p2;
        if ((up == 'Q' && !pair(p1, rel)) || !pair(p2, rel)) return false;
        out_.path.quad_to(p1, p2);
        ctrl_ = p1;
        cur_ = p2;
        kind = 'Q';
        break;
      }
      case 'A': {
        double rx, ry, rot;
        bool large, sweep;
        Point to;
        if (!arg(rx) || !arg(ry) || !arg(rot) || !flag(large) || !flag(sweep) || !pair(to, rel))
          return false;
        out_.path.arc_to({rx, ry}, rot, large, sweep, to);
        cur_ = to;
        break;
      }
      case 'Z':
        out_.path.close_path();
        cur_ = start_;
        break;
    }
    last_ = kind;
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  SvgPathParse out_;
  Point cur_{}, start_{}, ctrl_{};
  char last_ = 0;
  SvgPathError::Kind err_kind_ = SvgPathError::Kind::ExpectedNumber;
  static constexpr std::size_t kNone = std::size_t(-1);
  std::size_t err_at_ = kNone;  // where the failing argument began
};

}  // namespace

SvgPathParse parse_svg_path(std::string_view data) { return PathParser(data).run(); }

std::expected<BezPath, SvgPathError> BezPath::from_svg(std::string_view data) {
  SvgPathParse r = parse_svg_path(data);
  if (r.error) return std::unexpected(*r.error);
  return std::move(r.path);
}

}  // namespace platform::geometry
