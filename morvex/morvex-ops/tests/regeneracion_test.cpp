#include "morvex_ops/regeneracion.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "comun.hpp"
#include "morvex_ops/ajustes.hpp"
#include "foreign_svg_filtros/filtro.hpp"
#include "morvex_ops/ia.hpp"
#include "morvex_render/componer.hpp"
#include "pixel_drano_mock/pixel_drano_mock.hpp"

using namespace morvex_ops;
using morvex_core::Capa;
using morvex_core::Digest;
using morvex_core::Frescura;
using morvex_core::Id;
using morvex_core::OpBooleano;
using morvex_core::OpLocal;
using morvex_core::OrigenCapa;
using morvex_core::TransformacionPixel;
using pixel_drano_core::OpPixel;
using u8 = std::uint8_t;
using Bytes = std::vector<u8>;
namespace fm = morvex_core::filtro;

namespace {

constexpr std::uint32_t W = 7, H = 5;
constexpr std::size_t kBytes = std::size_t{W} * H * 4;

Id id_de(u8 n) {
  Id id{};
  id[0] = n;
  return id;
}

Bytes ruido(std::size_t n, unsigned semilla) {
  std::mt19937 rng(semilla);
  Bytes v(n);
  for (auto& b : v) b = u8(rng());
  return v;
}

std::string texto_hash(const Digest& d) {
  std::string s = "[";
  for (std::size_t i = 0; i < d.size(); ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", d[i]);
    s += (i ? ", " : "") + std::string(hex);
  }
  return s + "]";
}

const pixel_drano_mock::ProveedorMock kMock;

TransformacionPixel local(const OpLocal& op) { return TransformacionPixel::Local{op}; }
TransformacionPixel ia(const OpPixel& op) { return transformacion_ia(kMock.model_id().texto(), op); }
TransformacionPixel filtro(fm::Clase clase) {
  return TransformacionPixel::Filtro{
      fm::Filtro{{0, 0, float(W), float(H)}, {fm::Primitiva{std::nullopt, "", false, std::move(clase)}}}};
}
TransformacionPixel correr_uno() { return filtro(fm::Clase::Correr{fm::Entrada::FuenteGrafica{}, 1, 0}); }

// A W × H document whose layers get small ids of the test's choosing, so that neither the stack
// order nor the id order is the order of their dependencies. Computed layers start stale,
// showing `viejo` (all zero): a layer computed from a mother not yet redone would show it.
struct Doc {
  morvex_core::Lienzo lienzo{W, H, {}};
  morvex_tiles::AlmacenEnMemoria almacen;
  Digest viejo = almacen.insertar(Bytes(kBytes, 0));

  void original(u8 n, Bytes px) { original_con_hash(n, almacen.insertar(std::move(px))); }
  void original_con_hash(u8 n, const Digest& hash) {
    Capa c = Capa::raster("original", hash);
    c.id = id_de(n);
    lienzo.apilar(std::move(c));
  }
  void derivada(u8 n, u8 madre, TransformacionPixel t) {
    Capa c = Capa::derivada("derivada", id_de(madre), std::move(t), viejo);
    c.id = id_de(n);
    lienzo.apilar(std::move(c));
  }
  void compuesta(u8 n, std::vector<u8> madres, OpBooleano op) {
    std::vector<Id> ids;
    for (u8 m : madres) ids.push_back(id_de(m));
    Capa c = Capa::compuesta("compuesta", std::move(ids), morvex_core::OpCompuesta::Booleano{op}, viejo);
    std::get<OrigenCapa::Compuesta>(c.origen).frescura = Frescura::Stale;
    c.id = id_de(n);
    lienzo.apilar(std::move(c));
  }

  const Capa& capa(u8 n) const { return *lienzo.capa(id_de(n)); }
  Bytes pixeles(u8 n) {
    const auto b = almacen.traer(capa(n).hash);
    return b ? Bytes(b->begin(), b->end()) : Bytes{};
  }
  bool fresca(u8 n) const {
    const auto& o = capa(n).origen;
    if (const auto* d = std::get_if<OrigenCapa::Derivada>(&o)) return d->frescura == Frescura::Fresca;
    return std::get<OrigenCapa::Compuesta>(o).frescura == Frescura::Fresca;
  }
};

std::vector<Id> ids_de(const std::vector<Capa>& capas) {
  std::vector<Id> ids;
  for (const auto& c : capas) ids.push_back(c.id);
  return ids;
}

// The mock's Segmentar on a 7 × 5 image: a disc of radius 1 about (3, 2) stays, the rest is cut.
Bytes segmentado(Bytes px) {
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const int dx = int(x) - 3, dy = int(y) - 2;
      px[(y * W + x) * 4 + 3] = dx * dx + dy * dy <= 1 ? 255 : 0;
    }
  return px;
}

// Wraps the mock and keeps every call it is given.
class Grabador final : public pixel_drano_core::Proveedor {
 public:
  struct Llamada {
    OpPixel op;
    std::optional<pixel_drano_core::Imagen> entrada;
    bool operator==(const Llamada&) const = default;
  };
  mutable std::mutex cerrojo;  // calls for independent layers may come from several threads
  mutable std::vector<Llamada> llamadas;

  const pixel_drano_core::ModelId& model_id() const override { return kMock.model_id(); }
  std::expected<pixel_drano_core::Imagen, pixel_drano_core::Error> aplicar(
      const OpPixel& op, std::optional<pixel_drano_core::Imagen> entrada) const override {
    {
      const std::lock_guard lock(cerrojo);
      llamadas.push_back({op, entrada});
    }
    return kMock.aplicar(op, std::move(entrada));
  }
};

}  // namespace

// original O → invert A → filter B → AI C; compound D = C over O. Stacked top-down and with
// ids that run against the dependencies: only the dependency order gives these pixels.
TEST(RegenerarStaleConIa, AChainIsRedoneMothersFirstAndMarkedFresh) {
  constexpr u8 D = 1, C = 2, B = 3, A = 4, O = 5;
  for (const bool baldosas : {false, true}) {
    SCOPED_TRACE(baldosas ? "tiled store" : "materialised store");
    Doc d;
    d.compuesta(D, {O, C}, OpBooleano::Union);
    d.derivada(C, B, ia(OpPixel::Segmentar{"sujeto"}));
    d.derivada(B, A, correr_uno());
    d.derivada(A, O, local(OpLocal::Invertir{}));
    d.original(O, ruido(kBytes, 1));

    for (unsigned vuelta = 0; vuelta < 2; ++vuelta) {
      SCOPED_TRACE(vuelta ? "after the original changed" : "first pass");
      if (vuelta) {
        d.lienzo.capa(id_de(O))->hash = d.almacen.insertar(ruido(kBytes, 2));
        ASSERT_EQ(d.lienzo.propagar_stale(id_de(O)), 4u);
      }
      if (baldosas) d.almacen.preparar(d.lienzo, {});
      const Bytes o = d.pixeles(O);

      const auto r = regenerar_stale_con_ia(d.lienzo, d.almacen, kMock);
      ASSERT_TRUE(r) << r.error().mensaje();
      EXPECT_EQ(ids_de(*r), (std::vector<Id>{id_de(A), id_de(B), id_de(C), id_de(D)}));
      for (const auto& c : *r) EXPECT_EQ(c, *d.lienzo.capa(c.id));
      for (u8 n : {A, B, C, D}) EXPECT_TRUE(d.fresca(n)) << int(n);

      Bytes a = o;
      for (std::size_t i = 0; i < a.size(); i += 4)
        for (std::size_t k = 0; k < 3; ++k) a[i + k] = u8(255 - a[i + k]);
      EXPECT_EQ(d.pixeles(A), a);
      const auto b = aplicar_transformacion(correr_uno(), a, W, H);
      ASSERT_TRUE(b);
      EXPECT_EQ(d.pixeles(B), *b);
      const Bytes c = segmentado(*b);
      EXPECT_EQ(d.pixeles(C), c);
      EXPECT_EQ(d.pixeles(D), booleano(c, o, OpBooleano::Union));
    }

    // Nothing stale: nothing done, nothing stored.
    const auto antes = d.lienzo;
    const auto n = d.almacen.materializados().size() + d.almacen.mosaicos().size();
    const auto r = regenerar_stale_con_ia(d.lienzo, d.almacen, kMock);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(d.lienzo, antes);
    EXPECT_EQ(d.almacen.materializados().size() + d.almacen.mosaicos().size(), n);
  }
}

TEST(RegenerarStaleConIa, ACanvasWithoutComputedLayersYieldsNothing) {
  Doc d;
  d.original(1, ruido(kBytes, 3));
  d.original(2, ruido(kBytes, 4));
  const auto antes = d.lienzo;
  for (const bool con_ia : {true, false}) {
    const auto r = con_ia ? regenerar_stale_con_ia(d.lienzo, d.almacen, kMock) : regenerar_stale(d.lienzo, d.almacen);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(d.lienzo, antes);
  }
}

// Each failure ends the pass with its text. The original is 0x01; 0x10 inverts it and is
// independent of the failing layer 0xF0, so it is done first exactly when the dependency
// order puts it first (a missing mother makes 0xF0 ready at once).
TEST(RegenerarStaleConIa, EachFailureEndsThePassWithItsText) {
  constexpr u8 O = 0x01, M = 0x02, P = 0x10, X = 0xF0, FALTA = 0x77;
  const Digest no_guardado{9};
  const Digest cero{};
  const std::string kTam = "tamaño de buffer Rgba8 inválido: esperaba 140, encontré 12";
  const auto madre_sin_buffer = [&](Doc& d) { d.original_con_hash(M, no_guardado); };
  const auto madre_corta = [&](Doc& d) { d.original(M, Bytes(12, 1)); };
  fm::Clase rota = fm::Clase::Correr{fm::Entrada::Resultado{"<"}, 1, 0};

  struct Caso {
    const char* nombre;
    std::function<void(Doc&)> montar;
    Error error;
    std::string texto;
    bool previa_fresca;
  };
  const std::vector<Caso> casos = {
      {"local, mother deleted", [&](Doc& d) { d.derivada(X, FALTA, local(OpLocal::Invertir{})); },
       Error::BufferFaltante{cero}, "buffer faltante: hash " + texto_hash(cero), false},
      {"filter, mother deleted", [&](Doc& d) { d.derivada(X, FALTA, correr_uno()); }, Error::BufferFaltante{cero},
       "buffer faltante: hash " + texto_hash(cero), false},
      {"segmentar, mother deleted", [&](Doc& d) { d.derivada(X, FALTA, ia(OpPixel::Segmentar{})); },
       Error::BufferFaltante{cero}, "buffer faltante: hash " + texto_hash(cero), false},
      {"compound, second mother deleted", [&](Doc& d) { d.compuesta(X, {O, FALTA}, OpBooleano::Union); },
       Error::BufferFaltante{cero}, "buffer faltante: hash " + texto_hash(cero), true},
      {"local, mother's buffer not stored",
       [&](Doc& d) {
         madre_sin_buffer(d);
         d.derivada(X, M, local(OpLocal::Brillo{0.1f}));
       },
       Error::BufferFaltante{no_guardado}, "buffer faltante: hash " + texto_hash(no_guardado), true},
      {"filter, mother's buffer not stored",
       [&](Doc& d) {
         madre_sin_buffer(d);
         d.derivada(X, M, correr_uno());
       },
       Error::BufferFaltante{no_guardado}, "buffer faltante: hash " + texto_hash(no_guardado), true},
      {"depth, mother's buffer not stored",
       [&](Doc& d) {
         madre_sin_buffer(d);
         d.derivada(X, M, ia(OpPixel::Profundidad{}));
       },
       Error::BufferFaltante{no_guardado}, "buffer faltante: hash " + texto_hash(no_guardado), true},
      {"compound, first mother's buffer not stored",
       [&](Doc& d) {
         madre_sin_buffer(d);
         d.compuesta(X, {M, O}, OpBooleano::Diferencia);
       },
       Error::BufferFaltante{no_guardado}, "buffer faltante: hash " + texto_hash(no_guardado), true},
      {"local, mother of another size",
       [&](Doc& d) {
         madre_corta(d);
         d.derivada(X, M, local(OpLocal::Invertir{}));
       },
       Error::TamanioRgba{140, 12}, kTam, true},
      {"compound, mother of another size",
       [&](Doc& d) {
         madre_corta(d);
         d.compuesta(X, {O, M}, OpBooleano::Union);
       },
       Error::TamanioRgba{140, 12}, kTam, true},
      {"inpaint, mother of another size",
       [&](Doc& d) {
         madre_corta(d);
         d.derivada(X, M, ia(OpPixel::Inpaint{}));
       },
       Error::TamanioRgba{140, 12}, kTam, true},
      {"a filter the engine does not run", [&](Doc& d) { d.derivada(X, O, filtro(rota)); },
       Error::FiltroSinGeometria{"filtro: correr"},
       "el filtro 'filtro: correr' no lo ejecuta este componente: le falta la geometría (la caja del objeto y la "
       "región de la capa) — la aplica foreign-svg-filtros::aplicar_filtro",
       true},
      {"AI parameters that do not decode",
       [&](Doc& d) { d.derivada(X, O, TransformacionPixel::Ia{"m", std::nullopt, {0x07}}); },
       Error::ParamsIa{"índice de caso desconocido"},
       "params de op IA mal formados (codificación compacta): índice de caso desconocido", true},
      {"attested, parameters cut short",
       [&](Doc& d) { d.derivada(X, O, TransformacionPixel::IaAtestada{"m", "x", {0x02, 0x04, 'a'}, {}}); },
       Error::ParamsIa{"la entrada termina antes de tiempo"},
       "params de op IA mal formados (codificación compacta): la entrada termina antes de tiempo", true},
      {"upscaling answers another size", [&](Doc& d) { d.derivada(X, O, ia(OpPixel::Escalar{2})); },
       Error::DimensionesIa{7, 5, 14, 10}, "op IA devolvió dimensiones inesperadas: esperaba 7×5, vino 14×10", true},
      {"generating another size", [&](Doc& d) { d.derivada(X, FALTA, ia(OpPixel::Generar{"", 3, 2})); },
       Error::DimensionesIa{7, 5, 3, 2}, "op IA devolvió dimensiones inesperadas: esperaba 7×5, vino 3×2", false},
      {"the provider fails", [&](Doc& d) { d.derivada(X, O, ia(OpPixel::Escalar{70000})); },
       Error::ProveedorFallo{"backend de pixel-drano: imagen de 490000×350000 píxeles fuera del alcance del mock"},
       "op IA: el proveedor devolvió un error: backend de pixel-drano: imagen de 490000×350000 píxeles fuera del "
       "alcance del mock",
       true},
      {"compound with one mother", [&](Doc& d) { d.compuesta(X, {O}, OpBooleano::Union); },
       Error::MadresCompuesta{"booleano ∪", 2, 1}, "la op compuesta 'booleano ∪' pide 2 madres y tiene 1", true},
      {"compound with three mothers", [&](Doc& d) { d.compuesta(X, {O, O, O}, OpBooleano::Interseccion); },
       Error::MadresCompuesta{"booleano ∩", 2, 3}, "la op compuesta 'booleano ∩' pide 2 madres y tiene 3", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Doc d;
    d.original(O, ruido(kBytes, 5));
    d.derivada(P, O, local(OpLocal::Invertir{}));
    c.montar(d);
    const auto r = regenerar_stale_con_ia(d.lienzo, d.almacen, kMock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(r.error().mensaje(), c.texto);
    // The failing layer keeps its old pixels and is tried again next time.
    EXPECT_FALSE(d.fresca(X));
    EXPECT_EQ(d.capa(X).hash, d.viejo);
    EXPECT_EQ(d.fresca(P), c.previa_fresca);
    EXPECT_EQ(d.capa(P).hash == d.viejo, !c.previa_fresca);
  }
}

TEST(RegenerarStaleConIa, GeneratingNeverReadsTheMother) {
  Doc d;
  d.derivada(1, 0x77, ia(OpPixel::Generar{"", W, H}));
  d.derivada(2, 0x77, ia(OpPixel::GenerarSembrado{"", W, H, 0x123456}));
  const auto r = regenerar_stale_con_ia(d.lienzo, d.almacen, kMock);
  ASSERT_TRUE(r) << r.error().mensaje();
  EXPECT_EQ(r->size(), 2u);
  // The empty prompt hashes to the FNV-1a offset basis, whose low bytes are 25 23 22.
  const auto gen = d.pixeles(1), sem = d.pixeles(2);
  EXPECT_EQ(Bytes(gen.begin(), gen.begin() + 4), (Bytes{0x25, 0x23, 0x22, 255}));
  EXPECT_EQ(Bytes(sem.begin(), sem.begin() + 4), (Bytes{0x56, 0x34, 0x12, 255}));
  EXPECT_EQ(Bytes(sem.end() - 4, sem.end()), (Bytes{255, 255, 255, 255}));
  EXPECT_TRUE(d.fresca(1) && d.fresca(2));
}

// The digest is carried, not checked: the provider sees the same call either way.
TEST(RegenerarStaleConIa, AnAttestedLayerIsRedoneLikeAPlainOne) {
  const auto op = OpPixel::Restyle{"acuarela"};
  const Digest firma{0xee, 0x01};
  std::vector<Grabador::Llamada> llamadas[2];
  Digest hashes[2];
  for (int k = 0; k < 2; ++k) {
    Doc d;
    d.original(1, ruido(kBytes, 6));
    d.derivada(2, 1, k ? transformacion_ia_atestada("otro-modelo", op, firma) : transformacion_ia("m", op));
    const Grabador g;
    const auto r = regenerar_stale_con_ia(d.lienzo, d.almacen, g);
    ASSERT_TRUE(r) << r.error().mensaje();
    llamadas[k] = g.llamadas;
    hashes[k] = d.capa(2).hash;
    ASSERT_EQ(llamadas[k].size(), 1u);
    ASSERT_TRUE(llamadas[k][0].entrada);
    const auto entrada = llamadas[k][0].entrada->pixels();
    EXPECT_EQ(Bytes(entrada.begin(), entrada.end()), d.pixeles(1));
  }
  EXPECT_EQ(llamadas[0], llamadas[1]);
  EXPECT_EQ(hashes[0], hashes[1]);
}

// Layers computed from a skipped AI layer wait for it: marked fresh now, they would keep
// pixels made from its old buffer after the AI layer is redone.
TEST(RegenerarStale, LeavesAiLayersAndWhatDependsOnThemStale) {
  constexpr u8 O = 1, IA = 2, L1 = 3, L2 = 4, K = 5;
  Doc d;
  d.original(O, ruido(kBytes, 7));
  d.derivada(IA, O, ia(OpPixel::Segmentar{}));
  d.derivada(L1, O, local(OpLocal::Invertir{}));
  d.derivada(L2, IA, local(OpLocal::Invertir{}));
  d.compuesta(K, {O, L2}, OpBooleano::Union);

  const auto r = regenerar_stale(d.lienzo, d.almacen);
  ASSERT_TRUE(r) << r.error().mensaje();
  EXPECT_EQ(ids_de(*r), std::vector<Id>{id_de(L1)});
  for (u8 n : {IA, L2, K}) {
    EXPECT_FALSE(d.fresca(n)) << int(n);
    EXPECT_EQ(d.capa(n).hash, d.viejo) << int(n);
  }

  const auto con = regenerar_stale_con_ia(d.lienzo, d.almacen, kMock);
  ASSERT_TRUE(con) << con.error().mensaje();
  EXPECT_EQ(ids_de(*con), (std::vector<Id>{id_de(IA), id_de(L2), id_de(K)}));
  const auto l2 = aplicar_transformacion(local(OpLocal::Invertir{}), d.pixeles(IA), W, H);
  ASSERT_TRUE(l2);
  EXPECT_EQ(d.pixeles(L2), *l2);
}

// On a cycle the stack order serves; the pass ends and both layers are fresh.
TEST(RegenerarStaleConIa, ACycleIsDoneInStackOrder) {
  Doc d;
  d.derivada(2, 1, local(OpLocal::Invertir{}));
  d.derivada(1, 2, local(OpLocal::Invertir{}));
  const auto r = regenerar_stale_con_ia(d.lienzo, d.almacen, kMock);
  ASSERT_TRUE(r) << r.error().mensaje();
  EXPECT_EQ(ids_de(*r), (std::vector<Id>{id_de(2), id_de(1)}));
  // 2 inverted 1's old (all-zero) pixels, then 1 inverted those.
  Bytes blanco_transparente(kBytes, 255);
  for (std::size_t i = 3; i < kBytes; i += 4) blanco_transparente[i] = 0;
  EXPECT_EQ(d.pixeles(2), blanco_transparente);
  EXPECT_EQ(d.pixeles(1), Bytes(kBytes, 0));
}

// A group has no pixels of its own: a layer computed from it reads its visible children
// composed as the compositor composes the group, whatever the transformation.
TEST(RegenerarStaleConIa, AGroupMotherIsItsComposedContent) {
  constexpr u8 G = 1, FONDO = 2, ENCIMA = 3, OCULTA = 4, INV = 5, E = 6, FUERA = 7;
  const auto doc = [&](TransformacionPixel t) {
    Doc d;
    Capa g = Capa::grupo("g");
    g.id = id_de(G);
    g.opacidad = 0.25f;  // applied when the group is drawn, not part of its content
    g.visible = false;
    d.lienzo.apilar(g);
    d.original(FONDO, ruido(kBytes, 11));
    d.original(ENCIMA, ruido(kBytes, 12));
    d.original(OCULTA, Bytes(kBytes, 255));
    d.derivada(INV, ENCIMA, local(OpLocal::Invertir{}));  // stale: must be redone first
    d.original(FUERA, Bytes(kBytes, 255));
    for (u8 n : {FONDO, ENCIMA, OCULTA, INV}) d.lienzo.capa(id_de(n))->padre = id_de(G);
    d.lienzo.capa(id_de(ENCIMA))->modo = morvex_core::ModoFusion::Multiplicar;
    d.lienzo.capa(id_de(ENCIMA))->opacidad = 0.5f;
    d.lienzo.capa(id_de(OCULTA))->visible = false;
    d.derivada(E, G, std::move(t));
    return d;
  };
  // What the compositor draws for the group's children alone, once INV is redone.
  const auto contenido = [&](Doc& d) {
    morvex_core::Lienzo solo{W, H, {}};
    for (u8 n : {FONDO, ENCIMA, OCULTA, INV}) {
      Capa c = d.capa(n);
      c.padre.reset();
      solo.apilar(std::move(c));
    }
    auto img = morvex_render::componer(solo, d.almacen);
    EXPECT_TRUE(img);
    return img ? img->pixels : Bytes{};
  };

  struct Caso {
    const char* nombre;
    TransformacionPixel t;
    std::function<Bytes(const Bytes&)> esperado;
  };
  const std::vector<Caso> casos = {
      {"local", local(OpLocal::Invertir{}),
       [](const Bytes& c) { return *aplicar_op_local(OpLocal::Invertir{}, c, W, H); }},
      {"filter", correr_uno(), [](const Bytes& c) { return *aplicar_transformacion(correr_uno(), c, W, H); }},
      {"ai", ia(OpPixel::Segmentar{}), [](const Bytes& c) { return segmentado(c); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Doc d = doc(c.t);
    const auto r = regenerar_stale_con_ia(d.lienzo, d.almacen, kMock);
    ASSERT_TRUE(r) << r.error().mensaje();
    EXPECT_EQ(ids_de(*r), (std::vector<Id>{id_de(INV), id_de(E)}));
    const Bytes esperado = contenido(d);
    ASSERT_FALSE(esperado.empty());
    EXPECT_NE(esperado, d.pixeles(FONDO));
    EXPECT_EQ(d.pixeles(E), c.esperado(esperado));
  }

  // A compound layer reads a group mother the same way.
  Doc d = doc(local(OpLocal::Invertir{}));
  d.compuesta(8, {FUERA, G}, OpBooleano::Interseccion);
  ASSERT_TRUE(regenerar_stale(d.lienzo, d.almacen));
  EXPECT_EQ(d.pixeles(8), booleano(contenido(d), d.pixeles(FUERA), OpBooleano::Interseccion));

  // A child's buffer that the store cannot give is reported with that child's hash.
  Doc faltante = doc(local(OpLocal::Invertir{}));
  const Digest perdido = Digest{{0xab}};
  faltante.lienzo.capa(id_de(FONDO))->hash = perdido;
  const auto r = regenerar_stale(faltante.lienzo, faltante.almacen);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error{Error::BufferFaltante{perdido}});
  EXPECT_FALSE(faltante.fresca(E));

  // A canvas past the compositor's size caps (a hostile document) is refused before anything
  // canvas-sized is allocated: by the regeneration's budget, which its buffers pass first.
  Doc enorme;
  enorme.lienzo.ancho = 40000;
  enorme.lienzo.alto = 40000;
  Capa vacio = Capa::grupo("g");
  vacio.id = id_de(G);
  enorme.lienzo.apilar(vacio);
  enorme.derivada(E, G, local(OpLocal::Invertir{}));
  const auto e = regenerar_stale(enorme.lienzo, enorme.almacen);
  ASSERT_FALSE(e);
  const Error esperado =
      Error::Presupuesto{"derivada", memoria_de_capa(enorme.lienzo, enorme.capa(E)), kPresupuestoRegeneracion};
  EXPECT_EQ(e.error(), esperado);
  EXPECT_GT(memoria_de_capa(enorme.lienzo, enorme.capa(E)), std::uint64_t{40000} * 40000 * 4);
}

// A child of the group that waits for an AI provider keeps the layer computed from the group
// waiting too.
TEST(RegenerarStale, AGroupWithAWaitingChildWaits) {
  Doc d;
  Capa g = Capa::grupo("g");
  g.id = id_de(1);
  d.lienzo.apilar(g);
  d.original(2, ruido(kBytes, 13));
  d.derivada(3, 2, ia(OpPixel::Segmentar{}));
  d.lienzo.capa(id_de(3))->padre = id_de(1);
  d.derivada(4, 1, local(OpLocal::Invertir{}));
  const auto r = regenerar_stale(d.lienzo, d.almacen);
  ASSERT_TRUE(r) << r.error().mensaje();
  EXPECT_TRUE(r->empty());
  EXPECT_FALSE(d.fresca(4));
}

TEST(RecalcularCompuesta, TheSecondMotherIsTheFirstOperand) {
  const Bytes rojo_rojo_nada = {200, 0, 0, 255, 200, 0, 0, 255, 0, 0, 0, 0};
  const Bytes azul_nada_azul = {0, 0, 200, 255, 0, 0, 0, 0, 0, 0, 200, 255};
  struct Caso {
    OpBooleano op;
    Bytes esperado;
  };
  const std::vector<Caso> casos = {
      {OpBooleano::Union, {0, 0, 200, 255, 200, 0, 0, 255, 0, 0, 200, 255}},
      {OpBooleano::Interseccion, {0, 0, 200, 255, 0, 0, 0, 0, 0, 0, 200, 0}},
      {OpBooleano::Diferencia, {0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 200, 255}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(int(c.op));
    morvex_core::Lienzo lienzo{3, 1, {}};
    morvex_tiles::AlmacenEnMemoria almacen;
    Capa m1 = Capa::raster("m1", almacen.insertar(rojo_rojo_nada));
    Capa m2 = Capa::raster("m2", almacen.insertar(azul_nada_azul));
    Capa k = Capa::compuesta("k", {m1.id, m2.id}, morvex_core::OpCompuesta::Booleano{c.op}, {});
    std::get<OrigenCapa::Compuesta>(k.origen).frescura = Frescura::Stale;
    const Id id = k.id;
    for (Capa* x : {&k, &m2, &m1}) lienzo.apilar(*x);
    const auto guardados = almacen.materializados().size();
    const auto r = recalcular_compuesta(lienzo, almacen, id);
    ASSERT_TRUE(r) << r.error().mensaje();
    EXPECT_EQ(*r, c.esperado);
    EXPECT_EQ(almacen.materializados().size(), guardados);  // not stored
    EXPECT_EQ(lienzo.capa(id)->origen, k.origen);            // nor marked
  }
}

TEST(RecalcularCompuesta, AnswersNoneForWhatIsNotAStaleCompound) {
  Doc d;
  d.original(1, ruido(kBytes, 8));
  d.derivada(2, 1, local(OpLocal::Invertir{}));
  d.compuesta(3, {1}, OpBooleano::Union);
  std::get<OrigenCapa::Compuesta>(d.lienzo.capa(id_de(3))->origen).frescura = Frescura::Fresca;
  // A fresh compound is not looked into, not even its mother count.
  for (u8 n : {1, 2, 3, 0x55}) {
    const auto r = recalcular_compuesta(d.lienzo, d.almacen, id_de(n));
    ASSERT_TRUE(r) << int(n);
    EXPECT_FALSE(r->has_value()) << int(n);
  }
}

TEST(AplicarTransformacion, RunsLocalAndFilterAndRefusesAi) {
  const Bytes v = ruido(kBytes, 9);
  EXPECT_EQ(aplicar_transformacion(local(OpLocal::EspejarV{}), v, W, H), aplicar_op_local(OpLocal::EspejarV{}, v, W, H));
  const auto f = correr_uno();
  EXPECT_EQ(aplicar_transformacion(f, v, W, H),
            aplicar_filtro(std::get<TransformacionPixel::Filtro>(f).filtro, v, W, H));
  EXPECT_EQ(aplicar_transformacion(local(OpLocal::Invertir{}), Bytes(12), W, H).error(),
            (Error{Error::TamanioRgba{140, 12}}));
  EXPECT_EQ(aplicar_transformacion(f, Bytes(12), W, H).error(), (Error{Error::TamanioRgba{140, 12}}));

  for (const auto& t : {transformacion_ia("pixel-drano-mock-v0", OpPixel::Profundidad{}),
                        transformacion_ia_atestada("pixel-drano-mock-v0", OpPixel::Profundidad{}, {})}) {
    const auto r = aplicar_transformacion(t, v, W, H);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (Error{Error::IaNoLocal{"pixel-drano-mock-v0"}}));
    EXPECT_EQ(r.error().mensaje(),
              "operación IA 'pixel-drano-mock-v0' no la ejecuta este componente — la sirve pixel-drano-daemon");
  }
}

// Independent layers (booleans, local adjustments, filters and AI operations) are computed
// together on several threads, then stored in order: the layers, their hashes, what was done and
// the first error must be those of one thread, whatever the count. A layer reading one of the
// same batch (directly or through a chain), a filter of unbounded reach, a tiled store and a
// failing layer in the middle of a batch are among them.
TEST(RegenerarStale, SeveralThreadsDoWhatOneDoes) {
  constexpr u8 O1 = 0x01, O2 = 0x02, FALTA = 0x77;
  enum class Fallo { Ninguno, MadreFaltante, TamanioIa };
  struct Resultado {
    std::string error;
    std::vector<Id> hechas;
    std::vector<std::pair<Digest, bool>> capas;
    bool operator==(const Resultado&) const = default;
  };
  const auto embaldosar = [] {
    return TransformacionPixel::Filtro{fm::Filtro{
        {0, 0, float(W), float(H)},
        {fm::Primitiva{std::nullopt, "", false, fm::Clase::Correr{fm::Entrada::FuenteGrafica{}, 2, 1}},
         fm::Primitiva{std::nullopt, "", false, fm::Clase::Embaldosar{fm::Entrada::FuenteGrafica{}}}}}};
  };
  const auto correr = [&](unsigned hilos, Fallo fallo, bool baldosas) {
    foreign_svg_filtros::filtro::fijar_hilos(hilos);
    Doc d;
    d.original(O1, ruido(kBytes, 3));
    d.original(O2, ruido(kBytes, 4));
    d.derivada(0x30, O1, local(OpLocal::Invertir{}));
    d.derivada(0x31, O2, local(OpLocal::Brillo{0.2f}));
    d.compuesta(0x32, {O1, O2}, OpBooleano::Union);
    d.derivada(0x33, 0x30, local(OpLocal::Saturacion{0.5f}));  // reads the batch
    d.compuesta(0x34, {0x32, 0x31}, OpBooleano::Diferencia);
    if (fallo == Fallo::MadreFaltante) d.derivada(0x35, FALTA, local(OpLocal::Invertir{}));
    if (fallo == Fallo::TamanioIa) d.derivada(0x35, O1, ia(OpPixel::Escalar{2}));
    d.derivada(0x36, O2, local(OpLocal::Blur{1.5f}));
    d.derivada(0x37, 0x34, correr_uno());
    d.derivada(0x38, 0x37, local(OpLocal::EspejarH{}));
    d.derivada(0x39, O1, local(OpLocal::Tonalidad{40}));
    d.derivada(0x3A, 0x33, local(OpLocal::Contraste{0.3f}));
    d.derivada(0x3B, O1, correr_uno());
    d.derivada(0x3C, O2, ia(OpPixel::Segmentar{"sujeto"}));
    d.derivada(0x3D, 0x3B, ia(OpPixel::Restyle{"tinta"}));  // reads the batch
    d.derivada(0x3E, O2, embaldosar());
    d.derivada(0x3F, 0x3C, embaldosar());
    d.derivada(0x40, O1, ia(OpPixel::GenerarSembrado{"cielo", W, H, 9}));
    if (baldosas) d.almacen.preparar(d.lienzo, {});
    const auto r = regenerar_stale_con_ia(d.lienzo, d.almacen, kMock);
    foreign_svg_filtros::filtro::fijar_hilos(0);
    Resultado out;
    if (r) out.hechas = ids_de(*r);
    else out.error = r.error().mensaje();
    for (u8 n = 0x30; n <= 0x40; ++n)
      if (d.lienzo.capa(id_de(n))) out.capas.push_back({d.capa(n).hash, d.fresca(n)});
    return out;
  };
  for (const Fallo fallo : {Fallo::Ninguno, Fallo::MadreFaltante, Fallo::TamanioIa})
    for (const bool baldosas : {false, true}) {
      SCOPED_TRACE(testing::Message() << "failure " << int(fallo) << (baldosas ? ", tiled" : ""));
      const Resultado uno = correr(1, fallo, baldosas);
      EXPECT_EQ(uno.error.empty(), fallo == Fallo::Ninguno);
      if (fallo == Fallo::Ninguno) {
        EXPECT_EQ(uno.hechas.size(), 16u);
      } else {
        EXPECT_LT(uno.hechas.size(), 16u);
      }
      for (unsigned hilos : {2u, 3u, 7u}) EXPECT_EQ(correr(hilos, fallo, baldosas), uno) << hilos << " threads";
    }
}

// A layer made again where its mother changed, over the previous pass's buffer, against the
// same layer made whole: the same bytes and hash, on one thread and on several, for each kind
// of reach; on a canvas of 3 × 3 tiles with the last ones cut short.
TEST(RegenerarStale, WhereTheMotherChangedGivesTheWholeLayer) {
  constexpr std::uint32_t w = 700, h = 530;
  const auto fil = [](fm::Clase clase) {
    return TransformacionPixel::Filtro{
        fm::Filtro{{0, 0, float(w), float(h)}, {fm::Primitiva{std::nullopt, "", false, std::move(clase)}}}};
  };
  struct Caso {
    const char* que;
    TransformacionPixel t;
  };
  const Caso casos[] = {
      {"filter blur", fil(fm::Clase::Desenfoque{fm::Entrada::FuenteGrafica{}, 7, 2})},
      {"filter offset", fil(fm::Clase::Correr{fm::Entrada::FuenteGrafica{}, -40, 25})},
      {"unbounded filter", fil(fm::Clase::Embaldosar{fm::Entrada::FuenteGrafica{}})},
      {"invert", local(OpLocal::Invertir{})},
      {"brightness", local(OpLocal::Brillo{0.2f})},
      {"left-right mirror", local(OpLocal::EspejarH{})},
      {"top-bottom mirror", local(OpLocal::EspejarV{})},
      {"blur, sampled kernel", local(OpLocal::Blur{9.0f})},
      {"blur, box passes", local(OpLocal::Blur{90.0f})},
  };
  // Edits of the mother: a small box inside one tile, a box across tiles at the far corner,
  // nothing, and everything.
  struct Edicion {
    std::uint32_t x0, y0, x1, y1;
  };
  const Edicion ediciones[] = {{30, 40, 50, 45}, {480, 500, 700, 530}, {0, 0, 0, 0}, {0, 0, w, h}};
  for (const Caso& c : casos)
    for (unsigned hilos : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << c.que << ", " << hilos << " threads");
      foreign_svg_filtros::filtro::fijar_hilos(hilos);
      morvex_core::Lienzo lienzo{w, h, {}};
      morvex_tiles::AlmacenEnMemoria almacen;
      Bytes px = ruido(std::size_t{w} * h * 4, 11);
      for (std::size_t i = 3; i < px.size(); i += 16) px[i] = 0;  // some clear pixels
      const Id madre = id_de(1), hija = id_de(2);
      Capa o = Capa::raster("madre", almacen.insertar(px));
      o.id = madre;
      lienzo.apilar(std::move(o));
      Capa d = Capa::derivada("hija", madre, c.t, Digest{});
      d.id = hija;
      lienzo.apilar(std::move(d));
      almacen.preparar(lienzo, {});
      MemoriaRegeneracion memoria;
      ASSERT_TRUE(regenerar_stale(lienzo, almacen, memoria).has_value());
      unsigned semilla = 20;
      for (const Edicion& e : ediciones) {
        for (std::uint32_t y = e.y0; y < e.y1; ++y)
          for (std::uint32_t x = e.x0; x < e.x1; ++x)
            for (std::uint32_t k = 0; k < 4; ++k) px[(std::size_t{y} * w + x) * 4 + k] = u8(x * 5 + y * 3 + k * 7 + semilla);
        ++semilla;
        lienzo.capa(madre)->hash = almacen.insertar(px, lienzo.capa(madre)->hash);
        lienzo.propagar_stale(madre);
        // The whole layer, from a copy of the canvas without the memory.
        auto entero = lienzo;
        ASSERT_TRUE(regenerar_stale(entero, almacen).has_value());
        ASSERT_TRUE(regenerar_stale(lienzo, almacen, memoria).has_value());
        EXPECT_EQ(lienzo.capa(hija)->hash, entero.capa(hija)->hash) << e.x0 << "," << e.y0;
        EXPECT_EQ(lienzo, entero);
      }
    }
  foreign_svg_filtros::filtro::fijar_hilos(0);
}

namespace {
// The pass over a tiled document gives the layers the whole-canvas one gives, and each result
// read back whole from the tiles is the bytes its hash names. The tiled store goes to `guardar`.
template <class Documento>
void como_el_lienzo_entero(const Documento& documento, std::size_t capas, std::uint32_t w, std::uint32_t h,
                           std::unique_ptr<morvex_tiles::AlmacenEnMemoria>* guardar = nullptr) {
  auto [rapido, ar] = documento(true);
  auto [entero, ae] = documento(false);
  const auto r1 = regenerar_stale(rapido, *ar);
  const auto r2 = regenerar_stale(entero, *ae);
  ASSERT_TRUE(r1) << r1.error().mensaje();
  ASSERT_TRUE(r2) << r2.error().mensaje();
  ASSERT_EQ(r1->size(), capas);
  ASSERT_EQ(r1->size(), r2->size());
  for (std::size_t k = 0; k < r1->size(); ++k) EXPECT_EQ((*r1)[k].hash, (*r2)[k].hash) << "layer " << k;
  for (const Capa& c : *r1) {
    const auto b = morvex_render::region_de(*ar, c.hash, {0, 0, w, h, w, h}, 4);
    ASSERT_TRUE(b);
    EXPECT_EQ(morvex_core::hash_bytes(*b), c.hash);
  }
  if (guardar) *guardar = std::move(ar);
}
}  // namespace

// The first regeneration of layers computed from small content (an SVG's filtered groups) is
// made over that content's box: a group's content is composed there only, a filter of bounded
// reach that keeps clear windows clear and a local operation that keeps clear pixels clear are
// run there only, and each result is stored from those pieces by its tiles, never laid out
// whole. Every layer's hash (BLAKE3 of its whole buffer) is the one the whole canvas gives,
// which an untiled store still makes; and the only whole canvases the pass keeps are those of
// the layer made whole (the brightness: its mother read whole and its result).
TEST(RegenerarStale, SmallContentIsMadeOverItsBoxWithTheWholeCanvasBytes) {
  constexpr std::uint32_t AW = 1500, AH = 1100;
  const auto forma = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, u8 r, u8 a) {
    Bytes b(std::size_t{AW} * AH * 4, 0);
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        u8* p = &b[(std::size_t{y} * AW + x) * 4];
        p[0] = r, p[1] = u8(x), p[2] = u8(y), p[3] = a;
      }
    return b;
  };
  const auto desenfoque = [](float dx, float dy) {
    return TransformacionPixel::Filtro{fm::Filtro{{0, 0, float(AW), float(AH)},
                                                  {fm::Primitiva{std::nullopt, "", false,
                                                                 fm::Clase::Desenfoque{fm::Entrada::FuenteGrafica{}, dx, dy}}}}};
  };
  const auto documento = [&](bool tiled) {
    morvex_core::Lienzo l{AW, AH, {}};
    auto almacen = std::make_unique<morvex_tiles::AlmacenEnMemoria>();
    if (tiled) almacen->preparar(l, {});
    const Digest viejo = almacen->insertar(Bytes(std::size_t{AW} * AH * 4, 0));
    u8 n = 1;
    const auto apilar = [&](Capa c) {
      c.id = id_de(n++);
      l.apilar(std::move(c));
      return l.capas.back().id;
    };
    const auto grupo = [&](std::vector<Bytes> hijos) {
      Capa g = Capa::grupo("g");
      g.visible = false;
      const Id gid = apilar(g);
      for (std::size_t k = 0; k < hijos.size(); ++k) {
        Capa c = Capa::raster("forma", almacen->insertar(std::move(hijos[k])));
        c.padre = gid;
        if (k == 1) c.modo = morvex_core::ModoFusion::Multiplicar, c.opacidad = 0.7f;
        apilar(std::move(c));
      }
      return gid;
    };
    const auto derivada = [&](const Id& madre, TransformacionPixel t) {
      return apilar(Capa::derivada("derivada", madre, std::move(t), viejo));
    };
    const Id g1 = grupo({forma(100, 120, 400, 300, 200, 255), forma(300, 200, 520, 330, 90, 128)});
    const Id f1 = derivada(g1, desenfoque(3, 5));
    derivada(f1, desenfoque(8, 2));
    // Against the canvas's right and bottom edges, and a blur of the group itself.
    const Id g2 = grupo({forma(1400, 1000, AW, AH, 30, 255)});
    const Id b2 = derivada(g2, local(OpLocal::Blur{9.0f}));
    derivada(b2, local(OpLocal::Saturacion{0.3f}));
    derivada(g2, local(OpLocal::EspejarH{}));
    // An operation that colours clear pixels is made whole.
    derivada(g2, local(OpLocal::Brillo{0.2f}));
    // A group with nothing visible.
    derivada(grupo({Bytes(std::size_t{AW} * AH * 4, 0)}), desenfoque(4, 4));
    if (tiled) almacen->preparar(l, {});
    return std::pair{std::move(l), std::move(almacen)};
  };
  std::unique_ptr<morvex_tiles::AlmacenEnMemoria> ar;
  ASSERT_NO_FATAL_FAILURE(como_el_lienzo_entero(documento, 7, AW, AH, &ar));
  const std::uint64_t lienzo = std::uint64_t{AW} * AH * 4;
  EXPECT_LE(ar->bytes_materializados(), 2 * lienzo) << "whole buffers the pass kept";
}

// Local operations over content larger than a band of rows (a blur, whose kernel reads rows of
// the bands beside it, then a colour change, and a mirror) give the whole canvas's bytes made in
// bands over the content's box, at the canvas's edges and away from them.
TEST(RegenerarStale, LargeContentIsMadeInBandsWithTheWholeCanvasBytes) {
  constexpr std::uint32_t AW = 1200, AH = 2600;
  const auto documento = [&](bool tiled) {
    morvex_core::Lienzo l{AW, AH, {}};
    auto almacen = std::make_unique<morvex_tiles::AlmacenEnMemoria>();
    if (tiled) almacen->preparar(l, {});
    const Digest viejo = almacen->insertar(Bytes(std::size_t{AW} * AH * 4, 0));
    Bytes b(std::size_t{AW} * AH * 4, 0);
    for (std::uint32_t y = 40; y < AH; ++y)
      for (std::uint32_t x = 30; x < AW - 50; ++x) {
        u8* p = &b[(std::size_t{y} * AW + x) * 4];
        p[0] = u8(x * 7 + y), p[1] = u8(y * 3), p[2] = u8(x ^ y), p[3] = u8(128 + (x + y) % 128);
      }
    u8 n = 1;
    const auto apilar = [&](Capa c) {
      c.id = id_de(n++);
      l.apilar(std::move(c));
      return l.capas.back().id;
    };
    const Id forma = apilar(Capa::raster("forma", almacen->insertar(std::move(b))));
    const Id borroso = apilar(Capa::derivada("derivada", forma, local(OpLocal::Blur{7.0f}), viejo));
    apilar(Capa::derivada("derivada", borroso, local(OpLocal::Saturacion{0.4f}), viejo));
    apilar(Capa::derivada("derivada", forma, local(OpLocal::EspejarV{}), viejo));
    if (tiled) almacen->preparar(l, {});
    return std::pair{std::move(l), std::move(almacen)};
  };
  como_el_lienzo_entero(documento, 3, AW, AH);
}

namespace {

// Resident bytes of this process now, and at their peak since `borrar_pico` (none when the
// kernel does not let the peak be cleared).
std::optional<std::uint64_t> leer_status(const char* campo) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return std::nullopt;
  char linea[256];
  std::optional<std::uint64_t> v;
  const std::size_t n = std::strlen(campo);
  while (std::fgets(linea, sizeof linea, f))
    if (std::strncmp(linea, campo, n) == 0) v = std::strtoull(linea + n, nullptr, 10) * 1024;
  std::fclose(f);
  return v;
}
bool borrar_pico() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// An SVG's chain of sixteen blurs over a shape nearly as large as the canvas (each blur a layer
// derived from the one before) is made one layer at a time with little more than that layer's
// result beside the store: the mother's window, the result and the blur's working rows are held
// a band at a time and the pieces are hashed where they lie. Before, each layer held its
// mother's window, the blur's result and working copy (twice the bytes), the cut result and a
// copy to hash at once: over five canvases.
TEST(RegenerarStale, AChainOfBlursOverALargeShapeHoldsAboutOneLayerAtATime) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed blocks resident in its quarantine (256 MB by default) and adds
  // shadow memory and red zones: the peak measures its allocator, not the pass.
  GTEST_SKIP() << "sanitizer build: freed blocks stay resident in the quarantine";
#endif
  // Each thread holds its band's rows at once, so the peak grows with the machine's cores: a
  // fixed count keeps the bound about the pass, the same on any machine.
  const foreign_svg_filtros::filtro::HilosEnEsteHilo hilos(4);
  constexpr std::uint32_t N = 4096;
  const std::uint64_t lienzo_bytes = std::uint64_t{N} * N * 4;
  morvex_core::Lienzo l{N, N, {}};
  morvex_tiles::AlmacenEnMemoria almacen;
  almacen.preparar(l, {});
  const Digest viejo = [&] {
    Bytes b(lienzo_bytes, 0);
    return almacen.insertar(std::move(b));
  }();
  {
    Bytes b(lienzo_bytes, 0);
    for (std::uint32_t y = 50; y < N - 50; ++y)
      for (std::uint32_t x = 50; x < N - 50; ++x) {
        u8* p = &b[(std::size_t{y} * N + x) * 4];
        p[0] = 0x33, p[1] = 0x66, p[2] = 0xcc, p[3] = 255;
      }
    Capa forma = Capa::raster("forma", almacen.insertar(std::move(b)));
    forma.id = id_de(1);
    l.apilar(std::move(forma));
  }
  for (u8 k = 0; k < 16; ++k) {
    Capa d = Capa::derivada("desenfoque", l.capas.back().id, local(OpLocal::Blur{4.0f}), viejo);
    d.id = id_de(u8(2 + k));
    l.apilar(std::move(d));
  }
  almacen.preparar(l, {});
  const auto antes = leer_status("VmRSS:");
  if (!antes || !borrar_pico()) GTEST_SKIP() << "the kernel keeps no clearable peak of resident memory";
  const auto r = regenerar_stale(l, almacen);
  const auto pico = leer_status("VmHWM:");
  ASSERT_TRUE(r) << r.error().mensaje();
  ASSERT_EQ(r->size(), 16u);
  ASSERT_TRUE(pico);
  // The peak moves between 2.4 and 2.6 canvases from run to run on a quiet machine (the
  // threads' bands overlap, the allocator's arenas) and further on a loaded one, where freed
  // blocks can wait in another thread's arena; the pass this guards against held over five.
  EXPECT_LE(*pico - std::min(*pico, *antes), lienzo_bytes * 4) << "resident bytes the pass added at its peak";
}

// A filter's result is clear outside its region, so its first regeneration is made over that
// region alone, cut at the canvas: a filter that makes something from nothing (noise, a flood,
// light) fills only its region's tiles, one of unbounded reach (a tile) is made over its region
// as one piece, and one that keeps clear windows clear only where its region meets the content.
// Every layer's hash is the one the whole canvas gives (which an untiled store makes), and the
// pass keeps no whole canvas: before, each such layer was made over the whole canvas and kept
// whole.
TEST(RegenerarStale, AFilterIsMadeOverItsRegionWithTheWholeCanvasBytes) {
  constexpr std::uint32_t AW = 1700, AH = 1300;
  using C = fm::Clase;
  const fm::Entrada fuente = fm::Entrada::FuenteGrafica{};
  const auto prim = [](C c, std::string resultado = "", std::optional<fm::Rectangulo> sub = std::nullopt) {
    return fm::Primitiva{sub, std::move(resultado), false, std::move(c)};
  };
  const auto dentro = [&](std::string a) {
    return prim(C::Componer{fm::Entrada::Resultado{std::move(a)}, fuente, fm::Composicion::Dentro{}});
  };
  const auto filtro_en = [](fm::Rectangulo r, std::vector<fm::Primitiva> p) {
    return TransformacionPixel::Filtro{fm::Filtro{r, std::move(p)}};
  };
  const std::vector<TransformacionPixel> filtros = {
      // Noise over a region inside the canvas, kept only where the content is.
      filtro_en({300.5f, 240.25f, 610, 530}, {prim(C::Ruido{0.02f, 0.03f, 4, 7, false, true}, "r"), dentro("r")}),
      // Noise alone, its region past the canvas's right and bottom edges.
      filtro_en({1200, 900, 1400, 900}, {prim(C::Ruido{0.05f, 0.05f, 3, 2, false, false})}),
      // A flood and a light over a region wholly off the canvas: a clear layer.
      filtro_en({-900, -700, 500, 400}, {prim(C::Inundar{{20, 200, 40, 255}})}),
      filtro_en({200, 150, 900, 700},
                {prim(C::Desenfoque{fm::Entrada::FuenteAlfa{}, 4, 4}, "b"),
                 prim(C::LuzDifusa{fm::Entrada::Resultado{"b"}, 3, 1.2f, {255, 240, 200, 255},
                                   fm::Luz::Punto{500, 400, 150}})}),
      // Unbounded reach: a flooded square tiled over the region.
      filtro_en({250, 200, 700, 500},
                {prim(C::Inundar{{200, 30, 60, 200}}, "f", fm::Rectangulo{260, 210, 37, 23}),
                 prim(C::Embaldosar{fm::Entrada::Resultado{"f"}}, "t"), dentro("t")}),
      // Clear from clear: a blur and an offset whose region cuts the content.
      filtro_en({350, 280, 200, 150}, {prim(C::Desenfoque{fuente, 6, 3}, "b"), prim(C::Correr{fm::Entrada::Resultado{"b"}, 9, -4})}),
  };
  const auto documento = [&](bool tiled) {
    morvex_core::Lienzo l{AW, AH, {}};
    auto almacen = std::make_unique<morvex_tiles::AlmacenEnMemoria>();
    if (tiled) almacen->preparar(l, {});
    const Digest viejo = almacen->insertar(Bytes(std::size_t{AW} * AH * 4, 0));
    Bytes b(std::size_t{AW} * AH * 4, 0);
    for (std::uint32_t y = 260; y < 640; ++y)
      for (std::uint32_t x = 330; x < 780; ++x) {
        u8* p = &b[(std::size_t{y} * AW + x) * 4];
        p[0] = u8(x * 3), p[1] = u8(y), p[2] = u8(x ^ y), p[3] = u8(160 + (x + y) % 96);
      }
    u8 n = 1;
    Capa g = Capa::grupo("g");
    g.id = id_de(n++);
    g.visible = false;
    l.apilar(g);
    Capa forma = Capa::raster("forma", almacen->insertar(std::move(b)));
    forma.id = id_de(n++);
    forma.padre = g.id;
    l.apilar(forma);
    for (const auto& t : filtros) {
      Capa d = Capa::derivada("filtro", g.id, t, viejo);
      d.id = id_de(n++);
      l.apilar(std::move(d));
    }
    if (tiled) almacen->preparar(l, {});
    return std::pair{std::move(l), std::move(almacen)};
  };
  std::unique_ptr<morvex_tiles::AlmacenEnMemoria> ar;
  ASSERT_NO_FATAL_FAILURE(como_el_lienzo_entero(documento, filtros.size(), AW, AH, &ar));
  EXPECT_LT(ar->bytes_materializados(), std::uint64_t{AW} * AH * 4) << "whole buffers the pass kept";
}

// A group mother whose members are groups (a text's group, a sample's inner group) is composed
// over its members' box as one of layers is, nested groups, their opacities and blend modes
// included: the filters computed from it give the whole canvas's bytes and the pass keeps no
// whole canvas. Before, a member group made the whole canvas composed and kept whole.
TEST(RegenerarStale, AGroupOfGroupsIsComposedOverItsMembersBox) {
  constexpr std::uint32_t AW = 1600, AH = 1200;
  const auto forma = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, u8 r) {
    Bytes b(std::size_t{AW} * AH * 4, 0);
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        u8* p = &b[(std::size_t{y} * AW + x) * 4];
        p[0] = r, p[1] = u8(x), p[2] = u8(y), p[3] = u8(140 + (x ^ y) % 116);
      }
    return b;
  };
  const auto desenfoque = [](float d) {
    return TransformacionPixel::Filtro{fm::Filtro{
        {0, 0, float(AW), float(AH)},
        {fm::Primitiva{std::nullopt, "", false, fm::Clase::Desenfoque{fm::Entrada::FuenteGrafica{}, d, d}}}}};
  };
  const auto documento = [&](bool tiled) {
    morvex_core::Lienzo l{AW, AH, {}};
    auto almacen = std::make_unique<morvex_tiles::AlmacenEnMemoria>();
    if (tiled) almacen->preparar(l, {});
    const Digest viejo = almacen->insertar(Bytes(std::size_t{AW} * AH * 4, 0));
    u8 n = 1;
    const auto apilar = [&](Capa c, std::optional<Id> padre) {
      c.id = id_de(n++);
      c.padre = padre;
      l.apilar(std::move(c));
      return l.capas.back().id;
    };
    Capa g = Capa::grupo("muestra");
    g.visible = false;
    const Id gid = apilar(g, std::nullopt);
    apilar(Capa::raster("fondo", almacen->insertar(forma(200, 150, 500, 400, 40))), gid);
    Capa dentro = Capa::grupo("texto");
    dentro.opacidad = 0.6f;
    dentro.modo = morvex_core::ModoFusion::Multiplicar;
    const Id did = apilar(dentro, gid);
    apilar(Capa::raster("letra", almacen->insertar(forma(420, 300, 640, 520, 220))), did);
    const Id hondo = apilar(Capa::grupo("hondo"), did);
    apilar(Capa::raster("punto", almacen->insertar(forma(600, 500, 700, 560, 120))), hondo);
    apilar(Capa::derivada("filtro", gid, desenfoque(5), viejo), std::nullopt);
    apilar(Capa::derivada("ajuste", gid, local(OpLocal::Saturacion{0.4f}), viejo), std::nullopt);
    if (tiled) almacen->preparar(l, {});
    return std::pair{std::move(l), std::move(almacen)};
  };
  std::unique_ptr<morvex_tiles::AlmacenEnMemoria> ar;
  ASSERT_NO_FATAL_FAILURE(como_el_lienzo_entero(documento, 2, AW, AH, &ar));
  EXPECT_LT(ar->bytes_materializados(), std::uint64_t{AW} * AH * 4) << "whole buffers the pass kept";
}
