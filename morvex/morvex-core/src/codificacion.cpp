/*
 * Gives each listed document type its `escribir` and `leer` pair, both thin wrappers that run the
 * shared field lists through a visitor made for that one call.
 */
#include "morvex_core/codificacion.hpp"

#include "campos_documento.hpp"


namespace morvex_core::codificacion {

namespace {
template <class T>
void escribir_con_campos(Writer& w, const T& v) {
  compacto::Escritor e(w);
  e(v);
}
// Fills `v` in place, so after a failure it may be partly overwritten and the result has to be
// checked first.
template <class T>
Leido leer_con_campos(Reader& r, T& v) {
  compacto::Lector l(r);
  l(v);
  return l.resultado();
}
}  // namespace

// Makes ordinary functions of the templates, so callers can link to them without including the
// field lists.
#define MVX_CODIFICACION(Tipo)                                              \
  void escribir(Writer& w, const Tipo& v) { escribir_con_campos(w, v); } \
  Leido leer(Reader& r, Tipo& v) { return leer_con_campos(r, v); }

MVX_CODIFICACION(ComandoPath)
MVX_CODIFICACION(Gradiente)
MVX_CODIFICACION(EstiloTrazo)
MVX_CODIFICACION(ParamsVector)
MVX_CODIFICACION(ParamsTexto)
MVX_CODIFICACION(filtro::Entrada)
MVX_CODIFICACION(filtro::Composicion)
MVX_CODIFICACION(filtro::MatrizColor)
MVX_CODIFICACION(filtro::Transferencia)
MVX_CODIFICACION(filtro::Luz)
MVX_CODIFICACION(filtro::Clase)
MVX_CODIFICACION(filtro::Primitiva)
MVX_CODIFICACION(filtro::Filtro)
MVX_CODIFICACION(OpLocal)
MVX_CODIFICACION(OpCompuesta)
MVX_CODIFICACION(TransformacionPixel)
MVX_CODIFICACION(OrigenCapa)
MVX_CODIFICACION(ClaseCapa)
MVX_CODIFICACION(Capa)
MVX_CODIFICACION(Lienzo)

#undef MVX_CODIFICACION

}  // namespace morvex_core::codificacion
