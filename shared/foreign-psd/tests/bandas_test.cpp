// An import by bands stores the very layers importar_psd makes (the same digests, the same
// bytes), on every fixture of the importer and the reader and on the editor's own exports.
#include <gmock/gmock.h>

#include <cstring>
#include <set>

#include "ayuda.hpp"
#include "psd_builder.hpp"

namespace {

using namespace prueba;
using foreign_psd::DocumentoPsdImportado;
using foreign_psd::importar_psd;
using foreign_psd::importar_psd_por_bandas;
using foreign_psd::volcar_pendientes;

struct Cuenta {
  std::size_t pendientes = 0;  // layers and merged images the import by bands left in the file
  std::size_t mascaras = 0;    // masks it left there
  std::size_t capas = 0;
  std::size_t rellenos = 0;    // fills drawn as they are stored
  std::size_t vectoriales = 0;  // vector masks drawn so
};

// Both imports of `bytes`, the second stored band by band: the same canvas (ids aside, which are
// drawn afresh), report and buffers.
Cuenta comparar(const Bytes& bytes) {
  Cuenta cuenta;
  const auto entero = importar_psd(bytes);
  auto bandas = importar_psd_por_bandas(bytes);
  EXPECT_EQ(entero.has_value(), bandas.has_value());
  if (!entero || !bandas) {
    if (!entero && !bandas) {
      EXPECT_EQ(entero.error(), bandas.error());
    }
    return cuenta;
  }
  for (const auto& p : bandas->pendientes) {
    EXPECT_FALSE(bandas->buffers.contains(p.provisional));
    ++(p.es_mascara() ? cuenta.mascaras : cuenta.pendientes);
    cuenta.rellenos += p.relleno.has_value();
    cuenta.vectoriales += p.vectorial.has_value();
  }
  AlmacenEnMemoria almacen;
  almacen.preparar(bandas->lienzo, {});
  for (auto& [h, b] : bandas->buffers) EXPECT_EQ(almacen.insertar(std::move(b)), h);
  const auto v = volcar_pendientes(*bandas, almacen);
  EXPECT_TRUE(v) << v.error().mensaje();
  EXPECT_TRUE(bandas->pendientes.empty());
  EXPECT_EQ(bandas->informe, entero->informe);
  const auto& a = entero->lienzo.capas;
  const auto& b = bandas->lienzo.capas;
  EXPECT_EQ(bandas->lienzo.ancho, entero->lienzo.ancho);
  EXPECT_EQ(bandas->lienzo.alto, entero->lienzo.alto);
  EXPECT_EQ(b.size(), a.size());
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    SCOPED_TRACE(a[i].nombre);
    EXPECT_EQ(b[i].nombre, a[i].nombre);
    EXPECT_EQ(b[i].hash, a[i].hash);
    EXPECT_EQ(b[i].mascara, a[i].mascara);
    EXPECT_EQ(b[i].modo, a[i].modo);
    EXPECT_EQ(b[i].opacidad, a[i].opacidad);
    EXPECT_EQ(b[i].visible, a[i].visible);
    EXPECT_EQ(b[i].clipping, a[i].clipping);
    EXPECT_EQ(b[i].origen.index(), a[i].origen.index());
    EXPECT_EQ(b[i].clase, a[i].clase);
    // The store's bytes, laid out again from its tiles, are the whole import's.
    for (const auto& h : {std::optional(a[i].hash), a[i].mascara}) {
      if (!h || !entero->buffers.contains(*h)) continue;
      const auto traidos = almacen.traer(*h);
      EXPECT_TRUE(traidos);
      if (traidos) {
        EXPECT_TRUE(std::ranges::equal(*traidos, entero->buffers.at(*h)));
      }
    }
  }
  cuenta.capas = a.size();
  return cuenta;
}

std::vector<fs::path> psd_en(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".psd" || e.path().extension() == ".psb") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Groups composed apart, clipping, masks, adjustments, effects, fill layers, every colour mode
// and depth, PSB: the layers the import reads are decoded whole, the others left in the file.
TEST(ImportarPorBandas, CadaArchivoDaLasCapasDelImportEntero) {
  std::size_t pendientes = 0, capas = 0, archivos = 0;
  for (const fs::path& dir : {fs::path(TEST_DATA_DIR), fs::path(MORVEX_SOURCE_DIR) / "platform/psd/tests/data"}) {
    for (const fs::path& p : psd_en(dir)) {
      SCOPED_TRACE(p.filename().string());
      const Cuenta c = comparar(leer(p));
      pendientes += c.pendientes;
      capas += c.capas;
      ++archivos;
    }
  }
  EXPECT_GE(archivos, 45u);
  EXPECT_GE(pendientes, 60u);
  EXPECT_LT(pendientes, capas);  // some layers are read by the import itself
}

// Fill layers saved without pixels and vector masks are drawn as they are stored, a band of rows
// at a time: the files that hold them, their canvases made taller (three bands of the store) and
// wider (the mask drawn in several bands within one of the store's). Their outlines are fractions
// of the canvas and their pixel layers stay inside it.
TEST(ImportarPorBandas, RellenosYMascarasVectorialesPorBandas) {
  std::size_t rellenos = 0, vectoriales = 0;
  for (const char* nombre : {"pt_relleno.psd", "pt_vectorial.psd", "degradado_mascara.psd", "pt_formas.psd",
                             "pt_densidad.psd", "pt_mascara_real.psd", "degradado_lineal32.psd"}) {
    for (const auto& [alto, ancho] : {std::pair<std::uint32_t, std::uint32_t>{700, 90}, {300, 9000}}) {
      SCOPED_TRACE(std::string(nombre) + " a " + std::to_string(ancho) + "×" + std::to_string(alto));
      Bytes bytes = leer(fs::path(TEST_DATA_DIR) / nombre);
      ASSERT_GT(bytes.size(), 26u);
      for (int k = 0; k < 4; ++k) {
        bytes[14 + k] = static_cast<std::uint8_t>(alto >> (24 - 8 * k));
        bytes[18 + k] = static_cast<std::uint8_t>(ancho >> (24 - 8 * k));
      }
      const Cuenta c = comparar(bytes);
      rellenos += c.rellenos;
      vectoriales += c.vectoriales;
    }
  }
  EXPECT_GE(rellenos, 4u);
  EXPECT_GE(vectoriales, 4u);
}

// The editor's own exports: masks, clipping, a layer beyond the canvas's edges.
TEST(ImportarPorBandas, LasExportacionesDelEditor) {
  Doc d(67, 45);
  Capa& fondo = d.capa("fondo", ruido(d.bytes(), 1));
  (void)fondo;
  Capa& media = d.capa("media", ruido(d.bytes(), 2));
  media.modo = ModoFusion::Multiplicar;
  media.opacidad = 0.5f;
  media.mascara = d.almacen.insertar(ruido(std::size_t{67} * 45, 3));
  Capa& recortada = d.capa("recortada", ruido(d.bytes(), 4));
  recortada.clipping = true;
  Bytes transparente(d.bytes(), 0);
  for (std::size_t i = 0; i < 67 * 20; ++i) transparente[i * 4 + 1] = 200, transparente[i * 4 + 3] = 255;
  d.capa("arriba", std::move(transparente));
  const auto psd = foreign_psd::construir_psd(d.lienzo, d.almacen);
  ASSERT_TRUE(psd);
  const Cuenta c = comparar(*psd);
  EXPECT_EQ(c.capas, 4u);
  EXPECT_EQ(c.pendientes, 4u);
  EXPECT_EQ(c.mascaras, 1u);
}

// A layer's own mask goes to the store a band of rows at a time, as the whole import makes it:
// its default colour, a rectangle inside, past or outside the canvas, inverted, with a density,
// at every depth and in PSB. A feathered one is made whole (the blur reads every row), as is one
// that acts with another (a product); a disabled one is none.
TEST(ImportarPorBandas, LasMascarasDeCapa) {
  constexpr std::int32_t W = 9, H = 600;  // three of the store's bands of rows
  struct Caso {
    const char* que;
    std::uint16_t version = 1, depth = 8;
    std::int32_t top = 100, left = 2, bottom = 550, right = 8;
    std::uint8_t defecto = 0, flags = 0;  // 2 disabled, 4 inverted
    std::optional<std::uint8_t> densidad = std::nullopt;
    std::optional<double> pluma = std::nullopt;
    bool solo_codigo = false;  // the mask channel holds its compression code alone
    bool vectorial = false;    // a vector mask acts with it
    std::size_t pendientes = 1;
  };
  const Caso casos[] = {
      {.que = "dentro, fondo negro"},
      {.que = "fondo blanco, más allá de los bordes", .top = -50, .left = -3, .bottom = 700, .right = 12, .defecto = 255},
      {.que = "fuera del lienzo", .top = 610, .left = 0, .bottom = 650, .right = 9, .defecto = 255},
      {.que = "vacía", .top = 0, .left = 0, .bottom = 0, .right = 0, .defecto = 255},
      {.que = "su código solo", .solo_codigo = true},
      {.que = "invertida", .flags = 4},
      {.que = "densidad", .densidad = 90},
      {.que = "invertida con densidad", .defecto = 255, .flags = 4, .densidad = 200},
      {.que = "16 bits", .depth = 16},
      {.que = "32 bits", .depth = 32, .defecto = 255},
      {.que = "PSB", .version = 2, .top = -7},
      {.que = "PSB de 16 bits", .version = 2, .depth = 16, .flags = 4},
      {.que = "apagada", .flags = 2, .pendientes = 0},
      {.que = "con pluma", .pluma = 2.5, .pendientes = 0},
      {.que = "con pluma y densidad", .densidad = 30, .pluma = 0.5, .pendientes = 0},
      {.que = "con una máscara vectorial", .vectorial = true, .pendientes = 0},
  };
  // Samples of a plane that vary along both axes, stored at `depth` (32: floats in [0, 1]).
  const auto muestras = [](std::size_t w, std::size_t h, std::uint16_t depth, int semilla) {
    Bytes out;
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const auto v = static_cast<std::uint8_t>(x * 53 + y * 7 + static_cast<std::size_t>(semilla) * 31);
        if (depth == 8) {
          out.push_back(v);
        } else if (depth == 16) {
          psd_test::be(out, std::uint32_t{v} * 257 + (y & 1), 2);
        } else {
          const float f = static_cast<float>(v) / 255.0f;
          std::uint32_t u;
          std::memcpy(&u, &f, 4);
          psd_test::be(out, u, 4);
        }
      }
    return out;
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    psd_test::File f;
    f.version = c.version, f.width = W, f.height = H, f.depth = c.depth;
    psd_test::Lay abajo(0, 0, H, W);
    psd_test::Lay capa(-20, 1, 580, 7);
    abajo.name = "abajo", capa.name = "enmascarada";
    for (psd_test::Lay* l : {&abajo, &capa})
      for (std::int16_t id : {0, 1, 2, -1})
        l->channels.emplace_back(id, 0, muestras(static_cast<std::size_t>(l->right - l->left),
                                                 static_cast<std::size_t>(l->bottom - l->top), c.depth, id + 3));
    for (std::int32_t v : {c.top, c.left, c.bottom, c.right}) psd_test::be(capa.mask, static_cast<std::uint32_t>(v), 4);
    const bool parametros = c.densidad || c.pluma;
    capa.mask.push_back(c.defecto);
    capa.mask.push_back(static_cast<std::uint8_t>(c.flags | (parametros ? 0x10 : 0)));
    if (parametros) {
      capa.mask.push_back(static_cast<std::uint8_t>((c.densidad ? 1 : 0) | (c.pluma ? 2 : 0)));
      if (c.densidad) capa.mask.push_back(*c.densidad);
      if (c.pluma) psd_test::be(capa.mask, std::bit_cast<std::uint64_t>(*c.pluma), 8);
    }
    while (capa.mask.size() % 4) capa.mask.push_back(0);
    capa.channels.emplace_back(-2, 0, c.solo_codigo ? Bytes{}
                                                    : muestras(static_cast<std::size_t>(c.right - c.left),
                                                               static_cast<std::size_t>(c.bottom - c.top), c.depth, 9));
    if (c.vectorial) {
      // One closed square subpath over the upper half (version 3, no flags).
      Bytes v;
      psd_test::be(v, 3, 4);
      psd_test::be(v, 0, 4);
      const auto registro = [&](std::uint16_t tipo, Bytes campos) {
        psd_test::be(v, tipo, 2);
        campos.resize(24, 0);
        psd_test::append(v, campos);
      };
      registro(6, {});                 // the path fill rule
      registro(0, {0, 4, 0, 1});       // a closed subpath of four knots, combined
      for (auto [y, x] : {std::pair{0.0, 0.0}, {0.0, 1.0}, {0.5, 1.0}, {0.5, 0.0}}) {
        Bytes campos;  // 8.24 fixed point fractions of the canvas, vertical first, three times
        for (int k = 0; k < 3; ++k)
          for (double d : {y, x}) psd_test::be(campos, static_cast<std::uint32_t>(static_cast<std::int32_t>(d * (1 << 24))), 4);
        registro(1, campos);
      }
      capa.blocks = psd_test::block("vmsk", v);
    }
    f.layers = {abajo, capa};
    const Bytes archivo = psd_test::build(f);
    const Cuenta cuenta = comparar(archivo);
    EXPECT_EQ(cuenta.capas, 2u);
    EXPECT_EQ(cuenta.pendientes, 2u);
    EXPECT_EQ(cuenta.mascaras, c.pendientes);
    // The mask acts (none when disabled), and the whole import agrees with the file's.
    const auto entero = importar_psd(archivo);
    ASSERT_TRUE(entero) << entero.error().mensaje();
    EXPECT_FALSE(entero->lienzo.capas[0].mascara);
    EXPECT_EQ(entero->lienzo.capas[1].mascara.has_value(), c.flags != 2);
  }
}

// A file without layers is its merged image, left in the file as well; one whose every layer is
// an adjustment the editor cannot redo shows its merged image, or nothing where that is broken.
TEST(ImportarPorBandas, LaImagenCompuesta) {
  for (const char* nombre : {"pt_flat.psd", "pt_flat_gray.psd", "pt_duotone.psd", "pt_multicanal.psd",
                             "pt_bitmap.psd"}) {
    SCOPED_TRACE(nombre);
    const Cuenta c = comparar(fixture_lector(nombre));
    EXPECT_EQ(c.capas, 1u);
    EXPECT_EQ(c.pendientes, 1u);
  }
  const Bytes fuera = fixture("ajustes_fuera.psd");
  ASSERT_FALSE(fuera.empty());
  comparar(fuera);
  // Its merged image cut short: the layers read, the merged image is none.
  Bytes corto = fuera;
  corto.resize(fin_de_capas(fuera) + 5);
  comparar(corto);
  // A flat file that ends before its image: refused alike.
  const Bytes plano = fixture_lector("pt_flat.psd");
  comparar(Bytes(plano.begin(), plano.begin() + static_cast<std::ptrdiff_t>(fin_de_capas(plano))));
}

// Refusals are the whole import's, in its words: truncated channels, budgets.
TEST(ImportarPorBandas, LosRechazosSonLosMismos) {
  const Bytes gimp = fixture("gimp_normal.psd");
  ASSERT_FALSE(gimp.empty());
  for (std::size_t corte : {gimp.size() / 2, gimp.size() * 3 / 4, gimp.size() - 3}) {
    SCOPED_TRACE(corte);
    comparar(Bytes(gimp.begin(), gimp.begin() + static_cast<std::ptrdiff_t>(corte)));
  }
  // The budget weighs what the whole import holds, the planes and the merged image alike, at
  // whatever size (the reader's weighing first, then the importer's): the same answer, the same
  // figures in its words.
  std::size_t rechazados = 0, pasados = 0;
  for (const char* nombre : {"gimp_grupos.psd", "gimp_mascaras.psd", "krita_mascaras.psd"}) {
    const Bytes f = fixture(nombre);
    ASSERT_FALSE(f.empty());
    for (int k = 8; k <= 24; ++k) {
      SCOPED_TRACE(std::string(nombre) + " 2^" + std::to_string(k));
      platform::psd::Limits l;
      l.max_bytes = std::uint64_t{1} << k;
      const auto a = importar_psd(f, l);
      const auto b = importar_psd_por_bandas(f, l);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (!a) {
        EXPECT_EQ(a.error(), b.error());
        ++rechazados;
      } else {
        ++pasados;
      }
    }
  }
  EXPECT_GT(rechazados, 0u);
  EXPECT_GT(pasados, 0u);
  // A merged image that does not decode beside layers weighs nothing in either, even where its
  // canvas would tip the budget.
  Bytes roto = fixture("gimp_normal.psd");
  roto.resize(fin_de_capas(roto) + 5);
  const auto justo = importar_psd(roto);
  ASSERT_TRUE(justo);
  for (std::uint64_t limite = 1 << 10; limite < (1 << 16); limite += 128) {
    platform::psd::Limits l;
    l.max_bytes = limite;
    const auto a = importar_psd(roto, l);
    const auto b = importar_psd_por_bandas(roto, l);
    ASSERT_EQ(a.has_value(), b.has_value()) << limite;
    if (!a) {
      EXPECT_EQ(a.error(), b.error());
    }
  }
}

// A group's mask: dissolved (a pass-through group, or a normal one around a single layer), each
// of its layers names it, left in the file once for all of them; where one of them has a mask of
// its own the two make a product, left in the file as well. A group composed apart takes its
// mask into its picture.
TEST(ImportarPorBandas, LasMascarasDeGrupo) {
  constexpr std::int32_t W = 11, H = 530;
  const auto mascara = [](std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right,
                          std::uint8_t defecto, std::uint8_t flags) {
    Bytes m;
    for (std::int32_t v : {top, left, bottom, right}) psd_test::be(m, static_cast<std::uint32_t>(v), 4);
    m.push_back(defecto);
    m.push_back(flags);
    m.insert(m.end(), 2, 0);
    return m;
  };
  const auto plano = [](std::int32_t w, std::int32_t h, int semilla) {
    Bytes out;
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) out.push_back(static_cast<std::uint8_t>(x * 41 + y * 3 + semilla * 17));
    return out;
  };
  const auto capa = [&](const char* nombre, int semilla, bool con_mascara) {
    psd_test::Lay l(semilla * 9, 0, H - semilla * 5, W);
    for (std::int16_t id : {0, 1, 2, -1}) l.channels.emplace_back(id, 0, plano(W, l.bottom - l.top, semilla + id));
    if (con_mascara) {
      l.mask = mascara(40, 2, 300, 9, 255, 0);
      l.channels.emplace_back(-2, 0, plano(7, 260, semilla + 5));
    }
    l.name = nombre;
    return l;
  };
  struct Caso {
    const char* que;
    const char* clave;            // the group's blend key
    std::vector<bool> mascaras;   // its layers, bottom first: whether each has a mask of its own
    std::uint8_t flags = 0;       // of the group's mask
    std::size_t pendientes = 0;   // masks left in the file
    std::size_t capas = 0;
  };
  const Caso casos[] = {
      {"de paso, sus capas sin máscara", "pass", {false, false}, 0, 1, 2},
      {"de paso, invertida", "pass", {false, false, false}, 4, 1, 3},
      {"de paso, una capa con la suya", "pass", {false, true, false}, 0, 2, 3},  // the group's, a product
      {"de paso, todas con la suya", "pass", {true, true}, 4, 2, 2},
      {"de paso, apagada", "pass", {true, false}, 2, 1, 2},
      {"normal con una capa", "norm", {false}, 0, 1, 1},
      {"normal con dos: compuesto aparte", "norm", {true, false}, 0, 0, 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    psd_test::File f;
    f.width = W, f.height = H;
    f.layers.push_back(capa("fondo", 0, false));
    f.layers.push_back(psd_test::group_record(3, "</Layer group>"));
    for (std::size_t i = 0; i < c.mascaras.size(); ++i)
      f.layers.push_back(capa(i == 0 ? "a" : i == 1 ? "b" : "c", static_cast<int>(i) + 1, c.mascaras[i]));
    psd_test::Lay grupo = psd_test::group_record(1, "g", c.clave);
    grupo.key = c.clave;
    grupo.mask = mascara(-10, 3, 470, 30, 0, c.flags);
    grupo.channels.emplace_back(-2, 0, plano(27, 480, 9));
    f.layers.push_back(grupo);
    const Bytes archivo = psd_test::build(f);
    const Cuenta cuenta = comparar(archivo);
    EXPECT_EQ(cuenta.capas, c.capas + 1);
    EXPECT_EQ(cuenta.mascaras, c.pendientes);
  }
}

}  // namespace
