/*
 * Turns a file on disk into an editor document: a canvas, its tile store, an active layer, a
 * description and warnings. `cargar_arg` picks a branch by extension; PSD and SVG are read whole
 * after a check on their size, while other files are decoded row by row straight into the store.
 * Every branch holds the canvas to the editor's limits and reports a refusal through
 * `error_importando`, which reaches the caller's reason string by way of a thread-local pointer
 * set for the length of the load. The remaining functions serve images brought in by other routes:
 * SVG layers for an existing canvas, scaling to a canvas, and titles.
 */
#include "carga.hpp"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "foreign_psd/importar.hpp"
#include "foreign_svg/capas.hpp"
#include "foreign_svg/importar.hpp"
#include "morvex_core/capa.hpp"
#include "platform/codecs.hpp"
#include "platform/codecs/cabecera.hpp"
#include "platform/psd.hpp"
#include "platform/sys.hpp"
#include "platform/sys/lectura.hpp"
#include "platform/encoding.hpp"
#include "platform/large_blocks.hpp"
#include "platform/numeric.hpp"
#include "platform/unicode.hpp"
#include "quandor_ui/milestones.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::carga {

namespace fs = std::filesystem;
using morvex_core::Capa;
using morvex_core::Lienzo;

namespace {

// Only regular files are read: a FIFO would block and a device could be endless.
bool es_regular(const fs::path& ruta) {
  // `stat` follows links, so a link to a regular file passes; a missing path counts as not
  // regular.
  struct stat st {};
  return ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string extension(const fs::path& ruta) {
  // `path::extension` keeps its dot, which goes here: "FOTO.PSD" ends up as "psd".
  std::string e = ruta.extension().string();
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  // Bytes that are not UTF-8 come back unchanged; they cannot equal "psd", "psb" or "svg", so such
  // a file takes the raster branch.
  if (!platform::encoding::valid_utf8(e)) return e;
  return platform::unicode::to_lower(e);
}

// Where the reason of the load under way goes besides standard error, and where its progress
// goes (see `cargar_arg`).
thread_local std::string* motivo_en_curso = nullptr;
// Thread-local, so loads running on different threads cannot write into each other's reason or
// progress.
thread_local const foreign_svg::Progreso* progreso_en_curso = nullptr;

void error_importando(const fs::path& ruta, const std::string& texto) {
  // The caller gets the raw text; only the copy for standard error is escaped.
  if (motivo_en_curso) *motivo_en_curso = texto;
  // The path and the parser's words may quote the file itself: escaped before the terminal.
  std::string linea =
      "morvex: error importando '" + platform::sys::terminal_safe(ruta.string()) + "': " + platform::sys::terminal_safe(texto) + "\n";
  std::fwrite(linea.data(), 1, linea.size(), stderr);
  std::fflush(stderr);
}

// PSD and SVG are judged by their first bytes and their size before they are read: a file
// that is neither, or larger than its reader could ever accept, costs one small read.
std::optional<std::vector<std::uint8_t>> leer(const fs::path& ruta, const platform::sys::HeadCheck& revisar,
                                              std::size_t cabeza) {
  auto bytes = platform::sys::read_file_checked(ruta, cabeza, revisar);
  if (!bytes) {
    // Only errors with code 0 are reported, which takes in the refusals of `revisar`; any other
    // read failure returns none with no message and leaves the reason string as it was.
    if (bytes.error().code == 0) error_importando(ruta, bytes.error().message());
    return std::nullopt;
  }
  return std::move(*bytes);
}

bool cabe_en_editor(std::uint64_t ancho, std::uint64_t alto) {
  // The sides are compared first, so the product is worked out only for sides already within the
  // limit.
  return ancho <= kLadoMaximoEditor && alto <= kLadoMaximoEditor && ancho * alto <= kPixelesMaximosEditor;
}

// Rounds up, so a file just past a limit does not read as equal to it: 1048576 bytes give "1",
// 1048577 give "2".
std::string mib(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

std::expected<std::uint64_t, std::string> revisar_psd(std::span<const std::uint8_t> cabeza, std::uint64_t tam) {
  const auto be32 = [&](std::size_t i) {
    // Big-endian, as PSD stores its numbers: bytes 00 00 02 00 give 512. There is no bounds check
    // here; the caller's test for 22 bytes covers the last read, which ends at index 21.
    return std::uint32_t{cabeza[i]} << 24 | std::uint32_t{cabeza[i + 1]} << 16 | std::uint32_t{cabeza[i + 2]} << 8 | cabeza[i + 3];
  };
  // The size first, in the words every other format gets past the editor's limit, once the
  // signature says the file is a PSD at all.
  if (cabeza.size() >= 22 && std::memcmp(cabeza.data(), "8BPS", 4) == 0)
    if (const std::uint32_t alto = be32(14), ancho = be32(18); !cabe_en_editor(ancho, alto))
      return std::unexpected(texto_lienzo_grande(ancho, alto));
  // Reached by a head that is too short, has another signature, or states a size that fits.
  if (auto h = platform::psd::check_header(cabeza); !h) return std::unexpected(foreign_psd::ImportPsdError(h.error()).mensaje());
  // The canvas limit's RGBA bytes: no file within it needs more.
  constexpr std::uint64_t kMax = platform::codecs::kMaxPixels * 4;
  if (tam > kMax)
    return std::unexpected(foreign_psd::ImportPsdError(platform::psd::Error{
                               "el archivo de " + mib(tam) + " MiB pasa de " +
                               std::to_string(kMax >> 20) + " MiB"}).mensaje());
  return kMax;
}

// Only the file's size is judged, which is why callers ask `leer` for a head of 0 bytes.
std::expected<std::uint64_t, std::string> revisar_svg(std::span<const std::uint8_t>, std::uint64_t tam) {
  if (tam > foreign_svg::kBytesMaximosSvg)
    return std::unexpected(foreign_svg::Error("el archivo de " + mib(tam) + " MiB pasa de " +
                                              std::to_string(foreign_svg::kBytesMaximosSvg >> 20) + " MiB")
                               .mensaje());
  return foreign_svg::kBytesMaximosSvg;
}

std::optional<Cargado> rama_psd(const fs::path& ruta) {
  auto bytes = leer(ruta, revisar_psd, platform::psd::kHeaderBytes);
  if (!bytes) return std::nullopt;
  // Plain layers stay in the file's bytes until they are stored, a band of rows at a time.
  auto doc = foreign_psd::importar_psd_por_bandas(*bytes);
  if (!doc) {
    error_importando(ruta, doc.error().mensaje());
    return std::nullopt;
  }
  Cargado c;
  // Each layer is tiled as it is stored and its whole copy let go before the next: the store
  // never holds a layer twice.
  c.almacen.preparar(doc->lienzo, {});
  for (auto& [hash, buf] : doc->buffers) {
    c.almacen.insertar(std::move(buf));
    c.almacen.preparar(doc->lienzo, {});
  }
  // Layers left pending are still views of `bytes`, so that buffer has to outlive this call, and
  // `doc->lienzo` can be moved out only after it.
  if (auto v = foreign_psd::volcar_pendientes(*doc, c.almacen); !v) {
    error_importando(ruta, v.error().mensaje());
    return std::nullopt;
  }
  // The bands the layers were drawn and stored through go back to the system before the canvas
  // is composed, rather than stay pooled beside its composite.
  platform::sys::large_pool_trim(0);
  c.lienzo = std::move(doc->lienzo);
  const auto& inf = doc->informe;
  // Builds a line such as "psd · 5 capas · 2 grupos (1 blend→Normal, 3 rasterizados)"; groups and
  // the bracketed part appear only when their counts are above zero.
  c.descripcion = "psd · " + std::to_string(c.lienzo.capas.size()) + " capas";
  if (inf.grupos > 0) c.descripcion += " · " + std::to_string(inf.grupos) + " grupos";
  std::vector<std::string> partes;
  if (!inf.reemplazados_normal.empty()) partes.push_back(std::to_string(inf.reemplazados_normal.size()) + " blend→Normal");
  if (!inf.rasterizados.empty()) partes.push_back(std::to_string(inf.rasterizados.size()) + " rasterizados");
  if (!partes.empty()) {
    c.descripcion += " (" + partes[0];
    for (std::size_t i = 1; i < partes.size(); ++i) c.descripcion += ", " + partes[i];
    c.descripcion += ")";
  }
  // What could not be imported goes ahead of the importer's other warnings, and `estado_de` keeps
  // that order.
  if (auto fuera = frase_no_importados(inf.no_importados); !fuera.empty()) c.avisos.push_back(std::move(fuera));
  c.avisos.insert(c.avisos.end(), inf.avisos.begin(), inf.avisos.end());
  return c;
}


// The folder whose files an SVG may name beside itself.
std::string carpeta_de(const fs::path& ruta) {
  std::error_code ec;
  // Made absolute first because a bare name such as "dibujo.svg" has an empty parent path; this
  // way its folder is the working directory. If that fails, the parent as written is used,
  // possibly empty.
  const fs::path absoluta = fs::absolute(ruta, ec);
  return ec ? ruta.parent_path().string() : absoluta.parent_path().string();
}

std::optional<Cargado> rama_svg(const fs::path& ruta) {
  auto bytes = leer(ruta, revisar_svg, 0);
  if (!bytes) return std::nullopt;
  auto svg = foreign_svg::importar_svg_con_fuentes_del_sistema(*bytes, carpeta_de(ruta));
  if (!svg) {
    error_importando(ruta, svg.error().mensaje());
    return std::nullopt;
  }
  Cargado c;
  // A side of 0 becomes 1, so the canvas is never empty. The limit is checked on the result,
  // before any layer is built.
  c.lienzo.ancho = std::max<std::uint32_t>(svg->ancho, 1);
  c.lienzo.alto = std::max<std::uint32_t>(svg->alto, 1);
  if (!cabe_en_editor(c.lienzo.ancho, c.lienzo.alto)) {
    error_importando(ruta, texto_lienzo_grande(c.lienzo.ancho, c.lienzo.alto));
    return std::nullopt;
  }
  c.avisos = foreign_svg::construir_documento(*svg, c.lienzo, c.almacen,
                                              progreso_en_curso ? *progreso_en_curso : foreign_svg::Progreso{},
                                              &c.filtros_svg);
  c.descripcion = "svg · " + std::to_string(svg->vectores.size()) + " paths · " + std::to_string(c.lienzo.ancho) +
                  "×" + std::to_string(c.lienzo.alto);
  return c;
}

// The decoder's rows go straight into the store, a band of tile rows at a time: the picture is
// never whole in memory, only as the store's tiles.
class HaciaAlmacen final : public platform::codecs::RowSink {
 public:
  explicit HaciaAlmacen(Cargado& c) : c_(c) {}
  // A false return stops the decoder. For a size refusal `rechazo` holds the words to show; when
  // the store gives no insertion it stays empty and `rama_raster` prints nothing for that stop.
  bool start(std::uint32_t ancho, std::uint32_t alto) override {
    if (!cabe_en_editor(ancho, alto)) {
      rechazo = texto_lienzo_grande(ancho, alto);
      return false;
    }
    c_.lienzo.ancho = ancho;
    c_.lienzo.alto = alto;
    // The store is prepared from the canvas, so both sides must be set before this, and the row
    // insertion is opened only afterwards.
    c_.almacen.preparar(c_.lienzo, {});
    insercion_ = c_.almacen.insertar_filas(4);
    return insercion_.has_value();
  }
  std::span<std::uint8_t> band(std::uint32_t y) override {
    // Rows are accepted strictly in sequence: a request for any row but the insertion's next one
    // gets an empty span.
    if (y != insercion_->fila()) return {};
    return insercion_->banda();
  }
  bool commit(std::uint32_t, std::uint32_t) override {
    // The arguments are not needed, since the insertion itself keeps track of which rows its
    // current band holds.
    insercion_->entregar();
    return true;
  }
  void warn(std::string aviso) override { c_.avisos.push_back(std::move(aviso)); }
  // None too when the last band's tiles ran out of memory.
  std::optional<morvex_core::Digest> terminar() {
    try {
      // Gives none when `start` never opened an insertion. To be called only once decoding has
      // succeeded, as the digest stands for the whole picture.
      return insercion_ ? insercion_->terminar() : std::nullopt;
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
  std::optional<std::string> rechazo;

 private:
  Cargado& c_;
  std::optional<morvex_tiles::AlmacenEnMemoria::InsercionFilas> insercion_;
};

// The decoder's reason for refusing the file: a size refusal ("W×H") in the editor's words,
// any other in the decoder's own. None when the receiver stopped it (it has its own).
std::optional<std::string> rechazo_del_decodificador(const platform::codecs::Error& e) {
  if (e.kind == platform::codecs::Error::Kind::Stopped) return std::nullopt;
  if (e.kind == platform::codecs::Error::Kind::TooLarge) {
    unsigned long long w = 0, h = 0;
    int n = 0;
    // `%n` stores how many bytes were consumed and does not count towards the 2. Comparing it with
    // the length demands that the whole detail be a size: "40000×30000" matches, while the same
    // with words after it keeps the decoder's own message.
    if (std::sscanf(e.detail.c_str(), "%llu\u00d7%llu%n", &w, &h, &n) == 2 && std::size_t(n) == e.detail.size())
      return texto_lienzo_grande(w, h);
  }
  return e.mensaje();
}

std::optional<Cargado> rama_raster(const fs::path& ruta) {
  // Judged by the size its header states before anything is decoded.
  {
    std::vector<std::uint8_t> cabeza(platform::codecs::kDeclaredSizeHead);
    std::ifstream f(ruta, std::ios::binary);
    f.read(reinterpret_cast<char*>(cabeza.data()), static_cast<std::streamsize>(cabeza.size()));
    // Cut to what was really read, so a short file is not judged on padding zeros; a file that
    // could not be opened leaves an empty head.
    cabeza.resize(static_cast<std::size_t>(std::max<std::streamsize>(f.gcount(), 0)));
    // A head that declares no size is let through, and `HaciaAlmacen::start` makes the same check
    // once the decoder knows the dimensions.
    if (const auto d = platform::codecs::declared_size(cabeza); d && !cabe_en_editor(d->first, d->second)) {
      error_importando(ruta, texto_lienzo_grande(d->first, d->second));
      return std::nullopt;
    }
  }
  Cargado c;
  HaciaAlmacen destino(c);
  const auto hecho = platform::codecs::decode_file_into(ruta, destino);
  std::optional<morvex_core::Digest> hash;
  if (hecho) hash = destino.terminar();
  if (!hash) {
    // The receiver's own refusal comes first, because the decoder then reports only that it was
    // stopped. A decode that succeeded but could not be finished in the store returns none without
    // a message.
    if (destino.rechazo)
      error_importando(ruta, *destino.rechazo);
    else if (!hecho)
      if (auto r = rechazo_del_decodificador(hecho.error())) error_importando(ruta, *r);
    return std::nullopt;
  }
  quandor_ui::eventloop::timing_hito("carga:decodificado");
  c.descripcion = "png cargado · " + std::to_string(c.lienzo.ancho) + "×" + std::to_string(c.lienzo.alto);
  c.lienzo.apilar(Capa::raster("fondo", *hash));
  return c;
}

}  // namespace

// Joins everything into one line, such as "svg · 12 paths · 800×600 · " followed by the first
// warning.
std::string estado_de(const Cargado& c) {
  std::string s = c.descripcion;
  for (const auto& a : c.avisos) s += " · " + a;
  return s;
}

// Decodes the whole picture into memory and fails silently: no reason is recorded, and the
// editor's canvas limits are not applied here.
std::optional<Imagen> cargar_png(const fs::path& ruta) {
  if (!es_regular(ruta)) return std::nullopt;
  auto img = platform::codecs::decode_file(ruta);
  if (!img) return std::nullopt;
  return Imagen{img->width, img->height, std::move(img->pixels)};
}

std::string texto_lienzo_grande(std::uint64_t ancho, std::uint64_t alto) {
  std::string t = "lienzo demasiado grande para el editor: " + std::to_string(ancho) + "×" + std::to_string(alto) + " pasa de ";
  // The side limit is named first; the pixel limit is given only when both sides fit, as with a
  // canvas whose area alone is too large.
  if (ancho > kLadoMaximoEditor || alto > kLadoMaximoEditor) return t + std::to_string(kLadoMaximoEditor) + " píxeles por lado";
  return t + std::to_string(kPixelesMaximosEditor) + " píxeles";
}

std::optional<Cargado> cargar_arg(const fs::path& ruta, std::string* motivo, const foreign_svg::Progreso* progreso) {
  if (!es_regular(ruta)) return std::nullopt;
  const std::string ext = extension(ruta);
  // Sets the two thread-local pointers for this load and puts the earlier values back on every way
  // out, exceptions included, so no pointer to the caller's objects is left behind.
  struct Motivo {
    std::string* antes;
    const foreign_svg::Progreso* progreso_antes;
    Motivo(std::string* m, const foreign_svg::Progreso* p)
        : antes(std::exchange(motivo_en_curso, m)), progreso_antes(std::exchange(progreso_en_curso, p)) {}
    ~Motivo() {
      motivo_en_curso = antes;
      progreso_en_curso = progreso_antes;
    }
  } alcance(motivo, progreso);
  std::optional<Cargado> c = ext == "psd" || ext == "psb" ? rama_psd(ruta) : ext == "svg" ? rama_svg(ruta) : rama_raster(ruta);
  // A document without layers counts as a failed load, which also makes `front()` valid below. In
  // that case `motivo` is not written.
  if (!c || c->lienzo.capas.empty()) return std::nullopt;
  c->activa = c->lienzo.capas.front().id;
  return c;
}

void construir_nodos_svg(std::span<const foreign_svg::NodoSvg> nodos, const std::optional<morvex_core::Id>& padre,
                         Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho,
                         std::uint32_t alto, std::uint32_t& contador, exportar::FiltrosSvgFuera* filtros_svg) {
  foreign_svg::construir_capas(nodos, padre, lienzo, almacen, ancho, alto, contador, filtros_svg);
}

// Builds the SVG's layers at the caller's canvas size and returns them without a canvas. Their
// pixels go straight into the caller's `almacen`, while the SVG's own size comes back through
// `ancho_svg` and `alto_svg`, written only on success.
std::optional<std::vector<Capa>> capas_de_svg(const fs::path& ruta, morvex_tiles::AlmacenEnMemoria& almacen,
                                             std::uint32_t ancho, std::uint32_t alto, std::uint32_t& ancho_svg,
                                             std::uint32_t& alto_svg, std::vector<std::string>* avisos,
                                             exportar::FiltrosSvgFuera* filtros_svg) {
  if (!es_regular(ruta)) return std::nullopt;
  auto bytes = leer(ruta, revisar_svg, 0);
  if (!bytes) return std::nullopt;
  auto svg = foreign_svg::importar_svg_con_fuentes_del_sistema(*bytes, carpeta_de(ruta));
  // Unlike `rama_svg`, a parse failure here is not reported; only a refusal from `leer` prints a
  // line.
  if (!svg) return std::nullopt;
  // A throwaway canvas that only gives the builder somewhere to stack layers; they are moved out
  // at the end.
  Lienzo temporal;
  temporal.ancho = ancho;
  temporal.alto = alto;
  std::uint32_t contador = 0;
  construir_nodos_svg(svg->nodos, std::nullopt, temporal, almacen, ancho, alto, contador, filtros_svg);
  ancho_svg = std::max<std::uint32_t>(svg->ancho, 1);
  alto_svg = std::max<std::uint32_t>(svg->alto, 1);
  if (avisos) *avisos = foreign_svg::avisos_de(*svg);
  return std::move(temporal.capas);
}

std::optional<std::vector<std::uint8_t>> ajustar_a_lienzo(const std::vector<std::uint8_t>& pixeles,
                                                         std::uint32_t w, std::uint32_t h, std::uint32_t W,
                                                         std::uint32_t H) {
  // Same size: the pixels are copied as they are, before any of the checks below.
  if (w == W && h == H) return pixeles;
  if (w == 0 || h == 0 || W == 0 || H == 0) return std::nullopt;
  // A buffer shorter than w × h × 4 would be read past its end. A longer one is accepted and its
  // tail ignored.
  if (pixeles.size() < static_cast<std::uint64_t>(w) * h * 4) return std::nullopt;
  const std::uint64_t total = static_cast<std::uint64_t>(W) * H;
  if (W > platform::codecs::kMaxSide || H > platform::codecs::kMaxSide || total > platform::codecs::kMaxPixels)
    return std::nullopt;
  // The smaller ratio makes the whole picture fit with its proportions kept: 400×200 into 300×300
  // gives min(0.75, 1.5) = 0.75, so 300×150.
  const float s = std::fmin(static_cast<float>(W) / static_cast<float>(w), static_cast<float>(H) / static_cast<float>(h));
  auto lado = [](float v, std::uint32_t max) {
    std::uint32_t n = platform::numeric::sat_u32(std::round(v));
    // At least 1, since 1000×1 into 100×100 would round its height of 0.1 to 0; at most the canvas
    // side, so that float rounding cannot make the offsets below wrap around.
    return std::clamp<std::uint32_t>(n, 1, max);
  };
  const std::uint32_t nw = lado(static_cast<float>(w) * s, W), nh = lado(static_cast<float>(h) * s, H);
  auto escalada = platform::codecs::resize_lanczos3(
      std::span(pixeles.data(), static_cast<std::size_t>(w) * h * 4), w, h, nw, nh);
  if (!escalada) return std::nullopt;
  // Zero-filled, so the margins around the picture stay fully transparent.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(total) * 4, 0);
  // Centred: the 300×150 picture in 300×300 starts at column 0, row 75. With an odd remainder the
  // spare row or column falls at the bottom or right.
  const std::uint32_t ox = (W - nw) / 2, oy = (H - nh) / 2;
  for (std::uint32_t y = 0; y < nh; ++y)
    std::memcpy(out.data() + ((static_cast<std::size_t>(oy) + y) * W + ox) * 4,
                escalada->pixels.data() + static_cast<std::size_t>(y) * nw * 4, static_cast<std::size_t>(nw) * 4);
  return out;
}

// Falls back to the localised "untitled" text when there is no path, when the path ends in a
// separator and so has no file name, or when the name is not valid UTF-8.
std::string titulo_de(const std::optional<fs::path>& ruta) {
  if (ruta && ruta->has_filename()) {
    std::string n = ruta->filename().string();
    if (platform::encoding::valid_utf8(n)) return n;
  }
  return vandu_localize::t("morvex-untitled");
}

}  // namespace morvex::carga
