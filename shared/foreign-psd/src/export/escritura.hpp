#pragma once
// Big-endian appends and the sizes the export computes before it writes anything.
#include <cstdint>
#include <string_view>
#include <vector>

#include "morvex_core/capa.hpp"

namespace foreign_psd::export_ {

inline void be16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void ascii(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// The name as written: at most 255 bytes, never the first part of a character.
std::string_view nombre_cortado(std::string_view nombre) noexcept;
// Bytes of one layer record.
std::uint64_t largo_record(const morvex_core::Capa& capa);

}  // namespace foreign_psd::export_
