#pragma once
// The row work of the PNG writer: its filters, RGBA8 only, all five filters tried, the one whose bytes
// have the least sum of magnitudes (each byte read as signed) wins, the first on a tie; and
// the Adler-32 of the filtered rows.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::codecs::detail {

// Writes row `y` of `rgba` (n = width · 4 bytes a row) filtered into out: the filter type,
// then the n filtered bytes. The plain loops; scratch holds the candidates.
void filtrar_fila_escalar(const std::uint8_t* rgba, std::size_t n, std::uint32_t y, std::uint8_t* out,
                          std::vector<std::uint8_t>& scratch);
// The same bytes, with AVX2 when the processor has it (the candidates' sums first, then only
// the winner written); falls back on the plain loops otherwise.
void filtrar_fila(const std::uint8_t* rgba, std::size_t n, std::uint32_t y, std::uint8_t* out,
                  std::vector<std::uint8_t>& scratch);
// The same as filtrar_fila for a row given by itself: `prev` is the row above, null for the
// image's first row.
void filtrar_fila_de(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out,
                     std::vector<std::uint8_t>& scratch);
// Writes filter `tipo` (0 none, 1 sub, 2 up, 3 average, 4 Paeth) of the n bytes of `row`
// under `prev`, the row above, into out; with AVX2 when the processor has it.
void aplicar_filtro(int tipo, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                    std::uint8_t* out);
// zlib's adler32 (the same value), with AVX2 when the processor has it; n below 2^32.
std::uint32_t adler32_rapido(std::uint32_t adler, const std::uint8_t* p, std::size_t n);
// Whether filtrar_fila takes the AVX2 loops here.
bool filtro_vectorial() noexcept;

}  // namespace platform::codecs::detail
