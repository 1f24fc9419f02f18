// The regeneration's memory budget: a layer that alone passes it is refused before anything of
// it is made, the layers computed together stay within it, and what the pass made beyond half
// of it is kept as tiles only; the bytes are the same whatever the budget lets run together.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "comun.hpp"
#include "morvex_ops/regeneracion.hpp"

using namespace morvex_ops;
using morvex_core::Capa;
using morvex_core::Digest;
using morvex_core::Frescura;
using morvex_core::Id;
using morvex_core::OpLocal;
using morvex_core::OrigenCapa;
using morvex_core::TransformacionPixel;
using u8 = std::uint8_t;
using Bytes = std::vector<u8>;
namespace fm = morvex_core::filtro;

namespace {

Bytes ruido(std::size_t n, unsigned semilla) {
  std::mt19937 rng(semilla);
  Bytes v(n);
  for (auto& b : v) b = u8(rng());
  return v;
}

struct Doc {
  std::uint32_t w, h;
  morvex_core::Lienzo lienzo{w, h, {}};
  morvex_tiles::AlmacenEnMemoria almacen;
  Digest viejo = almacen.insertar(Bytes(std::size_t{w} * h * 4, 0));
  Id original;

  Doc(std::uint32_t ancho, std::uint32_t alto) : w(ancho), h(alto) {
    Capa c = Capa::raster("original", almacen.insertar(ruido(std::size_t{w} * h * 4, 5)));
    original = c.id;
    lienzo.apilar(std::move(c));
  }
  Id derivada(std::string nombre, const Id& madre, TransformacionPixel t) {
    Capa c = Capa::derivada(std::move(nombre), madre, std::move(t), viejo);
    const Id id = c.id;
    lienzo.apilar(std::move(c));
    return id;
  }
  bool fresca(const Id& id) const {
    return std::get<OrigenCapa::Derivada>(lienzo.capa(id)->origen).frescura == Frescura::Fresca;
  }
  std::uint64_t entero() const { return std::uint64_t{w} * h * 4; }
};

TransformacionPixel local(OpLocal op) { return TransformacionPixel::Local{op}; }
// A filter whose reach is the whole layer (a tile of part of it repeats over everything).
TransformacionPixel sin_margen(std::uint32_t w, std::uint32_t h) {
  return TransformacionPixel::Filtro{fm::Filtro{
      {0, 0, float(w), float(h)},
      {fm::Primitiva{fm::Rectangulo{0, 0, 3, 3}, "", false, fm::Clase::Correr{fm::Entrada::FuenteGrafica{}, 1, 1}},
       fm::Primitiva{std::nullopt, "", false, fm::Clase::Embaldosar{fm::Entrada::FuenteGrafica{}}}}}};
}

}  // namespace

TEST(Presupuesto, ALayerThatAloneDoesNotFitIsRefusedAfterTheLayersBeforeIt) {
  Doc d(32, 16);
  const Id a = d.derivada("a", d.original, local(OpLocal::Invertir{}));
  // Each computed from the one before, so the order is a, b, c.
  const Id b = d.derivada("filtro grande", a, sin_margen(32, 16));
  const Id c = d.derivada("c", b, local(OpLocal::Brillo{0.1f}));
  ASSERT_FALSE(d.lienzo.capa(b) == nullptr);
  const std::uint64_t necesita_a = memoria_de_capa(d.lienzo, *d.lienzo.capa(a));
  const std::uint64_t necesita_b = memoria_de_capa(d.lienzo, *d.lienzo.capa(b));
  ASSERT_GT(necesita_b, necesita_a);
  EXPECT_EQ(necesita_a, 3 * d.entero());
  EXPECT_EQ(memoria_de_capa(d.lienzo, *d.lienzo.capa(d.original)), 0u);

  OpcionesRegeneracion op;
  op.presupuesto = necesita_b - 1;
  const auto r = regenerar_stale_con(d.lienzo, d.almacen, nullptr, nullptr, op);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (Error{Error::Presupuesto{"filtro grande", necesita_b, necesita_b - 1}}));
  EXPECT_EQ(r.error().mensaje(),
            "la capa 'filtro grande' no se regenera: necesita 1 MiB a la vez y las capas derivadas del documento "
            "tienen 0 MiB; queda con sus píxeles anteriores");
  // The first error ends the pass: what came before it is fresh, it and what follows stale.
  EXPECT_TRUE(d.fresca(a));
  EXPECT_FALSE(d.fresca(b));
  EXPECT_FALSE(d.fresca(c));
  EXPECT_EQ(d.lienzo.capa(b)->hash, d.viejo);
}

TEST(Presupuesto, APassThatMakesMoreThanHalfTheBudgetKeepsItAsTilesWithTheSameBytes) {
  // 48 layers of 16 MiB on 2048 × 2048: 768 MiB of new buffers, past half of the 1 GiB.
  const auto hacer = [](std::uint64_t presupuesto) {
    Doc d(2048, 2048);
    d.almacen.preparar(d.lienzo, {});
    std::vector<Id> ids;
    for (int i = 0; i < 48; ++i)
      ids.push_back(d.derivada("d", i % 2 ? d.original : ids.empty() ? d.original : ids.back(),
                               local(OpLocal::Brillo{0.01f * float(i % 7)})));
    const std::uint64_t antes = d.almacen.bytes_materializados();
    OpcionesRegeneracion op;
    op.presupuesto = presupuesto;
    const auto r = regenerar_stale_con(d.lienzo, d.almacen, nullptr, nullptr, op);
    EXPECT_TRUE(r);
    if (r) {
      EXPECT_EQ(r->size(), 48u);
    }
    EXPECT_LE(d.almacen.bytes_materializados(), antes + presupuesto / 2) << presupuesto;
    std::vector<Digest> hashes;
    for (const Id& id : ids) {
      EXPECT_TRUE(d.fresca(id));
      hashes.push_back(d.lienzo.capa(id)->hash);
      // Every buffer is still there to read.
      EXPECT_TRUE(d.almacen.mosaico(hashes.back()) || d.almacen.obtener(hashes.back()));
    }
    return hashes;
  };
  const auto holgado = hacer(kPresupuestoRegeneracion);
  // One layer at a time: the same buffers.
  EXPECT_EQ(hacer(3 * std::uint64_t{2048} * 2048 * 4), holgado);
}

TEST(Presupuesto, APassAskedToStopLeavesTheRestStale) {
  Doc d(8, 8);
  const Id a = d.derivada("a", d.original, local(OpLocal::Invertir{}));
  OpcionesRegeneracion op;
  op.seguir = [] { return false; };
  const auto r = regenerar_stale_con(d.lienzo, d.almacen, nullptr, nullptr, op);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_FALSE(d.fresca(a));
}
