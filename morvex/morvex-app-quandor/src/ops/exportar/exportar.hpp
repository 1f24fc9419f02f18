#pragma once
// Exports, each on a worker thread over copies of what it reads: the composite as PNG, JPEG or
// WebP (then the checkpoint of the exported canvas), the layers as PSD, the vector layers as SVG.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model.hpp"
#include "msg/exportar.hpp"
#include "oskren_checkpoint/checkpoint.hpp"
#include "oskren_core/evento.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::exportar {

// The wall clock and the event sender, replaceable (process-wide) so tests can move the clock
// before 1970 and see the checkpoint. An empty function restores the real one.
using Reloj = std::function<std::chrono::system_clock::time_point()>;
using Emisor = std::function<void(const oskren_core::Evento&)>;
void fijar_reloj(Reloj r);
void fijar_emisor(Emisor e);

// Whole seconds since 1970; 0 for a clock before it.
std::uint64_t segundos_desde_epoca(std::chrono::system_clock::time_point t) noexcept;

// Removes from `directorio` the hidden temporaries of exports (of any format) that a process
// killed while writing left behind: those last modified before `antes` and held by no writer.
// Nothing else is touched. Answers how many went.
std::size_t limpiar_temporales(const std::filesystem::path& directorio, std::chrono::system_clock::time_point antes);

// The record announcing an exported canvas; none when the canvas cannot be serialised.
std::optional<oskren_checkpoint::Checkpoint> checkpoint_de(const morvex_core::Lienzo& lienzo,
                                                           std::string_view extension, std::uint64_t segundos);

model::Model exportar_imagen(model::Model&& m, std::uint8_t formato, std::uint8_t calidad, quandor_ui::Handle& h);
model::Model exportar_psd(model::Model&& m, quandor_ui::Handle& h);
model::Model exportar_svg(model::Model&& m, quandor_ui::Handle& h);
// Blocks until every export worker has written its file (or failed) and let go of
// its job; the window's branch calls it once the window has closed.
void esperar_exportaciones();

// What a worker that reads the canvas gets of the store: the canvas's own buffers by their
// tiles, shared with the store's (a buffer held only whole, copied), and nothing the history
// alone keeps.
morvex_tiles::AlmacenEnMemoria almacen_del_lienzo(const model::Model& m);
std::size_t exportaciones_en_curso();
// A worker's answer: the status line and a toast under the id taken when it started; after a
// raster export's success, its own status text and then the checkpoint's announcement.
model::Model exportacion_lista(model::Model&& m, model::msg::ExportacionLista&& lista, quandor_ui::Handle& h);
// A raster export's progress: shown while the status line still says an export runs (a later
// edit's or the answer's text stays).
model::Model exportacion_avance(model::Model&& m, model::msg::ExportacionAvance&& avance);
// The status line of a raster export that has handed `filas` rows of `alto` to its encoder.
std::string texto_de_avance(const std::filesystem::path& ruta, std::uint32_t filas, std::uint32_t alto);

}  // namespace morvex::exportar
