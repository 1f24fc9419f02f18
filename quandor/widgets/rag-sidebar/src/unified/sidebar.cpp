#include <algorithm>
#include <memory>

#include "quandor_widget_rag_sidebar/unified.hpp"
#include "unified/common.hpp"

namespace quandor_widget_rag_sidebar::unified {

using namespace common;
namespace qc = quandor_compositor;
namespace dr = quandor_widget_dock_rail;

namespace {

template <class V>
using ById = std::vector<std::pair<std::uint64_t, V>>;

template <class V>
const V* first_one(const ById<V>& list, std::uint64_t id) {
  for (const auto& [k, v] : list)
    if (k == id) return &v;
  return nullptr;
}

Message wrap_msg(const Wrap& wrap, RagSidebarMsg m) { return wrap ? (*wrap)(std::move(m)) : Message(); }

View wrapped_view(float ancho, View kid) {
  return con(centred(View::new_().width_px(ancho)).flex_shrink(0), std::move(kid));
}

View divisor(float ancho, const RagSidebarPalette& pal) {
  return con(centred(column().width_px(ancho).height_px(7).padding(pad(7, 7, 0, 0))).flex_shrink(0),
             View::new_().width(pct(100)).height_px(1).background(to_scene(pal.divider)).flex_shrink(0));
}

View rail_subteeth(std::vector<RagSubTooth> subs, float ancho, const RagSidebarPalette& pal) {
  const float s = std::max(ancho - 18, 16.0f);
  std::vector<View> kids;
  kids.reserve(subs.size());
  for (RagSubTooth& st : subs) {
    const auto colour = st.active ? pal.rail.active_icon : pal.rail.icon;
    View icon = st.icon ? (*st.icon)(s - 6, to_scene(colour)) : View::new_();
    View v = con(centred(View::new_().width_px(s).height_px(s)).flex_shrink(0), std::move(icon))
                 .radius(5)
                 .hover_background(to_scene(pal.rail.hover))
                 .role(qc::Role::Tab)
                 .aria_label(st.label)
                 .tooltip(st.label)
                 .aria_pressed(st.active)
                 .on_click(std::move(st.msg));
    if (st.alt_msg) v = std::move(v).on_right_click(st.alt_msg->clone()).on_middle_click(std::move(*st.alt_msg));
    if (st.active) v = std::move(v).background(to_scene(pal.rail.active_bg)).border(1.5, to_scene(pal.rail.active_icon));
    kids.push_back(std::move(v));
  }
  return with_gap(column().width_px(ancho).padding(pad(0, 0, 3, 3)).align_items(ly::AlignItems::center), 0, 3)
      .flex_shrink(0)
      .children(std::move(kids));
}

// The dock rail over the teeth, with each tooth's additions inserted after it.
View build_rail(const RagSidebarState& st, RagSidebarSpec& spec, std::uint8_t side, const RagSidebarPalette& pal) {
  const Wrap wrap = spec.wrap;
  const float ancho = spec.rail_width;
  std::vector<dr::DockRailItem> items;
  items.reserve(spec.teeth.size());
  dr::DockRailHandlers h;
  auto contexts = std::make_shared<ById<Shared<Message(float, float)>>>();
  auto hovers = std::make_shared<ById<std::pair<Message, Message>>>();
  auto drops = std::make_shared<ById<Shared<Message(std::uint64_t)>>>();
  auto drop_hovers = std::make_shared<ById<Message>>();
  for (RagTooth& t : spec.teeth) {
    dr::DockRailItem it;
    it.drag_key = t.drag_key;
    it.label = t.label;
    it.edge_bar = t.edge_bar;
    it.id = t.id;
    it.highlight = t.highlight;
    it.active = t.active.value_or(st.last == t.id || st.selected == t.id);
    items.push_back(std::move(it));
    h.icons.emplace_back(t.id, t.icon);
    if (t.badge) h.badges.emplace_back(t.id, *t.badge);
    if (t.alt_msg) h.alt_messages.emplace_back(t.id, std::move(*t.alt_msg));
    if (t.on_context) contexts->emplace_back(t.id, t.on_context);
    if (t.hover_msgs) hovers->emplace_back(t.id, std::move(*t.hover_msgs));
    if (t.on_drop) drops->emplace_back(t.id, t.on_drop);
    if (t.drop_hover_msg) drop_hovers->emplace_back(t.id, std::move(*t.drop_hover_msg));
  }

  h.on_select = [wrap](std::uint64_t id) { return wrap_msg(wrap, {RagSidebarMsg::ToothClicked{id}}); };
  h.on_double = qc::share<Message(std::uint64_t)>(
      [wrap](std::uint64_t) { return wrap_msg(wrap, {RagSidebarMsg::ToggleSpaceFixed{}}); });
  // The positioned right click takes precedence over the plain one in the runtime, so a tooth
  // without `on_context` answers with its `alt_msg` here rather than lose it.
  if (!contexts->empty()) {
    auto alts = std::make_shared<ById<Message>>();
    for (const auto& [id, m] : h.alt_messages) alts->emplace_back(id, m.clone());
    h.on_context = qc::share<Message(std::uint64_t, float, float)>([contexts, alts](std::uint64_t id, float x, float y) {
      if (const auto* f = first_one(*contexts, id)) return (**f)(x, y);
      const auto* m = first_one(*alts, id);
      return m ? m->clone() : Message();
    });
  }
  if (!hovers->empty())
    h.on_hover = qc::share<Message(std::uint64_t, bool)>([hovers](std::uint64_t id, bool in) {
      const auto* p = first_one(*hovers, id);
      return p ? (in ? p->first : p->second).clone() : Message();
    });
  h.on_rail_drop = spec.on_rail_drop;
  h.on_key_drop = spec.on_item_drop;
  if (!drops->empty()) {
    h.item_drop.first = qc::share<Message(std::uint64_t, std::uint64_t)>([drops](std::uint64_t k, std::uint64_t id) {
      const auto* f = first_one(*drops, id);
      return f ? (**f)(k) : Message();
    });
    h.item_drop.second = qc::share<Message(std::uint64_t)>([drop_hovers](std::uint64_t id) {
      const auto* m = first_one(*drop_hovers, id);
      return m ? m->clone() : Message();
    });
  }

  View rail = dr::dock_rail_view_core_at(items, ancho, side, pal.rail, std::move(h));
  // From the last tooth to the first, so the positions still to be used stay valid.
  for (std::size_t i = spec.teeth.size(); i-- > 0;) {
    RagTooth& t = spec.teeth[i];
    auto at = [&rail](std::size_t p) { return rail.kids.begin() + std::ptrdiff_t(std::min(p, rail.kids.size())); };
    if (t.encia_grupo)
      rail.kids.insert(at(i + 1), wrapped_view(ancho, rag_encia_grupo_view(t.encia_grupo->label, t.encia_grupo->tooltip,
                                                                         std::move(t.encia_grupo->msg), pal)));
    if (t.encia)
      rail.kids.insert(at(i + 1),
                       wrapped_view(ancho, rag_encia_view(t.encia->label, t.encia->tooltip, std::move(t.encia->msg), pal)));
    if (!t.subteeth.empty()) rail.kids.insert(at(i + 1), rail_subteeth(std::move(t.subteeth), ancho, pal));
    if (t.divider_before) rail.kids.insert(at(i), divisor(ancho, pal));
  }
  if (!spec.action) return rail;
  std::vector<View> two;
  two.push_back(std::move(rail));
  two.push_back(rag_encia_view(spec.action->label, spec.action->tooltip, std::move(spec.action->msg), pal));
  return with_gap(column().width_px(ancho).align_items(ly::AlignItems::center), 0, 4).children(std::move(two));
}

View resize_divider(const Wrap& wrap, std::uint8_t side, const RagSidebarPalette& pal) {
  ly::Sides<ly::Dimension> inset;
  inset.top = ly::Dimension::px(0);
  inset.bottom = ly::Dimension::px(0);
  (side == kLeft ? inset.right : inset.left) = ly::Dimension::px(0);
  const float k = side == kLeft ? 1.0f : -1.0f;
  return View::new_()
      .position(ly::Position::absolute)
      .inset(inset)
      .width_px(6)
      .hover_background(to_scene(pal.accent))
      .draggable([wrap, k](qc::DragPhase ph, float dx, float) {
        if (ph != qc::DragPhase::Move) return Message();
        return wrap_msg(wrap, {RagSidebarMsg::Resize{dx * k}});
      });
}

View control_dotted_button(const RagSidebarState& st, const Wrap& wrap, float ancho, const RagSidebarPalette& pal) {
  const auto colour = st.options_open ? pal.accent : pal.icon_color;
  return centred(View::new_().width_px(ancho).height_px(11))
      .radius(4)
      .hover_background(to_scene(pal.control_hover))
      .role(qc::Role::Button)
      .aria_label("Opciones de disposici\xc3\xb3n")
      .aria_pressed(st.options_open)
      .tooltip("Opciones de disposici\xc3\xb3n")
      .on_click(wrap_msg(wrap, {RagSidebarMsg::ToggleLayoutOptions{}}))
      .paint_with([colour](qc::Scene& s, qc::Typesetter&, qc::PaintRect r) {
        unified::paint_dotted_line(s, {r.x, r.y, r.w, r.h}, colour);
      });
}

PanelSpec panel_spec(const RagSidebarState& st, RagSidebarSpec& spec, std::uint8_t side) {
  const Wrap wrap = spec.wrap;
  PanelSpec p;
  p.content = std::move(spec.content);
  p.extra = std::move(spec.extra);
  for (const RagTooth& t : spec.teeth)
    if (t.id == *st.selected) {
      p.title = t.label;
      p.compact = t.compact;
      break;
    }
  p.query = st.query;
  p.clear_msg = wrap_msg(wrap, {RagSidebarMsg::CloseSearch{}});
  p.options_msg = wrap_msg(wrap, {RagSidebarMsg::ToggleLayoutOptions{}});
  p.search = &st.search;
  p.on_search = qc::share<Message(TextInputEvent)>(
      [wrap](TextInputEvent e) { return wrap_msg(wrap, {RagSidebarMsg::Search{std::move(e)}}); });
  p.on_search_open =
      qc::share<Message(bool)>([wrap](bool b) { return wrap_msg(wrap, {RagSidebarMsg::SetSearchOpen{b}}); });
  p.pulse_phase = spec.pulse_phase;
  p.search_open = st.search_open;
  p.options_hint = spec.options_hint;
  p.options_open = st.options_open;
  p.side = side;
  return p;
}

}  // namespace

View rail_franja(View rail, float width, const RagSidebarPalette& pal) {
  return con(column().width_px(width).height(pct(100)).background(to_scene(pal.rail_bg)).align_items(ly::AlignItems::center),
             std::move(rail))
      .flex_shrink(0);
}

View rag_sidebar_view(const RagSidebarState& st, RagSidebarSpec spec, std::uint8_t side, const RagSidebarPalette& pal) {
  side = side == kLeft ? kLeft : kRight;
  const Wrap wrap = spec.wrap;
  if (st.auto_hide && !st.pointer_inside && !st.selected)
    return View::new_()
        .width_px(5)
        .height(pct(100))
        .background(to_scene(pal.divider))
        .hover_background(to_scene(pal.accent))
        .flex_shrink(0)
        .on_pointer_enter(wrap_msg(wrap, {RagSidebarMsg::PointerInside{true}}));

  const float ancho = spec.rail_width;
  View rail = build_rail(st, spec, side, pal);
  View out;
  if (st.selected) {
    View band = rail_franja(std::move(rail), ancho, pal);
    const bool pad_right = st.rail_outside && side == kLeft;
    View drawer = con(View::new_()
                          .width_px(st.width)
                          .height(pct(100))
                          .flex_shrink(0)
                          .padding(pad(0, pad_right ? 6 : 0, 0, 0)),
                      drawer_inner(panel_spec(st, spec, side), std::nullopt, pal));
    std::vector<View> kids;
    if (st.rail_outside == (side == kRight)) {
      kids.push_back(std::move(drawer));
      kids.push_back(std::move(band));
    } else {
      kids.push_back(std::move(band));
      kids.push_back(std::move(drawer));
    }
    kids.push_back(resize_divider(wrap, side, pal));
    out = View::new_().width_px(ancho + st.width).height(pct(100)).flex_shrink(0).children(std::move(kids));
  } else {
    std::vector<View> kids;
    kids.push_back(control_dotted_button(st, wrap, ancho, pal));
    kids.push_back(std::move(rail));
    out = rail_franja(with_gap(column().width_px(ancho).align_items(ly::AlignItems::center), 0, 4)
                          .flex_shrink(0)
                          .children(std::move(kids)),
                      ancho, pal);
  }
  if (st.auto_hide || !st.fixed)
    out = std::move(out)
              .on_pointer_enter(wrap_msg(wrap, {RagSidebarMsg::PointerInside{true}}))
              .on_pointer_leave(wrap_msg(wrap, {RagSidebarMsg::PointerInside{false}}));
  return out;
}

}  // namespace quandor_widget_rag_sidebar::unified
