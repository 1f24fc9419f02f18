#pragma once
// The buffer store of one document: every pixel buffer under its content hash, kept
// materialised (one contiguous vector), tiled (a Mosaico over the shared tile store), or both.
#include <concepts>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "morvex_core/lienzo.hpp"
#include "morvex_tiles/baldosas.hpp"
#include "platform/codecs.hpp"
#include "platform/hash_tree.hpp"

namespace morvex_tiles {

// How compositors, exporters and filters read buffers. `region` answers an owned copy of a
// window when the source can make one cheaply; the default cannot, and readers fall back to
// whole buffers through `obtener`.
class FuenteBuffers {
 public:
  virtual ~FuenteBuffers() = default;
  virtual std::optional<std::span<const std::uint8_t>> obtener(const Digest& hash) const = 0;
  virtual std::optional<std::vector<std::uint8_t>> region(const Digest& hash,
                                                          const Ventana& ventana,
                                                          std::uint8_t bpp) const;
  // `region` into `out`, whose storage a source may reuse (a compositor's window buffer);
  // false, with `out`'s bytes unspecified, where `region` answers none.
  virtual bool region_en(const Digest& hash, const Ventana& ventana, std::uint8_t bpp,
                         std::vector<std::uint8_t>& out) const;
  // A window inside `ventana` outside which every byte of the buffer's window is zero (empty,
  // x0 = x1, when all are), when the source can tell without reading the pixels; none
  // otherwise (the default), also when `region` would refuse the window.
  virtual std::optional<Ventana> caja_en(const Digest& hash, const Ventana& ventana, std::uint8_t bpp) const;
  // The same, finer: windows inside `ventana`, none overlapping another, outside all of which
  // every byte of the buffer's window is zero (none at all when all are), in row-major order of
  // their tiles, when the source can tell without reading the pixels; none otherwise (the
  // default).
  virtual std::optional<std::vector<Ventana>> cajas_en(const Digest& hash, const Ventana& ventana,
                                                       std::uint8_t bpp) const;
};

// A read-only RGBA view of a tiled buffer; a mask's byte g reads as (g, g, g, 255). Valid
// until the store changes.
class VistaMosaico final : public platform::codecs::ImageView {
 public:
  std::uint32_t width() const override { return mosaico_->ancho; }
  std::uint32_t height() const override { return mosaico_->alto; }
  platform::codecs::Rgba8 pixel(std::uint32_t x, std::uint32_t y) const override;
  bool es_mascara() const noexcept { return mosaico_->bpp == 1; }

 private:
  friend class AlmacenEnMemoria;
  // Resolves every tile once, so a pixel read is arithmetic rather than a map lookup; none
  // when a tile is missing or of the wrong length.
  static std::optional<VistaMosaico> sobre(const AlmacenBaldosas& baldosas, const Mosaico& m);
  VistaMosaico() = default;
  const Mosaico* mosaico_ = nullptr;
  // Each tile as the view reads it: its box's bytes (rows [f0, f1), byte columns [c0, c1) of
  // the tile), the rest zero.
  struct Baldosa {
    const std::uint8_t* datos = nullptr;
    std::uint32_t f0 = 0, f1 = 0, c0 = 0, c1 = 0;
  };
  std::vector<Baldosa> tiles_;
};

class AlmacenEnMemoria final : public FuenteBuffers {
 public:
  using Mapa = std::unordered_map<Digest, std::vector<std::uint8_t>, HashDigest>;
  using Mosaicos = std::unordered_map<Digest, Mosaico, HashDigest>;

  // Empty, with tiling off until the first `preparar`.
  AlmacenEnMemoria() = default;

  // Buffers from this size up keep their BLAKE3 tree (about 1.6 % of their size) while they
  // are materialised in the store, so that a buffer made from one of them (the layer being
  // edited, which the editor keeps materialised) is hashed only where it differs.
  static constexpr std::size_t kBytesArbol = std::size_t{1} << 20;

  // Stores the buffer under its BLAKE3 hash (tiling it when it fits the canvas); answers the hash.
  // With `desde`, tiled as a delta against the mosaic of that buffer so unchanged tiles are
  // shared; when it is a large buffer of the same length, only the leaves of its tree where the
  // two differ are hashed again (the differences are found by the tile comparison, or byte by
  // byte against the materialised base); the hash is the same BLAKE3 of the whole buffer.
  Digest insertar(std::vector<std::uint8_t> buffer, const std::optional<Digest>& desde = std::nullopt);
  // What storing a buffer takes that needs no store: its hash (with its tree when it is large)
  // and its tiles in the geometry given (`bpp` 4 or 1), on up to `hilos` threads. Made on any
  // thread, several at once; `insertar` then files it.
  struct Preparado {
    std::vector<std::uint8_t> bytes;
    Digest hash{};
    std::optional<platform::hash::TreeHash> arbol;
    std::optional<Cortes> cortes;  // none when the bytes are not ancho × alto × bpp
    // Lets the whole bytes go when the tiles hold them and the store tiles (`tiles_on`, read from
    // `tamano_lienzo` before the work began): the buffer is then stored by its tiles alone.
    // Answers whether they went.
    bool soltar_entero(bool tiles_on) noexcept;
  };
  static Preparado preparar_insercion(std::vector<std::uint8_t> buffer, std::uint32_t ancho, std::uint32_t alto,
                                      std::uint8_t bpp, unsigned hilos = 1);
  // Stores a prepared buffer as a plain buffer is stored, its tiles cut in the geometry it was
  // prepared for (when tiling is on) rather than the last canvas's: the buffers of a canvas
  // whose sides are about to swap. Answers the hash.
  // (A template, so that a braced list of bytes, `insertar({...})`, never names a `Preparado`.)
  template <std::same_as<Preparado> P>
  Digest insertar(P p) {
    return insertar_preparado(std::move(p));
  }
  // A canvas-sized buffer (of the canvas `preparar` last set; `bpp` 4 or 1) stored from its
  // rows, top to bottom, a band of one tile's height at a time: each band is hashed and cut into
  // tiles as it comes (on another thread while the next is filled), so the whole buffer is never
  // held; it is stored tiled only, under the same hash and mosaic as `insertar` would give.
  // Nothing but tiles is filed before `terminar`: a dropped insertion leaves a few tiles that no
  // mosaic lists, which `recolectar` drops. Nothing else may use the store meanwhile.
  class InsercionFilas {
   public:
    InsercionFilas(InsercionFilas&&) noexcept;
    InsercionFilas& operator=(InsercionFilas&&) noexcept;
    ~InsercionFilas();
    // The band to fill: rows [fila, fila + filas) of the buffer, `ancho · bpp` bytes each.
    std::uint32_t fila() const noexcept;
    std::uint32_t filas() const noexcept;
    std::span<std::uint8_t> banda() noexcept;
    // The band is written; the next one (if any) is ready to fill.
    void entregar();
    // After the last band: the buffer's hash. None when bands are missing.
    std::optional<Digest> terminar();

   private:
    friend class AlmacenEnMemoria;
    struct Estado;
    explicit InsercionFilas(std::unique_ptr<Estado> e);
    std::unique_ptr<Estado> e_;
  };
  // None when tiling is off or `bpp` is neither 4 nor 1.
  std::optional<InsercionFilas> insertar_filas(std::uint8_t bpp);
  // The same for a buffer of ancho × alto rather than the canvas's (one of the canvas a quarter
  // turn makes), its tiles cut for those sides.
  std::optional<InsercionFilas> insertar_filas(std::uint8_t bpp, std::uint32_t ancho, std::uint32_t alto);
  // A canvas-sized RGBA buffer that is zero outside `trozos` (windows of the canvas, none
  // overlapping another), stored by its tiles alone and never laid out whole: only the tiles the
  // pieces meet are laid out, one at a time, and only the hash's chunks they meet compressed
  // (its zero subtrees from the tree of the canvas's zero bytes, made once); the hash is BLAKE3
  // of the whole buffer, as `insertar` of it laid out gives. None, with nothing stored, when
  // tiling is off or a piece is outside the canvas, overlaps another or has the wrong length.
  std::optional<Digest> insertar_trozos(std::span<const Trozo> trozos);
  // The same for a buffer of `bpp` bytes a pixel (1: a layer mask), the pieces' bytes as many.
  std::optional<Digest> insertar_trozos(std::span<const Trozo> trozos, std::uint8_t bpp);
  // An edit in place of a large buffer kept materialised, tiled and with its tree (the layer
  // being painted): `editar` gets its bytes and changes them only inside windows of the canvas
  // (each one's `ancho` and `alto` the canvas's): `cajas` when they are known before the edit
  // (its answer is then not read); without them the edit is measured, answering the windows
  // outside which it left every byte as it was. Nothing is copied: the old buffer stays
  // readable through its tiles while its whole copy and tree pass to the new one; only the
  // tiles the windows meet are cut again and only the tree's leaves under their rows hashed
  // again, so the hash is still BLAKE3 of the whole buffer. Answers the new hash (`base` when
  // nothing changed, also when every given window is empty, then without calling `editar`);
  // none, without calling `editar`, when `base` is not such a buffer.
  class Edicion {
   public:
    // A measured edit answers the windows it changed; one that answers nothing (void) serves
    // with `cajas` given. It refers to the callable, so it lives for one call only.
    template <class F>
      requires(!std::same_as<std::remove_cvref_t<F>, Edicion> && std::invocable<F&, std::span<std::uint8_t>>)
    Edicion(F&& f) {  // NOLINT: made from the caller's lambda in place
      if constexpr (std::is_void_v<std::invoke_result_t<F&, std::span<std::uint8_t>>>)
        f_ = [&f](std::span<std::uint8_t> b) {
          f(b);
          return std::vector<Ventana>{};
        };
      else
        f_ = [&f](std::span<std::uint8_t> b) { return std::vector<Ventana>(f(b)); };
    }
    std::vector<Ventana> operator()(std::span<std::uint8_t> bytes) const { return f_(bytes); }

   private:
    std::function<std::vector<Ventana>(std::span<std::uint8_t>)> f_;
  };
  std::optional<Digest> editar_en_sitio(const Digest& base, std::optional<std::span<const Ventana>> cajas,
                                        const Edicion& editar);
  // The same edit of a large canvas-sized buffer (`bpp` 4 or 1) when it is not held whole, the
  // layer being painted between two strokes: its bytes are laid out from its tiles only in the
  // bands of tile rows that the windows' rows (and the tree's leaves under them) meet, into a
  // buffer of the whole length whose other pages are never touched; `editar` gets it and may
  // read and change bytes only inside `cajas`. Its tree is made once (from every band) when the
  // store has none. The bands laid out stay, for the next such edit of the buffer it answers,
  // until `soltar_bandas`. A buffer held whole is edited as `editar_en_sitio` does. Answers as
  // `editar_en_sitio`: the new hash, `base` when nothing changed or every window is empty
  // (`editar` not called), none (nothing done) when `base` is not such a buffer.
  std::optional<Digest> editar_por_bandas(const Digest& base, std::span<const Ventana> cajas, const Edicion& editar);
  // Lets the bands laid out by `editar_por_bandas` go (the stroke is over).
  void soltar_bandas() noexcept;
  // What they hold: the bands laid out, each a tile's height of whole rows.
  std::uint64_t bytes_bandas() const noexcept;
  // The bytes laid out from the tiles for edits by bands since the store was made, bands and
  // the leaves a handed-over tree is hashed again under alike.
  std::uint64_t bytes_dispuestos() const noexcept { return dispuestos_; }
  // The length of the buffer's bytes, from its whole copy or its mosaic, without laying it out.
  std::optional<std::uint64_t> largo(const Digest& hash) const;
  // Takes the buffer `hash` over from `otro` (a copy of this store that went on by itself, on
  // a worker) by its tiles alone, nothing hashed again: true when it is here afterwards; false
  // when `otro` holds it only materialised, or not at all.
  bool adoptar(const AlmacenEnMemoria& otro, const Digest& hash);
  // The materialised bytes, rebuilt from the tiles (and kept) when only tiled; a buffer whose
  // tree was kept is then ready for `editar_en_sitio` again, nothing hashed.
  std::optional<std::span<const std::uint8_t>> traer(const Digest& hash);

  std::optional<std::span<const std::uint8_t>> obtener(const Digest& hash) const override;
  std::optional<std::vector<std::uint8_t>> region(const Digest& hash, const Ventana& ventana,
                                                  std::uint8_t bpp) const override;
  bool region_en(const Digest& hash, const Ventana& ventana, std::uint8_t bpp,
                 std::vector<std::uint8_t>& out) const override;
  // From the boxes of its tiles.
  std::optional<Ventana> caja_en(const Digest& hash, const Ventana& ventana, std::uint8_t bpp) const override;
  // Each tile's box that is not clear, cut to the window.
  std::optional<std::vector<Ventana>> cajas_en(const Digest& hash, const Ventana& ventana,
                                               std::uint8_t bpp) const override;

  // Turns tiling on for the canvas size, materialises `necesarios` (but for those in `arboles`,
  // which keep a whole copy they have and are not laid out anew: an edit lays out what it
  // needs), tiles whatever fits and drops the materialised copy (and the tree, but for those in
  // `arboles`) of every other tiled buffer. One in `arboles` without a tree (a layer an undo
  // brought back) is handed the tree of a buffer it is linked to by `cambios_entre` (the layer
  // the undo left) with the windows of that chain, nothing hashed yet: its first edit hashes
  // that tree again only under those windows, its bytes laid out from the tiles only where those
  // leaves reach, so the edit needs no whole layout and the undo no hashing. A buffer of the canvas tiled for other sides of as many pixels (the same bytes
  // before a quarter turn) is cut again for these. Answers how many were dropped.
  std::size_t preparar(const morvex_core::Lienzo& lienzo, std::span<const Digest> necesarios,
                       std::span<const Digest> arboles = {});
  // Windows of the canvas outside which buffers `a` and `b` hold the same bytes, as told by the
  // in-place edits (`editar_en_sitio`, `editar_por_bandas`) that led from one to the other,
  // either way: an undo or redo of a stroke then needs no comparison of the two. Empty when they
  // are the same buffer; none when no such chain of edits is kept (the last several thousand
  // edits are, while their buffers are).
  std::optional<std::vector<Ventana>> cambios_entre(const Digest& a, const Digest& b) const;
  // Whether `hash` is kept so that `editar_en_sitio` can take it: whole, tiled and with its tree.
  bool editable_en_sitio(const Digest& hash) const;
  // Makes a buffer of the canvas's size (`ancho` × `alto`, which turns tiling on as `preparar`
  // does) so kept: its whole copy rebuilt from the tiles, or its tiles cut from the whole copy,
  // and its tree made, where they are missing: an edit in place then needs no second whole
  // copy. False when it cannot be (not such a buffer, or its bytes do not give its hash).
  bool preparar_edicion(const Digest& hash, std::uint32_t ancho, std::uint32_t alto);
  // Whether the store keeps `hash`'s tree.
  bool tiene_arbol(const Digest& hash) const { return arboles_.contains(hash); }
  // A tree of `hash` made apart (on a worker, from the tiles of a copy of this store), kept as
  // if made here: when the buffer is here without one and the tree is of its length and gives
  // its hash. A tree an undo handed to it goes back to the buffer it came from. Answers whether
  // it was taken.
  bool tomar_arbol(const Digest& hash, platform::hash::TreeHash arbol);
  // A copy for a worker that only reads (an export): a buffer held both tiled and whole comes by
  // its tiles alone, which share their bytes with this store's, so the copy costs no second
  // whole layer; no tree comes along.
  AlmacenEnMemoria copia_de_lectura() const;
  // Keeps only the buffers listed in `vivos`, then the tiles they use. Answers (mosaics
  // dropped, tiles dropped).
  std::pair<std::size_t, std::size_t> recolectar(std::span<const Digest> vivos);

  std::optional<VistaMosaico> vista(const Digest& hash) const;
  std::optional<VistaMosaico> vista_mascara(const Digest& hash) const;
  const Mosaico* mosaico(const Digest& hash) const;

  std::uint64_t bytes_materializados() const noexcept;
  std::uint64_t bytes_baldosas() const noexcept { return baldosas_.bytes(); }

  const Mapa& materializados() const noexcept { return materializados_; }
  const Mosaicos& mosaicos() const noexcept { return mosaicos_; }
  const AlmacenBaldosas& baldosas() const noexcept { return baldosas_; }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> tamano_lienzo() const noexcept {
    return tamano_lienzo_;
  }

 private:
  Digest insertar_preparado(Preparado p);
  // `insertar` against a base.
  Digest insertar_desde(const Digest& base, std::vector<std::uint8_t> buffer);
  // `editar_en_sitio` measured; with `sin_cajas`, the base answered without calling `editar`.
  std::optional<Digest> editar_en_sitio_con(const Digest& base, const Edicion& editar, bool sin_cajas);
  // After an edit of `base`'s bytes inside `cajas`: its tree brought up to date there, the tiles
  // they meet cut again and the new mosaic filed. Answers the new hash.
  Digest rehacer_tras_edicion(const Digest& base, const Mosaico& mb, std::span<const Ventana> cajas,
                              std::span<const std::uint8_t> bytes, platform::hash::TreeHash& arbol);
  void respaldo(const Digest& hash, std::span<const std::uint8_t> bytes, const Digest* base);
  // `editar_por_bandas`'s steps over the canvas-sized mosaic `mb`: tile rows [t0, t1) laid out
  // into the bands where they are not yet (false when one cannot be), and the tree of a buffer
  // that has none, every band laid out once and let go again unless `necesarias` holds it.
  bool poner_bandas(const Mosaico& mb, std::size_t t0, std::size_t t1);
  std::optional<platform::hash::TreeHash> arbol_por_bandas(
      const Mosaico& mb, std::span<const std::pair<std::size_t, std::size_t>> necesarias);
  // `preparar`'s steps: the mosaics of the canvas's layers cut again in its geometry, and the
  // whole copies of `necesarios` made (in a dropped copy's storage where one serves; answers
  // how many were dropped so), the trees of `arboles` kept where they are.
  using Conjunto = std::unordered_set<Digest, HashDigest>;
  void cortar_para_lienzo(const morvex_core::Lienzo& lienzo);
  std::size_t rehacer_copias(const Conjunto& necesarios, const Conjunto& arboles);
  // The mosaic of a canvas-sized buffer (cut as a delta against `base` when there is one);
  // none when tiling is off or the buffer is not canvas-sized.
  std::optional<Mosaico> cortar_mosaico(std::span<const std::uint8_t> bytes, const Mosaico* base);
  // The hash of a new buffer, keeping its tree when it is large.
  Digest hash_nuevo(std::span<const std::uint8_t> bytes);
  std::optional<VistaMosaico> vista_bpp(const Digest& hash, std::uint8_t bpp) const;

  // The buffer `editar_por_bandas` edits: mapped whole, laid out band by band. A copy of the
  // store starts without it.
  class Bandas {
   public:
    Bandas() = default;
    Bandas(const Bandas&) noexcept {}
    Bandas& operator=(const Bandas&) noexcept {
      soltar();
      return *this;
    }
    Bandas(Bandas&& o) noexcept { *this = std::move(o); }
    Bandas& operator=(Bandas&& o) noexcept;
    ~Bandas() { soltar(); }
    // A buffer of `largo` bytes for `hash`, none of its bands laid out; false without memory.
    bool preparar(const Digest& hash, std::size_t largo, std::uint32_t bandas);
    void soltar() noexcept;
    std::span<std::uint8_t> bytes() noexcept { return {datos_, largo_}; }
    Digest hash{};
    std::vector<bool> listas;  // per band of tile rows: laid out from the tiles
    std::uint64_t bytes_listos = 0;

   private:
    std::uint8_t* datos_ = nullptr;
    std::size_t largo_ = 0;
  };

  // What an in-place edit changed: `nuevo` (the key) is `base` but inside `cajas`. Kept for the
  // last kEnlaces edits, oldest dropped first, and while both buffers live.
  struct Enlace {
    Digest base;
    std::vector<Ventana> cajas;
  };
  static constexpr std::size_t kEnlaces = 8192;
  void enlazar(const Digest& base, const Digest& nuevo, std::span<const Ventana> cajas);
  // The chain from `desde` back through the links' bases to `hasta`, its windows joined.
  std::optional<std::vector<Ventana>> cadena(const Digest& desde, const Digest& hasta) const;
  // From `desde` back through the links' bases to the first buffer `llega` accepts: that buffer
  // and the windows of the links passed, joined. Used only in almacen.cpp.
  template <class F>
  std::optional<std::pair<Digest, std::vector<Ventana>>> remontar(const Digest& desde, F llega) const;
  // A linked buffer's tree handed to `hash` (see `preparar`), nothing hashed; false when none serves.
  bool encargar_arbol(const Digest& hash, const std::unordered_set<Digest, HashDigest>& conservar);
  // `hash`'s tree made from the one handed to it, hashed again under the windows it came with;
  // its bytes are `enteros` when given, else laid out from the tiles under those leaves. False
  // (and the tree back with the buffer it came from) when it cannot be.
  bool heredar_arbol(const Digest& hash, std::span<const std::uint8_t> enteros = {});

  Mapa materializados_;
  std::unordered_map<Digest, Enlace, HashDigest> enlaces_;
  std::deque<Digest> orden_enlaces_;
  std::uint64_t enlaces_hechos_ = 0;
  // The last buffer no tree could be made for, and the links and trees there were then: it is
  // not tried again (a walk of the chains) until they change.
  struct SinHerencia {
    Digest hash;
    std::uint64_t enlaces = 0;
    std::size_t arboles = 0;
  };
  std::optional<SinHerencia> sin_herencia_;
  // A tree handed to the key, still `de`'s, and the windows outside which the two are alike.
  struct Herencia {
    Digest de;
    platform::hash::TreeHash arbol;
    std::vector<Ventana> cajas;
  };
  std::unordered_map<Digest, Herencia, HashDigest> herencias_;
  std::uint64_t dispuestos_ = 0;
  Bandas bandas_;
  Mosaicos mosaicos_;
  std::unordered_map<Digest, platform::hash::TreeHash, HashDigest> arboles_;
  AlmacenBaldosas baldosas_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> tamano_lienzo_;
};

}  // namespace morvex_tiles
