// The layer records and channel data of the export, and its error texts.
#include <fmt/format.h>

#include "escritura.hpp"
#include "foreign_psd/export.hpp"
#include "morvex_render/fusion.hpp"
#include "platform/numeric.hpp"

namespace foreign_psd {

namespace export_ {

namespace {

// Bounds (16), channel count and info (2 + 24), blend signature and key (8), opacity,
// clipping, flags, filler (4), the extra data length (4), the empty mask and blending-range
// lengths (8).
constexpr std::uint64_t kRecordFijo = 66;
// A user mask's data after its length: rectangle, default colour, flags, two bytes of padding.
constexpr std::uint64_t kDatosMascara = 16 + 4;

std::uint64_t campo_nombre(std::string_view nombre) noexcept { return (1 + nombre.size() + 3) / 4 * 4; }

// The name's UTF-16 code units; a byte that starts no well-formed UTF-8 sequence stands for
// U+FFFD.
std::vector<std::uint16_t> utf16(std::string_view s) {
  std::vector<std::uint16_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t c = b(i);
    const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    bool ok = n != 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      ok = (b(i + k) & 0xC0) == 0x80;
      cp = cp << 6 | (b(i + k) & 0x3Fu);
    }
    static constexpr std::uint32_t kMinimo[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= kMinimo[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp < 0xE000);
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      out.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(cp));
    }
    i += n;
  }
  return out;
}

// The Unicode name block: its count, the units, and zeros to a multiple of 4.
std::uint64_t datos_luni(std::uint64_t unidades) noexcept { return (4 + 2 * unidades + 3) / 4 * 4; }

}  // namespace

std::string_view nombre_cortado(std::string_view nombre) noexcept {
  std::size_t n = std::min<std::size_t>(nombre.size(), 255);
  if (n < nombre.size())
    while (n > 0 && (static_cast<std::uint8_t>(nombre[n]) & 0xC0) == 0x80) --n;
  return nombre.substr(0, n);
}

std::uint64_t largo_record(const morvex_core::Capa& capa) {
  return kRecordFijo + campo_nombre(nombre_cortado(capa.nombre)) + 12 + datos_luni(utf16(capa.nombre).size()) +
         (capa.mascara ? 6 + kDatosMascara : 0);
}

void escribir_record_capa(std::vector<std::uint8_t>& out, const morvex_core::Capa& capa,
                          std::uint32_t ancho, std::uint32_t alto, std::uint64_t p) {
  be32(out, 0);
  be32(out, 0);
  be32(out, alto);
  be32(out, ancho);
  // A mask travels as the layer's user mask: one more channel, after the four.
  const bool mascara = capa.mascara.has_value();
  be16(out, mascara ? 5 : 4);
  // The channel lengths are P + 2; the caller has checked that the section fits 32 bits.
  for (const std::int16_t id : {0, 1, 2, -1, -2}) {
    if (id == -2 && !mascara) break;
    be16(out, static_cast<std::uint16_t>(id));
    be32(out, static_cast<std::uint32_t>(p + 2));
  }
  ascii(out, "8BIM");
  ascii(out, clave(capa.modo));
  out.push_back(platform::numeric::sat_u8(
      platform::numeric::redondear(morvex_render::opacidad_efectiva(capa.opacidad) * 255.0f)));
  out.push_back(capa.clipping ? 1 : 0);             // clipped to the layer below
  out.push_back(capa.visible ? 0x08 : 0x08 | 0x02);  // bit 4 is meaningful; bit 1: hidden
  out.push_back(0);
  const std::string_view nombre = nombre_cortado(capa.nombre);
  const std::uint64_t campo = campo_nombre(nombre);
  // The Pascal name has no declared encoding and room for 255 bytes; readers take the whole
  // name from the Unicode block.
  const std::vector<std::uint16_t> unidades = utf16(capa.nombre);
  const std::uint64_t luni = datos_luni(unidades.size());
  be32(out, static_cast<std::uint32_t>(8 + campo + 12 + luni + (mascara ? kDatosMascara : 0)));
  if (mascara) {
    // The whole canvas, its pixels in the channel; no flags.
    be32(out, static_cast<std::uint32_t>(kDatosMascara));
    be32(out, 0);
    be32(out, 0);
    be32(out, alto);
    be32(out, ancho);
    out.push_back(255);  // default colour (the rectangle covers everything)
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);
  } else {
    be32(out, 0);  // layer mask data
  }
  be32(out, 0);  // blending ranges
  out.push_back(static_cast<std::uint8_t>(nombre.size()));
  ascii(out, nombre);
  out.insert(out.end(), campo - 1 - nombre.size(), 0);
  ascii(out, "8BIMluni");
  be32(out, static_cast<std::uint32_t>(luni));
  be32(out, static_cast<std::uint32_t>(unidades.size()));
  for (const std::uint16_t u : unidades) be16(out, u);
  out.insert(out.end(), luni - 4 - 2 * unidades.size(), 0);
}

void escribir_canales_capa(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> rgba,
                           std::uint64_t p) {
  for (std::size_t k = 0; k < 4; ++k) {
    be16(out, 0);  // raw
    const std::size_t inicio = out.size();
    out.resize(inicio + p);
    std::uint8_t* dst = out.data() + inicio;
    const std::uint64_t disponibles = rgba.size() > k ? (rgba.size() - k + 3) / 4 : 0;
    const std::uint64_t n = std::min(p, disponibles);
    for (std::uint64_t i = 0; i < n; ++i) dst[i] = rgba[i * 4 + k];
  }
}

void par_pad(std::vector<std::uint8_t>& out) {
  if (out.size() % 2) out.push_back(0);
}

}  // namespace export_

std::string ExportPsdError::mensaje() const {
  using namespace casos::export_error;
  struct V {
    std::string operator()(const LienzoDegenerado& e) const {
      return fmt::format("lienzo degenerado: {}×{}", e.ancho, e.alto);
    }
    std::string operator()(const LienzoDemasiadoGrande& e) const {
      return fmt::format("PSD soporta hasta 30000×30000; el lienzo es {}×{}", e.ancho, e.alto);
    }
    std::string operator()(const BufferFaltante& e) const {
      return fmt::format("falta el buffer de la capa '{}' en el almacén", e.capa);
    }
    std::string operator()(const TamanioCapa& e) const {
      return fmt::format("la capa '{}' mide {} bytes, esperaba {} ({}×{} Rgba8)", e.capa, e.bytes,
                         e.esperado, e.ancho, e.alto);
    }
    std::string operator()(const MergedFallido& e) const {
      return "no se pudo componer el merged: " + e.causa;
    }
    std::string operator()(const SinCapas&) const { return "el lienzo no tiene capas"; }
    std::string operator()(const DemasiadasCapas& e) const {
      return fmt::format("PSD admite hasta 32767 capas; el lienzo tiene {}", e.capas);
    }
    std::string operator()(const SeccionDemasiadoLarga& e) const {
      return fmt::format("las capas ocupan {} bytes y una sección PSD admite hasta 4294967295", e.bytes);
    }
    std::string operator()(const SinMemoria&) const { return "no hay memoria para armar el PSD"; }
    std::string operator()(const Io& e) const { return e.error.message(); }
  };
  return std::visit(V{}, static_cast<const variant&>(*this));
}

}  // namespace foreign_psd
