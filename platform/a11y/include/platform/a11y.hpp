#pragma once
// The accessibility-tree bridge of a window: complete tree updates go in while assistive
// technology listens; its requests come back as events through the sender the window's owner
// supplies (the runtime posts them as user events), possibly from another thread. On Linux the
// window's adapter speaks AT-SPI2 when an accessibility bus is there, and is a null one (never
// active) otherwise; the recording adapter serves the tests.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::a11y {

// The bridge's roles: the window, the generic container, then the 32 widget roles in the
// order views name them.
enum class Rol : std::uint8_t {
  Window, GenericContainer,
  Button, TextInput, Heading, CheckBox, Label, Link, MenuItem, Tab, Image, Slider, Group,
  TabList, Toolbar, MenuBar, Menu, List, ListItem, Tree, TreeItem, Table, Row, Cell,
  ColumnHeader, ProgressIndicator, Alert, Status, Tooltip, Switch, Dialog, MultilineTextInput,
  Terminal, Splitter,
};

// The standard action order.
enum class Accion : std::uint8_t {
  Click = 0, Focus = 1, Blur = 2, Collapse = 3, Expand = 4, CustomAction = 5, Decrement = 6,
  Increment = 7, HideTooltip = 8, ShowTooltip = 9, ReplaceSelectedText = 10, ScrollDown = 11,
  ScrollLeft = 12, ScrollRight = 13, ScrollUp = 14, ScrollIntoView = 15, ScrollToPoint = 16,
};

struct Bounds {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

class Almacen;

// A node's text, or none. The builder's texts are views into the update's store (no
// allocation per node); a text set by hand owns its characters. Present texts end in a NUL, so
// they go to C interfaces as they are. A view lives as long as the store it came from.
class Texto {
 public:
  Texto() noexcept = default;
  Texto(std::nullopt_t) noexcept {}
  Texto(std::string_view s) { poseer(s); }
  Texto(const std::string& s) { poseer(s); }
  Texto(const char* s) { poseer(s); }
  Texto(const std::optional<std::string>& s) {
    if (s) poseer(*s);
  }
  Texto(const Texto& o) { copiar(o); }
  Texto(Texto&& o) noexcept : p_(o.p_), n_(o.n_), estado_(o.estado_) { o.estado_ = kAusente; }
  Texto& operator=(const Texto& o) {
    if (this != &o) {
      soltar();
      copiar(o);
    }
    return *this;
  }
  Texto& operator=(Texto&& o) noexcept {
    if (this != &o) {
      soltar();
      p_ = o.p_, n_ = o.n_, estado_ = std::exchange(o.estado_, kAusente);
    }
    return *this;
  }
  ~Texto() { soltar(); }

  // Characters of `almacen`, terminated there; nothing is copied.
  static Texto vista(const char* p, std::uint32_t n) noexcept {
    Texto t;
    t.p_ = p, t.n_ = n, t.estado_ = kVista;
    return t;
  }

  bool has_value() const noexcept { return estado_ != kAusente; }
  explicit operator bool() const noexcept { return has_value(); }
  std::string_view operator*() const noexcept { return has_value() ? std::string_view(p_, n_) : std::string_view(); }
  struct Flecha {
    std::string_view v;
    const std::string_view* operator->() const noexcept { return &v; }
  };
  Flecha operator->() const noexcept { return {**this}; }
  // Empty when absent; NUL-terminated.
  const char* c_str() const noexcept { return has_value() ? p_ : ""; }
  std::string value_or(std::string_view otro) const { return std::string(has_value() ? **this : otro); }

  friend bool operator==(const Texto& a, const Texto& b) noexcept {
    return a.has_value() == b.has_value() && *a == *b;
  }
  friend bool operator==(const Texto& a, std::string_view b) noexcept { return a.has_value() && *a == b; }
  friend bool operator==(const Texto& a, const char* b) noexcept { return a == std::string_view(b); }
  friend bool operator==(const Texto& a, const std::string& b) noexcept { return a == std::string_view(b); }
  friend bool operator==(const Texto& a, std::nullopt_t) noexcept { return !a.has_value(); }

 private:
  enum : std::uint8_t { kAusente, kVista, kPropio };
  void poseer(std::string_view s);
  void copiar(const Texto& o) {
    if (o.estado_ == kPropio) poseer(*o);
    else p_ = o.p_, n_ = o.n_, estado_ = o.estado_;
  }
  void soltar() noexcept {
    if (estado_ == kPropio) delete[] p_;
    estado_ = kAusente;
  }
  const char* p_ = nullptr;
  std::uint32_t n_ = 0;
  std::uint8_t estado_ = kAusente;
};
std::ostream& operator<<(std::ostream& o, const Texto& t);

// A node's children ids: the builder's are a range of the update's store; a list made or
// changed by hand owns its ids.
class Hijos {
 public:
  using value_type = std::uint64_t;
  using iterator = const std::uint64_t*;
  using const_iterator = const std::uint64_t*;

  Hijos() noexcept = default;
  Hijos(std::initializer_list<std::uint64_t> l) { asignar(l.begin(), l.size()); }
  Hijos(const std::vector<std::uint64_t>& v) { asignar(v.data(), v.size()); }
  Hijos(const Hijos& o) { copiar(o); }
  Hijos(Hijos&& o) noexcept : p_(o.p_), n_(o.n_), cap_(std::exchange(o.cap_, 0)) { o.p_ = nullptr, o.n_ = 0; }
  Hijos& operator=(const Hijos& o) {
    if (this != &o) {
      soltar();
      copiar(o);
    }
    return *this;
  }
  Hijos& operator=(Hijos&& o) noexcept {
    if (this != &o) {
      soltar();
      p_ = std::exchange(o.p_, nullptr), n_ = std::exchange(o.n_, 0), cap_ = std::exchange(o.cap_, 0);
    }
    return *this;
  }
  ~Hijos() { soltar(); }

  // `n` ids of an update's store; nothing is copied.
  static Hijos vista(const std::uint64_t* p, std::uint32_t n) noexcept {
    Hijos h;
    h.p_ = p, h.n_ = n;
    return h;
  }

  const std::uint64_t* begin() const noexcept { return p_; }
  const std::uint64_t* end() const noexcept { return p_ + n_; }
  const std::uint64_t* data() const noexcept { return p_; }
  std::size_t size() const noexcept { return n_; }
  bool empty() const noexcept { return n_ == 0; }
  std::uint64_t operator[](std::size_t i) const noexcept { return p_[i]; }
  void push_back(std::uint64_t id);
  void clear() noexcept {
    soltar();
    p_ = nullptr, n_ = 0;
  }

  friend bool operator==(const Hijos& a, const Hijos& b) noexcept { return igual(a, b.p_, b.n_); }
  friend bool operator==(const Hijos& a, const std::vector<std::uint64_t>& b) noexcept {
    return igual(a, b.data(), b.size());
  }

 private:
  static bool igual(const Hijos& a, const std::uint64_t* p, std::size_t n) noexcept {
    if (a.n_ != n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (a.p_[i] != p[i]) return false;
    return true;
  }
  void asignar(const std::uint64_t* p, std::size_t n);
  void copiar(const Hijos& o) {
    if (o.cap_) asignar(o.p_, o.n_);
    else p_ = o.p_, n_ = o.n_, cap_ = 0;
  }
  void soltar() noexcept {
    if (cap_) delete[] p_;
    cap_ = 0;
  }
  const std::uint64_t* p_ = nullptr;
  std::uint32_t n_ = 0;
  std::uint32_t cap_ = 0;  // non-zero: owned, with room for that many
};
std::ostream& operator<<(std::ostream& o, const Hijos& h);

struct Nodo {
  std::uint64_t id = 0;
  std::optional<Bounds> bounds;
  Texto label, description, value;
  Hijos children;
  std::uint32_t acciones = 0;  // bit n: action n is supported
  Rol rol = Rol::GenericContainer;
  std::optional<bool> toggled, expanded;
  bool disabled = false, read_only = false, required = false;

  void add_action(Accion a) { acciones |= 1u << unsigned(a); }
  bool supports(Accion a) const { return (acciones >> unsigned(a)) & 1u; }
};

// Where an update's texts and children lists live: blocks that never move once written, so
// what was stored stays where it is while more is added. Written by one builder, then only read.
class Almacen {
 public:
  Almacen() = default;
  Almacen(const Almacen&) = delete;
  Almacen& operator=(const Almacen&) = delete;
  ~Almacen();

  Texto texto(std::string_view s);
  // Room for `n` ids, to be filled before the next call.
  std::uint64_t* hijos(std::size_t n);

 private:
  void* reservar(std::size_t bytes, std::size_t alineacion);
  std::vector<char*> bloques_;
  char* libre_ = nullptr;
  std::size_t resto_ = 0;
};

// One complete tree: every node, the tree record, the tree's id and the focused node. The
// store the nodes' views read is shared by the update's copies.
struct TreeUpdate {
  std::vector<Nodo> nodes;
  std::uint64_t root = 1;
  std::uint64_t tree_id = 0;
  std::uint64_t focus = 1;
  std::shared_ptr<const Almacen> almacen;
};

// A request of assistive technology.
struct Evento {
  enum class Kind : std::uint8_t { InitialTreeRequested, ActionRequested, Deactivated };
  Kind kind = Kind::InitialTreeRequested;
  std::uint32_t action = 0;
  std::uint64_t target = 0;
  std::optional<std::string> data;
};
using Sender = std::function<void(Evento)>;

// Platform events an update produced, raised by the caller once the adapter is free again.
struct EventosPendientes {
  std::function<void()> raise;
};

class Adaptador {
 public:
  virtual ~Adaptador() = default;
  virtual bool activo() const = 0;
  // Runs `build` only while active and hands its tree to the platform.
  virtual std::optional<EventosPendientes> update_if_active(const std::function<TreeUpdate()>& build) = 0;
  // The window's top-left on the screen, for extents in screen coordinates.
  virtual void posicion_ventana(std::int32_t /*x*/, std::int32_t /*y*/) {}
};

// Never active; reports nothing.
class AdaptadorNulo final : public Adaptador {
 public:
  bool activo() const override { return false; }
  std::optional<EventosPendientes> update_if_active(const std::function<TreeUpdate()>&) override {
    return std::nullopt;
  }
};

// Always active: keeps every update, and sends the requests a test makes through the sender.
class AdaptadorGrabador final : public Adaptador {
 public:
  explicit AdaptadorGrabador(Sender sender) : sender_(std::move(sender)) {}
  bool activo() const override { return true; }
  std::optional<EventosPendientes> update_if_active(const std::function<TreeUpdate()>& build) override;

  const std::vector<TreeUpdate>& updates() const { return updates_; }
  std::uint64_t raised() const { return *raised_; }
  // What assistive technology would ask; delivered as the window's owner delivers events.
  void solicitar(Evento e) const;

 private:
  Sender sender_;
  std::vector<TreeUpdate> updates_;
  std::shared_ptr<std::uint64_t> raised_ = std::make_shared<std::uint64_t>(0);
};

// The adapter for a window before it is first shown: the AT-SPI2 one when an accessibility bus
// can be reached (AT_SPI_BUS_ADDRESS, or org.a11y.Bus on the session bus), else the null one.
// Without a bus the answer comes at once and says nothing.
std::unique_ptr<Adaptador> para_ventana(Sender sender, std::uint64_t window_id);

}  // namespace platform::a11y
