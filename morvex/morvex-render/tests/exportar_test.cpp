// Raster export, read back with an independent decoder (Pillow through Debian's python),
// the file handling around it and the error texts.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

#include "doc.hpp"
#include "morvex_render/exportar.hpp"

// Each test here builds a small document, exports it into a temporary directory of its own and
// inspects the resulting file, the directory listing or the returned error. Where pixels matter,
// the expected values come from composing the same document directly. The format tests then run a
// Python child process, which inherits this process's environment, to decode the file into RGBA
// bytes for comparison. Other tests compare whole files byte for byte, check how export names are
// chosen and recognised, and fix the wording of errors. Listing the directory after an export also
// shows whether a temporary file stayed behind.
extern char** environ;

using namespace morvex_render;
using namespace prueba;
namespace fs = std::filesystem;

namespace {

class DirTemporal {
 public:
  // mkdtemp overwrites the six X's in place, so it needs a writable string. If it fails, ruta_
  // stays empty, and the destructor takes that as nothing to remove.
  DirTemporal() {
    std::string plantilla = (fs::temp_directory_path() / "morvex-render-XXXXXX").string();
    if (::mkdtemp(plantilla.data())) ruta_ = plantilla;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~DirTemporal() {
    std::error_code ec;
    if (!ruta_.empty()) fs::remove_all(ruta_, ec);
  }
  const fs::path& ruta() const { return ruta_; }
  // Directory iteration has no fixed order, so the names are sorted before tests compare them with
  // a literal list. Every kind of entry counts, dangling symlinks and subdirectories included,
  // which makes any leftover visible.
  std::vector<std::string> nombres() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(ruta_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path ruta_;
};

// Stream buffer iterators copy raw bytes without skipping whitespace. A file that cannot be opened
// gives an empty vector, not an error, so callers notice it only through a later comparison.
std::vector<std::uint8_t> leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The pixels are four bytes each whatever modo says, because the script converts after noting the
// mode. A JPEG therefore has modo "RGB" and still carries an alpha byte of 255 per pixel.
struct Decodificada {
  std::string modo;  // Pillow's mode before conversion: "RGBA", "RGB", …
  std::uint32_t ancho = 0, alto = 0;
  std::vector<std::uint8_t> rgba;
};

// Pillow writes "<mode> <w> <h>\n" and the RGBA bytes to a file next to the input.
std::optional<Decodificada> pillow(const fs::path& archivo) {
  const fs::path salida = archivo.string() + ".rgba";
  const char* guion =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "head = ('%s %d %d\\n' % (im.mode, im.size[0], im.size[1])).encode()\n"
      "open(sys.argv[2], 'wb').write(head + im.convert('RGBA').tobytes())\n";
  std::string a = archivo.string(), b = salida.string();
  // With -c, Python puts "-c" itself in sys.argv[0], so the input is argv[1] and the output
  // argv[2], as the script reads them. The null pointer ends the list.
  char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(guion),
                  a.data(), b.data(), nullptr};
  pid_t pid;
  // posix_spawn returns its error number directly instead of setting errno, so any nonzero result
  // means that no child has to be waited for.
  if (::posix_spawn(&pid, "/usr/bin/python3", nullptr, nullptr, argv, environ) != 0) return {};
  int estado = 0;
  // A Python exception ends the child with a nonzero status, so a missing Pillow or an undecodable
  // file gives an empty optional here instead of half-read output.
  if (::waitpid(pid, &estado, 0) != pid || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) return {};
  const auto bytes = leer(salida);
  fs::remove(salida);
  // Neither the mode nor the sizes contain a newline, so the first one ends the header even when
  // pixel bytes further on have the value 10.
  const auto nl = std::find(bytes.begin(), bytes.end(), '\n');
  if (nl == bytes.end()) return {};
  Decodificada d;
  char modo[16] = {};
  // The width of 15 leaves room for the terminator in the 16-byte array. All three fields must be
  // read for the header to count.
  if (std::sscanf(std::string(bytes.begin(), nl).c_str(), "%15s %u %u", modo, &d.ancho, &d.alto) != 3)
    return {};
  d.modo = modo;
  d.rgba.assign(nl + 1, bytes.end());
  return d;
}

// Smooth colour with a transparent band on the left and a half-transparent square, so JPEG
// stays close and the alpha handling shows.
Doc documento() {
  // At this size the ramps stay within a byte: red reaches 4 · 47 = 188 and green 6 · 31 = 186.
  constexpr std::uint32_t W = 48, H = 32;
  Doc doc(W, H);
  std::vector<std::uint8_t> fondo(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = &fondo[(std::size_t{y} * W + x) * 4];
      p[0] = static_cast<std::uint8_t>(4 * x), p[1] = static_cast<std::uint8_t>(6 * y);
      p[2] = 160, p[3] = x < 16 ? 0 : 255;
    }
  doc.raster(std::move(fondo));
  // The right side of an assignment is evaluated first, so the mask is stored before the layer is
  // added and the returned reference is used at once.
  doc.raster(buffer_solido(W, H, {240, 240, 20, 128})).mascara = [&] {
    std::vector<std::uint8_t> m(std::size_t{W} * H, 0);
    // The square covers x 24 to 39 and y 8 to 23, wholly over opaque background. The
    // half-transparent layer thus changes colour there but leaves the composite's alpha at 255,
    // which the JPEG comparison below depends on.
    for (std::uint32_t y = 8; y < 24; ++y)
      for (std::uint32_t x = 24; x < 40; ++x) m[std::size_t{y} * W + x] = 255;
    return doc.mascara(std::move(m));
  }();
  return doc;
}

}  // namespace

TEST(Exportar, FilesDecodeBackToTheComposite) {
  const Doc doc = documento();
  const auto compuesta = componer(doc.lienzo, doc.store);
  ASSERT_TRUE(compuesta);
  struct Caso {
    FormatoExport formato;
    const char* modo;
    int tolerancia;  // 0: exact; else the bound inside flat regions
  };
  for (const Caso& c : {Caso{FormatoExport::Png, "RGBA", 0}, Caso{FormatoExport::Webp, "RGBA", 0},
                        Caso{FormatoExport::Jpeg, "RGB", 8}}) {
    SCOPED_TRACE(std::string(extension(c.formato)));
    DirTemporal dir;
    const fs::path ruta = dir.ruta() / ("x." + std::string(extension(c.formato)));
    const auto r = exportar(doc.lienzo, doc.store, ruta, c.formato, 90);
    ASSERT_TRUE(r) << r.error().mensaje();
    // The export hands back the composite it wrote, so it must equal the one composed separately.
    EXPECT_EQ(*r, *compuesta);
    // The listing is taken before pillow() puts its own output file in the same directory.
    EXPECT_EQ(dir.nombres(), std::vector<std::string>{ruta.filename().string()});

    const auto d = pillow(ruta);
    ASSERT_TRUE(d) << "Pillow could not read the file";
    // The mode is the one stored in the file, so "RGB" shows that the JPEG has no alpha channel,
    // and "RGBA" that PNG and WebP kept theirs.
    EXPECT_EQ(d->modo, c.modo);
    ASSERT_EQ(d->ancho, compuesta->width);
    ASSERT_EQ(d->alto, compuesta->height);
    // The loops below index both buffers with the same offset, so a size mismatch has to stop the
    // test here.
    ASSERT_EQ(d->rgba.size(), compuesta->pixels.size());
    // PNG and WebP must match in every byte, including the colour stored under zero alpha,
    // although a quality of 90 was passed for them as well.
    if (c.tolerancia == 0) {
      EXPECT_EQ(d->rgba, compuesta->pixels);
      continue;
    }
    // JPEG: no alpha, black where nothing was drawn (no pixel here is partly transparent; the
    // next test has those). Edges ring, so the whole image is held to a small mean error and
    // region interiors to a tight bound.
    double suma = 0;
    for (std::size_t i = 0; i < d->rgba.size(); ++i) {
      if (i % 4 == 3) {
        ASSERT_EQ(d->rgba[i], 255);
        continue;
      }
      suma += std::abs(int(d->rgba[i]) - int(compuesta->pixels[i]));
    }
    // Three of every four bytes are colour: 48 · 32 · 4 = 6144 bytes give 4608 samples to average
    // over.
    EXPECT_LT(suma / double(d->rgba.size() * 3 / 4), 3.0);
    // One point each in the transparent band, the masked square and the bare gradient. The region
    // borders lie on multiples of 8, the JPEG block size, so each point's 8 × 8 block lies inside
    // a single region.
    for (const auto& [x, y] : {std::pair{4u, 4u}, std::pair{31u, 15u}, std::pair{44u, 28u}}) {
      const std::size_t i = (std::size_t{y} * d->ancho + x) * 4;
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(d->rgba[i + k], compuesta->pixels[i + k], c.tolerancia) << x << "," << y;
    }
    // The background buffer holds 160 in this byte, so the zero shows that colour under zero alpha
    // does not reach the composite.
    EXPECT_EQ(compuesta->pixels[(4 * 48 + 4) * 4 + 2], 0);  // nothing drawn there: black
  }
}

// Soft edges come out as the user saw them over black: a layer whose alpha climbs from 0 to
// 255 across the canvas, over nothing, is written as colour × alpha (before, the straight colour
// went out whole: 78 mean and 244 max levels from the picture over black here).
TEST(Exportar, JpegOfTransparencyIsThePictureOverBlack) {
  constexpr std::uint32_t W = 96, H = 24;
  Doc doc(W, H);
  std::vector<std::uint8_t> capa(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = &capa[(std::size_t{y} * W + x) * 4];
      p[0] = 250, p[1] = static_cast<std::uint8_t>(120 + 4 * y), p[2] = 60;
      // Alpha runs from 0 at x = 0 to 95 · 255 / 95 = 255 at the last column, so both ends of the
      // range are present.
      p[3] = static_cast<std::uint8_t>(x * 255 / (W - 1));
    }
  doc.raster(std::move(capa));
  const auto compuesta = componer(doc.lienzo, doc.store);
  ASSERT_TRUE(compuesta);
  DirTemporal dir;
  const fs::path ruta = dir.ruta() / "degradado.jpg";
  ASSERT_TRUE(exportar(doc.lienzo, doc.store, ruta, FormatoExport::Jpeg, 95));
  const auto d = pillow(ruta);
  ASSERT_TRUE(d) << "Pillow could not read the file";
  EXPECT_EQ(d->modo, "RGB");
  ASSERT_EQ(d->rgba.size(), compuesta->pixels.size());
  double suma = 0;
  int peor = 0;
  for (std::size_t i = 0; i < d->rgba.size(); i += 4)
    for (std::size_t k = 0; k < 3; ++k) {
      // Adding 127 before dividing by 255 rounds to the nearest level: 250 at alpha 128 gives
      // (32000 + 127) / 255 = 125.
      const int sobre_negro = (compuesta->pixels[i + k] * compuesta->pixels[i + 3] + 127) / 255;
      const int dif = std::abs(int(d->rgba[i + k]) - sobre_negro);
      suma += dif, peor = std::max(peor, dif);
    }
  // The mean catches a slight shift of the whole picture, and the worst difference catches a
  // single bad spot that the mean would hide.
  EXPECT_LT(suma / double(d->rgba.size() / 4 * 3), 1.0);
  EXPECT_LE(peor, 8);
}

TEST(Exportar, JpegQualityIsClamped) {
  const Doc doc = documento();
  DirTemporal dir;
  // Each quality gets its own file name, so no export replaces an earlier one. Comparing whole
  // files works because the same pixels at the same effective quality are expected to encode to
  // the same bytes.
  auto exportar_a = [&](std::uint8_t q) {
    const fs::path ruta = dir.ruta() / ("q" + std::to_string(q) + ".jpg");
    EXPECT_TRUE(exportar(doc.lienzo, doc.store, ruta, FormatoExport::Jpeg, q));
    return leer(ruta);
  };
  EXPECT_EQ(exportar_a(0), exportar_a(1));
  EXPECT_EQ(exportar_a(250), exportar_a(100));
  // Without this, the two equalities above would also hold if the quality were ignored altogether.
  EXPECT_NE(exportar_a(1), exportar_a(100));
  EXPECT_EQ(calidad_jpeg(0), 1);
  EXPECT_EQ(calidad_jpeg(55), 55);
  EXPECT_EQ(calidad_jpeg(255), 100);
}

TEST(Exportar, MissingDirectoryIsIo) {
  const Doc doc = documento();
  DirTemporal dir;
  // The directory "no" is never created, and the export is expected to fail rather than create it.
  const auto r = exportar(doc.lienzo, doc.store, dir.ruta() / "no" / "x.png", FormatoExport::Png, 90);
  ASSERT_FALSE(r);
  const auto* io = std::get_if<Error::Io>(&r.error());
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->error.code, ENOENT);
  const std::string texto = r.error().mensaje();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(texto.rfind("io export: ", 0), 0u) << texto;
  EXPECT_NE(texto.find(std::strerror(ENOENT)), std::string::npos) << texto;
}

TEST(Exportar, CompositionErrorTouchesNoFile) {
  Doc doc = documento();
  // Layer 1 is the masked square. Its hash now names a buffer that the store does not hold, and
  // the error has to carry that same hash.
  doc.lienzo.capas[1].hash = Digest{5};
  DirTemporal dir;
  const auto r = exportar(doc.lienzo, doc.store, dir.ruta() / "x.webp", FormatoExport::Webp, 90);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error(Error::BufferFaltante{Digest{5}}));
  EXPECT_TRUE(dir.nombres().empty());
}

TEST(Exportar, ReplacesTheTargetAndLeavesNoTemporaryBehind) {
  const Doc doc = documento();
  DirTemporal dir;
  const fs::path ruta = dir.ruta() / "x.png";
  std::ofstream(ruta) << "viejo";
  ASSERT_TRUE(exportar(doc.lienzo, doc.store, ruta, FormatoExport::Png, 90));
  EXPECT_EQ(dir.nombres(), std::vector<std::string>{"x.png"});
  // The old content was plain text, so recognising PNG bytes shows that the file was replaced and
  // not merely left in place.
  EXPECT_EQ(platform::codecs::guess_format(leer(ruta)), platform::codecs::Format::Png);

  // A target that cannot be replaced (a directory) fails as Io and leaves nothing behind.
  fs::create_directory(dir.ruta() / "d.png");
  const auto r = exportar(doc.lienzo, doc.store, dir.ruta() / "d.png", FormatoExport::Png, 90);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<Error::Io>(r.error()));
  EXPECT_EQ(dir.nombres(), (std::vector<std::string>{"d.png", "x.png"}));
}

TEST(RutaExport, NamesWithSecondsAndASuffixOnCollision) {
  DirTemporal dir;
  const fs::path d = dir.ruta();
  // Asking for a path creates nothing; the name counts as taken only once the next line has made
  // the file.
  EXPECT_EQ(ruta_export(d, 1700000000, "png"), d / "morvex-export-1700000000.png");
  std::ofstream(d / "morvex-export-1700000000.png") << "x";
  EXPECT_EQ(ruta_export(d, 1700000000, "png"), d / "morvex-export-1700000000-1.png");
  // A check that follows links would call this name free, since the link's target does not exist.
  // The link itself has to count as taken.
  fs::create_symlink(d / "nada", d / "morvex-export-1700000000-1.png");  // dangling
  EXPECT_EQ(ruta_export(d, 1700000000, "png"), d / "morvex-export-1700000000-2.png");
  // The extension is part of the name, so the taken .png names do not push the .jpg one to a
  // suffix.
  EXPECT_EQ(ruta_export(d, 1700000000, extension(FormatoExport::Jpeg)),
            d / "morvex-export-1700000000.jpg");
  // An empty directory gives a bare relative name with no leading separator.
  EXPECT_EQ(ruta_export("", 0, "webp"), fs::path("morvex-export-0.webp"));
}

TEST(EscribirExportNuevo, TakesTheFirstFreeNameAndNeverReplaces) {
  const Doc doc = documento();
  auto img = componer(doc.lienzo, doc.store);
  ASSERT_TRUE(img);
  DirTemporal dir;
  const Nombres nombres = nombres_export(dir.ruta(), 1700000000, "webp");
  std::ofstream(dir.ruta() / "morvex-export-1700000000.webp") << "otro";
  fs::create_symlink(dir.ruta() / "nada", dir.ruta() / "morvex-export-1700000000-1.webp");  // dangling
  for (const char* esperado : {"morvex-export-1700000000-2.webp", "morvex-export-1700000000-3.webp"}) {
    // The same name sequence serves both rounds. The first finds the plain name and -1 taken and
    // writes -2; the second then finds -2 taken as well and moves on to -3.
    auto r = escribir_export_nuevo(img->pixels, img->width, img->height, nombres, FormatoExport::Webp, 0);
    ASSERT_TRUE(r) << r.error().mensaje();
    EXPECT_EQ(*r, dir.ruta() / esperado);
    auto back = platform::codecs::decode(leer(*r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, img->pixels);
  }
  // In byte order '-' comes before '.', so the name without a suffix sorts last.
  EXPECT_EQ(dir.nombres(), (std::vector<std::string>{"morvex-export-1700000000-1.webp", "morvex-export-1700000000-2.webp",
                                                     "morvex-export-1700000000-3.webp", "morvex-export-1700000000.webp"}));
  std::ifstream viejo(dir.ruta() / "morvex-export-1700000000.webp");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(viejo), {}), "otro");
  // A folder that cannot be written: Io, and nothing is left.
  const auto r = escribir_export_nuevo(img->pixels, img->width, img->height,
                                       nombres_export(dir.ruta() / "falta", 1, "png"), FormatoExport::Png, 0);
  // A missing folder has to end the search. If it counted as a taken name, every further suffix
  // would fail in the same way.
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<Error::Io>(r.error()));
}

TEST(EsNombreExport, OnlyTheNamesExportsTake) {
  for (const char* n : {"morvex-export-0.png", "morvex-export-1700000000.jpg", "morvex-export-1700000000-12.webp",
                        "morvex-export-5.psd", "morvex-export-5-1.svg"})
    EXPECT_TRUE(es_nombre_export(n)) << n;
  // Apart from notas.txt, each of these departs from the accepted form in a single respect, such
  // as missing digits, a second suffix, a longer or upper-case extension, or extra text at either
  // end.
  for (const char* n : {"morvex-export-.png", "morvex-export-5.jpeg", "morvex-export-5-.png", "morvex-export-5-1-2.png",
                        "morvex-export-5.png.bak", "xmorvex-export-5.png", "morvex-export-5a.png", "notas.txt",
                        "morvex-export-5.PNG", ".morvex-export-5.png"})
    EXPECT_FALSE(es_nombre_export(n)) << n;
}

TEST(Errores, TextsAndDebugForm) {
  Digest h{};
  // The bytes run 0, 8, 16 up to 31 · 8 = 248, so the expected text covers zero padding and
  // lower-case hex letters.
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(i * 8);
  const std::string th =
      "[00, 08, 10, 18, 20, 28, 30, 38, 40, 48, 50, 58, 60, 68, 70, 78, 80, 88, 90, 98, a0, a8, "
      "b0, b8, c0, c8, d0, d8, e0, e8, f0, f8]";
  EXPECT_EQ(texto_hash(h), th);
  struct Caso {
    Error error;
    std::string mensaje;
    std::string depuracion;
  };
  // Each row pairs the message for the user with the debug form. The system's part comes from
  // strerror at run time, because its wording differs between platforms.
  const Caso casos[] = {
      {Error::BufferFaltante{h}, "buffer faltante: hash " + th, "BufferFaltante(" + th + ")"},
      {Error::TamanioRgba{h, 48, 44},
       "tamaño de buffer Rgba8 inválido para " + th + ": esperaba 48, encontré 44",
       "TamanioRgba { hash: " + th + ", esperado: 48, encontrado: 44 }"},
      {Error::TamanioMascara{h, 12, 0},
       "tamaño de máscara inválido para " + th + ": esperaba 12, encontré 0",
       "TamanioMascara { hash: " + th + ", esperado: 12, encontrado: 0 }"},
      {Error::Imagen{{platform::codecs::Error::Kind::Encode, "libpng"}},
       "guardar imagen falló: no se pudo codificar la imagen: libpng",
       "Imagen(no se pudo codificar la imagen: libpng)"},
      {Error::Io{{ENOENT, "no se pudo crear /x"}},
       std::string("io export: no se pudo crear /x: ") + std::strerror(ENOENT),
       std::string("Io(no se pudo crear /x: ") + std::strerror(ENOENT) + ")"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(c.error.mensaje(), c.mensaje);
    EXPECT_EQ(c.error.to_string(), c.mensaje);
    EXPECT_EQ(c.error.depuracion(), c.depuracion);
  }
}

// The export that composes a band at a time and writes the file as it is made: the very file
// the whole export writes, in every format, for bands that do not divide the canvas (and rows
// asked that cross them), its progress told as the rows go to the encoder, and a composition
// that cannot be made leaves no file.
TEST(ExportarNuevo, InBandsWritesTheFileTheWholeExportWrites) {
  // With bands of 7 rows, heights 32 and 67 each leave a last band of 4 rows, 70 divides evenly,
  // and height 1 is shorter than a single band.
  for (const auto& [w, h] : {std::pair{48u, 32u}, std::pair{131u, 67u}, std::pair{1u, 70u}, std::pair{70u, 1u}}) {
    Doc doc = documento_mixto(w, h);
    for (const FormatoExport f : {FormatoExport::Png, FormatoExport::Jpeg, FormatoExport::Webp}) {
      DirTemporal dir;
      const fs::path entero = dir.ruta() / ("entero." + std::string(extension(f)));
      ASSERT_TRUE(exportar(doc.lienzo, doc.store, entero, f, 85));
      const auto esperado = leer(entero);
      const auto compuesta = componer(doc.lienzo, doc.store);
      ASSERT_TRUE(compuesta);
      // The progress told: rising, of the canvas's height, ending at it.
      std::mutex mu;
      std::vector<std::uint32_t> dichas;
      // The lock keeps the list intact should the calls arrive from more than one thread.
      const Avance avance = [&](std::uint32_t filas, std::uint32_t alto) {
        const std::lock_guard l(mu);
        EXPECT_EQ(alto, h);
        dichas.push_back(filas);
      };
      // Sorted with no equal neighbours means strictly rising. The list is cleared at the end so
      // that the next export is judged on its own calls; a failed ASSERT leaves only this lambda.
      const auto sube_hasta_el_alto = [&] {
        ASSERT_FALSE(dichas.empty());
        EXPECT_TRUE(std::is_sorted(dichas.begin(), dichas.end()));
        EXPECT_EQ(std::adjacent_find(dichas.begin(), dichas.end()), dichas.end()) << "a figure told twice";
        EXPECT_EQ(dichas.back(), h);
        dichas.clear();
      };
      for (const std::uint32_t filas : {1u, 7u, 0u}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + std::string(extension(f)) + ", bands of " +
                     std::to_string(filas));
        // The band height also serves as the seconds in the name, so the three runs write to
        // different files and none needs a suffix.
        const auto r = exportar_nuevo(doc.lienzo, doc.store, nombres_export(dir.ruta(), filas, extension(f)), f, 85,
                                      filas, avance);
        ASSERT_TRUE(r) << r.error().mensaje();
        EXPECT_EQ(leer(*r), esperado);
        sube_hasta_el_alto();
      }
      const auto r = escribir_export_nuevo(compuesta->pixels, w, h, nombres_export(dir.ruta(), 99, extension(f)), f, 85,
                                           avance);
      ASSERT_TRUE(r) << r.error().mensaje();
      EXPECT_EQ(leer(*r), esperado) << "from the kept composite";
      sube_hasta_el_alto();
    }
  }
  // A layer whose buffer is missing: the composition's error, and no file under any name.
  Doc doc = documento_mixto(20, 10);
  doc.lienzo.capas.push_back(Capa::raster("sin buffer", Digest{}));
  DirTemporal dir;
  const auto r = exportar_nuevo(doc.lienzo, doc.store, nombres_export(dir.ruta(), 1, "png"), FormatoExport::Png, 0);
  ASSERT_FALSE(r);
  EXPECT_FALSE(std::holds_alternative<Error::Io>(r.error()));
  // The file is written while bands are still being composed, so an error partway must also leave
  // the directory empty.
  EXPECT_TRUE(dir.nombres().empty());
}
