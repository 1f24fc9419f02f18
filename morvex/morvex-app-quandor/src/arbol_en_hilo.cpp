#include "arbol_en_hilo.hpp"

#include <sys/resource.h>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "composicion_en_hilo.hpp"
#include "platform/hash_tree.hpp"
#include "trabajos.hpp"

namespace morvex::arbol_en_hilo {

namespace {

trabajos::Cuenta& en_curso() {
  static trabajos::Cuenta c;
  return c;
}

// The buffer whose tree a worker made last, until its answer lands (only this thread reads it).
std::optional<model::Digest>& en_vuelo() {
  static std::optional<model::Digest> h;
  return h;
}

bool pinta(model::Herramienta h) {
  using H = model::Herramienta;
  return h == H::Pincel || h == H::Borrador || h == H::Clonar || h == H::Sanar || h == H::Balde || h == H::Degrade;
}

}  // namespace

void preparar(const model::Model& m, const quandor_ui::Handle& h) {
  if (h.kind() == quandor_ui::Handle::Kind::Inert || en_curso().en_curso() > 0 || !pinta(m.herramienta)) return;
  const morvex_core::Capa* capa = model::capa_activa(m);
  if (!capa) return;
  const bool mascara = m.editando_mascara && capa->mascara.has_value();
  if (!mascara && !std::holds_alternative<morvex_core::OrigenCapa::Propia>(capa->origen)) return;
  const model::Digest hash = mascara ? *capa->mascara : capa->hash;
  const std::uint64_t esperado = std::uint64_t{m.lienzo.ancho} * m.lienzo.alto * (mascara ? 1 : 4);
  const auto largo = m.almacen.largo(hash);
  // A buffer held whole is edited in place, its tree made with its whole copy.
  if (!largo || *largo != esperado || esperado < morvex_tiles::AlmacenEnMemoria::kBytesArbol ||
      m.almacen.tiene_arbol(hash) || m.almacen.materializados().contains(hash))
    return;
  // Its answer is on its way.
  if (en_vuelo() == hash) return;
  auto copia = std::make_shared<morvex_tiles::AlmacenEnMemoria>();
  copia->preparar(m.lienzo, {});
  if (!copia->adoptar(m.almacen, hash)) return;
  en_vuelo() = hash;
  h.spawn([hash, copia = std::move(copia), hilos = m.hilos_pintura, vivo = en_curso().turno()]() mutable -> quandor_ui::Msg {
    // Below the window's thread, as the compositions are.
    (void)setpriority(PRIO_PROCESS, 0, 10);
    std::shared_ptr<platform::hash::TreeHash> arbol;
    try {
      if (const auto bytes = copia->traer(hash))
        arbol = std::make_shared<platform::hash::TreeHash>(platform::hash::TreeHash::of(*bytes, hilos));
    } catch (const std::bad_alloc&) {
      arbol.reset();
    }
    // The layer's whole copy goes here, not as the window takes the answer.
    copia.reset();
    auto r = std::make_shared<model::msg::ResultadoComposicion>();
    r->al_llegar = [hash, arbol = std::move(arbol)](model::Model& m) {
      if (en_vuelo() == hash) en_vuelo().reset();
      if (arbol) (void)m.almacen.tomar_arbol(hash, std::move(*arbol));
    };
    return model::Msg(model::msg::ComposicionLista{0, std::move(r)});
  });
}

void esperar() { en_curso().esperar(); }

}  // namespace morvex::arbol_en_hilo
