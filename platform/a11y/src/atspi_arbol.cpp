// The AT-SPI2 reading of a tree update: roles, states, actions, extents, hit test and the events
// between two updates. Pure data: the bus side lives in atspi.cpp.
#include "atspi_arbol.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform::a11y::atspi {

// Turns a tree update into an indexed snapshot with AT-SPI2 roles, state bits and parent links,
// then compares two snapshots to list the events a client needs. indexar comes first: it fills
// per-node arrays that run parallel to the node list, and the lookups, the hit test and
// diferencias all read them by position. A node counts as its id's record only if it is the first
// with that id, and each child has one parent, the first to list it. Focus stays out of the stored
// states, so diferencias compares it separately at the end.
const char* nombre_estado(Estado e) {
  switch (e) {
    case Estado::Active: return "active";
    case Estado::Checked: return "checked";
    case Estado::Collapsed: return "collapsed";
    case Estado::Editable: return "editable";
    case Estado::Enabled: return "enabled";
    case Estado::Expandable: return "expandable";
    case Estado::Expanded: return "expanded";
    case Estado::Focusable: return "focusable";
    case Estado::Focused: return "focused";
    case Estado::MultiLine: return "multi-line";
    case Estado::Pressed: return "pressed";
    case Estado::Sensitive: return "sensitive";
    case Estado::Showing: return "showing";
    case Estado::SingleLine: return "single-line";
    case Estado::Visible: return "visible";
    case Estado::Required: return "required";
    case Estado::Checkable: return "checkable";
    case Estado::ReadOnly: return "read-only";
  }
  return "";
}

// The role depends on more than n.rol: a label or children decide for a generic container, and the
// mere presence of `toggled`, true or false, makes a button a ToggleButton. A change in those
// fields can therefore show up as a role change in diferencias.
RolAtspi rol_atspi(const Nodo& n) {
  switch (n.rol) {
    case Rol::Window: return RolAtspi::Frame;
    // A generic leaf that carries text is the text itself.
    case Rol::GenericContainer:
      return n.children.empty() && n.label && !n.label->empty() ? RolAtspi::Label : RolAtspi::Filler;
    case Rol::Button: return n.toggled ? RolAtspi::ToggleButton : RolAtspi::PushButton;
    case Rol::TextInput: return RolAtspi::Entry;
    case Rol::Heading: return RolAtspi::Heading;
    case Rol::CheckBox: return RolAtspi::CheckBox;
    case Rol::Label: return RolAtspi::Label;
    case Rol::Link: return RolAtspi::Link;
    case Rol::MenuItem: return RolAtspi::MenuItem;
    case Rol::Tab: return RolAtspi::PageTab;
    case Rol::Image: return RolAtspi::Image;
    case Rol::Slider: return RolAtspi::Slider;
    case Rol::Group: return RolAtspi::Panel;
    case Rol::TabList: return RolAtspi::PageTabList;
    case Rol::Toolbar: return RolAtspi::ToolBar;
    case Rol::MenuBar: return RolAtspi::MenuBar;
    case Rol::Menu: return RolAtspi::Menu;
    case Rol::List: return RolAtspi::List;
    case Rol::ListItem: return RolAtspi::ListItem;
    case Rol::Tree: return RolAtspi::Tree;
    case Rol::TreeItem: return RolAtspi::TreeItem;
    case Rol::Table: return RolAtspi::Table;
    case Rol::Row: return RolAtspi::TableRow;
    case Rol::Cell: return RolAtspi::TableCell;
    case Rol::ColumnHeader: return RolAtspi::ColumnHeader;
    case Rol::ProgressIndicator: return RolAtspi::ProgressBar;
    case Rol::Alert: return RolAtspi::Alert;
    case Rol::Status: return RolAtspi::StatusBar;
    case Rol::Tooltip: return RolAtspi::ToolTip;
    case Rol::Switch: return RolAtspi::ToggleButton;  // AT-SPI2 2.46 has no switch role
    case Rol::Dialog: return RolAtspi::Dialog;
    case Rol::MultilineTextInput: return RolAtspi::Text;
    case Rol::Terminal: return RolAtspi::Terminal;
    case Rol::Splitter: return RolAtspi::Separator;
  }
  // Reached for a value outside the listed ones; there is no default case above, so the compiler
  // can warn when a new Rol lacks a mapping.
  return RolAtspi::Filler;
}

const char* nombre_rol(RolAtspi r) {
  switch (r) {
    case RolAtspi::Alert: return "alert";
    case RolAtspi::CheckBox: return "check box";
    case RolAtspi::ColumnHeader: return "column header";
    case RolAtspi::Dialog: return "dialog";
    case RolAtspi::Filler: return "filler";
    case RolAtspi::Frame: return "frame";
    case RolAtspi::Image: return "image";
    case RolAtspi::Label: return "label";
    case RolAtspi::List: return "list";
    case RolAtspi::ListItem: return "list item";
    case RolAtspi::Menu: return "menu";
    case RolAtspi::MenuBar: return "menu bar";
    case RolAtspi::MenuItem: return "menu item";
    case RolAtspi::PageTab: return "page tab";
    case RolAtspi::PageTabList: return "page tab list";
    case RolAtspi::Panel: return "panel";
    case RolAtspi::ProgressBar: return "progress bar";
    case RolAtspi::PushButton: return "push button";
    case RolAtspi::Separator: return "separator";
    case RolAtspi::Slider: return "slider";
    case RolAtspi::StatusBar: return "statusbar";
    case RolAtspi::Table: return "table";
    case RolAtspi::TableCell: return "table cell";
    case RolAtspi::Terminal: return "terminal";
    case RolAtspi::Text: return "text";
    case RolAtspi::ToggleButton: return "toggle button";
    case RolAtspi::ToolBar: return "tool bar";
    case RolAtspi::ToolTip: return "tool tip";
    case RolAtspi::Tree: return "tree";
    case RolAtspi::Application: return "application";
    case RolAtspi::Entry: return "entry";
    case RolAtspi::Heading: return "heading";
    case RolAtspi::Link: return "link";
    case RolAtspi::TableRow: return "table row";
    case RolAtspi::TreeItem: return "tree item";
  }
  return "unknown";
}

namespace {

// The one is widened to 64 bits before the shift because Required (33), Checkable (41) and
// ReadOnly (43) lie beyond a 32-bit word.
std::uint64_t bit(Estado e) { return std::uint64_t(1) << unsigned(e); }

bool es_texto(Rol r) { return r == Rol::TextInput || r == Rol::MultilineTextInput; }

// Rounds half away from zero (10.5 gives 11, -10.5 gives -11) and clamps to the int32 range. NaN
// and infinities become 0. The checks precede the cast because converting an out-of-range double
// to an integer is undefined.
std::int32_t px(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::round(v);
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return std::int32_t(v);
}

}  // namespace

std::uint64_t estados(const Nodo& n, bool enfocado) {
  std::uint64_t s = 0;
  if (!n.disabled) s |= bit(Estado::Enabled) | bit(Estado::Sensitive);
  // A window counts as visible even without a box. Other nodes need a box with positive width and
  // height, so a zero-width or inverted one leaves both bits clear.
  if (n.rol == Rol::Window || (n.bounds && n.bounds->x1 > n.bounds->x0 && n.bounds->y1 > n.bounds->y0))
    s |= bit(Estado::Visible) | bit(Estado::Showing);
  if (n.supports(Accion::Focus)) s |= bit(Estado::Focusable);
  if (enfocado) s |= bit(Estado::Focused);
  // `toggled` has three readings: absent sets nothing, false sets Checkable alone, true adds
  // Checked, plus Pressed for buttons and switches. `expanded` below works the same way, with
  // absent meaning not expandable.
  if (n.toggled) {
    s |= bit(Estado::Checkable);
    if (*n.toggled) {
      s |= bit(Estado::Checked);
      if (n.rol == Rol::Button || n.rol == Rol::Switch) s |= bit(Estado::Pressed);
    }
  }
  if (n.expanded) s |= bit(Estado::Expandable) | bit(*n.expanded ? Estado::Expanded : Estado::Collapsed);
  if (n.read_only) s |= bit(Estado::ReadOnly);
  if (n.required) s |= bit(Estado::Required);
  if (es_texto(n.rol)) {
    if (!n.read_only && !n.disabled) s |= bit(Estado::Editable);
    s |= bit(n.rol == Rol::TextInput ? Estado::SingleLine : Estado::MultiLine);
  }
  return s;
}

// Walks the action mask from the lowest bit up, so the result's order follows the enum and not the
// order in which actions were added. A mask with bits 0 and 4 gives two entries, at indexes 0 and
// 1.
std::vector<Accion> acciones(const Nodo& n) {
  std::vector<Accion> out;
  for (unsigned a = 0; a < 32; ++a)
    if ((n.acciones >> a) & 1u) out.push_back(Accion(a));
  return out;
}

const char* nombre_accion(Accion a) {
  // Indexed by the numeric value of Accion, so the entries must stay in enum order; inserting one
  // in the middle renames every action after it.
  static constexpr const char* nombres[] = {
      "click",        "focus",        "blur",         "collapse",        "expand",
      "custom",       "decrement",    "increment",    "hide-tooltip",    "show-tooltip",
      "replace-selected-text", "scroll-down", "scroll-left", "scroll-right", "scroll-up",
      "scroll-into-view", "scroll-to-point",
  };
  const auto i = unsigned(a);
  // acciones can yield values up to 31 while the table ends at 16, so the rest get a generic name.
  return i < std::size(nombres) ? nombres[i] : "action";
}

// Empty both when there is no value and when its text is not a number. clase uses the same answer,
// so a value going from "0.5" to "50 %" changes the node's class, not just its text.
std::optional<double> valor_numerico(const Nodo& n) { return n.value ? numero(*n.value) : std::nullopt; }

std::optional<double> numero(std::string_view s) {
  // Values are shown signed ("+1.00"); from_chars takes only the minus.
  const char* a = s.data();
  const char* fin = a + s.size();
  if (a != fin && *a == '+') ++a;
  // Rejects "" and a lone "+", and also "+-1", which from_chars would otherwise read as -1 once
  // the plus is skipped. s[0] is read only after a != fin has shown the text is not empty.
  if (a == fin || (*a == '-' && s[0] == '+')) return std::nullopt;
  double v = 0;
  const auto [p, ec] = std::from_chars(a, fin, v);
  // p != fin refuses trailing text such as "50 %". from_chars reports "1e999" as out of range but
  // accepts "nan" and "inf", hence the finite check.
  if (ec != std::errc() || p != fin || !std::isfinite(v)) return std::nullopt;
  return v;
}

void IndiceIds::construir(const std::vector<Nodo>& nodes, std::vector<std::uint8_t>& primero) {
  // Doubles from 16 until there are two slots per node: 8 nodes fit in 16, 9 need 32. The free
  // slots are what ends the probe loops here and in buscar, which have no other stop for an
  // unknown id.
  std::size_t tam = 16;
  while (tam < 2 * nodes.size()) tam *= 2;
  tabla_.assign(tam, Entrada{});
  // Works as a modulo because the size is a power of two: 16 slots give mask 15.
  mascara_ = tam - 1;
  primero.assign(nodes.size(), 0);
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const std::uint64_t id = nodes[i].id;
    // Linear probing that must visit slots in the same sequence as buscar, or stored ids would not
    // be found. A slot whose pos is kSinPadre is free.
    for (std::size_t h = mezcla(id) & mascara_;; h = (h + 1) & mascara_) {
      Entrada& e = tabla_[h];
      if (e.pos == kSinPadre) {
        e = {id, i};
        // indexar passes its marks array as `primero`, so this 1 is also the kPrimero flag.
        primero[i] = 1;
        break;
      }
      if (e.id == id) break;  // first of a repeated id wins
    }
  }
}

const Nodo* Instantanea::nodo(std::uint64_t id) const {
  const std::uint32_t i = indice(id);
  return i == kSinPadre ? nullptr : &arbol->nodes[i];
}

// Indexes without a check because indexar adds a root record when the update has none.
const Nodo& Instantanea::raiz() const { return arbol->nodes[indice(arbol->root)]; }

Rect Instantanea::extents(const Nodo& n) const {
  if (n.bounds) {
    // Width and height come from the rounded edges, not from a rounded size, so boxes sharing an
    // edge still meet. Edges 10.4 and 20.6 become 10 and 21, giving width 11, where rounding 10.2
    // would give 10. Inverted boxes get size 0.
    const std::int32_t x = px(n.bounds->x0), y = px(n.bounds->y0);
    return {x, y, std::max(px(n.bounds->x1) - x, 0), std::max(px(n.bounds->y1) - y, 0)};
  }
  if (n.id != arbol->root) return {};
  // Starts inverted so that the first box replaces all four values; x0 > x1 afterwards means no
  // child had a box. Only direct children count, and the recursive call ends in the branch above
  // since each has bounds.
  std::int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (std::uint64_t c : n.children)
    if (const Nodo* h = nodo(c); h && h->bounds) {
      const Rect r = extents(*h);
      x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
      x1 = std::max(x1, r.x + r.w), y1 = std::max(y1, r.y + r.h);
    }
  if (x0 > x1) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

std::optional<std::uint64_t> Instantanea::en_punto(std::int32_t x, std::int32_t y) const {
  // Half-open test: a box from 10 to 110 holds 10 but not 110, so an empty box holds no point. The
  // sums use 64 bits because x + w could pass the int32 limit.
  auto dentro = [&](const Nodo& n) {
    const Rect r = extents(n);
    return std::int64_t(x) >= r.x && std::int64_t(y) >= r.y && std::int64_t(x) < std::int64_t(r.x) + r.w &&
           std::int64_t(y) < std::int64_t(r.y) + r.h;
  };
  const Nodo& r = raiz();
  if (!dentro(r)) return std::nullopt;
  std::uint32_t actual = indice(r.id);
  // Each step goes one level down, so the walk ends within the node count.
  for (std::size_t pasos = 0; pasos < arbol->nodes.size(); ++pasos) {
    const Nodo& n = arbol->nodes[actual];
    std::uint32_t siguiente = kSinPadre;
    // Counts down with the test before the decrement, which keeps the unsigned index from wrapping
    // and skips an empty list.
    for (std::size_t k = n.children.size(); k-- > 0;) {
      const std::uint32_t j = indice(n.children[k]);
      // Follows a link only from the parent that indexar recorded. A node listed under two parents
      // is thus reached through one, and links back to the root or to the node itself are ignored.
      if (j == kSinPadre || padre[j] != actual) continue;
      if (dentro(arbol->nodes[j])) {
        siguiente = j;
        break;
      }
    }
    // No child holds the point, so the current node is the answer. The walk does not go back to
    // try an earlier sibling, and a child without a box hides its descendants from it.
    if (siguiente == kSinPadre) break;
    actual = siguiente;
  }
  return arbol->nodes[actual].id;
}

namespace {

// What a client keeps of an object for good: its role and its interfaces.
std::uint32_t clase(const Nodo& n, RolAtspi rol) {
  // The role fills the low 16 bits (the highest in use is 91), bit 16 says there are actions and
  // bit 17 that the value is a number. A heading (83) that gains its first action goes from 83 to
  // 65619; a second action changes nothing here.
  return std::uint32_t(rol) | (n.acciones ? 1u << 16 : 0u) | (valor_numerico(n) ? 1u << 17 : 0u);
}

}  // namespace

std::shared_ptr<const Instantanea> indexar(std::shared_ptr<const TreeUpdate> u) {
  const auto& nodes = u->nodes;
  // A plain scan, since the id table is built further down.
  const std::uint32_t raiz_previa = [&] {
    for (std::uint32_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].id == u->root) return i;
    return kSinPadre;
  }();
  // An update without its root record still gets one, so that every reader has a root.
  if (raiz_previa == kSinPadre) {
    // The update is shared and const, so the root goes into a copy. It is appended at the end to
    // keep existing positions, and has no children, so the other nodes do not become its
    // descendants. The recursive call finds this root and goes no further.
    auto copia = std::make_shared<TreeUpdate>(*u);
    Nodo r;
    r.id = u->root;
    r.rol = Rol::Window;
    copia->nodes.push_back(std::move(r));
    return indexar(std::move(copia));
  }
  auto s = std::make_shared<Instantanea>();
  const std::size_t total = nodes.size();
  auto& marcas = s->marcas;
  // Must run before any call to s->indice and before the marks are read, because it fills both the
  // table and the marks.
  s->pos.construir(nodes, marcas);  // kPrimero
  s->padre.assign(total, kSinPadre);
  s->en_padre.assign(total, -1);
  s->rol.resize(total);
  s->clase.resize(total);
  s->estado.resize(total);
  const std::uint32_t raiz = s->indice(u->root);
  const std::uint64_t foco = std::uint64_t(1) << unsigned(Estado::Focused);
  for (std::uint32_t i = 0; i < total; ++i) {
    const Nodo& n = nodes[i];
    s->rol[i] = rol_atspi(n);
    s->clase[i] = clase(n, s->rol[i]);
    // The focus bit is left out here so that the bitwise comparison in diferencias does not report
    // it a second time.
    s->estado[i] = estados(n, false) & ~foco;
    // A repeated record still gets a role, class and state to keep the arrays parallel, but its
    // links are ignored and it claims no children.
    if (!(marcas[i] & Instantanea::kPrimero)) continue;
    // Counts accepted links, so a dropped one leaves no gap: with children {4242, 1001} and no
    // node 4242, 1001 gets index 0.
    std::int32_t k = 0;
    bool propios = true;
    for (std::uint64_t c : n.children) {
      // Ids usually keep their distance in the list (the builder numbers nodes by position):
      // that place is tried before the table.
      const std::uint64_t g = std::uint64_t(i) + (c - n.id);
      // With id 1000 at position 1, child 1002 is guessed at 1 + 2 = 3. Unsigned wraparound also
      // handles smaller child ids, and a guess below zero becomes huge and fails g < total. The
      // kPrimero check makes the guess agree with what the table would return.
      const std::uint32_t j =
          g < total && nodes[g].id == c && (marcas[g] & Instantanea::kPrimero) ? std::uint32_t(g) : s->indice(c);
      // Refuses links to unknown ids, to the root, to the node itself and to a child that already
      // has a parent. Nodes are visited in list order, so the earliest parent wins.
      if (j == kSinPadre || j == raiz || j == i || s->padre[j] != kSinPadre) {
        propios = false;
        continue;
      }
      s->padre[j] = i;
      s->en_padre[j] = k++;
    }
    if (propios) marcas[i] |= Instantanea::kHijosPropios;
  }
  // The move comes last because everything above reads the nodes through u; the snapshot then
  // keeps the tree alive for the pointers nodo returns.
  s->arbol = std::move(u);
  return s;
}

namespace {

// A view that owns nothing: it points into the snapshot's tree or into the caller's buffer, and is
// stale once that buffer is refilled.
struct Lista {
  const std::uint64_t* p = nullptr;
  std::size_t n = 0;
  std::size_t size() const { return n; }
  std::uint64_t operator[](std::size_t k) const { return p[k]; }
  friend bool operator==(const Lista& a, const Lista& b) {
    return a.n == b.n && std::equal(a.p, a.p + a.n, b.p);
  }
};

// The children a client sees: links to present nodes that this node is the parent of. The
// node's own list when all of its links are such, else the ones that are, in `resto`.
Lista hijos(const Instantanea& s, std::uint32_t i, std::vector<std::uint64_t>& resto) {
  const Hijos& h = s.arbol->nodes[i].children;
  if (s.marcas[i] & Instantanea::kHijosPropios) return {h.data(), h.size()};
  resto.clear();
  for (std::uint64_t c : h) {
    const std::uint32_t j = s.indice(c);
    if (j != kSinPadre && s.padre[j] == i) resto.push_back(c);
  }
  return {resto.data(), resto.size()};
}

// 0 stands for no parent, and diferencias sends no Padre event for it.
std::uint64_t id_padre(const Instantanea& s, std::uint32_t i) {
  return s.padre[i] == kSinPadre ? 0 : s.arbol->nodes[s.padre[i]].id;
}

// The position of `id` in `s`: most updates keep their order, so the same position is tried first.
std::uint32_t donde(const Instantanea& s, std::uint64_t id, std::uint32_t pista) {
  // The hint counts only if that position holds the id's first record, so the result equals the
  // table lookup it saves.
  if (pista < s.arbol->nodes.size() && s.arbol->nodes[pista].id == id && (s.marcas[pista] & Instantanea::kPrimero))
    return pista;
  return s.indice(id);
}

}  // namespace

std::vector<Cambio> diferencias(const Instantanea& antes, const Instantanea& despues) {
  std::vector<Cambio> out;
  const auto& nuevos = despues.arbol->nodes;
  const auto& viejos = antes.arbol->nodes;
  // Two buffers because the old and new child lists of a node are alive at the same time; each is
  // reused from node to node.
  std::vector<std::uint64_t> otra_clase, resto_a, resto_d;
  for (std::uint32_t i = 0; i < nuevos.size(); ++i) {
    if (!(despues.marcas[i] & Instantanea::kPrimero)) continue;
    const Nodo& n = nuevos[i];
    const std::uint32_t oi = donde(antes, n.id, i);
    if (oi == kSinPadre) continue;  // a new node: its parent's addition announces it
    const Nodo& o = viejos[oi];
    // Kept for later so that the removal and new addition follow the property events of all nodes.
    // The root is left out, as it has no parent to be added to again.
    if (antes.clase[oi] != despues.clase[i] && n.id != despues.arbol->root) otra_clase.push_back(n.id);

    const Lista ha = hijos(antes, oi, resto_a), hd = hijos(despues, i, resto_d);
    if (!(ha == hd)) {
      // Trims the common start (p) and the common end (q) and reports only the middle. From {1001,
      // 1002, 1003} to {1001, 1005, 1002, 1003}, p is 1 and q is 2, which leaves one addition at
      // index 1.
      std::size_t p = 0;
      while (p < ha.size() && p < hd.size() && ha[p] == hd[p]) ++p;
      // Bounded by what the prefix left over, so the two never overlap: from {7, 7} to {7}, p is 1
      // and q stays 0, giving one removal at index 1.
      std::size_t q = 0;
      while (q < ha.size() - p && q < hd.size() - p && ha[ha.size() - 1 - q] == hd[hd.size() - 1 - q]) ++q;
      // Removals run from the last index down so that each index is still right when a client
      // applies them in turn; additions run upward so that each lands at its final place.
      for (std::size_t k = ha.size() - q; k-- > p;)
        out.push_back({Cambio::Tipo::HijoQuitado, n.id, std::int32_t(k), ha[k], {}, {}, 0});
      for (std::size_t k = p; k < hd.size() - q; ++k)
        out.push_back({Cambio::Tipo::HijoAnadido, n.id, std::int32_t(k), hd[k], {}, {}, 0});
    }
    // Optionals are compared, so a label that disappears is an event with empty text. Description
    // and value behave alike, and a value that is not a number carries 0.
    if (o.label != n.label) out.push_back({Cambio::Tipo::Nombre, n.id, 0, 0, {}, n.label.value_or(""), 0});
    if (o.description != n.description)
      out.push_back({Cambio::Tipo::Descripcion, n.id, 0, 0, {}, n.description.value_or(""), 0});
    if (o.value != n.value)
      out.push_back({Cambio::Tipo::Valor, n.id, 0, 0, {}, n.value.value_or(""), valor_numerico(n).value_or(0)});
    if (antes.rol[oi] != despues.rol[i]) out.push_back({Cambio::Tipo::Rol, n.id, 0, 0, {}, {}, double(despues.rol[i])});
    if (const std::uint64_t pd = id_padre(despues, i); pd != 0 && pd != id_padre(antes, oi))
      out.push_back({Cambio::Tipo::Padre, n.id, 0, pd, {}, {}, 0});
    const std::uint64_t ea = antes.estado[oi], ed = despues.estado[i];
    // Each round handles the lowest differing bit, and x &= x - 1 clears it. If bits 8 and 24
    // differ, Enabled is reported first, then Sensitive, each with its new value in `indice`.
    for (std::uint64_t x = ea ^ ed; x; x &= x - 1) {
      const unsigned b = unsigned(__builtin_ctzll(x));
      out.push_back({Cambio::Tipo::Estado, n.id, std::int32_t((ed >> b) & 1u), 0, Estado(b), {}, 0});
    }
  }
  for (std::uint32_t k = 0; k < viejos.size(); ++k)
    if ((antes.marcas[k] & Instantanea::kPrimero) && donde(despues, viejos[k].id, k) == kSinPadre)
      out.push_back({Cambio::Tipo::Quitado, viejos[k].id, 0, 0, {}, {}, 0});
  for (std::uint64_t id : otra_clase) {
    out.push_back({Cambio::Tipo::Quitado, id, 0, 0, {}, {}, 0});
    // Found without a check because the id was collected from a record in `nuevos`. A node that
    // has no parent gets the removal alone.
    const std::uint32_t i = despues.indice(id);
    if (despues.padre[i] != kSinPadre)
      out.push_back({Cambio::Tipo::HijoAnadido, nuevos[despues.padre[i]].id, despues.en_padre[i], id, {}, {}, 0});
  }

  // The focus moved, or the focused id now names another node.
  const std::uint64_t fa = antes.arbol->focus, fd = despues.arbol->focus, raiz = despues.arbol->root;
  const std::uint32_t ia = antes.indice(fa), jd = despues.indice(fd);
  const Nodo* viejo = ia == kSinPadre ? nullptr : &viejos[ia];
  const Nodo* nuevo = jd == kSinPadre ? nullptr : &nuevos[jd];
  // The order of the tests matters: the null checks come before the role arrays are indexed, since
  // ia or jd may be kSinPadre.
  const bool otro = fa != fd || !viejo || !nuevo || viejo->label != nuevo->label || antes.rol[ia] != despues.rol[jd];
  if (otro) {
    // No clearing event for a node that has left the tree, as its Quitado is already in the list.
    // Focus on the root counts as no focus, here and for the new node below.
    if (fa != antes.arbol->root && viejo && despues.nodo(fa))
      out.push_back({Cambio::Tipo::Estado, fa, 0, 0, Estado::Focused, {}, 0});
    if (fd != raiz && nuevo) {
      out.push_back({Cambio::Tipo::Estado, fd, 1, 0, Estado::Focused, {}, 0});
      out.push_back({Cambio::Tipo::Foco, fd, 0, 0, Estado::Focused, {}, 0});
    }
  }
  return out;
}

}  // namespace platform::a11y::atspi
