// The AT-SPI2 reading of tree updates without a bus: roles and states, the index, the node under
// a point, and the events between two updates.
#include <gtest/gtest.h>

#include "atspi_arbol.hpp"

namespace {

using namespace platform::a11y;
using namespace platform::a11y::atspi;

// Checks the AT-SPI2 reading on small trees built by hand, with no bus. nodo makes one record,
// arbol a fixed five-node window, and idx indexes an update the way real callers would through
// indexar. Most tests take a fresh arbol, edit nodes by list position, and compare it with the
// untouched one through diferencias. Exact event counts are asserted in many places, so an extra
// event fails a test just as a missing one does.
Nodo nodo(std::uint64_t id, Rol rol, std::vector<std::uint64_t> hijos = {}, std::optional<Bounds> b = std::nullopt) {
  Nodo n;
  n.id = id;
  n.rol = rol;
  n.children = std::move(hijos);
  n.bounds = b;
  return n;
}

std::uint64_t bit(Estado e) { return std::uint64_t(1) << unsigned(e); }

// A window holding a panel (1000) with a button (1001), a heading (1002) and a slider (1003).
TreeUpdate arbol() {
  // Tests reach these nodes by position: 1 is the panel, 2 the button, 3 the heading, 4 the
  // slider. New nodes must go at the end. The window has no box on purpose, which exercises the
  // union in extents.
  TreeUpdate u;
  u.nodes.push_back(nodo(1, Rol::Window, {1000}));
  u.nodes.back().label = "ventana";
  u.nodes.push_back(nodo(1000, Rol::GenericContainer, {1001, 1002, 1003}, Bounds{0, 0, 400, 300}));
  u.nodes.push_back(nodo(1001, Rol::Button, {}, Bounds{10, 10, 110, 40}));
  u.nodes.back().label = "Exportar";
  u.nodes.back().add_action(Accion::Click);
  u.nodes.back().add_action(Accion::Focus);
  u.nodes.push_back(nodo(1002, Rol::Heading, {}, Bounds{10, 50, 200, 70}));
  u.nodes.back().label = "Capas";
  u.nodes.push_back(nodo(1003, Rol::Slider, {}, Bounds{10, 80, 390, 100}));
  u.nodes.back().label = "Opacidad";
  u.nodes.back().value = "0.5";
  return u;
}

// Takes the update by value, so a test can index a tree and go on editing its own copy.
std::shared_ptr<const Instantanea> idx(TreeUpdate u) { return indexar(std::make_shared<const TreeUpdate>(std::move(u))); }

TEST(AtspiArbol, RolesAndStatesAsAtspiNumbersThem) {
  struct Caso {
    const char* que;
    Nodo n;
    RolAtspi rol;
    // `con` lists bits that must be set and `sin` bits that must be clear; a bit in neither is not
    // checked.
    std::uint64_t con, sin;
  };
  const std::uint64_t vivo = bit(Estado::Enabled) | bit(Estado::Sensitive) | bit(Estado::Visible) | bit(Estado::Showing);
  const Bounds b{0, 0, 10, 10};
  std::vector<Caso> casos;
  {
    Nodo n = nodo(1000, Rol::Button, {}, b);
    n.toggled = true;
    casos.push_back({"pressed button", n, RolAtspi::ToggleButton,
                     vivo | bit(Estado::Pressed) | bit(Estado::Checked) | bit(Estado::Checkable), 0});
  }
  {
    Nodo n = nodo(1000, Rol::Button, {}, b);
    n.disabled = true;
    casos.push_back({"disabled button", n, RolAtspi::PushButton, bit(Estado::Visible),
                     bit(Estado::Enabled) | bit(Estado::Sensitive) | bit(Estado::Checkable)});
  }
  {
    Nodo n = nodo(1000, Rol::MenuItem, {}, b);
    // false is not the same as unset: it makes the item expandable and collapsed.
    n.expanded = false;
    n.add_action(Accion::Expand);
    casos.push_back({"collapsed menu item", n, RolAtspi::MenuItem, vivo | bit(Estado::Expandable) | bit(Estado::Collapsed),
                     bit(Estado::Expanded)});
  }
  {
    Nodo n = nodo(1000, Rol::TextInput, {}, b);
    n.read_only = true;
    n.required = true;
    n.add_action(Accion::Focus);
    casos.push_back({"read-only field", n, RolAtspi::Entry,
                     vivo | bit(Estado::ReadOnly) | bit(Estado::Required) | bit(Estado::SingleLine) | bit(Estado::Focusable),
                     bit(Estado::Editable)});
  }
  {
    Nodo n = nodo(1000, Rol::GenericContainer, {}, b);
    n.label = "Listo";
    casos.push_back({"text leaf", n, RolAtspi::Label, vivo, 0});
  }
  // Child 1001 does not exist here, which is fine because rol_atspi looks only at whether the list
  // is empty.
  casos.push_back({"container", nodo(1000, Rol::GenericContainer, {1001}, b), RolAtspi::Filler, vivo, 0});
  // Without a box a group loses Visible and Showing, while the window in the next case keeps both.
  casos.push_back({"no box", nodo(1000, Rol::Group), RolAtspi::Panel, bit(Estado::Enabled), bit(Estado::Showing)});
  casos.push_back({"window", nodo(1, Rol::Window), RolAtspi::Frame, vivo, 0});
  for (const auto& c : casos) {
    EXPECT_EQ(rol_atspi(c.n), c.rol) << c.que;
    const std::uint64_t s = estados(c.n, false);
    EXPECT_EQ(s & c.con, c.con) << c.que;
    EXPECT_EQ(s & c.sin, 0u) << c.que;
  }
}

TEST(AtspiArbol, ActionsKeepTheStandardOrderAndValuesParseWholly) {
  Nodo n;
  // Added out of order on purpose; the result must follow the enum.
  n.add_action(Accion::ScrollIntoView);
  n.add_action(Accion::Click);
  n.add_action(Accion::Expand);
  const auto a = acciones(n);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0], Accion::Click);
  EXPECT_EQ(a[1], Accion::Expand);
  EXPECT_EQ(a[2], Accion::ScrollIntoView);
  EXPECT_STREQ(nombre_accion(a[2]), "scroll-into-view");

  EXPECT_EQ(numero("0.5"), 0.5);
  EXPECT_EQ(numero("-12"), -12.0);
  EXPECT_EQ(numero("+1.00"), 1.0);
  // The strings fail at different points: no digits, a double sign, trailing text, no number at
  // all, out of range, and a parsed value that is not finite.
  for (const char* no : {"", "+", "+-1", "50 %", "abc", "1e999", "nan"}) EXPECT_FALSE(numero(no)) << no;
}

TEST(AtspiArbol, TheIndexKeepsOneParentPerNodeAndDropsDanglingLinks) {
  TreeUpdate u = arbol();
  u.nodes[1].children.push_back(4242);  // names no node
  u.nodes[2].children.push_back(1002);  // a second parent for the heading
  u.nodes[2].children.push_back(1);     // the root as a child
  const auto s = idx(u);
  // The panel comes before the button in the list, so it claims the heading first and the button's
  // link is dropped.
  EXPECT_EQ(s->padre[s->indice(1002)], s->indice(1000));
  // Slider 1003 is third among the panel's children; the dangling link after it takes no index.
  EXPECT_EQ(s->en_padre[s->indice(1003)], 2);
  EXPECT_EQ(s->padre[s->indice(1)], kSinPadre);
  EXPECT_EQ(s->nodo(4242), nullptr);

  // An update without its root record still has a root.
  TreeUpdate sin;
  sin.nodes.push_back(nodo(1000, Rol::Button));
  const auto r = idx(sin);
  // The update never sets a root id, so the expected 1 is the default of TreeUpdate, and the
  // record itself is added by indexar.
  EXPECT_EQ(r->raiz().id, 1u);
  EXPECT_EQ(r->raiz().rol, Rol::Window);
}

TEST(AtspiArbol, ExtentsAndTheNodeUnderAPoint) {
  TreeUpdate u = arbol();
  u.nodes.push_back(nodo(1004, Rol::Label, {}, Bounds{15, 15, 50, 30}));  // over the button, painted later
  u.nodes[1].children.push_back(1004);
  const auto s = idx(u);
  EXPECT_EQ(s->extents(*s->nodo(1001)), (Rect{10, 10, 100, 30}));
  EXPECT_EQ(s->extents(s->raiz()), (Rect{0, 0, 400, 300}));  // the union of its children
  // (20, 20) lies in both the button and the label; the label is later in the panel's list, so it
  // is tried first.
  EXPECT_EQ(s->en_punto(20, 20), 1004u);
  // x = 100 is past the label's right edge at 50 but inside the button, which ends at 110. The
  // next point is in the panel and in none of its children, and x = 500 is outside the root's
  // union.
  EXPECT_EQ(s->en_punto(100, 35), 1001u);
  EXPECT_EQ(s->en_punto(300, 200), 1000u);
  EXPECT_EQ(s->en_punto(500, 20), std::nullopt);
}

TEST(AtspiArbol, IdenticalUpdatesRaiseNothing) {
  // The two trees are built separately, so equality rests on content and not on shared pointers.
  EXPECT_TRUE(diferencias(*idx(arbol()), *idx(arbol())).empty());
}

TEST(AtspiArbol, AnInsertedChildIsOneAdditionAtItsPlace) {
  TreeUpdate b = arbol();
  b.nodes.push_back(nodo(1005, Rol::Label, {}, Bounds{0, 0, 1, 1}));
  b.nodes[1].children = {1001, 1005, 1002, 1003};
  const auto d = diferencias(*idx(arbol()), *idx(b));
  // One event, because the new node's own fields raise nothing: its parent's addition covers them.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].tipo, Cambio::Tipo::HijoAnadido);
  EXPECT_EQ(d[0].fuente, 1000u);
  EXPECT_EQ(d[0].indice, 1);
  EXPECT_EQ(d[0].otro, 1005u);

  // Back again: one removal at the same place, and the object is gone.
  const auto r = diferencias(*idx(b), *idx(arbol()));
  // Removing the link and losing the object are separate events, the parent's first.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].tipo, Cambio::Tipo::HijoQuitado);
  EXPECT_EQ(r[0].indice, 1);
  EXPECT_EQ(r[0].otro, 1005u);
  EXPECT_EQ(r[1].tipo, Cambio::Tipo::Quitado);
  EXPECT_EQ(r[1].fuente, 1005u);
}

// Ids are list positions: when one names a node of another kind, a client must drop the
// interfaces it keeps for that path and take the node as new.
TEST(AtspiArbol, AnIdNamingAnotherKindOfNodeIsAGoneObjectAddedAgain) {
  TreeUpdate b = arbol();
  b.nodes[3].add_action(Accion::Click);  // the heading becomes actionable
  const auto d = diferencias(*idx(arbol()), *idx(b));
  // The role stays Heading, so no Rol event appears; the action alone changes the class. Click
  // adds no state bit either, which keeps the count at two.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].tipo, Cambio::Tipo::Quitado);
  EXPECT_EQ(d[0].fuente, 1002u);
  EXPECT_EQ(d[1].tipo, Cambio::Tipo::HijoAnadido);
  EXPECT_EQ(d[1].fuente, 1000u);
  EXPECT_EQ(d[1].indice, 1);
  EXPECT_EQ(d[1].otro, 1002u);
}

TEST(AtspiArbol, ReplacedChildrenAreRemovedLastFirstThenAdded) {
  TreeUpdate b = arbol();
  b.nodes[1].children = {1001, 1003, 1002};
  const auto d = diferencias(*idx(arbol()), *idx(b));
  // The common start is 1001 and there is no common end, so both remaining children go, at 2 and
  // then 1, and come back at 1 and 2. Their parent is the same, so no Padre event is added.
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].tipo, Cambio::Tipo::HijoQuitado);
  EXPECT_EQ(d[0].indice, 2);
  EXPECT_EQ(d[1].tipo, Cambio::Tipo::HijoQuitado);
  EXPECT_EQ(d[1].indice, 1);
  EXPECT_EQ(d[2].tipo, Cambio::Tipo::HijoAnadido);
  EXPECT_EQ(d[2].otro, 1003u);
  EXPECT_EQ(d[3].tipo, Cambio::Tipo::HijoAnadido);
  EXPECT_EQ(d[3].indice, 2);
}

TEST(AtspiArbol, NamesValuesRolesAndStatesThatChangeAreEachReported) {
  TreeUpdate b = arbol();
  b.nodes[2].label = "Exportar…";
  b.nodes[2].disabled = true;
  // This also changes the node's class, so the list holds a Quitado and a new addition for 1002 as
  // well. That is why the checks below search by type and node instead of by position.
  b.nodes[3].rol = Rol::Label;
  b.nodes[4].value = "0.75";
  const auto d = diferencias(*idx(arbol()), *idx(b));
  // Returns a pointer into d, or null if there is no such event; the ASSERT_TRUE before each use
  // stops the test before a null is read.
  auto hay = [&](Cambio::Tipo t, std::uint64_t id) {
    for (const auto& c : d)
      if (c.tipo == t && c.fuente == id) return &c;
    return static_cast<const Cambio*>(nullptr);
  };
  ASSERT_TRUE(hay(Cambio::Tipo::Nombre, 1001));
  EXPECT_EQ(hay(Cambio::Tipo::Nombre, 1001)->texto, "Exportar…");
  ASSERT_TRUE(hay(Cambio::Tipo::Valor, 1003));
  EXPECT_EQ(hay(Cambio::Tipo::Valor, 1003)->numero, 0.75);
  ASSERT_TRUE(hay(Cambio::Tipo::Rol, 1002));
  EXPECT_EQ(hay(Cambio::Tipo::Rol, 1002)->numero, double(RolAtspi::Label));
  int apagados = 0;
  for (const auto& c : d)
    if (c.tipo == Cambio::Tipo::Estado && c.fuente == 1001) {
      EXPECT_EQ(c.indice, 0);
      EXPECT_TRUE(c.estado == Estado::Enabled || c.estado == Estado::Sensitive);
      ++apagados;
    }
  // Disabling a node clears Enabled and Sensitive together, one event for each.
  EXPECT_EQ(apagados, 2);
}

TEST(AtspiArbol, AFocusMoveClearsTheOldNodeAndFocusesTheNewOne) {
  TreeUpdate a = arbol(), b = arbol();
  a.focus = 1001;
  b.focus = 1003;
  const auto d = diferencias(*idx(a), *idx(b));
  // The focus is absent from the stored states, so it is reported once: cleared on the old node,
  // set on the new one, then the Foco event.
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].tipo, Cambio::Tipo::Estado);
  EXPECT_EQ(d[0].fuente, 1001u);
  EXPECT_EQ(d[0].indice, 0);
  EXPECT_EQ(d[1].tipo, Cambio::Tipo::Estado);
  EXPECT_EQ(d[1].fuente, 1003u);
  EXPECT_EQ(d[1].indice, 1);
  EXPECT_EQ(d[2].tipo, Cambio::Tipo::Foco);
  EXPECT_EQ(d[2].fuente, 1003u);

  // The same id now naming another node is a focus change too; the root is no focus.
  TreeUpdate c = b;
  c.nodes[4].label = "Tamaño";
  // The name change comes first, and the focus events close the list although the focused id is
  // the same.
  EXPECT_EQ(diferencias(*idx(b), *idx(c)).back().tipo, Cambio::Tipo::Foco);
  TreeUpdate r = b;
  r.focus = 1;
  const auto dr = diferencias(*idx(b), *idx(r));
  // Moving the focus to the root clears the slider and announces no new focus.
  ASSERT_EQ(dr.size(), 1u);
  EXPECT_EQ(dr[0].fuente, 1003u);
  EXPECT_EQ(dr[0].indice, 0);
}

}  // namespace
