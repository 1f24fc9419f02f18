/*
 * Records canvas edits and restores earlier canvases. The insert, mask, content, origin and resize
 * helpers build one payload and pass it to `mandar`; batch deletion calls the history directly but
 * handles a refusal the same way. Undo and redo replace the whole canvas instead, after which the
 * active layer may need `ajustar_seleccion_tras_restaurar`. Staleness is spread by ordinary
 * commands, so it is recorded in the history like other edits.
 */
#include "historial.hpp"

#include <utility>
#include <vector>

namespace morvex::historial {

namespace {

using morvex_core::Frescura;
using morvex_core::OrigenCapa;

// The origin with its freshness set to stale; none for a layer of its own.
std::optional<OrigenCapa> como_stale(const OrigenCapa& o) {
  if (!model::frescura_de(o)) return std::nullopt;
  // The change is made on a copy because the original belongs to the live canvas, which should
  // change only through a command.
  OrigenCapa copia = o;
  *model::frescura_de(copia) = Frescura::Stale;
  return copia;
}

bool es_fresca_calculada(const OrigenCapa& o) {
  const auto* f = model::frescura_de(o);
  return f && *f == Frescura::Fresca;
}

}  // namespace

bool mandar(model::Model& m, Carga carga) {
  // Read before the call: a step that was already open may hold earlier edits and must survive a
  // refusal.
  const bool abierto = m.pasos.abierto.has_value();
  auto r = m.pasos.mandar(m.lienzo, morvex_core::Comando::nuevo(std::move(carga)));
  if (r) return true;
  // The history opens the step before it tries the command; a refusal that opened it leaves
  // nothing in it, and closing it later (or undoing) would record an empty step.
  if (!abierto) m.pasos.abierto.reset();
  m.estado = "comando rechazado: " + r.error().mensaje();
  m.rechazo_en_update = true;
  return false;
}

bool eliminar_capas(model::Model& m, std::span<const model::Id> ids) {
  const bool abierto = m.pasos.abierto.has_value();
  auto r = m.pasos.eliminar(m.lienzo, ids);
  if (r) return true;
  if (!abierto) m.pasos.abierto.reset();
  m.estado = "comando rechazado: " + r.error().mensaje();
  m.rechazo_en_update = true;
  return false;
}

bool insertar_capa(model::Model& m, Capa capa, std::size_t indice) {
  return mandar(m, Carga::InsertarCapa{std::move(capa), indice});
}

bool insertar_encima_de(model::Model& m, Capa capa, const model::Id& referencia) {
  const auto i = model::indice_de(m.lienzo, referencia);
  // A reference at index 2 puts the new layer at 3, moving the former 3 up.
  const std::size_t destino = i ? *i + 1 : m.lienzo.capas.size();
  return insertar_capa(m, std::move(capa), destino);
}

bool insertar_encima_de_la_seleccionada(model::Model& m, Capa capa) {
  if (!m.capa_activa) return insertar_capa(m, std::move(capa), m.lienzo.capas.size());
  const model::Id ref = *m.capa_activa;
  return insertar_encima_de(m, std::move(capa), ref);
}

bool poner_mascara(model::Model& m, const model::Id& capa, const std::optional<model::Digest>& mascara) {
  if (mascara) return mandar(m, Carga::PonerMascara{capa, *mascara});
  return mandar(m, Carga::QuitarMascara{capa});
}

bool escribir_contenido(model::Model& m, const model::Id& capa, const model::Digest& hash) {
  return mandar(m, Carga::ReemplazarContenido{capa, hash});
}

bool cambiar_origen(model::Model& m, const model::Id& capa, OrigenCapa origen) {
  return mandar(m, Carga::CambiarOrigen{capa, std::move(origen)});
}

bool redimensionar_lienzo(model::Model& m, std::uint32_t ancho, std::uint32_t alto) {
  return mandar(m, Carga::RedimensionarLienzo{ancho, alto});
}

void pushear_snapshot(model::Model& m, std::optional<morvex_core::ClaveFusion> clave) {
  m.pasos.cerrar(std::move(clave));
}

bool aplicar_undo(model::Model& m) {
  auto l = m.pasos.deshacer();
  if (!l) return false;
  // The active id is left as it was, so it may name a layer that the restored canvas lacks.
  m.lienzo = std::move(*l);
  return true;
}

bool aplicar_redo(model::Model& m) {
  auto l = m.pasos.rehacer();
  if (!l) return false;
  m.lienzo = std::move(*l);
  return true;
}

void ajustar_seleccion_tras_restaurar(model::Model& m) {
  if (model::capa_activa(m)) return;
  if (m.lienzo.capas.empty())
    m.capa_activa.reset();
  else
    m.capa_activa = m.lienzo.capas.back().id;
}

bool marcar_stale(model::Model& m, const model::Id& capa) {
  bool aplicado = false;
  if (const auto* c = m.lienzo.capa(capa))
    if (auto o = como_stale(c->origen)) aplicado = cambiar_origen(m, capa, std::move(*o));
  // Runs whether or not the layer's own command was applied, so dependants are reached even from a
  // layer that has no freshness.
  propagar_stale(m, capa);
  return aplicado;
}

void propagar_stale(model::Model& m, const model::Id& capa) {
  // Gathered first and applied after: `cambiar_origen` changes the canvas that the graph and the
  // layer pointers were read from.
  std::vector<std::pair<model::Id, OrigenCapa>> marcar;
  {
    const auto grafo = m.lienzo.grafo();
    const model::Id semilla[] = {capa};
    for (const auto& id : grafo.dirty_cone(semilla)) {
      if (id == capa) continue;
      const auto* c = m.lienzo.capa(id);
      // Layers already stale are skipped, as a command for them would change nothing, but the rest
      // of the cone is still examined.
      if (!c || !es_fresca_calculada(c->origen)) continue;
      marcar.emplace_back(id, *como_stale(c->origen));
    }
  }
  for (auto& [id, origen] : marcar) cambiar_origen(m, id, std::move(origen));
}

}  // namespace morvex::historial
