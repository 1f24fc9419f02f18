#pragma once
// The layers panel's, the layer structure's, the cut-and-mask and the derived-parameter messages.
// One case of `Msg` each (msg.hpp puts them in order).
#include <cstdint>
#include <filesystem>
#include <memory>

#include "herramientas.hpp"
#include "morvex_core/capa.hpp"
#include "pixel_drano_core/pixel_drano_core.hpp"
#include "quandor_entrada/entrada.hpp"
#include "quandor_widget_text_input/state.hpp"

namespace morvex::model::msg {
using morvex_core::Id;

struct SeleccionarCapa {
  Id capa{};
};
struct AlternarVisible {
  Id capa{};
};
struct CambiarOpacidad {
  Id capa{}; float delta = 0;
};
struct MezclaSiguiente {
  Id capa{};
};
struct MezclaAnterior {
  Id capa{};
};
struct SubirCapa {
  Id capa{};
};
struct BajarCapa {
  Id capa{};
};
struct DuplicarCapa {
  Id capa{};
};
struct BorrarCapa {
  Id capa{};
};
struct AgregarDerivada {
  morvex_core::OpLocal op;
};
struct AgregarAjuste {
  morvex_core::OpLocal op;
};
struct AgruparCapa {
  Id capa{};
};
struct AlternarClipping {
  Id capa{};
};
struct AgregarDerivadaIa {
  pixel_drano_core::OpPixel op;
};
struct AgregarDesdeArchivo {
  std::filesystem::path ruta;
};
struct EmpezarRenombrar {
  Id capa{};
};
struct RenombrarTecla {
  quandor_entrada::KeyEvent tecla;
};
struct RenombrarEntrada {
  quandor_widget_text_input::TextInputEvent evento; Id capa{};
};
struct ConfirmarRenombrar {};
struct CancelarRenombrar {};
struct AgregarRelleno {};
struct CombinarAbajo {
  Id capa{};
};
struct AplanarVisibles {};
struct RotarLienzo {
  bool horario = true;
};
// A quarter turn a worker made (ops/lienzo/giro.hpp), for the turn it was started in. Handed
// over once, as the start-up document is: the arm that takes it moves it out, and copies of the
// message share it.
struct ResultadoGiro;
struct GiroListo {
  std::uint64_t turno = 0;
  std::shared_ptr<ResultadoGiro> resultado;
};
// A whole-canvas composition a worker made (composicion_en_hilo.hpp), for the turn it was
// started in; handed over once, as a turn's result is.
struct ResultadoComposicion;
struct ComposicionLista {
  std::uint64_t turno = 0;
  std::shared_ptr<ResultadoComposicion> resultado;
};
struct RecortarAVisible {};
struct ParametroDerivada {
  ParametroSlider parametro; Id capa{}; float cantidad = 0;
};
struct CurvaPresionar {
  Id capa{}; float x = 0, y = 0, w = 0, h = 0;
};
struct CurvaArrastrar {
  Id capa{}; float dx = 0, dy = 0;
};
struct CurvaSoltar {
  Id capa{};
};
struct CurvaReset {
  Id capa{};
};
struct RecortarASeleccion {};
struct SeleccionACapa {};
struct Copiar {};
struct Cortar {};
struct Pegar {};
struct AgregarSombra {};
struct TextoAVector {};
struct TextoSobreForma {};
struct BooleanoUnion {};
struct BooleanoInterseccion {};
struct BooleanoResta {};
struct AlternarBooleanoVivo {};
struct AgregarMascara {};
struct MascaraDeSeleccion {};
struct InvertirMascara {};
struct QuitarMascara {};
struct AplicarMascara {};
struct AlternarEditarMascara {};
struct ValorMascara {
  std::int32_t delta = 0;
};
struct PlegarGrupo {
  Id capa{};
};
}  // namespace morvex::model::msg
