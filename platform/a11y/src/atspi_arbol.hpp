#pragma once
// What the AT-SPI2 bridge reads of one complete tree update, without any D-Bus: the index of its
// nodes, their roles, states, actions and extents as AT-SPI2 numbers them, the node under a
// point, and the events that tell a client how one tree became the next.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/a11y.hpp"

namespace platform::a11y::atspi {

// AT-SPI2 role numbers used here.
enum class RolAtspi : std::uint32_t {
  Alert = 2, CheckBox = 7, ColumnHeader = 10, Dialog = 16, Filler = 20, Frame = 23, Image = 27, Label = 29,
  List = 31, ListItem = 32, Menu = 33, MenuBar = 34, MenuItem = 35, PageTab = 37, PageTabList = 38, Panel = 39,
  ProgressBar = 42, PushButton = 43, Separator = 50, Slider = 51, StatusBar = 54, Table = 55, TableCell = 56,
  Terminal = 60, Text = 61, ToggleButton = 62, ToolBar = 63, ToolTip = 64, Tree = 65, Application = 75,
  Entry = 79, Heading = 83, Link = 88, TableRow = 90, TreeItem = 91,
};

// AT-SPI2 state bits used here.
enum class Estado : std::uint32_t {
  Active = 1, Checked = 4, Collapsed = 5, Editable = 7, Enabled = 8, Expandable = 9, Expanded = 10,
  Focusable = 11, Focused = 12, MultiLine = 17, Pressed = 20, Sensitive = 24, Showing = 25, SingleLine = 26,
  Visible = 30, Required = 33, Checkable = 41, ReadOnly = 43,
};
const char* nombre_estado(Estado e);  // the event detail: "focused", "read-only", …

RolAtspi rol_atspi(const Nodo& n);
const char* nombre_rol(RolAtspi r);  // "push button", "menu item", …
std::uint64_t estados(const Nodo& n, bool enfocado);

// The node's supported actions in AT-SPI2 order (index i is DoAction(i)), and their names.
std::vector<Accion> acciones(const Nodo& n);
const char* nombre_accion(Accion a);

// A text that is one whole number, and a slider's value as one.
std::optional<double> numero(std::string_view s);
std::optional<double> valor_numerico(const Nodo& n);

struct Rect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
inline constexpr std::uint32_t kSinPadre = UINT32_MAX;

// Node ids to list positions: open addressing over a table a power of two long, at most half
// full; the first of a repeated id keeps its place.
class IndiceIds {
 public:
  // primero[i]: whether node i is its id's record (the first of a repeated id).
  void construir(const std::vector<Nodo>& nodes, std::vector<std::uint8_t>& primero);
  std::uint32_t buscar(std::uint64_t id) const noexcept {
    if (tabla_.empty()) return kSinPadre;
    for (std::size_t h = mezcla(id) & mascara_;; h = (h + 1) & mascara_) {
      const Entrada& e = tabla_[h];
      if (e.pos == kSinPadre) return kSinPadre;
      if (e.id == id) return e.pos;
    }
  }

 private:
  struct Entrada {
    std::uint64_t id = 0;
    std::uint32_t pos = kSinPadre;
  };
  static std::size_t mezcla(std::uint64_t id) noexcept {
    id ^= id >> 31;
    id *= 0x9E3779B97F4A7C15ull;
    return std::size_t(id ^ (id >> 29));
  }
  std::vector<Entrada> tabla_;
  std::size_t mascara_ = 0;
};

// One tree update indexed; immutable once built, shared by whoever reads it.
struct Instantanea {
  std::shared_ptr<const TreeUpdate> arbol;
  IndiceIds pos;                         // node id → index in arbol->nodes
  std::vector<std::uint32_t> padre;      // per node: its parent's index, or kSinPadre
  std::vector<std::int32_t> en_padre;    // per node: its index among the parent's children
  // Per node, read once for every comparison with the next update: the AT-SPI2 role, what a
  // client keeps of the object for good (role and interfaces), the states but the focus, and
  // whether the node is its id's record and every child link of it names a child of its own.
  std::vector<RolAtspi> rol;
  std::vector<std::uint32_t> clase;
  std::vector<std::uint64_t> estado;
  std::vector<std::uint8_t> marcas;
  enum : std::uint8_t { kPrimero = 1, kHijosPropios = 2 };

  const Nodo* nodo(std::uint64_t id) const;
  std::uint32_t indice(std::uint64_t id) const { return pos.buscar(id); }
  const Nodo& raiz() const;
  bool enfocado(const Nodo& n) const { return arbol->focus == n.id && n.id != arbol->root; }
  // In window pixels; the root's are the union of its children's.
  Rect extents(const Nodo& n) const;
  // The deepest node whose extents hold (x, y) in window pixels, the later sibling first (it
  // paints over the earlier ones); none outside the root.
  std::optional<std::uint64_t> en_punto(std::int32_t x, std::int32_t y) const;
};

// Children links to ids the update lacks are dropped; a node listed twice keeps its first parent.
std::shared_ptr<const Instantanea> indexar(std::shared_ptr<const TreeUpdate> u);

// One event to emit, as AT-SPI2's Event.Object / Event.Focus signals carry it.
struct Cambio {
  // Quitado: the object at that path is gone (the node left, or the id now names a node of
  // another kind); clients drop what they hold of it, such as its interface list.
  enum class Tipo : std::uint8_t {
    HijoQuitado, HijoAnadido, Nombre, Descripcion, Valor, Rol, Padre, Estado, Foco, Quitado,
  };
  Tipo tipo = Tipo::Nombre;
  std::uint64_t fuente = 0;        // the node the event is about
  std::int32_t indice = 0;         // children: the position; state: 1 set, 0 cleared
  std::uint64_t otro = 0;          // children: the child; parent: the new parent
  Estado estado = Estado::Focused;  // state changes
  std::string texto;               // name, description, value text
  double numero = 0;               // value; role: its AT-SPI2 number
};

// The events that turn `antes` into `despues` for a client that read `antes`: per node its
// children's removals before their additions, then its properties; the objects that are gone
// after them; the focus last. An id that now names another kind of node (role or interfaces) is
// a gone object added again to its parent.
std::vector<Cambio> diferencias(const Instantanea& antes, const Instantanea& despues);

}  // namespace platform::a11y::atspi
