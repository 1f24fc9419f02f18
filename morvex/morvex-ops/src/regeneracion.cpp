// Regeneration of derived and compound layers. Every new buffer is computed from the mothers'
// current buffers into a vector of its own, one layer at a time; a slice of the store is never
// held across a change of the store.
#include "morvex_ops/regeneracion.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "morvex_ops/ajustes.hpp"
#include "morvex_ops/ia.hpp"
#include "morvex_ops/pixeles.hpp"
#include "morvex_core/indice.hpp"
#include "parcial.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/fusion.hpp"
#include "foreign_svg_filtros/filtro.hpp"
#include "platform/codecs.hpp"
#include "platform/try.hpp"

namespace morvex_ops {

namespace {

using u8 = std::uint8_t;
using Bytes = std::vector<u8>;
using morvex_core::Capa;
using morvex_core::Frescura;
using morvex_core::Id;
using morvex_core::Lienzo;
using morvex_core::OrigenCapa;
using morvex_core::TransformacionPixel;
using morvex_tiles::AlmacenEnMemoria;
using Resultado = std::expected<Bytes, Error>;

// What a missing mother layer reports: it names no buffer at all.
constexpr morvex_core::Digest kSinCapa{};

// The mother layer, or `BufferFaltante` with no hash when it is gone.
std::expected<const Capa*, Error> capa_madre(const Lienzo& lienzo, const Id& madre) {
  const Capa* m = lienzo.capa(madre);
  if (!m) return std::unexpected(Error::BufferFaltante{kSinCapa});
  return m;
}

struct Buffer {
  morvex_core::Digest hash;
  std::span<const u8> bytes;  // valid until the store changes
};

Error de_composicion(const morvex_render::Error& e, std::uint64_t esperado) {
  namespace re = morvex_render::casos::error;
  if (const auto* f = std::get_if<re::BufferFaltante>(&e)) return Error::BufferFaltante{f->hash};
  if (const auto* t = std::get_if<re::TamanioRgba>(&e)) return Error::TamanioRgba{t->esperado, t->encontrado};
  if (const auto* t = std::get_if<re::TamanioMascara>(&e)) return Error::TamanioRgba{t->esperado, t->encontrado};
  return Error::TamanioRgba{esperado, 0};
}

// A buffer that is clear outside `trozos`, stored by its tiles from the pieces alone: the pass's
// working memory is the pieces (a filter's region, a group's content box), never a canvas. None
// when the store cannot (tiling off, pieces that overlap), and the caller lays the buffer out.
std::optional<morvex_core::Digest> guardar_por_trozos(AlmacenEnMemoria& almacen, std::span<const parcial::Trozo> trozos) {
  std::vector<morvex_tiles::Trozo> t;
  t.reserve(trozos.size());
  for (const auto& x : trozos) t.push_back({x.donde, x.bytes});
  return almacen.insertar_trozos(t);
}

// Pixels per band when a group is composed: the compositor's f32 working set stays small.
constexpr std::uint64_t kPixelesBanda = std::uint64_t{1} << 16;

// A group holds no pixels of its own: what it shows is its visible children composed in
// isolation, exactly as the compositor composes it (before its own opacity and mode). That
// content is stored like any buffer, so the derived layer reads it as it reads any mother; the
// next collection of the store drops it, since no layer names it.
bool es_grupo(const Capa& c) { return std::holds_alternative<morvex_core::ClaseCapa::Grupo>(c.clase); }

// The window outside which every visible child of the group is clear (empty when all are),
// when each is a layer whose tiles tell or a group of such layers (a group composes only what
// its members hold: its opacity, masks and modes never colour a clear pixel); none when one is
// an adjustment, which can give colour where the layers are clear, or its tiles cannot tell.
std::optional<morvex_tiles::Ventana> caja_de_grupo(const Lienzo& lienzo, const AlmacenEnMemoria& almacen,
                                                    const Id& grupo, std::size_t profundidad = 0) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  const morvex_tiles::Ventana todo{0, 0, w, h, w, h};
  std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (const Capa& c : lienzo.capas) {
    if (c.padre != grupo || !c.visible) continue;
    if (std::holds_alternative<morvex_core::ClaseCapa::Ajuste>(c.clase)) return std::nullopt;
    // Nested past any drawing's depth (or a cycle of parents): not worth the walk.
    if (es_grupo(c) && profundidad >= 64) return std::nullopt;
    const auto caja = es_grupo(c) ? caja_de_grupo(lienzo, almacen, c.id, profundidad + 1) : almacen.caja_en(c.hash, todo, 4);
    if (!caja) return std::nullopt;
    if (caja->x0 == caja->x1) continue;
    x0 = std::min(x0, caja->x0), y0 = std::min(y0, caja->y0), x1 = std::max(x1, caja->x1), y1 = std::max(y1, caja->y1);
  }
  if (x0 >= x1 || y0 >= y1) return morvex_tiles::Ventana{0, 0, 0, 0, w, h};
  return morvex_tiles::Ventana{x0, y0, x1, y1, w, h};
}

std::expected<morvex_core::Digest, Error> contenido_grupo(const Lienzo& lienzo, AlmacenEnMemoria& almacen,
                                                          const Id& grupo) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  const std::uint64_t esperado = std::uint64_t{w} * h * 4;
  // The compositor's own size caps: past them nothing is composed, and nothing is reserved.
  using platform::codecs::kMaxPixels;
  using platform::codecs::kMaxSide;
  if (w > kMaxSide || h > kMaxSide || std::uint64_t{w} * h > kMaxPixels)
    return std::unexpected(Error::TamanioRgba{esperado, 0});
  // Where every child is clear the composition is clear: only the children's box is composed,
  // and stored from that piece.
  if (const auto caja = w && h ? caja_de_grupo(lienzo, almacen, grupo) : std::nullopt) {
      std::vector<parcial::Trozo> trozos;
      if (caja->x0 < caja->x1) {
        const std::uint32_t cw = caja->x1 - caja->x0;
        const std::uint32_t filas_caja = static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>(kPixelesBanda / cw, 1, caja->y1 - caja->y0));
        parcial::Trozo t{*caja, {}};
        t.bytes.reserve(std::size_t{cw} * (caja->y1 - caja->y0) * 4);
        for (std::uint32_t y = caja->y0; y < caja->y1;) {
          const std::uint32_t y1 = std::min(caja->y1, y + filas_caja);
          auto acc = morvex_render::componer_lista(lienzo, grupo, almacen, {caja->x0, y, caja->x1, y1, w, h});
          if (!acc) return std::unexpected(de_composicion(acc.error(), esperado));
          const auto bytes = morvex_render::cuantizar(*acc);
          t.bytes.insert(t.bytes.end(), bytes.begin(), bytes.end());
          y = y1;
        }
        trozos.push_back(std::move(t));
      }
      if (auto hecho = guardar_por_trozos(almacen, trozos)) return *hecho;
      Bytes out(std::size_t{w} * h * 4, 0);
      parcial::pegar_trozos(out, w, trozos);
      return almacen.insertar(std::move(out));
    }
  const std::uint32_t filas =
      static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kPixelesBanda / std::max<std::uint32_t>(w, 1), 1, h ? h : 1));
  Bytes out;
  out.reserve(static_cast<std::size_t>(esperado));
  std::uint32_t y = 0;
  do {  // once at least, so that an empty canvas still reports a missing child buffer
    const std::uint32_t y1 = std::min(h, y + filas);
    const morvex_tiles::Ventana v{0, y, w, y1, w, h};
    auto acc = morvex_render::componer_lista(lienzo, grupo, almacen, v);
    if (!acc) return std::unexpected(de_composicion(acc.error(), esperado));
    const auto bytes = morvex_render::cuantizar(*acc);
    out.insert(out.end(), bytes.begin(), bytes.end());
    y = y1;
  } while (y < h);
  return almacen.insertar(std::move(out));
}


// The hash of what the mother shows: its own buffer, or a group's composed content.
std::expected<morvex_core::Digest, Error> hash_madre(const Lienzo& lienzo, AlmacenEnMemoria& almacen,
                                                     const Id& madre) {
  MVX_TRY(const Capa* m, capa_madre(lienzo, madre));
  if (es_grupo(*m)) return contenido_grupo(lienzo, almacen, m->id);
  return m->hash;
}

// The mother's current buffer, which must be canvas-sized: a buffer of another length would
// leave the derived layer with one too. Materialised in the store if it was only tiled.
std::expected<Buffer, Error> buffer_madre(const Lienzo& lienzo, AlmacenEnMemoria& almacen, const Id& madre) {
  MVX_TRY(const morvex_core::Digest hash, hash_madre(lienzo, almacen, madre));
  const auto bytes = almacen.traer(hash);
  if (!bytes) return std::unexpected(Error::BufferFaltante{hash});
  const std::uint64_t esperado = std::uint64_t{lienzo.ancho} * lienzo.alto * 4;
  if (bytes->size() != esperado) return std::unexpected(Error::TamanioRgba{esperado, bytes->size()});
  return Buffer{hash, *bytes};
}

Resultado compuesta(const Lienzo& lienzo, AlmacenEnMemoria& almacen, const OrigenCapa::Compuesta& c) {
  if (c.madres.size() != 2) return std::unexpected(Error::MadresCompuesta{c.op.etiqueta(), 2, c.madres.size()});
  MVX_TRY(const auto primera, buffer_madre(lienzo, almacen, c.madres[0]));
  MVX_TRY(const auto segunda, buffer_madre(lienzo, almacen, c.madres[1]));
  // Reading the second may have rebuilt it inside the store, so the first is looked up again:
  // both are materialised now, and nothing changes the store until the boolean is done.
  const auto a = almacen.obtener(segunda.hash), b = almacen.obtener(primera.hash);
  if (!b) return std::unexpected(Error::BufferFaltante{primera.hash});
  if (!a) return std::unexpected(Error::BufferFaltante{segunda.hash});
  return booleano(*a, *b, std::get<morvex_core::OpCompuesta::Booleano>(c.op).op);
}

struct CamposIa {
  const std::string* modelo;
  std::span<const u8> params;
};

std::optional<CamposIa> campos_ia(const TransformacionPixel& t) {
  if (const auto* ia = std::get_if<TransformacionPixel::Ia>(&t)) return CamposIa{&ia->modelo, ia->op};
  // The digest is kept for the record; regeneration does not compare it.
  if (const auto* ia = std::get_if<TransformacionPixel::IaAtestada>(&t)) return CamposIa{&ia->modelo, ia->op};
  return std::nullopt;
}

const OrigenCapa::Compuesta* compuesta_stale(const Capa& c) {
  const auto* comp = std::get_if<OrigenCapa::Compuesta>(&c.origen);
  return comp && comp->frescura == Frescura::Stale ? comp : nullptr;
}

// A layer computed from buffers already in the store by a function of them alone: a boolean of
// two mothers, a local adjustment, a filter or an AI operation. Such layers are batched and
// computed on several threads.
struct Tarea {
  Id id;
  const OrigenCapa::Compuesta* comp = nullptr;  // or
  const OrigenCapa::Derivada* deriv = nullptr;
  std::optional<pixel_drano_core::OpPixel> op_ia;  // an AI layer's operation, read beforehand
  std::vector<morvex_core::Digest> entradas;    // materialised before the batch runs
  Resultado resultado;
  std::exception_ptr excepcion;
  // Made again only where the mother changed: the previous buffer and the changed windows.
  struct Parcial {
    morvex_core::Digest base;
    std::vector<morvex_tiles::Ventana> cambios;
  };
  std::optional<Parcial> parcial;
  // A first regeneration made over the mother's content alone (the windows outside which the
  // mother is clear), for a transformation that leaves clear pixels clear within a bounded reach.
  std::optional<std::vector<morvex_tiles::Ventana>> primera;
  // A local operation's new bytes over the reach of the change, pasted over the base when
  // stored (in place when the store keeps the base whole).
  std::optional<std::vector<parcial::Trozo>> trozos;
};

// Whether a local operation gives clear pixels where its input is clear around them, within a
// bounded reach (`alcance_local`), so that it can be made again by pieces.
bool local_por_trozos(const morvex_core::OpLocal& op) {
  const Alcance a = alcance_local(op);
  return a.radio && a.claro_da_claro;
}

// The windows where two canvas-sized buffers differ, by their tiles; none when either is not
// tiled at the canvas's size.
std::optional<std::vector<morvex_tiles::Ventana>> tiles_distintas(const AlmacenEnMemoria& almacen,
                                                                 const morvex_core::Digest& antes,
                                                                 const morvex_core::Digest& ahora, std::uint32_t w,
                                                                 std::uint32_t h) {
  std::vector<morvex_tiles::Ventana> out;
  if (antes == ahora) return out;
  const auto* a = almacen.mosaico(antes);
  const auto* b = almacen.mosaico(ahora);
  if (!a || !b || a->ancho != w || a->alto != h || a->bpp != 4)
    return std::nullopt;
  const auto distintas = b->distintas(*a);
  if (!distintas) return std::nullopt;
  for (const std::size_t k : *distintas)
    out.push_back(morvex_tiles::Ventana::baldosa(*b, std::uint32_t(k % b->columnas()), std::uint32_t(k / b->columnas())));
  return out;
}

// Whether the layer can be made again in part from what the memory holds of it.
void preparar_parcial(const Lienzo& lienzo, AlmacenEnMemoria& almacen, const MemoriaRegeneracion* memoria,
                      const Capa& capa, Tarea& t) {
  if (!memoria || !t.deriv || !t.resultado.has_value() || t.entradas.size() != 1) return;
  const auto it = memoria->find(t.id);
  if (it == memoria->end()) return;
  const Regenerada& r = it->second;
  if (r.resultado != capa.hash || !(r.transformacion == t.deriv->transformacion)) return;
  const bool hay_base = almacen.mosaico(r.resultado) || almacen.obtener(r.resultado);
  if (!hay_base) return;
  auto cambios = tiles_distintas(almacen, r.madre, t.entradas[0], lienzo.ancho, lienzo.alto);
  if (!cambios) return;
  t.parcial = Tarea::Parcial{r.resultado, std::move(*cambios)};
  // Made again whole, a filter of unbounded reach reads its mother whole.
  if (const auto* f = std::get_if<TransformacionPixel::Filtro>(&t.deriv->transformacion); f && !f->filtro.margen())
    (void)almacen.traer(t.entradas[0]);
}

// The inputs of a batched layer, made ready in the store now (this may change the store): the
// reads and checks the layer's computation would make first, in the same order, so an error
// becomes the layer's result, reported in its turn.
void preparar_tarea(const Lienzo& lienzo, AlmacenEnMemoria& almacen, Tarea& t) {
  const auto fallo = [&](Error e) { t.resultado = std::unexpected(std::move(e)); };
  auto entrada = [&](const Id& madre) -> bool {
    auto b = buffer_madre(lienzo, almacen, madre);
    if (!b) {
      fallo(std::move(b).error());
      return false;
    }
    t.entradas.push_back(b->hash);
    return true;
  };
  if (t.comp) {
    if (t.comp->madres.size() != 2) {
      fallo(Error::MadresCompuesta{t.comp->op.etiqueta(), 2, t.comp->madres.size()});
      return;
    }
    if (entrada(t.comp->madres[0])) entrada(t.comp->madres[1]);
    return;
  }
  const OrigenCapa::Derivada& d = *t.deriv;
  if (const auto ia = campos_ia(d.transformacion)) {
    auto op = op_pixel_desde_params(ia->params);
    if (!op) return fallo(std::move(op).error());
    if (op->necesita_entrada() && !entrada(d.madre)) return;
    t.op_ia = std::move(*op);
    return;
  }
  const morvex_tiles::Ventana lienzo_entero{0, 0, lienzo.ancho, lienzo.alto, lienzo.ancho, lienzo.alto};
  // The windows outside which the mother is clear, when its tiles tell (and so its size is the canvas's).
  const auto contenido = [&](const morvex_core::Digest& hash) -> std::optional<std::vector<morvex_tiles::Ventana>> {
    const auto caja = almacen.caja_en(hash, lienzo_entero, 4);
    if (!caja) return std::nullopt;
    if (caja->x0 == caja->x1) return std::vector<morvex_tiles::Ventana>{};
    return std::vector<morvex_tiles::Ventana>{*caja};
  };
  if (const auto* f = std::get_if<TransformacionPixel::Filtro>(&d.transformacion)) {
    auto hash = hash_madre(lienzo, almacen, d.madre);
    if (!hash) return fallo(std::move(hash).error());
    t.entradas.push_back(*hash);
    t.primera = contenido(*hash);
    // A filter of unbounded reach made whole reads the whole buffer; by pieces, and the others,
    // read tiles.
    if (!f->filtro.margen() && !t.primera) (void)almacen.traer(*hash);
    return;
  }
  if (const auto* l = std::get_if<TransformacionPixel::Local>(&d.transformacion); l && local_por_trozos(l->op)) {
    auto hash = hash_madre(lienzo, almacen, d.madre);
    if (!hash) return fallo(std::move(hash).error());
    if (auto c = contenido(*hash)) {
      // Read by windows of its tiles: never made whole.
      t.entradas.push_back(*hash);
      t.primera = std::move(c);
      return;
    }
  }
  entrada(d.madre);
}

// Reads the store only (its buffers were made ready by preparar_tarea and nothing changes it
// while a batch runs).
Resultado calcular(const Lienzo& lienzo, const AlmacenEnMemoria& almacen,
                   const pixel_drano_core::Proveedor* proveedor, const Tarea& t) {
  if (t.parcial)
    if (auto hecho = parcial::regenerar(t.deriv->transformacion, almacen, t.entradas[0], t.parcial->base,
                                        t.parcial->cambios, lienzo.ancho, lienzo.alto))
      return std::move(*hecho);
  // A filter reads its mother itself (by windows of its tiles when it can).
  if (t.deriv)
    if (const auto* f = std::get_if<TransformacionPixel::Filtro>(&t.deriv->transformacion))
      return filtrar_madre(f->filtro, almacen, t.entradas[0], lienzo.ancho, lienzo.alto);
  std::vector<std::span<const u8>> bytes;
  for (const auto& h : t.entradas) {
    const auto b = almacen.obtener(h);
    if (!b) return std::unexpected(Error::BufferFaltante{h});
    bytes.push_back(*b);
  }
  if (t.comp) return booleano(bytes[1], bytes[0], std::get<morvex_core::OpCompuesta::Booleano>(t.comp->op).op);
  const OrigenCapa::Derivada& d = *t.deriv;
  if (t.op_ia) {
    using pixel_drano_core::Imagen;
    std::optional<Imagen> entrada;
    if (t.op_ia->necesita_entrada()) {
      auto imagen = Imagen::nueva(lienzo.ancho, lienzo.alto, Bytes(bytes[0].begin(), bytes[0].end()));
      // The length was checked when the mother was read; the image cannot refuse it.
      if (!imagen) return std::unexpected(Error::TamanioRgba{std::uint64_t{lienzo.ancho} * lienzo.alto * 4, 0});
      entrada = std::move(*imagen);
    }
    auto salida = proveedor->aplicar(*t.op_ia, std::move(entrada));
    if (!salida) return std::unexpected(Error::ProveedorFallo{salida.error().mensaje()});
    if (salida->ancho() != lienzo.ancho || salida->alto() != lienzo.alto)
      return std::unexpected(Error::DimensionesIa{lienzo.ancho, lienzo.alto, salida->ancho(), salida->alto()});
    return std::move(*salida).tomar_pixels();
  }
  return aplicar_op_local(std::get<TransformacionPixel::Local>(d.transformacion).op, bytes[0], lienzo.ancho,
                          lienzo.alto);
}

void calcular_tarea(const Lienzo& lienzo, const AlmacenEnMemoria& almacen,
                    const pixel_drano_core::Proveedor* proveedor, Tarea& t) {
  if (!t.resultado.has_value()) return;
  try {
    // Pieces made over part of the canvas, when the transformation can make them there: taken
    // as the result (or its error).
    const auto tomar = [&t](std::optional<std::expected<std::vector<parcial::Trozo>, Error>> trozos) {
      if (!trozos) return false;
      if (!*trozos) {
        t.resultado = std::unexpected(std::move(trozos->error()));
      } else {
        t.trozos = std::move(**trozos);
        t.resultado = Bytes{};
      }
      return true;
    };
    if (t.primera && !t.parcial) {
      const auto* f = std::get_if<TransformacionPixel::Filtro>(&t.deriv->transformacion);
      if (tomar(f ? parcial::trozos_filtro(f->filtro, almacen, t.entradas[0], *t.primera, lienzo.ancho, lienzo.alto)
                  : parcial::trozos_locales(t.deriv->transformacion, almacen, t.entradas[0], *t.primera,
                                            lienzo.ancho, lienzo.alto)))
        return;
    }
    if (t.parcial && tomar(parcial::trozos_locales(t.deriv->transformacion, almacen, t.entradas[0],
                                                   t.parcial->cambios, lienzo.ancho, lienzo.alto)))
      return;
    t.resultado = calcular(lienzo, almacen, proveedor, t);
  } catch (...) {
    t.excepcion = std::current_exception();
  }
}

// The batch's layers on up to the engine's thread count, the threads shared out among the
// workers for their filters' tiles and blurs (the bytes are the same for any count).
void calcular_lote(const Lienzo& lienzo, const AlmacenEnMemoria& almacen,
                   const pixel_drano_core::Proveedor* proveedor, std::vector<Tarea>& lote) {
  const unsigned todos = std::max(1u, foreign_svg_filtros::filtro::hilos());
  const unsigned hilos = static_cast<unsigned>(std::min<std::size_t>(todos, lote.size()));
  if (hilos <= 1) {
    for (Tarea& t : lote) calcular_tarea(lienzo, almacen, proveedor, t);
    return;
  }
  std::atomic<std::size_t> siguiente{0};
  auto trabajar = [&] {
    const foreign_svg_filtros::filtro::HilosEnEsteHilo parte(std::max(1u, todos / hilos));
    for (std::size_t k; (k = siguiente.fetch_add(1)) < lote.size();)
      calcular_tarea(lienzo, almacen, proveedor, lote[k]);
  };
  std::vector<std::jthread> ayudantes;
  try {
    for (unsigned i = 1; i < hilos; ++i) ayudantes.emplace_back(trabajar);
  } catch (const std::system_error&) {
    // Fewer threads: the ones running take every layer.
  }
  trabajar();
}

// What a filter's first regeneration over a tiled store holds at once: it is made by pieces
// over its region (`parcial::trozos_filtro`), from a group's content composed by pieces over its
// children's box where they are layers whose tiles tell or groups of them. A later pass, made
// again where the mother changed, works on the whole canvas, as `memoria_de_capa` counts.
std::uint64_t memoria_por_trozos(const Lienzo& lienzo, const Capa& capa) {
  const auto* d = std::get_if<OrigenCapa::Derivada>(&capa.origen);
  const auto* f = d ? std::get_if<TransformacionPixel::Filtro>(&d->transformacion) : nullptr;
  if (!f) return memoria_de_capa(lienzo, capa);
  const morvex_tiles::Ventana r = parcial::region_en_lienzo(f->filtro, lienzo.ancho, lienzo.alto);
  const std::uint64_t region = std::uint64_t{r.x1 - r.x0} * (r.y1 - r.y0) * 4;
  std::uint64_t grupo = 0;
  // An adjustment anywhere under a group mother has its content composed over the whole canvas.
  if (const Capa* m = lienzo.capa(d->madre); m && es_grupo(*m))
    for (const Capa& c : lienzo.capas) {
      if (!std::holds_alternative<morvex_core::ClaseCapa::Ajuste>(c.clase)) continue;
      const Capa* p = &c;
      for (std::size_t k = 0; k <= 64 && p && p->padre && p->id != m->id; ++k) p = lienzo.capa(*p->padre);
      if (p && p->id == m->id) grupo = std::uint64_t{lienzo.ancho} * lienzo.alto * 4;
    }
  // The result's pieces; for a filter of unbounded reach, as for the whole canvas, the mother's
  // window, its premultiplied copy, the engine's images and the result.
  return region * (f->filtro.margen() ? 1 : 6) + grupo;
}

// The whole copies the store held before the pass are the editor's (kept for what it edits
// next); those the pass adds go once they pass half the budget, their tiles kept.
struct EnterosPrevios {
  std::vector<morvex_core::Digest> hashes;
  std::uint64_t bytes = 0;
};

EnterosPrevios enteros_previos(const AlmacenEnMemoria& almacen) {
  EnterosPrevios previos;
  for (const auto& [h, bytes] : almacen.materializados()) previos.hashes.push_back(h);
  previos.bytes = almacen.bytes_materializados();
  return previos;
}

void soltar_enteros(const Lienzo& lienzo, AlmacenEnMemoria& almacen, const EnterosPrevios& previos,
                    std::uint64_t presupuesto) {
  if (almacen.bytes_materializados() <= previos.bytes + presupuesto / 2) return;
  if (!almacen.tamano_lienzo()) return;  // untiled: nothing else holds them
  almacen.preparar(lienzo, previos.hashes);
}

// Whether a layer is stale. When none is, the graph and its order (quadratic in the layers of
// a drawing of thousands of shapes) are not needed.
bool hay_stale(const Lienzo& lienzo) {
  return std::any_of(lienzo.capas.begin(), lienzo.capas.end(), [](const Capa& c) {
    const auto* d = std::get_if<OrigenCapa::Derivada>(&c.origen);
    return compuesta_stale(c) || (d && d->frescura == Frescura::Stale);
  });
}

// What a stale layer is made from: its composite, or its derivation.
struct Pendiente {
  const OrigenCapa::Compuesta* comp = nullptr;
  const OrigenCapa::Derivada* deriv = nullptr;
};

std::optional<Pendiente> pendiente(const Capa& capa) {
  const auto* comp = compuesta_stale(capa);
  const auto* d = comp ? nullptr : std::get_if<OrigenCapa::Derivada>(&capa.origen);
  if (d && d->frescura != Frescura::Stale) d = nullptr;
  if (!comp && !d) return std::nullopt;
  return Pendiente{comp, d};
}

using Grafo = morvex_core::dataflow::DepGraph<Id>;

// Whether c reads a layer left stale: a mother, or a source in the graph (a group's content is
// made of the layers in it).
bool depende_de_dejada(const Capa& c, const std::set<Id>& dejadas, const Grafo& grafo) {
  for (const Id& m : c.madres())
    if (dejadas.contains(m)) return true;
  const auto it = grafo.deps().find(c.id);
  if (it == grafo.deps().end()) return false;
  for (const Id& m : it->second)
    if (dejadas.contains(m)) return true;
  return false;
}

// Whether c reads, directly or through what it reads, a layer of the batch.
bool lee_del_lote(const Capa& c, const std::set<Id>& en_lote, const Grafo& grafo) {
  std::vector<Id> pila = c.madres();
  if (const auto it = grafo.deps().find(c.id); it != grafo.deps().end())
    pila.insert(pila.end(), it->second.begin(), it->second.end());
  std::set<Id> vistos;
  while (!pila.empty()) {
    const Id x = pila.back();
    pila.pop_back();
    if (!vistos.insert(x).second) continue;
    if (en_lote.contains(x)) return true;
    if (const auto it = grafo.deps().find(x); it != grafo.deps().end())
      pila.insert(pila.end(), it->second.begin(), it->second.end());
  }
  return false;
}

// Made in pieces over a clear canvas.
morvex_core::Digest guardar_en_claro(AlmacenEnMemoria& almacen, const Lienzo& lienzo,
                                     const std::vector<parcial::Trozo>& trozos) {
  if (auto hash = guardar_por_trozos(almacen, trozos)) return *hash;
  Bytes salida(std::size_t{lienzo.ancho} * lienzo.alto * 4, 0);
  parcial::pegar_trozos(salida, lienzo.ancho, trozos);
  return almacen.insertar(std::move(salida));
}

// Pieces pasted over the previous buffer: only the tiles and tree leaves where they differ are
// cut and hashed again (the hash is the same). None when the base is not in the store.
std::optional<morvex_core::Digest> guardar_sobre_base(AlmacenEnMemoria& almacen, const Lienzo& lienzo,
                                                      const Tarea& t) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  std::vector<morvex_tiles::Ventana> cajas;
  for (const auto& tr : *t.trozos) cajas.push_back(tr.donde);
  if (auto hash = almacen.editar_en_sitio(t.parcial->base, cajas,
                                          [&](std::span<u8> bytes) { parcial::pegar_trozos(bytes, w, *t.trozos); }))
    return hash;
  // The base is not kept whole with its tree: made whole from its tiles, once.
  auto salida = morvex_render::region_de(almacen, t.parcial->base, {0, 0, w, h, w, h}, 4);
  if (!salida) return std::nullopt;
  parcial::pegar_trozos(*salida, w, *t.trozos);
  return almacen.insertar(std::move(*salida), t.parcial->base);
}

// What every step of one pass works on, and what it has made so far.
struct Pasada {
  Lienzo& lienzo;
  AlmacenEnMemoria& almacen;
  const pixel_drano_core::Proveedor* proveedor;
  MemoriaRegeneracion* memoria;
  const OpcionesRegeneracion& opciones;
  EnterosPrevios previos;
  std::vector<Capa> hechas;
  bool parada = false;  // the caller asked to stop
};

// A computed layer into the store, marked fresh with its buffer and remembered with what it
// was made from; a failed one is forgotten.
std::optional<Error> guardar_tarea(Pasada& p, Tarea& t) {
  if (!t.resultado) {
    if (p.memoria) p.memoria->erase(t.id);
    return std::move(t.resultado).error();
  }
  std::optional<morvex_core::Digest> hash;
  if (t.trozos && !t.parcial) {
    hash = guardar_en_claro(p.almacen, p.lienzo, *t.trozos);
  } else if (t.trozos) {
    hash = guardar_sobre_base(p.almacen, p.lienzo, t);
    if (!hash) {
      if (p.memoria) p.memoria->erase(t.id);
      return Error::BufferFaltante{t.parcial->base};
    }
  } else {
    hash = t.parcial ? p.almacen.insertar(std::move(*t.resultado), t.parcial->base)
                     : p.almacen.insertar(std::move(*t.resultado));
  }
  if (p.memoria && t.deriv && !campos_ia(t.deriv->transformacion) && t.entradas.size() == 1)
    (*p.memoria)[t.id] = Regenerada{t.deriv->transformacion, t.entradas[0], *hash};
  p.lienzo.marcar_fresca(t.id, *hash);
  if (const Capa* hecha = p.lienzo.capa(t.id)) p.hechas.push_back(*hecha);
  return std::nullopt;
}

// Layers that do not depend on one another, computed together. A batch holds one new buffer
// per layer: at most one per thread, and their working buffers within the budget together.
struct Lote {
  std::vector<Tarea> tareas;
  std::set<Id> ids;
  std::uint64_t memoria = 0;
};

// The batch computed, then stored and marked in its order, so the store, the layers and the
// first error are those of one layer at a time. Unless the caller stops the pass first.
std::optional<Error> vaciar_lote(Pasada& p, Lote& lote) {
  std::vector<Tarea> hecho = std::exchange(lote.tareas, {});
  lote.ids.clear();
  lote.memoria = 0;
  if (p.opciones.seguir && !p.opciones.seguir()) {
    p.parada = true;
    return std::nullopt;
  }
  calcular_lote(p.lienzo, p.almacen, p.proveedor, hecho);
  for (Tarea& t : hecho) {
    if (t.excepcion) std::rethrow_exception(t.excepcion);
    if (auto e = guardar_tarea(p, t)) return e;
  }
  soltar_enteros(p.lienzo, p.almacen, p.previos, p.opciones.presupuesto);
  return std::nullopt;
}

// What a layer's work holds at once: a first regeneration over a tiled store by pieces.
std::uint64_t necesita(const Pasada& p, const Capa& capa) {
  return p.almacen.tamano_lienzo() && !(p.memoria && p.memoria->contains(capa.id)) ? memoria_por_trozos(p.lienzo, capa)
                                                                                    : memoria_de_capa(p.lienzo, capa);
}

Tarea nueva_tarea(const Pasada& p, const Capa& capa, const Id& id, const Pendiente& que) {
  Tarea t;
  t.id = id;
  t.comp = que.comp;
  t.deriv = que.deriv;
  preparar_tarea(p.lienzo, p.almacen, t);
  preparar_parcial(p.lienzo, p.almacen, p.memoria, capa, t);
  return t;
}

// The stale layers in `orden_regeneracion`, into batches; those that depend on a layer left
// stale (an AI layer without a provider) are left too.
std::optional<Error> recorrer(Pasada& p) {
  std::set<Id> dejadas;
  const Grafo grafo = p.lienzo.grafo();
  Lote lote;
  const std::size_t max_lote = std::max(1u, foreign_svg_filtros::filtro::hilos());
  // The pass only marks layers fresh: the stack, and so the index, stays as it is.
  const morvex_core::IndiceCapas por_id(p.lienzo);
  for (const Id& id : p.lienzo.orden_regeneracion()) {
    const Capa* capa = por_id.capa(id);
    if (!capa) continue;
    const auto que = pendiente(*capa);
    if (!que) continue;
    if (depende_de_dejada(*capa, dejadas, grafo) || (que->deriv && !p.proveedor && campos_ia(que->deriv->transformacion))) {
      dejadas.insert(id);
      continue;
    }
    const std::uint64_t n = necesita(p, *capa);
    if (!lote.tareas.empty() && (lote.tareas.size() >= max_lote || lote.memoria + n > p.opciones.presupuesto ||
                                 lee_del_lote(*capa, lote.ids, grafo))) {
      if (auto e = vaciar_lote(p, lote)) return e;
      if (p.parada) return std::nullopt;
    }
    if (n > p.opciones.presupuesto) return Error::Presupuesto{capa->nombre, n, p.opciones.presupuesto};
    lote.memoria += n;
    lote.tareas.push_back(nueva_tarea(p, *capa, id, *que));
    lote.ids.insert(id);
  }
  if (!lote.tareas.empty()) return vaciar_lote(p, lote);
  return std::nullopt;
}

// One pass; without a provider AI layers, and whatever is computed from them, are left stale.
std::expected<std::vector<Capa>, Error> pasada(Lienzo& lienzo, AlmacenEnMemoria& almacen,
                                               const pixel_drano_core::Proveedor* proveedor,
                                               MemoriaRegeneracion* memoria, const OpcionesRegeneracion& opciones) {
  Pasada p{lienzo, almacen, proveedor, memoria, opciones, enteros_previos(almacen), {}};
  if (memoria) std::erase_if(*memoria, [&](const auto& e) { return !lienzo.capa(e.first); });
  if (!hay_stale(lienzo)) return std::move(p.hechas);
  if (auto e = recorrer(p)) return std::unexpected(std::move(*e));
  return std::move(p.hechas);
}

}  // namespace

std::uint64_t memoria_de_capa(const Lienzo& lienzo, const Capa& capa) {
  const std::uint64_t entero = std::uint64_t{lienzo.ancho} * lienzo.alto * 4;
  const auto grupos = [&](std::span<const Id> madres) {
    std::uint64_t n = 0;
    for (const Id& m : madres)
      if (const Capa* c = lienzo.capa(m); c && es_grupo(*c)) ++n;
    return n;
  };
  if (const auto* c = std::get_if<OrigenCapa::Compuesta>(&capa.origen))
    // Both mothers whole and the result.
    return entero * (2 + 1 + grupos(c->madres));
  const auto* d = std::get_if<OrigenCapa::Derivada>(&capa.origen);
  if (!d) return 0;
  const Id madre[1] = {d->madre};
  const std::uint64_t grupo = grupos(madre);
  if (const auto* f = std::get_if<TransformacionPixel::Filtro>(&d->transformacion)) {
    // Bounded reach: the result, the tiles' windows being small beside it. Otherwise the
    // mother whole, its copy, the premultiplied pixmap, the engine's results and the result.
    if (f->filtro.margen()) return entero * (1 + grupo);
    return entero * (6 + grupo);
  }
  // The mother whole, the copy handed to the operation (an AI image) and the result.
  return entero * (3 + grupo);
}

std::expected<std::vector<Capa>, Error> regenerar_stale_con(Lienzo& lienzo, AlmacenEnMemoria& almacen,
                                                            const pixel_drano_core::Proveedor* proveedor,
                                                            MemoriaRegeneracion* memoria,
                                                            const OpcionesRegeneracion& opciones) {
  return pasada(lienzo, almacen, proveedor, memoria, opciones);
}

std::expected<std::vector<Capa>, Error> regenerar_stale_con_ia(Lienzo& lienzo, AlmacenEnMemoria& almacen,
                                                               const pixel_drano_core::Proveedor& proveedor) {
  return pasada(lienzo, almacen, &proveedor, nullptr, {});
}

std::expected<std::vector<Capa>, Error> regenerar_stale_con_ia(Lienzo& lienzo, AlmacenEnMemoria& almacen,
                                                               const pixel_drano_core::Proveedor& proveedor,
                                                               MemoriaRegeneracion& memoria) {
  return pasada(lienzo, almacen, &proveedor, &memoria, {});
}

std::expected<std::vector<Capa>, Error> regenerar_stale(Lienzo& lienzo, AlmacenEnMemoria& almacen) {
  return pasada(lienzo, almacen, nullptr, nullptr, {});
}

std::expected<std::vector<Capa>, Error> regenerar_stale(Lienzo& lienzo, AlmacenEnMemoria& almacen,
                                                        MemoriaRegeneracion& memoria) {
  return pasada(lienzo, almacen, nullptr, &memoria, {});
}

std::expected<std::optional<Bytes>, Error> recalcular_compuesta(const Lienzo& lienzo, AlmacenEnMemoria& almacen,
                                                                const Id& id) {
  const Capa* capa = lienzo.capa(id);
  const auto* comp = capa ? compuesta_stale(*capa) : nullptr;
  if (!comp) return std::optional<Bytes>{};
  MVX_TRY(auto bytes, compuesta(lienzo, almacen, *comp));
  return std::optional<Bytes>{std::move(bytes)};
}

Resultado aplicar_transformacion(const TransformacionPixel& t, std::span<const u8> rgba, std::uint32_t ancho,
                                 std::uint32_t alto) {
  if (const auto ia = campos_ia(t)) return std::unexpected(Error::IaNoLocal{*ia->modelo});
  if (const auto* f = std::get_if<TransformacionPixel::Filtro>(&t)) return aplicar_filtro(f->filtro, rgba, ancho, alto);
  return aplicar_op_local(std::get<TransformacionPixel::Local>(t).op, rgba, ancho, alto);
}

}  // namespace morvex_ops
