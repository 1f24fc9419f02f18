#pragma once
// The error of composition and raster export. The GPU compositor answers the same three
// buffer cases with the same fields, so they are plain records it can convert one by one.
#include <cstdint>
#include <string>
#include <variant>

#include "morvex_core/tipos.hpp"
#include "platform/codecs.hpp"
#include "platform/sys.hpp"

namespace morvex_render {

using morvex_core::Digest;

namespace casos::error {
struct BufferFaltante {
  Digest hash{};
  bool operator==(const BufferFaltante&) const = default;
};
struct TamanioRgba {
  Digest hash{};
  std::uint64_t esperado = 0;
  std::uint64_t encontrado = 0;
  bool operator==(const TamanioRgba&) const = default;
};
struct TamanioMascara {
  Digest hash{};
  std::uint64_t esperado = 0;
  std::uint64_t encontrado = 0;
  bool operator==(const TamanioMascara&) const = default;
};
// An encoder failure, or an image the codec library cannot hold.
struct Imagen {
  platform::codecs::Error error;
  bool operator==(const Imagen&) const = default;
};
// The output file could not be written.
struct Io {
  platform::sys::Error error;
  bool operator==(const Io& o) const { return error.code == o.error.code && error.context == o.error.context; }
};
}  // namespace casos::error

struct Error : std::variant<casos::error::BufferFaltante, casos::error::TamanioRgba,
                            casos::error::TamanioMascara, casos::error::Imagen,
                            casos::error::Io> {
  using variant::variant;
  using BufferFaltante = casos::error::BufferFaltante;
  using TamanioRgba = casos::error::TamanioRgba;
  using TamanioMascara = casos::error::TamanioMascara;
  using Imagen = casos::error::Imagen;
  using Io = casos::error::Io;

  // "buffer faltante: hash [0a, ff, …]", "tamaño de buffer Rgba8 inválido para [..]: esperaba
  // 48, encontré 44", "guardar imagen falló: …", "io export: …".
  std::string mensaje() const;
  std::string to_string() const { return mensaje(); }
  // The case name with its fields: `TamanioRgba { hash: [..], esperado: 48, encontrado: 44 }`.
  std::string depuracion() const;

  bool operator==(const Error&) const = default;
};

// A content hash as the error texts write it: its 32 bytes as two lower-case hex digits each,
// separated by ", ", in square brackets.
std::string texto_hash(const Digest& hash);

}  // namespace morvex_render
