#pragma once
// The accessibility-tree bridge of a window: complete tree updates go in while assistive
// technology listens; its requests come back as events through the sender the window's owner
// supplies (the runtime posts them as user events), possibly from another thread. On Linux the
// window's adapter speaks AT-SPI2 when an accessibility bus is there, and is a null one (never
// active) otherwise; the recording adapter serves the tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

struct Nodo {
  std::uint64_t id = 0;
  Rol rol = Rol::GenericContainer;
  std::optional<Bounds> bounds;
  std::optional<std::string> label, description, value;
  std::optional<bool> toggled, expanded;
  bool disabled = false, read_only = false, required = false;
  std::uint32_t acciones = 0;  // bit n: action n is supported
  std::vector<std::uint64_t> children;

  void add_action(Accion a) { acciones |= 1u << unsigned(a); }
  bool supports(Accion a) const { return (acciones >> unsigned(a)) & 1u; }
};

// One complete tree: every node, the tree record, the tree's id and the focused node.
struct TreeUpdate {
  std::vector<Nodo> nodes;
  std::uint64_t root = 1;
  std::uint64_t tree_id = 0;
  std::uint64_t focus = 1;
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
