#include "carga.hpp"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "foreign_psd/importar.hpp"
#include "foreign_svg/importar.hpp"
#include "morvex_core/capa.hpp"
#include "morvex_ops/mascaras.hpp"
#include "morvex_ops/pixeles.hpp"
#include "morvex_ops/raster_imagen.hpp"
#include "morvex_ops/raster_vectorial.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "morvex_render/componer.hpp"
#include "platform/codecs.hpp"
#include "platform/codecs/cabecera.hpp"
#include "platform/psd.hpp"
#include "platform/sys.hpp"
#include "platform/sys/lectura.hpp"
#include "platform/encoding.hpp"
#include "platform/numeric.hpp"
#include "platform/unicode.hpp"
#include "quandor_ui/hitos.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::carga {

namespace fs = std::filesystem;
using morvex_core::Capa;
using morvex_core::Lienzo;

namespace {

// Only regular files are read: a FIFO would block and a device could be endless.
bool es_regular(const fs::path& ruta) {
  struct stat st {};
  return ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string extension(const fs::path& ruta) {
  std::string e = ruta.extension().string();
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  if (!platform::encoding::valid_utf8(e)) return e;
  return platform::unicode::to_lower(e);
}

// Where the reason of the load under way goes besides standard error (see `cargar_arg`).
thread_local std::string* motivo_en_curso = nullptr;

void error_importando(const fs::path& ruta, const std::string& texto) {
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
    if (bytes.error().code == 0) error_importando(ruta, bytes.error().message());
    return std::nullopt;
  }
  return std::move(*bytes);
}

bool cabe_en_editor(std::uint64_t ancho, std::uint64_t alto) {
  return ancho <= kLadoMaximoEditor && alto <= kLadoMaximoEditor && ancho * alto <= kPixelesMaximosEditor;
}

std::string mib(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

std::expected<std::uint64_t, std::string> revisar_psd(std::span<const std::uint8_t> cabeza, std::uint64_t tam) {
  const auto be32 = [&](std::size_t i) {
    return std::uint32_t{cabeza[i]} << 24 | std::uint32_t{cabeza[i + 1]} << 16 | std::uint32_t{cabeza[i + 2]} << 8 | cabeza[i + 3];
  };
  // The size first, in the words every other format gets past the editor's limit, once the
  // signature says the file is a PSD at all.
  if (cabeza.size() >= 22 && std::memcmp(cabeza.data(), "8BPS", 4) == 0)
    if (const std::uint32_t alto = be32(14), ancho = be32(18); !cabe_en_editor(ancho, alto))
      return std::unexpected(texto_lienzo_grande(ancho, alto));
  if (auto h = platform::psd::check_header(cabeza); !h) return std::unexpected(foreign_psd::ImportPsdError(h.error()).mensaje());
  // The canvas limit's RGBA bytes: no file within it needs more.
  constexpr std::uint64_t kMax = platform::codecs::kMaxPixels * 4;
  if (tam > kMax)
    return std::unexpected(foreign_psd::ImportPsdError(platform::psd::Error{
                               "el archivo de " + mib(tam) + " MiB pasa de " +
                               std::to_string(kMax >> 20) + " MiB"}).mensaje());
  return kMax;
}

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
  if (auto v = foreign_psd::volcar_pendientes(*doc, c.almacen); !v) {
    error_importando(ruta, v.error().mensaje());
    return std::nullopt;
  }
  c.lienzo = std::move(doc->lienzo);
  const auto& inf = doc->informe;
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
  if (auto fuera = frase_no_importados(inf.no_importados); !fuera.empty()) c.avisos.push_back(std::move(fuera));
  c.avisos.insert(c.avisos.end(), inf.avisos.begin(), inf.avisos.end());
  return c;
}

// The reductions of the embedded images drawn small, for the one import being built (its
// images' buffers live as long).
thread_local morvex_ops::ReduccionesImagen* reducciones_en_curso = nullptr;
struct ConReducciones {
  morvex_ops::ReduccionesImagen propias;
  morvex_ops::ReduccionesImagen* antes;
  ConReducciones() : antes(std::exchange(reducciones_en_curso, &propias)) {}
  ~ConReducciones() { reducciones_en_curso = antes; }
  ConReducciones(const ConReducciones&) = delete;
  ConReducciones& operator=(const ConReducciones&) = delete;
};

// The one canvas-sized buffer a new SVG document's shapes are drawn in, one after the other:
// each shape clears the box of the one before and draws into its own box, in place, so the
// store cuts and hashes again only the tiles and rows those boxes meet. Everything outside
// stays the shared transparent tile, and loading costs the painted area, not shapes × canvas.
struct Lamina {
  std::optional<morvex_core::Digest> hash;  // the buffer as it stands; none: not usable
  morvex_core::CajaPx previa{};
};

void construir(std::span<const foreign_svg::NodoSvg> nodos, const std::optional<morvex_core::Id>& padre,
               Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho, std::uint32_t alto,
               std::uint32_t& contador, Lamina* lamina);

// The folder whose files an SVG may name beside itself.
std::string carpeta_de(const fs::path& ruta) {
  std::error_code ec;
  const fs::path absoluta = fs::absolute(ruta, ec);
  return ec ? ruta.parent_path().string() : absoluta.parent_path().string();
}

// "1 textos" reads badly: the count with its noun in the right number.
std::string cuenta(std::uint64_t n, const char* uno, const char* varios) {
  return std::to_string(n) + " " + (n == 1 ? uno : varios);
}

// What the import did not draw as the file has it, a sentence each.
std::vector<std::string> avisos_svg(const foreign_svg::SvgImportado& s) {
  std::vector<std::string> out;
  auto decir = [&](std::uint64_t n, const char* uno, const char* varios) {
    if (n > 0) out.push_back(cuenta(n, uno, varios));
  };
  decir(s.imagenes_externas, "imagen de otro archivo o dirección, no leída",
        "imágenes de otros archivos o direcciones, no leídas");
  decir(s.imagenes_invalidas, "imagen incrustada ilegible o más allá de los límites",
        "imágenes incrustadas ilegibles o más allá de los límites");
  decir(s.textos_sin_fuentes, "texto sin dibujar", "textos sin dibujar");
  decir(s.fuentes_svg, "fuente SVG sin dibujar", "fuentes SVG sin dibujar");
  decir(s.objetos_foraneos, "foreignObject sin dibujar", "foreignObject sin dibujar");
  decir(s.filtros_crudos, "filtro sin equivalente, no aplicado", "filtros sin equivalente, no aplicados");
  decir(s.filtros_descartados, "filtro descartado", "filtros descartados");
  decir(s.filtros_sin_aplicar, "filtro más allá de los límites, no aplicado",
        "filtros más allá de los límites, no aplicados");
  decir(s.mascaras_sin_aplicar, "recorte o máscara más allá de los límites, no aplicado",
        "recortes o máscaras más allá de los límites, no aplicados");
  decir(s.degradados_aproximados, "degradado aproximado por su color medio", "degradados aproximados por su color medio");
  decir(s.referencias_rotas, "referencia a un recorte, máscara o marcador que no existe",
        "referencias a recortes, máscaras o marcadores que no existen");
  if (!s.no_dibujados.empty()) {
    // Each thing as the file calls it (never translated), with its count past one.
    std::string lista;
    for (const auto& [que, n] : s.no_dibujados)
      lista += (lista.empty() ? "" : ", ") + que + (n > 1 ? " (" + std::to_string(n) + ")" : "");
    out.push_back("sin dibujar como lo pide el archivo: " + platform::sys::terminal_safe(lista));
  }
  auto nombrar = [&](const std::vector<std::string>& nombres, const char* uno, const char* varios) {
    if (nombres.empty()) return;
    std::string frase = nombres.size() == 1 ? uno : varios;
    for (std::size_t i = 0; i < nombres.size(); ++i) frase += (i == 0 ? "" : ", ") + nombres[i];
    out.push_back(std::move(frase));
  };
  nombrar(s.fuentes_sustituidas, "fuente que falta, sustituida: ", "fuentes que faltan, sustituidas: ");
  nombrar(s.texto_sin_dibujar, "texto dibujado sin ", "texto dibujado sin ");
  return out;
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
  c.lienzo.ancho = std::max<std::uint32_t>(svg->ancho, 1);
  c.lienzo.alto = std::max<std::uint32_t>(svg->alto, 1);
  if (!cabe_en_editor(c.lienzo.ancho, c.lienzo.alto)) {
    error_importando(ruta, texto_lienzo_grande(c.lienzo.ancho, c.lienzo.alto));
    return std::nullopt;
  }
  std::uint32_t contador = 0;
  c.almacen.preparar(c.lienzo, {});
  Lamina lamina;
  if (!svg->vectores.empty())
    lamina.hash = c.almacen.insertar(std::vector<std::uint8_t>(std::size_t{c.lienzo.ancho} * c.lienzo.alto * 4, 0));
  {
    const ConReducciones reducciones;
    construir(svg->nodos, std::nullopt, c.lienzo, c.almacen, c.lienzo.ancho, c.lienzo.alto, contador, &lamina);
  }
  c.avisos = avisos_svg(*svg);
  // A sound drawing with nothing the import draws still opens, as a canvas of its size.
  if (c.lienzo.capas.empty()) {
    c.lienzo.apilar(Capa::raster("fondo", c.almacen.insertar(std::vector<std::uint8_t>(
                                              std::size_t{c.lienzo.ancho} * c.lienzo.alto * 4, 0))));
    c.avisos.insert(c.avisos.begin(), "nada que dibujar");
  }
  // Only tiles are kept: the working buffer goes, and so do the layers masks were drawn from.
  c.almacen.preparar(c.lienzo, {});
  std::vector<morvex_core::Digest> vivos;
  for (const Capa& capa : c.lienzo.capas) {
    vivos.push_back(capa.hash);
    if (capa.mascara) vivos.push_back(*capa.mascara);
  }
  c.almacen.recolectar(vivos);
  c.descripcion = "svg · " + std::to_string(svg->vectores.size()) + " paths · " + std::to_string(c.lienzo.ancho) +
                  "×" + std::to_string(c.lienzo.alto);
  return c;
}

// The decoder's rows go straight into the store, a band of tile rows at a time: the picture is
// never whole in memory, only as the store's tiles.
class HaciaAlmacen final : public platform::codecs::RowSink {
 public:
  explicit HaciaAlmacen(Cargado& c) : c_(c) {}
  bool start(std::uint32_t ancho, std::uint32_t alto) override {
    if (!cabe_en_editor(ancho, alto)) {
      rechazo = texto_lienzo_grande(ancho, alto);
      return false;
    }
    c_.lienzo.ancho = ancho;
    c_.lienzo.alto = alto;
    c_.almacen.preparar(c_.lienzo, {});
    insercion_ = c_.almacen.insertar_filas(4);
    return insercion_.has_value();
  }
  std::span<std::uint8_t> band(std::uint32_t y) override {
    if (y != insercion_->fila()) return {};
    return insercion_->banda();
  }
  bool commit(std::uint32_t, std::uint32_t) override {
    insercion_->entregar();
    return true;
  }
  void warn(std::string aviso) override { c_.avisos.push_back(std::move(aviso)); }
  // None too when the last band's tiles ran out of memory.
  std::optional<morvex_core::Digest> terminar() {
    try {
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
    cabeza.resize(static_cast<std::size_t>(std::max<std::streamsize>(f.gcount(), 0)));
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

std::string estado_de(const Cargado& c) {
  std::string s = c.descripcion;
  for (const auto& a : c.avisos) s += " · " + a;
  return s;
}

std::optional<Imagen> cargar_png(const fs::path& ruta) {
  if (!es_regular(ruta)) return std::nullopt;
  auto img = platform::codecs::decode_file(ruta);
  if (!img) return std::nullopt;
  return Imagen{img->width, img->height, std::move(img->pixels)};
}

std::string texto_lienzo_grande(std::uint64_t ancho, std::uint64_t alto) {
  std::string t = "lienzo demasiado grande para el editor: " + std::to_string(ancho) + "×" + std::to_string(alto) + " pasa de ";
  if (ancho > kLadoMaximoEditor || alto > kLadoMaximoEditor) return t + std::to_string(kLadoMaximoEditor) + " píxeles por lado";
  return t + std::to_string(kPixelesMaximosEditor) + " píxeles";
}

std::optional<Cargado> cargar_arg(const fs::path& ruta, std::string* motivo) {
  if (!es_regular(ruta)) return std::nullopt;
  const std::string ext = extension(ruta);
  struct Motivo {
    std::string* antes;
    explicit Motivo(std::string* m) : antes(std::exchange(motivo_en_curso, m)) {}
    ~Motivo() { motivo_en_curso = antes; }
  } alcance(motivo);
  std::optional<Cargado> c = ext == "psd" || ext == "psb" ? rama_psd(ruta) : ext == "svg" ? rama_svg(ruta) : rama_raster(ruta);
  if (!c || c->lienzo.capas.empty()) return std::nullopt;
  c->activa = c->lienzo.capas.front().id;
  return c;
}

namespace {

// With a `lamina` the store is the new document's own, tiled for this canvas, and each shape is
// drawn into the working buffer in place (see Lamina); without one, or when the store cannot
// edit in place, each shape is drawn whole and inserted.
std::optional<morvex_core::Digest> dibujar_en_lamina(const morvex_core::ParamsVector& forma,
                                                     morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho,
                                                     std::uint32_t alto, Lamina& lamina) {
  if (!lamina.hash) return std::nullopt;
  const morvex_core::CajaPx caja = morvex_ops::caja_vector(forma, ancho, alto);
  const morvex_core::CajaPx previa = lamina.previa;
  const morvex_tiles::Ventana cajas[2] = {{previa, ancho, alto},
                                          {caja, ancho, alto}};
  bool dibujado = true;
  auto h = almacen.editar_en_sitio(*lamina.hash, cajas, [&](std::span<std::uint8_t> bytes) {
    const std::size_t fila = std::size_t{ancho} * 4;
    for (std::uint32_t y = previa.y0; y < previa.y1; ++y)
      std::memset(bytes.data() + y * fila + std::size_t{previa.x0} * 4, 0, std::size_t{previa.x1 - previa.x0} * 4);
    dibujado = morvex_ops::rasterizar_vector_en(forma, ancho, alto, bytes);
  });
  if (!h || !dibujado) {
    lamina.hash.reset();  // the whole path from here on
    return std::nullopt;
  }
  lamina.hash = *h;
  lamina.previa = caja;
  return h;
}

// Building the content of a clip path or mask: each shape is stored by the tiles its box meets
// (a mask's shapes are drawn alone, with no working buffer to draw them into).
thread_local bool en_mascara = false;

std::optional<morvex_core::Digest> dibujar_en_trozo(const morvex_core::ParamsVector& forma,
                                                    morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho,
                                                    std::uint32_t alto) {
  auto d = morvex_ops::dibujar_en_caja(forma, ancho, alto);
  if (!d || d->caja.vacia()) return std::nullopt;
  morvex_ops::despremultiplicar(d->premultiplicado, d->premultiplicado);
  const morvex_tiles::Trozo trozo{{d->caja, ancho, alto}, d->premultiplicado};
  return almacen.insertar_trozos(std::span(&trozo, 1));
}

// A shape's marker instances drawn one after another into one buffer over their boxes together,
// as their group layers and clips composed them: each instance's shapes over one another, cut by
// its clip's coverage, then over the instances before, in premultiplied bytes. Stored by its
// tiles; none when it cannot be (the caller then lays it out whole).
struct Instancias {
  morvex_core::CajaPx caja;
  std::vector<std::uint8_t> pixeles;  // straight alpha, rows packed over `caja`
};
Instancias dibujar_instancias(const foreign_svg::NodoSvg::Grupo& g, std::uint32_t ancho, std::uint32_t alto) {
  using morvex_core::CajaPx;
  using N = foreign_svg::NodoSvg;
  CajaPx caja{};
  for (const N& i : g.hijos)
    if (const auto* gi = std::get_if<N::Grupo>(&i))
      for (const N& h : gi->hijos)
        if (const auto* p = std::get_if<N::Path>(&h)) caja = caja.unida(morvex_ops::caja_vector(p->params, ancho, alto));
  Instancias out{caja, std::vector<std::uint8_t>(std::size_t{caja.ancho()} * caja.alto() * 4, 0)};
  if (caja.vacia()) return out;
  // src (premultiplied, rows of `de`'s width) over dst (rows of `en`'s width) inside `donde`.
  const auto sobre = [](std::uint8_t* dst, const CajaPx& en, const std::uint8_t* src, const CajaPx& de, const CajaPx& donde) {
    for (std::uint32_t y = donde.y0; y < donde.y1; ++y) {
      std::uint8_t* d = dst + (std::size_t{y - en.y0} * en.ancho() + (donde.x0 - en.x0)) * 4;
      const std::uint8_t* s = src + (std::size_t{y - de.y0} * de.ancho() + (donde.x0 - de.x0)) * 4;
      for (std::uint32_t x = donde.x0; x < donde.x1; ++x, d += 4, s += 4) {
        const unsigned resto = 255u - s[3];
        if (resto == 255) continue;
        for (int k = 0; k < 4; ++k) d[k] = std::uint8_t(s[k] + (d[k] * resto + 127) / 255);
      }
    }
  };
  std::vector<std::uint8_t> una;
  for (const N& i : g.hijos) {
    const auto* gi = std::get_if<N::Grupo>(&i);
    if (!gi) continue;
    std::vector<morvex_ops::DibujoEnCaja> formas;
    CajaPx ci{};
    for (const N& h : gi->hijos)
      if (const auto* p = std::get_if<N::Path>(&h))
        if (auto d = morvex_ops::dibujar_en_caja(p->params, ancho, alto); d && !d->caja.vacia()) {
          ci = ci.unida(d->caja);
          formas.push_back(std::move(*d));
        }
    const N::Path* recorte = nullptr;
    if (!gi->mascaras.empty() && gi->mascaras[0].contenido.size() == 1)
      recorte = std::get_if<N::Path>(&gi->mascaras[0].contenido[0]);
    std::optional<morvex_ops::DibujoEnCaja> cobertura;
    if (recorte) {
      cobertura = morvex_ops::dibujar_en_caja(recorte->params, ancho, alto);
      ci = cobertura ? ci.interseccion(cobertura->caja) : CajaPx{};
    }
    if (ci.vacia()) continue;
    if (formas.size() == 1 && !recorte) {
      sobre(out.pixeles.data(), caja, formas[0].premultiplicado.data(), formas[0].caja, ci);
      continue;
    }
    una.assign(std::size_t{ci.ancho()} * ci.alto() * 4, 0);
    for (const auto& f : formas)
      sobre(una.data(), ci, f.premultiplicado.data(), f.caja, f.caja.interseccion(ci));
    if (cobertura)
      for (std::uint32_t y = ci.y0; y < ci.y1; ++y)
        for (std::uint32_t x = ci.x0; x < ci.x1; ++x) {
          const unsigned c = cobertura->premultiplicado[(std::size_t{y - cobertura->caja.y0} * cobertura->caja.ancho() +
                                                         (x - cobertura->caja.x0)) * 4 + 3];
          std::uint8_t* v = una.data() + (std::size_t{y - ci.y0} * ci.ancho() + (x - ci.x0)) * 4;
          if (c != 255)
            for (int k = 0; k < 4; ++k) v[k] = std::uint8_t((v[k] * c + 127) / 255);
        }
    sobre(out.pixeles.data(), caja, una.data(), ci, ci);
  }
  morvex_ops::despremultiplicar(out.pixeles, out.pixeles);
  return out;
}

// The box of a canvas of clear layers outside which every layer's buffer is clear, so the
// composite is transparent there (what the store can tell from its tiles); none when a buffer
// cannot tell.
thread_local bool mascaras_enteras = false;
thread_local std::uint64_t compuestos_en_mascaras = 0;

std::optional<morvex_core::CajaPx> caja_pintada(const Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen) {
  if (mascaras_enteras) return std::nullopt;
  const morvex_tiles::Ventana todo{{0, 0, lienzo.ancho, lienzo.alto}, lienzo.ancho, lienzo.alto};
  morvex_core::CajaPx caja{};
  for (const Capa& capa : lienzo.capas) {
    if (std::holds_alternative<morvex_core::casos::clase_capa::Grupo>(capa.clase)) continue;
    const auto c = almacen.caja_en(capa.hash, todo, 4);
    if (!c) return std::nullopt;
    if (!c->vacia()) caja = caja.vacia() ? morvex_core::CajaPx(*c) : caja.unida(*c);
  }
  return caja;
}

// The layer mask of a group's clip paths and masks: each drawn alone on a canvas of this size,
// as the file's own layers are (effects regenerated), read as coverage or luminance, and the
// readings multiplied. Where a mask's layers are all clear its composite is transparent and
// reads 0, so each is composed only over the box its layers paint and the product kept over
// where the boxes meet: a mask costs its box, not the canvas. None when one of them cannot be
// drawn: the group is then unmasked.
std::optional<morvex_core::Digest> mascara_svg(std::span<const foreign_svg::MascaraSvg> mascaras,
                                               morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho,
                                               std::uint32_t alto) {
  using morvex_core::CajaPx;
  CajaPx donde{0, 0, ancho, alto};  // where the product may be other than 0
  std::vector<std::uint8_t> total;  // over `donde`, rows packed; empty before the first mask
  bool primera = true;
  for (const auto& m : mascaras) {
    Lienzo temporal;
    temporal.ancho = ancho;
    temporal.alto = alto;
    std::uint32_t contador = 0;
    const bool antes = std::exchange(en_mascara, true);
    construir(m.contenido, std::nullopt, temporal, almacen, ancho, alto, contador, nullptr);
    en_mascara = antes;
    if (!morvex_ops::regenerar_stale(temporal, almacen)) return std::nullopt;
    const CajaPx caja = caja_pintada(temporal, almacen).value_or(CajaPx{0, 0, ancho, alto}).interseccion(donde);
    std::vector<std::uint8_t> una(std::size_t{caja.ancho()} * caja.alto(), 0);
    if (!caja.vacia()) {
      // A small box is composed on this thread: starting threads would cost more.
      morvex_render::Reparto reparto;
      if (std::uint64_t{caja.ancho()} * caja.alto() < (std::uint64_t{1} << 22)) reparto.hilos = 1;
      auto img = morvex_render::componer_caja(temporal, almacen, caja, reparto);
      if (!img || img->width != caja.ancho() || img->height != caja.alto()) return std::nullopt;
      compuestos_en_mascaras += std::uint64_t{caja.ancho()} * caja.alto();
      una = morvex_ops::mascara_de_imagen(img->pixels, m.lectura == foreign_svg::MascaraSvg::Lectura::Luminancia
                                                           ? morvex_ops::LecturaMascara::Luminancia
                                                           : morvex_ops::LecturaMascara::Alfa);
    }
    if (!primera)
      // The earlier product over the new box (inside the old one), times this reading.
      for (std::uint32_t y = 0; y < caja.alto(); ++y)
        morvex_ops::multiplicar_mascara(
            std::span(una).subspan(std::size_t{y} * caja.ancho(), caja.ancho()),
            std::span<const std::uint8_t>(total).subspan(
                (std::size_t{caja.y0 - donde.y0 + y}) * donde.ancho() + (caja.x0 - donde.x0), caja.ancho()));
    total = std::move(una);
    donde = caja;
    primera = false;
  }
  if (primera) return std::nullopt;
  const morvex_tiles::Trozo trozo{{donde, ancho, alto}, total};
  if (auto h = almacen.insertar_trozos(donde.vacia() ? std::span<const morvex_tiles::Trozo>{} : std::span(&trozo, 1), 1))
    return h;
  // A store that does not tile: the mask laid out whole.
  std::vector<std::uint8_t> entera(std::size_t{ancho} * alto, 0);
  for (std::uint32_t y = 0; y < donde.alto(); ++y)
    std::memcpy(entera.data() + std::size_t{donde.y0 + y} * ancho + donde.x0, total.data() + std::size_t{y} * donde.ancho(),
                donde.ancho());
  return almacen.insertar(std::move(entera));
}

void construir(std::span<const foreign_svg::NodoSvg> nodos, const std::optional<morvex_core::Id>& padre,
               Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho, std::uint32_t alto,
               std::uint32_t& contador, Lamina* lamina) {
  using N = foreign_svg::NodoSvg;
  for (const auto& nodo : nodos) {
    if (auto* p = std::get_if<N::Path>(&nodo)) {
      ++contador;
      // Stored by the tiles it draws; else through the working buffer, else its box.
      std::optional<morvex_core::Digest> hash = morvex_ops::insertar_vector(p->params, almacen, ancho, alto);
      if (!hash && lamina) hash = dibujar_en_lamina(p->params, almacen, ancho, alto, *lamina);
      else if (!hash && en_mascara) hash = dibujar_en_trozo(p->params, almacen, ancho, alto);
      if (!hash) {
        hash = almacen.insertar(morvex_ops::rasterizar_vector(p->params, ancho, alto));
        if (lamina) almacen.preparar(lienzo, {});
      }
      Capa c = Capa::vector("path " + std::to_string(contador), *hash, p->params);
      c.padre = padre;
      lienzo.apilar(std::move(c));
    } else if (auto* g = std::get_if<N::Grupo>(&nodo); g && g->instancias) {
      // A shape's markers: one raster layer of all their instances.
      Instancias in = dibujar_instancias(*g, ancho, alto);
      const morvex_tiles::Trozo trozo{{in.caja, ancho, alto}, in.pixeles};
      std::optional<morvex_core::Digest> hash =
          almacen.insertar_trozos(in.caja.vacia() ? std::span<const morvex_tiles::Trozo>{} : std::span(&trozo, 1));
      if (!hash) {
        std::vector<std::uint8_t> entera(std::size_t{ancho} * alto * 4, 0);
        for (std::uint32_t y = 0; y < in.caja.alto(); ++y)
          std::memcpy(entera.data() + (std::size_t{in.caja.y0 + y} * ancho + in.caja.x0) * 4,
                      in.pixeles.data() + std::size_t{y} * in.caja.ancho() * 4, std::size_t{in.caja.ancho()} * 4);
        hash = almacen.insertar(std::move(entera));
        if (lamina) almacen.preparar(lienzo, {});
      }
      Capa c = Capa::raster("marcadores", *hash);
      c.padre = padre;
      lienzo.apilar(std::move(c));
    } else if (auto* g = std::get_if<N::Grupo>(&nodo)) {
      Capa grupo = Capa::grupo(g->nombre.value_or("grupo"));
      grupo.opacidad = g->opacidad;
      grupo.modo = g->modo;
      grupo.padre = padre;
      const morvex_core::Id id = grupo.id;
      lienzo.apilar(std::move(grupo));
      construir(g->hijos, id, lienzo, almacen, ancho, alto, contador, lamina);
      if (!g->mascaras.empty())
        if (auto m = mascara_svg(g->mascaras, almacen, ancho, alto))
          if (auto* capa = lienzo.capa(id)) capa->mascara = *m;
    } else if (auto* im = std::get_if<N::Imagen>(&nodo)) {
      // An embedded image is a raster layer of the canvas's size, the picture at its place,
      // stored by the tiles its box meets when the store can (the rest is the clear tile).
      auto en = morvex_ops::dibujar_imagen_en_caja(*im->rgba, im->ancho, im->alto, im->transform, ancho, alto,
                                                   reducciones_en_curso);
      std::optional<morvex_core::Digest> hash;
      if (!en.caja.vacia()) {
        const morvex_tiles::Trozo trozo{{en.caja, ancho, alto}, en.pixeles};
        hash = almacen.insertar_trozos(std::span(&trozo, 1));
      } else if (en.dibujable) {
        // Wholly off the canvas: a clear layer, its clear tiles alone.
        hash = almacen.insertar_trozos({});
      }
      if (!hash) {
        auto px = morvex_ops::dibujar_imagen(*im->rgba, im->ancho, im->alto, im->transform, ancho, alto);
        if (px.empty()) continue;
        hash = almacen.insertar(std::move(px));
        if (lamina) almacen.preparar(lienzo, {});
      }
      Capa c = Capa::raster("imagen", *hash);
      c.padre = padre;
      lienzo.apilar(std::move(c));
    } else if (auto* e = std::get_if<N::Efecto>(&nodo)) {
      const std::size_t antes = lienzo.capas.size();
      construir(std::span(&*e->hijo, 1), padre, lienzo, almacen, ancho, alto, contador, lamina);
      if (lienzo.capas.size() == antes) continue;
      const morvex_core::Id primera = lienzo.capas[antes].id;
      const morvex_core::Digest hash_m = lienzo.capas[antes].hash;
      const float opacidad_m = lienzo.capas[antes].opacidad;
      const morvex_core::ModoFusion modo_m = lienzo.capas[antes].modo;
      const std::size_t cadena = lienzo.capas.size();
      auto derivar = [&](const morvex_core::Id& madre, std::string nombre, morvex_core::TransformacionPixel t) {
        if (auto* m = lienzo.capa(madre)) m->visible = false;
        Capa d = Capa::derivada(std::move(nombre), madre, std::move(t), hash_m);
        d.padre = padre;
        lienzo.apilar(std::move(d));
      };
      for (std::size_t i = 0; i < e->efectos.size(); ++i) {
        const morvex_core::Id madre = i == 0 ? primera : lienzo.capas.back().id;
        derivar(madre, "efecto " + std::to_string(contador), morvex_core::TransformacionPixel::Local{e->efectos[i]});
      }
      if (e->filtro) {
        // The filter applies to the whole child, as the first adjustment does: the last layer
        // the child produced is only its topmost shape when the group holds several.
        const morvex_core::Id madre = e->efectos.empty() ? primera : lienzo.capas.back().id;
        derivar(madre, "filtro " + std::to_string(contador),
                morvex_core::TransformacionPixel::Filtro{e->filtro->transformado(e->transform)});
      }
      // The group's opacity, blend mode and mask apply to what its filters made, so they move from the
      // hidden group to the one layer of the chain that is shown.
      if (lienzo.capas.size() > cadena) {
        lienzo.capas.back().opacidad = opacidad_m;
        lienzo.capas.back().modo = modo_m;
        lienzo.capas.back().mascara = std::exchange(lienzo.capas[antes].mascara, std::nullopt);
      }
    }
  }
}

}  // namespace

void componer_mascaras_enteras(bool si) { mascaras_enteras = si; }
std::uint64_t pixeles_compuestos_en_mascaras() { return compuestos_en_mascaras; }

void construir_nodos_svg(std::span<const foreign_svg::NodoSvg> nodos, const std::optional<morvex_core::Id>& padre,
                         Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho,
                         std::uint32_t alto, std::uint32_t& contador) {
  const ConReducciones reducciones;
  construir(nodos, padre, lienzo, almacen, ancho, alto, contador, nullptr);
}

std::optional<std::vector<Capa>> capas_de_svg(const fs::path& ruta, morvex_tiles::AlmacenEnMemoria& almacen,
                                             std::uint32_t ancho, std::uint32_t alto, std::uint32_t& ancho_svg,
                                             std::uint32_t& alto_svg, std::vector<std::string>* avisos) {
  if (!es_regular(ruta)) return std::nullopt;
  auto bytes = leer(ruta, revisar_svg, 0);
  if (!bytes) return std::nullopt;
  auto svg = foreign_svg::importar_svg_con_fuentes_del_sistema(*bytes, carpeta_de(ruta));
  if (!svg) return std::nullopt;
  Lienzo temporal;
  temporal.ancho = ancho;
  temporal.alto = alto;
  std::uint32_t contador = 0;
  construir_nodos_svg(svg->nodos, std::nullopt, temporal, almacen, ancho, alto, contador);
  ancho_svg = std::max<std::uint32_t>(svg->ancho, 1);
  alto_svg = std::max<std::uint32_t>(svg->alto, 1);
  if (avisos) *avisos = avisos_svg(*svg);
  return std::move(temporal.capas);
}

std::optional<std::vector<std::uint8_t>> ajustar_a_lienzo(const std::vector<std::uint8_t>& pixeles,
                                                         std::uint32_t w, std::uint32_t h, std::uint32_t W,
                                                         std::uint32_t H) {
  if (w == W && h == H) return pixeles;
  if (w == 0 || h == 0 || W == 0 || H == 0) return std::nullopt;
  if (pixeles.size() < static_cast<std::uint64_t>(w) * h * 4) return std::nullopt;
  const std::uint64_t total = static_cast<std::uint64_t>(W) * H;
  if (W > platform::codecs::kMaxSide || H > platform::codecs::kMaxSide || total > platform::codecs::kMaxPixels)
    return std::nullopt;
  const float s = std::fmin(static_cast<float>(W) / static_cast<float>(w), static_cast<float>(H) / static_cast<float>(h));
  auto lado = [](float v, std::uint32_t max) {
    std::uint32_t n = platform::numeric::sat_u32(std::round(v));
    return std::clamp<std::uint32_t>(n, 1, max);
  };
  const std::uint32_t nw = lado(static_cast<float>(w) * s, W), nh = lado(static_cast<float>(h) * s, H);
  auto escalada = platform::codecs::resize_lanczos3(
      std::span(pixeles.data(), static_cast<std::size_t>(w) * h * 4), w, h, nw, nh);
  if (!escalada) return std::nullopt;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(total) * 4, 0);
  const std::uint32_t ox = (W - nw) / 2, oy = (H - nh) / 2;
  for (std::uint32_t y = 0; y < nh; ++y)
    std::memcpy(out.data() + ((static_cast<std::size_t>(oy) + y) * W + ox) * 4,
                escalada->pixels.data() + static_cast<std::size_t>(y) * nw * 4, static_cast<std::size_t>(nw) * 4);
  return out;
}

std::string titulo_de(const std::optional<fs::path>& ruta) {
  if (ruta && ruta->has_filename()) {
    std::string n = ruta->filename().string();
    if (platform::encoding::valid_utf8(n)) return n;
  }
  return vandu_localize::t("morvex-untitled");
}

}  // namespace morvex::carga
