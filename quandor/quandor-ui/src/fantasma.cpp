/*
 * Builds, lays out and paints the drag ghost from scratch on each call. The content width is
 * measured first, caja turns it into a box placed beside the pointer, and vista builds a view tree
 * fixed to that box, which is then laid out against the viewport. Because the width is settled
 * before layout, the font sizes and spacing used for measuring have to agree with those in vista.
 */
#include "fantasma.hpp"

#include <algorithm>
#include <string>

#include "platform/sys.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_text/text.hpp"

namespace quandor_ui::fantasma {

namespace ly = platform::layout;
using quandor_compositor::Color;
using quandor_compositor::View;

namespace {
constexpr float kSeparation = 14, kHeight = 26;
constexpr Color kBackground{0.0941177f, 0.0941177f, 0.109804f, 0.92549f};
constexpr Color kEdge{1.0f, 1.0f, 1.0f, 0.180392f};
constexpr Color kText{0.933333f, 0.933333f, 0.94902f, 1.0f};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kBadge{0.337255f, 0.580392f, 0.964706f, 1.0f};

ly::Sides<ly::Length> horizontal(float px) {
  ly::Sides<ly::Length> s;
  s.left = s.right = ly::Length::px(px);
  s.top = s.bottom = ly::Length::px(0);
  return s;
}
}  // namespace

float ancho_contenido(const quandor_compositor::CargaArrastre& carga) {
  float w = quandor_text::text_width(carga.label, 12.0f);
  // The 18 covers what vista puts around the count: the 8 px gap before the badge and its 5 px
  // padding on both sides.
  if (carga.count >= 2) w += quandor_text::text_width(std::to_string(carga.count), 11.0f) + 18.0f;
  return w;
}

quandor_layout::Rect caja(float x, float y, float c, float vw, float vh) {
  // The 20 is the ghost's 10 px padding on each side. A content width of 30 is raised to 64, 100
  // gives 120, and 300 is capped at 260, where the label gets its ellipsis.
  const float w = std::min(260.0f, std::max(64.0f, c + 20.0f));
  // A box that would cross the right edge flips to the pointer's left: with vw = 800 and w = 120,
  // x = 700 would end at 834, so bx becomes 566. The next line does the same vertically. The floor
  // of 0 keeps the left and top edges visible in a small viewport.
  const float bx = x + kSeparation + w > vw ? std::max(0.0f, x - kSeparation - w) : x + kSeparation;
  const float by = y + kSeparation + kHeight > vh ? std::max(0.0f, y - kSeparation - kHeight) : y + kSeparation;
  return {bx, by, w, kHeight};
}

View vista(const quandor_compositor::CargaArrastre& carga, quandor_layout::Rect b) {
  std::vector<View> hijos;
  // The zero minimum width lets the label shrink below its text width, so a long one is cut with
  // an ellipsis and leaves room for the badge.
  hijos.push_back(View()
                      .text(carga.label, 12, kText)
                      .ellipsis(1)
                      .width(ly::Dimension::percent(100))
                      .height(ly::Dimension::percent(100))
                      .min_width(ly::Dimension::px(0))
                      .min_height(ly::Dimension::px(0))
                      .flex_grow(1)
                      .flex_shrink(1));
  if (carga.count >= 2) {
    // The badge does not shrink, so a long label cannot squeeze it. A radius of 9 is half its 18
    // px height, which makes the ends round.
    hijos.push_back(View()
                        .text(std::to_string(carga.count), 11, kWhite)
                        .width_px(0)
                        .height_px(18)
                        .min_width(ly::Dimension::px(18))
                        .min_height(ly::Dimension::px(18))
                        .padding(horizontal(5))
                        .flex_shrink(0)
                        .align_items(ly::AlignItems::center)
                        .justify_content(ly::JustifyContent::center)
                        .background(kBadge)
                        .radius(9));
  }
  ly::Sides<ly::Dimension> inset;
  inset.left = ly::Dimension::px(b.x);
  inset.top = ly::Dimension::px(b.y);
  // With right and bottom left automatic, the explicit width and height decide the size.
  inset.right = inset.bottom = ly::Dimension::autom();
  View ghost = View()
                   .position(ly::Position::absolute)
                   .inset(inset)
                   .width_px(b.w)
                   .height_px(b.h)
                   .flex_direction(ly::FlexDirection::row)
                   .align_items(ly::AlignItems::center)
                   .padding(horizontal(10))
                   .background(kBackground)
                   .radius(7)
                   .border(1.0, kEdge)
                   .children(std::move(hijos));
  ghost.style.gap.width = ly::Length::px(8);
  ghost.style.gap.height = ly::Length::px(0);
  std::vector<View> raiz;
  raiz.push_back(std::move(ghost));
  // The root fills the viewport, so the ghost's inset can be given directly in viewport
  // coordinates.
  return View().width(ly::Dimension::percent(100)).height(ly::Dimension::percent(100)).children(std::move(raiz));
}

void pintar(platform::scene::Scene& scene, quandor_text::Typesetter& ts, const quandor_compositor::CargaArrastre& carga,
            float x, float y, float vw, float vh) {
  const auto box = caja(x, y, ancho_contenido(carga), vw, vh);
  quandor_layout::LayoutTree tree;
  const auto mounted = quandor_compositor::montaje::mount(tree, vista(carga, box));
  auto layout = tree.compute_with_measure_reciclando(
      mounted.root, vw, vh, quandor_compositor::medicion::standard_measure(mounted, ts), std::nullopt);
  // A layout failure ends in the fatal handler, as it does for a secondary window.
  if (!layout) platform::sys::fatal("layout del fantasma");
  platform::geometry::Affine xf;
  quandor_compositor::rango::paint_range(scene, mounted.nodes, *layout, ts, std::nullopt, std::nullopt, 0,
                                         mounted.nodes.size(), xf);
}

}  // namespace quandor_ui::fantasma
