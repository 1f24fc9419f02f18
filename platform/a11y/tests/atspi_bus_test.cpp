// The AT-SPI2 adapter on an accessibility bus of the test's own (at-spi2-core's bus
// configuration, whose registry the bus starts on demand), read by a client written here with
// sd-bus: registration on the desktop, the deferred first answer, actions, listeners coming and
// going, the events of an update, and a bus that disappears.
#include <gtest/gtest.h>
#include <signal.h>
#include <systemd/sd-bus.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "atspi.hpp"
#include "platform/testkit/bus_accesibilidad.hpp"
#include "platform/testkit/proceso.hpp"

namespace {

using namespace platform::a11y;
using namespace platform::a11y::atspi;
namespace tk = platform::testkit;
using namespace std::chrono_literals;

constexpr auto kPlazo = 30s;  // generous: the machine is shared

// What the adapter posted, in order.
struct Buzon {
  // Guards eventos: the sender may run on the adapter's own thread while the test waits in
  // esperar.
  std::mutex m;
  std::condition_variable cv;
  std::deque<Evento> eventos;
  // The returned function holds this, so a Buzon has to outlive the adapter it is given to. The
  // tests declare it before the adapter, and locals are destroyed in reverse order.
  Sender sender() {
    return [this](Evento e) {
      std::lock_guard l(m);
      eventos.push_back(std::move(e));
      cv.notify_all();
    };
  }
  // Takes the first event of kind k and drops those queued before it, keeping the later ones. With
  // InitialTreeRequested and then ActionRequested queued, waiting for ActionRequested empties the
  // queue, and a later wait for InitialTreeRequested needs a new one. Gives nullopt at the
  // deadline.
  std::optional<Evento> esperar(Evento::Kind k) {
    std::unique_lock l(m);
    // Fixed once, ahead of the loop, so that events of other kinds and spurious wake-ups don't
    // extend the wait.
    const auto fin = std::chrono::steady_clock::now() + kPlazo;
    for (;;) {
      for (auto it = eventos.begin(); it != eventos.end(); ++it)
        if (it->kind == k) {
          // Copied out first, since the erase destroys the element and invalidates the iterator.
          Evento e = *it;
          eventos.erase(eventos.begin(), std::next(it));
          return e;
        }
      if (cv.wait_until(l, fin) == std::cv_status::timeout) return std::nullopt;
    }
  }
};

// A client connection to the accessibility bus.
struct Cliente {
  sd_bus* bus = nullptr;
  // On failure bus stays or becomes null, which the tests check before calling llamar. The address
  // and the bus-client flag must be set before the start; with the flag, sd-bus says Hello to the
  // daemon and gets a unique name.
  explicit Cliente(const std::string& direccion) {
    if (sd_bus_new(&bus) < 0) return;
    sd_bus_set_address(bus, direccion.c_str());
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0) bus = sd_bus_flush_close_unref(bus);
  }
  ~Cliente() {
    if (bus) sd_bus_flush_close_unref(bus);
  }
  // A call's reply, or its error's name.
  template <class... A>
  std::pair<sd_bus_message*, std::string> llamar(const char* dest, const char* ruta, const char* iface, const char* m,
                                                 const char* tipos, A... args) {
    // The caller owns the reply and must unref it; on failure it is null and the string holds the
    // D-Bus error name. The arguments go on to a C variadic function, so their types must fit the
    // type string exactly: std::int32_t for "i", std::uint32_t for "u".
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* r = nullptr;
    const int rc = sd_bus_call_method(bus, dest, ruta, iface, m, &e, &r, tipos, args...);
    // The name is copied before sd_bus_error_free releases it. A failure that carries no name
    // still gives a non-empty string.
    std::string err = rc < 0 ? (e.name ? e.name : "error") : "";
    sd_bus_error_free(&e);
    return {r, err};
  }
};

using Bus = tk::BusAccesibilidad;

// The application the registry lists, as (bus name, path).
std::optional<std::pair<std::string, std::string>> aplicacion(Cliente& c) {
  // The listing happens some time after the adapter connects, so this asks again every 20 ms until
  // a child appears. Only the first child is read, which is enough on a bus where the test
  // connects one application.
  const auto fin = std::chrono::steady_clock::now() + kPlazo;
  while (std::chrono::steady_clock::now() < fin) {
    auto [r, err] = c.llamar("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
                             "GetChildren", "");
    if (r) {
      std::optional<std::pair<std::string, std::string>> out;
      const char *n = nullptr, *p = nullptr;
      // An empty array makes the read return 0, so out stays empty and the loop asks again. n and
      // p point into the message, hence the copies before its unref.
      if (sd_bus_message_enter_container(r, 'a', "(so)") > 0 && sd_bus_message_read(r, "(so)", &n, &p) > 0)
        out = std::make_pair(std::string(n), std::string(p));
      sd_bus_message_unref(r);
      if (out) return out;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

TreeUpdate window_with_button(const std::string& boton) {
  TreeUpdate u;
  Nodo raiz;
  raiz.id = 1;
  raiz.rol = Rol::Window;
  raiz.label = "morvex";
  raiz.children = {1000};
  u.nodes.push_back(raiz);
  Nodo b;
  b.id = 1000;
  b.rol = Rol::Button;
  b.label = boton;
  // Left, top, right, bottom: 100 wide and 30 high, the size that GetExtents is expected to give.
  b.bounds = Bounds{10, 20, 110, 50};
  // The order in which a client numbers them: Click is action 0, Focus action 1.
  b.add_action(Accion::Click);
  b.add_action(Accion::Focus);
  u.nodes.push_back(b);
  return u;
}

std::string texto(sd_bus_message* r) {
  const char* s = nullptr;
  std::string out = r && sd_bus_message_read(r, "s", &s) > 0 && s ? s : "<none>";
  if (r) sd_bus_message_unref(r);
  return out;
}
// As texto, for a string wrapped in a variant, which is how Properties.Get answers.
std::string texto_variante(sd_bus_message* r) {
  const char* s = nullptr;
  std::string out = r && sd_bus_message_read(r, "v", "s", &s) > 0 && s ? s : "<none>";
  if (r) sd_bus_message_unref(r);
  return out;
}

class AtspiBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test's body from running.
    if (bus_.direccion.empty()) GTEST_SKIP() << "dbus-daemon or at-spi2-core is not installed";
  }
  // Each test has its own fixture object and so its own bus, which lets one test kill it without
  // touching the others. It outlives the locals of the test's body.
  Bus bus_;
};

TEST_F(AtspiBus, TheWindowIsListedAnswersFromItsTreeAndPostsWhatClientsAsk) {
  Buzon buzon;
  auto a = atspi::conectar(bus_.direccion, buzon.sender(), 7);
  ASSERT_TRUE(a);
  Cliente c(bus_.direccion);
  ASSERT_TRUE(c.bus);
  const auto app = aplicacion(c);
  ASSERT_TRUE(app) << "the registry never listed the application";
  EXPECT_EQ(app->second, "/org/a11y/atspi/accessible/root");

  // Nobody listens: no tree is built.
  int construidos = 0;
  // Makes builders that count their runs. b is captured by value because the builder outlives this
  // call's parameter.
  auto construir = [&](std::string b) {
    return [&construidos, b] {
      ++construidos;
      return window_with_button(b);
    };
  };
  EXPECT_FALSE(a->activo());
  EXPECT_FALSE(a->update_if_active(construir("Exportar")));
  EXPECT_EQ(construidos, 0);

  // A client's first question asks for the tree and is answered from it once it has come.
  auto nombre = std::async(std::launch::async, [&] {
    // The question goes out from another thread and over its own connection: its call blocks until
    // the tree arrives, and it is this test's thread that must supply the tree.
    Cliente otro(bus_.direccion);
    return texto_variante(otro.llamar(app->first.c_str(), "/org/a11y/atspi/accessible/1000", "org.freedesktop.DBus.Properties",
                             "Get", "ss", "org.a11y.atspi.Accessible", "Name").first);
  });
  ASSERT_TRUE(buzon.esperar(Evento::Kind::InitialTreeRequested));
  EXPECT_TRUE(a->activo());
  auto p = a->update_if_active(construir("Exportar"));
  // update_if_active only builds the update and hands back what has to be raised; the waiting
  // client is answered after raise().
  ASSERT_TRUE(p && p->raise);
  p->raise();
  EXPECT_EQ(construidos, 1);
  // One question is not a listener: once its tree is delivered the adapter is inactive again,
  // though it goes on answering from that tree below.
  EXPECT_FALSE(a->activo());
  ASSERT_EQ(nombre.wait_for(kPlazo), std::future_status::ready);
  EXPECT_EQ(nombre.get(), "Exportar");

  auto [r, err] = c.llamar(app->first.c_str(), "/org/a11y/atspi/accessible/1000", "org.a11y.atspi.Accessible",
                           "GetRoleName", "");
  EXPECT_EQ(texto(r), "push button") << err;
  a->posicion_ventana(100, 200);
  // The window's position is added to the node's bounds: x = 100 + 10 = 110 and y = 200 + 20 =
  // 220, while the size stays 110 - 10 = 100 by 50 - 20 = 30.
  auto [ext, e2] = c.llamar(app->first.c_str(), "/org/a11y/atspi/accessible/1000", "org.a11y.atspi.Component",
                            "GetExtents", "u", std::uint32_t(0));
  ASSERT_TRUE(ext) << e2;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  ASSERT_GT(sd_bus_message_read(ext, "(iiii)", &x, &y, &w, &h), 0);
  sd_bus_message_unref(ext);
  EXPECT_EQ(x, 110);
  EXPECT_EQ(y, 220);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 30);
  auto [app_nombre, e3] = c.llamar(app->first.c_str(), "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
                                   "GetRoleName", "");
  EXPECT_EQ(texto(app_nombre), "application") << e3;
  // An id outside the tree gives a D-Bus error and no reply, so there is nothing to unref.
  auto [nodo_falso, e4] = c.llamar(app->first.c_str(), "/org/a11y/atspi/accessible/99999", "org.a11y.atspi.Accessible",
                                   "GetRole", "");
  EXPECT_EQ(nodo_falso, nullptr);
  EXPECT_EQ(e4, SD_BUS_ERROR_UNKNOWN_OBJECT);

  // DoAction(1) is the button's second action, focus.
  auto [hecho, e5] = c.llamar(app->first.c_str(), "/org/a11y/atspi/accessible/1000", "org.a11y.atspi.Action",
                              "DoAction", "i", std::int32_t(1));
  ASSERT_TRUE(hecho) << e5;
  // sd-bus stores a boolean through an int pointer; a bool here would be overrun.
  int ok = 0;
  sd_bus_message_read(hecho, "b", &ok);
  sd_bus_message_unref(hecho);
  EXPECT_TRUE(ok);
  // The adapter passes the request on as an event with the node's id and the action, for the
  // application to carry out.
  const auto accion = buzon.esperar(Evento::Kind::ActionRequested);
  ASSERT_TRUE(accion);
  EXPECT_EQ(accion->action, std::uint32_t(Accion::Focus));
  EXPECT_EQ(accion->target, 1000u);
  // The button has actions 0 and 1. An index past them is still a valid call, answered with false
  // instead of an error.
  auto [fuera, e6] = c.llamar(app->first.c_str(), "/org/a11y/atspi/accessible/1000", "org.a11y.atspi.Action",
                              "DoAction", "i", std::int32_t(5));
  ASSERT_TRUE(fuera) << e6;
  // Preset to true, so that a read that stores nothing fails the check.
  ok = 1;
  sd_bus_message_read(fuera, "b", &ok);
  sd_bus_message_unref(fuera);
  EXPECT_FALSE(ok);
}

TEST_F(AtspiBus, AListenerMakesItActiveSeesTheUpdatesEventsAndItsLeavingDeactivates) {
  Buzon buzon;
  auto a = atspi::conectar(bus_.direccion, buzon.sender(), 7);
  Cliente c(bus_.direccion);
  ASSERT_TRUE(c.bus);
  const auto app = aplicacion(c);
  ASSERT_TRUE(app);
  // Subscribed before any update is raised, so no signal is missed. With no callback, the signals
  // come out of sd_bus_process; those that arrive while llamar waits for a reply stay queued until
  // then.
  ASSERT_GE(sd_bus_add_match(c.bus, nullptr, "type='signal',interface='org.a11y.atspi.Event.Object'", nullptr, nullptr), 0);

  // For "sass" the 0 is the element count of the string array, so no elements follow it and the
  // last argument is the final string.
  auto [reg, e1] = c.llamar("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                            "RegisterEvent", "sass", "object:", 0, "");
  ASSERT_TRUE(reg) << e1;
  sd_bus_message_unref(reg);
  // Registering a listener is enough to ask for the tree, with no question to any node. Unlike
  // after a single question, the adapter stays active, so the second update below is built too.
  ASSERT_TRUE(buzon.esperar(Evento::Kind::InitialTreeRequested));
  EXPECT_TRUE(a->activo());
  auto p = a->update_if_active([] { return window_with_button("Exportar"); });
  ASSERT_TRUE(p);
  p->raise();
  // Answered once the adapter holds that tree: the next update then differs from it.
  auto [nombre, e0] = c.llamar(app->first.c_str(), "/org/a11y/atspi/accessible/1000", "org.a11y.atspi.Accessible",
                               "GetRoleName", "");
  EXPECT_EQ(texto(nombre), "push button") << e0;
  p = a->update_if_active([] { return window_with_button("Exportar…"); });
  ASSERT_TRUE(p);
  p->raise();

  // The name's change reaches the client as a PropertyChange of that node.
  std::string visto;
  const auto fin = std::chrono::steady_clock::now() + kPlazo;
  // Each turn handles one step of the connection. A message is examined and the next one fetched
  // at once; only when nothing is pending (0) does it wait, at most 100 ms, before looking at the
  // deadline again.
  while (visto.empty() && std::chrono::steady_clock::now() < fin) {
    sd_bus_message* m = nullptr;
    const int r = sd_bus_process(c.bus, &m);
    if (r < 0) break;
    if (m) {
      if (sd_bus_message_is_signal(m, "org.a11y.atspi.Event.Object", "PropertyChange") &&
          std::string(sd_bus_message_get_path(m)) == "/org/a11y/atspi/accessible/1000") {
        const char* detalle = nullptr;
        std::int32_t d1 = 0, d2 = 0;
        const char* valor = nullptr;
        // Other property changes of the same node are passed over. valor points into the message,
        // so it is copied to visto before the unref.
        if (sd_bus_message_read(m, "siiv", &detalle, &d1, &d2, "s", &valor) > 0 &&
            std::string(detalle) == "accessible-name")
          visto = valor;
      }
      sd_bus_message_unref(m);
      continue;
    }
    if (r == 0) sd_bus_wait(c.bus, 100'000);
  }
  EXPECT_EQ(visto, "Exportar…");

  auto [dereg, e2] = c.llamar("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                              "DeregisterEvent", "s", "object:");
  ASSERT_TRUE(dereg) << e2;
  sd_bus_message_unref(dereg);
  // Wait for the event before looking at activo(): the listener's leaving reaches the adapter
  // through the bus, some time after the registry's reply.
  ASSERT_TRUE(buzon.esperar(Evento::Kind::Deactivated));
  EXPECT_FALSE(a->activo());
  EXPECT_FALSE(a->update_if_active([] { return window_with_button("x"); }));
}

TEST_F(AtspiBus, ABusThatGoesAwayCostsOnlyTheBridge) {
  Buzon buzon;
  auto a = atspi::conectar(bus_.direccion, buzon.sender(), 7);
  {
    Cliente c(bus_.direccion);
    // Waits until the adapter is registered, so that the listener added next concerns an
    // application already listed.
    ASSERT_TRUE(aplicacion(c));
    auto [reg, e1] = c.llamar("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                              "RegisterEvent", "sass", "focus:", 0, "");
    ASSERT_TRUE(reg) << e1;
    sd_bus_message_unref(reg);
    ASSERT_TRUE(buzon.esperar(Evento::Kind::InitialTreeRequested));
    // The client stays connected, and listed by the registry, until the bus itself is gone.
    bus_.matar();
  }
  // Losing the bus is told to the application in the same way as the last listener's leaving.
  ASSERT_TRUE(buzon.esperar(Evento::Kind::Deactivated));
  EXPECT_FALSE(a->activo());
  EXPECT_FALSE(a->update_if_active([] { return window_with_button("x"); }));
  a.reset();  // joins the adapter's thread
}

TEST_F(AtspiBus, AnAddressNobodyListensOnGivesAnInactiveAdapter) {
  Buzon buzon;
  // A failed connection still gives an adapter, not null, so callers need no special case: it
  // stays inactive and builds no trees.
  auto a = atspi::conectar("unix:path=/nonexistent-morvex-test/bus", buzon.sender(), 7);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->activo());
  EXPECT_FALSE(a->update_if_active([] { return window_with_button("x"); }));
}

}  // namespace
