// Recording edits in the history, undo and redo on the model, and staleness.
#include <gtest/gtest.h>

#include "historial.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
using morvex_core::Carga;
using morvex_core::Frescura;
using morvex_core::Id;
using morvex_core::Lienzo;
using morvex_core::OrigenCapa;
using morvex_core::TransformacionPixel;

constexpr std::uint32_t W = 4, H = 4;

// A canvas of `n` raster layers named "c0"…, each on its own buffer.
model::Model modelo(std::size_t n) {
  // The store goes into the model together with the canvas, so the hashes the layers carry can be
  // looked up there. The fill `i * 40` gives each layer other bytes: layer 0 is all 0, layer 4 all
  // 160, and the first repeat would come at layer 32, where 1280 wraps to 0.
  morvex_tiles::AlmacenEnMemoria almacen;
  Lienzo l;
  l.ancho = W;
  l.alto = H;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::uint8_t> px(W * H * 4, static_cast<std::uint8_t>(i * 40));
    l.apilar(Capa::raster("c" + std::to_string(i), almacen.insertar(std::move(px))));
  }
  std::optional<Id> activa;
  // The top layer starts active. With `n` = 0 there is no `back()` to read, so the model begins
  // without an active layer.
  if (n) activa = l.capas.back().id;
  return model::modelo_inicial(std::move(l), std::move(almacen), activa, "", model::DocAbierto{});
}

// The digest comes from no insert into a store; that is enough for tests that look at order, count
// and ids and read no pixels.
Capa nueva() { return Capa::raster("nueva", morvex_core::Digest{}); }

// First match from the bottom of the stack. A missing name gives `nullopt`, which compares unequal
// to every index, so a lost layer fails the check instead of passing as index 0.
std::optional<std::size_t> donde(const model::Model& m, const char* nombre) {
  for (std::size_t i = 0; i < m.lienzo.capas.size(); ++i)
    if (m.lienzo.capas[i].nombre == nombre) return i;
  return std::nullopt;
}

TEST(Historial, DondeSeInserta) {
  enum class Ref { Capa0, Capa2, Capa4, Desconocida, Activa2, SinActiva, ActivaBorrada };
  struct Fila {
    const char* caso;
    Ref ref;
    // Where the new layer must stand once inserted, counted from the bottom: above layer 2 means
    // 3, and in a stack of five the top is 5.
    std::size_t indice;
  };
  const Fila filas[] = {
      {"encima de la primera", Ref::Capa0, 1},
      {"encima de la del medio", Ref::Capa2, 3},
      {"encima de la última", Ref::Capa4, 5},
      {"id desconocido: arriba", Ref::Desconocida, 5},
      {"activa en 2 de 5", Ref::Activa2, 3},
      {"sin activa: arriba", Ref::SinActiva, 5},
      {"activa que ya no existe: arriba", Ref::ActivaBorrada, 5},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto m = modelo(5);
    Id fantasma = m.lienzo.capas[0].id;
    // One bit away from the id of layer 0, in the last byte. A comparison that stopped short of
    // that byte would take it for layer 0 and insert at 1 instead of 5.
    fantasma[15] ^= 1;
    bool ok = false;
    switch (f.ref) {
      case Ref::Capa0: ok = historial::insertar_encima_de(m, nueva(), m.lienzo.capas[0].id); break;
      case Ref::Capa2: ok = historial::insertar_encima_de(m, nueva(), m.lienzo.capas[2].id); break;
      case Ref::Capa4: ok = historial::insertar_encima_de(m, nueva(), m.lienzo.capas[4].id); break;
      case Ref::Desconocida: ok = historial::insertar_encima_de(m, nueva(), fantasma); break;
      case Ref::Activa2:
        m.capa_activa = m.lienzo.capas[2].id;
        ok = historial::insertar_encima_de_la_seleccionada(m, nueva());
        break;
      case Ref::SinActiva:
        m.capa_activa.reset();
        ok = historial::insertar_encima_de_la_seleccionada(m, nueva());
        break;
      case Ref::ActivaBorrada:
        m.capa_activa = fantasma;
        ok = historial::insertar_encima_de_la_seleccionada(m, nueva());
        break;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(donde(m, "nueva"), f.indice);
    EXPECT_EQ(m.lienzo.capas.size(), 6u);
    // The fallback to the top is recorded like any other insertion: one command, with no refused
    // attempt logged before it.
    EXPECT_EQ(m.pasos.registro.comandos.size(), 1u);
  }
}

TEST(Historial, CadaComandoLlevaUnUuidNuevo) {
  auto m = modelo(2);
  ASSERT_TRUE(historial::mandar(m, Carga::Visibilidad{m.lienzo.capas[0].id, false}));
  ASSERT_TRUE(historial::mandar(m, Carga::Visibilidad{m.lienzo.capas[0].id, true}));
  const auto& log = m.pasos.registro.comandos;
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].id, log[1].id);
  for (const auto& c : log) {
    EXPECT_EQ(c.id[6] >> 4, 4);       // version 4
    // The two high bits must be 10, so byte 8 lies between 0x80 and 0xBF.
    EXPECT_EQ(c.id[8] & 0xC0, 0x80);  // RFC 4122 variant
    EXPECT_TRUE(std::holds_alternative<morvex_core::Causa::Usuario>(c.causa));
  }
  // Nothing here has closed the step, so it is still open after both commands.
  EXPECT_TRUE(m.pasos.abierto.has_value());
}

TEST(Historial, UnComandoRechazadoNoCambiaNada) {
  auto m = modelo(2);
  // A full copy taken beforehand, so the comparison after the refusal covers the whole canvas and
  // not just the visibility.
  const auto antes = m.lienzo;
  Id fantasma{};
  fantasma[0] = 0xAB;
  EXPECT_FALSE(historial::mandar(m, Carga::Visibilidad{fantasma, false}));
  EXPECT_EQ(m.lienzo, antes);
  EXPECT_TRUE(m.pasos.registro.comandos.empty());
  EXPECT_TRUE(m.rechazo_en_update);
  // Only the two ends of the message are compared, as the text between them depends on the layer
  // named.
  EXPECT_TRUE(m.estado.starts_with("comando rechazado: la capa ")) << m.estado;
  EXPECT_TRUE(m.estado.ends_with(" no existe")) << m.estado;
}

TEST(Historial, DeshacerRehacerYLaCapaActiva) {
  // An undo that removes the active layer: the top one becomes active.
  auto m = modelo(2);
  auto capa = nueva();
  const Id id = capa.id;
  ASSERT_TRUE(historial::insertar_capa(m, std::move(capa), 0));
  m.capa_activa = id;
  // The insertion is pushed as a step before the undo that takes it back.
  historial::pushear_snapshot(m, std::nullopt);
  ASSERT_TRUE(historial::aplicar_undo(m));
  EXPECT_EQ(m.lienzo.capas.size(), 2u);
  // This has to follow the restore, because it judges the active layer against the layers the
  // canvas holds at that moment.
  historial::ajustar_seleccion_tras_restaurar(m);
  EXPECT_EQ(m.capa_activa, m.lienzo.capas.back().id);
  // Redo brings it back; an active layer that exists is left alone.
  const auto top = m.capa_activa;
  ASSERT_TRUE(historial::aplicar_redo(m));
  EXPECT_EQ(m.lienzo.capas.size(), 3u);
  historial::ajustar_seleccion_tras_restaurar(m);
  // The layer brought back returns to index 0 and does not take the selection from the top one.
  EXPECT_EQ(m.capa_activa, top);
  EXPECT_FALSE(historial::aplicar_redo(m));

  // An undo that empties the canvas: no active layer.
  auto v = modelo(0);
  auto c = nueva();
  // The id is read before `c` is moved away. It names a layer not yet on the canvas, so the
  // insertion takes the path for an unknown active layer, and in an empty stack the top is index
  // 0.
  v.capa_activa = c.id;
  ASSERT_TRUE(historial::insertar_encima_de_la_seleccionada(v, std::move(c)));
  historial::pushear_snapshot(v, std::nullopt);
  ASSERT_TRUE(historial::aplicar_undo(v));
  historial::ajustar_seleccion_tras_restaurar(v);
  EXPECT_TRUE(v.lienzo.capas.empty());
  EXPECT_FALSE(v.capa_activa);
  EXPECT_FALSE(historial::aplicar_undo(v));
}

TEST(Historial, MascaraSinHashEnCapaSinMascara) {
  auto m = modelo(1);
  // Clearing a mask that is not there counts as success, not as a refusal.
  EXPECT_TRUE(historial::poner_mascara(m, m.lienzo.capas[0].id, std::nullopt));
  EXPECT_FALSE(m.lienzo.capas[0].mascara);
  const morvex_core::Digest mascara{1};
  EXPECT_TRUE(historial::poner_mascara(m, m.lienzo.capas[0].id, mascara));
  EXPECT_EQ(m.lienzo.capas[0].mascara, mascara);
  EXPECT_TRUE(historial::redimensionar_lienzo(m, 8, 2));
  EXPECT_EQ(m.lienzo.ancho, 8u);
}

// The layer must exist and be derived or composed: a null from `capa` is not checked, and
// `std::get` throws for any other origin.
Frescura frescura_de(const model::Model& m, const Id& id) {
  const auto& o = m.lienzo.capa(id)->origen;
  if (const auto* d = std::get_if<OrigenCapa::Derivada>(&o)) return d->frescura;
  return std::get<OrigenCapa::Compuesta>(o).frescura;
}

// Derived layers B (from A) and C (from B), both fresh, above A.
struct Cadena {
  model::Model m = modelo(1);
  Id a{}, b{}, c{};
  Cadena() {
    a = m.lienzo.capas[0].id;
    const TransformacionPixel inv{TransformacionPixel::Local{morvex_core::OpLocal::Invertir{}}};
    auto cb = Capa::derivada("B", a, inv, m.lienzo.capas[0].hash);
    // Set to fresh by hand so that a later mark is a visible change; layers already stale get no
    // command from a propagation.
    std::get<OrigenCapa::Derivada>(cb.origen).frescura = Frescura::Fresca;
    b = cb.id;
    auto cc = Capa::derivada("C", b, inv, m.lienzo.capas[0].hash);
    std::get<OrigenCapa::Derivada>(cc.origen).frescura = Frescura::Fresca;
    c = cc.id;
    // C below B in the stack, yet after it in the graph.
    m.lienzo.apilar(std::move(cb));
    // The stack becomes A, C, B, so a walk from the bottom up would meet C before the layer it
    // derives from. Both layers are put straight on the canvas without a command, which leaves the
    // log empty for `marcadas(0)`.
    m.lienzo.capas.insert(m.lienzo.capas.begin() + 1, std::move(cc));
  }
  // The ids of the `CambiarOrigen` commands logged from `desde` on.
  std::vector<Id> marcadas(std::size_t desde) const {
    std::vector<Id> out;
    const auto& log = m.pasos.registro.comandos;
    for (std::size_t i = desde; i < log.size(); ++i) {
      const auto* co = std::get_if<Carga::CambiarOrigen>(&log[i].carga);
      EXPECT_NE(co, nullptr);
      if (co) out.push_back(co->id);
    }
    return out;
  }
};

TEST(Historial, PropagarStaleEnOrden) {
  Cadena k;
  historial::propagar_stale(k.m, k.a);
  // B comes first although C lies below it: the order follows the derivation, source before
  // dependant.
  EXPECT_EQ(k.marcadas(0), (std::vector<Id>{k.b, k.c}));
  EXPECT_EQ(frescura_de(k.m, k.b), Frescura::Stale);
  EXPECT_EQ(frescura_de(k.m, k.c), Frescura::Stale);
  // Both stale already: nothing more to send.
  historial::propagar_stale(k.m, k.a);
  EXPECT_EQ(k.m.pasos.registro.comandos.size(), 2u);
  // Marking a stale layer still sends its own command, and nothing for its stale dependant.
  EXPECT_TRUE(historial::marcar_stale(k.m, k.b));
  EXPECT_EQ(k.marcadas(2), (std::vector<Id>{k.b}));
  // A layer of its own, or no layer: nothing, and no refusal.
  EXPECT_FALSE(historial::marcar_stale(k.m, k.a));
  Id nadie{};
  EXPECT_FALSE(historial::marcar_stale(k.m, nadie));
  // Two commands from the first propagation and one from marking B make three; the two calls that
  // returned false added none.
  EXPECT_EQ(k.m.pasos.registro.comandos.size(), 3u);
  EXPECT_FALSE(k.m.rechazo_en_update);
}

TEST(Historial, MarcarStaleSeMarcaYMarcaLoQueSigue) {
  Cadena k;
  EXPECT_TRUE(historial::marcar_stale(k.m, k.b));
  // Unlike `propagar_stale`, this marks the layer it is given as well, and before its dependants.
  EXPECT_EQ(k.marcadas(0), (std::vector<Id>{k.b, k.c}));
  // The seed of a propagation is left alone.
  Cadena j;
  historial::propagar_stale(j.m, j.b);
  EXPECT_EQ(j.marcadas(0), (std::vector<Id>{j.c}));
  EXPECT_EQ(frescura_de(j.m, j.b), Frescura::Fresca);
}

}  // namespace
