#pragma once
// The editor's messages: one case per user action, timer, worker result or widget message,
// in a fixed order (the index is the case's position). Every payload owns its data, so
// copying a message is a deep copy and a kept message never changes when a copy is dropped.
// Only the message handler's translation unit visits all cases.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "herramientas.hpp"
#include "morvex_core/capa.hpp"
#include "pixel_drano_core/pixel_drano_core.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_entrada/entrada.hpp"
#include "quandor_module_file_picker/file_picker.hpp"
#include "quandor_widget_edit_menu/edit_menu.hpp"
#include "quandor_widget_rag_sidebar/state.hpp"
#include "quandor_widget_text_input/state.hpp"

namespace morvex::model {

// Payloads: a press is the pointer in the canvas view's local coordinates with the view's
// size (x, y, w, h); a drag step is the movement since the previous step (dx, dy, window
// pixels); a release carries nothing. Layers are named by id, never by position.
namespace msg {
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
struct VoltearCapa {
  bool horizontal = true;  // false: top to bottom
};
struct AlternarClipping {
  Id capa{};
};
struct AgregarDerivadaIa {
  pixel_drano_core::OpPixel op;
};
struct Recomponer {};
struct ExportarImagen {
  std::uint8_t formato = 0; std::uint8_t calidad = 0;  // 0 PNG, 1 JPEG, 2 WebP
};
struct ExportarPsd {};
struct ExportarSvg {};
struct ExportacionLista {
  std::expected<std::string, std::string> resultado; std::uint64_t toast = 0;
};
struct Picker {
  quandor_module_file_picker::PickerMsg msg;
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
struct Deshacer {};
struct Rehacer {};
struct ZoomCursor {
  std::optional<quandor_compositor::PaintRect> rect; float x = 0, y = 0, factor = 1;
};
struct Desplazar {
  float dx = 0, dy = 0;
};
struct ResetearVista {};
struct ElegirHerramienta {
  Herramienta herramienta = Herramienta::Mover;
};
struct Cuentagotas {
  float x = 0, y = 0, w = 0, h = 0;
};
struct AgregarRelleno {};
struct CombinarAbajo {
  Id capa{};
};
struct AplanarVisibles {};
struct RotarLienzo {
  bool horario = true;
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
struct MarcoPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct MarcoArrastrar {
  float dx = 0, dy = 0;
};
struct MarcoSoltar {};
struct Deseleccionar {};
struct RecortarASeleccion {};
struct LimpiarSeleccion {};
struct RellenarSeleccion {};
struct SeleccionACapa {};
struct Copiar {};
struct Cortar {};
struct Pegar {};
struct MoverSeleccion {
  std::int32_t dx = 0, dy = 0;
};
struct InvertirSeleccion {};
struct DesvanecerSeleccion {
  std::uint32_t radio = 0;
};
struct AlternarVaritaContigua {};
struct LazoPoligonalVertice {
  float x = 0, y = 0, w = 0, h = 0;
};
struct LazoPoligonalCerrar {};
struct LazoPoligonalCancelar {};
struct SeleccionarTodo {};
struct ExpandirSeleccion {
  std::int32_t pixeles = 0;
};
struct VaritaClic {
  float x = 0, y = 0, w = 0, h = 0;
};
struct TextoClic {
  float x = 0, y = 0, w = 0, h = 0;
};
struct PlumaPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct PlumaArrastrar {
  float dx = 0, dy = 0;
};
struct PlumaSoltar {};
struct PlumaCerrar {};
struct RellenoColor {};
struct SinRelleno {};
struct TrazoColor {};
struct SinTrazo {};
struct AnchoTrazo {
  float delta = 0;
};
struct GradienteLineal {};
struct GradienteRadial {};
struct SinGradiente {};
struct CicloExtremo {};
struct CicloUnion {};
struct CicloGuiones {};
struct CombinarVectores {
  bool exclusion = false;
};
struct ClipVectores {
  bool interseccion = false;
};
struct AlternarSnap {};
struct AlinearCentro {
  bool horizontal = false, vertical = false;
};
struct AgregarSombra {};
struct TextoAVector {};
struct TextoSobreForma {};
struct BooleanoUnion {};
struct BooleanoInterseccion {};
struct BooleanoResta {};
struct AlternarBooleanoVivo {};
struct AgregarRectangulo {};
struct AgregarElipse {};
struct AgregarRectRedondeado {};
struct AgregarEstrella {};
struct AgregarHexagono {};
struct AgregarLinea {};
struct TextoTecla {
  quandor_entrada::KeyEvent tecla;
};
struct TextoTamano {
  float delta = 0;
};
struct TextoListo {};
struct ClonPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct ClonArrastrar {
  float dx = 0, dy = 0;
};
struct ClonSoltar {};
struct AltPulsado {
  bool pulsado = false;
};
struct LazoPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct LazoArrastrar {
  float dx = 0, dy = 0;
};
struct LazoSoltar {};
struct Balde {
  float x = 0, y = 0, w = 0, h = 0;
};
struct PincelPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct PincelArrastrar {
  float dx = 0, dy = 0;
};
struct PincelSoltar {};
struct RadioPincel {
  std::int32_t delta = 0;
};
struct DurezaPincel {
  float delta = 0;
};
struct MayusPulsada {
  bool pulsada = false;
};
struct CicloSimetria {};
struct DegradePresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct DegradeArrastrar {
  float dx = 0, dy = 0;
};
struct DegradeSoltar {};
struct AgregarMascara {};
struct MascaraDeSeleccion {};
struct InvertirMascara {};
struct QuitarMascara {};
struct AplicarMascara {};
struct AlternarEditarMascara {};
struct ValorMascara {
  std::int32_t delta = 0;
};
struct MenuOpen {
  std::optional<std::size_t> menu;
};
struct ComandoMenu {
  std::string id;
};
struct CerrarMenus {};
struct AbrirMenuContextual {
  float x = 0, y = 0;
};
struct EditMenuAction {
  quandor_widget_edit_menu::EditAction accion = quandor_widget_edit_menu::EditAction::Undo;
};
struct NavegarMenu {
  std::int32_t direccion = 0;
};
struct ActivarMenu {};
struct Animar {};
struct NavegarMenuEdicion {
  std::int32_t direccion = 0;
};
struct ActivarMenuEdicion {};
struct ToastExpire {
  std::uint64_t id = 0;
};
struct IniciarTransform {};
struct TransformPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct TransformArrastrar {
  float dx = 0, dy = 0;
};
struct TransformSoltar {};
struct ConfirmarTransform {};
struct CancelarTransform {};
struct ElegirDiente {
  Diente diente = Diente::Lienzo;
};
struct AlternarSeccion {
  std::size_t seccion = 0; Diente diente = Diente::Lienzo;
};
struct PanelScroll {
  float delta = 0;
};
struct Sidebar {
  quandor_widget_rag_sidebar::RagSidebarMsg msg{quandor_widget_rag_sidebar::RagSidebarMsg::Dismiss{}};
};
struct CambiarDocumento {
  std::size_t indice = 0;
};
struct AbrirPicker {};
struct CerrarDocumento {
  std::size_t indice = 0;
};
struct SeccionDoc {
  std::uint8_t seccion = 0;
};
struct SidebarIzq {
  quandor_widget_rag_sidebar::RagSidebarMsg msg{quandor_widget_rag_sidebar::RagSidebarMsg::Dismiss{}};
};
struct PlegarGrupo {
  Id capa{};
};
struct PanelIzqScroll {
  float delta = 0;
};
struct IrAPaso {
  std::uint64_t paso = 0;
};
}  // namespace msg

using MsgVariante = std::variant<msg::SeleccionarCapa, msg::AlternarVisible, msg::CambiarOpacidad, msg::MezclaSiguiente, msg::MezclaAnterior, msg::SubirCapa, msg::BajarCapa, msg::DuplicarCapa, msg::BorrarCapa, msg::AgregarDerivada, msg::AgregarAjuste, msg::AgruparCapa, msg::VoltearCapa, msg::AlternarClipping, msg::AgregarDerivadaIa, msg::Recomponer, msg::ExportarImagen, msg::ExportarPsd, msg::ExportarSvg, msg::ExportacionLista, msg::Picker, msg::AgregarDesdeArchivo, msg::EmpezarRenombrar, msg::RenombrarTecla, msg::RenombrarEntrada, msg::ConfirmarRenombrar, msg::CancelarRenombrar, msg::Deshacer, msg::Rehacer, msg::ZoomCursor, msg::Desplazar, msg::ResetearVista, msg::ElegirHerramienta, msg::Cuentagotas, msg::AgregarRelleno, msg::CombinarAbajo, msg::AplanarVisibles, msg::RotarLienzo, msg::RecortarAVisible, msg::ParametroDerivada, msg::CurvaPresionar, msg::CurvaArrastrar, msg::CurvaSoltar, msg::CurvaReset, msg::MarcoPresionar, msg::MarcoArrastrar, msg::MarcoSoltar, msg::Deseleccionar, msg::RecortarASeleccion, msg::LimpiarSeleccion, msg::RellenarSeleccion, msg::SeleccionACapa, msg::Copiar, msg::Cortar, msg::Pegar, msg::MoverSeleccion, msg::InvertirSeleccion, msg::DesvanecerSeleccion, msg::AlternarVaritaContigua, msg::LazoPoligonalVertice, msg::LazoPoligonalCerrar, msg::LazoPoligonalCancelar, msg::SeleccionarTodo, msg::ExpandirSeleccion, msg::VaritaClic, msg::TextoClic, msg::PlumaPresionar, msg::PlumaArrastrar, msg::PlumaSoltar, msg::PlumaCerrar, msg::RellenoColor, msg::SinRelleno, msg::TrazoColor, msg::SinTrazo, msg::AnchoTrazo, msg::GradienteLineal, msg::GradienteRadial, msg::SinGradiente, msg::CicloExtremo, msg::CicloUnion, msg::CicloGuiones, msg::CombinarVectores, msg::ClipVectores, msg::AlternarSnap, msg::AlinearCentro, msg::AgregarSombra, msg::TextoAVector, msg::TextoSobreForma, msg::BooleanoUnion, msg::BooleanoInterseccion, msg::BooleanoResta, msg::AlternarBooleanoVivo, msg::AgregarRectangulo, msg::AgregarElipse, msg::AgregarRectRedondeado, msg::AgregarEstrella, msg::AgregarHexagono, msg::AgregarLinea, msg::TextoTecla, msg::TextoTamano, msg::TextoListo, msg::ClonPresionar, msg::ClonArrastrar, msg::ClonSoltar, msg::AltPulsado, msg::LazoPresionar, msg::LazoArrastrar, msg::LazoSoltar, msg::Balde, msg::PincelPresionar, msg::PincelArrastrar, msg::PincelSoltar, msg::RadioPincel, msg::DurezaPincel, msg::MayusPulsada, msg::CicloSimetria, msg::DegradePresionar, msg::DegradeArrastrar, msg::DegradeSoltar, msg::AgregarMascara, msg::MascaraDeSeleccion, msg::InvertirMascara, msg::QuitarMascara, msg::AplicarMascara, msg::AlternarEditarMascara, msg::ValorMascara, msg::MenuOpen, msg::ComandoMenu, msg::CerrarMenus, msg::AbrirMenuContextual, msg::EditMenuAction, msg::NavegarMenu, msg::ActivarMenu, msg::Animar, msg::NavegarMenuEdicion, msg::ActivarMenuEdicion, msg::ToastExpire, msg::IniciarTransform, msg::TransformPresionar, msg::TransformArrastrar, msg::TransformSoltar, msg::ConfirmarTransform, msg::CancelarTransform, msg::ElegirDiente, msg::AlternarSeccion, msg::PanelScroll, msg::Sidebar, msg::CambiarDocumento, msg::AbrirPicker, msg::CerrarDocumento, msg::SeccionDoc, msg::SidebarIzq, msg::PlegarGrupo, msg::PanelIzqScroll, msg::IrAPaso>;

// The position of a case in `Msg`.
template <class T, class V = MsgVariante>
struct IndiceCaso;
template <class T, class... Ts>
struct IndiceCaso<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    std::size_t i = 0;
    (void)((std::is_same_v<T, Ts> ? false : (++i, true)) && ...);
    return i;
  }();
};
template <class T>
inline constexpr std::size_t indice_caso = IndiceCaso<T>::value;

template <class T>
inline constexpr bool es_caso = indice_caso<T> < std::variant_size_v<MsgVariante>;

// Every operation that touches all the cases (copy, move, destruction, building a case) is
// compiled once, in msg.cpp: the variant's own ones cost a translation unit seconds and
// hundreds of megabytes each. A case converts to a message by its index, without the
// variant's overload resolution over every case.
struct Msg : MsgVariante {
  Msg() noexcept;  // the first case
  template <class T>
    requires es_caso<T>
  Msg(T caso) : Msg(indice_caso<T>, &caso) {}
  Msg(const Msg&);
  Msg(Msg&&) noexcept;
  Msg& operator=(const Msg&);
  Msg& operator=(Msg&&) noexcept;
  ~Msg();

  // The two cases as plain constructors, for widgets that take a message constructor.
  static Msg Sidebar(quandor_widget_rag_sidebar::RagSidebarMsg m);
  static Msg MenuOpen(std::optional<std::size_t> menu);
  // The case at `indice`, default-made; the first case for an index past the last.
  static Msg por_defecto(std::size_t indice);

  const MsgVariante& variante() const noexcept { return *this; }
  MsgVariante& variante() noexcept { return *this; }

 private:
  // Moves the case at `caso`, of the type at `indice`, into the new message.
  Msg(std::size_t indice, void* caso);
};

static_assert(std::variant_size_v<MsgVariante> == 155);
static_assert(indice_caso<msg::SeleccionarCapa> == 0);
static_assert(indice_caso<msg::ExportarImagen> == 16);
static_assert(indice_caso<msg::ParametroDerivada> == 39);
static_assert(indice_caso<msg::MenuOpen> == 126);
static_assert(indice_caso<msg::ToastExpire> == 136);
static_assert(indice_caso<msg::Sidebar> == 146);
static_assert(indice_caso<msg::IrAPaso> == 154);

}  // namespace morvex::model
