#include "ops/lienzo/giro.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>


#include "cerrojo.hpp"
#include "brazos.hpp"
#include "ops/exportar/exportar.hpp"
#include "ops/seleccion/objetivo.hpp"
#include "trabajos.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::lienzo::giro {

namespace {

// The turns running, so that closing the window waits for them as it waits for the exports.
trabajos::Cuenta& en_curso() {
  static trabajos::Cuenta c;
  return c;
}

std::atomic<std::uint64_t> siguiente_turno{1};

// The pixels a turn moves: every layer's at the canvas's size.
std::uint64_t pixeles_del_giro(const model::Model& m) {
  return std::uint64_t{m.lienzo.ancho} * m.lienzo.alto * m.lienzo.capas.size();
}

std::function<void()>& gancho() {
  static std::function<void()> f;
  return f;
}

void esperar_cerrojo() { cerrojo::esperar(gancho(), "MORVEX_CERROJO_GIRO"); }

// What the worker reads: the canvas's buffers and the selection's mask, by their tiles.
morvex_tiles::AlmacenEnMemoria lo_que_gira(const model::Model& m) {
  morvex_tiles::AlmacenEnMemoria c = exportar::almacen_del_lienzo(m);
  if (const auto& h = m.mascara_seleccion; h && !c.adoptar(m.almacen, *h))
    if (const auto b = m.almacen.obtener(*h)) (void)c.insertar(std::vector<std::uint8_t>(b->begin(), b->end()));
  return c;
}

void lanzar(model::Model& m, bool horario, const quandor_ui::Handle& h) {
  const std::uint64_t turno = siguiente_turno.fetch_add(1);
  // The kept composite is shared with the worker, never copied: while the worker holds it, the
  // next composite cannot be made out of its bytes.
  const model::Imagen compuesto = seleccion::compuesto_rehacible(m) ? m.compuesto : nullptr;
  m.giro = model::Model::GiroEnCurso{turno, m.lienzo, horario};
  brazos::decir(m, texto_en_curso(horario));
  h.spawn([turno, lienzo = m.lienzo, almacen = lo_que_gira(m), compuesto = compuesto,
           en_baldosas = m.almacen.tamano_lienzo().has_value(), horario, mascara = m.mascara_seleccion,
           vivo = en_curso().turno()]() mutable -> quandor_ui::Msg {
    esperar_cerrojo();
    auto r = std::make_shared<model::msg::ResultadoGiro>();
    try {
      r->giro = preparar_giro(lienzo, almacen, compuesto, en_baldosas, horario, mascara);
    } catch (const std::bad_alloc&) {
      r->giro = Giro{};
      r->sin_memoria = true;
    }
    compuesto = nullptr;
    return model::Msg(model::msg::GiroListo{turno, std::move(r)});
  });
}

}  // namespace

std::string texto_en_curso(bool horario) {
  return std::string("rotando el lienzo ") + (horario ? "+90" : "-90") + "°…";
}

model::Model rotar(model::Model&& m, bool horario, const quandor_ui::Handle& h) {
  if (h.kind() == quandor_ui::Handle::Kind::Inert || !hay_que_rotar(m) || pixeles_del_giro(m) < kPixelesEnHilo)
    return brazos::cerrar_si(std::move(m), rotar_lienzo(m, horario));
  lanzar(m, horario, h);
  return std::move(m);
}

model::Model recibir(model::Model&& m, model::msg::GiroListo&& r, const quandor_ui::Handle& h) {
  if (!m.giro || m.giro->turno != r.turno || !r.resultado) return std::move(m);
  const std::shared_ptr<model::msg::ResultadoGiro> res = std::move(r.resultado);
  const model::Model::GiroEnCurso giro = std::move(*m.giro);
  m.giro.reset();
  if (!(m.lienzo == giro.lienzo)) {
    // The canvas changed meanwhile: the turn is made again from what it is now.
    return rotar(std::move(m), giro.horario, h);
  }
  if (res->sin_memoria) {
    brazos::decir(m, vandu_localize::t_args("morvex-ops-error", {{"err", "sin memoria para rotar el lienzo"}}));
    return std::move(m);
  }
  aplicar_giro(m, std::move(res->giro));
  res->giro = Giro{};
  return brazos::cerrar_si(std::move(m), true);
}

void esperar() { en_curso().esperar(); }

void al_girar(std::function<void()> f) { gancho() = std::move(f); }

}  // namespace morvex::ops::lienzo::giro
