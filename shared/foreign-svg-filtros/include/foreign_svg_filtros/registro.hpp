#pragma once
// The diagnostic log of the SVG filter component. Nothing is attached to it by default: lines
// are dropped before they are even formatted. A receiver (a test, a future log window) can be
// attached with the most detailed level it wants.
#include <cstdint>
#include <functional>
#include <string_view>

namespace foreign_svg_filtros::registro {

enum class Nivel : std::uint8_t { Error, Aviso, Info, Depuracion };

using Receptor = std::function<void(Nivel nivel, std::string_view fuente, std::string_view texto)>;

// Attaches the receiver for every line at `maximo` or less detailed; an empty receiver
// detaches. The receiver may be called from any thread that runs a filter, one line at a time.
void conectar(Nivel maximo, Receptor receptor);
void desconectar();

// Whether a line of this level would reach a receiver.
bool acepta(Nivel nivel) noexcept;
// Hands the line to the receiver when it accepts the level; never throws.
void escribir(Nivel nivel, std::string_view fuente, std::string_view texto) noexcept;

}  // namespace foreign_svg_filtros::registro
