// The sidebar's views through fake pointer events: layouts and mirrors, resize signs, the
// collapsed strip, rail additions, drawer header states, the layout card; and their pixels
// against committed pictures.
#include "quandor_widget_rag_sidebar/unified.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "golden.hpp"
#include "quandor_icons/view.hpp"
#include "quandor_theme/accent.hpp"
#include "sidebar_harness.hpp"

namespace rs = quandor_widget_rag_sidebar;
namespace u = quandor_widget_rag_sidebar::unified;
namespace qc = quandor_compositor;
namespace fs = std::filesystem;
using M = rs::RagSidebarMsg;
using u::View;

namespace {

// Builds the palette once and shares it between the tests. The accent gradient is published as
// none before the palette is read from the default theme, so the pictures and colour checks start
// from a known accent.
const rs::RagSidebarPalette& pal() {
  static const rs::RagSidebarPalette p = [] {
    quandor_theme::publicar_acento_gradiente(std::nullopt);
    return rs::RagSidebarPalette::from_theme(quandor_theme::Theme::default_());
  }();
  return p;
}

// Packs a sidebar message into the compositor's message type. The spec and the layout groups both
// carry this wrapper, and nombre unpacks what it made with como<M>.
u::Wrap wrap() {
  return qc::share<qc::Message(M)>([](M m) { return qc::Message(std::move(m)); });
}

// "ToothClicked 3", "Resize -10", "PointerInside 1" … or "-" for no message.
std::string nombre(const qc::Message& m) {
  // A null payload has two causes: the message is empty, or it carries another type. The message's
  // own truth value tells them apart, giving "-" or "other".
  const M* p = m.como<M>();
  if (!p) return m ? "other" : "-";
  // Flags print as 0 or 1 through std::to_string. An alternative that no branch names falls
  // through to "other", so a new message kind needs its own branch before a test can expect it by
  // name.
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, M::ToothClicked>) return "ToothClicked " + std::to_string(c.tooth);
        if constexpr (std::is_same_v<T, M::SetRailOutside>) return "SetRailOutside " + std::to_string(c.on);
        if constexpr (std::is_same_v<T, M::SetSpaceFixed>) return "SetSpaceFixed " + std::to_string(c.on);
        if constexpr (std::is_same_v<T, M::ToggleSpaceFixed>) return "ToggleSpaceFixed";
        if constexpr (std::is_same_v<T, M::SetAutoHide>) return "SetAutoHide " + std::to_string(c.on);
        if constexpr (std::is_same_v<T, M::SetTwoSteps>) return "SetTwoSteps " + std::to_string(c.on);
        // The cast drops any fraction, so a delta of -10.0 prints as "Resize -10".
        if constexpr (std::is_same_v<T, M::Resize>) return "Resize " + std::to_string(int(c.delta));
        if constexpr (std::is_same_v<T, M::ToggleLayoutOptions>) return "ToggleLayoutOptions";
        if constexpr (std::is_same_v<T, M::SetSearchOpen>) return "SetSearchOpen " + std::to_string(c.on);
        if constexpr (std::is_same_v<T, M::Search>) return "Search";
        if constexpr (std::is_same_v<T, M::CloseSearch>) return "CloseSearch";
        if constexpr (std::is_same_v<T, M::PointerInside>) return "PointerInside " + std::to_string(c.inside);
        return "other";
      },
      p->v);
}

// Payload for messages that the tests themselves put in a spec. Being a distinct type from M, it
// shows whether a handler returned the caller's message or one the sidebar made.
struct Other {
  std::string s;
};
// Falls back to nombre for other payloads, so one table of expected strings can mix caller
// messages such as "alt 1" with sidebar messages such as "ToothClicked 1".
std::string otro(const qc::Message& m) {
  const Other* o = m.como<Other>();
  return o ? o->s : nombre(m);
}

// Returns a builder and not a finished view, because size and colour are passed in at the call.
// The icon is captured by value, so the builder can outlive this function.
u::IconBuilder icono(quandor_icons::Icon ic) {
  return qc::share<View(float, qc::Color)>([ic](float s, qc::Color c) {
    std::vector<View> one;
    one.push_back(quandor_icons::icon_view(ic, {c.r, c.g, c.b, c.a}, 1.9f));
    return View::new_().width_px(s).height_px(s).children(std::move(one));
  });
}

// Ids start at 1 and follow the order: dientes(3) gives 1 "Capas", 2 "Pinceles", 3 "Imagen". Names
// and icons repeat after eight teeth, while the ids stay unique.
std::vector<u::RagTooth> dientes(std::size_t n) {
  const quandor_icons::Icon ics[] = {quandor_icons::Icon::layers, quandor_icons::Icon::brush, quandor_icons::Icon::image,
                                     quandor_icons::Icon::wand,   quandor_icons::Icon::palette, quandor_icons::Icon::type,
                                     quandor_icons::Icon::crop,   quandor_icons::Icon::sparkle};
  const char* names[] = {"Capas", "Pinceles", "Imagen", "Varita", "Color", "Texto", "Recorte", "IA"};
  std::vector<u::RagTooth> t;
  for (std::size_t k = 0; k < n; ++k) t.push_back(u::RagTooth::new_(k + 1, names[k % 8], icono(ics[k % 8])));
  return t;
}

// The smallest spec the tests start from: text content, plain teeth and the wrapper. Each test
// then sets the fields it is about, and the expected 44 px rail relies on rail_width being left
// alone here.
u::RagSidebarSpec spec(std::size_t teeth = 3) {
  u::RagSidebarSpec s;
  s.content = View::new_().text_aligned("contenido del panel", 12, {0.8f, 0.8f, 0.85f, 1}, 0);
  s.teeth = dientes(teeth);
  s.wrap = wrap();
  return s;
}

// Sets the selected and the remembered tooth to the same id. A default-constructed state is the
// closed sidebar, so tests use that one when no drawer is wanted.
rs::RagSidebarState abierto(std::uint64_t id = 2) {
  rs::RagSidebarState s;
  s.selected = id;
  s.last = id;
  return s;
}

// What a child of the open sidebar is: "drawer", "rail" or "edge".
std::string what_of(const View& v) {
  // The absolute position is tested first, then the rail's width of 44. Whatever is left counts as
  // the drawer, so this works only for children of an open sidebar with the default rail width.
  if (v.style.position == platform::layout::Position::absolute) return "edge";
  if (v.style.size.width == platform::layout::Dimension::px(44)) return "rail";
  return "drawer";
}

// Puts the view in a window-sized parent, which makes the window node 0 and the view node 1 in
// preorder. Painting is off by default: hit tests need only the layout, but a test that compares
// pixels must pass true.
vista::Marco in_window(View v, float w, float h, bool pintar = false) {
  std::vector<View> one;
  one.push_back(std::move(v));
  return vista::montar(
      View::new_().width_px(w).height_px(h).align_items(platform::layout::AlignItems::start).children(std::move(one)), w,
      h, pintar);
}

}  // namespace

TEST(SidebarView, OpenLayoutsAndMirrors) {
  struct Case {
    std::uint8_t side;
    bool outside;
    const char* order;
    float right_padding;
  };
  // Inside puts the rail on the drawer's inner side and outside puts it at the window border, so
  // the two sides mirror each other. The edge comes last in every row, and only the left, outside
  // layout pads the drawer on the right.
  const Case cases[] = {
      {u::kLeft, false, "drawer rail edge", 0},
      {u::kLeft, true, "rail drawer edge", 6},
      {u::kRight, false, "rail drawer edge", 0},
      {u::kRight, true, "drawer rail edge", 0},
  };
  for (const Case& c : cases) {
    auto st = abierto();
    st.rail_outside = c.outside;
    st.width = 300;
    // The total width is the drawer plus the rail: 300 + 44 = 344.
    const View v = u::rag_sidebar_view(st, spec(), c.side, pal());
    EXPECT_EQ(v.style.size.width, platform::layout::Dimension::px(344));
    // Stops the test here if a child is missing, since the lines below index all three.
    ASSERT_EQ(v.kids.size(), 3u);
    const std::string order = what_of(v.kids[0]) + " " + what_of(v.kids[1]) + " " + what_of(v.kids[2]);
    EXPECT_EQ(order, c.order) << int(c.side) << c.outside;
    // The edge is the third child, so the drawer must be one of the first two.
    const View& drawer = what_of(v.kids[0]) == "drawer" ? v.kids[0] : v.kids[1];
    EXPECT_EQ(drawer.style.padding.right.value, c.right_padding) << int(c.side) << c.outside;
    const auto& edge = v.kids[2].style.inset;
    // The resize edge is pinned to the sidebar's inner border: right inset 0 on a left sidebar,
    // left inset 0 on a right one. The opposite inset stays auto, otherwise the edge would be tied
    // to both borders.
    EXPECT_EQ(c.side == u::kLeft ? edge.right : edge.left, platform::layout::Dimension::px(0));
    EXPECT_TRUE((c.side == u::kLeft ? edge.left : edge.right).is_auto());
  }
}

TEST(SidebarView, ResizeSigns) {
  for (std::uint8_t side : {u::kLeft, u::kRight}) {
    auto st = abierto();
    const vista::Marco f = in_window(u::rag_sidebar_view(st, spec(), side, pal()), 304, 400);
    // In a window 304 wide, the press lands 3 px from the inner border: x = 301 for the left
    // sidebar, x = 3 for the right one.
    const float x = side == u::kLeft ? 301 : 3;
    // Each step gives its own message with its own delta, not a running total. Moving right widens
    // a left sidebar and narrows a right one, so dx = -10 becomes 10 on the right; the vertical 7
    // of the second step has no effect.
    const auto got = f.drag(x, 200, {{-10, 0}, {4, 7}});
    ASSERT_EQ(got.size(), 2u) << int(side);  // the release sends nothing
    EXPECT_EQ(nombre(got[0]), side == u::kLeft ? "Resize -10" : "Resize 10");
    EXPECT_EQ(nombre(got[1]), side == u::kLeft ? "Resize 4" : "Resize -4");
  }
}

TEST(SidebarView, StripAndPointerMessages) {
  struct Case {
    bool auto_hide, fixed, inside, selected;
    bool strip;
    const char *enter, *leave;
  };
  // The strip appears only with auto-hide on, the pointer outside and no tooth selected. It
  // reports the pointer entering but not leaving. A fixed sidebar without auto-hide sends no
  // pointer messages, while a floating one sends both.
  const Case cases[] = {
      {true, true, false, false, true, "PointerInside 1", "-"},
      {true, true, true, false, false, "PointerInside 1", "PointerInside 0"},
      {true, true, false, true, false, "PointerInside 1", "PointerInside 0"},
      {false, true, false, false, false, "-", "-"},
      {false, true, false, true, false, "-", "-"},
      {false, false, false, true, false, "PointerInside 1", "PointerInside 0"},
      {false, false, false, false, false, "PointerInside 1", "PointerInside 0"},
  };
  for (const Case& c : cases) {
    rs::RagSidebarState st;
    st.auto_hide = c.auto_hide;
    st.fixed = c.fixed;
    st.pointer_inside = c.inside;
    if (c.selected) st.selected = 1;
    const View v = u::rag_sidebar_view(st, spec(), u::kLeft, pal());
    // The collapsed strip is recognised by its width of 5 px.
    const bool strip = v.style.size.width == platform::layout::Dimension::px(5);
    EXPECT_EQ(strip, c.strip);
    if (strip) {
      EXPECT_TRUE(v.kids.empty());
      EXPECT_EQ(v.hover_background_v, quandor_icons::to_scene(pal().accent));
    }
    // The rare block can be null. That reads as an empty message, which nombre prints as "-", the
    // same as a block without this handler.
    EXPECT_EQ(nombre(v.rare ? v.rare->on_pointer_enter.clone() : qc::Message()), c.enter);
    EXPECT_EQ(nombre(v.rare ? v.rare->on_pointer_leave.clone() : qc::Message()), c.leave);
  }
}

TEST(SidebarView, RailInteractions) {
  auto sp = spec(3);
  // One alternative message serves both the right and the middle click on a tooth that has no
  // context handler.
  sp.teeth[0].alt_msg = qc::Message(Other{"alt 1"});
  // The handler gets window coordinates: a right click on the second tooth gives "ctx 30,78",
  // where a position relative to the item would have y = 21.
  sp.teeth[1].on_context = qc::share<qc::Message(float, float)>(
      [](float x, float y) { return qc::Message(Other{"ctx " + std::to_string(int(x)) + "," + std::to_string(int(y))}); });
  sp.teeth[1].hover_msgs = std::make_pair(qc::Message(Other{"in 2"}), qc::Message(Other{"out 2"}));
  // Answers key 7 only. For key 8 it returns an empty message, which makes the drop fall back to
  // on_item_drop.
  sp.teeth[2].on_drop = qc::share<qc::Message(std::uint64_t)>(
      [](std::uint64_t k) { return k == 7 ? qc::Message(Other{"drop " + std::to_string(k)}) : qc::Message(); });
  sp.teeth[2].drop_hover_msg = qc::Message(Other{"over 3"});
  // This tooth has id 2 but drag key 55. The item drop handler is expected to receive 55, which
  // shows that the key replaces the id when it is set.
  sp.teeth[1].drag_key = 55;
  sp.on_item_drop = qc::share<qc::Message(std::uint64_t, std::uint64_t)>(
      [](std::uint64_t k, std::uint64_t d) { return qc::Message(Other{"item " + std::to_string(k) + " " + std::to_string(d)}); });
  sp.on_rail_drop = qc::share<qc::Message(std::uint64_t)>(
      [](std::uint64_t k) { return qc::Message(Other{"rail " + std::to_string(k)}); });
  rs::RagSidebarState st;  // closed: layout button (11 high, gap 4) above the rail
  const vista::Marco f = in_window(u::rag_sidebar_view(st, std::move(sp), u::kLeft, pal()), 44, 400);
  // Centre of item k: 15 px for the button and its gap, 42 px per item, then half an item. This
  // gives 36, 78 and 120 for the three teeth.
  auto y = [](int k) { return 15.0f + 42 * k + 21; };
  struct Case {
    const char* action;
    float y;
    const char* expected;
  };
  const Case cases[] = {
      {"click", 5, "ToggleLayoutOptions"},
      {"click", y(0), "ToothClicked 1"},
      {"click", y(2), "ToothClicked 3"},
      {"double", y(1), "ToggleSpaceFixed"},
      {"right", y(0), "alt 1"},
      {"middle", y(0), "alt 1"},
      {"right", y(1), "ctx 30,78"},
      {"enter", y(1), "in 2"},
      {"leave", y(1), "out 2"},
      {"enter", y(0), "-"},
      {"drop", y(2), "drop 7"},
      {"drop8", y(2), "item 8 3"},  // the tooth's own handler yields nothing: the spec's, with the id
      {"drop", y(1), "item 7 55"},  // with the tooth's drag key
      {"over", y(2), "over 3"},
  };
  for (const Case& c : cases) {
    const std::string a = c.action;
    qc::Message got;
    // The action names match one branch each; "drop" and "drop8" differ only in the key. For
    // hover, first is enter and second is leave; for drop, first is the drop's message and second
    // the drop-hover's.
    if (a == "click") got = f.click(30, c.y);
    if (a == "double") got = f.double_tap(30, c.y);
    if (a == "right") got = f.right_click(30, c.y);
    if (a == "middle") got = f.middle_click(30, c.y);
    if (a == "enter") got = f.hover(30, c.y).first;
    if (a == "leave") got = f.hover(30, c.y).second;
    if (a == "drop") got = f.drop(30, c.y, 7).first;
    if (a == "drop8") got = f.drop(30, c.y, 8).first;
    if (a == "over") got = f.drop(30, c.y, 7).second;
    EXPECT_EQ(otro(got), c.expected) << a << " at " << c.y;
  }

  // Without any tooth's drop handler, a drop-hover message is not handed to the rail and the
  // items are no drop targets.
  // The drop then reaches the rail's own handler.
  auto sp2 = spec(2);
  sp2.teeth[0].drop_hover_msg = qc::Message(Other{"over"});
  sp2.on_rail_drop = qc::share<qc::Message(std::uint64_t)>(
      [](std::uint64_t k) { return qc::Message(Other{"rail " + std::to_string(k)}); });
  const vista::Marco g = in_window(u::rag_sidebar_view(st, std::move(sp2), u::kLeft, pal()), 44, 400);
  // The point lies over the first tooth, but that item is no drop target here, so hit testing
  // picks the rail around it. The rail has no drop-hover message to give.
  EXPECT_EQ(otro(g.drop(30, y(0), 7).second), "-");
  EXPECT_EQ(otro(g.drop(30, y(0), 7).first), "rail 7");
}

TEST(SidebarView, RailAdditionsAndActiveLook) {
  auto sp = spec(3);
  sp.teeth[0].divider_before = true;
  sp.teeth[0].encia = u::Pill{"2", "Dos", qc::Message(Other{"encia"})};
  sp.teeth[0].encia_grupo = u::Pill{"G", "Grupo", qc::Message(Other{"grupo"})};
  sp.teeth[0].subteeth.push_back({"Sub", icono(quandor_icons::Icon::plus), qc::Message(Other{"sub"}), std::nullopt, true});
  sp.teeth[2].divider_before = true;
  sp.teeth[1].active = false;  // selected, but forced inactive
  // Tooth 2 is selected while tooth 3 is the remembered one. The two ids must differ here, so that
  // the pressed states below show which of them the rail follows.
  rs::RagSidebarState st = abierto(2);
  st.last = 3;
  const View v = u::rag_sidebar_view(st, std::move(sp), u::kLeft, pal());
  const View& rail = v.kids[1].kids[0];  // left, rail inside: [drawer, strip, edge]
  std::vector<std::string> kinds;
  // Additions are told apart by shape: a divider is 7 high, a tooth has the Tab role, and the two
  // pills have a first child 30 or 40 wide. Anything else counts as the sub-teeth group.
  for (const View& k : rail.kids) {
    if (k.style.size.height == platform::layout::Dimension::px(7)) kinds.push_back("divider");
    else if (k.semantics && k.semantics->role == qc::Role::Tab) kinds.push_back(*k.semantics->label);
    else if (!k.kids.empty() && k.kids[0].style.size.width == platform::layout::Dimension::px(30)) kinds.push_back("encia");
    else if (!k.kids.empty() && k.kids[0].style.size.width == platform::layout::Dimension::px(40)) kinds.push_back("grupo");
    else kinds.push_back("subteeth");
  }
  // A divider stands before its tooth. The other additions follow the tooth they belong to, in
  // this order: sub-teeth, encia, encia_grupo.
  EXPECT_EQ(kinds, (std::vector<std::string>{"divider", "Capas", "subteeth", "encia", "grupo", "Pinceles", "divider",
                                             "Imagen"}));
  // Indices follow the list above: 1 is "Capas", 5 is "Pinceles" and 7 is "Imagen". Adding an
  // element to the rail shifts them.
  EXPECT_EQ(rail.kids[1].semantics->pressed, qc::Tri::False);
  EXPECT_EQ(rail.kids[5].semantics->pressed, qc::Tri::False);  // forced off while selected
  EXPECT_EQ(rail.kids[7].semantics->pressed, qc::Tri::True);   // the remembered tooth

  // Sub-teeth: side max(rail − 18, 16), icons 6 smaller.
  for (auto [rail_w, side, icon] : {std::tuple{30.0f, 16.0f, 10.0f}, {44.0f, 26.0f, 20.0f}}) {
    // A rail of 30 gives 30 - 18 = 12, raised to the minimum 16, with an icon of 10. A rail of 44
    // gives 26, with an icon of 20.
    auto s2 = spec(1);
    s2.rail_width = rail_w;
    // The builder writes the size it is asked for into this local by reference. The view is never
    // mounted, so the value must arrive while rag_sidebar_view runs.
    float got_icon = 0;
    s2.teeth[0].subteeth.push_back({"Sub",
                                    qc::share<View(float, qc::Color)>([&got_icon](float s, qc::Color) {
                                      got_icon = s;
                                      return View::new_();
                                    }),
                                    qc::Message(Other{"sub"}), qc::Message(Other{"sub-alt"}), false});
    const View w = u::rag_sidebar_view(rs::RagSidebarState{}, std::move(s2), u::kLeft, pal());
    const View& col = w.kids[0].kids[1].kids[1];  // strip → column → [button, rail] → sub-teeth
    const View& sub = col.kids[0];
    EXPECT_EQ(sub.style.size.width, platform::layout::Dimension::px(side));
    EXPECT_EQ(got_icon, icon);
    // The fourth field of a sub-tooth is its alternative message, sent by the middle click.
    EXPECT_EQ(otro(sub.rare->on_middle_click), "sub-alt");
    EXPECT_FALSE(sub.background_v);
  }
}

TEST(SidebarView, DrawerTitleAndActionButton) {
  struct Case {
    std::uint64_t selected;
    bool compact_tooth;
    const char* title;
    float header;
  };
  // A compact tooth shortens the header to 28 and drops the title. Id 99 matches no tooth, so the
  // header stays at 40 even though tooth 2 is marked compact.
  const Case cases[] = {{2, false, "Pinceles", 40}, {2, true, "", 28}, {99, true, "", 40}};
  for (const Case& c : cases) {
    auto sp = spec(3);
    sp.teeth[1].compact = c.compact_tooth;
    sp.action = u::Pill{"+", "Abrir documento", qc::Message(Other{"abrir"})};
    const vista::Marco f = in_window(u::rag_sidebar_view(abierto(c.selected), std::move(sp), u::kLeft, pal()), 304, 400);
    const auto buscar = f.buscar("Buscar");
    ASSERT_TRUE(buscar);
    // The header height is checked through its search button: 26 px high in a header of 40, 22 px
    // in one of 28.
    EXPECT_EQ(f.caja(*buscar).h, c.header == 40 ? 26 : 22) << c.selected;
    if (*c.title) {
      EXPECT_TRUE(f.buscar(c.title));
    }
    const auto accion = f.buscar("Abrir documento");
    ASSERT_TRUE(accion);
    const auto b = f.caja(*accion);
    EXPECT_EQ(otro(f.click(b.x + 5, b.y + 5)), "abrir");
  }
}

TEST(DrawerView, SearchStates) {
  struct Case {
    const char* query;
    bool open, compact;
    const char* button;  // label of the search button
    const char* button_msg;
    bool field, focused, extra, title;
  };
  // The field shows when there is a query or the search is open, and it hides both the title and
  // the extra view. Focus depends on the open flag alone, so a query left behind keeps the field
  // visible but unfocused.
  const Case cases[] = {
      {"", false, false, "Buscar", "SetSearchOpen 1", false, false, true, true},
      {"", false, true, "Buscar", "SetSearchOpen 1", false, false, true, false},
      {"gato", false, false, "Cerrar el buscador", "CloseSearch", true, false, false, false},
      {"", true, false, "Cerrar el buscador", "CloseSearch", true, true, false, false},
      {"gato", true, true, "Cerrar el buscador", "CloseSearch", true, true, false, false},
  };
  for (std::uint8_t side : {u::kLeft, u::kRight})
    for (const Case& c : cases) {
      rs::RagSidebarState st = abierto(1);
      // The editor's text and the query are separate parts of the state, so the test sets both to
      // the same string.
      st.search.set_text(c.query);
      st.query = c.query;
      st.search_open = c.open;
      auto sp = spec(1);
      sp.teeth[0].compact = c.compact;
      sp.extra = View::new_().width_px(20).height_px(20).aria_label("extra");
      const vista::Marco f = in_window(u::rag_sidebar_view(st, std::move(sp), side, pal()), 304, 300);
      const std::string what = std::string(c.query) + (c.open ? " open" : "") + (c.compact ? " compact" : "") +
                               (side ? " right" : " left");
      const auto btn = f.buscar(c.button);
      ASSERT_TRUE(btn) << what;
      const auto bb = f.caja(*btn);
      EXPECT_EQ(bb.w, c.compact ? 22 : 26) << what;
      EXPECT_EQ(otro(f.click(bb.x + bb.w / 2, bb.y + bb.h / 2)), c.button_msg) << what;
      EXPECT_EQ(f.m.nodes[*btn].semantics->pressed, c.field ? qc::Tri::True : qc::Tri::False) << what;
      EXPECT_EQ(f.buscar("extra").has_value(), c.extra) << what;
      // The title is looked up by text because the rail's tab carries the same "Capas" as its
      // accessible label, which buscar would also match.
      EXPECT_EQ(f.with_text("Capas").has_value(), c.title) << what;
      // The options button sits at the inner side: after the search button on the left.
      const auto opt = f.buscar("Opciones de disposici\xc3\xb3n");
      ASSERT_TRUE(opt);
      if (side == u::kLeft)
        EXPECT_GT(f.caja(*opt).x, bb.x) << what;
      else
        EXPECT_LT(f.caja(*opt).x, bb.x) << what;
      const auto campo = f.buscar("Buscar\xe2\x80\xa6");
      // With a query both sides are false, so the placeholder is really compared only in the cases
      // with an empty query.
      EXPECT_EQ(campo.has_value() && *c.query == 0, c.field && *c.query == 0) << what;
      if (!c.field) continue;
      // The field's frame: focused with the events sink, or unfocused opening the search on click.
      std::optional<std::size_t> frame;
      // There is no break, so the last text input in preorder is the one kept.
      for (std::size_t i = 0; i < f.m.nodes.size(); ++i)
        if (f.m.nodes[i].semantics && f.m.nodes[i].semantics->role == qc::Role::TextInput) frame = i;
      ASSERT_TRUE(frame) << what;
      EXPECT_EQ(f.m.nodes[*frame].semantics->focused == qc::Tri::True, c.focused) << what;
      EXPECT_EQ(f.caja(*frame).h, c.compact ? 22 : 28) << what;
      const auto fb = f.caja(*frame);
      EXPECT_EQ(otro(f.click(fb.x + 4, fb.y + fb.h / 2)), c.focused ? "Search" : "SetSearchOpen 1") << what;
    }
}

TEST(DrawerView, OptionsAndFixedSize) {
  // Calls drawer_inner directly, without rail or sidebar state, so the child indices below are the
  // drawer's own: 0 is the header and 1 the body.
  auto make = [](bool open, std::vector<u::RagSwitchGroup> groups, std::optional<std::pair<float, float>> fixed) {
    u::PanelSpec p;
    p.content = View::new_().width_px(10).height_px(10);
    p.title = "T";
    p.options_open = open;
    p.options_msg = qc::Message(Other{"opts"});
    p.groups = std::move(groups);
    return u::drawer_inner(std::move(p), fixed, pal());
  };
  // Open options without groups: no overlay; the button pressed on the active background.
  View v = make(true, {}, std::nullopt);
  EXPECT_EQ(v.kids.size(), 2u);
  const View& opt = v.kids[0].kids[0].kids[2];
  EXPECT_EQ(opt.background_v, quandor_icons::to_scene(pal().control_bg_active));
  EXPECT_EQ(opt.semantics->pressed, qc::Tri::True);
  EXPECT_EQ(otro(opt.on_click_msg), "opts");
  // With groups, the card stands at right 8, top 42.
  View w = make(true, u::dispo_groups(rs::RagSidebarState{}, wrap()), std::nullopt);
  ASSERT_EQ(w.kids.size(), 3u);
  EXPECT_EQ(w.kids[2].style.inset.top, platform::layout::Dimension::px(42));
  EXPECT_EQ(w.kids[2].style.inset.right, platform::layout::Dimension::px(8));
  // A closed card adds no child even when groups are given; both the open flag and the groups are
  // needed.
  EXPECT_EQ(make(false, u::dispo_groups(rs::RagSidebarState{}, wrap()), std::nullopt).kids.size(), 2u);
  // A fixed size smaller than the header gives a body of height 0.
  View x = make(false, {}, std::make_pair(300.0f, 30.0f));
  // The body gets the fixed height minus the header, 30 - 40 = -10, held at 0.
  EXPECT_EQ(x.kids[1].style.size.height, platform::layout::Dimension::px(0));
  EXPECT_EQ(x.style.size.width, platform::layout::Dimension::px(300));
}

TEST(LayoutCard, DefaultsChoicesAndGeometry) {
  const vista::Marco f =
      in_window(u::multiswitch_card(u::dispo_groups(rs::RagSidebarState{}, wrap()), pal()), 400, 300);
  // The highlighted segments at the start values.
  for (const char* on : {"Adentro", "Fijo", "Nunca", "Un paso"}) {
    const auto i = f.buscar(on);
    ASSERT_TRUE(i) << on;
    EXPECT_EQ(f.m.nodes[*i].semantics->pressed, qc::Tri::True) << on;
  }
  struct Case {
    const char* segment;
    const char* expected;
  };
  // A click sends the segment's own value whatever is highlighted: "Adentro" is already chosen and
  // still sends SetRailOutside 0.
  const Case cases[] = {{"Afuera", "SetRailOutside 1"}, {"Adentro", "SetRailOutside 0"}, {"Flota", "SetSpaceFixed 0"},
                        {"Fijo", "SetSpaceFixed 1"},    {"Autoesconde", "SetAutoHide 1"}, {"Nunca", "SetAutoHide 0"},
                        {"Dos pasos", "SetTwoSteps 1"}, {"Un paso", "SetTwoSteps 0"}};
  for (const Case& c : cases) {
    const auto i = f.buscar(c.segment);
    ASSERT_TRUE(i) << c.segment;
    const auto b = f.caja(*i);
    EXPECT_EQ(nombre(f.click(b.x + b.w / 2, b.y + b.h / 2)), c.expected) << c.segment;
  }
  // Labels 60 wide whatever the title; the switch gets 238 − 10 − 10 − 60 − 8.
  EXPECT_EQ(f.caja(*f.with_text("Espacio") - 1).w, 60);
  const auto seg = f.buscar("Flota");
  // In preorder a parent comes directly before its first child, so the index before the first
  // segment is the track.
  const auto sw = f.caja(*seg - 1);  // the segmented track holding the segments
  EXPECT_EQ(sw.w, 150);
  EXPECT_EQ(f.caja(0 + 1).w, 238);

  // One group: 18 + 7 + 22 plus the padding 8 and 10; none: the heading only. Any index but 1 is false.
  auto one = u::dispo_groups(rs::RagSidebarState{}, wrap());
  one.resize(1);
  // Must run before the groups are moved into the card below.
  EXPECT_EQ(nombre((*one[0].on_select)(5)), "SetRailOutside 0");
  const vista::Marco g = in_window(u::multiswitch_card(std::move(one), pal()), 400, 300);
  // 18 + 7 + 22 + 8 + 10 = 65 px. Without groups the 7 and the 22 drop out, which leaves 36.
  EXPECT_EQ(g.caja(1).h, 18 + 7 + 22 + 8 + 10);
  const vista::Marco h = in_window(u::multiswitch_card({}, pal()), 400, 300);
  EXPECT_EQ(h.caja(1).h, 18 + 8 + 10);
}

TEST(SidebarGolden, Pictures) {
  struct Case {
    const char* name;
    std::uint8_t side;
    bool open, outside, auto_hide, options_open;
  };
  const Case cases[] = {
      {"left_open_rail_inside", u::kLeft, true, false, false, false},
      {"left_open_rail_outside", u::kLeft, true, true, false, false},
      {"right_open_rail_inside", u::kRight, true, false, false, false},
      {"right_open_rail_outside", u::kRight, true, true, false, false},
      {"left_closed_layout_button", u::kLeft, false, false, false, true},
      {"collapsed_strip", u::kLeft, false, false, true, false},
  };
  for (const Case& c : cases) {
    rs::RagSidebarState st = c.open ? abierto(2) : rs::RagSidebarState{};
    st.rail_outside = c.outside;
    st.auto_hide = c.auto_hide;
    st.options_open = c.options_open;
    // The closed sidebar has no selection, so the picture shows tooth 3 as the remembered one.
    if (!c.open) st.last = 3;
    // Eight teeth use each name and icon once. The divider and the two badge kinds are added so
    // that the same pictures cover them too.
    auto sp = spec(8);
    sp.teeth[5].divider_before = true;
    sp.teeth[0].badge = u::DockBadge::count_of(3, quandor_widget_badge::BadgeTone::Danger);
    sp.teeth[4].badge = u::DockBadge::dot(quandor_widget_badge::BadgeTone::Success);
    std::vector<View> row;
    View bar = u::rag_sidebar_view(st, std::move(sp), c.side, pal());
    // The filler takes the remaining width. Placed before the bar, it pushes the bar to the right
    // border; placed after, it leaves it at the left.
    View filler = View::new_().flex_grow(1).height(platform::layout::Dimension::percent(100));
    if (c.side == u::kLeft) {
      row.push_back(std::move(bar));
      row.push_back(std::move(filler));
    } else {
      row.push_back(std::move(filler));
      row.push_back(std::move(bar));
    }
    // vista::montar paints by default, unlike in_window, so the scene is ready for rendering.
    const vista::Marco f = vista::montar(View::new_().width_px(360).height_px(420).children(std::move(row)), 360, 420);
    golden::compare(golden::render(f.scene, 360, 420, {0.05f, 0.06f, 0.08f, 1}),
                    fs::path(TEST_DATA_DIR) / (std::string("sidebar_") + c.name + ".png"));
  }
}

TEST(SidebarGolden, DrawerStatesAndCard) {
  struct Case {
    const char* name;
    const char* query;
    bool open, compact;
  };
  const Case cases[] = {
      {"drawer_search_closed", "", false, false},
      {"drawer_search_query_unfocused", "gato", false, false},
      {"drawer_search_focused", "", true, false},
      {"drawer_compact", "", false, true},
  };
  for (const Case& c : cases) {

    rs::RagSidebarState st;
    st.search.set_text(c.query);
    u::PanelSpec p;
    p.content = View::new_().text_aligned("contenido", 12, {0.8f, 0.8f, 0.85f, 1}, 0);
    p.title = "Pinceles";
    p.query = c.query;
    // The spec holds only a pointer to the search editor, so the state must outlive the building
    // of the drawer.
    p.search = &st.search;
    p.search_open = c.open;
    p.compact = c.compact;
    // Painting is requested explicitly; otherwise the scene would stay empty and there would be
    // nothing to compare.
    const vista::Marco f = in_window(u::drawer_inner(std::move(p), std::nullopt, pal()), 280, 120, true);
    golden::compare(golden::render(f.scene, 280, 120, {0.05f, 0.06f, 0.08f, 1}),
                    fs::path(TEST_DATA_DIR) / (std::string(c.name) + ".png"));
  }
  const vista::Marco f = in_window(u::multiswitch_card(u::dispo_groups(rs::RagSidebarState{}, wrap()), pal()), 258, 160, true);
  golden::compare(golden::render(f.scene, 258, 160, {0.05f, 0.06f, 0.08f, 1}), fs::path(TEST_DATA_DIR) / "layout_card.png");
}

TEST(SidebarView, BadInput) {
  // Widths of any value, empty tooth lists: the view builds, mounts and lays out.
  const float widths[] = {std::nanf(""), -10, 0, 1e9f, std::numeric_limits<float>::infinity()};
  for (float w : widths)
    for (bool open : {false, true})
      for (std::size_t teeth : {0, 3}) {
        // The same odd width goes to the drawer and to the rail, in both the open and the closed
        // state.
        rs::RagSidebarState st = open ? abierto(2) : rs::RagSidebarState{};
        st.width = w;
        auto sp = spec(teeth);
        sp.rail_width = w;
        // A sub-tooth is added so that the size derived from the rail width is laid out as well.
        // The check on teeth keeps the empty list from being indexed.
        if (teeth) sp.teeth[0].subteeth.push_back({"Sub", icono(quandor_icons::Icon::plus), qc::Message(), std::nullopt, false});
        const vista::Marco f = in_window(u::rag_sidebar_view(st, std::move(sp), u::kRight, pal()), 400, 300);
        for (std::size_t i = 0; i < f.m.nodes.size(); ++i) {
          const auto b = f.caja(i);
          // NaN and infinity fail the finite checks, and a negative width fails the last one. Only
          // the horizontal values are checked, since the odd numbers go in as widths.
          EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(b.w) && b.w >= 0) << w << " node " << i;
        }
      }

  // Duplicate ids: the first tooth with the id gives the title and the hover messages.
  auto sp = spec(2);
  // Both teeth now have id 1, so selecting id 1 is ambiguous and the order in the list decides.
  sp.teeth[1].id = 1;
  sp.teeth[0].hover_msgs = std::make_pair(qc::Message(Other{"in first"}), qc::Message(Other{"out first"}));
  sp.teeth[1].hover_msgs = std::make_pair(qc::Message(Other{"in second"}), qc::Message(Other{"out second"}));
  const vista::Marco f = in_window(u::rag_sidebar_view(abierto(1), std::move(sp), u::kRight, pal()), 400, 300);
  EXPECT_TRUE(f.with_text("Capas"));
  EXPECT_FALSE(f.with_text("Pinceles"));
  // An open right sidebar has its rail at x = 0 with no layout button above it, so y = 42 + 21 =
  // 63 is the centre of the second item. It still gives the first tooth's message, because the
  // lookup goes by id.
  EXPECT_EQ(otro(f.hover(20, 42 + 21).first), "in first");  // the second item, same id
}
