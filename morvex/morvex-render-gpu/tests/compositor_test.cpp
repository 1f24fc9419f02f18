// The compositor object: creation with and without a device, its errors, its names, and the
// editor's cell with its fallback to the CPU.
#include <algorithm>
#include <set>

#include "doc.hpp"
#include "interno.hpp"

namespace gpu = platform::gpu;

namespace prueba {
namespace {

using morvex_render_gpu::CeldaCompositor;
using morvex_render_gpu::Error;

TEST(Compositor, WithoutAnyAdapter) {
  // A loader that finds no driver at all: both attempts fail.
  const Entorno a("VK_DRIVER_FILES", "/nonexistent/morvex-sin-driver.json");
  // Older Vulkan loaders know only this variable and newer ones prefer VK_DRIVER_FILES, so both
  // are set.
  const Entorno b("VK_ICD_FILENAMES", "/nonexistent/morvex-sin-driver.json");
  auto c = Compositor::nuevo();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), Error(Error::SinAdaptador{}));
  EXPECT_EQ(c.error().mensaje(), "no se encontró un adaptador GPU");
}

TEST(Compositor, FailuresGiveTheirTexts) {
  REQUIERE_GPU();
  Compositor& c = *compositor();
  // The bands differ between these cases: 0 × 7 gives one band of length 0, and 7 × 0 gives none.
  // The error must be the same either way.
  for (auto [w, h] : {std::pair{0u, 7u}, std::pair{7u, 0u}, std::pair{0u, 0u}}) {
    Doc d(w, h);
    auto r = c.componer_con_bandas(d.lienzo, d.store, c.calcular_bandas(w, h));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), "lienzo vacío (0 píxeles)");
  }

  Doc d(5, 4);
  d.ruidosa();
  const morvex_core::Digest desconocido{1, 2, 3};
  // The layer is valid until its hash is replaced by one that was never inserted in the store.
  d.lienzo.capas[0].hash = desconocido;
  auto r = c.componer_con_bandas(d.lienzo, d.store, c.calcular_bandas(5, 4));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error(Error::BufferFaltante{desconocido}));

  Doc m(5, 4);
  Capa& capa = m.ruidosa();
  // A mask has one byte per pixel, so 5 × 4 needs 20 and this one is a byte short.
  const auto corta = m.store.insertar(std::vector<std::uint8_t>(19, 255));
  capa.mascara = corta;
  // Even with bands of one row, the sizes reported are those of the whole mask, 20 and 19, and not
  // the 5 pixels of a band.
  r = c.componer_con_bandas(m.lienzo, m.store, morvex_render_gpu::bandas_de_filas(5, 4, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error(Error::TamanioMascara{20, 19, corta}));

  Doc p(5, 4);
  // RGBA takes 5 × 4 × 4 = 80 bytes. The layer is first made with a full buffer and then pointed
  // at this one of 79.
  const auto pocos = p.store.insertar(std::vector<std::uint8_t>(79, 9));
  p.raster(std::vector<std::uint8_t>(80, 9));
  p.lienzo.capas[0].hash = pocos;
  r = c.componer_con_bandas(p.lienzo, p.store, c.calcular_bandas(5, 4));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error(Error::TamanioRgba{80, 79, pocos}));

  // Over the size the CPU compositor accepts: its error, carried as text.
  Doc g(30001, 1);
  r = c.componer_con_bandas(g.lienzo, g.store, c.calcular_bandas(30001, 1));
  ASSERT_FALSE(r);
  auto cpu = morvex_render::componer(g.lienzo, g.store);
  ASSERT_FALSE(cpu);
  // The expected text is taken from the CPU compositor itself, so its wording can change without
  // breaking this test.
  EXPECT_EQ(r.error(), Error(Error::Recorte{cpu.error().mensaje()}));
}

TEST(Compositor, TinyMasksAndPlainCases) {
  REQUIERE_GPU();
  Compositor& c = *compositor();
  struct Caso {
    const char* nombre;
    std::vector<std::uint8_t> esperado;
    void (*armar)(Doc&);
  };
  // Each case is a 1 × 1 canvas with its exact RGBA result. The first one shows that the output is
  // not premultiplied: a mask of 51 gives alpha 51 but leaves red at 255.
  const Caso casos[] = {
      // The packed mask is one word long, like a placeholder, but it is read.
      {"a 1×1 layer under a mask of 51",
       {255, 0, 0, 51},
       [](Doc& d) { d.solido({255, 0, 0, 255}).mascara = d.store.insertar({51}); }},
      {"50 % white over opaque black rounds 127.5 up",
       {128, 128, 128, 255},
       [](Doc& d) {
         // White at 0.5 over black is 0.5 × 255 = 127.5 in each colour, and 128 is the only
         // accepted answer.
         d.solido({0, 0, 0, 255});
         d.solido({255, 255, 255, 255}, ModoFusion::Normal, 0.5f);
       }},
      {"nothing visible is transparent black", {0, 0, 0, 0}, [](Doc& d) { d.ruidosa().visible = false; }},
      {"multiply over nothing shows the layer's own colour",
       {200, 100, 50, 255},
       [](Doc& d) { d.solido({200, 100, 50, 255}, ModoFusion::Multiplicar); }},
      {"opacity outside [0, 1] is clamped",
       {9, 9, 9, 255},
       [](Doc& d) {
         // An opacity of -3 becomes 0, so the red layer adds nothing, and 7 becomes 1, so the
         // second layer covers fully with its own colour.
         d.solido({200, 0, 0, 255}, ModoFusion::Normal, -3.0f);
         d.solido({9, 9, 9, 255}, ModoFusion::Normal, 7.0f);
       }},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nombre);
    Doc d(1, 1);
    k.armar(d);
    auto r = c.componer_con_bandas(d.lienzo, d.store, c.calcular_bandas(1, 1));
    ASSERT_TRUE(r) << r.error().mensaje();
    EXPECT_EQ(r->pixels, k.esperado);
  }
}

// Collects the names through the hook of crear, then checks them both ways: every name has the
// prefix, and every expected name turned up. A new kind of object should be added to the list
// below.
TEST(Compositor, EveryObjectIsNamedMorvex) {
  REQUIERE_GPU();
  std::vector<std::string> nombres;
  // Has to come before crear, which decides there whether a CPU device is acceptable.
  const ConSoftware software;
  // The hook keeps a reference to nombres, which is declared before c and so outlives the
  // compositor that may still call it.
  auto c = morvex_render_gpu::crear([&](std::string_view n) { nombres.emplace_back(n); });
  ASSERT_TRUE(c) << c.error().mensaje();
  Doc d(9, 5);
  d.ruidosa();
  // The layers are chosen to reach all four pipelines and the optional inputs: a masked dissolve,
  // a layer inside a group, a table adjustment, one computed in the shader, and a clipped layer.
  d.enmascarar(d.ruidosa(ModoFusion::Disolver));
  const Id g = d.grupo().id;
  d.ruidosa().padre = g;
  d.ajuste(OpLocal::Invertir{});
  d.ajuste(OpLocal::Saturacion{0.5f});
  d.ruidosa().clipping = true;
  // Two rows a band cut the 9 × 5 canvas into bands of 18, 18 and 9 pixels, so the recording runs
  // over several bands.
  auto r = c->componer_con_bandas(d.lienzo, d.store, morvex_render_gpu::bandas_de_filas(9, 5, 2));
  ASSERT_TRUE(r) << r.error().mensaje();

  // rfind with position 0 can match only at the start, which makes this a prefix test.
  for (const std::string& n : nombres) EXPECT_EQ(n.rfind("morvex-", 0), 0u) << n;
  const std::set<std::string> dados(nombres.begin(), nombres.end());
  for (const char* esperado :
       {"morvex-render-gpu-device", "morvex-blend", "morvex-disolver", "morvex-ajuste",
        "morvex-resolver", "morvex-blend-pipeline", "morvex-disolver-pipeline",
        "morvex-ajuste-pipeline", "morvex-resolver-pipeline", "morvex-blend-bgl",
        "morvex-blend-pl", "morvex-ajuste-bgl", "morvex-ajuste-pl", "morvex-resolver-bgl",
        "morvex-resolver-pl", "morvex-blend-encoder", "morvex-acc", "morvex-cobertura",
        "morvex-src", "morvex-mask", "morvex-lut", "morvex-dummy", "morvex-dummy-f32",
        "morvex-params", "morvex-ajuste-params", "morvex-resolver-params", "morvex-blend-bg",
        "morvex-ajuste-bg", "morvex-resolver-bg", "morvex-blend-pass", "morvex-ajuste-pass",
        "morvex-resolver-pass", "morvex-resuelto", "morvex-blend-staging"})
    EXPECT_TRUE(dados.count(esperado)) << esperado;
}

TEST(Celda, WithoutACompositorOneLineAndTheCpu) {
  int fabricados = 0;
  // The factory fails without touching a device, so this test needs no GPU; the counter shows how
  // often the cell tries.
  CeldaCompositor celda([&]() -> std::expected<Compositor, Error> {
    ++fabricados;
    return std::unexpected(Error::SinAdaptador{});
  });
  Doc d(6, 3);
  d.ruidosa();
  d.ruidosa(ModoFusion::Pantalla, 0.5f);
  const auto cpu = morvex_render::componer(d.lienzo, d.store);
  ASSERT_TRUE(cpu);

  ::testing::internal::CaptureStderr();
  auto a = celda.componer(d.lienzo, d.store);
  auto b = celda.componer(d.lienzo, d.store);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Two compositions but one line, because the warning is written inside the cell's call_once.
  EXPECT_EQ(err, "morvex: compositor GPU no disponible (no se encontró un adaptador GPU); uso CPU\n");
  EXPECT_EQ(fabricados, 1);
  EXPECT_FALSE(celda.en_gpu());
  ASSERT_TRUE(a && b);
  // Equality is exact here, since the fallback runs the same CPU function that made the reference.
  EXPECT_EQ(*a, *cpu);
  EXPECT_EQ(*b, *cpu);
}

TEST(Celda, AFailedGpuCompositionIsRedoneOnTheCpuSilently) {
  REQUIERE_GPU();
  const ConSoftware software;
  CeldaCompositor celda;
  // Creates the compositor before stderr is captured, so the capture holds only what the
  // compositions write.
  ASSERT_TRUE(celda.en_gpu());
  Doc d(6, 3);
  d.ruidosa();
  d.ruidosa(ModoFusion::HslTono, 0.5f);
  const auto cpu = morvex_render::componer(d.lienzo, d.store);
  ASSERT_TRUE(cpu);
  ::testing::internal::CaptureStderr();
  auto bien = celda.componer(d.lienzo, d.store);
  // A canvas of zero pixels fails on the GPU and composes on the CPU.
  Doc vacio(0, 4);
  auto v = celda.componer(vacio.lienzo, vacio.store);
  // A missing buffer fails on both: the CPU's error is the answer.
  d.lienzo.capas[1].hash = morvex_core::Digest{9};
  auto mal = celda.componer(d.lienzo, d.store);
  // The capture is closed before the assertions below, which may leave the test early.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ASSERT_TRUE(bien);
  // The GPU may differ from the CPU by one step in a channel, so this is not an exact comparison.
  EXPECT_LE(diferencia(bien->pixels, cpu->pixels).maxima, 1);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->pixels.size(), 0u);
  ASSERT_FALSE(mal);
  EXPECT_EQ(mal.error(), morvex_render::Error(morvex_render::Error::BufferFaltante{morvex_core::Digest{9}}));
}

// Covers the refusal and the opt-in: unset, "0" and empty must all turn the CPU device down, and
// only the request accepts it.
TEST(Celda, TheSoftwareDeviceOnlyWhenAskedFor) {
  // Only a machine whose one Vulkan device is a CPU driver (lavapipe) shows the rule.
  auto d = gpu::Device::create({"morvex-prueba", gpu::AdapterClass::Any, {}, 0});
  if (!d) GTEST_SKIP() << "no Vulkan device on this machine";
  if (d->adapter().type != gpu::DeviceType::Cpu) GTEST_SKIP() << "a hardware GPU is present";
  const std::string nombre = d->adapter().name;
  // Releases the probing device before the cells create their own; its name was copied first for
  // the messages below.
  d = gpu::Device{};

  Doc doc(6, 3);
  doc.ruidosa();
  doc.ruidosa(ModoFusion::Multiplicar, 0.5f);
  const auto cpu = morvex_render::componer(doc.lienzo, doc.store);
  ASSERT_TRUE(cpu);
  {
    const Entorno sin("MORVEX_GPU_SOFTWARE", nullptr);
    CeldaCompositor celda;
    ::testing::internal::CaptureStderr();
    // This first question creates the compositor and writes the warning, so the composition that
    // follows adds no second line.
    const bool en_gpu = celda.en_gpu();
    auto img = celda.componer(doc.lienzo, doc.store);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(en_gpu);
    EXPECT_EQ(err, "morvex: compositor GPU no disponible (solo hay un adaptador de software: " + nombre + "); uso CPU\n");
    ASSERT_TRUE(img);
    EXPECT_EQ(*img, *cpu);
  }
  for (const char* otro : {"0", ""}) {
    const Entorno valor("MORVEX_GPU_SOFTWARE", otro);
    // Without a cell the refusal comes back as the error itself, carrying the adapter's name, and
    // nothing falls back to the CPU.
    auto c = Compositor::nuevo();
    ASSERT_FALSE(c) << otro;
    EXPECT_EQ(c.error(), Error(Error::AdaptadorSoftware{nombre}));
  }
  {
    const ConSoftware software;
    // A new cell is needed, because a cell keeps the outcome of its first attempt whatever the
    // environment says later.
    CeldaCompositor celda;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(celda.en_gpu());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
}  // namespace prueba
