#pragma once
// The wire layout of every document record: the number of cases of each enumeration and the
// fields of each record in wire order. Read by the compact writer and reader alike.
#include "campos.hpp"
#include "morvex_core/capa.hpp"
#include "morvex_core/filtro.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_core/vector.hpp"

namespace morvex_core::compacto {

template <>
inline constexpr std::uint32_t kCasos<ModoFusion> = kModosFusion;
template <>
inline constexpr std::uint32_t kCasos<OpBooleano> = 3;
template <>
inline constexpr std::uint32_t kCasos<Frescura> = 2;
template <>
inline constexpr std::uint32_t kCasos<ReglaRelleno> = 2;
template <>
inline constexpr std::uint32_t kCasos<CapTrazo> = 3;
template <>
inline constexpr std::uint32_t kCasos<JoinTrazo> = 3;
template <>
inline constexpr std::uint32_t kCasos<ExtensionGradiente> = 3;
template <>
inline constexpr std::uint32_t kCasos<filtro::Mezcla> = 16;
template <>
inline constexpr std::uint32_t kCasos<filtro::Borde> = 3;
template <>
inline constexpr std::uint32_t kCasos<filtro::Canal> = 4;

template <>
inline constexpr std::size_t kMinBytes<Parada> = 8;
template <>
inline constexpr std::size_t kMinBytes<PuntoCurva> = 8;
// id, name, hash, mode, opacity, mask tag, visible, origin, kind, parent tag, clipping
template <>
inline constexpr std::size_t kMinBytes<Capa> = 17 + 1 + 32 + 1 + 4 + 1 + 1 + 1 + 1 + 1 + 1;

// Vector and text parameters.
MVX_CAMPOS(ComandoPath::MoverA, v.x, v.y)
MVX_CAMPOS(ComandoPath::LineaA, v.x, v.y)
MVX_CAMPOS(ComandoPath::CurvaA, v.x1, v.y1, v.x2, v.y2, v.x, v.y)
MVX_CAMPOS(Parada, v.offset, v.color)
MVX_CAMPOS(Gradiente::Lineal, v.x0, v.y0, v.x1, v.y1, v.paradas)
MVX_CAMPOS(Gradiente::Radial, v.cx, v.cy, v.radio, v.paradas)
MVX_CAMPOS(Gradiente::RadialAfin, v.cx, v.cy, v.radio, v.matriz, v.paradas)
MVX_CAMPOS(Gradiente::General, v.radial, v.x0, v.y0, v.x1, v.y1, v.radio, v.matriz, v.extension, v.paradas)
MVX_CAMPOS(EstiloTrazo, v.cap, v.join, v.guiones, v.desfase)
MVX_CAMPOS(Motivo, v.ancho, v.alto, v.matriz, v.opacidad, v.contenido)

// The stroke style, the record's last field in its first form, and what was added after it: the
// dash offset and the paints of patterns and stroke gradients. Its tag is a set of bits: 1 a
// style follows (cap, join, dashes), 4 its dash offset follows it, 2 the paints follow. Without
// an offset or those paints it is written as the first form wrote it (its option byte 0 or 1),
// so earlier encodings read unchanged and unchanged shapes keep their bytes.
template <class P>
struct ColaVector {
  P& v;

  template <class E>
  void escribir(E& e) const {
    const bool extra = v.motivo || v.gradiente_trazo || v.motivo_trazo;
    const bool desfase = v.estilo && v.estilo->desfase != 0;
    e.writer().case_index((v.estilo ? 1u : 0u) + (extra ? 2u : 0u) + (desfase ? 4u : 0u));
    if (v.estilo) e(v.estilo->cap, v.estilo->join, v.estilo->guiones);
    if (desfase) e(v.estilo->desfase);
    if (extra) e(v.motivo, v.gradiente_trazo, v.motivo_trazo);
  }

  template <class L>
  void leer(L& l) {
    // Patterns hold shapes that may hold patterns: hostile nesting is refused, not recursed.
    static thread_local int profundidad = 0;
    auto tag = l.reader().case_index(8);
    if (!tag) return l.fallar(tag.error());
    // (An offset without the style it belongs to.)
    if ((*tag & 4u) && !(*tag & 1u)) return l.fallar(Error::UnknownCase);
    v.estilo.reset();
    v.motivo.reset(), v.gradiente_trazo.reset(), v.motivo_trazo.reset();
    if (*tag & 1u) {
      EstiloTrazo& t = v.estilo.emplace();
      l(t.cap, t.join, t.guiones);
      if (*tag & 4u) l(t.desfase);
    }
    if (*tag & 2u) {
      if (profundidad >= 4) return l.fallar(Error::TooLong);
      ++profundidad;
      l(v.motivo, v.gradiente_trazo, v.motivo_trazo);
      --profundidad;
    }
  }

  // For the round-trip tests' random values: patterns nested two deep at most.
  template <class S>
  void sembrar(S& s) {
    static thread_local int profundidad = 0;
    s(v.estilo);
    v.motivo.reset(), v.gradiente_trazo.reset(), v.motivo_trazo.reset();
    if (profundidad < 2) {
      ++profundidad;
      s(v.motivo, v.gradiente_trazo, v.motivo_trazo);
      --profundidad;
    }
  }
};

template <class A, class S>
  requires std::is_same_v<std::remove_const_t<S>, ParamsVector>
void campos(A& a, S& v) {
  ColaVector<S> cola{v};
  a(v.comandos, v.relleno, v.gradiente, v.regla, v.trazo, v.ancho_trazo, cola);
}
MVX_CAMPOS(ParamsTexto, v.texto, v.tamano, v.color, v.x, v.y)

// Filters.
MVX_CAMPOS(filtro::Rectangulo, v.x, v.y, v.ancho, v.alto)
MVX_CAMPOS(filtro::Entrada::Resultado, v.nombre)
MVX_CAMPOS(filtro::Composicion::Aritmetica, v.k1, v.k2, v.k3, v.k4)
MVX_CAMPOS(filtro::MatrizColor::Valores, v.valores)
MVX_CAMPOS(filtro::MatrizColor::Saturar, v.valor)
MVX_CAMPOS(filtro::MatrizColor::RotarTono, v.grados)
MVX_CAMPOS(filtro::Transferencia::Tabla, v.valores)
MVX_CAMPOS(filtro::Transferencia::Discreta, v.valores)
MVX_CAMPOS(filtro::Transferencia::Lineal, v.pendiente, v.intercepto)
MVX_CAMPOS(filtro::Transferencia::Gamma, v.amplitud, v.exponente, v.desplazamiento)
MVX_CAMPOS(filtro::Luz::Lejana, v.azimut, v.elevacion)
MVX_CAMPOS(filtro::Luz::Punto, v.x, v.y, v.z)
MVX_CAMPOS(filtro::Luz::Foco, v.x, v.y, v.z, v.apunta_x, v.apunta_y, v.apunta_z,
           v.exponente_especular, v.angulo_limite)
MVX_CAMPOS(filtro::Clase::Desenfoque, v.entrada, v.desviacion_x, v.desviacion_y)
MVX_CAMPOS(filtro::Clase::Correr, v.entrada, v.dx, v.dy)
MVX_CAMPOS(filtro::Clase::Inundar, v.color)
MVX_CAMPOS(filtro::Clase::Embaldosar, v.entrada)
MVX_CAMPOS(filtro::Clase::Apilar, v.entradas)
MVX_CAMPOS(filtro::Clase::Mezclar, v.entrada, v.entrada2, v.modo)
MVX_CAMPOS(filtro::Clase::Componer, v.entrada, v.entrada2, v.operador)
MVX_CAMPOS(filtro::Clase::Matriz, v.entrada, v.matriz)
MVX_CAMPOS(filtro::Clase::Transferir, v.entrada, v.r, v.g, v.b, v.a)
MVX_CAMPOS(filtro::Clase::Morfologia, v.entrada, v.dilatar, v.radio_x, v.radio_y)
MVX_CAMPOS(filtro::Clase::Convolucion, v.entrada, v.orden_x, v.orden_y, v.nucleo, v.divisor,
           v.sesgo, v.objetivo_x, v.objetivo_y, v.borde, v.preservar_alfa)
MVX_CAMPOS(filtro::Clase::Desplazar, v.entrada, v.entrada2, v.escala, v.canal_x, v.canal_y)
MVX_CAMPOS(filtro::Clase::Ruido, v.frecuencia_x, v.frecuencia_y, v.octavas, v.semilla,
           v.unir_bordes, v.fractal)
MVX_CAMPOS(filtro::Clase::LuzDifusa, v.entrada, v.escala_superficie, v.constante_difusa,
           v.color, v.luz)
MVX_CAMPOS(filtro::Clase::LuzEspecular, v.entrada, v.escala_superficie, v.constante_especular,
           v.exponente_especular, v.color, v.luz)
MVX_CAMPOS(filtro::Clase::Sombra, v.entrada, v.dx, v.dy, v.desviacion_x, v.desviacion_y,
           v.color)
// Added after the first form as the last case: earlier documents never name it.
MVX_CAMPOS(filtro::Clase::Imagen, v.png)
MVX_CAMPOS(filtro::Primitiva, v.subregion, v.resultado, v.lineal, v.clase)
MVX_CAMPOS(filtro::Filtro, v.region, v.primitivas)

// Layers and canvas.
MVX_CAMPOS(PuntoCurva, v.x, v.y)
MVX_CAMPOS(OpLocal::Brillo, v.valor)
MVX_CAMPOS(OpLocal::Contraste, v.valor)
MVX_CAMPOS(OpLocal::Niveles, v.min, v.max, v.gamma)
MVX_CAMPOS(OpLocal::Blur, v.valor)
MVX_CAMPOS(OpLocal::Opacidad, v.valor)
MVX_CAMPOS(OpLocal::Saturacion, v.valor)
MVX_CAMPOS(OpLocal::Tonalidad, v.valor)
MVX_CAMPOS(OpLocal::Curvas, v.puntos)
MVX_CAMPOS(OpCompuesta::Booleano, v.op)
MVX_CAMPOS(TransformacionPixel::Local, v.op)
MVX_CAMPOS(TransformacionPixel::Ia, v.modelo, v.prompt, v.op)
MVX_CAMPOS(TransformacionPixel::IaAtestada, v.modelo, v.prompt, v.op, v.atestado)
MVX_CAMPOS(TransformacionPixel::Filtro, v.filtro)
MVX_CAMPOS(OrigenCapa::Derivada, v.madre, v.transformacion, v.frescura)
MVX_CAMPOS(OrigenCapa::Compuesta, v.madres, v.op, v.frescura)
MVX_CAMPOS(ClaseCapa::Ajuste, v.op)
MVX_CAMPOS(ClaseCapa::Texto, v.params)
MVX_CAMPOS(ClaseCapa::Vector, v.params)
MVX_CAMPOS(Capa, v.id, v.nombre, v.hash, v.modo, v.opacidad, v.mascara, v.visible, v.origen,
           v.clase, v.padre, v.clipping)
MVX_CAMPOS(Lienzo, v.ancho, v.alto, v.capas)

}  // namespace morvex_core::compacto
