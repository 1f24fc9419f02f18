// The bytes of the export, its refusals, the worker's reply, and our own import of its files.
#include <gmock/gmock.h>

#include <cmath>
#include <sys/resource.h>

#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "ayuda.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/fusion.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace prueba;
using foreign_psd::construir_psd;
using foreign_psd::ExportPsdError;
namespace ex = foreign_psd::export_;
using M = ModoFusion;

TEST(ExportPsd, UnPixelRojoByteAByte) {
  Doc d(1, 1);
  d.capa("r", {255, 0, 0, 255});
  const auto f = construir_psd(d.lienzo, d.almacen);
  ASSERT_TRUE(f) << f.error().mensaje();
  Bytes e;
  texto(e, "8BPS");
  be16(e, 1);
  e.insert(e.end(), 6, 0);
  be16(e, 3);
  be32(e, 1);  // height
  be32(e, 1);  // width
  be16(e, 8);
  be16(e, 3);
  be32(e, 0);
  be32(e, 0);
  // Layer info: count 2 + record 66 + name field 4 + Unicode name 20 + channels 4 × (2 + 1) = 104.
  be32(e, 4 + 104 + 4);
  be32(e, 104);
  be16(e, 1);
  for (std::uint32_t v : {0u, 0u, 1u, 1u}) be32(e, v);
  be16(e, 4);
  for (std::int16_t id : {0, 1, 2, -1}) be16(e, static_cast<std::uint16_t>(id)), be32(e, 3);
  texto(e, "8BIMnorm");
  e.insert(e.end(), {255, 0, 0x08, 0});
  be32(e, 8 + 4 + 20);
  be32(e, 0);
  be32(e, 0);
  e.insert(e.end(), {1, 'r', 0, 0});
  texto(e, "8BIMluni");
  be32(e, 8);
  be32(e, 1);
  e.insert(e.end(), {0, 'r', 0, 0});
  for (std::uint8_t v : {255, 0, 0, 255}) be16(e, 0), e.push_back(v);
  be32(e, 0);  // global layer mask info
  be16(e, 0);
  e.insert(e.end(), {255, 0, 0});
  EXPECT_EQ(*f, e);
}

// The record fields that depend on the layer: opacity, flags, the Pascal name and the whole
// name in the Unicode block after it.
TEST(ExportPsd, CamposDelRecord) {
  struct Caso {
    const char* que;
    std::string nombre;
    float opacidad;
    bool visible;
    std::uint8_t byte_opacidad, flags;
    Bytes campo_nombre;  // length byte, bytes, padding
    std::u16string unicode = {};  // default: the name, which is ASCII
  };
  const std::string largo(300, 'a');
  const std::string cortado = std::string(254, 'b') + "ñ";  // 256 bytes, ñ across the cut
  auto campo = [](std::string_view s, std::size_t pad) {
    Bytes b{static_cast<std::uint8_t>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    b.insert(b.end(), pad, 0);
    return b;
  };
  const std::vector<Caso> casos = {
      {"tres bytes sin relleno", "abc", 1.0f, true, 255, 0x08, campo("abc", 0)},
      {"cuatro bytes, tres ceros", "abcd", 1.0f, true, 255, 0x08, campo("abcd", 3)},
      {"vacío", "", 1.0f, true, 255, 0x08, campo("", 3)},
      {"oculta", "x", 1.0f, false, 255, 0x0A, campo("x", 2)},
      {"media opacidad redondea hacia arriba", "x", 0.5f, true, 128, 0x08, campo("x", 2)},
      {"opacidad fuera de rango", "x", 7.0f, true, 255, 0x08, campo("x", 2)},
      {"opacidad negativa", "x", -1.0f, true, 0, 0x08, campo("x", 2)},
      {"opacidad NaN", "x", std::numeric_limits<float>::quiet_NaN(), true, 0, 0x08, campo("x", 2)},
      {"más de 255 bytes", largo, 1.0f, true, 255, 0x08, campo(std::string(255, 'a'), 0)},
      {"corte sin partir un carácter", cortado, 1.0f, true, 255, 0x08, campo(std::string(254, 'b'), 1),
       std::u16string(254, u'b') + u"ñ"},
      {"multibyte entero", "ñandú", 1.0f, true, 255, 0x08, campo("ñandú", 0), u"ñandú"},
      {"fuera del plano básico", "🦙", 1.0f, true, 255, 0x08, campo("🦙", 3), u"🦙"},
      {"bytes que no son UTF-8", "a\xff\xc3", 1.0f, true, 255, 0x08, campo("a\xff\xc3", 0), u"a\uFFFD\uFFFD"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Capa capa = Capa::raster(c.nombre, {});
    capa.opacidad = c.opacidad;
    capa.visible = c.visible;
    const std::u16string unicode = c.unicode.empty() ? std::u16string(c.nombre.begin(), c.nombre.end()) : c.unicode;
    Bytes luni;
    texto(luni, "8BIMluni");
    be32(luni, static_cast<std::uint32_t>((4 + 2 * unicode.size() + 3) / 4 * 4));
    be32(luni, static_cast<std::uint32_t>(unicode.size()));
    for (char16_t u : unicode) be16(luni, u);
    while (luni.size() % 4) luni.push_back(0);
    Bytes out;
    ex::escribir_record_capa(out, capa, 3, 2, 6);
    ASSERT_EQ(out.size(), 66 + c.campo_nombre.size() + luni.size());
    EXPECT_EQ(be32_en(out, 8), 2u);  // bottom = H
    EXPECT_EQ(be32_en(out, 12), 3u);  // right = W
    EXPECT_EQ(be32_en(out, 20), 8u);  // P + 2
    EXPECT_EQ(out[50], c.byte_opacidad);
    EXPECT_EQ(out[51], 0);
    EXPECT_EQ(out[52], c.flags);
    EXPECT_EQ(be32_en(out, 54), 8 + c.campo_nombre.size() + luni.size());
    const auto nombre = out.begin() + 66;
    EXPECT_EQ(Bytes(nombre, nombre + static_cast<std::ptrdiff_t>(c.campo_nombre.size())), c.campo_nombre);
    EXPECT_EQ(Bytes(nombre + static_cast<std::ptrdiff_t>(c.campo_nombre.size()), out.end()), luni);
  }
}

TEST(ExportPsd, ClaveDeCadaModo) {
  const std::array<const char*, morvex_core::kModosFusion> claves = {
      "norm", "mul ", "scrn", "over", "lite", "dark", "diff", "lddg", "idiv",
      "lbrn", "div ", "hLit", "sLit", "vLit", "lLit", "pLit", "hMix", "smud",
      "fsub", "fdiv", "hue ", "sat ", "colr", "lum ", "dkCl", "lgCl", "diss"};
  for (std::size_t i = 0; i < claves.size(); ++i) EXPECT_EQ(ex::clave(static_cast<M>(i)), claves[i]) << i;
}

TEST(ExportPsd, CanalesYRelleno) {
  Bytes out;
  ex::escribir_canales_capa(out, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 2);
  EXPECT_EQ(out, (Bytes{0, 0, 1, 5, 0, 0, 2, 6, 0, 0, 3, 7, 0, 0, 4, 8}));
  ex::par_pad(out);
  EXPECT_EQ(out.size(), 16u);
  out.push_back(9);
  ex::par_pad(out);
  EXPECT_EQ(out.size(), 18u);
  EXPECT_EQ(out.back(), 0);
}

TEST(ExportPsd, RechazosSinArchivoNiReserva) {
  struct Caso {
    const char* que;
    std::uint32_t w, h;
    std::size_t capas;
    bool con_buffers;
    const char* texto;
  };
  const std::vector<Caso> casos = {
      {"ancho cero", 0, 10, 1, false, "lienzo degenerado: 0×10"},
      {"lado de más", 30001, 1, 1, false, "PSD soporta hasta 30000×30000; el lienzo es 30001×1"},
      {"30000² pasa el tamaño", 30000, 30000, 0, false, "el lienzo no tiene capas"},
      // One layer of 30000² fits the 32-bit section: its buffer is looked for (and missed)
      // before anything is allocated.
      {"una capa de 30000²", 30000, 30000, 1, false, "falta el buffer de la capa 'c0' en el almacén"},
      {"dos capas de 30000²", 30000, 30000, 2, false,
       "las capas ocupan 7200000206 bytes y una sección PSD admite hasta 4294967295"},
      {"capas de más", 1, 1, 32768, true, "PSD admite hasta 32767 capas; el lienzo tiene 32768"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Doc d(c.w, c.h);
    const morvex_core::Digest h = c.con_buffers ? d.almacen.insertar(Bytes(d.bytes(), 9)) : morvex_core::Digest{};
    const Capa base = Capa::raster("", h);
    for (std::size_t i = 0; i < c.capas; ++i) {
      Capa capa = base;
      capa.nombre = "c" + std::to_string(i);
      d.lienzo.apilar(std::move(capa));
    }
    const auto r = construir_psd(d.lienzo, d.almacen);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), c.texto);
  }
}

TEST(ExportPsd, CapasSinPixelesPropios) {
  Doc d(2, 1);
  d.capa("fondo", Bytes(8, 200));
  d.lienzo.apilar(Capa::grupo("grupo"));
  EXPECT_EQ(construir_psd(d.lienzo, d.almacen).error().mensaje(),
            "falta el buffer de la capa 'grupo' en el almacén");

  Doc e(2, 1);
  e.capa("fondo", Bytes(8, 200));
  e.capa("corta", Bytes(4, 1));
  EXPECT_EQ(construir_psd(e.lienzo, e.almacen).error().mensaje(),
            "la capa 'corta' mide 4 bytes, esperaba 8 (2×1 Rgba8)");

  // A mask the compositor cannot use fails the merged image.
  Doc m(2, 1);
  m.capa("fondo", Bytes(8, 200)).mascara = m.almacen.insertar(Bytes(3, 255));
  EXPECT_THAT(construir_psd(m.lienzo, m.almacen).error().mensaje(),
              ::testing::StartsWith("no se pudo componer el merged: tamaño de máscara inválido"));
}

// Every mode, opacities across the range, hidden layers, names our reader gives back.
Doc documento_variado(std::uint32_t w, std::uint32_t h) {
  Doc d(w, h);
  for (std::uint32_t i = 0; i < morvex_core::kModosFusion; ++i) {
    Capa& c = d.capa("capa " + std::to_string(i), ruido(d.bytes(), i + 1));
    c.modo = static_cast<M>(i);
    c.opacidad = static_cast<float>(i) / 26.0f;
    c.visible = i % 3 != 1;
  }
  d.capa("ñandú 漢字", ruido(d.bytes(), 99));
  d.capa(std::string(254, 'z') + "ñ", ruido(d.bytes(), 100));
  return d;
}

TEST(ExportPsd, NuestraImportacionDevuelveLasCapas) {
  Doc d = documento_variado(5, 3);
  const auto f = construir_psd(d.lienzo, d.almacen);
  ASSERT_TRUE(f) << f.error().mensaje();
  const auto doc = foreign_psd::importar_psd(*f);
  ASSERT_TRUE(doc) << doc.error().mensaje();
  ASSERT_EQ(doc->lienzo.capas.size(), d.lienzo.capas.size());
  for (std::size_t i = 0; i < d.lienzo.capas.size(); ++i) {
    const Capa& a = d.lienzo.capas[i];
    const Capa& b = doc->lienzo.capas[i];
    SCOPED_TRACE(a.nombre);
    EXPECT_EQ(b.nombre, a.nombre);  // past 255 bytes too, from the Unicode block
    EXPECT_EQ(b.modo, a.modo);
    EXPECT_EQ(b.visible, a.visible);
    EXPECT_EQ(b.opacidad, std::round(a.opacidad * 255.0f) / 255.0f);
    EXPECT_EQ(b.hash, a.hash);  // the same pixels
  }
  // The merged planes are the composite's colour.
  const auto merged = morvex_render::componer(d.lienzo, d.almacen);
  const auto lector = platform::psd::read(*f);
  ASSERT_TRUE(merged && lector);
  ASSERT_EQ(lector->merged.size(), merged->pixels.size());
  for (std::size_t i = 0; i < merged->pixels.size(); ++i)
    EXPECT_EQ(lector->merged[i], i % 4 == 3 ? 255 : merged->pixels[i]) << i;
}

// The fuzzer's file: a layer whose Pascal name is three NULs. It came back from our export
// (whose Unicode name loses its trailing NULs on reading) under another name.
TEST(ExportPsd, UnNombreDeNulsVuelveIgual) {
  const auto doc = foreign_psd::importar_psd(fixture("hallazgo_nombre_nul.psd"));
  ASSERT_TRUE(doc) << doc.error().mensaje();
  morvex_tiles::AlmacenEnMemoria almacen;
  for (const auto& [h, b] : doc->buffers) almacen.insertar(b);
  const auto f = construir_psd(doc->lienzo, almacen);
  ASSERT_TRUE(f) << f.error().mensaje();
  const auto vuelta = foreign_psd::importar_psd(*f);
  ASSERT_TRUE(vuelta) << vuelta.error().mensaje();
  ASSERT_EQ(vuelta->lienzo.capas.size(), doc->lienzo.capas.size());
  for (std::size_t i = 0; i < doc->lienzo.capas.size(); ++i)
    EXPECT_EQ(vuelta->lienzo.capas[i].nombre, doc->lienzo.capas[i].nombre) << i;
}

TEST(ExportPsd, BuffersSoloEnBaldosasSeLeenSinQuedarseMaterializados) {
  Doc d(300, 2);  // two tiles across
  const Bytes a = ruido(d.bytes(), 5), b = ruido(d.bytes(), 6);
  d.capa("a", a);
  d.capa("b", b);
  d.almacen.preparar(d.lienzo, {});
  ASSERT_EQ(d.almacen.bytes_materializados(), 0u);
  const auto f = construir_psd(d.lienzo, d.almacen);
  ASSERT_TRUE(f) << f.error().mensaje();
  EXPECT_EQ(d.almacen.bytes_materializados(), 0u);
  const auto doc = foreign_psd::importar_psd(*f);
  ASSERT_TRUE(doc) << doc.error().mensaje();
  EXPECT_EQ(doc->buffers.at(doc->lienzo.capas[0].hash), a);
  EXPECT_EQ(doc->buffers.at(doc->lienzo.capas[1].hash), b);
}

TEST(ExportPsdTrabajo, EscribeElArchivoYResponde) {
  ASSERT_TRUE(vandu_localize::set_locale("es-PE"));
  DirTemporal dir;
  ASSERT_FALSE(dir.ruta().empty());
  Doc d(4, 3);
  d.capa("uno", ruido(d.bytes(), 1));
  d.capa("dos", ruido(d.bytes(), 2));
  const auto esperado = construir_psd(d.lienzo, d.almacen);
  ASSERT_TRUE(esperado);
  const fs::path ruta = dir.ruta() / "morvex-export-17.psd";
  const auto r = foreign_psd::exportar_psd_trabajo(d.lienzo.capas, 4, 3, d.almacen, ruta, 7, 2);
  EXPECT_EQ(r, (foreign_psd::RespuestaExportPsd{false, "💾 PSD → " + ruta.string() + " (2 capas)", 7}));
  EXPECT_EQ(leer(ruta), *esperado);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.ruta()), fs::directory_iterator()), 1);
}

TEST(ExportPsdTrabajo, FallosDanElTextoLocalizadoYNingunArchivo) {
  DirTemporal dir;
  Doc d(2, 2);
  d.capa("fondo", Bytes(d.bytes(), 9));
  d.lienzo.apilar(Capa::grupo("grupo"));
  struct Caso {
    const char* locale;
    std::vector<Capa> capas;
    std::uint32_t w, h;
    fs::path ruta;
    const char* texto;
  };
  const std::vector<Caso> casos = {
      {"es-PE", d.lienzo.capas, 0, 10, dir.ruta() / "a.psd", "export PSD falló: lienzo degenerado: 0×10"},
      {"en-US", d.lienzo.capas, 2, 2, dir.ruta() / "b.psd",
       "PSD export failed: falta el buffer de la capa 'grupo' en el almacén"},
      {"es-PE", {d.lienzo.capas[0]}, 2, 2, dir.ruta() / "no-existe" / "c.psd", "export PSD falló: no se pudo "},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    ASSERT_TRUE(vandu_localize::set_locale(c.locale));
    const auto r = foreign_psd::exportar_psd_trabajo(c.capas, c.w, c.h, d.almacen, c.ruta, 3, c.capas.size());
    EXPECT_TRUE(r.fallo);
    EXPECT_EQ(r.secuencia, 3u);
    EXPECT_THAT(r.texto, ::testing::StartsWith(c.texto));
  }
  EXPECT_TRUE(fs::is_empty(dir.ruta()));
}

#if !defined(__SANITIZE_ADDRESS__)
// The child of the test below: with the address space capped below what the writing needs, the
// worker answers the failure. Exits 0 when the reply is the expected one. The canvas is one
// compositor window and the layers are hidden, so the composition starts no thread and costs
// next to nothing; the file would take 2000 copies of the shared buffer, half a gigabyte, but
// it is written as it is made, a few mebibytes at a time, so the cap leaves less than that.
[[noreturn]] void exportar_sin_memoria() {
  (void)vandu_localize::set_locale("es-PE");
  (void)vandu_localize::t_args("morvex-export-psd-failed", {{"err", "x"}});  // catalogue loaded
  Doc d(256, 256);
  d.capa("visible", Bytes(d.bytes(), 7));
  Capa oculta = d.lienzo.capas[0];
  oculta.visible = false;
  for (int i = 0; i < 2000; ++i) d.lienzo.apilar(oculta);
  AlmacenEnMemoria copia = d.almacen;
  std::vector<Capa> capas = d.lienzo.capas;
  std::ifstream statm("/proc/self/statm");
  std::uint64_t paginas = 0;
  statm >> paginas;
  const rlim_t tope = paginas * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 20);
  const rlimit lim{tope, tope};
  if (::setrlimit(RLIMIT_AS, &lim) != 0) std::exit(2);
  const auto r = foreign_psd::exportar_psd_trabajo(std::move(capas), 256, 256, std::move(copia),
                                                   "no-se-escribe.psd", 5, 2001);
  const bool bien = r.fallo && r.secuencia == 5 && r.texto == "export PSD falló: no hay memoria para armar el PSD" &&
                    !std::filesystem::exists("no-se-escribe.psd");
  if (!bien) std::fprintf(stderr, "%s\n", r.texto.c_str());
  std::exit(bien ? 0 : 1);
}
#endif

TEST(ExportPsdTrabajoDeathTest, SinMemoriaEsLaRespuestaDeError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any useful cap";
#else
  // The cap is what the process maps now plus a margin: in a forked child of a binary that has
  // run other tests, memory they freed but the heap kept would serve the file under the cap.
  // A fresh run of the binary starts from its own small heap.
  const std::string estilo = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exportar_sin_memoria(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, estilo);
#endif
}

}  // namespace

namespace {

// Our reader's answer: the layers come back with their pixels, and the merged planes are the composite's colour.
void vuelve_igual(const Bytes& f, const Doc& d, const std::vector<std::uint8_t>& compuesto) {
  const auto doc = foreign_psd::importar_psd(f);
  ASSERT_TRUE(doc) << doc.error().mensaje();
  ASSERT_EQ(doc->lienzo.capas.size(), d.lienzo.capas.size());
  for (std::size_t i = 0; i < d.lienzo.capas.size(); ++i) EXPECT_EQ(doc->lienzo.capas[i].hash, d.lienzo.capas[i].hash) << i;
  const auto lector = platform::psd::read(f);
  ASSERT_TRUE(lector);
  ASSERT_EQ(lector->merged.size(), compuesto.size());
  std::size_t distintos = 0;
  for (std::size_t i = 0; i < compuesto.size(); ++i) distintos += lector->merged[i] != (i % 4 == 3 ? 255 : compuesto[i]);
  EXPECT_EQ(distintos, 0u);
}

}  // namespace

// Rows wide enough that a layer's channel and the merged planes go out in several bands, the
// last one short: from whole buffers and from tiles, the merged image composed band by band or
// read from the composite the caller keeps, the file the same each way and its content right.
TEST(ExportPsdTrabajo, EnBandasElMismoArchivoDeCualquierFuente) {
  ASSERT_TRUE(vandu_localize::set_locale("es-PE"));
  Doc d(30000, 75);  // bands of 34 rows: 34, 34 and 7
  d.capa("uno", ruido(d.bytes(), 3));
  d.capa("dos", ruido(d.bytes(), 4)).modo = M::Multiplicar;
  d.lienzo.capas.back().opacidad = 0.5f;
  const auto compuesto = morvex_render::componer(d.lienzo, d.almacen);
  ASSERT_TRUE(compuesto);
  const auto esperado = construir_psd(d.lienzo, d.almacen);
  ASSERT_TRUE(esperado) << esperado.error().mensaje();
  vuelve_igual(*esperado, d, compuesto->pixels);
  DirTemporal dir;
  int k = 0;
  for (const bool baldosas : {false, true})
    for (const bool con_compuesto : {false, true}) {
      SCOPED_TRACE(std::string(baldosas ? "tiles" : "whole") + (con_compuesto ? ", kept composite" : ", composed"));
      morvex_tiles::AlmacenEnMemoria almacen = d.almacen;
      if (baldosas) almacen.preparar(d.lienzo, {});
      foreign_psd::CompuestoPsd c;
      if (con_compuesto) c = {nullptr, compuesto->pixels};
      const auto nombres = [&](std::uint64_t n) { return dir.ruta() / ("e" + std::to_string(k) + "-" + std::to_string(n) + ".psd"); };
      const auto r = foreign_psd::exportar_psd_trabajo(d.lienzo.capas, 30000, 75, std::move(almacen), nombres, 1, 2, c);
      ASSERT_FALSE(r.fallo) << r.texto;
      EXPECT_TRUE(leer(nombres(0)) == *esperado);
      ++k;
    }
}

// The worker's store as the editor hands it over: the canvas's layers adopted by their tiles,
// which are the document's own bytes. The document's store then lets every tile go and is
// replaced; the worker, on a thread of its own, still writes the file the document would have.
TEST(ExportPsdTrabajo, LaCopiaDelTrabajadorCompartePixelesYSobreviveAlDocumento) {
  ASSERT_TRUE(vandu_localize::set_locale("es-PE"));
  DirTemporal dir;
  Doc d(300, 270);  // two by two tiles, the edge ones short
  d.almacen.preparar(d.lienzo, {});
  for (std::uint64_t i = 0; i < 10; ++i) d.capa("capa " + std::to_string(i), ruido(d.bytes(), i + 1));
  d.almacen.preparar(d.lienzo, {});  // the layers kept by their tiles alone
  const auto esperado = construir_psd(d.lienzo, d.almacen);
  ASSERT_TRUE(esperado) << esperado.error().mensaje();
  AlmacenEnMemoria copia;
  copia.preparar(d.lienzo, {});
  for (const Capa& c : d.lienzo.capas) {
    ASSERT_TRUE(copia.adoptar(d.almacen, c.hash));
    for (const auto& t : d.almacen.mosaico(c.hash)->hashes())
      EXPECT_EQ(copia.baldosas().caja(t)->bytes.data(), d.almacen.baldosas().caja(t)->bytes.data());
  }
  d.almacen.recolectar({});
  d.almacen = AlmacenEnMemoria{};
  const fs::path ruta = dir.ruta() / "diez.psd";
  foreign_psd::RespuestaExportPsd r;
  std::thread trabajador([&, capas = d.lienzo.capas, copia = std::move(copia)]() mutable {
    r = foreign_psd::exportar_psd_trabajo(std::move(capas), 300, 270, std::move(copia), ruta, 4, 10);
  });
  trabajador.join();
  EXPECT_FALSE(r.fallo) << r.texto;
  EXPECT_EQ(leer(ruta), *esperado);
}
