// The accessibility tree of mounted views and the actions that come back: tree builds for the
// cases that matter, hostile ids, and actions through the recording adapter in a headless run.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/core.h>

#include "a11y.hpp"
#include "quandor_compositor/accesible.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "runtime.hpp"

using namespace quandor_ui;
using namespace std::chrono_literals;
namespace pw = platform::window;
namespace pa = platform::a11y;
using quandor_compositor::ArbolAccesible;
using quandor_compositor::NodoAccesible;
using quandor_compositor::Role;

namespace {

// Keeps the layout tree, the mounted nodes and the computed boxes of one view together, since the
// builder and the actions need nodes and boxes that come from the same mount.
struct MountedView {
  quandor_layout::LayoutTree tree;
  quandor_compositor::Mounted m;
  quandor_layout::ComputedLayout layout;
};

// Mounts the view and lays it out at 800x600 as a frame would, measuring text with one typesetter
// shared by all calls. A failed layout is recorded as a test failure and leaves the boxes empty,
// but the caller still gets the mounted nodes.
std::unique_ptr<MountedView> montar(View v) {
  static quandor_text::Typesetter ts;
  auto out = std::make_unique<MountedView>();
  out->m = quandor_compositor::montaje::mount(out->tree, std::move(v));
  auto l = out->tree.compute_with_measure_reciclando(out->m.root, 800, 600,
                                                     quandor_compositor::medicion::standard_measure(out->m, ts),
                                                     std::nullopt);
  EXPECT_TRUE(l.has_value());
  if (l) out->layout = std::move(*l);
  return out;
}

View caja(float w, float h) { return View().width_px(w).height_px(h); }
// A column whose children keep their own widths.
template <class... V>
View col(V&&... v) {
  // The fold pushes the children in argument order, and that order decides the mounted indexes the
  // expected ids are written with.
  std::vector<View> kids;
  (kids.push_back(std::forward<V>(v)), ...);
  return View()
      .flex_direction(platform::layout::FlexDirection::column)
      .align_items(platform::layout::AlignItems::flex_start)
      .children(std::move(kids));
}

// Gives null when the id was not published. The pointer goes into `u`, so it must not outlive the
// update.
const pa::Nodo* buscar(const pa::TreeUpdate& u, std::uint64_t id) {
  for (const auto& n : u.nodes)
    if (n.id == id) return &n;
  return nullptr;
}
// Keeps the publishing order, so a comparison checks the order of the nodes as well as which ones
// are present.
std::vector<std::uint64_t> ids(const pa::TreeUpdate& u) {
  std::vector<std::uint64_t> out;
  for (const auto& n : u.nodes) out.push_back(n.id);
  return out;
}

// A grafted item's id is kItem + carrier index * kM + item index: item 1 of the subtree carried by
// mounted node 2 is kItem + 2 * kM + 1.
const std::uint64_t kItem = a11y::kBaseItems;
constexpr std::uint64_t kM = a11y::kItemsPerNode;

// `foco` is an index into `items`, not a published id; without one the subtree claims no focus.
std::shared_ptr<const ArbolAccesible> arbol(std::vector<NodoAccesible> items, std::optional<std::uint32_t> foco = {}) {
  auto t = std::make_shared<ArbolAccesible>();
  t->nodos = std::move(items);
  t->foco = foco;
  return t;
}
// `hijos` are indexes into the list the item is placed in, so an item's links mean nothing until
// that list is put together.
NodoAccesible item(std::vector<std::uint32_t> hijos) {
  NodoAccesible n;
  n.hijos = std::move(hijos);
  return n;
}

// With no mounted nodes there is nothing to hang under the window or to focus, so the window is
// published alone and takes the focus itself.
TEST(A11yTree, AnEmptyMainTreePublishesTheRootAloneFocused) {
  const quandor_layout::ComputedLayout layout;
  const auto u = a11y::build_tree({}, layout, std::nullopt, "ventana", 7);
  ASSERT_EQ(u.nodes.size(), 1u);
  EXPECT_EQ(u.nodes[0].id, 1u);
  EXPECT_EQ(u.nodes[0].rol, pa::Rol::Window);
  EXPECT_EQ(u.nodes[0].label, "ventana");
  EXPECT_TRUE(u.nodes[0].children.empty());
  EXPECT_EQ(u.focus, 1u);
  EXPECT_EQ(u.root, 1u);
  EXPECT_EQ(u.tree_id, 7u);
}

// One view and what its tree must hold. `foco` is the mounted index handed to the builder, not the
// value given to focus_key: the case with focus_key(7) passes 2. An ASSERT inside `check` leaves
// only that lambda, so the remaining cases still run.
struct TreeCase {
  const char* name;
  std::function<View()> vista;
  std::optional<std::size_t> foco;
  std::function<void(const pa::TreeUpdate&, const MountedView&)> check;
};

TEST(A11yTree, BuildsForTheCasesThatMatter) {
  const TreeCase cases[] = {
      {"a hidden node and its subtree are absent; the parent's children lack it",
       [] {
         // Mounted in preorder: 0 the outer column, 1 the first box, 2 and 3 the hidden column and
         // its box, 4 the last box.
         return col(caja(10, 10), col(caja(5, 5)).aria_hidden(true), caja(10, 10));
       },
       std::nullopt,
       [](const pa::TreeUpdate& u, const MountedView&) {
         // Ids are 1000 plus the mounted index and are not closed up around skipped nodes, so the
         // last box stays 1004 although 1002 and 1003 are absent.
         EXPECT_EQ(ids(u), (std::vector<std::uint64_t>{1, 1000, 1001, 1004}));
         EXPECT_EQ(buscar(u, 1000)->children, (std::vector<std::uint64_t>{1001, 1004}));
       }},
      {"a hidden root leaves the window without children",
       [] { return col(caja(10, 10)).aria_hidden(true); }, std::nullopt,
       [](const pa::TreeUpdate& u, const MountedView&) {
         EXPECT_EQ(ids(u), (std::vector<std::uint64_t>{1}));
         EXPECT_TRUE(u.nodes[0].children.empty());
       }},
      {"a button with one plain clickable child offers the click; bounds are window pixels",
       [] {
         // The handler sits on the inner box, mounted node 3; the button around it, node 2, has
         // none of its own and must borrow it.
         return col(caja(30, 30), col(caja(100, 20).on_click_at([](float, float, float, float) { return Msg(1); }))
                                       .role(Role::Button)
                                       .aria_label("aceptar"));
       },
       std::nullopt,
       [](const pa::TreeUpdate& u, const MountedView&) {
         const auto* b = buscar(u, 1002);
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(b->rol, pa::Rol::Button);
         EXPECT_EQ(b->label, "aceptar");
         EXPECT_TRUE(b->supports(pa::Accion::Click));
         EXPECT_FALSE(b->supports(pa::Accion::Expand));
         ASSERT_TRUE(b->bounds);
         // Bounds are two corners, not a position and a size: the button starts below the 30 pixel
         // box and is 20 high, so it spans y 30 to 50.
         EXPECT_EQ(*b->bounds, (pa::Bounds{0, 30, 100, 50}));
         EXPECT_TRUE(buscar(u, 1003)->supports(pa::Accion::Click));
       }},
      {"two clickable children make the click ambiguous",
       [] {
         // Each inner box has its own message, so a click on the button could mean 1 or 2; the
         // button then offers no click at all.
         return col(col(caja(5, 5).on_click(Msg(1)), caja(5, 5).on_click(Msg(2))).role(Role::Button));
       },
       std::nullopt,
       [](const pa::TreeUpdate& u, const MountedView&) { EXPECT_FALSE(buscar(u, 1001)->supports(pa::Accion::Click)); }},
      {"collapsed: click and expand, never collapse; states and flags copied",
       [] {
         // All the states are set on one node, apart from read-only, which is left out so that its
         // flag can be seen to stay false.
         return col(caja(5, 5).role(Role::TreeItem).aria_expanded(false).aria_checked(true).aria_disabled(true)
                         .aria_required(true).aria_value("v").aria_description("d").on_click(Msg(1)));
       },
       std::nullopt,
       [](const pa::TreeUpdate& u, const MountedView&) {
         const auto* n = buscar(u, 1001);
         EXPECT_EQ(n->rol, pa::Rol::TreeItem);
         EXPECT_TRUE(n->supports(pa::Accion::Click));
         EXPECT_TRUE(n->supports(pa::Accion::Expand));
         EXPECT_FALSE(n->supports(pa::Accion::Collapse));
         // `expanded` and `toggled` are compared as optionals: false here means a published false,
         // which differs from a state that was never set.
         EXPECT_EQ(n->expanded, false);
         EXPECT_EQ(n->toggled, true);
         EXPECT_TRUE(n->disabled);
         EXPECT_TRUE(n->required);
         EXPECT_FALSE(n->read_only);
         EXPECT_EQ(n->value, "v");
         EXPECT_EQ(n->description, "d");
       }},
      {"pressed is the toggled state when checked is not set; text gives the label",
       [] { return col(View().text("hola", 12, {}).role(Role::Switch).aria_pressed(false)); }, std::nullopt,
       [](const pa::TreeUpdate& u, const MountedView&) {
         // aria_checked is absent here, so the pressed state fills `toggled`; in the case above
         // checked fills it.
         EXPECT_EQ(buscar(u, 1001)->toggled, false);
         EXPECT_EQ(buscar(u, 1001)->label, "hola");
         EXPECT_EQ(buscar(u, 1000)->rol, pa::Rol::GenericContainer);
       }},
      {"the runtime's focus key beats a node that says it is focused",
       [] { return col(caja(5, 5).aria_focused(true), caja(5, 5).focus_key(7)); }, std::size_t(2),
       [](const pa::TreeUpdate& u, const MountedView&) {
         // Node 1 claims the focus through its semantics, but the index passed in, 2, wins. Only
         // node 2 has a focus key, so only it offers the focus action.
         EXPECT_EQ(u.focus, 1002u);
         EXPECT_TRUE(buscar(u, 1002)->supports(pa::Accion::Focus));
         EXPECT_FALSE(buscar(u, 1001)->supports(pa::Accion::Focus));
       }},
      {"without a focus key the first node that says it is focused",
       [] { return col(caja(5, 5), caja(5, 5).aria_focused(true), caja(5, 5).aria_focused(true)); }, std::nullopt,
       [](const pa::TreeUpdate& u, const MountedView&) { EXPECT_EQ(u.focus, 1002u); }},
      {"a focus on a hidden node falls back to the root",
       [] { return col(caja(5, 5).aria_hidden(true).focus_key(3)); }, std::size_t(1),
       [](const pa::TreeUpdate& u, const MountedView&) { EXPECT_EQ(u.focus, 1u); }},
      {"a backward link does not publish item 1; items come before their carrier",
       [] {
         // Item 0 links forward to 2, and 2 links back to 1. Only links to a higher index are
         // followed, which rules out cycles; here it leaves item 1 unreachable and item 2 without
         // children.
         std::vector<NodoAccesible> its = {item({2}), item({}), item({1})};
         return col(caja(40, 40), caja(100, 50).accessible_subtree(arbol(std::move(its))));
       },
       std::nullopt,
       [](const pa::TreeUpdate& u, const MountedView&) {
         EXPECT_EQ(ids(u), (std::vector<std::uint64_t>{1, 1000, 1001, kItem + 2 * kM, kItem + 2 * kM + 2, 1002}));
         EXPECT_TRUE(buscar(u, kItem + 2 * kM + 2)->children.empty());
         EXPECT_EQ(buscar(u, kItem + 2 * kM)->children, (std::vector<std::uint64_t>{kItem + 2 * kM + 2}));
         // The carrier lists only item 0 as its child; the other items hang below that one.
         EXPECT_EQ(buscar(u, 1002)->children, (std::vector<std::uint64_t>{kItem + 2 * kM}));
       }},
      {"item 1 is published once another reachable item links to it forward",
       [] {
         // Item 1 is now reached from item 0. Item 2's own links are all dropped: 1 and 0 point
         // backward and 9 is past the end of the list.
         std::vector<NodoAccesible> its = {item({2, 1}), item({}), item({1, 0, 9})};
         return col(caja(100, 50).accessible_subtree(arbol(std::move(its))));
       },
       std::nullopt,
       [](const pa::TreeUpdate& u, const MountedView&) {
         EXPECT_NE(buscar(u, kItem + kM + 1), nullptr);
         EXPECT_TRUE(buscar(u, kItem + kM + 2)->children.empty());
       }},
      {"a grafted text field offers the focus; item bounds are moved by the carrier's box",
       [] {
         NodoAccesible campo = item({});
         campo.rol = Role::TextInput;
         campo.x = 5;
         campo.y = 6;
         campo.w = 20;
         campo.h = 10;
         campo.etiqueta = "nombre";
         NodoAccesible raro = item({});
         raro.rol = Role::Generic;
         // Clickable with an expanded state of true, so the item should offer collapse and not
         // expand.
         raro.pulsable = true;
         raro.expandido = true;
         std::vector<NodoAccesible> its = {item({1, 2}), campo, raro};
         // The scroll handler belongs to the carrier, yet it is what makes the items offer
         // ScrollIntoView.
         return col(caja(40, 40), caja(100, 50).accessible_subtree(arbol(std::move(its), 1))
                                       .on_scroll_into_view([](std::size_t) { return Msg(1); }));
       },
       std::nullopt,
       [](const pa::TreeUpdate& u, const MountedView&) {
         const auto* f = buscar(u, kItem + 2 * kM + 1);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->rol, pa::Rol::TextInput);
         EXPECT_EQ(f->label, "nombre");
         EXPECT_TRUE(f->supports(pa::Accion::Focus));
         EXPECT_FALSE(f->supports(pa::Accion::Click));
         EXPECT_TRUE(f->supports(pa::Accion::ScrollIntoView));
         // The carrier lies below a 40 pixel box, so the item's y of 6 becomes 46. Its far corner
         // is 5 + 20 = 25 and 46 + 10 = 56.
         EXPECT_EQ(*f->bounds, (pa::Bounds{5, 46, 25, 56}));
         const auto* r = buscar(u, kItem + 2 * kM + 2);
         EXPECT_EQ(r->rol, pa::Rol::GenericContainer);
         EXPECT_TRUE(r->supports(pa::Accion::Collapse));
         EXPECT_FALSE(r->supports(pa::Accion::Expand));
         // The subtree's focus, with no focused node chosen otherwise.
         EXPECT_EQ(u.focus, kItem + 2 * kM + 1);
       }},
      {"a graft's focus yields to a chosen node elsewhere",
       [] {
         std::vector<NodoAccesible> its = {item({})};
         // The graft on node 2 asks for the focus on its item 0, but the index passed in is node
         // 1, which is not the carrier, so the graft loses.
         return col(caja(5, 5).focus_key(1), caja(5, 5).accessible_subtree(arbol(std::move(its), 0)));
       },
       std::size_t(1),
       [](const pa::TreeUpdate& u, const MountedView&) { EXPECT_EQ(u.focus, 1001u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = montar(c.vista());
    const auto u = a11y::build_tree(m->m.nodes, m->layout, c.foco, "w", 1);
    // Every case relies on the window coming first; some checks read nodes[0] without searching
    // for it.
    ASSERT_EQ(u.nodes[0].id, 1u);
    c.check(u, *m);
  }
}

// The valid range is half open: 1000 is index 0, and the last valid id is kItem - 1, index kItem -
// 1001. From kItem on, ids belong to grafted items. The function checks the range only, not
// whether a node with that index exists.
TEST(A11yTree, MountedIdsAreValidOnlyBetween1000And2To40) {
  const struct {
    std::uint64_t id;
    bool valid;
    std::size_t index;
  } cases[] = {{999, false, 0}, {1000, true, 0}, {1007, true, 7}, {kItem - 1, true, kItem - 1001}, {kItem, false, 0},
               {~std::uint64_t(0), false, 0}, {0, false, 0}};
  for (const auto& c : cases) {
    const auto [ok, i] = a11y::mounted_idx_for(c.id);
    EXPECT_EQ(ok, c.valid) << c.id;
    if (ok) {
      EXPECT_EQ(i, c.index) << c.id;
    }
  }
}

// Mounted indexes: 1 the button column, 2 its clickable box, 3 the collapsed button, 4 the plain
// column, 5 its clickable box.
TEST(A11yTree, OwnActionsFollowTheClickTargetAndTheExpandedState) {
  auto m = montar(col(
      col(caja(100, 20).on_click_at([](float x, float y, float w, float h) {
        return Msg(fmt::format("{},{} {}x{}", x, y, w, h));
      })).role(Role::Button),
      caja(5, 5).role(Role::Button).aria_expanded(false).on_click(Msg(std::string("abrir"))),
      col(caja(5, 5).on_click(Msg(std::string("x"))))));  // a plain parent is no target
  // Shows an empty message as "-", so an action that yields nothing can be compared like the
  // others. The dereference holds because every handler in this view makes a string message.
  auto texto = [&](std::size_t i, std::uint32_t a) {
    Msg r = a11y::accion_propia(m->m.nodes, m->layout, i, a);
    return r ? *r.como<std::string>() : std::string("-");
  };
  // The button has no handler, so the click goes to the box inside it at that box's centre: 100x20
  // gives 50,10.
  EXPECT_EQ(texto(1, 0), "50,10 100x20");
  EXPECT_EQ(texto(3, 3), "-");  // collapse on a collapsed node
  EXPECT_EQ(texto(3, 4), "abrir");
  EXPECT_EQ(texto(3, 0), "abrir");
  EXPECT_EQ(texto(1, 4), "-");  // no expanded state
  EXPECT_EQ(texto(4, 0), "-");
  EXPECT_EQ(texto(3, 1), "-");  // focus is the runtime's, not a message
  // An index past the end of the mounted nodes yields no message instead of a read out of range.
  EXPECT_EQ(texto(99, 0), "-");
}

// ---- through the runtime and the recording adapter ----

struct Touch {
  std::string t;
};

// Records the text of each Touch in order of arrival. The model never changes, so the view and its
// mounted indexes stay the same for the whole run and the ids used by the test remain valid.
struct Reader : App {
  std::vector<std::string> got;
  Model init() override { return Model(0); }
  Model update(Model m, Msg msg, const Handle&) override {
    if (auto* t = msg.como<Touch>()) got.push_back(t->t);
    return m;
  }
  View view(const Model&) override {
    // Makes a handler whose message spells out the point and the box it was given, so the test can
    // see where an action was aimed.
    auto en = [](std::string pre) {
      return [pre](float x, float y, float w, float h) { return Msg(Touch{fmt::format("{} {},{} {}x{}", pre, x, y, w, h)}); };
    };
    // The root item sets no box, so its click is expected at 0,0 of the carrier.
    NodoAccesible raiz = item({1, 2});
    raiz.pulsable = true;
    NodoAccesible campo = item({});
    campo.rol = Role::TextInput;
    campo.x = 10;
    campo.w = 20;
    campo.h = 10;
    NodoAccesible grupo = item({});
    grupo.pulsable = true;
    grupo.expandido = true;
    // Reaches past the 100x40 carrier on purpose: its centre would be 90 + 20 = 110 and 30 + 20 =
    // 50, and the expected message has it held to 100,40.
    grupo.x = 90;
    grupo.y = 30;
    grupo.w = 40;
    grupo.h = 40;
    // Clickable, but no item links to it, so it is not published and a request for its id must do
    // nothing.
    NodoAccesible loose = item({});
    loose.pulsable = true;
    std::vector<NodoAccesible> its = {raiz, campo, grupo, loose};
    return col(
        caja(10, 10).on_click(Msg(Touch{"uno"})),                                       // 1
        col(caja(100, 20).on_click_at(en("centro"))).role(Role::Button),              // 2, 3
        caja(10, 10).role(Role::Button).aria_expanded(false).on_click(Msg(Touch{"expandir"})),  // 4
        caja(10, 10).focus_key(42),                                                     // 5
        caja(100, 40).accessible_subtree(arbol(std::move(its))).on_click_at(en("item"))  // 6
            .on_scroll_into_view([](std::size_t k) { return Msg(Touch{fmt::format("scroll {}", k)}); }));
  }
  std::string title() override { return "lector"; }
  Msg on_file_drop(const std::string&) override { return {}; }
};

TEST(A11yRuntime, ActionsFromTheAdapterBecomeTheViewsMessagesAndHostileIdsAreIgnored) {
  pw::FakeEventLoop loop;
  Reader app;
  // Watches the adapter without owning it; the runtime does. It is null until the factory below
  // has run, which is why the hook holds a pointer to this variable and not a copy.
  pa::AdaptadorGrabador* recorder = nullptr;
  // Runs headless, on the fake loop's clock, so that deadlines follow the simulated time.
  RuntimeOptions opt{true, [&loop] { return loop.now(); }};
  opt.a11y = [&](pa::Sender s, std::uint64_t) {
    auto a = std::make_unique<pa::AdaptadorGrabador>(std::move(s));
    recorder = a.get();
    return a;
  };
  auto rt = std::make_unique<Runtime>(app, Handle::proxy(loop.proxy()), opt);
  using E = pa::Evento;
  // As the expected messages show, 0 clicks, 1 focuses, 3 collapses, 4 expands and 15 scrolls into
  // view.
  auto accion = [](std::uint32_t a, std::uint64_t id) { return E{E::Kind::ActionRequested, a, id, std::nullopt}; };
  // The subtree's carrier is mounted node 6, as numbered in the view's comments.
  const std::uint64_t it6 = kItem + 6 * kM;
  const std::vector<E> requested = {
      accion(0, 1001), accion(0, 1002), accion(3, 1004), accion(4, 1004), accion(1, 1005),
      accion(0, it6), accion(1, it6 + 1), accion(3, it6 + 2), accion(4, it6 + 2), accion(15, it6 + 1),
      // Hostile or meaningless: nothing happens.
      accion(0, 999), accion(0, 1500), accion(0, kItem - 1), accion(0, it6 + 3), accion(0, it6 + 9),
      accion(0, kItem + 77 * kM), accion(0, ~std::uint64_t(0)), accion(99, 1001), accion(1, 1001),
      accion(16, it6), accion(2, it6 + 1), accion(0, 1), accion(0, 0),
      E{E::Kind::Deactivated, 0, 0, std::nullopt}, E{E::Kind::InitialTreeRequested, 0, 0, std::nullopt}};
  // One request per round, each after the frame that follows the previous one.
  for (std::size_t i = 0; i < requested.size(); ++i) loop.at(std::chrono::milliseconds(5 * (i + 1)), 0, pw::ev::Focused{true});
  // Stands between the loop and the runtime: it issues the next request when a tick arrives, then
  // passes the event on, so the runtime sees the same events as without it.
  struct Hook : pw::Handler {
    Runtime* rt;
    const std::vector<E>* requested;
    pa::AdaptadorGrabador** recorder;
    std::size_t next = 0;
    std::size_t updates_before_initial = 0;
    void resumed(pw::ActiveLoop& l) override { rt->resumed(l); }
    void window_event(pw::ActiveLoop& l, pw::WindowId id, const pw::WindowEvent& e) override {
      if (std::holds_alternative<pw::ev::Focused>(e) && next < requested->size()) {
        // Counted before the request is made; a later increase then shows that trees were pushed
        // from this point on.
        if ((*requested)[next].kind == E::Kind::InitialTreeRequested) updates_before_initial = (*recorder)->updates().size();
        (*recorder)->solicitar((*requested)[next++]);
      }
      rt->window_event(l, id, e);
    }
    void user_event(pw::ActiveLoop& l, std::unique_ptr<pw::UserBox> e) override { rt->user_event(l, std::move(e)); }
    void about_to_wait(pw::ActiveLoop& l) override { rt->about_to_wait(l); }
  } hook;
  hook.rt = rt.get();
  hook.requested = &requested;
  hook.recorder = &recorder;
  ASSERT_TRUE(loop.run(hook));
  ASSERT_NE(recorder, nullptr);
  // The requests that must do nothing come at the end, so the message list alone would also match
  // if they had never been sent.
  EXPECT_EQ(hook.next, requested.size());
  const std::vector<std::string> want = {"uno", "centro 50,10 100x20", "expandir", "item 0,0 100x40",
                                         "item 20,5 100x40", "item 100,40 100x40", "scroll 1"};
  // Seven messages from ten meaningful requests. Collapse on the collapsed node 4 and expand on
  // the expanded item 2 yield nothing, and the focus on 1005 changes the runtime's state instead.
  // Focusing the text item does send a message, aimed at its centre: 10 + 20 / 2 = 20 and 10 / 2 =
  // 5.
  EXPECT_EQ(app.got, want);
  ASSERT_TRUE(rt->state);
  // Holds the focus key of mounted node 5. The later requests to focus node 1, which has no key,
  // and a text item leave it as it is.
  EXPECT_EQ(rt->state->focus, std::optional<std::uint64_t>(42));
  // Every full frame pushed a tree; the last one has the focused node, and each batch of
  // platform events was raised.
  const auto& ups = recorder->updates();
  ASSERT_FALSE(ups.empty());
  EXPECT_EQ(ups.back().focus, 1005u);
  EXPECT_EQ(ups.back().nodes[0].label, "lector");
  EXPECT_EQ(recorder->raised(), ups.size());
  // The initial-tree request pushed at once, with the hit cache in place.
  EXPECT_GT(ups.size(), hook.updates_before_initial);
}

// The tree is passed as a callable so that an inactive adapter costs no tree build; `built` would
// reveal a call even if its result were thrown away.
TEST(A11yRuntime, TheNullAdapterOfThisPlatformIsNeverAskedForATree) {
  pa::AdaptadorNulo null;
  bool built = false;
  EXPECT_FALSE(null.update_if_active([&] {
    built = true;
    return pa::TreeUpdate{};
  }));
  EXPECT_FALSE(built);
  auto w = pa::para_ventana({}, 1);
  EXPECT_FALSE(w->activo());
}

}  // namespace

namespace {

// The builder as it was before it gathered what it reads in one pass: a node's children, its
// label and its click target each asked of the mounted tree's readers. Kept to prove the
// builder equal to it.
pa::TreeUpdate build_tree_per_node(const std::vector<quandor_compositor::MountedNode>& nodes,
                                   const quandor_layout::ComputedLayout& layout, std::optional<std::size_t> focus,
                                   const std::string& title, std::uint64_t tree_id) {
  namespace acc = quandor_compositor::accesible;
  using quandor_compositor::Tri;
  // Only an explicit True hides a node; an unset or false state, or no semantics at all, leaves it
  // visible.
  const auto is_hidden = [](const quandor_compositor::MountedNode& n) {
    return n.semantics && n.semantics->hidden == Tri::True;
  };
  pa::TreeUpdate u;
  u.root = a11y::kRoot;
  u.tree_id = tree_id;
  {
    // The reference must end with this block: later pushes into `u.nodes` may move the storage it
    // refers to.
    pa::Nodo& raiz = u.nodes.emplace_back();
    raiz.id = a11y::kRoot;
    raiz.rol = pa::Rol::Window;
    raiz.label = title;
    if (!nodes.empty() && !is_hidden(nodes[0])) raiz.children.push_back(a11y::node_id_for(0));
  }
  std::optional<std::size_t> candidate;
  std::optional<std::pair<std::uint64_t, std::size_t>> graft_focus;
  std::vector<bool> emitted(nodes.size(), false);
  std::size_t i = 0;
  while (i < nodes.size()) {
    const auto& n = nodes[i];
    if (is_hidden(n)) {
      // Jumps over the whole hidden subtree. The max keeps the loop moving even if subtree_end
      // does not lie past the node.
      i = std::max(n.subtree_end, i + 1);
      continue;
    }
    // Built aside and pushed last, because the graft step appends to `u.nodes` in between; this
    // also puts the items before their carrier.
    pa::Nodo rec;
    rec.id = a11y::node_id_for(i);
    rec.rol = n.semantics ? a11y::role_of(n.semantics->role) : pa::Rol::GenericContainer;
    const auto box = layout.get(n.layout_id);
    // The far corner is added in double from float parts. Bounds are compared exactly, so another
    // order of conversion could make the two builders differ.
    if (box) rec.bounds = pa::Bounds{box->x, box->y, double(box->x) + box->w, double(box->y) + box->h};
    if (n.semantics) a11y::apply_semantics(rec, *n.semantics);
    if (auto e = acc::etiqueta(n)) rec.label = std::move(*e);
    if (n.raro().focus_key) rec.add_action(pa::Accion::Focus);
    if (acc::click_target(nodes, i)) {
      rec.add_action(pa::Accion::Click);
      if (n.semantics && n.semantics->expanded == Tri::True) rec.add_action(pa::Accion::Collapse);
      if (n.semantics && n.semantics->expanded == Tri::False) rec.add_action(pa::Accion::Expand);
    }
    // The first visible node that says it is focused wins, and only when no index was passed in.
    // Hidden nodes were skipped above and cannot become the candidate.
    if (!focus && !candidate && n.semantics && n.semantics->focused == Tri::True) candidate = i;
    for (std::size_t j : acc::direct_children(nodes, i)) rec.children.push_back(a11y::node_id_for(j));
    if (n.raro().accessible_subtree && !n.raro().accessible_subtree->nodos.empty()) {
      // Items are placed relative to the carrier; one without a computed box has its items placed
      // from 0,0.
      const float cx = box ? box->x : 0.0f, cy = box ? box->y : 0.0f;
      const auto r = a11y::injertar_externo(u.nodes, i, *n.raro().accessible_subtree, cx, cy,
                                            n.raro().on_scroll_into_view != nullptr);
      rec.children.push_back(a11y::item_id_for(i, 0));
      // The first graft that asks for the focus is kept, with its carrier's index for the decision
      // at the end.
      if (r.first && !graft_focus) graft_focus = std::make_pair(*r.second, i);
    }
    u.nodes.push_back(std::move(rec));
    emitted[i] = true;
    ++i;
  }
  std::optional<std::size_t> chosen = focus ? focus : candidate;
  // A focus past the end or on a node that was not published is dropped, since the update must not
  // name an id it does not contain.
  if (chosen && (*chosen >= nodes.size() || !emitted[*chosen])) chosen.reset();
  // A graft gets the focus when nothing else was chosen or when the chosen node is its own
  // carrier: the focus on the carrier then moves down to the item. Any other chosen node beats it.
  if (graft_focus && (!chosen || *chosen == graft_focus->second)) u.focus = graft_focus->first;
  else u.focus = chosen ? a11y::node_id_for(*chosen) : a11y::kRoot;
  return u;
}

// A deterministic view of a few thousand nodes mixing everything the builder reads: roles and
// plain containers, labels from semantics, text and tooltips, hidden subtrees, one or several
// clickable descendants, focus keys, expanded and toggled states, flags and grafted subtrees.
struct Generator {
  // The whole state of the generator: the same seed gives the same view, so a failure can be
  // repeated from the seed in the trace.
  std::uint32_t s;
  // A linear congruential step that wraps at 32 bits. The low bits of such a sequence repeat
  // quickly (with these odd constants the lowest one just alternates), so eight are dropped;
  // otherwise one_of(2) would be true on every second draw.
  std::uint32_t sig() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  // True for about one draw in `n`. Each call advances the state, so adding, removing or
  // reordering calls changes everything generated after it.
  bool one_of(std::uint32_t n) { return sig() % n == 0; }

  // Four equally likely leaves: text that can supply a label, a box with a fixed message, a box
  // with a point handler, and a plain box.
  View leaf() {
    const auto k = sig() % 4;
    if (k == 0) return View().text(fmt::format("texto {}", sig() % 1000), 12, {});
    if (k == 1) return caja(8, 8).on_click(Msg(int(sig() % 50)));
    if (k == 2) return caja(8, 8).on_click_at([](float, float, float, float) { return Msg(2); });
    return caja(4, 4);
  }

  // `prof` is the depth still allowed. At 0 a leaf is forced, which ends the recursion; above that
  // one node in five is a leaf anyway, giving branches of uneven depth.
  View nodo(int prof) {
    View v = prof == 0 || one_of(5) ? leaf() : [&] {
      std::vector<View> hijos;
      // One to three children while more than two levels remain, one to seven below that, which
      // limits growth near the top.
      const auto n = 1 + sig() % (prof > 2 ? 3 : 7);
      for (std::uint32_t k = 0; k < n; ++k) hijos.push_back(nodo(prof - 1));
      return col().children(std::move(hijos));
    }();
    if (one_of(2)) v = std::move(v).role(Role(sig() % (unsigned(Role::Generic) + 1)));
    if (one_of(3)) v = std::move(v).aria_label(fmt::format("etiqueta larga del nodo número {}", sig() % 10000));
    if (one_of(6)) v = std::move(v).tooltip(fmt::format("consejo {}", sig() % 100));
    // Placed on containers as well as leaves, so whole subtrees drop out and the skip in both
    // builders is exercised.
    if (one_of(9)) v = std::move(v).aria_hidden(true);
    if (one_of(7)) v = std::move(v).focus_key(sig());
    // Two draws: whether the state is set at all, then its value. This gives unset, true and
    // false, which lead to no action, collapse or expand on a clickable node.
    if (one_of(5)) v = std::move(v).aria_expanded(one_of(2));
    if (one_of(6)) v = std::move(v).aria_checked(one_of(2));
    if (one_of(6)) v = std::move(v).aria_pressed(one_of(2));
    if (one_of(8)) v = std::move(v).aria_disabled(true);
    if (one_of(8)) v = std::move(v).aria_read_only(true);
    if (one_of(8)) v = std::move(v).aria_required(true);
    if (one_of(8)) v = std::move(v).aria_value(fmt::format("{}", sig() % 100));
    if (one_of(8)) v = std::move(v).aria_description("descripción de un nodo del árbol generado");
    if (one_of(40)) v = std::move(v).aria_focused(true);
    if (one_of(30)) {
      // Item 2 links back to item 0, a cycle that both builders must cut. The focus may fall on
      // any of the three items.
      NodoAccesible a = item({1, 2}), b = item({}), c = item({0});
      b.pulsable = true;
      b.etiqueta = "elemento";
      c.rol = Role::TextInput;
      v = std::move(v).accessible_subtree(arbol({a, b, c}, std::uint32_t(sig() % 3)));
    }
    return v;
  }
};

void equal(const pa::TreeUpdate& a, const pa::TreeUpdate& b) {
  EXPECT_EQ(a.root, b.root);
  EXPECT_EQ(a.tree_id, b.tree_id);
  EXPECT_EQ(a.focus, b.focus);
  // A fatal check, because the loop indexes both lists by the first one's size. It leaves only
  // this function, so the caller has to look for failures itself.
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  for (std::size_t k = 0; k < a.nodes.size(); ++k) {
    // Nodes are compared by position, so the same nodes published in another order count as a
    // difference.
    const auto &x = a.nodes[k], &y = b.nodes[k];
    SCOPED_TRACE(fmt::format("node {} (id {})", k, y.id));
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.rol, y.rol);
    EXPECT_EQ(x.bounds, y.bounds);
    EXPECT_EQ(x.label, y.label);
    EXPECT_EQ(x.description, y.description);
    EXPECT_EQ(x.value, y.value);
    EXPECT_EQ(x.toggled, y.toggled);
    EXPECT_EQ(x.expanded, y.expanded);
    EXPECT_EQ(x.disabled, y.disabled);
    EXPECT_EQ(x.read_only, y.read_only);
    EXPECT_EQ(x.required, y.required);
    EXPECT_EQ(x.acciones, y.acciones);
    EXPECT_EQ(x.children, y.children);
  }
}

TEST(A11yTree, TheBuilderPublishesWhatThePerNodeReadersGive) {
  for (std::uint32_t semilla : {1u, 7u, 92u}) {
    SCOPED_TRACE(fmt::format("seed {}", semilla));
    Generator g{semilla};
    std::vector<View> ramas;
    for (int k = 0; k < 40; ++k) ramas.push_back(g.nodo(6));
    auto m = montar(col().children(std::move(ramas)));
    // Guards against an empty proof: if the generator ever made tiny views, the comparison would
    // pass while showing little.
    ASSERT_GT(m->m.nodes.size(), 1000u);
    // No focus lets the semantics and the grafts decide. The fixed indexes may land on a visible
    // node, a hidden one or a carrier, depending on the seed, and so reach the fallbacks too.
    for (std::optional<std::size_t> foco : {std::optional<std::size_t>(), std::optional<std::size_t>(3),
                                            std::optional<std::size_t>(m->m.nodes.size() / 2)}) {
      const auto nuevo = a11y::build_tree(m->m.nodes, m->layout, foco, "ventana", 5);
      const auto viejo = build_tree_per_node(m->m.nodes, m->layout, foco, "ventana", 5);
      equal(nuevo, viejo);
      // Stops at the first differing tree, since a mismatch over thousands of nodes would
      // otherwise be repeated for each focus and seed.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
