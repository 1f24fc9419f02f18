#include "foreign_svg/capas.hpp"


#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "morvex_ops/mascaras.hpp"
#include "morvex_ops/pixeles.hpp"
#include "morvex_ops/raster_imagen.hpp"
#include "morvex_ops/raster_vectorial.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "morvex_render/componer.hpp"
#include "platform/sys.hpp"

namespace foreign_svg {

using morvex_core::Capa;
using morvex_core::Lienzo;

namespace {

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

// Where the SVG being built keeps the filters it did not apply, by their layers; none: dropped.
thread_local FiltrosSvgFuera* filtros_en_curso = nullptr;
struct ConFiltros {
  FiltrosSvgFuera* antes;
  explicit ConFiltros(FiltrosSvgFuera* f) : antes(std::exchange(filtros_en_curso, f)) {}
  ~ConFiltros() { filtros_en_curso = antes; }
  ConFiltros(const ConFiltros&) = delete;
  ConFiltros& operator=(const ConFiltros&) = delete;
};

// With `propio` the store is the new document's own, tiled for this canvas: each shape is stored
// by its pieces, and whatever goes in whole is tiled at once.
void construir(std::span<const NodoSvg> nodos, const std::optional<morvex_core::Id>& padre,
               Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho, std::uint32_t alto,
               std::uint32_t& contador, bool propio);

// "1 textos" reads badly: the count with its noun in the right number.
std::string cuenta(std::uint64_t n, const char* uno, const char* varios) {
  return std::to_string(n) + " " + (n == 1 ? uno : varios);
}

// What the import did not draw as the file has it, a sentence each.
std::vector<std::string> avisos_svg(const SvgImportado& s) {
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

// Building the content of a clip path or mask (drawn alone on a canvas of its own, in the store
// the document's layers go to).
thread_local bool en_mascara = false;

// A shape stored by the tiles its box meets, the rest being the shared clear tile: its cost
// follows the painted area, not the canvas, and no canvas-sized buffer is laid out. None when
// the store does not tile or the box cannot be drawn (the caller then draws it whole).
std::optional<morvex_core::Digest> dibujar_en_trozo(const morvex_core::ParamsVector& forma,
                                                    morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho,
                                                    std::uint32_t alto) {
  auto d = morvex_ops::dibujar_en_caja(forma, ancho, alto);
  if (!d) return std::nullopt;
  if (d->caja.vacia()) return almacen.insertar_trozos({});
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
Instancias dibujar_instancias(const NodoSvg::Grupo& g, std::uint32_t ancho, std::uint32_t alto) {
  using morvex_core::CajaPx;
  using N = NodoSvg;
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
std::optional<morvex_core::Digest> mascara_svg(std::span<const MascaraSvg> mascaras,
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
    construir(m.contenido, std::nullopt, temporal, almacen, ancho, alto, contador, false);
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
      una = morvex_ops::mascara_de_imagen(img->pixels, m.lectura == MascaraSvg::Lectura::Luminancia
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

// A new document's shapes drawn ahead on several threads, each thread into a store of its own
// for the same canvas, and taken over by the document's store as the walk meets them (their
// tiles shared, nothing hashed again): drawing a shape and hashing its tiles is most of what an
// import of many shapes costs, small or page-spanning, and no shape's depends on another's.
// What the walk meets in the order it meets it is the same as drawing it there, so the
// document is too.
struct Adelantadas {
  std::vector<morvex_tiles::AlmacenEnMemoria> almacenes;
  // By shape: the store it was drawn into and its hash; none when it was not drawn ahead.
  std::unordered_map<const morvex_core::ParamsVector*, std::pair<std::size_t, morvex_core::Digest>> hechas;
};
thread_local Adelantadas* adelantadas = nullptr;

// What the walk of the new document has done so far, told to `avisar` now and then.
struct EnCurso {
  const Progreso* avisar = nullptr;
  Avance avance;
  std::uint64_t ultimo_ns = 0;
  // At most every 50 ms; `siempre` for the first word and the last.
  void decir(bool siempre = false) {
    if (!avisar || !*avisar) return;
    const std::uint64_t ahora = platform::sys::monotonic_ns();
    if (!siempre && ahora - ultimo_ns < 50'000'000) return;
    ultimo_ns = ahora;
    (*avisar)(avance);
  }
};
thread_local EnCurso* en_curso = nullptr;

// The shapes a new document's walk draws by their pieces, in walk order (not the contents of
// masks, drawn on canvases of their own, nor markers).
void formas_del_documento(std::span<const NodoSvg> nodos, std::vector<const morvex_core::ParamsVector*>& out) {
  for (const auto& nodo : nodos) {
    if (const auto* p = std::get_if<NodoSvg::Path>(&nodo)) {
      out.push_back(&p->params);
    } else if (const auto* g = std::get_if<NodoSvg::Grupo>(&nodo); g && !g->instancias) {
      formas_del_documento(g->hijos, out);
    } else if (const auto* e = std::get_if<NodoSvg::Efecto>(&nodo)) {
      formas_del_documento(std::span(&*e->hijo, 1), out);
    }
  }
}

// The threads this process may run on.
unsigned nucleos() { return platform::sys::usable_cores(); }

void adelantar(const std::vector<const morvex_core::ParamsVector*>& formas, std::uint32_t ancho, std::uint32_t alto,
               Adelantadas& out, EnCurso& curso) {
  // A few hundred small shapes a thread at least: fewer are drawn sooner than threads start. A
  // large one is worth a thread by itself.
  constexpr std::size_t kPorHilo = 256;
  // Small shapes are drawn over their box; a large one by the tiles its ink reaches, its tile
  // rows on this thread alone, so that each thread holds one strip of a few tile rows of the
  // canvas's width at a time (and the pieces of the shape it draws).
  constexpr std::uint64_t kPixelesAdelantados = std::uint64_t{1} << 18;
  constexpr std::uint64_t kBytesTiras = std::uint64_t{256} << 20;
  constexpr std::uint64_t kBytesTira = std::uint64_t{3} * morvex_tiles::kLadoBaldosa * 4;
  std::vector<bool> grande(formas.size());
  std::size_t peso = 0;
  for (std::size_t i = 0; i < formas.size(); ++i) {
    const morvex_core::CajaPx caja = morvex_ops::caja_vector(*formas[i], ancho, alto);
    grande[i] = std::uint64_t{caja.ancho()} * caja.alto() > kPixelesAdelantados;
    peso += grande[i] ? kPorHilo : 1;
  }
  const std::size_t hilos = std::min<std::size_t>({nucleos(), 8, peso / kPorHilo});
  if (hilos < 2) return;
  const bool con_grandes = std::uint64_t{ancho} * kBytesTira * hilos <= kBytesTiras;
  morvex_core::Lienzo vacio;
  vacio.ancho = ancho;
  vacio.alto = alto;
  out.almacenes.resize(hilos);
  std::vector<std::optional<std::pair<std::size_t, morvex_core::Digest>>> hashes(formas.size());
  std::atomic<std::uint64_t> hechas{0};
  std::atomic<std::size_t> siguiente{0};
  std::atomic<std::size_t> quedan{hilos};
  // Each thread takes the next shape, into its own store: which thread draws a shape changes
  // nothing of what the walk takes.
  const auto dibujar = [&](std::size_t t) {
    try {
      for (std::size_t i = siguiente.fetch_add(1, std::memory_order_relaxed); i < formas.size();
           i = siguiente.fetch_add(1, std::memory_order_relaxed)) {
        std::optional<morvex_core::Digest> h;
        if (!grande[i])
          h = dibujar_en_trozo(*formas[i], out.almacenes[t], ancho, alto);
        else if (con_grandes)
          h = morvex_ops::insertar_vector(*formas[i], out.almacenes[t], ancho, alto, {.hilos = 1, .por_caja = false});
        if (h) {
          hashes[i] = std::pair{t, *h};
          hechas.fetch_add(1, std::memory_order_relaxed);
        }
      }
    } catch (const std::bad_alloc&) {
      // What is left is drawn by the walk itself.
    }
    quedan.fetch_sub(1, std::memory_order_release);
    quedan.notify_all();
  };
  {
    std::vector<std::jthread> trabajos;
    for (std::size_t t = 0; t < hilos; ++t) {
      out.almacenes[t].preparar(vacio, {});
      try {
        trabajos.emplace_back(dibujar, t);
      } catch (const std::system_error&) {
        // The threads started share the shapes out; none started: the walk draws them all.
        quedan.fetch_sub(hilos - t, std::memory_order_release);
        break;
      }
    }
    // Meanwhile this thread tells how far the threads have got.
    for (std::size_t q = quedan.load(std::memory_order_acquire); q > 0; q = quedan.load(std::memory_order_acquire)) {
      curso.avance.formas = hechas.load(std::memory_order_relaxed);
      curso.decir();
      if (!curso.avisar || !*curso.avisar) {
        quedan.wait(q, std::memory_order_acquire);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  curso.avance.formas = hechas.load(std::memory_order_relaxed);
  out.hechas.reserve(formas.size());
  for (std::size_t i = 0; i < formas.size(); ++i)
    if (hashes[i]) out.hechas.emplace(formas[i], *hashes[i]);
}

// The shape as drawn ahead, now in `almacen`; none when it was not.
std::optional<morvex_core::Digest> tomar_adelantada(const morvex_core::ParamsVector& forma,
                                                    morvex_tiles::AlmacenEnMemoria& almacen) {
  if (!adelantadas) return std::nullopt;
  const auto it = adelantadas->hechas.find(&forma);
  if (it == adelantadas->hechas.end()) return std::nullopt;
  const auto& [t, hash] = it->second;
  if (!almacen.adoptar(adelantadas->almacenes[t], hash)) return std::nullopt;
  return hash;
}

// Where the walk puts what it builds: the document and its store at the canvas's size, the
// count of shapes named so far, and whether the document being opened is this one (not a
// mask's or an `feImage`'s own).
struct Obra {
  Lienzo& lienzo;
  morvex_tiles::AlmacenEnMemoria& almacen;
  std::uint32_t ancho, alto;
  std::uint32_t& contador;
  bool propio;
};

void apilar_en(Obra& o, Capa c, const std::optional<morvex_core::Id>& padre) {
  c.padre = padre;
  o.lienzo.apilar(std::move(c));
}

void capa_de_forma(Obra& o, const NodoSvg::Path& p, const std::optional<morvex_core::Id>& padre) {
  ++o.contador;
  std::optional<morvex_core::Digest> hash;
  if (o.propio) hash = tomar_adelantada(p.params, o.almacen);
  if (!hash && o.propio && en_curso && !(adelantadas && adelantadas->hechas.contains(&p.params)))
    ++en_curso->avance.formas;
  // Stored by the tiles its ink reaches; else by those its box meets.
  if (!hash) hash = morvex_ops::insertar_vector(p.params, o.almacen, o.ancho, o.alto);
  if (!hash && (o.propio || en_mascara)) hash = dibujar_en_trozo(p.params, o.almacen, o.ancho, o.alto);
  if (!hash) {
    hash = o.almacen.insertar(morvex_ops::rasterizar_vector(p.params, o.ancho, o.alto));
    if (o.propio) o.almacen.preparar(o.lienzo, {});
  }
  apilar_en(o, Capa::vector("path " + std::to_string(o.contador), *hash, p.params), padre);
}

// A shape's markers: one raster layer of all their instances.
void capa_de_marcadores(Obra& o, const NodoSvg::Grupo& g, const std::optional<morvex_core::Id>& padre) {
  Instancias in = dibujar_instancias(g, o.ancho, o.alto);
  const morvex_tiles::Trozo trozo{{in.caja, o.ancho, o.alto}, in.pixeles};
  std::optional<morvex_core::Digest> hash =
      o.almacen.insertar_trozos(in.caja.vacia() ? std::span<const morvex_tiles::Trozo>{} : std::span(&trozo, 1));
  if (!hash) {
    std::vector<std::uint8_t> entera(std::size_t{o.ancho} * o.alto * 4, 0);
    for (std::uint32_t y = 0; y < in.caja.alto(); ++y)
      std::memcpy(entera.data() + (std::size_t{in.caja.y0 + y} * o.ancho + in.caja.x0) * 4,
                  in.pixeles.data() + std::size_t{y} * in.caja.ancho() * 4, std::size_t{in.caja.ancho()} * 4);
    hash = o.almacen.insertar(std::move(entera));
    if (o.propio) o.almacen.preparar(o.lienzo, {});
  }
  apilar_en(o, Capa::raster("marcadores", *hash), padre);
}

void capas_de_grupo(Obra& o, const NodoSvg::Grupo& g, const std::optional<morvex_core::Id>& padre) {
  Capa grupo = Capa::grupo(g.nombre.value_or("grupo"));
  grupo.opacidad = g.opacidad;
  grupo.modo = g.modo;
  const morvex_core::Id id = grupo.id;
  apilar_en(o, std::move(grupo), padre);
  construir(g.hijos, id, o.lienzo, o.almacen, o.ancho, o.alto, o.contador, o.propio);
  if (!g.mascaras.empty())
    if (auto m = mascara_svg(g.mascaras, o.almacen, o.ancho, o.alto))
      if (auto* capa = o.lienzo.capa(id)) capa->mascara = *m;
}

// An embedded image is a raster layer of the canvas's size, the picture at its place, stored
// by the tiles its box meets when the store can (the rest is the clear tile).
void capa_de_imagen(Obra& o, const NodoSvg::Imagen& im, const std::optional<morvex_core::Id>& padre) {
  auto en = morvex_ops::dibujar_imagen_en_caja(*im.rgba, im.ancho, im.alto, im.transform, o.ancho, o.alto,
                                               reducciones_en_curso);
  std::optional<morvex_core::Digest> hash;
  if (!en.caja.vacia()) {
    const morvex_tiles::Trozo trozo{{en.caja, o.ancho, o.alto}, en.pixeles};
    hash = o.almacen.insertar_trozos(std::span(&trozo, 1));
  } else if (en.dibujable) {
    // Wholly off the canvas: a clear layer, its clear tiles alone.
    hash = o.almacen.insertar_trozos({});
  }
  if (!hash) {
    auto px = morvex_ops::dibujar_imagen(*im.rgba, im.ancho, im.alto, im.transform, o.ancho, o.alto);
    if (px.empty()) return;
    hash = o.almacen.insertar(std::move(px));
    if (o.propio) o.almacen.preparar(o.lienzo, {});
  }
  apilar_en(o, Capa::raster("imagen", *hash), padre);
}

// A filtered child: its layers, then a chain of derived layers over the first of them, one an
// effect and the last the filter.
void capas_de_efecto(Obra& o, const NodoSvg::Efecto& e, const std::optional<morvex_core::Id>& padre) {
  Lienzo& lienzo = o.lienzo;
  const std::size_t antes = lienzo.capas.size();
  construir(std::span(&*e.hijo, 1), padre, lienzo, o.almacen, o.ancho, o.alto, o.contador, o.propio);
  if (lienzo.capas.size() == antes) return;
  const morvex_core::Id primera = lienzo.capas[antes].id;
  const morvex_core::Digest hash_m = lienzo.capas[antes].hash;
  const float opacidad_m = lienzo.capas[antes].opacidad;
  const morvex_core::ModoFusion modo_m = lienzo.capas[antes].modo;
  const std::size_t cadena = lienzo.capas.size();
  auto derivar = [&](const morvex_core::Id& madre, std::string nombre, morvex_core::TransformacionPixel t) {
    if (auto* m = lienzo.capa(madre)) m->visible = false;
    apilar_en(o, Capa::derivada(std::move(nombre), madre, std::move(t), hash_m), padre);
  };
  for (std::size_t i = 0; i < e.efectos.size(); ++i) {
    const morvex_core::Id madre = i == 0 ? primera : lienzo.capas.back().id;
    derivar(madre, "efecto " + std::to_string(o.contador), morvex_core::TransformacionPixel::Local{e.efectos[i]});
  }
  if (e.filtro) {
    // The filter applies to the whole child, as the first adjustment does: the last layer
    // the child produced is only its topmost shape when the group holds several.
    const morvex_core::Id madre = e.efectos.empty() ? primera : lienzo.capas.back().id;
    derivar(madre, "filtro " + std::to_string(o.contador),
            morvex_core::TransformacionPixel::Filtro{e.filtro->transformado(e.transform)});
  }
  // The group's opacity, blend mode and mask apply to what its filters made, so they move from the
  // hidden group to the one layer of the chain that is shown.
  if (lienzo.capas.size() > cadena) {
    lienzo.capas.back().opacidad = opacidad_m;
    lienzo.capas.back().modo = modo_m;
    lienzo.capas.back().mascara = std::exchange(lienzo.capas[antes].mascara, std::nullopt);
  }
  // The filters not applied go with the layer that shows the group: the group itself, or
  // the top of the chain the others made.
  if ((e.fuentes_crudas || e.sin_fuente > 0) && filtros_en_curso)
    filtros_en_curso->insert_or_assign(lienzo.capas.size() > cadena ? lienzo.capas.back().id : primera,
                                       FiltroSvgFuera{e.fuentes_crudas.value_or(""), e.transform, e.sin_fuente});
}

void construir(std::span<const NodoSvg> nodos, const std::optional<morvex_core::Id>& padre,
               Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho, std::uint32_t alto,
               std::uint32_t& contador, bool propio) {
  using N = NodoSvg;
  Obra o{lienzo, almacen, ancho, alto, contador, propio};
  for (const auto& nodo : nodos) {
    if (propio && en_curso) {
      en_curso->avance.capas = lienzo.capas.size();
      en_curso->decir();
    }
    if (auto* p = std::get_if<N::Path>(&nodo)) capa_de_forma(o, *p, padre);
    else if (auto* g = std::get_if<N::Grupo>(&nodo); g && g->instancias) capa_de_marcadores(o, *g, padre);
    else if (auto* g = std::get_if<N::Grupo>(&nodo)) capas_de_grupo(o, *g, padre);
    else if (auto* im = std::get_if<N::Imagen>(&nodo)) capa_de_imagen(o, *im, padre);
    else if (auto* e = std::get_if<N::Efecto>(&nodo)) capas_de_efecto(o, *e, padre);
  }
}

}  // namespace

void componer_mascaras_enteras(bool si) { mascaras_enteras = si; }
std::uint64_t pixeles_compuestos_en_mascaras() { return compuestos_en_mascaras; }

std::vector<std::string> avisos_de(const SvgImportado& svg) { return avisos_svg(svg); }

void construir_capas(std::span<const NodoSvg> nodos, const std::optional<morvex_core::Id>& padre, Lienzo& lienzo,
                     morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho, std::uint32_t alto,
                     std::uint32_t& contador, FiltrosSvgFuera* filtros) {
  const ConReducciones reducciones;
  const ConFiltros con_filtros(filtros);
  construir(nodos, padre, lienzo, almacen, ancho, alto, contador, false);
}

std::vector<std::string> construir_documento(const SvgImportado& svg, Lienzo& lienzo,
                                             morvex_tiles::AlmacenEnMemoria& almacen, const Progreso& progreso,
                                             FiltrosSvgFuera* filtros) {
  std::uint32_t contador = 0;
  almacen.preparar(lienzo, {});
  EnCurso curso{&progreso, {}, 0};
  {
    std::vector<const morvex_core::ParamsVector*> formas;
    formas_del_documento(svg.nodos, formas);
    curso.avance.total = formas.size();
    curso.decir(true);
    Adelantadas hechas;
    adelantar(formas, lienzo.ancho, lienzo.alto, hechas, curso);
    const ConReducciones reducciones;
    const ConFiltros con_filtros(filtros);
    Adelantadas* const antes = std::exchange(adelantadas, &hechas);
    EnCurso* const curso_antes = std::exchange(en_curso, &curso);
    construir(svg.nodos, std::nullopt, lienzo, almacen, lienzo.ancho, lienzo.alto, contador, true);
    adelantadas = antes;
    en_curso = curso_antes;
  }
  curso.avance.capas = lienzo.capas.size();
  curso.decir(true);
  std::vector<std::string> avisos = avisos_svg(svg);
  // A sound drawing with nothing the import draws still opens, as a canvas of its size.
  if (lienzo.capas.empty()) {
    lienzo.apilar(Capa::raster("fondo", almacen.insertar(std::vector<std::uint8_t>(
                                              std::size_t{lienzo.ancho} * lienzo.alto * 4, 0))));
    avisos.insert(avisos.begin(), "nada que dibujar");
  }
  // Only tiles are kept, and only those of the document: the layers masks were drawn from go.
  almacen.preparar(lienzo, {});
  std::vector<morvex_core::Digest> vivos;
  for (const Capa& capa : lienzo.capas) {
    vivos.push_back(capa.hash);
    if (capa.mascara) vivos.push_back(*capa.mascara);
  }
  almacen.recolectar(vivos);
  return avisos;
}

}  // namespace foreign_svg
