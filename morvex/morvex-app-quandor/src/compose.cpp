#include "compose.hpp"

#include <array>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <type_traits>
#include <variant>
#include <set>
#include <string>
#include <mutex>
#include <thread>
#include <utility>

#include "composicion_en_hilo.hpp"
#include "historial.hpp"
#include "morvex_core/indice.hpp"
#include "segundo_plano.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "morvex_paint/bandas.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/recomponer.hpp"
#include "morvex_render_gpu/compositor.hpp"
#include "platform/codecs.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::model {

struct MemoriaDerivadas {
  morvex_ops::MemoriaRegeneracion memoria;
};

namespace {

// The active layer's buffer and mask, and (with `derivadas`) the local operations on it.
void de_la_capa_activa(const Model& m, std::vector<Digest>& out, bool propias, bool derivadas) {
  if (const auto* c = capa_activa(m)) {
    if (propias) {
      out.push_back(c->hash);
      if (c->mascara) out.push_back(*c->mascara);
    }
    // A local operation on the layer being edited is made again in place over each edit's
    // reach, which needs its buffer kept whole with its tree.
    if (derivadas)
      for (const auto& d : m.lienzo.capas) {
        const auto* o = std::get_if<morvex_core::OrigenCapa::Derivada>(&d.origen);
        if (o && o->madre == c->id && std::holds_alternative<morvex_core::TransformacionPixel::Local>(o->transformacion))
          out.push_back(d.hash);
      }
  }
}

}  // namespace

std::vector<Digest> hashes_con_arbol(const Model& m) {
  std::vector<Digest> out;
  de_la_capa_activa(m, out, true, false);
  return out;
}

std::vector<Digest> hashes_protegidos(const Model& m) {
  std::vector<Digest> out;
  de_la_capa_activa(m, out, true, true);
  if (m.mascara_seleccion) out.push_back(*m.mascara_seleccion);
  if (m.portapapeles) out.push_back(m.portapapeles->hash);
  if (m.transformacion.abierta()) out.push_back(m.transformacion.hash_inicial);
  return out;
}

std::vector<Digest> hashes_alcanzables(const Model& m) {
  std::vector<Digest> out = m.pasos.hashes_en_pasos();
  const auto lienzo = m.lienzo.hashes();
  out.insert(out.end(), lienzo.begin(), lienzo.end());
  const auto protegidos = hashes_protegidos(m);
  out.insert(out.end(), protegidos.begin(), protegidos.end());
  return out;
}

}  // namespace morvex::model

namespace morvex::compose {

namespace {

using morvex_core::Capa;
using morvex_core::Frescura;
using morvex_core::Id;
using morvex_core::Lienzo;
using morvex_core::OrigenCapa;

constexpr std::uint32_t kLadoMiniatura = 22;

Frescura* frescura(Capa& c) { return model::frescura_de(c.origen); }

bool es_stale(const Capa& c) {
  const Frescura* f = model::frescura_de(c.origen);
  return f && *f == Frescura::Stale;
}

bool le_falta_una_madre(const Lienzo& l, const Capa& c) {
  const auto madres = c.madres();
  return std::any_of(madres.begin(), madres.end(), [&](const Id& id) { return l.capa(id) == nullptr; });
}

model::Imagen miniatura(const platform::codecs::ImageView& v) {
  auto t = platform::codecs::thumbnail(v, kLadoMiniatura, kLadoMiniatura);
  return model::imagen_de(t.width, t.height, std::move(t.pixels));
}

}  // namespace

morvex_render_gpu::CeldaCompositor& compositor_gpu() { return morvex_render_gpu::celda_global(); }

namespace {
std::atomic<bool> solo_en_cpu{false};

bool compone_en_cpu() { return solo_en_cpu.load() || !compositor_gpu().en_gpu(); }
}  // namespace

void solo_cpu(bool si) { solo_en_cpu.store(si); }

model::Imagen recomponer_en_cpu(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen,
                                unsigned hilos) {
  auto r = morvex_render::componer(lienzo, almacen, morvex_render::Reparto{hilos, 0});
  if (!r) return nullptr;
  return model::imagen_de(r->width, r->height, std::move(r->pixels));
}

model::Imagen recomponer(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen) {
  if (solo_en_cpu.load()) return recomponer_en_cpu(lienzo, almacen);
  auto r = compositor_gpu().componer(lienzo, almacen);
  if (!r) return nullptr;
  return model::imagen_de(r->width, r->height, std::move(r->pixels));
}

std::expected<std::vector<Capa>, morvex_ops::Error> regenerar(Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen,
                                                              const pixel_drano_core::Proveedor& proveedor,
                                                              model::MemoriaDerivadas* memoria) {
  return regenerar(lienzo, almacen, &proveedor, memoria, {});
}

std::expected<std::vector<Capa>, morvex_ops::Error> regenerar(Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen,
                                                              const pixel_drano_core::Proveedor* proveedor,
                                                              model::MemoriaDerivadas* memoria,
                                                              const morvex_ops::OpcionesRegeneracion& opciones) {
  std::vector<Capa> hechas;
  // Orphans lent a fresh mark so the pass steps over them; they get their stale mark back.
  std::vector<Id> saltadas;
  auto devolver_stale = [&] {
    for (const auto& id : saltadas)
      if (auto* c = lienzo.capa(id))
        if (auto* f = frescura(*c)) *f = Frescura::Stale;
  };
  for (std::size_t intento = 0; intento <= lienzo.capas.size(); ++intento) {
    const auto orden = lienzo.orden_regeneracion();
    std::vector<Id> pendientes;
    const morvex_core::IndiceCapas por_id(lienzo);
    for (const auto& id : orden)
      if (const auto* c = por_id.capa(id); c && es_stale(*c)) pendientes.push_back(id);

    auto r = morvex_ops::regenerar_stale_con(lienzo, almacen, proveedor, memoria ? &memoria->memoria : nullptr,
                                             opciones);
    if (r) {
      hechas.insert(hechas.end(), std::make_move_iterator(r->begin()), std::make_move_iterator(r->end()));
      devolver_stale();
      return hechas;
    }
    // The layers done before the failure are fresh now; the first one still stale failed.
    std::optional<Id> fallida;
    for (const auto& id : pendientes) {
      const auto* c = lienzo.capa(id);
      if (!c) continue;
      if (!es_stale(*c))
        hechas.push_back(*c);
      else if (!fallida)
        fallida = id;
    }
    Capa* c = fallida ? lienzo.capa(*fallida) : nullptr;
    if (!c || !le_falta_una_madre(lienzo, *c)) {
      devolver_stale();
      return std::unexpected(std::move(r.error()));
    }
    *frescura(*c) = Frescura::Fresca;
    saltadas.push_back(*fallida);
  }
  devolver_stale();
  return hechas;
}

void regenerar_y_registrar(model::Model& m) {
  // A worker is making the stale layers: its result is taken when it arrives (or made again if
  // the canvas changed by then), so this step composes with them as they stand.
  if (m.regeneracion) return;
  if (!m.cache.memoria_derivadas) m.cache.memoria_derivadas = std::make_shared<model::MemoriaDerivadas>();
  auto r = regenerar(m.lienzo, m.almacen, *m.proveedor, m.cache.memoria_derivadas.get());
  if (!r) {
    m.estado = vandu_localize::t_args("morvex-ops-error", {{"err", r.error().mensaje()}});
    return;
  }
  if (!m.rechazo_en_update)
    m.estado = r->empty() ? std::string("listo") : "regeneradas " + std::to_string(r->size());
  for (auto& c : *r) {
    historial::escribir_contenido(m, c.id, c.hash);
    historial::cambiar_origen(m, c.id, std::move(c.origen));
  }
}

std::optional<model::Histograma> histograma_de(const model::Imagen& img) {
  if (!img) return std::nullopt;
  const auto px = img->pixels();
  const std::uint64_t w = img->width(), h = img->height();
  // A large composite is counted in bands on several threads, each band's counts then added.
  model::Histograma total{};
  std::mutex junto;
  morvex_paint::en_bandas(h, w * h, [&](std::uint64_t desde, std::uint64_t hasta) {
    // Four sets of counters, a pixel to each in turn: a flat picture adds to the same counter
    // pixel after pixel, and each add would wait for the one before it.
    std::array<model::Histograma, 4> partes{};
    const std::uint8_t* p = px.data() + 4 * w * desde;
    const std::uint8_t* fin = px.data() + 4 * w * hasta;
    for (; fin - p >= 16; p += 16)
      for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t* q = p + 4 * k;
        ++partes[k][0][q[0]], ++partes[k][1][q[1]], ++partes[k][2][q[2]];
      }
    for (; p != fin; p += 4) ++partes[0][0][p[0]], ++partes[0][1][p[1]], ++partes[0][2][p[2]];
    const std::lock_guard<std::mutex> cerrojo(junto);
    for (const auto& parte : partes)
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t v = 0; v < 256; ++v) total[c][v] += parte[c][v];
  });
  return total;
}

namespace {

// What nothing reaches dropped from the store. A collection walks every buffer of every step
// kept, so a stroke paying it on each sample slows as the history grows until the samples
// outrun the frames; it runs once the store has grown by an eighth (at least 64 buffers or
// 64 MiB) since the last one, and once at the end of a stroke (`recolectar`). What waits is
// memory only, bounded by that growth: no step reads a buffer nothing reaches.
void recolectar_si_crecio(model::Model& m, bool siempre = false) {
  const auto tamano = [&] {
    return model::Model::Cache::Recogida{m.almacen.mosaicos().size() + m.almacen.materializados().size(),
                                         m.almacen.bytes_baldosas() + m.almacen.bytes_materializados()};
  };
  auto& r = m.cache.recogida;
  if (r && !siempre) {
    const auto ahora = tamano();
    if (ahora.buffers < r->buffers + std::max<std::size_t>(64, r->buffers / 8) &&
        ahora.bytes < r->bytes + std::max<std::uint64_t>(std::uint64_t{64} << 20, r->bytes / 8))
      return;
  }
  m.almacen.recolectar(model::hashes_alcanzables(m));
  r = tamano();
}

// Steps before composing: the store readied, what nothing reaches dropped, the stale layers
// regenerated and recorded.
void preparar_y_regenerar(model::Model& m) {
  m.cache.compuesto_cpu.reset();
  m.cache.acumulado_bajo.reset();
  m.almacen.preparar(m.lienzo, model::hashes_protegidos(m), model::hashes_con_arbol(m));
  recolectar_si_crecio(m);
  regenerar_y_registrar(m);
}

void componer_y_contar(model::Model& m, const Componedor& componer, bool en_cpu) {
  // While a worker makes the stale layers, those without pixels yet are left out; the
  // composite then names the canvas it shows, which no fast path takes for the document's.
  const bool a_medias = m.regeneracion && segundo_plano::hay_stale(m.lienzo);
  const Lienzo visto = a_medias ? segundo_plano::a_la_vista(m.lienzo, m.almacen) : Lienzo{};
  const Lienzo& lienzo = a_medias ? visto : m.lienzo;
  if (auto img = componer(lienzo, m.almacen)) {
    m.compuesto = std::move(img);
    m.cache.compuesto_cpu = model::Model::Cache::CompuestoCpu{m.compuesto->id(), lienzo, en_cpu};
  } else {
    m.estado = vandu_localize::t("morvex-compositor-error");
  }
  m.histograma = histograma_de(m.compuesto);
  sincronizar_thumbs(m);
}

void aplicar(model::Model& m, const Componedor& componer, bool en_cpu) {
  preparar_y_regenerar(m);
  componer_y_contar(m, componer, en_cpu);
}

// `aplicar` with the process's compositor, whose whole composition of a large canvas goes to a
// worker where the update allows it.
void aplicar_o_lanzar(model::Model& m, const Componedor& componer, bool en_cpu) {
  preparar_y_regenerar(m);
  if (!composicion_en_hilo::lanzar(m)) componer_y_contar(m, componer, en_cpu);
}

// `componer_y_contar` with `recomponer`. On the CPU the whole canvas is composed into the
// composite's own block (or a released one of its size), never a fresh one whose pages are
// faulted in and cleared, and counted as it is written: the bytes and counts of the full pass.
void recomponer_y_contar(model::Model& m) {
  if (composicion_en_hilo::lanzar(m)) return;
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  if (!m.caminos_rapidos || !compone_en_cpu() || !m.compuesto || m.compuesto->width() != w ||
      m.compuesto->height() != h || (m.regeneracion && segundo_plano::hay_stale(m.lienzo))) {
    componer_y_contar(m, &recomponer, compone_en_cpu());
    return;
  }
  bool hecho = false;
  model::Histograma cuentas{};
  const morvex_core::CajaPx todo{0, 0, w, h};
  auto img = platform::scene::ImageData::rewrite(std::move(m.compuesto), [&](std::vector<std::uint8_t>& px) {
    platform::codecs::RgbaImage rgba{w, h, std::move(px)};
    hecho = morvex_render::componer_areas(m.lienzo, m.almacen, std::span(&todo, 1), rgba,
                                          morvex_render::Reparto{m.hilos_pintura, 0}, nullptr, &cuentas)
                .has_value();
    px = std::move(rgba.pixels);
  });
  if (!hecho || !img) {
    componer_y_contar(m, &recomponer, true);
    return;
  }
  m.compuesto = std::move(img);
  m.cache.compuesto_cpu = model::Model::Cache::CompuestoCpu{m.compuesto->id(), m.lienzo, true};
  m.histograma = cuentas;
  sincronizar_thumbs(m);
}

}  // namespace

namespace {

// Everything composition reads of two canvases is the same: the size and, layer by layer in
// place, the id, the buffer and mask hashes, the mode, opacity, visibility, class, parent and
// clipping (names and origins are not read).
bool misma_composicion(const Lienzo& a, const Lienzo& b) {
  if (a.ancho != b.ancho || a.alto != b.alto || a.capas.size() != b.capas.size()) return false;
  for (std::size_t i = 0; i < a.capas.size(); ++i) {
    const Capa& x = a.capas[i];
    const Capa& y = b.capas[i];
    if (x.id != y.id || x.hash != y.hash || x.mascara != y.mascara || x.modo != y.modo ||
        std::memcmp(&x.opacidad, &y.opacidad, sizeof x.opacidad) != 0 || x.visible != y.visible ||
        !(x.clase == y.clase) || x.padre != y.padre || x.clipping != y.clipping)
      return false;
  }
  return true;
}

// The one layer whose visibility alone tells the two canvases apart, as composition reads them
// (`misma_composicion` but for that flag); none when they differ otherwise or not at all.
std::optional<std::size_t> solo_visibilidad(const Lienzo& a, const Lienzo& b) {
  if (a.capas.size() != b.capas.size()) return std::nullopt;
  std::optional<std::size_t> cual;
  for (std::size_t i = 0; i < a.capas.size(); ++i)
    if (a.capas[i].visible != b.capas[i].visible) {
      if (cual) return std::nullopt;
      cual = i;
    }
  if (!cual) return std::nullopt;
  Lienzo igual = b;
  igual.capas[*cual].visible = a.capas[*cual].visible;
  if (!misma_composicion(a, igual)) return std::nullopt;
  return cual;
}

// Where the composites of two canvases that differ only in whether one layer shows can differ:
// a hidden layer composes as an absent one, so showing it changes what inserting it would (the
// tiles where it is not fully clear). None where that cannot be told so (a group, an
// adjustment, a clipping base of other layers), which the caller takes as the whole canvas.
std::optional<std::vector<morvex_core::CajaPx>> areas_de_visibilidad(const Lienzo& antes, const Lienzo& despues,
                                                                          const morvex_tiles::AlmacenEnMemoria& almacen) {
  const auto i = solo_visibilidad(antes, despues);
  if (!i) return std::nullopt;
  Lienzo con = despues;
  con.capas[*i].visible = true;
  Lienzo sin = despues;
  sin.capas.erase(sin.capas.begin() + static_cast<std::ptrdiff_t>(*i));
  return morvex_render::areas_tras_insertar(sin, con, almacen, con.capas[*i].id);
}

}  // namespace

namespace {

// The composite shown before the last visibility toggle that changed the whole canvas, with the
// canvas it shows: toggling back takes it instead of composing again, and keeps the one it
// replaces for the next toggle. It lives from one such toggle to the next step: any other
// change lets it go (`actualizar` takes it out first), and so does the idle watcher with the
// composite's spare buffer, so a canvas's worth of bytes is held only while the user toggles.
std::mutex cerrojo_otra_cara;
std::optional<model::ComposicionGuardada> otra_cara;

std::optional<model::ComposicionGuardada> tomar_otra_cara() {
  const std::lock_guard g(cerrojo_otra_cara);
  return std::exchange(otra_cara, std::nullopt);
}

void guardar_otra_cara(model::ComposicionGuardada c) {
  const std::lock_guard g(cerrojo_otra_cara);
  otra_cara = std::move(c);
}

}  // namespace

namespace {

// The spare buffer made ahead for a toggle back: one worker at a time, started after a toggle
// found none; what it makes goes to the images' spare slot, which the idle watcher empties.
std::mutex cerrojo_repuesto;
std::jthread hilo_repuesto;
std::atomic<bool> haciendo_repuesto{false};

void preparar_repuesto(std::size_t bytes) {
  const std::lock_guard g(cerrojo_repuesto);
  if (haciendo_repuesto.load()) return;
  if (hilo_repuesto.joinable()) hilo_repuesto.join();
  haciendo_repuesto = true;
  try {
    hilo_repuesto = std::jthread([bytes] {
      // Its pages faulted in by a few threads, then cleared by this one (as a vector is made).
      morvex_render::tocar_en_paralelo(bytes, morvex_render::Reparto{4, 0});
      try {
        std::vector<std::uint8_t> px(bytes);
        platform::scene::ImageData::keep_spare(std::move(px));
      } catch (const std::bad_alloc&) {
      }
      haciendo_repuesto = false;
    });
  } catch (const std::system_error&) {
    haciendo_repuesto = false;
  }
}

}  // namespace

void esperar_repuesto() {
  const std::lock_guard g(cerrojo_repuesto);
  if (hilo_repuesto.joinable()) hilo_repuesto.join();
}

void repuesto_para(const model::Imagen& compuesto) {
  if (!compuesto) return;
  const std::size_t bytes = std::size_t{compuesto->width()} * compuesto->height() * 4;
  if (platform::scene::ImageData::released_bytes() != bytes) preparar_repuesto(bytes);
}

// The kept composite goes once the lock is released, as the taken one does.
void soltar_otra_cara() noexcept { (void)tomar_otra_cara(); }

bool hay_otra_cara() {
  const std::lock_guard g(cerrojo_otra_cara);
  return otra_cara.has_value();
}

bool compuesto_de_cpu_vigente(const model::Model& m) {
  return m.compuesto && m.histograma && m.cache.compuesto_cpu && m.cache.compuesto_cpu->cpu &&
         m.cache.compuesto_cpu->imagen == m.compuesto->id() && m.compuesto->width() == m.lienzo.ancho &&
         m.compuesto->height() == m.lienzo.alto;
}

bool compuesto_de_cpu_del_lienzo(const model::Model& m) {
  return m.caminos_rapidos && compuesto_de_cpu_vigente(m) && misma_composicion(m.cache.compuesto_cpu->lienzo, m.lienzo);
}

namespace {

// Composes the areas (disjoint, inside the canvas) into the kept composite as its next revision
// and moves the histogram by their old and new counts; the composite is then taken for the
// canvas's. False when a patch failed (the composite is then no longer taken for the canvas's).
bool parchear(model::Model& m, std::span<const morvex_core::CajaPx> areas) {
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  auto hst = *m.histograma;
  bool hecho = true;
  std::vector<platform::scene::PixelRect> cambios;
  for (const auto& a : areas) cambios.push_back({a.x0, a.y0, a.x1, a.y1});
  m.compuesto = platform::scene::ImageData::revise(std::move(m.compuesto), cambios, [&](std::vector<std::uint8_t>& px) {
    platform::codecs::RgbaImage img{w, h, std::move(px)};
    // The areas' counts before and after, made by the workers as they compose.
    morvex_render::Cuentas viejas{}, nuevas{};
    hecho = morvex_render::componer_areas(m.lienzo, m.almacen, areas, img, morvex_render::Reparto{m.hilos_pintura, 0},
                                          &viejas, &nuevas)
                .has_value();
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t v = 0; v < 256; ++v) hst[c][v] = hst[c][v] - viejas[c][v] + nuevas[c][v];
    px = std::move(img.pixels);
  });
  if (!hecho || !m.compuesto) {
    m.cache.compuesto_cpu.reset();
    return false;
  }
  m.histograma = hst;
  m.cache.compuesto_cpu = model::Model::Cache::CompuestoCpu{m.compuesto->id(), m.lienzo, true};
  return true;
}

// The full pass, the reference every faster way is held to.
void pasada_completa(model::Model& m) { aplicar_o_lanzar(m, &recomponer, compone_en_cpu()); }

// The full pass on the CPU compositor alone, on `hilos` threads (0: the hardware's).
void pasada_en_cpu(model::Model& m, unsigned hilos) {
  aplicar_o_lanzar(
      m, [hilos](const morvex_core::Lienzo& l, const morvex_tiles::AlmacenEnMemoria& a) { return recomponer_en_cpu(l, a, hilos); },
      true);
}

// Changed tiles are compared again in blocks of this side, so a thin change (the edge of a
// moved shape, a brush line) recomposes about its own pixels rather than whole tiles. The undo
// of a stroke brings its whole band back at once: blocks of 64 made a 47-row band 128 rows
// tall, and the patch, the view's conversion of the changed rows and its resampling all scale
// with those rows; the comparison reads the same bytes at any side.
constexpr std::uint32_t kLadoBloque = 16;

// Prepares the store, then patches the kept CPU composite over the areas `hallar` finds
// between the canvas it shows and the new one (none: compose in full).
template <class Hallar>
void aplicar_y_parchear(model::Model& m, const Hallar& hallar) {
  if (!m.caminos_rapidos || !compuesto_de_cpu_vigente(m)) {
    pasada_completa(m);
    return;
  }
  // The canvas the kept composite shows; its buffers are still reachable from the history.
  const morvex_core::Lienzo antes = m.cache.compuesto_cpu->lienzo;
  const std::uint64_t imagen = m.cache.compuesto_cpu->imagen;
  preparar_y_regenerar(m);
  if (!m.compuesto || m.compuesto->id() != imagen || m.compuesto->width() != m.lienzo.ancho ||
      m.compuesto->height() != m.lienzo.alto) {
    recomponer_y_contar(m);
    return;
  }
  const std::optional<std::vector<morvex_core::CajaPx>> areas = hallar(antes);
  if (!areas) {
    recomponer_y_contar(m);
    return;
  }
  if (areas->empty()) {
    m.cache.compuesto_cpu = model::Model::Cache::CompuestoCpu{imagen, m.lienzo, true};
  } else if (!parchear(m, *areas)) {
    recomponer_y_contar(m);
    return;
  }
  sincronizar_thumbs(m);
}

void por_conocido(model::Model& m, model::Imagen conocido, std::optional<model::Histograma> histograma) {
  const Lienzo esperado = m.lienzo;
  preparar_y_regenerar(m);
  if (!conocido || conocido->width() != m.lienzo.ancho || conocido->height() != m.lienzo.alto ||
      !misma_composicion(esperado, m.lienzo)) {
    recomponer_y_contar(m);
    return;
  }
  m.compuesto = std::move(conocido);
  m.cache.compuesto_cpu = model::Model::Cache::CompuestoCpu{m.compuesto->id(), m.lienzo, true};
  m.histograma = histograma ? histograma : histograma_de(m.compuesto);
  sincronizar_thumbs(m);
}

void por_areas(model::Model& m, std::vector<morvex_core::CajaPx> areas) {
  const Lienzo esperado = m.lienzo;
  aplicar_y_parchear(m, [&](const Lienzo&) -> std::optional<std::vector<morvex_core::CajaPx>> {
    if (!misma_composicion(esperado, m.lienzo)) return std::nullopt;
    return std::move(areas);
  });
}

// Whether the areas are the whole canvas.
bool todo_el_lienzo(std::span<const morvex_core::CajaPx> areas, const Lienzo& l) {
  return areas.size() == 1 && areas[0] == morvex_core::CajaPx{0, 0, l.ancho, l.alto};
}

bool por_otra_cara(model::Model& m, std::optional<model::ComposicionGuardada>& cara);

void por_contenidos(model::Model& m, std::optional<model::ComposicionGuardada>& cara, bool historia = false) {
  // A layer shown or hidden again over the whole canvas (undo, redo).
  if (por_otra_cara(m, cara)) return;
  aplicar_y_parchear(m, [&](const morvex_core::Lienzo& antes) -> std::optional<std::vector<morvex_core::CajaPx>> {
    auto areas = historia ? morvex_render::areas_cambiadas_por_ediciones(antes, m.lienzo, m.almacen, kLadoBloque)
                          : morvex_render::areas_cambiadas(antes, m.lienzo, m.almacen, kLadoBloque);
    // A layer shown or hidden again (undo, redo): where it has pixels.
    if (todo_el_lienzo(areas, m.lienzo))
      if (auto v = areas_de_visibilidad(antes, m.lienzo, m.almacen)) areas = std::move(*v);
    // Changes over the whole canvas: a plain pass costs no more than the patch.
    if (todo_el_lienzo(areas, m.lienzo)) return std::nullopt;
    return areas;
  });
}

void por_insercion(model::Model& m, const model::Id& capa) {
  aplicar_y_parchear(m, [&](const morvex_core::Lienzo& antes) {
    return morvex_render::areas_tras_insertar(antes, m.lienzo, m.almacen, capa);
  });
}

// Whether the last closed step changed only the settings of layer `capa`: this step continues
// a drag or a run of clicks on it, and the accumulators are worth making (a single click
// composes as a plain pass does, without the cost of making them).
bool sigue_ajustando(const model::Model& m, const model::Id& capa) {
  using morvex_core::Carga;
  if (m.pasos.cursor >= m.pasos.pasos.size()) return false;
  const auto& paso = m.pasos.pasos[m.pasos.cursor];
  const auto& comandos = m.pasos.registro.comandos;
  if (paso.desde >= paso.hasta || paso.hasta > comandos.size()) return false;
  for (std::size_t i = paso.desde; i < paso.hasta; ++i) {
    const auto& c = comandos[i].carga;
    const model::Id* id = nullptr;
    if (const auto* o = std::get_if<Carga::Opacidad>(&c)) id = &o->id;
    else if (const auto* b = std::get_if<Carga::Mezcla>(&c)) id = &b->id;
    else if (const auto* v = std::get_if<Carga::Visibilidad>(&c)) id = &v->id;
    else if (const auto* k = std::get_if<Carga::Clipping>(&c)) id = &k->id;
    if (!id || *id != capa) return false;
  }
  return true;
}

// Whether a visible layer comes before `capa` in the canvas's order: without one the
// accumulators below it hold nothing to skip, and making them costs more than the plain pass
// (which counts the histogram as it writes, as they do).
bool algo_visible_debajo(const Lienzo& l, const model::Id& capa) {
  for (const Capa& c : l.capas) {
    if (c.id == capa) return false;
    if (c.visible) return true;
  }
  return false;
}

// A step that only shows or hides one layer over the whole canvas (a photo, a group, a clipping
// base: where `areas_de_visibilidad` cannot tell a part) on the CPU: the composite kept from the
// toggle before is taken back when it shows the canvas as it is now, its histogram with it;
// otherwise the canvas is composed in full beside the one shown, which is kept for the toggle
// back. False (nothing done) for any other step; `cara` is what `actualizar` took out.
bool por_otra_cara(model::Model& m, std::optional<model::ComposicionGuardada>& cara) {
  if (!m.caminos_rapidos || !compone_en_cpu() || !compuesto_de_cpu_vigente(m) ||
      (m.regeneracion && segundo_plano::hay_stale(m.lienzo)))
    return false;
  if (!solo_visibilidad(m.cache.compuesto_cpu->lienzo, m.lienzo)) return false;
  if (const auto v = areas_de_visibilidad(m.cache.compuesto_cpu->lienzo, m.lienzo, m.almacen);
      v && !todo_el_lienzo(*v, m.lienzo))
    return false;
  model::ComposicionGuardada vista{m.compuesto, m.cache.compuesto_cpu->lienzo, true, m.histograma, {}, {}};
  preparar_y_regenerar(m);
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  if (cara && cara->cpu && cara->compuesto && cara->histograma && cara->compuesto->width() == w &&
      cara->compuesto->height() == h && misma_composicion(cara->lienzo, m.lienzo)) {
    m.compuesto = std::move(cara->compuesto);
    m.histograma = cara->histograma;
    m.cache.compuesto_cpu = model::Model::Cache::CompuestoCpu{m.compuesto->id(), m.lienzo, true};
    sincronizar_thumbs(m);
  } else {
    cara.reset();
    // On a worker the new composite never overwrites the shown one, which is kept once it lands.
    if (composicion_en_hilo::lanzar(m)) {
      m.composicion->otra_cara = std::move(vista);
      return true;
    }
    const std::size_t bytes = std::size_t{w} * h * 4;
    if (platform::scene::ImageData::released_bytes() == bytes) {
      // Held here, the shown composite is not written over: the new one goes into the spare.
      recomponer_y_contar(m);
    } else {
      // Without a spare the step writes over the shown composite as any other does (a fresh
      // canvas-sized buffer costs its faults and clearing on this thread: 0.3 s at 100 MP),
      // and one is made off this thread for the toggle back to keep this one.
      vista.compuesto.reset();
      recomponer_y_contar(m);
      preparar_repuesto(bytes);
      return true;
    }
  }
  // Kept only when toggling back is one layer's visibility again (a regeneration may have
  // changed more).
  if (compuesto_de_cpu_vigente(m) && solo_visibilidad(vista.lienzo, m.cache.compuesto_cpu->lienzo))
    guardar_otra_cara(std::move(vista));
  return true;
}

void por_ajustes(model::Model& m, const model::Id& capa, bool sigue_contenido,
                 std::optional<model::ComposicionGuardada>& cara) {
  // A layer shown or hidden that covers only part of the canvas: composed again where it has
  // pixels. One over the whole canvas takes the accumulators (a run of clicks) or the full pass.
  if (m.caminos_rapidos && compuesto_de_cpu_vigente(m))
    if (const auto v = areas_de_visibilidad(m.cache.compuesto_cpu->lienzo, m.lienzo, m.almacen);
        v && !todo_el_lienzo(*v, m.lienzo)) {
      aplicar_y_parchear(m, [&](const Lienzo& antes) { return areas_de_visibilidad(antes, m.lienzo, m.almacen); });
      return;
    }
  // Within a drag of this layer's settings the accumulators kept below it serve a toggle too.
  const bool con_acumulado =
      m.cache.acumulado_bajo && m.cache.acumulado_bajo->capa() == capa && m.cache.acumulado_bajo->sirve(m.lienzo);
  if (!con_acumulado && por_otra_cara(m, cara)) return;
  auto acumulado = std::move(m.cache.acumulado_bajo);
  const bool sigue = sigue_contenido || (acumulado && acumulado->capa() == capa) || sigue_ajustando(m, capa);
  preparar_y_regenerar(m);
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  const morvex_render::Reparto reparto{m.hilos_pintura, 0};
  if (!m.caminos_rapidos || !compone_en_cpu()) {
    recomponer_y_contar(m);
    return;
  }
  if (!acumulado || acumulado->capa() != capa || !acumulado->sirve(m.lienzo)) {
    acumulado.reset();
    if (!sigue || !algo_visible_debajo(m.lienzo, capa)) {
      recomponer_y_contar(m);
      return;
    }
    // Made on a worker with the composite over them when the update allows it.
    if (composicion_en_hilo::lanzar(m, capa)) return;
    auto nuevo = morvex_render::AcumuladoBajo::nuevo(m.lienzo, m.almacen, capa, reparto);
    if (nuevo && *nuevo) acumulado = std::make_shared<const morvex_render::AcumuladoBajo>(std::move(**nuevo));
  }
  if (!acumulado) {
    recomponer_y_contar(m);
    return;
  }
  // Into the composite's own block when nothing else holds it.
  bool hecho = false;
  model::Histograma cuentas{};
  auto escribir = [&](std::vector<std::uint8_t>& px) {
    px.resize(std::size_t{w} * h * 4);
    platform::codecs::RgbaImage img{w, h, std::move(px)};
    hecho = acumulado->componer_en(m.lienzo, m.almacen, img, reparto, &cuentas).has_value();
    px = std::move(img.pixels);
  };
  model::Imagen img;
  if (m.compuesto && m.compuesto->width() == w && m.compuesto->height() == h) {
    img = platform::scene::ImageData::rewrite(std::move(m.compuesto), escribir);
  } else {
    std::vector<std::uint8_t> px;
    escribir(px);
    if (hecho) img = model::imagen_de(w, h, std::move(px));
  }
  if (!hecho || !img) {
    m.compuesto = nullptr;
    recomponer_y_contar(m);
    return;
  }
  m.compuesto = std::move(img);
  m.cache.compuesto_cpu = model::Model::Cache::CompuestoCpu{m.compuesto->id(), m.lienzo, true};
  m.histograma = cuentas;
  sincronizar_thumbs(m);
  m.cache.acumulado_bajo = std::move(acumulado);
}

void por_retorno(model::Model& m, model::ComposicionGuardada guardada) {
  preparar_y_regenerar(m);
  if (!guardada.compuesto || guardada.lienzo != m.lienzo || guardada.compuesto->width() != m.lienzo.ancho ||
      guardada.compuesto->height() != m.lienzo.alto) {
    recomponer_y_contar(m);
    return;
  }
  m.compuesto = std::move(guardada.compuesto);
  m.cache.compuesto_cpu = model::Model::Cache::CompuestoCpu{m.compuesto->id(), m.lienzo, guardada.cpu};
  m.histograma = guardada.histograma;
  for (auto& [hash, img] : guardada.miniaturas) m.miniaturas.try_emplace(hash, std::move(img));
  for (auto& [hash, img] : guardada.miniaturas_mascara) m.miniaturas_mascara.try_emplace(hash, std::move(img));
  sincronizar_thumbs(m);
}

// Most of the layer's tiles are one clear tile, as in a layer visible in a part: a step of its
// parameter then changes a part of the canvas.
bool en_parte(const model::Model& m, const model::Id& capa) {
  const morvex_core::Capa* c = m.lienzo.capa(capa);
  const morvex_tiles::Mosaico* mosaico = c ? m.almacen.mosaico(c->hash) : nullptr;
  if (!mosaico || mosaico->cuantas() < 4) return false;
  std::map<model::Digest, std::size_t> veces;
  const model::Digest* comun = nullptr;
  std::size_t mas = 0;
  for (std::size_t k = 0; k < mosaico->cuantas(); ++k) {
    const auto& h = mosaico->hash(k);
    if (const std::size_t n = ++veces[h]; n > mas) mas = n, comun = &h;
  }
  if (mas * 2 < mosaico->cuantas()) return false;
  const auto bytes = m.almacen.baldosas().baldosa(*comun);
  if (!bytes) return false;
  for (std::size_t i = 3; i < bytes->size(); i += 4)
    if ((*bytes)[i] != 0) return false;
  return true;
}

// Whether the kept composite is still the one `p` saw.
bool sigue_siendo(const model::Model& m, const Partida& p) {
  return m.compuesto && p.imagen != 0 && m.compuesto->id() == p.imagen;
}

// Where the derived and compound layers changed between the two canvases (by their tiles),
// the other layers left out; none when that cannot be told (a layer added or gone, a setting
// changed), which the caller takes as the whole canvas.
std::optional<std::vector<morvex_core::CajaPx>> areas_de_derivadas(const Lienzo& antes, const Lienzo& despues,
                                                                        const morvex_tiles::AlmacenEnMemoria& almacen) {
  if (antes.capas.size() != despues.capas.size()) return std::nullopt;
  Lienzo a, d;
  a.ancho = antes.ancho, a.alto = antes.alto, d.ancho = despues.ancho, d.alto = despues.alto;
  for (std::size_t i = 0; i < despues.capas.size(); ++i) {
    if (antes.capas[i].id != despues.capas[i].id) return std::nullopt;
    if (std::holds_alternative<OrigenCapa::Propia>(despues.capas[i].origen)) continue;
    a.capas.push_back(antes.capas[i]);
    d.capas.push_back(despues.capas[i]);
  }
  auto r = morvex_render::areas_cambiadas(a, d, almacen);
  if (r.size() == 1 && r[0] == morvex_core::CajaPx{0, 0, despues.ancho, despues.alto}) return std::nullopt;
  return r;
}

void por_pintura(model::Model& m, const Partida& partida, std::vector<morvex_core::CajaPx> areas) {
  if (!partida.exacta || !sigue_siendo(m, partida)) {
    pasada_en_cpu(m, m.hilos_pintura);
    return;
  }
  // Layers computed from the painted one are made again over the reach of the areas (the whole
  // of those whose reach is unbounded); the composite is then patched over the areas and the
  // tiles where those layers changed. The thumbnails wait for the stroke's end.
  const bool derivadas = segundo_plano::hay_stale(m.lienzo);
  std::optional<Lienzo> antes;
  if (derivadas) antes = m.cache.compuesto_cpu->lienzo;
  m.almacen.preparar(m.lienzo, model::hashes_protegidos(m), model::hashes_con_arbol(m));
  recolectar_si_crecio(m);
  regenerar_y_registrar(m);
  if (derivadas) {
    const auto cambiadas = areas_de_derivadas(*antes, m.lienzo, m.almacen);
    if (!cambiadas) {
      pasada_en_cpu(m, m.hilos_pintura);
      return;
    }
    areas.insert(areas.end(), cambiadas->begin(), cambiadas->end());
    areas = morvex_render::unir_solapadas(std::move(areas));
  }
  if (!parchear(m, areas)) pasada_en_cpu(m, m.hilos_pintura);
}

}  // namespace

void tomar_compuesto(model::Model& m, model::Imagen compuesto, const model::Histograma& histograma,
                     std::shared_ptr<const morvex_render::AcumuladoBajo> acumulado,
                     std::optional<model::ComposicionGuardada> otra_cara) {
  m.compuesto = std::move(compuesto);
  m.cache.compuesto_cpu = model::Model::Cache::CompuestoCpu{m.compuesto->id(), m.lienzo, true};
  m.histograma = histograma;
  if (acumulado && acumulado->sirve(m.lienzo)) m.cache.acumulado_bajo = std::move(acumulado);
  if (otra_cara && otra_cara->compuesto && solo_visibilidad(otra_cara->lienzo, m.lienzo))
    guardar_otra_cara(std::move(*otra_cara));
}

std::optional<model::ComposicionGuardada> guardar_composicion(const model::Model& m) {
  if (!m.compuesto || !m.cache.compuesto_cpu || m.cache.compuesto_cpu->imagen != m.compuesto->id()) return std::nullopt;
  return model::ComposicionGuardada{m.compuesto,          m.cache.compuesto_cpu->lienzo, m.cache.compuesto_cpu->cpu,
                                    m.histograma,         m.miniaturas,            m.miniaturas_mascara};
}

Partida partida(const model::Model& m) {
  return Partida{m.compuesto ? m.compuesto->id() : 0,
                 compuesto_de_cpu_vigente(m) && m.cache.compuesto_cpu->lienzo == m.lienzo, compuesto_de_cpu_del_lienzo(m)};
}

void actualizar(model::Model& m, Cambio cambio) {
  // Taken out for this step alone: a visibility toggle puts one back.
  auto cara = tomar_otra_cara();
  std::visit(
      [&](auto&& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cambio::Todo>) {
          if (c.componer)
            aplicar(m, c.componer, false);
          else
            pasada_completa(m);
        } else if constexpr (std::is_same_v<C, cambio::Contenidos>) {
          por_contenidos(m, cara, c.historia);
        } else if constexpr (std::is_same_v<C, cambio::Pintura>) {
          por_pintura(m, c.partida, std::move(c.areas));
        } else if constexpr (std::is_same_v<C, cambio::Areas>) {
          if (c.partida.misma_composicion && sigue_siendo(m, c.partida))
            por_areas(m, std::move(c.areas));
          else
            pasada_completa(m);
        } else if constexpr (std::is_same_v<C, cambio::Insercion>) {
          por_insercion(m, c.capa);
        } else if constexpr (std::is_same_v<C, cambio::Ajustes>) {
          por_ajustes(m, c.capa, c.sigue, cara);
        } else if constexpr (std::is_same_v<C, cambio::Parametro>) {
          if (en_parte(m, c.capa))
            por_contenidos(m, cara);
          else
            por_ajustes(m, c.capa, c.sigue, cara);
        } else if constexpr (std::is_same_v<C, cambio::Conocido>) {
          if (c.compuesto)
            por_conocido(m, std::move(c.compuesto), std::move(c.histograma));
          else
            pasada_completa(m);
        } else {
          static_assert(std::is_same_v<C, cambio::Retorno>);
          por_retorno(m, std::move(c.guardada));
        }
      },
      std::move(cambio));
}


void recolectar(model::Model& m) { recolectar_si_crecio(m, true); }

void sincronizar_thumbs(model::Model& m) {
  sincronizar_miniaturas(m.lienzo, m.almacen, m.miniaturas, m.miniaturas_mascara,
                         m.miniaturas_en_curso ? &m.miniaturas_en_curso->pendientes : nullptr);
}

model::Imagen miniatura_de_contenido(const morvex_tiles::AlmacenEnMemoria& almacen, const model::Digest& hash,
                                     std::uint32_t ancho, std::uint32_t alto) {
  if (auto v = almacen.vista(hash)) return miniatura(*v);
  if (auto b = almacen.obtener(hash); b && b->size() >= std::uint64_t{ancho} * alto * 4)
    if (auto bv = platform::codecs::BufferView::over(*b, ancho, alto, 4)) return miniatura(*bv);
  return nullptr;
}

model::Imagen miniatura_de_mascara(const morvex_tiles::AlmacenEnMemoria& almacen, const model::Digest& hash,
                                   std::uint32_t ancho, std::uint32_t alto) {
  if (auto v = almacen.vista_mascara(hash)) return miniatura(*v);
  if (auto b = almacen.obtener(hash); b && b->size() == std::uint64_t{ancho} * alto)
    if (auto bv = platform::codecs::BufferView::over(*b, ancho, alto, 1)) return miniatura(*bv);
  return nullptr;
}

namespace {

// The thumbnails last made here, by buffer and canvas size, which are all a thumbnail depends
// on: an undo or redo brings back a buffer whose thumbnail was just dropped (remade, 2 ms a
// layer of 12 MP, in the frame after the step).
class Recientes {
 public:
  void guardar(const model::Digest& hash, std::uint32_t w, std::uint32_t h, const model::Imagen& img) {
    const std::lock_guard g(m_);
    e_.push_back({hash, w, h, img});
    if (e_.size() > kCuantas) e_.erase(e_.begin());
  }
  // A hit becomes the newest again.
  model::Imagen buscar(const model::Digest& hash, std::uint32_t w, std::uint32_t h) {
    const std::lock_guard g(m_);
    for (auto it = e_.begin(); it != e_.end(); ++it)
      if (it->hash == hash && it->w == w && it->h == h) {
        Entrada x = std::move(*it);
        e_.erase(it);
        e_.push_back(std::move(x));
        return e_.back().img;
      }
    return nullptr;
  }

 private:
  static constexpr std::size_t kCuantas = 8;
  struct Entrada {
    model::Digest hash;
    std::uint32_t w, h;
    model::Imagen img;
  };
  std::mutex m_;
  std::vector<Entrada> e_;
};

Recientes& recientes() {
  static Recientes r;
  return r;
}

}  // namespace

void sincronizar_miniaturas(const Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen,
                            model::Miniaturas& miniaturas, model::Miniaturas& miniaturas_mascara,
                            const model::HashesPendientes* pendientes) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  const auto pendiente = [&](const model::Digest& d) { return pendientes && pendientes->contains(d); };

  std::set<model::Digest> contenidos;
  for (const auto& c : lienzo.capas) contenidos.insert(c.hash);
  std::erase_if(miniaturas, [&](const auto& e) { return !contenidos.contains(e.first); });
  for (const auto& c : lienzo.capas) {
    if (miniaturas.contains(c.hash) || pendiente(c.hash)) continue;
    if (auto t = recientes().buscar(c.hash, w, h)) {
      miniaturas.emplace(c.hash, std::move(t));
    } else if (auto n = miniatura_de_contenido(almacen, c.hash, w, h)) {
      recientes().guardar(c.hash, w, h, n);
      miniaturas.emplace(c.hash, std::move(n));
    }
  }

  std::set<model::Digest> mascaras;
  for (const auto& c : lienzo.capas)
    if (c.mascara) mascaras.insert(*c.mascara);
  std::erase_if(miniaturas_mascara, [&](const auto& e) { return !mascaras.contains(e.first); });
  for (const auto& hash : mascaras) {
    if (miniaturas_mascara.contains(hash) || pendiente(hash)) continue;
    if (auto t = miniatura_de_mascara(almacen, hash, w, h)) miniaturas_mascara.emplace(hash, std::move(t));
  }
}

}  // namespace morvex::compose
