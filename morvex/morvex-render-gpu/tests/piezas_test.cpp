// The parts that need no device: bands, grids, adjustment plans, error texts, and the
// compiled shaders themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "interno.hpp"
#include "morvex_core/pixel.hpp"

namespace morvex_render_gpu {
namespace {

TEST(Bandas, FollowTheBudgetOfSevenEighthsOfTheBindingLimit) {
  struct Caso {
    std::uint32_t w, h;
    std::size_t cuantas;
    std::uint64_t filas_primera, filas_ultima;
  };
  const Caso casos[] = {
      {2048, 3584, 1, 3584, 3584},        // exactly 7,340,032 pixels
      {2048, 3585, 2, 3584, 1},           // one pixel row more: a second band of one row
      {4000, 3000, 2, 1835, 1165},
      {7'340'033, 3, 3, 1, 1},            // a row over the budget: one row per band
      {100, 0, 0, 0, 0},                  // no rows, no band
      {1, 1, 1, 1, 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const auto b = Compositor::calcular_bandas(c.w, c.h);
    ASSERT_EQ(b.size(), c.cuantas);
    if (b.empty()) continue;
    EXPECT_EQ(b.front().length, c.filas_primera * c.w);
    EXPECT_EQ(b.back().length, c.filas_ultima * c.w);
    std::uint64_t siguiente = 0;
    for (const Band& x : b) {
      EXPECT_EQ(x.offset, siguiente);
      EXPECT_LE(x.length, std::max<std::uint64_t>(7'340'032, c.w));
      siguiente += x.length;
    }
    EXPECT_EQ(siguiente, std::uint64_t{c.w} * c.h);
  }
  EXPECT_EQ(filas_por_banda(1, Compositor::kLimiteStorage), 7'340'032u);
}

TEST(Bandas, OfFixedRows) {
  EXPECT_EQ(bandas_de_filas(10, 5, 2), (std::vector<Band>{{0, 20}, {20, 20}, {40, 10}}));
  EXPECT_EQ(bandas_de_filas(10, 5, 0), bandas_de_filas(10, 5, 1));  // at least one row
  EXPECT_EQ(bandas_de_filas(10, 5, 9), (std::vector<Band>{{0, 50}}));
  EXPECT_TRUE(bandas_de_filas(10, 0, 3).empty());
}

TEST(Bandas, TooLongOnesAreCutIntoWholeRows) {
  EXPECT_EQ(partir_bandas({{0, 50}}, 10, 2), (std::vector<Band>{{0, 20}, {20, 20}, {40, 10}}));
  EXPECT_EQ(partir_bandas({{0, 20}, {20, 30}}, 10, 2),
            (std::vector<Band>{{0, 20}, {20, 20}, {40, 10}}));
  const std::vector<Band> bien{{0, 20}, {20, 10}};
  EXPECT_EQ(partir_bandas(bien, 10, 2), bien);
}

TEST(Rejilla, CoversThePixelsWithinTheWorkgroupLimit) {
  struct Caso {
    std::uint32_t n;
    Rejilla esperada;
  };
  constexpr std::uint32_t L = Compositor::kLimiteWorkgroups;
  const Caso casos[] = {
      {0, {1, 0, 64}},
      {1, {1, 1, 64}},
      {64, {1, 1, 64}},
      {65, {2, 1, 128}},
      {64 * L, {L, 1, 64 * L}},
      {64 * L + 1, {L, 2, 64 * L}},
      {7'340'032, {L, 2, 64 * L}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.n);
    const Rejilla r = rejilla(c.n, L);
    EXPECT_EQ(r, c.esperada);
    EXPECT_GE(std::uint64_t{r.x} * r.y * 64, c.n);
  }
}

TEST(PlanAjuste, ByOperation) {
  using O = morvex_core::OpLocal;
  for (const O& op : {O(O::Blur{2}), O(O::Opacidad{0.5f}), O(O::EspejarH{}), O(O::EspejarV{})})
    EXPECT_FALSE(plan_ajuste(op).efecto) << op.index();

  const PlanAjuste sat = plan_ajuste(O::Saturacion{1.5f});
  EXPECT_TRUE(sat.efecto);
  EXPECT_EQ(sat.kind, 1u);
  EXPECT_EQ(sat.param, 1.5f);
  const PlanAjuste hue = plan_ajuste(O::Tonalidad{90.0f});
  EXPECT_EQ(hue.kind, 2u);
  EXPECT_EQ(hue.param, 0.25f);

  // The table is the 8-bit kernel's answer for each byte.
  for (const O& op : {O(O::Invertir{}), O(O::Brillo{0.1f}), O(O::Contraste{1.4f}),
                      O(O::Niveles{0.2f, 0.9f, 0.7f}), O(O::Curvas{{{0, 0.2f}, {1, 0.6f}}})}) {
    const PlanAjuste p = plan_ajuste(op);
    ASSERT_TRUE(p.efecto);
    EXPECT_EQ(p.kind, 0u);
    for (int k = 0; k < 256; ++k) {
      std::uint8_t px[4] = {static_cast<std::uint8_t>(k), 0, 255, 255};
      morvex_core::pixel::ajustar_rgb_inplace(op, px);
      ASSERT_EQ(p.tabla[k], px[0]) << "operation " << op.index() << ", byte " << k;
    }
  }
}

TEST(Error, Texts) {
  morvex_core::Digest h{};
  h[0] = 0x0a;
  h[31] = 0xff;
  const std::string th = morvex_render::texto_hash(h);
  const std::pair<Error, std::string> casos[] = {
      {Error::SinAdaptador{}, "no se encontró un adaptador GPU"},
      {Error::RequestDevice{"VK_ERROR_INITIALIZATION_FAILED"},
       "request_device falló: VK_ERROR_INITIALIZATION_FAILED"},
      {Error::BufferFaltante{h}, "buffer faltante: hash " + th},
      {Error::TamanioRgba{48, 44, h},
       "tamaño de buffer Rgba8 inválido para " + th + ": esperaba 48, encontré 44"},
      {Error::TamanioMascara{12, 0, h},
       "tamaño de máscara inválido para " + th + ": esperaba 12, encontré 0"},
      {Error::LienzoVacio{}, "lienzo vacío (0 píxeles)"},
      {Error::Readback{}, "mapeo de readback falló"},
      {Error::Recorte{"algo"}, "recorte del compositor compartido: algo"},
  };
  for (const auto& [e, texto] : casos) {
    EXPECT_EQ(e.mensaje(), texto);
    EXPECT_EQ(e.to_string(), texto);
  }
  EXPECT_EQ(th.substr(0, 8), "[0a, 00,");
}

TEST(Error, FromTheRenderErrorCaseByCase) {
  using R = morvex_render::Error;
  morvex_core::Digest h{};
  h[3] = 7;
  EXPECT_EQ(del_render(R::BufferFaltante{h}), Error(Error::BufferFaltante{h}));
  EXPECT_EQ(del_render(R::TamanioRgba{h, 16, 12}), Error(Error::TamanioRgba{16, 12, h}));
  EXPECT_EQ(del_render(R::TamanioMascara{h, 4, 5}), Error(Error::TamanioMascara{4, 5, h}));
  const R imagen = R::Imagen{platform::codecs::Error{platform::codecs::Error::Kind::TooLarge, "1×1"}};
  EXPECT_EQ(del_render(imagen), Error(Error::Recorte{imagen.mensaje()}));
}

// A SPIR-V module read word by word.
struct Spirv {
  std::vector<std::uint32_t> w;
  explicit Spirv(std::span<const std::uint8_t> b) : w(b.size() / 4) {
    std::memcpy(w.data(), b.data(), w.size() * 4);
  }
  template <typename F>
  void instrucciones(F f) const {
    for (std::size_t i = 5; i < w.size();) {
      const std::uint32_t n = w[i] >> 16, op = w[i] & 0xffff;
      if (n == 0 || i + n > w.size()) {
        ADD_FAILURE() << "malformed instruction at word " << i;
        return;
      }
      f(op, std::span<const std::uint32_t>(w).subspan(i, n));
      i += n;
    }
  }
  std::string texto(std::span<const std::uint32_t> ins, std::size_t desde) const {
    std::string s;
    for (std::size_t k = desde; k < ins.size(); ++k)
      for (int b = 0; b < 4; ++b) {
        const char c = static_cast<char>(ins[k] >> (8 * b));
        if (!c) return s;
        s += c;
      }
    return s;
  }
};

struct Modulo {
  const char* nombre;
  std::span<const std::uint8_t> (*spirv)();
};
const Modulo kModulos[] = {{"blend", morvex_shader_blend},
                           {"disolver", morvex_shader_disolver},
                           {"ajuste", morvex_shader_ajuste},
                           {"resolver", morvex_shader_resolver}};

TEST(Shaders, NoFloatOperationMayBeContractedOrRelaxed) {
  // Opcodes: FNegate 127, FAdd 129, FSub 131, FMul 133, FDiv 136, FRem 140, FMod 141,
  // VectorTimesScalar 142, Dot 148; Decorate 71 with NoContraction 42; ExtInst 12.
  const std::set<std::uint32_t> aritmetica{127, 129, 131, 133, 136, 140, 141, 142, 148};
  // GLSL.std.450 built-ins whose results are not the host's: FMin 37, FMax 40, FClamp 43,
  // FMix 46, Fma 50, NMin 79, NMax 80, NClamp 81.
  const std::set<std::uint32_t> prohibidas{37, 40, 43, 46, 50, 79, 80, 81};
  for (const Modulo& m : kModulos) {
    SCOPED_TRACE(m.nombre);
    const Spirv s(m.spirv());
    ASSERT_EQ(s.w.at(0), 0x07230203u);
    std::set<std::uint32_t> precisos;
    std::vector<std::uint32_t> resultados;
    std::size_t ops = 0;
    s.instrucciones([&](std::uint32_t op, std::span<const std::uint32_t> ins) {
      if (op == 71 && ins.size() >= 3 && ins[2] == 42) precisos.insert(ins[1]);
      if (aritmetica.count(op)) resultados.push_back(ins[2]);
      if (op == 12) {
        EXPECT_FALSE(prohibidas.count(ins[4])) << "built-in " << ins[4];
      }
      ++ops;
    });
    EXPECT_GT(ops, 20u);
    EXPECT_FALSE(resultados.empty());
    for (std::uint32_t id : resultados) EXPECT_TRUE(precisos.count(id)) << "result %" << id;
  }
}

TEST(Shaders, UniformRecordsLieAsTheHostWritesThem) {
  // OpName 5, OpMemberDecorate 72 with Offset 35.
  const std::map<std::string, std::size_t> tamanos{{"blend/Params", sizeof(Params)},
                                                   {"disolver/Params", sizeof(Params)},
                                                   {"ajuste/AjusteParams", sizeof(AjusteParams)},
                                                   {"resolver/Params", sizeof(ResolverParams)}};
  std::size_t vistos = 0;
  for (const Modulo& m : kModulos) {
    const Spirv s(m.spirv());
    std::map<std::uint32_t, std::string> nombres;
    std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> offsets;
    s.instrucciones([&](std::uint32_t op, std::span<const std::uint32_t> ins) {
      if (op == 5) nombres[ins[1]] = s.texto(ins, 2);
      if (op == 72 && ins.size() >= 5 && ins[3] == 35) offsets[ins[1]][ins[2]] = ins[4];
    });
    for (const auto& [id, nombre] : nombres) {
      const auto t = tamanos.find(std::string(m.nombre) + "/" + nombre);
      if (t == tamanos.end()) continue;
      ++vistos;
      SCOPED_TRACE(t->first);
      const auto& o = offsets[id];
      ASSERT_EQ(o.size() * 4, t->second);
      for (const auto& [miembro, offset] : o) EXPECT_EQ(offset, miembro * 4);
    }
  }
  EXPECT_EQ(vistos, tamanos.size());
}

}  // namespace
}  // namespace morvex_render_gpu
