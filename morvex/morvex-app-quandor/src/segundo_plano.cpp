#include "segundo_plano.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <sys/resource.h>

#include "trabajos.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "quandor_ui/milestones.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::segundo_plano {

namespace {

using morvex_core::Capa;
using morvex_core::Frescura;
using morvex_core::Lienzo;

bool es_stale(const Capa& c) {
  const Frescura* f = model::frescura_de(c.origen);
  return f && *f == Frescura::Stale;
}

std::size_t cuantas_stale(const Lienzo& l) {
  std::size_t n = 0;
  for (const Capa& c : l.capas) n += es_stale(c);
  return n;
}

// The workers running, so the process waits for them once the window has gone (a detached
// thread still inside the filter engine while the process's statics are destroyed would
// crash it), and the request to stop them.
struct EnCurso {
  trabajos::Cuenta cuenta;
  std::atomic<bool> parar{false};
  std::function<void()> al_empezar;
};

EnCurso& en_curso() {
  static EnCurso e;
  return e;
}

std::atomic<std::uint64_t> siguiente_turno{1};

std::string texto_en_curso(std::size_t n) {
  return n == 1 ? std::string("regenerando 1 capa derivada…") : "regenerando " + std::to_string(n) + " capas derivadas…";
}

// The worker's whole job, on copies it owns: the pass without a provider (AI layers, which an
// imported file never has, are left to the next synchronous pass), then the composite and
// what the panels show of it, as start-up makes them.
model::msg::ResultadoRegeneracion trabajar(Lienzo lienzo, morvex_tiles::AlmacenEnMemoria almacen,
                                           model::Miniaturas miniaturas, model::Miniaturas miniaturas_mascara) {
  model::msg::ResultadoRegeneracion r;
  try {
    morvex_ops::OpcionesRegeneracion opciones;
    opciones.seguir = [] { return !en_curso().parar.load(); };
    r.hechas = compose::regenerar(lienzo, almacen, nullptr, nullptr, opciones);
    // The CPU compositor: the GPU one belongs to the UI thread, and both give the same bytes.
    const bool todas = !hay_stale(lienzo);
    r.compuesto = compose::recomponer_en_cpu(todas ? lienzo : a_la_vista(lienzo, almacen), almacen);
    r.histograma = compose::histograma_de(r.compuesto);
    compose::sincronizar_miniaturas(lienzo, almacen, miniaturas, miniaturas_mascara);
  } catch (const std::bad_alloc&) {
    // Nothing is taken from a pass that ran out of memory: the layers stay as they were.
    model::msg::ResultadoRegeneracion fallo;
    fallo.sin_memoria = true;
    return fallo;
  }
  r.lienzo = std::move(lienzo);
  r.almacen = std::move(almacen);
  r.miniaturas = std::move(miniaturas);
  r.miniaturas_mascara = std::move(miniaturas_mascara);
  return r;
}

}  // namespace

bool hay_stale(const Lienzo& lienzo) { return cuantas_stale(lienzo) > 0; }

Lienzo a_la_vista(const Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen) {
  Lienzo l = lienzo;
  for (Capa& c : l.capas)
    if (es_stale(c) && !almacen.mosaico(c.hash) && !almacen.obtener(c.hash)) c.visible = false;
  return l;
}

bool lanzar(model::Model& m, const quandor_ui::Handle& h, bool desde_inicio) {
  const std::size_t n = cuantas_stale(m.lienzo);
  if (n == 0 || h.kind() == quandor_ui::Handle::Kind::Inert) return false;
  const std::uint64_t turno = siguiente_turno.fetch_add(1);
  m.regeneracion = model::Model::RegeneracionEnCurso{turno,          m.lienzo,           desde_inicio, n,
                                                     m.estado,       m.pasos.pasos.size(), m.pasos.cursor};
  m.estado = texto_en_curso(n);
  h.spawn([turno, lienzo = m.lienzo, almacen = m.almacen, miniaturas = m.miniaturas,
           miniaturas_mascara = m.miniaturas_mascara, vivo = en_curso().cuenta.turno()]() mutable -> quandor_ui::Msg {
    // Below the UI thread (on Linux the niceness is the thread's, and the threads it starts for
    // tiles and blurs inherit it): the window draws and answers first.
    (void)setpriority(PRIO_PROCESS, 0, 10);
    if (const auto& f = en_curso().al_empezar) f();
    auto r = std::make_shared<const model::msg::ResultadoRegeneracion>(
        trabajar(std::move(lienzo), std::move(almacen), std::move(miniaturas), std::move(miniaturas_mascara)));
    return model::Msg(model::msg::RegeneracionLista{turno, std::move(r)});
  });
  return true;
}

model::Model recibir(model::Model&& m, model::msg::RegeneracionLista&& r, quandor_ui::Handle& h) {
  if (!m.regeneracion || m.regeneracion->turno != r.turno || !r.resultado) return std::move(m);
  quandor_ui::eventloop::timing_hito("regeneracion:lista");
  const model::Model::RegeneracionEnCurso corrida = std::move(*m.regeneracion);
  m.regeneracion.reset();
  if (!(m.lienzo == corrida.lienzo)) {
    // The document changed meanwhile: its stale layers are made again from what it is now.
    if (!lanzar(m, h, false)) compose::actualizar(m, compose::cambio::Todo{});
    return std::move(m);
  }
  const model::msg::ResultadoRegeneracion& res = *r.resultado;
  if (res.sin_memoria) {
    m.estado = vandu_localize::t_args("morvex-ops-error", {{"err", "sin memoria para regenerar las capas derivadas"}});
    return std::move(m);
  }
  // The new buffers join the document's store by their tiles; a buffer the worker's store
  // kept only whole (untiled) is stored here as bytes.
  for (const auto& h2 : res.lienzo.hashes())
    if (!m.almacen.adoptar(res.almacen, h2))
      if (const auto b = res.almacen.obtener(h2)) m.almacen.insertar(std::vector<std::uint8_t>(b->begin(), b->end()));
  const bool base = corrida.desde_inicio && !m.pasos.abierto && m.pasos.pasos.size() == corrida.pasos &&
                    m.pasos.cursor == corrida.cursor;
  if (base) {
    // As start-up regenerating before the history's base: undo never goes back to stale layers.
    m.lienzo = res.lienzo;
    m.pasos = morvex_core::Pasos::nuevo(m.lienzo, m.pasos.limite);
  } else if (res.hechas) {
    for (const Capa& c : *res.hechas) {
      historial::escribir_contenido(m, c.id, c.hash);
      historial::cambiar_origen(m, c.id, c.origen);
    }
    historial::pushear_snapshot(m, std::nullopt);
  }
  if (!res.hechas)
    m.estado = vandu_localize::t_args("morvex-ops-error", {{"err", res.hechas.error().mensaje()}});
  else if (base)
    m.estado = corrida.estado_previo;  // start-up's own status, as when it regenerated in place
  else if (!m.rechazo_en_update)
    m.estado = res.hechas->empty() ? std::string("listo") : "regeneradas " + std::to_string(res.hechas->size());
  m.cache.compuesto_cpu.reset();
  m.cache.acumulado_bajo.reset();
  m.compuesto = res.compuesto;
  m.histograma = res.histograma;
  m.miniaturas = res.miniaturas;
  m.miniaturas_mascara = res.miniaturas_mascara;
  if (!m.compuesto) m.estado = vandu_localize::t("morvex-compositor-error");
  return std::move(m);
}

void esperar() {
  EnCurso& e = en_curso();
  e.parar = true;
  e.cuenta.esperar();
  e.parar = false;
}

void al_empezar(std::function<void()> f) { en_curso().al_empezar = std::move(f); }

}  // namespace morvex::segundo_plano
