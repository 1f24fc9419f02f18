#include "quandor_widget_dock_rail/view.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "quandor_theme/accent.hpp"

namespace quandor_widget_dock_rail {

namespace {

namespace qc = quandor_compositor;
namespace ly = platform::layout;
namespace sc = platform::scene;
namespace geo = platform::geometry;
using quandor_icons::to_scene;

template <class V>
const V* first_one(const std::vector<std::pair<std::uint64_t, V>>& list, std::uint64_t id) {
  for (const auto& [k, v] : list)
    if (k == id) return &v;
  return nullptr;
}

Color with_alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

View caja(float w, float h) { return View::new_().width_px(w).height_px(h).flex_shrink(0); }

geo::RoundedRect rounded(double x, double y, double w, double h) {
  const double r = std::min(std::fabs(w) / 2, std::min(w, h) / 2);
  return {geo::Rect::from_xywh(x, y, w, h), {r, r, r, r}};
}

}  // namespace

void barra_del_borde(sc::Scene& scene, const PaintRect& r, Color colour, float fraction) {
  const double x = r.x, y = r.y, w = r.width, h = r.height;
  if (!(w > 0) || !(h > 0)) return;
  scene.fill(sc::Fill::NonZero, geo::Affine::identity(), to_scene(with_alpha(colour, colour.a * 0.16f)), std::nullopt,
             rounded(x, y, w, h));
  const double f = std::isnan(fraction) ? 0.0 : std::clamp<double>(fraction, 0, 1);
  const double hf = std::min(h, std::max(f * h, 2.0));
  scene.fill(sc::Fill::NonZero, geo::Affine::identity(), to_scene(colour), std::nullopt,
             rounded(x, y + h - hf, w, hf));
}

namespace {

// What every item of one rail shares: its side, icon colours, corners and the gradient's span.
struct RailLook {
  bool left;
  Color active, icon, half;
  float faint;
  qc::Radii4 radii;
  Radios radios;
  decltype(quandor_theme::puntas_en_superficie()) puntas;
};

RailLook rail_look(std::uint8_t side, const DockRailPalette& pal) {
  const bool left = side == kLeft;
  const Color a = pal.active_icon, b = pal.icon;
  const Color half{b.r + (a.r - b.r) * 0.42f, b.g + (a.g - b.g) * 0.42f, b.b + (a.b - b.b) * 0.42f, b.a};
  const qc::Radii4 radii = left ? qc::Radii4{0, 8, 8, 0} : qc::Radii4{8, 0, 0, 8};
  return {left, a, b, half, 0.42f * a.a, radii, Radios{radii[0], radii[1], radii[2], radii[3]},
          quandor_theme::puntas_en_superficie()};
}

// The strip beside the icon: the accent when active, a faint one when highlighted, and the
// edge bar's painter.
View indicator_of(const DockRailItem& it, const RailLook& look) {
  View indicator = caja(3, 40);
  if (it.active) {
    indicator = std::move(indicator).background(to_scene(look.active)).radius(2);
  } else if (it.highlight) {
    indicator = std::move(indicator).background(to_scene(with_alpha(look.active, look.faint))).radius(2);
  }
  if (it.edge_bar) {
    const auto [frac, colour] = *it.edge_bar;
    indicator = std::move(indicator).paint_with([frac, colour](qc::Scene& s, qc::Typesetter&, qc::PaintRect r) {
      barra_del_borde(s, {r.x, r.y, r.w, r.h}, colour, frac);
    });
  }
  return indicator;
}

// The item's children: indicator, icon and spacer, mirrored on the right, then its badge.
std::vector<View> item_kids(const DockRailItem& it, const RailLook& look, const DockRailHandlers& hs) {
  const Color icon_colour = it.active ? look.active : it.highlight ? look.half : look.icon;
  View indicator = indicator_of(it, look);
  std::vector<View> icon_kid;
  if (const IconBuilder* f = first_one(hs.icons, it.id); f && *f)
    icon_kid.push_back((**f)(20.0f, to_scene(icon_colour)));
  else
    icon_kid.push_back(View::new_());
  View icon_box = View::new_()
                      .width_px(0)
                      .flex_grow(1)
                      .height_px(42)
                      .align_items(ly::AlignItems::center)
                      .justify_content(ly::JustifyContent::center)
                      .children(std::move(icon_kid));

  std::vector<View> kids;
  kids.reserve(4);
  if (look.left) {
    kids.push_back(std::move(indicator));
    kids.push_back(std::move(icon_box));
    kids.push_back(caja(3, 40));
  } else {
    kids.push_back(caja(3, 40));
    kids.push_back(std::move(icon_box));
    kids.push_back(std::move(indicator));
  }
  if (const DockBadge* bd = first_one(hs.badges, it.id)) {
    std::vector<View> one;
    one.push_back(bd->is_count() ? quandor_widget_badge::count_badge_view(bd->count, bd->tone)
                                 : quandor_widget_badge::dot_badge_view(bd->tone));
    const auto two = ly::Dimension::px(2);
    ly::Sides<ly::Dimension> inset;
    inset.top = two;
    (look.left ? inset.right : inset.left) = two;
    kids.push_back(View::new_().position(ly::Position::absolute).inset(inset).children(std::move(one)));
  }
  return kids;
}

// The pointer's messages: select, the alternate click, the context menu, double tap, hover
// and the drag.
View with_pointer(View item, std::uint64_t id, std::uint64_t key, const DockRailHandlers& hs) {
  auto click = std::make_shared<const Message>(hs.on_select ? hs.on_select(id) : Message());
  item = std::move(item).on_click_at([click](float, float, float, float) { return click->clone(); });
  if (const Message* alt = first_one(hs.alt_messages, id))
    item = std::move(item).on_right_click(alt->clone()).on_middle_click(alt->clone());
  if (hs.on_context)
    item = std::move(item).on_right_click_screen(
        [ctx = hs.on_context, id](float x, float y, float, float) { return (*ctx)(id, x, y); });
  if (hs.on_double)
    if (Message m = (*hs.on_double)(id)) item = std::move(item).on_double_tap(std::move(m)).double_tap_defers_click(true);
  if (hs.on_hover) {
    if (Message m = (*hs.on_hover)(id, true)) item = std::move(item).on_pointer_enter(std::move(m));
    if (Message m = (*hs.on_hover)(id, false)) item = std::move(item).on_pointer_leave(std::move(m));
  }
  return std::move(item).drag_key(key).draggable_at([](qc::DragPhase, float, float, float, float) { return Message(); });
}

// The active item's background (fainter under a blur), corners, accent gradient and glint; an
// inactive one's own background when the palette gives one.
View with_active_look(View item, bool active, const RailLook& look, const DockRailPalette& pal) {
  if (!active) {
    if (pal.inactive_bg) item = std::move(item).background(to_scene(*pal.inactive_bg)).corner_radii(look.radii);
    return item;
  }
  double gf = 1.0;
  if (pal.blur > 0) {
    item = std::move(item).background(to_scene(with_alpha(pal.active_bg, pal.active_bg.a * 0.55f))).backdrop_blur(pal.blur);
    gf = 0.55;
  } else {
    item = std::move(item).background(to_scene(pal.active_bg));
  }
  item = std::move(item).corner_radii(look.radii);
  if (pal.active_gradient) {
    std::vector<sc::ColorStop> stops;
    for (std::size_t k = 0; k < 5; ++k) {
      const Color c = (*pal.active_gradient)[k];
      stops.push_back({0.25f * float(k), to_scene(with_alpha(c, float(c.a * gf)))});
    }
    if (const auto& puntas = look.puntas) {
      item = std::move(item)
                 .gradient(qc::Gradient{sc::Linear{{puntas->first.x, puntas->first.y}, {puntas->second.x, puntas->second.y}},
                                        sc::Extend::Pad, std::move(stops)})
                 .gradient_absolute(true);
    } else {
      item = std::move(item).gradient(qc::Gradient{sc::Linear{{0, 0}, {1, 0}}, sc::Extend::Pad, std::move(stops)});
    }
  }
  if (pal.glow) {
    const double t = *pal.glow;
    item = std::move(item).paint_with([t, radios = look.radios](qc::Scene& s, qc::Typesetter&, qc::PaintRect r) {
      paint_brillo(s, {r.x, r.y, r.w, r.h}, t, radios);
    });
  }
  return item;
}

// A drop on the item: the item callback's message, else the drag key's; the hover message
// while something is held over it.
View with_item_drop(View item, std::uint64_t id, std::uint64_t key, const DockRailPalette& pal,
                    const DockRailHandlers& hs) {
  item = std::move(item)
             .on_drop([first = hs.item_drop.first, second = hs.on_key_drop, id, key](std::uint64_t payload) {
               if (first)
                 if (Message m = (*first)(payload, id)) return m;
               return second ? (*second)(payload, key) : Message();
             })
             .drop_hover_fill(to_scene(pal.hover));
  if (hs.item_drop.first && hs.item_drop.second)
    if (Message m = (*hs.item_drop.second)(id)) item = std::move(item).on_drop_hover(std::move(m));
  return item;
}

View rail_item(const DockRailItem& it, const RailLook& look, const DockRailPalette& pal, const DockRailHandlers& hs) {
  const std::uint64_t id = it.id;
  const std::uint64_t key = it.drag_key.value_or(id);
  View item = View::new_()
                  .width(ly::Dimension::percent(100))
                  .height_px(42)
                  .flex_shrink(0)
                  .align_items(ly::AlignItems::center)
                  .hover_background(to_scene(pal.hover))
                  .role(qc::Role::Tab)
                  .aria_pressed(it.active)
                  .children(item_kids(it, look, hs));
  if (it.label) item = std::move(item).aria_label(*it.label);
  item = with_pointer(std::move(item), id, key, hs);
  item = with_active_look(std::move(item), it.active, look, pal);
  if (hs.on_key_drop || hs.item_drop.first) item = with_item_drop(std::move(item), id, key, pal, hs);
  return item;
}

}  // namespace

View dock_rail_view_core_at(std::span<const DockRailItem> items, float width, std::uint8_t side,
                            const DockRailPalette& pal, DockRailHandlers hs) {
  const RailLook look = rail_look(side, pal);
  std::vector<View> rows;
  rows.reserve(items.size());
  for (const DockRailItem& it : items) rows.push_back(rail_item(it, look, pal, hs));
  const Color fondo = pal.blur > 0 ? with_alpha(pal.rail_bg, 0) : pal.rail_bg;
  return View::new_()
      .flex_direction(ly::FlexDirection::column)
      .width_px(width)
      .flex_shrink(0)
      .radius(5)
      .background(to_scene(fondo))
      .children(std::move(rows))
      .on_drop([drop = hs.on_rail_drop](std::uint64_t payload) { return drop ? (*drop)(payload) : Message(); })
      .drop_hover_fill(to_scene(pal.hover));
}

}  // namespace quandor_widget_dock_rail
