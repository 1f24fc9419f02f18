#pragma once
// The tile store: canvas-sized buffers cut into 256×256 tiles, each distinct tile stored once
// under the BLAKE3 hash of its bytes, and rebuilt whole, by window or by pixel.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "morvex_core/caja_px.hpp"
#include "morvex_core/tipos.hpp"

namespace morvex_tiles {

using morvex_core::CajaPx;
using morvex_core::Digest;

inline constexpr std::uint32_t kLadoBaldosa = 256;

// Hash-map hashing of content hashes: their first eight bytes, already uniformly spread.
struct HashDigest {
  std::size_t operator()(const Digest& d) const noexcept {
    std::size_t v;
    std::memcpy(&v, d.data(), sizeof v);
    return v;
  }
};

// A tiled image: a hash for each of its tiles, in row-major tile order (all of the first tile
// row, then the next). Edge tiles are narrower or shorter, never padded. Only the tiles inside
// the box of those that are not clear have their hashes held; every tile outside it is clear,
// its hash the zero tile's of its length, implied: a layer costs the tiles of its box, not the
// canvas's.
class Mosaico {
 public:
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::uint8_t bpp = 4;  // 4 (RGBA8) or 1 (mask)

  Mosaico() = default;
  // Every tile clear.
  Mosaico(std::uint32_t ancho, std::uint32_t alto, std::uint8_t bpp);
  // A hash for each tile in order; the tiles past a shorter list are clear, a longer one is cut.
  Mosaico(std::vector<Digest> hashes, std::uint32_t ancho, std::uint32_t alto, std::uint8_t bpp);
  // The hashes of the tiles of `caja` (tile columns [x0, x1), rows [y0, y1), inside the grid),
  // row after row; every other tile clear.
  Mosaico(CajaPx caja, std::vector<Digest> hashes, std::uint32_t ancho, std::uint32_t alto, std::uint8_t bpp);

  std::uint32_t columnas() const noexcept;  // ceil(ancho / 256)
  std::uint32_t filas() const noexcept;     // ceil(alto / 256)
  std::size_t cuantas() const noexcept { return std::size_t{columnas()} * filas(); }
  // The pixels of tile (tx, ty).
  CajaPx rect(std::uint32_t tx, std::uint32_t ty) const noexcept;
  // The hash of tile k (below `cuantas`).
  const Digest& hash(std::size_t k) const noexcept {
    const std::uint32_t cols = columnas();
    const auto tx = static_cast<std::uint32_t>(k % cols), ty = static_cast<std::uint32_t>(k / cols);
    if (tx >= caja_.x0 && tx < caja_.x1 && ty >= caja_.y0 && ty < caja_.y1)
      return densas_[std::size_t{ty - caja_.y0} * (caja_.x1 - caja_.x0) + (tx - caja_.x0)];
    return ceros_[clase(tx, ty)];
  }
  // Whether tile k lies outside the box, so is clear without a look at it (one inside may be
  // clear too).
  bool fuera(std::size_t k) const noexcept {
    const std::uint32_t cols = columnas();
    const auto tx = static_cast<std::uint32_t>(k % cols), ty = static_cast<std::uint32_t>(k / cols);
    return !(tx >= caja_.x0 && tx < caja_.x1 && ty >= caja_.y0 && ty < caja_.y1);
  }
  // The box, in tiles, outside which every tile is clear; empty when all are.
  const CajaPx& caja() const noexcept { return caja_; }
  // The hash of a clear tile (tx, ty) of this geometry.
  const Digest& cero(std::uint32_t tx, std::uint32_t ty) const noexcept { return ceros_[clase(tx, ty)]; }
  // The tiles inside the box, in order: f(k, hash).
  template <class F>
  void en_caja(F&& f) const {
    const std::uint32_t cols = columnas();
    std::size_t i = 0;
    for (std::uint32_t ty = caja_.y0; ty < caja_.y1; ++ty)
      for (std::uint32_t tx = caja_.x0; tx < caja_.x1; ++tx) f(std::size_t{ty} * cols + tx, densas_[i++]);
  }
  // The lengths of the tiles outside the box and the hashes they take (one for each length).
  std::vector<std::pair<std::size_t, Digest>> ceros_fuera() const;
  // Every tile's hash, in order: the whole list.
  std::vector<Digest> hashes() const;
  // Sets the hash of tile k (below `cuantas`), the box grown when it must hold it.
  void poner(std::size_t k, const Digest& h);
  // Sets the hashes of several tiles (each index below `cuantas`), the box then fitted to the
  // tiles not clear: a tile cleared at its edge shrinks it.
  void poner(std::span<const std::size_t> indices, std::span<const Digest> hashes);
  // None when the sizes or bpp differ; otherwise the ascending tile indices at which the two
  // hashes differ.
  std::optional<std::vector<std::size_t>> distintas(const Mosaico& otro) const;

  // The same image: the same geometry and the same hash for every tile, however held.
  bool operator==(const Mosaico& o) const;

 private:
  // 0 an inner tile, 1 of the last column, 2 of the last row, 3 the corner: the lengths a tile has.
  unsigned clase(std::uint32_t tx, std::uint32_t ty) const noexcept {
    return (tx + 1 == columnas() ? 1u : 0u) + (ty + 1 == filas() ? 2u : 0u);
  }
  std::size_t largo_de(unsigned clase) const noexcept;
  // Shrinks the box to the tiles whose hashes are not their clear one's.
  void ajustar();

  CajaPx caja_{};
  std::vector<Digest> densas_;  // the box's tiles, row after row
  std::array<Digest, 4> ceros_{};
};

// A pixel window of an image of ancho × alto: the box and the size of the image it lies in.
struct Ventana : CajaPx {
  std::uint32_t ancho = 0, alto = 0;

  static Ventana baldosa(const Mosaico& m, std::uint32_t tx, std::uint32_t ty) noexcept;
  bool operator==(const Ventana&) const = default;
};

// The tile store's error; it never reaches the user and has no text.
struct TamanioInvalido {
  std::uint64_t esperado = 0, real = 0;  // byte counts
  bool operator==(const TamanioInvalido&) const = default;
};
struct BaldosaFaltante {
  Digest hash{};
  bool operator==(const BaldosaFaltante&) const = default;
};
struct RegionFuera {
  std::uint32_t ancho = 0, alto = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const RegionFuera&) const = default;
};
using ErrorBaldosas = std::variant<TamanioInvalido, BaldosaFaltante, RegionFuera>;

// Tiles cut out of an image but not yet filed in a store: made on any thread (the store read
// only, never changed, while they are made), then filed by `AlmacenBaldosas::archivar`.
struct Cortes {
  struct Corte {
    Digest hash{};
    // The bytes of the tile's box (see CajaBaldosa), row after row: empty when the store
    // already holds them or they are zeros.
    std::vector<std::uint8_t> bytes;
    std::size_t ceros = 0;            // > 0: a tile of this many zero bytes, its digest the store's
    bool de_base = false;             // the base's tile, unchanged
    std::size_t largo = 0;            // the tile's length
    std::uint32_t fila = 0, f0 = 0, f1 = 0, c0 = 0, c1 = 0;  // its rows' length and its box
  };
  Mosaico mosaico;  // the geometry; its hashes are set when filed
  std::vector<Corte> cortes;  // one per tile of `caja`, in the mosaic's order
  // The tiles cut (tile columns [x0, x1), rows [y0, y1)); every other one is clear. None: all.
  std::optional<CajaPx> caja;
};

// A window of an image and its bytes, row after row (bpp · its width of them a row).
struct Trozo {
  Ventana donde;
  std::span<const std::uint8_t> bytes;
};

// How the store keeps a tile: every byte outside rows [f0, f1) and byte columns [c0, c1) of its
// rows of `fila` bytes is zero, and `bytes` holds the box, row after row ((f1 − f0) · (c1 − c0)
// of them). A tile mostly painted keeps its whole bytes (the box is the tile); a clear tile has an
// empty box. Views valid until the store changes.
struct CajaBaldosa {
  std::size_t largo = 0;
  std::uint32_t fila = 0, f0 = 0, f1 = 0, c0 = 0, c1 = 0;
  std::span<const std::uint8_t> bytes;
  bool entera() const noexcept { return bytes.size() == largo; }
};

class AlmacenBaldosas {
 public:
  // The cut of `bytes` (bpp · w · h of them) into tiles on up to `hilos` threads (0: the
  // hardware's), without a store: every tile copied and hashed.
  static std::expected<Cortes, ErrorBaldosas> cortar_bpp(std::span<const std::uint8_t> bytes, std::uint32_t w,
                                                         std::uint32_t h, std::uint8_t bpp, unsigned hilos = 0);
  // The same, against this store: tiles it holds are hashed but not copied, and with a
  // `base` of the same geometry a tile equal to the base's takes its hash unhashed. Only reads
  // the store, so several may run at once while nothing changes it.
  std::expected<Cortes, ErrorBaldosas> cortar_bpp_en(std::span<const std::uint8_t> bytes, std::uint32_t w,
                                                     std::uint32_t h, std::uint8_t bpp, const Mosaico* base,
                                                     unsigned hilos = 0) const;
  // The cut of a w × h image that is zero outside `trozos` (pasted in order, a later one over
  // an earlier; each inside the image, its bytes its window's), never laid out whole: a tile no
  // piece meets is a zero tile, one they meet is laid out alone and cut as the whole image's cut
  // cuts it. Only reads the store.
  std::expected<Cortes, ErrorBaldosas> cortar_trozos(std::uint32_t w, std::uint32_t h, std::uint8_t bpp,
                                                     std::span<const Trozo> trozos) const;
  // Files cut tiles: the ones not yet present are stored. Answers the mosaic and how many
  // tiles were not the base's.
  std::pair<Mosaico, std::size_t> archivar(Cortes cortes);

  // Cuts `bytes` (bpp · w · h of them) into tiles, storing the ones not yet present.
  std::expected<Mosaico, ErrorBaldosas> guardar_bpp(std::span<const std::uint8_t> bytes,
                                                    std::uint32_t w, std::uint32_t h,
                                                    std::uint8_t bpp);
  std::expected<Mosaico, ErrorBaldosas> guardar(std::span<const std::uint8_t> bytes,
                                                std::uint32_t w, std::uint32_t h);
  // The delta cut: a tile whose rows all equal the base's stored tile takes the base's hash
  // without being hashed again. Answers the new mosaic and how many tiles had to be cut.
  std::expected<std::pair<Mosaico, std::size_t>, ErrorBaldosas> guardar_bpp_contra(
      std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h, std::uint8_t bpp,
      const Mosaico& base);

  // Cuts the tiles at the listed indices of `m` again from `bytes` (a buffer of m's geometry),
  // replacing their hashes; the other tiles are not looked at. With `limites` (one for each
  // index, in pixels of its tile, its corner at 0, 0), a tile's bytes outside its limit must be
  // zeros and are not read to find its box.
  std::expected<void, ErrorBaldosas> recortar(std::span<const std::uint8_t> bytes, Mosaico& m,
                                              std::span<const std::size_t> indices,
                                              std::span<const CajaPx> limites = {});

  std::expected<std::vector<std::uint8_t>, ErrorBaldosas> recomponer(const Mosaico& m) const;
  // The same into `out`, whose storage is reused when it already has the buffer's length; on
  // an error its bytes are unspecified.
  std::expected<void, ErrorBaldosas> recomponer_en(const Mosaico& m, std::vector<std::uint8_t>& out) const;
  // Tile rows [t0, t1) of a full grid laid out into `out`, a buffer of m's whole length; no
  // other byte is touched (its pages are not faulted in).
  std::expected<void, ErrorBaldosas> recomponer_bandas_en(const Mosaico& m, std::uint32_t t0, std::uint32_t t1,
                                                          std::span<std::uint8_t> out) const;
  // The same over `out` holding the bytes of `base` (a mosaic of the same geometry): only the
  // tiles whose hashes differ are written (undoing a stroke rewrites the stroke's tiles, not
  // the canvas); any other `out` or `base` is rebuilt whole.
  std::expected<void, ErrorBaldosas> recomponer_desde(const Mosaico& m, const Mosaico& base,
                                                      std::vector<std::uint8_t>& out) const;
  std::expected<std::vector<std::uint8_t>, ErrorBaldosas> recomponer_region(
      const Mosaico& m, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
      std::uint32_t y1) const;
  // The same into `out`, its storage reused; on an error its bytes are unspecified.
  std::expected<void, ErrorBaldosas> recomponer_region_en(const Mosaico& m, std::uint32_t x0, std::uint32_t y0,
                                                         std::uint32_t x1, std::uint32_t y1,
                                                         std::vector<std::uint8_t>& out) const;
  // The bpp bytes of pixel (x, y), borrowed from the store.
  std::optional<std::span<const std::uint8_t>> pixel(const Mosaico& m, std::uint32_t x,
                                                     std::uint32_t y) const;
  // The whole bytes of a tile. A tile kept as a small box is laid out whole at its first such
  // read and kept so until `recolectar`; readers that can take the box ask `caja`.
  std::optional<std::span<const std::uint8_t>> baldosa(const Digest& hash) const;
  std::optional<CajaBaldosa> caja(const Digest& hash) const;

  // Files the tiles of `m` that this store lacks, their bytes shared with `otro`'s; false, with
  // nothing filed, when `otro` lacks one of them.
  bool adoptar(const AlmacenBaldosas& otro, const Mosaico& m);

  // The tiles' lengths, as if each were kept whole.
  std::uint64_t bytes() const noexcept { return bytes_; }
  // What the tiles take in memory: their boxes, and the copies laid out whole for `baldosa`;
  // each tile once, its bytes shared with copies of the store or not.
  std::uint64_t bytes_en_memoria() const;
  std::size_t cantidad() const noexcept { return baldosas_.size(); }
  // Drops every tile that none of the live mosaics lists; answers how many were dropped.
  std::size_t recolectar(std::span<const Mosaico* const> vivos);

  friend bool operator==(const AlmacenBaldosas& a, const AlmacenBaldosas& b) {
    return a.baldosas_ == b.baldosas_;
  }

  // A stored tile's bytes, never written once stored: copies of the store (and a store that
  // adopts tiles from another) share them, so a worker's copy costs no second set of tiles and
  // may outlive the store it was taken from.
  class Bytes {
   public:
    Bytes() = default;
    explicit Bytes(std::vector<std::uint8_t> v)
        : p_(v.empty() ? nullptr : std::make_shared<const std::vector<std::uint8_t>>(std::move(v))) {}
    std::size_t size() const noexcept { return p_ ? p_->size() : 0; }
    const std::uint8_t* data() const noexcept { return p_ ? p_->data() : nullptr; }
    const std::uint8_t* begin() const noexcept { return data(); }
    const std::uint8_t* end() const noexcept { return data() + size(); }
    bool operator==(const Bytes& o) const noexcept {
      return size() == o.size() && (p_ == o.p_ || std::memcmp(data(), o.data(), size()) == 0);
    }

   private:
    std::shared_ptr<const std::vector<std::uint8_t>> p_;
  };
  // A stored tile (see CajaBaldosa), with its whole copy once `baldosa` has made one.
  struct Guardada {
    Bytes caja;
    std::size_t largo = 0;
    std::uint32_t fila = 0, f0 = 0, f1 = 0, c0 = 0, c1 = 0;
    mutable std::shared_ptr<const std::vector<std::uint8_t>> entera;
    bool operator==(const Guardada& o) const;
  };

 private:
  // The digest of a tile of `largo` zero bytes, the tile stored when missing.
  Digest cero(std::size_t largo);
  // Stores a cut tile unless present; answers its digest.
  Digest filar(Cortes::Corte& t);
  // Tile k of `m` (inside its grid) laid out into `out`, a buffer of m's length.
  std::expected<void, ErrorBaldosas> escribir_baldosa(const Mosaico& m, std::size_t k, std::uint8_t* out) const;

  // Guards the whole copies `baldosa` makes while several threads read the store.
  struct Cerrojo {
    std::mutex m;
    Cerrojo() = default;
    Cerrojo(const Cerrojo&) {}
    Cerrojo& operator=(const Cerrojo&) { return *this; }
  };

  std::map<Digest, Guardada> baldosas_;
  mutable Cerrojo cerrojo_;
  std::uint64_t bytes_ = 0;
  std::map<std::size_t, Digest> ceros_;  // the digest of an all-zero tile of each length
};

}  // namespace morvex_tiles
