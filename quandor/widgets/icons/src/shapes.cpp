#include "quandor_icons/shapes.hpp"

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "quandor_icons/icons.hpp"

namespace quandor_icons {
namespace {

using platform::geometry::ClosePath;
using platform::geometry::CurveTo;
using platform::geometry::LineTo;
using platform::geometry::MoveTo;
using platform::geometry::PathEl;
using platform::geometry::Point;
using platform::geometry::QuadTo;
constexpr double kPi = std::numbers::pi;

// A figure under construction: short names for the path elements, written as the figures are
// published (M, L, Q, C, Z). Every figure starts with a move-to, so the elements go straight
// into one buffer reserved once (figures are rebuilt on every paint).
struct Fig {
  std::vector<PathEl> v;
  Fig() { v.reserve(40); }
  Fig& m(double x, double y) { v.emplace_back(MoveTo{{x, y}}); return *this; }
  Fig& l(double x, double y) { v.emplace_back(LineTo{{x, y}}); return *this; }
  Fig& q(double cx, double cy, double x, double y) { v.emplace_back(QuadTo{{cx, cy}, {x, y}}); return *this; }
  Fig& c(double ax, double ay, double bx, double by, double x, double y) {
    v.emplace_back(CurveTo{{ax, ay}, {bx, by}, {x, y}});
    return *this;
  }
  Fig& z() { v.emplace_back(ClosePath{}); return *this; }
  // One subpath through the points: a move-to, then line-tos.
  Fig& poly(std::initializer_list<Point> pts) {
    bool first = true;
    for (Point pt : pts) {
      if (first) v.emplace_back(MoveTo{pt}); else v.emplace_back(LineTo{pt});
      first = false;
    }
    return *this;
  }
  Fig& polyz(std::initializer_list<Point> pts) { return poly(pts).z(); }
  // M x1,y1 L x2,y1 L x2,y2 L x1,y2 Z
  Fig& rect(double x1, double y1, double x2, double y2) { return polyz({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}); }
  Fig& append(const BezPath& o) {
    v.insert(v.end(), o.elements().begin(), o.elements().end());
    return *this;
  }
  // The polyline circle: n + 1 points from the rightmost one, θ = k·2π/n.
  Fig& circle(double cx, double cy, double r, unsigned n) {
    if (n == 0) n = 1;  // a figure always has its move-to; every use passes at least 10
    for (unsigned k = 0; k <= n; ++k) {
      const double t = static_cast<double>(k) * (2.0 * kPi) / static_cast<double>(n);
      const Point pt{cx + r * std::cos(t), cy + r * std::sin(t)};
      if (k == 0) v.emplace_back(MoveTo{pt}); else v.emplace_back(LineTo{pt});
    }
    return *this;
  }
  // The four open corners of the square (a,a)-(b,b) with arms of `arm`, clockwise from the top left.
  Fig& corners(double a, double b, double arm) {
    poly({{a, a + arm}, {a, a}, {a + arm, a}});
    poly({{b - arm, a}, {b, a}, {b, a + arm}});
    poly({{b, b - arm}, {b, b}, {b - arm, b}});
    return poly({{a + arm, b}, {a, b}, {a, b - arm}});
  }
  // Hands the path over; a Fig is a temporary of one builder expression or a builder local.
  operator BezPath() { return BezPath(std::move(v)); }
};

}  // namespace

BezPath path_circle(double cx, double cy, double r, unsigned n) { return Fig{}.circle(cx, cy, r, n); }

BezPath path_chevron(double degrees) {
  const double a = degrees * kPi / 180.0;
  const double ca = std::cos(a), sa = std::sin(a);
  auto turn = [&](double x, double y) {
    return Point{12.0 + ca * (x - 12.0) - sa * (y - 12.0), 12.0 + sa * (x - 12.0) + ca * (y - 12.0)};
  };
  return Fig{}.poly({turn(6, 14), turn(12, 8), turn(18, 14)});
}

BezPath path_skip(bool back) {
  if (back) return Fig{}.poly({{7, 6}, {7, 18}}).polyz({{17, 6}, {17, 18}, {8, 12}});
  return Fig{}.polyz({{7, 6}, {7, 18}, {16, 12}}).poly({{17, 6}, {17, 18}});
}

BezPath path_seek(bool rewind) {
  if (rewind) return Fig{}.polyz({{11, 6}, {11, 18}, {4, 12}}).polyz({{20, 6}, {20, 18}, {13, 12}});
  return Fig{}.polyz({{4, 6}, {4, 18}, {11, 12}}).polyz({{13, 6}, {13, 18}, {20, 12}});
}

BezPath path_volume(bool mute) {
  Fig f;
  f.polyz({{3, 9}, {8, 9}, {12, 5}, {12, 19}, {8, 15}, {3, 15}});
  if (mute) return f.poly({{15, 9}, {21, 15}}).poly({{21, 9}, {15, 15}});
  return f.m(15, 9).q(17.5, 12, 15, 15).m(17.5, 7).q(21.5, 12, 17.5, 17);
}

BezPath path_mirror(bool vertical) {
  // mirror_v is mirror with x and y exchanged, point for point in the same order.
  auto P = [vertical](double x, double y) { return vertical ? Point{y, x} : Point{x, y}; };
  return Fig{}
      .poly({P(12, 3), P(12, 7)})
      .poly({P(12, 10), P(12, 14)})
      .poly({P(12, 17), P(12, 21)})
      .polyz({P(9.5, 7), P(4, 12), P(9.5, 17)})
      .polyz({P(14.5, 7), P(20, 12), P(14.5, 17)});
}

BezPath path_rotate(bool cw) {
  if (cw)
    return Fig{}
        .m(19, 12).c(19, 15.87, 15.87, 19, 12, 19).c(8.13, 19, 5, 15.87, 5, 12).c(5, 8.13, 8.13, 5, 12, 5)
        .poly({{9.2, 2.3}, {12.4, 5}, {9.2, 7.7}});
  return Fig{}
      .m(5, 12).c(5, 15.87, 8.13, 19, 12, 19).c(15.87, 19, 19, 15.87, 19, 12).c(19, 8.13, 15.87, 5, 12, 5)
      .poly({{14.8, 2.3}, {11.6, 5}, {14.8, 7.7}});
}

BezPath path_list_skip(bool prev) {
  if (prev)
    return Fig{}
        .poly({{4, 6}, {4, 18}})
        .polyz({{11, 7}, {11, 17}, {5, 12}})
        .poly({{14, 7.5}, {20, 7.5}}).poly({{14, 12}, {20, 12}}).poly({{14, 16.5}, {20, 16.5}});
  return Fig{}
      .poly({{4, 7.5}, {10, 7.5}}).poly({{4, 12}, {10, 12}}).poly({{4, 16.5}, {10, 16.5}})
      .polyz({{13, 7}, {13, 17}, {19, 12}})
      .poly({{20, 6}, {20, 18}});
}

BezPath path_circulo() {
  return Fig{}
      .m(3.5, 12).c(3.5, 8.41, 7.31, 5.5, 12, 5.5).c(16.69, 5.5, 20.5, 8.41, 20.5, 12)
      .c(20.5, 15.59, 16.69, 18.5, 12, 18.5).c(7.31, 18.5, 3.5, 15.59, 3.5, 12).z();
}

BezPath path_clock_at(std::uint8_t hour, std::uint8_t minute) {
  const double m = minute % 60, h = hour % 12;
  const double ah = (h + m / 60.0) * 2.0 * kPi / 12.0;
  const double am = m * 2.0 * kPi / 60.0;
  auto tip = [](double len, double a) { return Point{12.0 + len * std::sin(a), 12.0 - len * std::cos(a)}; };
  return Fig{}.circle(12, 12, 8.5, 28).poly({{12, 12}, tip(4.4, ah)}).poly({{12, 12}, tip(6.2, am)});
}

BezPath path_file() { return Fig{}.polyz({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}}).poly({{14, 3}, {14, 8}, {19, 8}}); }
BezPath path_folder() { return Fig{}.polyz({{3, 8}, {3, 19}, {21, 19}, {21, 8}, {11, 8}, {9, 5}, {3, 5}}); }
BezPath path_folder_open() {
  return Fig{}.poly({{3, 8}, {3, 19}, {21, 19}, {23, 11}, {7, 11}, {5, 19}}).poly({{3, 8}, {9, 8}, {11, 11}, {21, 11}});
}
BezPath path_save() {
  return Fig{}.polyz({{4, 4}, {17, 4}, {20, 7}, {20, 20}, {4, 20}}).poly({{8, 4}, {8, 9}, {15, 9}, {15, 4}}).rect(7, 13, 17, 20);
}
BezPath path_open() {
  return Fig{}.polyz({{3, 19}, {3, 8}, {9, 8}, {11, 10}, {21, 10}, {21, 19}}).poly({{12, 2}, {12, 14}}).poly({{9, 11}, {12, 14}, {15, 11}});
}
BezPath path_plus() { return Fig{}.poly({{12, 5}, {12, 19}}).poly({{5, 12}, {19, 12}}); }
BezPath path_minus() { return Fig{}.poly({{5, 12}, {19, 12}}); }
BezPath path_x() { return Fig{}.poly({{6, 6}, {18, 18}}).poly({{18, 6}, {6, 18}}); }
BezPath path_check() { return Fig{}.poly({{5, 13}, {10, 18}, {20, 6}}); }
BezPath path_edit() { return Fig{}.polyz({{4, 20}, {8, 19}, {20, 7}, {17, 4}, {5, 16}}).poly({{14, 7}, {17, 10}}); }
BezPath path_trash() {
  return Fig{}.poly({{4, 6}, {20, 6}}).poly({{9, 6}, {9, 4}, {15, 4}, {15, 6}}).poly({{6, 6}, {7, 21}, {17, 21}, {18, 6}})
      .poly({{10, 10}, {10, 17}}).poly({{14, 10}, {14, 17}});
}
BezPath path_home() {
  return Fig{}.poly({{3, 12}, {12, 4}, {21, 12}}).poly({{5, 11}, {5, 20}, {19, 20}, {19, 11}}).poly({{10, 20}, {10, 14}, {14, 14}, {14, 20}});
}
BezPath path_search() { return Fig{}.circle(10.5, 10.5, 5.5, 24).poly({{14.5, 14.5}, {20, 20}}); }
BezPath path_info() { return Fig{}.circle(12, 12, 9, 32).poly({{12, 7}, {12, 8.5}}).poly({{12, 11}, {12, 17}}); }
BezPath path_warning() { return Fig{}.polyz({{12, 3}, {22, 21}, {2, 21}}).poly({{12, 10}, {12, 15}}).poly({{12, 17.5}, {12, 18.5}}); }
BezPath path_error() { return Fig{}.circle(12, 12, 9, 32).poly({{8.5, 8.5}, {15.5, 15.5}}).poly({{15.5, 8.5}, {8.5, 15.5}}); }
BezPath path_bell() {
  return Fig{}.m(5, 17).c(5, 8, 8, 5, 12, 5).c(16, 5, 19, 8, 19, 17).z().poly({{3.5, 17}, {20.5, 17}}).poly({{10.5, 20}, {13.5, 20}});
}
BezPath path_settings() {
  Fig f;
  for (int i = 0; i < 16; ++i) {
    const double a = static_cast<double>(i) * 2.0 * kPi / 16.0;
    const double r = i % 2 == 0 ? 9.5 : 6.5;
    if (i == 0) f.m(12 + r * std::cos(a), 12 + r * std::sin(a)); else f.l(12 + r * std::cos(a), 12 + r * std::sin(a));
  }
  return f.z().circle(12, 12, 3, 16);
}
BezPath path_more() { return Fig{}.circle(6, 12, 1.5, 12).circle(12, 12, 1.5, 12).circle(18, 12, 1.5, 12); }
BezPath path_play() { return Fig{}.polyz({{8, 5}, {8, 19}, {18, 12}}); }
BezPath path_pause() { return Fig{}.poly({{9, 6}, {9, 18}}).poly({{15, 6}, {15, 18}}); }
BezPath path_stop() { return Fig{}.polyz({{7, 7}, {17, 7}, {17, 17}, {7, 17}}); }
BezPath path_repeat() {
  return Fig{}.poly({{6, 9}, {16, 9}}).poly({{14, 7}, {17, 9}, {14, 11}}).poly({{18, 15}, {8, 15}}).poly({{10, 13}, {7, 15}, {10, 17}});
}
BezPath path_shuffle() {
  return Fig{}.poly({{5, 8}, {19, 16}}).poly({{5, 16}, {19, 8}}).poly({{16, 15.5}, {20, 16.5}, {17.5, 13}})
      .poly({{17.5, 11}, {20, 7.5}, {16, 8.5}});
}
BezPath path_equalizer() {
  return Fig{}.poly({{7, 5}, {7, 19}}).poly({{12, 5}, {12, 19}}).poly({{17, 5}, {17, 19}})
      .poly({{5, 9}, {9, 9}}).poly({{10, 14}, {14, 14}}).poly({{15, 8}, {19, 8}});
}
BezPath path_camera() {
  return Fig{}.polyz({{4, 8}, {7, 8}, {9, 6}, {15, 6}, {17, 8}, {20, 8}, {20, 18}, {4, 18}}).circle(12, 13, 3.5, 16);
}
BezPath path_gauge() { return Fig{}.circle(12, 13, 6, 20).poly({{12, 13}, {16, 9}}); }
BezPath path_image() {
  return Fig{}.rect(4, 5, 20, 19).circle(8.5, 9.5, 1.6, 12).poly({{4, 17}, {10, 12}, {14, 15}, {17, 12}, {20, 15}});
}
BezPath path_music() { return Fig{}.poly({{9, 18}, {9, 6}, {19, 4}, {19, 16}}).circle(7, 18, 2, 14).circle(17, 16, 2, 14); }
BezPath path_film() {
  // Frame, the two strip borders, then the ticks of the left strip and of the right one, top down.
  Fig f;
  f.rect(4, 5, 20, 19).poly({{8, 5}, {8, 19}}).poly({{16, 5}, {16, 19}});
  for (double y : {7.5, 11.0, 14.5}) f.poly({{4, y}, {8, y}});
  for (double y : {7.5, 11.0, 14.5}) f.poly({{16, y}, {20, y}});
  return f;
}
BezPath path_archive() { return Fig{}.rect(3, 5, 21, 9).poly({{4.5, 9}, {4.5, 20}, {19.5, 20}, {19.5, 9}}).poly({{10, 12}, {14, 12}}); }
BezPath path_code() { return Fig{}.poly({{9, 7}, {4, 12}, {9, 17}}).poly({{15, 7}, {20, 12}, {15, 17}}).poly({{13, 6}, {11, 18}}); }
BezPath path_file_text() {
  return Fig{}.append(path_file()).poly({{8.5, 12}, {16.5, 12}}).poly({{8.5, 15}, {16.5, 15}}).poly({{8.5, 18}, {13.5, 18}});
}
BezPath path_link() {
  return Fig{}.m(10, 14).l(7, 11).c(5, 9, 5, 7, 7, 5).c(9, 3, 11, 3, 13, 5).l(15, 7)
      .m(14, 10).l(17, 13).c(19, 15, 19, 17, 17, 19).c(15, 21, 13, 21, 11, 19).l(9, 17);
}
BezPath path_font() {
  return Fig{}.poly({{6, 20}, {12, 4}, {18, 20}}).poly({{8.5, 14}, {15.5, 14}}).poly({{4.5, 20}, {7.5, 20}}).poly({{16.5, 20}, {19.5, 20}});
}
BezPath path_grid() { return Fig{}.rect(4, 4, 11, 11).rect(13, 4, 20, 11).rect(4, 13, 11, 20).rect(13, 13, 20, 20); }
BezPath path_rows() { return Fig{}.poly({{4, 6}, {20, 6}}).poly({{4, 12}, {20, 12}}).poly({{4, 18}, {20, 18}}); }
BezPath path_table() { return Fig{}.rect(4, 5, 20, 19).poly({{4, 9.5}, {20, 9.5}}).poly({{11, 9.5}, {11, 19}}); }
BezPath path_columns() { return Fig{}.rect(4, 4, 11, 20).rect(13, 4, 20, 20); }
BezPath path_globe() {
  return Fig{}.circle(12, 12, 9, 32).m(12, 3).c(6.5, 7, 6.5, 17, 12, 21).m(12, 3).c(17.5, 7, 17.5, 17, 12, 21)
      .poly({{3.6, 9.3}, {20.4, 9.3}}).poly({{3.6, 14.7}, {20.4, 14.7}});
}
BezPath path_mountain() {
  return Fig{}.polyz({{2, 20}, {8.5, 8}, {13, 15}, {16, 11}, {22, 20}}).poly({{6.6, 11.5}, {8.5, 8}, {10.3, 11}});
}
BezPath path_leaf() { return Fig{}.m(5, 19).c(5, 9, 12, 4, 19, 5).c(20, 12, 15, 19, 5, 19).z().poly({{7.5, 16.5}, {16.5, 7.5}}); }
BezPath path_user() { return Fig{}.circle(12, 8, 4, 24).m(4.5, 20).c(4.5, 14.5, 19.5, 14.5, 19.5, 20); }
BezPath path_droplet() {
  return Fig{}.m(12, 3).c(12, 3, 18.5, 11, 18.5, 15.5).c(18.5, 19.5, 15.5, 21.5, 12, 21.5)
      .c(8.5, 21.5, 5.5, 19.5, 5.5, 15.5).c(5.5, 11, 12, 3, 12, 3).z();
}
BezPath path_clock() { return Fig{}.circle(12, 12, 8.5, 28).poly({{12, 12}, {12, 6.5}}).poly({{12, 12}, {16, 13.5}}); }
BezPath path_power() {
  Fig f;
  for (int a = 0; a <= 28; ++a) {
    const double t = static_cast<double>(a) * (2.0 * kPi - 1.1) / 28.0 - (kPi / 2.0 - 0.55);
    if (a == 0) f.m(12 + 7 * std::cos(t), 13 + 7 * std::sin(t)); else f.l(12 + 7 * std::cos(t), 13 + 7 * std::sin(t));
  }
  return f.poly({{12, 4}, {12, 12}});
}
BezPath path_mail() { return Fig{}.rect(3.5, 6, 20.5, 18).poly({{3.5, 6.5}, {12, 13}, {20.5, 6.5}}); }
BezPath path_keyboard() {
  Fig f;
  f.rect(2.5, 7, 21.5, 17);
  for (double x : {5.5, 9.0, 12.5, 16.0}) f.poly({{x, 10}, {x + 1.6, 10}});
  return f.poly({{8, 13.8}, {16, 13.8}});
}
BezPath path_palette() {
  return Fig{}.circle(12, 12, 8.5, 28).circle(12, 16.5, 1.8, 12).circle(8.3, 9, 1, 10).circle(12, 7.4, 1, 10).circle(15.7, 9.4, 1, 10);
}
BezPath path_lock() { return Fig{}.rect(6, 11, 18, 20).m(8.5, 11).l(8.5, 8).c(8.5, 5, 15.5, 5, 15.5, 8).l(15.5, 11); }
BezPath path_key() { return Fig{}.circle(8, 8, 3.5, 18).poly({{10.5, 10.5}, {19, 19}}).poly({{16.5, 16.5}, {19, 14}}); }
BezPath path_monitor() { return Fig{}.rect(3, 5, 21, 16).poly({{9.5, 19}, {14.5, 19}}).poly({{12, 16}, {12, 19}}); }
BezPath path_sparkle() {
  return Fig{}.polyz({{12, 3}, {13.7, 10.3}, {21, 12}, {13.7, 13.7}, {12, 21}, {10.3, 13.7}, {3, 12}, {10.3, 10.3}});
}
BezPath path_mic() {
  return Fig{}.m(9, 6).c(9, 3.5, 15, 3.5, 15, 6).l(15, 11).c(15, 13.5, 9, 13.5, 9, 11).z()
      .m(6.5, 11).c(6.5, 16, 17.5, 16, 17.5, 11).poly({{12, 16}, {12, 20}}).poly({{8.5, 20}, {15.5, 20}});
}
BezPath path_mouse() { return Fig{}.m(7, 8).c(7, 4, 17, 4, 17, 8).l(17, 16).c(17, 20, 7, 20, 7, 16).z().poly({{12, 5}, {12, 9}}); }
BezPath path_cloud() {
  return Fig{}.m(7, 17).c(3.5, 17, 3.5, 12, 7, 12).c(7, 7.5, 13.5, 7, 14.5, 11).c(18.5, 10.5, 20.5, 16, 17, 17).z();
}
BezPath path_moon() { return Fig{}.m(15, 4.5).c(9, 6, 9, 18, 15, 19.5).c(10, 17, 10, 7, 15, 4.5).z(); }
BezPath path_refresh() {
  Fig f;
  for (int a = 0; a <= 24; ++a) {
    const double t = static_cast<double>(a) * 4.4 / 24.0 - 2.2;
    if (a == 0) f.m(12 + 7 * std::cos(t), 12 + 7 * std::sin(t)); else f.l(12 + 7 * std::cos(t), 12 + 7 * std::sin(t));
  }
  const Point e{12 + 7 * std::cos(2.2), 12 + 7 * std::sin(2.2)};
  return f.poly({{e.x - 1.6, e.y - 1.9}, e, {e.x + 2.2, e.y - 0.7}});
}
BezPath path_puzzle() { return Fig{}.m(5, 9).l(9.5, 9).c(9.5, 6, 14.5, 6, 14.5, 9).l(19, 9).l(19, 19).l(5, 19).z(); }
BezPath path_copy() { return Fig{}.poly({{16, 8}, {16, 4}, {4, 4}, {4, 16}, {8, 16}}).rect(8, 8, 20, 20); }
BezPath path_move() {
  // The two strokes of the cross, then the heads: up, down, left, right.
  return Fig{}.poly({{12, 2.5}, {12, 21.5}}).poly({{2.5, 12}, {21.5, 12}})
      .poly({{9, 5.5}, {12, 2.5}, {15, 5.5}}).poly({{9, 18.5}, {12, 21.5}, {15, 18.5}})
      .poly({{5.5, 9}, {2.5, 12}, {5.5, 15}}).poly({{18.5, 9}, {21.5, 12}, {18.5, 15}});
}
BezPath path_eyedropper() {
  return Fig{}.polyz({{3.5, 20.5}, {5.5, 15.5}, {13, 8}, {16, 11}, {8.5, 18.5}}).polyz({{14.5, 4}, {20, 9.5}, {17, 12.5}, {11.5, 7}});
}
BezPath path_marquee() {
  // Clockwise from the top left: each corner, then the dash of the side that follows it.
  return Fig{}
      .poly({{4, 7.5}, {4, 4}, {7.5, 4}}).poly({{10.5, 4}, {13.5, 4}})
      .poly({{16.5, 4}, {20, 4}, {20, 7.5}}).poly({{20, 10.5}, {20, 13.5}})
      .poly({{20, 16.5}, {20, 20}, {16.5, 20}}).poly({{13.5, 20}, {10.5, 20}})
      .poly({{7.5, 20}, {4, 20}, {4, 16.5}}).poly({{4, 13.5}, {4, 10.5}});
}
BezPath path_bucket() {
  return Fig{}.polyz({{4, 7.5}, {16, 7.5}, {14, 20}, {6, 20}}).m(6.5, 7.5).c(6.5, 3, 13.5, 3, 13.5, 7.5)
      .m(19.5, 11).c(21.5, 14, 21.5, 16.5, 19.5, 16.5).c(17.5, 16.5, 17.5, 14, 19.5, 11).z();
}
BezPath path_brush() {
  return Fig{}.poly({{20.5, 3.5}, {13, 11}}).poly({{10.5, 8.5}, {15.5, 13.5}})
      .m(9, 10).l(14, 15).l(10.5, 18.5).c(8.5, 20.5, 6, 20, 3.5, 20.5).c(4, 18, 3.5, 15.5, 5.5, 13.5).z();
}
BezPath path_eraser() {
  return Fig{}.polyz({{9.5, 3.5}, {20.5, 14.5}, {15, 20}, {4, 9}}).poly({{15, 9}, {9.5, 14.5}}).poly({{10, 20}, {21, 20}});
}
BezPath path_gradient() {
  return Fig{}.rect(4, 4, 20, 20).poly({{5, 19}, {19, 5}}).poly({{9, 19}, {19, 9}}).poly({{13.5, 19}, {19, 13.5}});
}
BezPath path_wand() {
  // Shaft, then each sparkle as its vertical and its horizontal arm, the larger first.
  return Fig{}.poly({{3.5, 20.5}, {13, 11}})
      .poly({{17.5, 3}, {17.5, 9}}).poly({{14.5, 6}, {20.5, 6}})
      .poly({{8, 3.5}, {8, 7.5}}).poly({{6, 5.5}, {10, 5.5}});
}
BezPath path_lasso() {
  return Fig{}.m(12, 4).c(17.5, 4, 21, 7, 21, 10.5).c(21, 14, 17.5, 17, 12, 17).c(6.5, 17, 3, 14, 3, 10.5)
      .c(3, 7, 6.5, 4, 12, 4).z().m(7, 15.8).c(6, 18.5, 7.5, 20, 9.5, 20.5);
}
BezPath path_polygon() { return Fig{}.polyz({{4, 9}, {11, 3.5}, {20, 8}, {17, 19.5}, {7, 20.5}}); }
BezPath path_type() {
  return Fig{}.poly({{5, 6.5}, {5, 4}, {19, 4}, {19, 6.5}}).poly({{12, 4}, {12, 20}}).poly({{8.5, 20}, {15.5, 20}});
}
BezPath path_stamp() {
  return Fig{}.poly({{3.5, 20.5}, {20.5, 20.5}}).rect(5.5, 18, 18.5, 15).poly({{8, 15}, {9.5, 9.5}, {14.5, 9.5}, {16, 15}})
      .m(9.5, 9.5).l(9.5, 6).c(9.5, 3, 14.5, 3, 14.5, 6).l(14.5, 9.5);
}
BezPath path_bandage() {
  return Fig{}.m(3.9, 15.9).l(15.9, 3.9).c(18, 1.8, 22.2, 6, 20.1, 8.1).l(8.1, 20.1).c(6, 22.2, 1.8, 18, 3.9, 15.9).z()
      .poly({{11.3, 8.5}, {15.5, 12.7}}).poly({{8.5, 11.3}, {12.7, 15.5}});
}
BezPath path_pen() { return Fig{}.polyz({{20.5, 3.5}, {10, 8}, {4.5, 19.5}, {16, 14}}).poly({{4.5, 19.5}, {13, 11}}); }
BezPath path_layers() {
  return Fig{}.polyz({{12, 3}, {21, 8}, {12, 13}, {3, 8}}).poly({{3, 12}, {12, 17}, {21, 12}}).poly({{3, 16}, {12, 21}, {21, 16}});
}
BezPath path_select_all() { return Fig{}.append(path_marquee()).poly({{8, 12}, {11, 15}, {16.5, 8.5}}); }
BezPath path_expand() {
  // Inner square, then each arrow's shaft and head: top left, top right, bottom left, bottom right.
  return Fig{}.rect(9, 9, 15, 15)
      .poly({{7, 7}, {3.5, 3.5}}).poly({{3.5, 7}, {3.5, 3.5}, {7, 3.5}})
      .poly({{17, 7}, {20.5, 3.5}}).poly({{17, 3.5}, {20.5, 3.5}, {20.5, 7}})
      .poly({{7, 17}, {3.5, 20.5}}).poly({{3.5, 17}, {3.5, 20.5}, {7, 20.5}})
      .poly({{17, 17}, {20.5, 20.5}}).poly({{20.5, 17}, {20.5, 20.5}, {17, 20.5}});
}
BezPath path_contract() {
  // Frame, then each arrow's shaft and its head at the inner end, in the same corner order.
  return Fig{}.rect(3.5, 3.5, 20.5, 20.5)
      .poly({{6.5, 6.5}, {10.5, 10.5}}).poly({{7, 10.5}, {10.5, 10.5}, {10.5, 7}})
      .poly({{17.5, 6.5}, {13.5, 10.5}}).poly({{17, 10.5}, {13.5, 10.5}, {13.5, 7}})
      .poly({{6.5, 17.5}, {10.5, 13.5}}).poly({{7, 13.5}, {10.5, 13.5}, {10.5, 17}})
      .poly({{17.5, 17.5}, {13.5, 13.5}}).poly({{17, 13.5}, {13.5, 13.5}, {13.5, 17}});
}
BezPath path_scissors() {
  return Fig{}.circle(7.5, 18, 2.6, 20).circle(16.5, 18, 2.6, 20).poly({{5.5, 3.5}, {15.5, 15.8}}).poly({{18.5, 3.5}, {8.5, 15.8}});
}
BezPath path_paste() {
  return Fig{}.poly({{9, 5}, {5.5, 5}, {5.5, 20.5}, {18.5, 20.5}, {18.5, 5}, {15, 5}}).polyz({{9, 7}, {9, 3.5}, {15, 3.5}, {15, 7}});
}
BezPath path_duplicate() {
  return Fig{}.poly({{15, 7.5}, {15, 4}, {4, 4}, {4, 15}, {7.5, 15}}).rect(7.5, 7.5, 16.5, 16.5)
      .poly({{19.5, 15.5}, {19.5, 21}}).poly({{16.8, 18.25}, {22.2, 18.25}});
}
BezPath path_crop() { return Fig{}.poly({{7, 2.5}, {7, 17}, {21.5, 17}}).poly({{2.5, 7}, {17, 7}, {17, 21.5}}); }
BezPath path_trim() {
  // Inner square, then the corners clockwise from the top left.
  return Fig{}.rect(9, 9, 15, 15).corners(4, 20, 3.5);
}
BezPath path_mask() { return Fig{}.rect(3.5, 4, 14.5, 15).circle(15.5, 15.5, 5, 28); }
BezPath path_invert() {
  return Fig{}.circle(12, 12, 8.5, 32).poly({{12, 3.5}, {12, 20.5}}).poly({{14, 8}, {19, 8}}).poly({{14, 12}, {20.3, 12}})
      .poly({{14, 16}, {19, 16}});
}
BezPath path_square() { return Fig{}.rect(3.5, 6, 20.5, 18); }
BezPath path_rounded_square() {
  return Fig{}.m(8, 4).l(16, 4).c(18.2, 4, 20, 5.8, 20, 8).l(20, 16).c(20, 18.2, 18.2, 20, 16, 20).l(8, 20)
      .c(5.8, 20, 4, 18.2, 4, 16).l(4, 8).c(4, 5.8, 5.8, 4, 8, 4).z();
}
BezPath path_star() {
  return Fig{}.polyz({{12, 3}, {14.29, 8.85}, {20.56, 9.22}, {15.71, 13.21}, {17.29, 19.28}, {12, 15.9}, {6.71, 19.28},
                      {8.29, 13.21}, {3.44, 9.22}, {9.71, 8.85}});
}
BezPath path_hexagon() {
  return Fig{}.polyz({{12, 3.5}, {19.36, 7.75}, {19.36, 16.25}, {12, 20.5}, {4.64, 16.25}, {4.64, 7.75}});
}
BezPath path_line() { return Fig{}.poly({{6.5, 17.5}, {17.5, 6.5}}).rect(3.5, 17, 6.5, 20).rect(17.5, 4, 20.5, 7); }
BezPath path_flatten() {
  return Fig{}.poly({{3.5, 12}, {20.5, 12}}).poly({{12, 3.5}, {12, 9}}).poly({{9, 6}, {12, 9}, {15, 6}})
      .poly({{12, 20.5}, {12, 15}}).poly({{9, 18}, {12, 15}, {15, 18}});
}
BezPath path_shadow() { return Fig{}.rect(8.5, 8.5, 20.5, 20.5).rect(3.5, 3.5, 15.5, 15.5); }
BezPath path_brightness() {
  return Fig{}.circle(12, 12, 4.5, 24)
      .poly({{12, 2.5}, {12, 5.5}}).poly({{12, 18.5}, {12, 21.5}}).poly({{2.5, 12}, {5.5, 12}}).poly({{18.5, 12}, {21.5, 12}})
      .poly({{5.3, 5.3}, {7.4, 7.4}}).poly({{16.6, 16.6}, {18.7, 18.7}}).poly({{18.7, 5.3}, {16.6, 7.4}})
      .poly({{7.4, 16.6}, {5.3, 18.7}});
}
BezPath path_contrast() {
  return Fig{}.rect(4, 4, 20, 20).poly({{20, 4}, {4, 20}}).poly({{11, 4}, {4, 11}}).poly({{16, 4}, {4, 16}});
}
BezPath path_color_wheel() {
  return Fig{}.circle(12, 12, 8.5, 32).poly({{12, 12}, {12, 3.5}}).poly({{12, 12}, {19.36, 16.25}}).poly({{12, 12}, {4.64, 16.25}});
}
BezPath path_blur() {
  return Fig{}.poly({{12, 4}, {4, 4}, {4, 20}, {12, 20}}).poly({{14.5, 5.5}, {14.5, 18.5}}).poly({{17.5, 7.5}, {17.5, 16.5}})
      .poly({{20, 9.5}, {20, 14.5}});
}
BezPath path_levels() {
  Fig f;
  f.poly({{3.5, 20}, {20.5, 20}});
  const double tops[] = {15, 9, 4.5, 11, 16};
  for (int i = 0; i < 5; ++i) f.poly({{6.0 + 3 * i, 20}, {6.0 + 3 * i, tops[i]}});
  return f;
}
BezPath path_curve() { return Fig{}.rect(4, 4, 20, 20).m(4, 20).c(15, 20.5, 9, 3.5, 20, 4); }
BezPath path_segment() {
  return Fig{}.m(8, 18.5).c(5, 14, 7, 6.5, 12, 6.5).c(17, 6.5, 19, 14, 16, 18.5).z()
      .poly({{3.5, 8}, {3.5, 12}}).poly({{3.5, 15}, {3.5, 19}}).poly({{20.5, 8}, {20.5, 12}}).poly({{20.5, 15}, {20.5, 19}});
}
BezPath path_heart() {
  return Fig{}.m(12, 20.5).c(3, 14.5, 2, 10.5, 3.5, 7.5).c(5.5, 3.5, 10.5, 4, 12, 8).c(13.5, 4, 18.5, 3.5, 20.5, 7.5)
      .c(22, 10.5, 21, 14.5, 12, 20.5).z();
}
BezPath path_upscale() {
  return Fig{}.rect(4, 13, 11, 20).poly({{13, 11}, {20.5, 3.5}}).poly({{14.5, 3.5}, {20.5, 3.5}, {20.5, 9.5}});
}
BezPath path_eye() { return Fig{}.m(2, 12).q(12, 2.5, 22, 12).q(12, 21.5, 2, 12).z().circle(12, 12, 3.2, 20); }

BezPath path(Icon icon) {
  switch (icon) {
    case Icon::file: return path_file();
    case Icon::folder: return path_folder();
    case Icon::folder_open: return path_folder_open();
    case Icon::save: return path_save();
    case Icon::open: return path_open();
    case Icon::plus: return path_plus();
    case Icon::minus: return path_minus();
    case Icon::x: return path_x();
    case Icon::check: return path_check();
    case Icon::edit: return path_edit();
    case Icon::trash: return path_trash();
    case Icon::chevron_up: return path_chevron(0);
    case Icon::chevron_down: return path_chevron(180);
    case Icon::chevron_left: return path_chevron(270);
    case Icon::chevron_right: return path_chevron(90);
    case Icon::home: return path_home();
    case Icon::search: return path_search();
    case Icon::info: return path_info();
    case Icon::warning: return path_warning();
    case Icon::error: return path_error();
    case Icon::bell: return path_bell();
    case Icon::settings: return path_settings();
    case Icon::more: return path_more();
    case Icon::play: return path_play();
    case Icon::pause: return path_pause();
    case Icon::stop: return path_stop();
    case Icon::skip_back: return path_skip(true);
    case Icon::skip_forward: return path_skip(false);
    case Icon::rewind: return path_seek(true);
    case Icon::fast_forward: return path_seek(false);
    case Icon::volume: return path_volume(false);
    case Icon::volume_mute: return path_volume(true);
    case Icon::repeat: return path_repeat();
    case Icon::shuffle: return path_shuffle();
    case Icon::record: return path_circle(12, 12, 5, 20);
    case Icon::equalizer: return path_equalizer();
    case Icon::camera: return path_camera();
    case Icon::gauge: return path_gauge();
    case Icon::image: return path_image();
    case Icon::music: return path_music();
    case Icon::film: return path_film();
    case Icon::archive: return path_archive();
    case Icon::code: return path_code();
    case Icon::file_text: return path_file_text();
    case Icon::link: return path_link();
    case Icon::font: return path_font();
    case Icon::grid: return path_grid();
    case Icon::rows: return path_rows();
    case Icon::table: return path_table();
    case Icon::columns: return path_columns();
    case Icon::globe: return path_globe();
    case Icon::mountain: return path_mountain();
    case Icon::leaf: return path_leaf();
    case Icon::user: return path_user();
    case Icon::droplet: return path_droplet();
    case Icon::clock: return path_clock();
    case Icon::power: return path_power();
    case Icon::mail: return path_mail();
    case Icon::keyboard: return path_keyboard();
    case Icon::palette: return path_palette();
    case Icon::lock: return path_lock();
    case Icon::key: return path_key();
    case Icon::monitor: return path_monitor();
    case Icon::sparkle: return path_sparkle();
    case Icon::mic: return path_mic();
    case Icon::mouse: return path_mouse();
    case Icon::cloud: return path_cloud();
    case Icon::moon: return path_moon();
    case Icon::refresh: return path_refresh();
    case Icon::puzzle: return path_puzzle();
    case Icon::copy: return path_copy();
    case Icon::move: return path_move();
    case Icon::eyedropper: return path_eyedropper();
    case Icon::marquee: return path_marquee();
    case Icon::bucket: return path_bucket();
    case Icon::brush: return path_brush();
    case Icon::eraser: return path_eraser();
    case Icon::gradient: return path_gradient();
    case Icon::wand: return path_wand();
    case Icon::lasso: return path_lasso();
    case Icon::polygon: return path_polygon();
    case Icon::type: return path_type();
    case Icon::stamp: return path_stamp();
    case Icon::bandage: return path_bandage();
    case Icon::pen: return path_pen();
    case Icon::layers: return path_layers();
    case Icon::select_all: return path_select_all();
    case Icon::expand: return path_expand();
    case Icon::contract: return path_contract();
    case Icon::scissors: return path_scissors();
    case Icon::paste: return path_paste();
    case Icon::duplicate: return path_duplicate();
    case Icon::crop: return path_crop();
    case Icon::trim: return path_trim();
    case Icon::mask: return path_mask();
    case Icon::invert: return path_invert();
    case Icon::mirror: return path_mirror(false);
    case Icon::mirror_v: return path_mirror(true);
    case Icon::square: return path_square();
    case Icon::circle: return path_circulo();
    case Icon::rounded_square: return path_rounded_square();
    case Icon::star: return path_star();
    case Icon::hexagon: return path_hexagon();
    case Icon::line: return path_line();
    case Icon::flatten: return path_flatten();
    case Icon::rotate_cw: return path_rotate(true);
    case Icon::rotate_ccw: return path_rotate(false);
    case Icon::shadow: return path_shadow();
    case Icon::brightness: return path_brightness();
    case Icon::contrast: return path_contrast();
    case Icon::color_wheel: return path_color_wheel();
    case Icon::blur: return path_blur();
    case Icon::levels: return path_levels();
    case Icon::curve: return path_curve();
    case Icon::segment: return path_segment();
    case Icon::heart: return path_heart();
    case Icon::upscale: return path_upscale();
    case Icon::list_prev: return path_list_skip(true);
    case Icon::list_next: return path_list_skip(false);
    case Icon::eye: return path_eye();
  }
  return path_circle(12, 12, 9, 32);  // not reached for the 120 cases
}

}  // namespace quandor_icons
