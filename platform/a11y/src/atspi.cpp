// The AT-SPI2 bridge over sd-bus. The UI thread only hands complete tree updates over (a
// pointer swap under a mutex and an eventfd write); the adapter's thread owns the connection,
// answers every call from the last update, emits the events between updates while a client
// listens, and posts what clients ask for through the sender.
#include "atspi.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "atspi_arbol.hpp"

namespace platform::a11y::atspi {

namespace {

constexpr const char* kRegistro = "org.a11y.atspi.Registry";
constexpr const char* kRutaRegistro = "/org/a11y/atspi/registry";
constexpr const char* kPrefijo = "/org/a11y/atspi/accessible";
constexpr const char* kRutaRaiz = "/org/a11y/atspi/accessible/root";
constexpr const char* kRutaNula = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
constexpr const char* kEventFocus = "org.a11y.atspi.Event.Focus";
constexpr const char* kToolkit = "quandor";
constexpr const char* kVersion = "1.0";

// Calls that need a fresher tree wait for the one they asked for, at most this long (a client
// gives up on a call after 800 ms).
constexpr std::uint64_t kEsperaArbolUs = 500'000;
constexpr std::size_t kMaxDiferidos = 256;
constexpr std::size_t kMaxDescartes = 4;

std::uint64_t ahora_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::uint64_t(t.tv_sec) * 1'000'000u + std::uint64_t(t.tv_nsec) / 1000u;
}

struct MensajeRef {
  sd_bus_message* m = nullptr;
  explicit MensajeRef(sd_bus_message* x = nullptr) : m(x) {}
  MensajeRef(MensajeRef&& o) noexcept : m(std::exchange(o.m, nullptr)) {}
  MensajeRef& operator=(MensajeRef&& o) noexcept {
    if (this != &o) {
      if (m) sd_bus_message_unref(m);
      m = std::exchange(o.m, nullptr);
    }
    return *this;
  }
  ~MensajeRef() {
    if (m) sd_bus_message_unref(m);
  }
};

std::string locale_del_entorno() {
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* s = std::getenv(v); s && *s) {
      std::string l(s);
      if (l == "C" || l == "POSIX") return "";
      return l.substr(0, l.find_first_of(".@"));
    }
  return "";
}

// What the UI thread and the adapter's thread share.
struct Compartido {
  Sender sender;
  std::mutex m;
  std::shared_ptr<const TreeUpdate> pendiente;  // under m
  // Trees replaced before the adapter took them, freed on the adapter's thread: freeing one
  // reads each of its nodes, which the UI thread has no time for. Under m.
  std::vector<std::shared_ptr<const TreeUpdate>> descartes;
  std::atomic<bool> escuchan{false};  // the registry lists at least one event listener
  std::atomic<bool> pedido{false};    // a tree was asked for and has not come yet
  std::atomic<bool> sucio{true};      // an update was declined since the last published one
  std::atomic<bool> parar{false};
  std::atomic<std::int32_t> x{0}, y{0};  // the window's top-left on the screen
  int despertador = -1;

  void despertar() const {
    const std::uint64_t uno = 1;
    ssize_t r;
    do r = ::write(despertador, &uno, sizeof uno);
    while (r < 0 && errno == EINTR);
  }
  void enviar(Evento::Kind k, std::uint32_t action = 0, std::uint64_t target = 0) const {
    if (!sender) return;
    Evento e;
    e.kind = k;
    e.action = action;
    e.target = target;
    sender(std::move(e));
  }
};

// The adapter's thread: the connection and everything read from it.
class Hilo {
 public:
  Hilo(std::shared_ptr<Compartido> c, std::string direccion) : c_(std::move(c)), direccion_(std::move(direccion)) {
    TreeUpdate vacio;
    Nodo raiz;
    raiz.id = vacio.root;
    raiz.rol = Rol::Window;
    vacio.nodes.push_back(std::move(raiz));
    actual_ = indexar(std::make_shared<const TreeUpdate>(std::move(vacio)));
    locale_ = locale_del_entorno();
  }

  void correr() {
    if (conectar()) bucle();
    const bool activo = c_->escuchan.exchange(false);
    c_->pedido = false;
    diferidos_.clear();
    slots_.clear();
    // Closed without waiting for what is still queued: a stuck bus must not hold the window's
    // closing; the registry drops the application when the connection goes.
    if (bus_) bus_ = sd_bus_close_unref(bus_);
    if (activo && !c_->parar) c_->enviar(Evento::Kind::Deactivated);
  }

 private:
  // ---- the connection ----------------------------------------------------------

  bool conectar() {
    if (sd_bus_new(&bus_) < 0) return false;
    if (sd_bus_set_address(bus_, direccion_.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0)
      return false;
    // Each slot holds a reference to the bus: one not kept here would keep the connection alive
    // after it closes. The slot is read once the call that fills it has returned (as an
    // argument beside that call it could be read first, in an order the language leaves open).
    sd_bus_slot* s = nullptr;
    auto guardar = [&](int r) {
      if (r >= 0) slots_.emplace_back(std::exchange(s, nullptr));
      return r >= 0;
    };
    if (!guardar(sd_bus_add_fallback(bus_, &s, kPrefijo, &Hilo::metodo, this))) return false;
    if (!guardar(sd_bus_add_object(bus_, &s, "/org/a11y/atspi/cache", &Hilo::cache, this))) return false;
    if (!guardar(sd_bus_match_signal_async(bus_, &s, kRegistro, kRutaRegistro, kRegistro, "EventListenerRegistered",
                                           &Hilo::oyente_nuevo, nullptr, this)))
      return false;
    if (!guardar(sd_bus_match_signal_async(bus_, &s, kRegistro, kRutaRegistro, kRegistro, "EventListenerDeregistered",
                                           &Hilo::oyente_ido, nullptr, this)))
      return false;
    // Its reply comes after the connection's Hello: the unique name is known by then.
    return guardar(sd_bus_call_method_async(bus_, &s, kRegistro, kRutaRegistro, kRegistro, "GetRegisteredEvents",
                                            &Hilo::eventos_registrados, this, ""));
  }

  void bucle() {
    const int fd = sd_bus_get_fd(bus_);
    if (fd < 0) return;
    while (!c_->parar) {
      for (;;) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return;  // the bus went away
        if (r == 0) break;
      }
      if (c_->parar) return;
      tomar_pendiente();
      if (!diferidos_.empty() && ahora_us() >= limite_) responder_diferidos();

      std::uint64_t hasta = UINT64_MAX;
      if (sd_bus_get_timeout(bus_, &hasta) < 0) hasta = UINT64_MAX;
      if (!diferidos_.empty()) hasta = std::min(hasta, limite_);
      int espera = -1;
      if (hasta != UINT64_MAX) {
        const std::uint64_t t = ahora_us();
        espera = hasta <= t ? 0 : int(std::min<std::uint64_t>((hasta - t + 999) / 1000, 60'000));
      }
      const int eventos = sd_bus_get_events(bus_);
      if (eventos < 0) return;
      pollfd p[2] = {{fd, short(eventos), 0}, {c_->despertador, POLLIN, 0}};
      const int r = ::poll(p, 2, espera);
      if (r < 0 && errno != EINTR) return;
      if (p[1].revents & POLLIN) {
        std::uint64_t n;
        (void)!::read(c_->despertador, &n, sizeof n);
      }
    }
  }

  // ---- trees -------------------------------------------------------------------

  void tomar_pendiente() {
    std::shared_ptr<const TreeUpdate> u;
    std::vector<std::shared_ptr<const TreeUpdate>> descartes;
    {
      std::lock_guard l(c_->m);
      u = std::move(c_->pendiente);
      descartes.swap(c_->descartes);
    }
    descartes.clear();
    if (!u) return;
    auto nueva = indexar(std::move(u));
    // Without listeners only the gone objects are told: a client that merely asks keeps
    // nothing else between its questions.
    if (tiene_arbol_) {
      auto cambios = diferencias(*actual_, *nueva);
      if (!c_->escuchan)
        std::erase_if(cambios, [](const Cambio& c) { return c.tipo != Cambio::Tipo::Quitado; });
      emitir(cambios);
    }
    actual_ = std::move(nueva);
    tiene_arbol_ = true;
    responder_diferidos();
  }

  // A call that reads the tree: answered now, or once the tree it asked for has come.
  bool necesita_arbol() const { return !tiene_arbol_ || (!c_->escuchan && c_->sucio); }

  void pedir_arbol() {
    if (c_->pedido.exchange(true)) return;
    c_->sucio = false;
    c_->enviar(Evento::Kind::InitialTreeRequested);
  }

  void responder_diferidos() {
    auto lista = std::move(diferidos_);
    diferidos_.clear();
    for (auto& m : lista) responder(m.m);
  }

  // ---- listeners -----------------------------------------------------------------

  void oyentes_cambiados() {
    const bool hay = !oyentes_.empty();
    const bool antes = c_->escuchan.exchange(hay);
    if (hay && !antes) {
      c_->pedido = true;
      c_->enviar(Evento::Kind::InitialTreeRequested);
    } else if (!hay && antes) {
      c_->enviar(Evento::Kind::Deactivated);
    }
  }

  // The registry drops every entry of `bus` whose event the pattern names a prefix of.
  void quitar_oyentes(const std::string& bus, const std::string& patron) {
    auto partes = [](const std::string& s) {
      std::vector<std::string> v;
      std::size_t i = 0;
      while (i <= s.size()) {
        const std::size_t j = std::min(s.find(':', i), s.size());
        v.push_back(s.substr(i, j - i));
        i = j + 1;
      }
      return v;
    };
    const auto p = partes(patron);
    for (auto it = oyentes_.begin(); it != oyentes_.end();) {
      bool quita = it->first == bus;
      if (quita) {
        const auto e = partes(it->second);
        for (std::size_t k = 0; k < p.size() && !p[k].empty(); ++k)
          if (k >= e.size() || e[k] != p[k]) quita = false;
      }
      it = quita ? oyentes_.erase(it) : std::next(it);
    }
  }

  static int eventos_registrados(sd_bus_message* m, void* ud, sd_bus_error*) {
    auto* h = static_cast<Hilo*>(ud);
    if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_enter_container(m, 'a', "(ss)") > 0) {
      const char *bus = nullptr, *ev = nullptr;
      while (sd_bus_message_read(m, "(ss)", &bus, &ev) > 0) h->oyentes_.emplace(bus, ev);
      sd_bus_message_exit_container(m);
      h->oyentes_cambiados();
    }
    h->registrar();
    return 1;
  }
  static int oyente_nuevo(sd_bus_message* m, void* ud, sd_bus_error*) {
    auto* h = static_cast<Hilo*>(ud);
    const char *bus = nullptr, *ev = nullptr;
    if (sd_bus_message_read(m, "ss", &bus, &ev) > 0) {
      h->oyentes_.emplace(bus, ev);
      h->oyentes_cambiados();
    }
    return 1;
  }
  static int oyente_ido(sd_bus_message* m, void* ud, sd_bus_error*) {
    auto* h = static_cast<Hilo*>(ud);
    const char *bus = nullptr, *ev = nullptr;
    if (sd_bus_message_read(m, "ss", &bus, &ev) > 0) {
      h->quitar_oyentes(bus, ev);
      h->oyentes_cambiados();
    }
    return 1;
  }

  // The application's root becomes a child of the registry's desktop.
  void registrar() {
    const char* nombre = nullptr;
    if (sd_bus_get_unique_name(bus_, &nombre) < 0 || !nombre) return;
    unico_ = nombre;
    sd_bus_slot* s = nullptr;
    if (sd_bus_call_method_async(bus_, &s, kRegistro, kRutaRaiz, "org.a11y.atspi.Socket", "Embed", &Hilo::embebido,
                                 this, "(so)", unico_.c_str(), kRutaRaiz) >= 0)
      slots_.emplace_back(s);
  }
  static int embebido(sd_bus_message* m, void* ud, sd_bus_error*) {
    auto* h = static_cast<Hilo*>(ud);
    const char *bus = nullptr, *ruta = nullptr;
    if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "(so)", &bus, &ruta) > 0) {
      h->escritorio_ = {bus, ruta};
    }
    return 1;
  }

  // ---- events ------------------------------------------------------------------

  // A node's object path, in a buffer of the caller's: no allocation per event.
  struct Ruta {
    char texto[64];
    const char* c_str() const { return texto; }
  };
  static Ruta ruta(std::uint64_t id) {
    Ruta r;
    const std::size_t n = std::strlen(kPrefijo);
    std::memcpy(r.texto, kPrefijo, n);
    r.texto[n] = '/';
    char* fin = std::to_chars(r.texto + n + 1, r.texto + sizeof r.texto - 1, id).ptr;
    *fin = '\0';
    return r;
  }

  void emitir(const std::vector<Cambio>& cambios) {
    for (const Cambio& c : cambios) {
      const Ruta fuente = ruta(c.fuente);
      sd_bus_message* s = nullptr;
      if (c.tipo == Cambio::Tipo::Quitado) {
        if (sd_bus_emit_signal(bus_, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "RemoveAccessible", "(so)",
                               unico_.c_str(), fuente.c_str()) < 0)
          return;
        continue;
      }
      const bool foco = c.tipo == Cambio::Tipo::Foco;
      const char* miembro = "PropertyChange";
      switch (c.tipo) {
        case Cambio::Tipo::HijoQuitado:
        case Cambio::Tipo::HijoAnadido: miembro = "ChildrenChanged"; break;
        case Cambio::Tipo::Estado: miembro = "StateChanged"; break;
        case Cambio::Tipo::Foco: miembro = "Focus"; break;
        default: break;
      }
      if (sd_bus_message_new_signal(bus_, &s, fuente.c_str(), foco ? kEventFocus : kEventObject, miembro) < 0) return;
      MensajeRef guard(s);
      int r = 0;
      const std::int32_t cero = 0;
      switch (c.tipo) {
        case Cambio::Tipo::HijoQuitado:
        case Cambio::Tipo::HijoAnadido: {
          const Ruta hijo = ruta(c.otro);
          r = sd_bus_message_append(s, "siiv", c.tipo == Cambio::Tipo::HijoAnadido ? "add" : "remove", c.indice, cero,
                                    "(so)", unico_.c_str(), hijo.c_str());
          break;
        }
        case Cambio::Tipo::Nombre:
          r = sd_bus_message_append(s, "siiv", "accessible-name", cero, cero, "s", c.texto.c_str());
          break;
        case Cambio::Tipo::Descripcion:
          r = sd_bus_message_append(s, "siiv", "accessible-description", cero, cero, "s", c.texto.c_str());
          break;
        case Cambio::Tipo::Valor:
          if (numero(c.texto))
            r = sd_bus_message_append(s, "siiv", "accessible-value", cero, cero, "d", c.numero);
          else
            r = sd_bus_message_append(s, "siiv", "accessible-value", cero, cero, "s", c.texto.c_str());
          break;
        case Cambio::Tipo::Rol:
          r = sd_bus_message_append(s, "siiv", "accessible-role", cero, cero, "i", std::int32_t(c.numero));
          break;
        case Cambio::Tipo::Padre: {
          const Ruta padre = ruta(c.otro);
          r = sd_bus_message_append(s, "siiv", "accessible-parent", cero, cero, "(so)", unico_.c_str(), padre.c_str());
          break;
        }
        case Cambio::Tipo::Estado:
          r = sd_bus_message_append(s, "siiv", nombre_estado(c.estado), c.indice, cero, "i", cero);
          break;
        case Cambio::Tipo::Foco: r = sd_bus_message_append(s, "siiv", "", cero, cero, "i", cero); break;
        case Cambio::Tipo::Quitado: break;
      }
      if (r < 0 || sd_bus_message_append(s, "a{sv}", 0) < 0) return;
      if (sd_bus_send(bus_, s, nullptr) < 0) return;
    }
  }

  // ---- calls ---------------------------------------------------------------------

  static int cache(sd_bus_message* m, void*, sd_bus_error*) {
    // No item list is offered: a client reads each node itself and follows the events.
    if (sd_bus_message_is_method_call(m, "org.a11y.atspi.Cache", "GetItems"))
      return sd_bus_reply_method_return(m, "a((so)(so)(so)iiassusau)", 0);
    return 0;
  }

  // The node a path names: the application's root (nullopt id with ok), a node id, or nothing.
  struct Objeto {
    bool valido = false, aplicacion = false;
    std::uint64_t id = 0;
  };
  static Objeto objeto(const char* path) {
    Objeto o;
    if (!path) return o;
    const std::size_t n = std::strlen(kPrefijo);
    if (std::strncmp(path, kPrefijo, n) != 0 || path[n] != '/') return o;
    const char* resto = path + n + 1;
    if (std::strcmp(resto, "root") == 0) return {true, true, 0};
    const char* fin = resto + std::strlen(resto);
    if (resto == fin || (*resto == '0' && fin - resto > 1)) return o;
    const auto [p, ec] = std::from_chars(resto, fin, o.id);
    o.valido = ec == std::errc() && p == fin;
    return o;
  }

  // Calls on the application itself need no tree.
  static bool sin_arbol(sd_bus_message* m, const Objeto& o) {
    if (!o.aplicacion) return false;
    if (const char* i = sd_bus_message_get_interface(m); i && std::strcmp(i, kApplication) == 0) return true;
    if (sd_bus_message_is_method_call(m, kProperties, nullptr)) {
      const char* iface = nullptr;
      const bool app = sd_bus_message_read(m, "s", &iface) > 0 && iface && std::strcmp(iface, kApplication) == 0;
      sd_bus_message_rewind(m, 1);
      return app;
    }
    return false;
  }

  static int metodo(sd_bus_message* m, void* ud, sd_bus_error*) {
    auto* h = static_cast<Hilo*>(ud);
    const Objeto o = objeto(sd_bus_message_get_path(m));
    if (!o.valido) return 0;
    if (sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Introspectable", "Introspect")) return 0;
    if (!sin_arbol(m, o) && h->necesita_arbol() && h->diferidos_.size() < kMaxDiferidos) {
      h->pedir_arbol();
      if (h->diferidos_.empty()) h->limite_ = ahora_us() + kEsperaArbolUs;
      h->diferidos_.emplace_back(sd_bus_message_ref(m));
      return 1;
    }
    h->responder(m);
    return 1;
  }

  // ---- answers -------------------------------------------------------------------

  struct Respuesta {
    sd_bus_message* r = nullptr;
    ~Respuesta() {
      if (r) sd_bus_message_unref(r);
    }
  };

  int referencia(sd_bus_message* r, std::uint64_t id) const {
    const Ruta p = ruta(id);
    return sd_bus_message_append(r, "(so)", unico_.c_str(), p.c_str());
  }
  int referencia_nula(sd_bus_message* r) const { return sd_bus_message_append(r, "(so)", unico_.c_str(), kRutaNula); }
  int referencia_app(sd_bus_message* r) const { return sd_bus_message_append(r, "(so)", unico_.c_str(), kRutaRaiz); }

  std::vector<std::uint64_t> hijos_de(const Objeto& o) const {
    if (o.aplicacion) return {actual_->arbol->root};
    std::vector<std::uint64_t> out;
    const std::uint32_t i = actual_->indice(o.id);
    for (std::uint64_t c : actual_->arbol->nodes[i].children) {
      const std::uint32_t j = actual_->indice(c);
      if (j != kSinPadre && actual_->padre[j] == i) out.push_back(c);
    }
    return out;
  }

  int padre_de(sd_bus_message* r, const Objeto& o) const {
    if (o.aplicacion) {
      if (escritorio_.first.empty()) return sd_bus_message_append(r, "(so)", unico_.c_str(), kRutaNula);
      return sd_bus_message_append(r, "(so)", escritorio_.first.c_str(), escritorio_.second.c_str());
    }
    if (o.id == actual_->arbol->root) return referencia_app(r);
    const std::uint32_t i = actual_->indice(o.id);
    if (actual_->padre[i] == kSinPadre) return referencia_nula(r);
    return referencia(r, actual_->arbol->nodes[actual_->padre[i]].id);
  }

  std::string nombre_de(const Objeto& o) const {
    if (o.aplicacion) return actual_->raiz().label.value_or("");
    return actual_->nodo(o.id)->label.value_or("");
  }

  // Extents in the given coordinates: 0 the screen, 1 the window, 2 the parent.
  Rect extents(const Nodo& n, std::uint32_t coords) const {
    Rect r = actual_->extents(n);
    if (coords == 0) {
      r.x += c_->x.load();
      r.y += c_->y.load();
    } else if (coords == 2) {
      const std::uint32_t i = actual_->indice(n.id);
      if (i != kSinPadre && actual_->padre[i] != kSinPadre) {
        const Rect p = actual_->extents(actual_->arbol->nodes[actual_->padre[i]]);
        r.x -= p.x;
        r.y -= p.y;
      }
    }
    return r;
  }

  std::vector<const char*> interfaces(const Objeto& o) const {
    if (o.aplicacion) return {kAccessible, kApplication};
    const Nodo& n = *actual_->nodo(o.id);
    std::vector<const char*> v{kAccessible, kComponent};
    if (n.acciones) v.push_back(kAction);
    if (valor_numerico(n)) v.push_back(kValue);
    return v;
  }

  bool tiene(const Objeto& o, const char* iface) const {
    for (const char* i : interfaces(o))
      if (std::strcmp(i, iface) == 0) return true;
    return false;
  }

  // One property as a variant; false when the object has no such property.
  bool propiedad(sd_bus_message* r, const Objeto& o, const char* iface, const char* nombre, int& err) const {
    auto v = [&](const char* tipo, auto... args) {
      err = sd_bus_message_append(r, "v", tipo, args...);
      return true;
    };
    if (!tiene(o, iface)) return false;
    const Nodo* n = o.aplicacion ? nullptr : actual_->nodo(o.id);
    if (std::strcmp(iface, kAccessible) == 0) {
      if (!std::strcmp(nombre, "Name")) return v("s", nombre_de(o).c_str());
      if (!std::strcmp(nombre, "Description")) return v("s", n ? n->description.c_str() : "");
      if (!std::strcmp(nombre, "ChildCount")) return v("i", std::int32_t(hijos_de(o).size()));
      if (!std::strcmp(nombre, "Locale")) return v("s", locale_.c_str());
      if (!std::strcmp(nombre, "AccessibleId")) return v("s", "");
      if (!std::strcmp(nombre, "HelpText")) return v("s", "");
      if (!std::strcmp(nombre, "Parent")) {
        if ((err = sd_bus_message_open_container(r, 'v', "(so)")) < 0) return true;
        if ((err = padre_de(r, o)) < 0) return true;
        err = sd_bus_message_close_container(r);
        return true;
      }
      return false;
    }
    if (std::strcmp(iface, kApplication) == 0) {
      if (!std::strcmp(nombre, "ToolkitName")) return v("s", kToolkit);
      if (!std::strcmp(nombre, "Version") || !std::strcmp(nombre, "ToolkitVersion")) return v("s", kVersion);
      if (!std::strcmp(nombre, "AtspiVersion")) return v("s", "2.1");
      if (!std::strcmp(nombre, "InterfaceVersion")) return v("u", std::uint32_t(0));
      if (!std::strcmp(nombre, "Id")) return v("i", id_app_);
      return false;
    }
    if (std::strcmp(iface, kAction) == 0) {
      if (!std::strcmp(nombre, "NActions")) return v("i", std::int32_t(acciones(*n).size()));
      return false;
    }
    if (std::strcmp(iface, kValue) == 0) {
      // The bridge's record carries the value alone, not its range.
      const double x = valor_numerico(*n).value_or(0);
      if (!std::strcmp(nombre, "CurrentValue") || !std::strcmp(nombre, "MinimumValue") ||
          !std::strcmp(nombre, "MaximumValue"))
        return v("d", x);
      if (!std::strcmp(nombre, "MinimumIncrement")) return v("d", 0.0);
      if (!std::strcmp(nombre, "Text")) return v("s", n->value.c_str());
      return false;
    }
    return false;
  }

  static constexpr const char* kNombresAccessible[] = {"Name", "Description", "Parent", "ChildCount", "Locale",
                                                        "AccessibleId"};
  static constexpr const char* kNombresApplication[] = {"ToolkitName", "Version", "ToolkitVersion", "AtspiVersion",
                                                         "Id"};
  static constexpr const char* kNombresAction[] = {"NActions"};
  static constexpr const char* kNombresValue[] = {"MinimumValue", "MaximumValue", "MinimumIncrement",
                                                   "CurrentValue", "Text"};

  void responder(sd_bus_message* m) {
    const Objeto o = objeto(sd_bus_message_get_path(m));
    if (!o.aplicacion && !actual_->nodo(o.id)) {
      sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_OBJECT, "No such node");
      return;
    }
    const char* iface = sd_bus_message_get_interface(m);
    const char* miembro = sd_bus_message_get_member(m);
    if (!iface || !miembro) {
      sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_METHOD, "Unknown method");
      return;
    }
    Respuesta res;
    if (sd_bus_message_new_method_return(m, &res.r) < 0) return;
    int r = 0;
    bool hecho = true;
    if (!std::strcmp(iface, kProperties)) {
      r = propiedades(m, res.r, o, miembro, hecho);
    } else if (!tiene(o, iface)) {
      hecho = false;
    } else if (!std::strcmp(iface, kAccessible)) {
      r = accessible(m, res.r, o, miembro, hecho);
    } else if (!std::strcmp(iface, kComponent)) {
      r = component(m, res.r, *actual_->nodo(o.id), miembro, hecho);
    } else if (!std::strcmp(iface, kAction)) {
      r = action(m, res.r, *actual_->nodo(o.id), miembro, hecho);
    } else if (!std::strcmp(iface, kApplication)) {
      if (!std::strcmp(miembro, "GetLocale")) r = sd_bus_message_append(res.r, "s", locale_.c_str());
      else if (!std::strcmp(miembro, "GetApplicationBusAddress")) r = sd_bus_message_append(res.r, "s", "");
      else hecho = false;
    } else {
      hecho = false;
    }
    if (error_) {
      sd_bus_reply_method_errorf(m, std::exchange(error_, nullptr), "Not writable");
      return;
    }
    if (!hecho) {
      sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_METHOD, "Unknown method %s.%s", iface, miembro);
      return;
    }
    if (r < 0) {
      sd_bus_reply_method_errorf(m, SD_BUS_ERROR_INVALID_ARGS, "Invalid arguments");
      return;
    }
    sd_bus_send(nullptr, res.r, nullptr);
  }

  int propiedades(sd_bus_message* m, sd_bus_message* r, const Objeto& o, const char* miembro, bool& hecho) {
    const char *iface = nullptr, *nombre = nullptr;
    int err = 0;
    if (!std::strcmp(miembro, "Get")) {
      if (sd_bus_message_read(m, "ss", &iface, &nombre) < 0) return -EINVAL;
      if (!propiedad(r, o, iface, nombre, err)) {
        hecho = false;
        return 0;
      }
      return err;
    }
    if (!std::strcmp(miembro, "GetAll")) {
      if (sd_bus_message_read(m, "s", &iface) < 0) return -EINVAL;
      if ((err = sd_bus_message_open_container(r, 'a', "{sv}")) < 0) return err;
      auto todos = [&](auto& nombres) {
        for (const char* p : nombres) {
          if ((err = sd_bus_message_open_container(r, 'e', "sv")) < 0) return;
          if ((err = sd_bus_message_append(r, "s", p)) < 0) return;
          if (!propiedad(r, o, iface, p, err)) err = sd_bus_message_append(r, "v", "s", "");
          if (err < 0 || (err = sd_bus_message_close_container(r)) < 0) return;
        }
      };
      if (tiene(o, iface)) {
        if (!std::strcmp(iface, kAccessible)) todos(kNombresAccessible);
        else if (!std::strcmp(iface, kApplication)) todos(kNombresApplication);
        else if (!std::strcmp(iface, kAction)) todos(kNombresAction);
        else if (!std::strcmp(iface, kValue)) todos(kNombresValue);
      }
      if (err < 0) return err;
      return sd_bus_message_close_container(r);
    }
    if (!std::strcmp(miembro, "Set")) {
      if (sd_bus_message_read(m, "ss", &iface, &nombre) < 0) return -EINVAL;
      // The registry numbers the applications it embeds.
      if (o.aplicacion && !std::strcmp(iface, kApplication) && !std::strcmp(nombre, "Id")) {
        std::int32_t id = 0;
        if (sd_bus_message_read(m, "v", "i", &id) < 0) return -EINVAL;
        id_app_ = id;
        return 0;
      }
      error_ = SD_BUS_ERROR_PROPERTY_READ_ONLY;
      return 0;
    }
    hecho = false;
    return 0;
  }

  int accessible(sd_bus_message* m, sd_bus_message* r, const Objeto& o, const char* miembro, bool& hecho) {
    const Nodo* n = o.aplicacion ? nullptr : actual_->nodo(o.id);
    const RolAtspi rol = o.aplicacion ? RolAtspi::Application : rol_atspi(*n);
    if (!std::strcmp(miembro, "GetChildAtIndex")) {
      std::int32_t k = 0;
      if (sd_bus_message_read(m, "i", &k) < 0) return -EINVAL;
      const auto h = hijos_de(o);
      if (k < 0 || std::size_t(k) >= h.size()) return referencia_nula(r);
      return referencia(r, h[std::size_t(k)]);
    }
    if (!std::strcmp(miembro, "GetChildren")) {
      int e = sd_bus_message_open_container(r, 'a', "(so)");
      for (std::uint64_t c : hijos_de(o))
        if (e >= 0) e = referencia(r, c);
      return e < 0 ? e : sd_bus_message_close_container(r);
    }
    if (!std::strcmp(miembro, "GetIndexInParent")) {
      std::int32_t k = -1;
      if (!o.aplicacion) {
        if (o.id == actual_->arbol->root) k = 0;
        else k = actual_->en_padre[actual_->indice(o.id)];
      }
      return sd_bus_message_append(r, "i", k);
    }
    if (!std::strcmp(miembro, "GetRelationSet")) return sd_bus_message_append(r, "a(ua(so))", 0);
    if (!std::strcmp(miembro, "GetRole")) return sd_bus_message_append(r, "u", std::uint32_t(rol));
    if (!std::strcmp(miembro, "GetRoleName") || !std::strcmp(miembro, "GetLocalizedRoleName"))
      return sd_bus_message_append(r, "s", nombre_rol(rol));
    if (!std::strcmp(miembro, "GetState")) {
      const std::uint64_t s = n ? estados(*n, actual_->enfocado(*n)) : 0;
      return sd_bus_message_append(r, "au", 2, std::uint32_t(s & 0xFFFFFFFFu), std::uint32_t(s >> 32));
    }
    if (!std::strcmp(miembro, "GetAttributes")) return sd_bus_message_append(r, "a{ss}", 1, "toolkit", kToolkit);
    if (!std::strcmp(miembro, "GetApplication")) return referencia_app(r);
    if (!std::strcmp(miembro, "GetInterfaces")) {
      int e = sd_bus_message_open_container(r, 'a', "s");
      for (const char* i : interfaces(o))
        if (e >= 0) e = sd_bus_message_append(r, "s", i);
      return e < 0 ? e : sd_bus_message_close_container(r);
    }
    hecho = false;
    return 0;
  }

  int component(sd_bus_message* m, sd_bus_message* r, const Nodo& n, const char* miembro, bool& hecho) {
    auto a_ventana = [&](std::int32_t& x, std::int32_t& y, std::uint32_t coords) {
      if (coords == 0) x -= c_->x.load(), y -= c_->y.load();
      else if (coords == 2) {
        const std::uint32_t i = actual_->indice(n.id);
        if (actual_->padre[i] != kSinPadre) {
          const Rect p = actual_->extents(actual_->arbol->nodes[actual_->padre[i]]);
          x += p.x, y += p.y;
        }
      }
    };
    if (!std::strcmp(miembro, "GetExtents")) {
      std::uint32_t coords = 0;
      if (sd_bus_message_read(m, "u", &coords) < 0) return -EINVAL;
      const Rect e = extents(n, coords);
      return sd_bus_message_append(r, "(iiii)", e.x, e.y, e.w, e.h);
    }
    if (!std::strcmp(miembro, "GetPosition")) {
      std::uint32_t coords = 0;
      if (sd_bus_message_read(m, "u", &coords) < 0) return -EINVAL;
      const Rect e = extents(n, coords);
      return sd_bus_message_append(r, "ii", e.x, e.y);
    }
    if (!std::strcmp(miembro, "GetSize")) {
      const Rect e = actual_->extents(n);
      return sd_bus_message_append(r, "ii", e.w, e.h);
    }
    if (!std::strcmp(miembro, "Contains") || !std::strcmp(miembro, "GetAccessibleAtPoint")) {
      std::int32_t x = 0, y = 0;
      std::uint32_t coords = 0;
      if (sd_bus_message_read(m, "iiu", &x, &y, &coords) < 0) return -EINVAL;
      a_ventana(x, y, coords);
      const Rect e = actual_->extents(n);
      const bool dentro = std::int64_t(x) >= e.x && std::int64_t(y) >= e.y && std::int64_t(x) < std::int64_t(e.x) + e.w &&
                          std::int64_t(y) < std::int64_t(e.y) + e.h;
      if (!std::strcmp(miembro, "Contains")) return sd_bus_message_append(r, "b", int(dentro));
      // The deepest node under the point within this one's subtree.
      if (dentro)
        if (auto id = actual_->en_punto(x, y)) {
          for (std::uint64_t a = *id; a != 0;) {
            if (a == n.id) return a == *id ? referencia_nula(r) : referencia(r, *id);
            const std::uint32_t i = actual_->indice(a);
            a = actual_->padre[i] == kSinPadre ? 0 : actual_->arbol->nodes[actual_->padre[i]].id;
          }
        }
      return referencia_nula(r);
    }
    if (!std::strcmp(miembro, "GetLayer"))
      return sd_bus_message_append(r, "u", std::uint32_t(n.id == actual_->arbol->root ? 7 : 3));
    if (!std::strcmp(miembro, "GetMDIZOrder")) return sd_bus_message_append(r, "n", std::int16_t(0));
    if (!std::strcmp(miembro, "GetAlpha")) return sd_bus_message_append(r, "d", 1.0);
    if (!std::strcmp(miembro, "GrabFocus")) return sd_bus_message_append(r, "b", int(pedir(n, Accion::Focus)));
    if (!std::strcmp(miembro, "ScrollTo")) return sd_bus_message_append(r, "b", int(pedir(n, Accion::ScrollIntoView)));
    if (!std::strcmp(miembro, "SetExtents") || !std::strcmp(miembro, "SetPosition") || !std::strcmp(miembro, "SetSize") ||
        !std::strcmp(miembro, "ScrollToPoint"))
      return sd_bus_message_append(r, "b", 0);
    hecho = false;
    return 0;
  }

  // An action on a node becomes the window's action request, executed on the UI thread.
  bool pedir(const Nodo& n, Accion a) const {
    if (!n.supports(a)) return false;
    c_->enviar(Evento::Kind::ActionRequested, std::uint32_t(a), n.id);
    return true;
  }

  int action(sd_bus_message* m, sd_bus_message* r, const Nodo& n, const char* miembro, bool& hecho) {
    const auto lista = acciones(n);
    if (!std::strcmp(miembro, "GetActions")) {
      int e = sd_bus_message_open_container(r, 'a', "(sss)");
      for (Accion a : lista)
        if (e >= 0) e = sd_bus_message_append(r, "(sss)", nombre_accion(a), "", "");
      return e < 0 ? e : sd_bus_message_close_container(r);
    }
    std::int32_t k = 0;
    const bool indexado = !std::strcmp(miembro, "DoAction") || !std::strcmp(miembro, "GetName") ||
                          !std::strcmp(miembro, "GetLocalizedName") || !std::strcmp(miembro, "GetDescription") ||
                          !std::strcmp(miembro, "GetKeyBinding");
    if (!indexado) {
      hecho = false;
      return 0;
    }
    if (sd_bus_message_read(m, "i", &k) < 0) return -EINVAL;
    const bool en_rango = k >= 0 && std::size_t(k) < lista.size();
    if (!std::strcmp(miembro, "DoAction")) return sd_bus_message_append(r, "b", int(en_rango && pedir(n, lista[std::size_t(k)])));
    if (!std::strcmp(miembro, "GetName") || !std::strcmp(miembro, "GetLocalizedName"))
      return sd_bus_message_append(r, "s", en_rango ? nombre_accion(lista[std::size_t(k)]) : "");
    return sd_bus_message_append(r, "s", "");
  }

  struct Slot {
    sd_bus_slot* s = nullptr;
    explicit Slot(sd_bus_slot* x) : s(x) {}
    Slot(Slot&& o) noexcept : s(std::exchange(o.s, nullptr)) {}
    ~Slot() {
      if (s) sd_bus_slot_unref(s);
    }
  };

  std::shared_ptr<Compartido> c_;
  std::string direccion_;
  sd_bus* bus_ = nullptr;
  std::vector<Slot> slots_;
  std::string unico_;
  std::pair<std::string, std::string> escritorio_;
  std::int32_t id_app_ = 0;
  std::string locale_;
  std::set<std::pair<std::string, std::string>> oyentes_;
  std::shared_ptr<const Instantanea> actual_;
  bool tiene_arbol_ = false;
  std::vector<MensajeRef> diferidos_;
  std::uint64_t limite_ = 0;
  const char* error_ = nullptr;  // the error name a call's answer turned into
};

class AdaptadorAtspi final : public Adaptador {
 public:
  AdaptadorAtspi(std::shared_ptr<Compartido> c, std::string direccion) : c_(std::move(c)) {
    hilo_ = std::thread([c = c_, d = std::move(direccion)]() mutable {
      Hilo h(std::move(c), std::move(d));
      h.correr();
    });
  }
  ~AdaptadorAtspi() override {
    c_->parar = true;
    c_->despertar();
    if (hilo_.joinable()) hilo_.join();
    ::close(c_->despertador);
  }

  bool activo() const override { return c_->escuchan || c_->pedido; }

  std::optional<EventosPendientes> update_if_active(const std::function<TreeUpdate()>& build) override {
    if (!c_->escuchan && !c_->pedido) {
      c_->sucio = true;
      return std::nullopt;
    }
    auto u = std::make_shared<const TreeUpdate>(build());
    {
      std::lock_guard l(c_->m);
      std::swap(c_->pendiente, u);
      // A thread that stopped taking trees gets no more than a few; the rest go here, unlocked.
      if (u && c_->descartes.size() < kMaxDescartes) c_->descartes.push_back(std::move(u));
    }
    u.reset();
    c_->pedido = false;
    return EventosPendientes{[c = c_] { c->despertar(); }};
  }

  void posicion_ventana(std::int32_t x, std::int32_t y) override {
    c_->x = x;
    c_->y = y;
  }

 private:
  std::shared_ptr<Compartido> c_;
  std::thread hilo_;
};

}  // namespace

std::optional<std::string> direccion_bus() {
  if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS"); a && *a) return std::string(a);
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return std::nullopt;
  std::optional<std::string> out;
  sd_bus_message* m = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  // Never starts the accessibility bus: a desktop without one keeps it that way.
  if (sd_bus_message_new_method_call(bus, &m, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress") >= 0 &&
      sd_bus_message_set_auto_start(m, 0) >= 0 && sd_bus_call(bus, m, 500'000, &err, &reply) >= 0) {
    const char* a = nullptr;
    if (sd_bus_message_read(reply, "s", &a) > 0 && a && *a) out = std::string(a);
  }
  sd_bus_error_free(&err);
  if (reply) sd_bus_message_unref(reply);
  if (m) sd_bus_message_unref(m);
  sd_bus_close_unref(bus);
  return out;
}

std::unique_ptr<Adaptador> conectar(std::string direccion, Sender sender, std::uint64_t /*window_id*/) {
  auto c = std::make_shared<Compartido>();
  c->sender = std::move(sender);
  c->despertador = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (c->despertador < 0) return nullptr;
  return std::make_unique<AdaptadorAtspi>(std::move(c), std::move(direccion));
}

}  // namespace platform::a11y::atspi
