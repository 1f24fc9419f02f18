// Masks and clipping in our exported PSDs, read back by psd-tools (its composite against our own
// PNG export of the same document) and by our import. GIMP's reading is checked outside CI by
// tests/data/export_gimp.sh, which sets MORVEX_EXPORT_GIMP_DIR to collect the files.
#include <gmock/gmock.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "ayuda.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/exportar.hpp"
#include "platform/codecs.hpp"

extern char** environ;

namespace {

using namespace prueba;

constexpr std::uint32_t kW = 24, kH = 16;

// psd-tools' composite of the file's layers, RGB row by row; none when it failed.
std::optional<Bytes> compuesto_psd_tools(const fs::path& psd) {
  const std::string guion = (fs::path(TEST_DATA_DIR) / "compuesto_psd_tools.py").string();
  std::string dir = psd.parent_path().string(), archivo = psd.string();
  char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(guion.c_str()), dir.data(), archivo.data(),
                  nullptr};
  pid_t pid;
  if (::posix_spawn(&pid, "/usr/bin/python3", nullptr, nullptr, argv, environ) != 0) return std::nullopt;
  int estado = 0;
  if (::waitpid(pid, &estado, 0) != pid || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) return std::nullopt;
  return leer(psd.parent_path() / (psd.stem().string() + ".psd-tools"));
}

Bytes mascara(std::uint32_t semilla) {
  Bytes m(std::size_t{kW} * kH);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x)
      m[y * kW + x] = static_cast<std::uint8_t>((x * 255 / (kW - 1) + semilla * y * 17) % 256);
  return m;
}

Bytes rectangulo(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::array<std::uint8_t, 4> c) {
  Bytes b(std::size_t{kW} * kH * 4, 0);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) std::copy(c.begin(), c.end(), b.begin() + (y * kW + x) * 4);
  return b;
}

// Five layers: an opaque ground, a masked translucent layer, a clip base with a masked
// Multiply layer clipped to it, and a masked layer at 60 % on top.
Doc documento() {
  Doc d(kW, kH);
  Bytes fondo = ruido(d.bytes(), 3);
  for (std::size_t i = 3; i < fondo.size(); i += 4) fondo[i] = 255;
  d.capa("fondo", fondo);
  Capa& a = d.capa("enmascarada", rectangulo(2, 2, 20, 14, {250, 40, 10, 200}));
  a.mascara = d.almacen.insertar(mascara(1));
  d.capa("base", rectangulo(6, 4, 18, 12, {30, 200, 90, 255}));
  Capa& r = d.capa("recortada", ruido(d.bytes(), 8));
  r.clipping = true;
  r.modo = ModoFusion::Multiplicar;
  r.mascara = d.almacen.insertar(mascara(0));
  Capa& t = d.capa("arriba", rectangulo(0, 0, 12, 16, {20, 20, 240, 255}));
  t.opacidad = 0.6f;
  Bytes m(std::size_t{kW} * kH, 255);
  for (std::uint32_t y = 5; y < 11; ++y)
    for (std::uint32_t x = 3; x < 9; ++x) m[y * kW + x] = 0;
  t.mascara = d.almacen.insertar(std::move(m));
  return d;
}

TEST(ExportPsdMascaras, PsdToolsYNuestraImportacionVenLaImagenDelEditor) {
  DirTemporal dir;
  ASSERT_FALSE(dir.ruta().empty());
  Doc d = documento();
  const fs::path png = dir.ruta() / "editor.png";
  const auto nuestro = morvex_render::exportar(d.lienzo, d.almacen, png, morvex_render::FormatoExport::Png, 0);
  ASSERT_TRUE(nuestro);
  const auto leido = platform::codecs::decode_file(png);
  ASSERT_TRUE(leido);

  // The layers whole and unclipped, as the export wrote them before it carried either.
  Lienzo sin = d.lienzo;
  for (Capa& c : sin.capas) c.mascara.reset(), c.clipping = false;
  struct Version {
    const char* nombre;
    const Lienzo* lienzo;
  };
  Diferencia ahora;
  for (const Version& v : {Version{"antes", &sin}, Version{"ahora", &d.lienzo}}) {
    const fs::path psd = dir.ruta() / (std::string(v.nombre) + ".psd");
    const auto r = foreign_psd::exportar_psd_trabajo(v.lienzo->capas, kW, kH, d.almacen, psd, 1, 5);
    ASSERT_FALSE(r.fallo) << r.texto;
    const auto ref = compuesto_psd_tools(psd);
    ASSERT_TRUE(ref) << "psd-tools no compuso " << psd;
    ASSERT_EQ(ref->size(), std::size_t{kW} * kH * 3);
    const Diferencia dif = medir(leido->pixels, *ref, 3);
    std::printf("psd-tools, %s: media %.3f, máxima %d, %.1f %% > 8\n", v.nombre, dif.media, dif.maxima,
                dif.fuera * 100);
    if (v.lienzo == &d.lienzo) ahora = dif;
  }
  EXPECT_LE(ahora.media, 0.5);
  EXPECT_LE(ahora.maxima, 2);

  const fs::path psd = dir.ruta() / "ahora.psd";
  if (const char* salida = std::getenv("MORVEX_EXPORT_GIMP_DIR")) {
    std::error_code ec;
    fs::copy_file(psd, fs::path(salida) / "export_mascaras.psd", fs::copy_options::overwrite_existing, ec);
    fs::copy_file(dir.ruta() / "antes.psd", fs::path(salida) / "export_mascaras_antes.psd",
                  fs::copy_options::overwrite_existing, ec);
    fs::copy_file(png, fs::path(salida) / "export_mascaras.editor.png", fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
  }

  // Our import gives back every mask byte and clipping flag, and the same picture.
  const auto doc = foreign_psd::importar_psd(leer(psd));
  ASSERT_TRUE(doc) << doc.error().mensaje();
  ASSERT_EQ(doc->lienzo.capas.size(), d.lienzo.capas.size());
  for (std::size_t i = 0; i < d.lienzo.capas.size(); ++i) {
    const Capa& o = d.lienzo.capas[i];
    const Capa& c = doc->lienzo.capas[i];
    EXPECT_EQ(c.clipping, o.clipping) << o.nombre;
    ASSERT_EQ(c.mascara.has_value(), o.mascara.has_value()) << o.nombre;
    if (o.mascara) {
      const auto m = d.almacen.obtener(*o.mascara);
      EXPECT_EQ(doc->buffers.at(*c.mascara), Bytes(m->begin(), m->end())) << o.nombre;
    }
  }
  const auto vuelta = morvex_render::componer(doc->lienzo, foreign_psd::VistaBuffers(doc->buffers));
  ASSERT_TRUE(vuelta);
  EXPECT_EQ(vuelta->pixels, nuestro->pixels);
}

// The record's fields: the clipping byte, a fifth channel (−2) and the mask's rectangle.
TEST(ExportPsdMascaras, ElRecordLlevaMascaraYRecorte) {
  Doc d(2, 1);
  d.capa("fondo", Bytes(8, 255));
  Capa& c = d.capa("m", Bytes(8, 100));
  c.clipping = true;
  c.mascara = d.almacen.insertar(Bytes{0, 200});
  const auto f = foreign_psd::construir_psd(d.lienzo, d.almacen);
  ASSERT_TRUE(f) << f.error().mensaje();
  const auto doc = platform::psd::read(*f);
  ASSERT_TRUE(doc) << doc.error().text;
  ASSERT_EQ(doc->layers.size(), 2u);
  const auto& l = doc->layers[1];
  EXPECT_TRUE(l.clipped);
  EXPECT_FALSE(doc->layers[0].clipped);
  EXPECT_FALSE(doc->layers[0].mask);
  ASSERT_TRUE(l.mask);
  EXPECT_EQ(l.mask->rect.bottom, 1);
  EXPECT_EQ(l.mask->rect.right, 2);
  EXPECT_FALSE(l.mask->disabled);
  EXPECT_EQ(l.mask->plane, (Bytes{0, 200}));
  EXPECT_EQ(l.channels.size(), 4u);
}

}  // namespace
