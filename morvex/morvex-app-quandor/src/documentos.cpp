#include "documentos.hpp"

#include <utility>

#include "compose.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::documentos {

namespace {

constexpr std::size_t kCapacidadHistorial = 64;

morvex_core::Lienzo lienzo_vacio() {
  morvex_core::Lienzo l;
  l.ancho = 1;
  l.alto = 1;
  return l;
}

// Every pointer gesture, field edit and free transform of the document being left: they name
// layers and buffers of that document only.
void terminar_interacciones(model::Model& m) {
  m.overlay_seleccion.reset();
  m.arrastre_marco.reset();
  m.mover_seleccion.reset();
  m.trazo.reset();
  m.lazo.reset();
  m.lazo_poligonal.reset();
  m.degradado.reset();
  m.edicion_texto.reset();
  m.renombrar.reset();
  m.capa_pluma.reset();
  m.pluma_nodo.reset();
  m.pluma_asa.reset();
  m.pluma_vista.reset();
  m.curva_punto.reset();
  m.transformacion.fase = model::FaseTransform::Ninguna;
}

}  // namespace

model::EstadoDoc estado_nuevo(morvex_core::Lienzo lienzo, morvex_tiles::AlmacenEnMemoria almacen,
                              std::optional<model::Id> activa) {
  model::EstadoDoc e;
  e.pasos = morvex_core::Pasos::nuevo(lienzo, kCapacidadHistorial);
  e.lienzo = std::move(lienzo);
  e.almacen = std::move(almacen);
  e.capa_activa = activa;
  return e;
}

void estibar(model::Model& m) {
  if (m.doc_activo >= m.docs.size()) return;
  // Whatever an arm left open (typed text, a curve or pen drag) becomes one step of this
  // document, and no later close in it merges across the switch.
  if (m.pasos.abierto) m.pasos.cerrar(std::nullopt);
  m.pasos.ultima_clave.reset();
  model::EstadoDoc e;
  e.lienzo = std::exchange(m.lienzo, lienzo_vacio());
  e.almacen = std::exchange(m.almacen, morvex_tiles::AlmacenEnMemoria{});
  e.pasos = std::exchange(m.pasos, morvex_core::Pasos::nuevo(lienzo_vacio(), kCapacidadHistorial));
  e.grupos_plegados = std::exchange(m.grupos_plegados, {});
  e.seleccion = m.seleccion;
  e.zoom = m.zoom;
  e.pan = m.pan;
  e.capa_activa = m.capa_activa;
  e.mascara_seleccion = m.mascara_seleccion;
  e.mostrado = compose::guardar_composicion(m);
  m.cache.acumulado_bajo.reset();
  m.docs[m.doc_activo].estado = std::move(e);
}

void zarpar(model::Model& m, std::size_t i) {
  if (i >= m.docs.size() || !m.docs[i].estado) return;
  model::EstadoDoc e = std::move(*m.docs[i].estado);
  m.docs[i].estado.reset();
  m.lienzo = std::move(e.lienzo);
  m.almacen = std::move(e.almacen);
  m.pasos = std::move(e.pasos);
  m.grupos_plegados = std::move(e.grupos_plegados);
  m.capa_activa = e.capa_activa;
  m.zoom = e.zoom;
  m.pan = e.pan;
  m.seleccion = e.seleccion;
  m.mascara_seleccion = e.mascara_seleccion;
  m.doc_activo = i;
  terminar_interacciones(m);
  // A mask selection comes back with its tint: without it the selection would act unseen.
  ops::seleccion::sincronizar_overlay_seleccion(m);
  if (e.mostrado) {
    // What the document showed when it was left comes back while its canvas is still that;
    // thumbnails are keyed by content, so its own are good whatever happens next.
    for (const auto& [hash, img] : e.mostrado->miniaturas) m.miniaturas.try_emplace(hash, img);
    for (const auto& [hash, img] : e.mostrado->miniaturas_mascara) m.miniaturas_mascara.try_emplace(hash, img);
    compose::sincronizar_thumbs(m);
    compose::actualizar(m, compose::cambio::Retorno{std::move(*e.mostrado)});
    return;
  }
  compose::sincronizar_thumbs(m);
  compose::actualizar(m, compose::cambio::Todo{});
}

void cambiar_de_documento(model::Model& m, std::size_t i) {
  if (i == m.doc_activo || i >= m.docs.size()) return;
  estibar(m);
  zarpar(m, i);
  m.estado = "documento · " + m.docs[i].titulo;
}

void cerrar_documento(model::Model& m, std::size_t i) {
  if (i >= m.docs.size() || m.docs.size() < 2) {
    m.estado = vandu_localize::t("morvex-last-doc");
    return;
  }
  const std::string titulo = m.docs[i].titulo;
  if (i == m.doc_activo) {
    estibar(m);
    zarpar(m, i + 1 < m.docs.size() ? i + 1 : i - 1);
  }
  m.docs.erase(m.docs.begin() + static_cast<std::ptrdiff_t>(i));
  if (i < m.doc_activo) --m.doc_activo;
  m.estado = vandu_localize::t_args("morvex-closed", {{"titulo", titulo}});
}

}  // namespace morvex::documentos
