/*
 * Gathers the sizes of the editor's image buffers and of the process into one array and prints it
 * when a figure has moved enough since the last printed line. `informar` calls `medir`, which
 * reads the counters of the store, the scene and the block pool and sums the images the model
 * holds itself. The last printed figures and the peaks are statics of `informar` kept without a
 * lock, so calls belong on one thread.
 */
#include "memoria.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/large_blocks.hpp"
#include "platform/scene.hpp"
#include "platform/scene_raster.hpp"

namespace morvex::memoria {

namespace {

// "apartada": the buffer of a released composite kept for the next revision of a series (a
// stroke's); "bloques": every large block handed out, whatever holds it, so that what no other
// line names shows as the difference.
// "bandas": the bands of tile rows a stroke laid out of the layer it paints.
constexpr std::size_t kCampos = 14;
// Paired by index with the list `medir` returns, so both change together; "rss" and "hwm" must
// stay last, as the line of peaks stops two short.
constexpr std::array<const char*, kCampos> kNombres = {"baldosas", "enteras",    "bandas",     "compuesto", "guardados",
                                                       "vista",    "niveles",    "remuestreo", "miniaturas", "apartada",
                                                       "reservas", "bloques",    "rss",        "hwm"};

// The kernel gives these figures in kB: "VmRSS:  2048 kB" yields 2097152 bytes. Without the file
// or the key the result is 0.
std::uint64_t de_proc(const char* clave) {
  std::ifstream f("/proc/self/status");
  std::string linea;
  const std::string k = std::string(clave) + ":";
  while (std::getline(f, linea))
    if (linea.rfind(k, 0) == 0) return std::strtoull(linea.c_str() + k.size(), nullptr, 10) * 1024;
  return 0;
}

std::uint64_t bytes_de(const model::Imagen& i) { return i ? i->pixels().size() : 0; }

std::uint64_t bytes_de(const model::Miniaturas& t) {
  std::uint64_t n = 0;
  for (const auto& [h, i] : t) n += bytes_de(i);
  return n;
}

std::array<std::uint64_t, kCampos> medir(const model::Model& m) {
  std::uint64_t guardados = 0, miniaturas = bytes_de(m.miniaturas) + bytes_de(m.miniaturas_mascara);
  for (const auto& d : m.docs)
    if (d.estado && d.estado->mostrado) {
      guardados += bytes_de(d.estado->mostrado->compuesto);
      miniaturas += bytes_de(d.estado->mostrado->miniaturas) + bytes_de(d.estado->mostrado->miniaturas_mascara);
    }
  const auto escena = platform::scene::image_memory();
  const auto grandes = platform::sys::large_pool_stats();
  return {m.almacen.baldosas().bytes_en_memoria(),
          m.almacen.bytes_materializados(),
          m.almacen.bytes_bandas(),
          bytes_de(m.compuesto),
          guardados,
          escena.converted,
          escena.levels,
          escena.resampled,
          miniaturas,
          platform::scene::ImageData::released_bytes(),
          grandes.pooled_bytes,
          grandes.live_bytes,
          de_proc("VmRSS"),
          de_proc("VmHWM")};
}

}  // namespace

void informar(const model::Model& m) {
  static const bool activo = [] {
    const char* v = std::getenv("MORVEX_MEMORIA");
    return v && *v && std::string(v) != "0";
  }();
  if (!activo) return;
  static std::array<std::uint64_t, kCampos> ultimo{}, pico{};
  const auto ahora = medir(m);
  bool movido = false;
  for (std::size_t i = 0; i < kCampos; ++i) {
    // Subtracted from the larger side, as an unsigned difference would wrap when a figure shrinks.
    const std::uint64_t d = ahora[i] > ultimo[i] ? ahora[i] - ultimo[i] : ultimo[i] - ahora[i];
    movido = movido || d >= (std::uint64_t{1} << 20);
    pico[i] = std::max(pico[i], ahora[i]);
  }
  if (!movido) return;
  // Replaced only when a line is printed, so small steps add up: two rises of 600 KiB print at the
  // second. The peaks above rise on every call.
  ultimo = ahora;
  std::string linea = "memoria MiB:";
  for (std::size_t i = 0; i < kCampos; ++i) linea += " " + std::string(kNombres[i]) + "=" + std::to_string(ahora[i] >> 20);
  linea += " | picos:";
  for (std::size_t i = 0; i + 2 < kCampos; ++i) linea += " " + std::string(kNombres[i]) + "=" + std::to_string(pico[i] >> 20);
  linea += "\n";
  std::fputs(linea.c_str(), stderr);
}

}  // namespace morvex::memoria
