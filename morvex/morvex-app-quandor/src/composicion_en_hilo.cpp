#include "composicion_en_hilo.hpp"

#include <atomic>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "arranque.hpp"
#include "brazos.hpp"
#include "cerrojo.hpp"
#include "compose.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/recomponer.hpp"
#include "ops/exportar/exportar.hpp"
#include "segundo_plano.hpp"
#include "trabajos.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::composicion_en_hilo {

namespace {

thread_local const quandor_ui::Handle* permiso = nullptr;

trabajos::Cuenta& en_curso() {
  static trabajos::Cuenta c;
  return c;
}

std::atomic<std::uint64_t> siguiente_turno{1};

std::function<void()>& gancho() {
  static std::function<void()> f;
  return f;
}

// What the worker makes: the composite of the whole canvas and its counts, written as it is
// composed (the full pass's bytes), over the accumulators below `acumular` when asked.
// `base` (the composite shown, of the canvas's size, or none) names the series the new one
// continues: its bytes stay as they are, and the new ones go into a buffer kept aside for it when
// there is one (no pages faulted in), else a fresh one.
std::shared_ptr<model::msg::ResultadoComposicion> componer(const morvex_core::Lienzo& lienzo,
                                                           const morvex_tiles::AlmacenEnMemoria& almacen,
                                                           const std::optional<model::Id>& acumular, unsigned hilos,
                                                           model::Imagen base) {
  auto r = std::make_shared<model::msg::ResultadoComposicion>();
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  const morvex_render::Reparto reparto{hilos, 0};
  try {
    if (acumular)
      if (auto nuevo = morvex_render::AcumuladoBajo::nuevo(lienzo, almacen, *acumular, reparto); nuevo && *nuevo)
        r->acumulado = std::make_shared<const morvex_render::AcumuladoBajo>(std::move(**nuevo));
    const morvex_core::CajaPx todo{0, 0, w, h};
    bool hecho = false;
    const auto escribir = [&](std::vector<std::uint8_t>& px) {
      px.resize(std::size_t{w} * h * 4);
      platform::codecs::RgbaImage img{w, h, std::move(px)};
      hecho = r->acumulado ? r->acumulado->componer_en(lienzo, almacen, img, reparto, &r->histograma).has_value()
                           : morvex_render::componer_areas(lienzo, almacen, std::span(&todo, 1), img, reparto, nullptr,
                                                           &r->histograma)
                                 .has_value();
      px = std::move(img.pixels);
    };
    model::Imagen img;
    // The level of its halvings the shown composite was last drawn from.
    const int nivel = base ? base->last_level_drawn() : 0;
    if (base && base->width() == w && base->height() == h) {
      // Without a buffer kept aside the rewrite takes a fresh one: its pages faulted in on the
      // split's threads first, not one by one as it is cleared.
      if (platform::scene::ImageData::released_bytes() != std::size_t{w} * h * 4)
        morvex_render::tocar_en_paralelo(std::size_t{w} * h * 4, reparto);
      img = platform::scene::ImageData::rewrite(std::move(base), escribir);
    } else {
      base = nullptr;
      morvex_render::tocar_en_paralelo(std::size_t{w} * h * 4, reparto);
      std::vector<std::uint8_t> px;
      escribir(px);
      if (hecho) img = model::imagen_de(w, h, std::move(px));
    }
    // The new one is drawn from it too: made here, not by the window's thread as it lands.
    if (hecho) platform::scene::ImageData::prepare_level(img, nivel);
    if (hecho) r->compuesto = std::move(img);
  } catch (const std::bad_alloc&) {
    r->compuesto = nullptr;
  }
  if (!r->compuesto) r->acumulado.reset();
  return r;
}

}  // namespace

Permiso::Permiso(const quandor_ui::Handle* h) : antes_(std::exchange(permiso, h)) {}
Permiso::~Permiso() { permiso = antes_; }

bool lanzar(model::Model& m, const std::optional<model::Id>& acumular) {
  const quandor_ui::Handle* h = permiso;
  if (!h || h->kind() == quandor_ui::Handle::Kind::Inert) return false;
  const std::uint64_t pixeles = std::uint64_t{m.lienzo.ancho} * m.lienzo.alto;
  if (pixeles * m.lienzo.capas.size() < kPixelesEnHilo || pixeles > kLienzoEnHilo) return false;
  if (m.regeneracion && segundo_plano::hay_stale(m.lienzo)) return false;
  const std::uint64_t turno = siguiente_turno.fetch_add(1);
  m.composicion = model::Model::ComposicionEnCurso{turno, m.lienzo, std::nullopt};
  // The layers panel shows the edit's thumbnails at once; the canvas waits for the worker.
  compose::sincronizar_thumbs(m);
  h->spawn([turno, lienzo = m.lienzo, almacen = exportar::almacen_del_lienzo(m), acumular, hilos = m.hilos_pintura,
            base = m.compuesto,
            vivo = en_curso().turno()]() mutable -> quandor_ui::Msg {
    // At the window's own priority: the user waits for this picture, and below it a loaded
    // machine's other work would go first.
    cerrojo::esperar(gancho(), "MORVEX_CERROJO_COMPOSICION");
    auto r = componer(lienzo, almacen, acumular, hilos, std::move(base));
    // What it read goes before the answer, not as the window takes it.
    morvex_tiles::AlmacenEnMemoria suelto = std::move(almacen);
    return model::Msg(model::msg::ComposicionLista{turno, std::move(r)});
  });
  return true;
}

bool lanzar_edicion(model::Model& m, std::function<Edicion()> pixeles, Edicion de_nuevo) {
  const quandor_ui::Handle* h = permiso;
  if (!h || h->kind() == quandor_ui::Handle::Kind::Inert) return false;
  if (std::uint64_t{m.lienzo.ancho} * m.lienzo.alto > kLienzoEnHilo) return false;
  const std::uint64_t turno = siguiente_turno.fetch_add(1);
  m.composicion = model::Model::ComposicionEnCurso{turno, m.lienzo, std::nullopt};
  h->spawn([turno, pixeles = std::move(pixeles), de_nuevo = std::move(de_nuevo),
            vivo = en_curso().turno()]() mutable -> quandor_ui::Msg {
    cerrojo::esperar(gancho(), "MORVEX_CERROJO_COMPOSICION");
    auto r = std::make_shared<model::msg::ResultadoComposicion>();
    try {
      r->edicion = pixeles();
    } catch (const std::bad_alloc&) {
      r->edicion = nullptr;
    }
    if (!r->edicion)
      r->edicion = [](model::Model& m) {
        brazos::decir(m, vandu_localize::t_args("morvex-ops-error", {{"err", "sin memoria"}}));
        return false;
      };
    // What it read goes here, not as the window takes the answer.
    pixeles = nullptr;
    r->de_nuevo = std::move(de_nuevo);
    return model::Msg(model::msg::ComposicionLista{turno, std::move(r)});
  });
  return true;
}

bool espera(const model::Model& m, std::size_t caso) {
  if (!m.composicion && (!m.en_espera || m.en_espera->mensajes.empty())) return false;
  return !arranque::atendido_durante_carga(caso);
}

void poner_en_espera(model::Model& m, model::Msg&& mensaje) {
  if (!m.en_espera) m.en_espera = std::make_shared<model::MensajesEnEspera>();
  m.en_espera->mensajes.push_back(std::move(mensaje));
}

std::optional<model::Msg> siguiente(model::Model& m) {
  if (m.composicion || !m.en_espera || m.en_espera->mensajes.empty()) return std::nullopt;
  model::Msg x = std::move(m.en_espera->mensajes.front());
  m.en_espera->mensajes.pop_front();
  return x;
}

bool seguir_despues(const model::Model& m, const quandor_ui::Handle& h) {
  if (h.kind() == quandor_ui::Handle::Kind::Inert) return false;
  // Turn 0 is no composition's: its arm takes nothing, and the waiting messages run after it.
  if (!m.composicion && m.en_espera && !m.en_espera->mensajes.empty())
    h.despachar(model::Msg(model::msg::ComposicionLista{0, nullptr}));
  return true;
}

model::Model recibir(model::Model&& m, model::msg::ComposicionLista&& r) {
  if (r.turno == 0) {
    if (r.resultado && r.resultado->al_llegar) r.resultado->al_llegar(m);
    return std::move(m);
  }
  if (!m.composicion || m.composicion->turno != r.turno || !r.resultado) return std::move(m);
  const std::shared_ptr<model::msg::ResultadoComposicion> res = std::move(r.resultado);
  model::Model::ComposicionEnCurso dada = std::move(*m.composicion);
  m.composicion.reset();
  if (res->de_nuevo) {
    const Edicion& edicion = m.lienzo == dada.lienzo ? res->edicion : res->de_nuevo;
    if (edicion(m)) brazos::cerrar(m);
    return std::move(m);
  }
  if (!(m.lienzo == dada.lienzo)) {
    // The canvas changed meanwhile: composed again from what it is now.
    compose::actualizar(m, compose::cambio::Todo{});
    return std::move(m);
  }
  if (!res->compuesto) {
    // The worker could not: the full pass in place says why, as it would have without it.
    const Permiso en_sitio(nullptr);
    compose::actualizar(m, compose::cambio::Todo{});
    return std::move(m);
  }
  compose::tomar_compuesto(m, std::move(res->compuesto), res->histograma, std::move(res->acumulado),
                           std::move(dada.otra_cara));
  return std::move(m);
}

void esperar() { en_curso().esperar(); }

void al_componer(std::function<void()> f) { gancho() = std::move(f); }

}  // namespace morvex::composicion_en_hilo
