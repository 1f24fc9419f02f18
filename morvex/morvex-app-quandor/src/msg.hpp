#pragma once
// The editor's messages: one case per user action, timer, worker result or widget message,
// in a fixed order (the index is the case's position). Every payload owns its data, so
// copying a message is a deep copy and a kept message never changes when a copy is dropped.
// Only the message handler's translation unit visits all cases.
#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <variant>

#include "msg/capas.hpp"
#include "msg/seleccion.hpp"
#include "msg/pintura.hpp"
#include "msg/vectores.hpp"
#include "msg/documentos.hpp"
#include "msg/exportar.hpp"
#include "msg/historia.hpp"
#include "msg/menus.hpp"
#include "msg/vista.hpp"

namespace morvex::model {

// Payloads: a press is the pointer in the canvas view's local coordinates with the view's
// size (x, y, w, h); a drag step is the movement since the previous step (dx, dy, window
// pixels); a release carries nothing. Layers are named by id, never by position.
// The structs live in their concern's header under msg/, included above.

using MsgVariante = std::variant<msg::SeleccionarCapa, msg::AlternarVisible, msg::CambiarOpacidad, msg::MezclaSiguiente, msg::MezclaAnterior, msg::SubirCapa, msg::BajarCapa, msg::DuplicarCapa, msg::BorrarCapa, msg::AgregarDerivada, msg::AgregarAjuste, msg::AgruparCapa, msg::VoltearCapa, msg::AlternarClipping, msg::AgregarDerivadaIa, msg::Recomponer, msg::ExportarImagen, msg::ExportarPsd, msg::ExportarSvg, msg::ExportacionLista, msg::Picker, msg::AgregarDesdeArchivo, msg::EmpezarRenombrar, msg::RenombrarTecla, msg::RenombrarEntrada, msg::ConfirmarRenombrar, msg::CancelarRenombrar, msg::Deshacer, msg::Rehacer, msg::ZoomCursor, msg::Desplazar, msg::ResetearVista, msg::ElegirHerramienta, msg::Cuentagotas, msg::AgregarRelleno, msg::CombinarAbajo, msg::AplanarVisibles, msg::RotarLienzo, msg::RecortarAVisible, msg::ParametroDerivada, msg::CurvaPresionar, msg::CurvaArrastrar, msg::CurvaSoltar, msg::CurvaReset, msg::MarcoPresionar, msg::MarcoArrastrar, msg::MarcoSoltar, msg::Deseleccionar, msg::RecortarASeleccion, msg::LimpiarSeleccion, msg::RellenarSeleccion, msg::SeleccionACapa, msg::Copiar, msg::Cortar, msg::Pegar, msg::MoverSeleccion, msg::InvertirSeleccion, msg::DesvanecerSeleccion, msg::AlternarVaritaContigua, msg::LazoPoligonalVertice, msg::LazoPoligonalCerrar, msg::LazoPoligonalCancelar, msg::SeleccionarTodo, msg::ExpandirSeleccion, msg::VaritaClic, msg::TextoClic, msg::PlumaPresionar, msg::PlumaArrastrar, msg::PlumaSoltar, msg::PlumaCerrar, msg::RellenoColor, msg::SinRelleno, msg::TrazoColor, msg::SinTrazo, msg::AnchoTrazo, msg::GradienteLineal, msg::GradienteRadial, msg::SinGradiente, msg::CicloExtremo, msg::CicloUnion, msg::CicloGuiones, msg::CombinarVectores, msg::ClipVectores, msg::AlternarSnap, msg::AlinearCentro, msg::AgregarSombra, msg::TextoAVector, msg::TextoSobreForma, msg::BooleanoUnion, msg::BooleanoInterseccion, msg::BooleanoResta, msg::AlternarBooleanoVivo, msg::AgregarRectangulo, msg::AgregarElipse, msg::AgregarRectRedondeado, msg::AgregarEstrella, msg::AgregarHexagono, msg::AgregarLinea, msg::TextoTecla, msg::TextoTamano, msg::TextoListo, msg::ClonPresionar, msg::ClonArrastrar, msg::ClonSoltar, msg::AltPulsado, msg::LazoPresionar, msg::LazoArrastrar, msg::LazoSoltar, msg::Balde, msg::PincelPresionar, msg::PincelArrastrar, msg::PincelSoltar, msg::RadioPincel, msg::DurezaPincel, msg::MayusPulsada, msg::CicloSimetria, msg::DegradePresionar, msg::DegradeArrastrar, msg::DegradeSoltar, msg::AgregarMascara, msg::MascaraDeSeleccion, msg::InvertirMascara, msg::QuitarMascara, msg::AplicarMascara, msg::AlternarEditarMascara, msg::ValorMascara, msg::MenuOpen, msg::ComandoMenu, msg::CerrarMenus, msg::AbrirMenuContextual, msg::EditMenuAction, msg::NavegarMenu, msg::ActivarMenu, msg::Animar, msg::NavegarMenuEdicion, msg::ActivarMenuEdicion, msg::ToastExpire, msg::IniciarTransform, msg::TransformPresionar, msg::TransformArrastrar, msg::TransformSoltar, msg::ConfirmarTransform, msg::CancelarTransform, msg::ElegirDiente, msg::AlternarSeccion, msg::PanelScroll, msg::Sidebar, msg::CambiarDocumento, msg::AbrirPicker, msg::CerrarDocumento, msg::SeccionDoc, msg::SidebarIzq, msg::PlegarGrupo, msg::PanelIzqScroll, msg::IrAPaso, msg::RegeneracionLista, msg::ArchivosPicker, msg::MiniaturasListas, msg::DocumentoCargado, msg::GiroListo, msg::ComposicionLista, msg::ExportacionAvance, msg::AvanceCarga>;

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

// Whether a case leaves an open free transform open. Every other case closes it first (the
// transform is cancelled before its arm runs), so nothing else ever changes the document
// under a transform in progress.
template <class T>
inline constexpr bool convive_con_transform = false;
// A worker's regenerated layers, applied only to the canvas they were made from.
template <> inline constexpr bool convive_con_transform<msg::RegeneracionLista> = true;
// The picker's files found by the start-up walk.
template <> inline constexpr bool convive_con_transform<msg::ArchivosPicker> = true;
// Thumbnails made on a worker, keyed by content.
template <> inline constexpr bool convive_con_transform<msg::MiniaturasListas> = true;
// The start-up document: no transform can be open before it arrives.
template <> inline constexpr bool convive_con_transform<msg::DocumentoCargado> = true;
// A quarter turn made on a worker: the turn closed any open transform when it started.
template <> inline constexpr bool convive_con_transform<msg::GiroListo> = true;
// A composition made on a worker: applied only to the canvas it was made from.
template <> inline constexpr bool convive_con_transform<msg::ComposicionLista> = true;
// An export's progress: the status line alone.
template <> inline constexpr bool convive_con_transform<msg::ExportacionAvance> = true;
// The start-up file's progress: the document is not there yet.
template <> inline constexpr bool convive_con_transform<msg::AvanceCarga> = true;
// The transform's own messages.
template <> inline constexpr bool convive_con_transform<msg::IniciarTransform> = true;
template <> inline constexpr bool convive_con_transform<msg::TransformPresionar> = true;
template <> inline constexpr bool convive_con_transform<msg::TransformArrastrar> = true;
template <> inline constexpr bool convive_con_transform<msg::TransformSoltar> = true;
template <> inline constexpr bool convive_con_transform<msg::ConfirmarTransform> = true;
template <> inline constexpr bool convive_con_transform<msg::CancelarTransform> = true;
// Messages that change only the interface.
template <> inline constexpr bool convive_con_transform<msg::SeleccionarCapa> = true;
template <> inline constexpr bool convive_con_transform<msg::EmpezarRenombrar> = true;
template <> inline constexpr bool convive_con_transform<msg::RenombrarTecla> = true;
template <> inline constexpr bool convive_con_transform<msg::RenombrarEntrada> = true;
template <> inline constexpr bool convive_con_transform<msg::CancelarRenombrar> = true;
template <> inline constexpr bool convive_con_transform<msg::ZoomCursor> = true;
template <> inline constexpr bool convive_con_transform<msg::Desplazar> = true;
template <> inline constexpr bool convive_con_transform<msg::ResetearVista> = true;
template <> inline constexpr bool convive_con_transform<msg::ElegirHerramienta> = true;
template <> inline constexpr bool convive_con_transform<msg::Cuentagotas> = true;
template <> inline constexpr bool convive_con_transform<msg::MarcoPresionar> = true;
template <> inline constexpr bool convive_con_transform<msg::MarcoSoltar> = true;
template <> inline constexpr bool convive_con_transform<msg::Deseleccionar> = true;
template <> inline constexpr bool convive_con_transform<msg::AlternarVaritaContigua> = true;
template <> inline constexpr bool convive_con_transform<msg::LazoPoligonalCancelar> = true;
template <> inline constexpr bool convive_con_transform<msg::SeleccionarTodo> = true;
template <> inline constexpr bool convive_con_transform<msg::AlternarSnap> = true;
template <> inline constexpr bool convive_con_transform<msg::AlternarBooleanoVivo> = true;
template <> inline constexpr bool convive_con_transform<msg::ClonSoltar> = true;
template <> inline constexpr bool convive_con_transform<msg::AltPulsado> = true;
template <> inline constexpr bool convive_con_transform<msg::LazoPresionar> = true;
template <> inline constexpr bool convive_con_transform<msg::LazoArrastrar> = true;
template <> inline constexpr bool convive_con_transform<msg::PincelSoltar> = true;
template <> inline constexpr bool convive_con_transform<msg::RadioPincel> = true;
template <> inline constexpr bool convive_con_transform<msg::DurezaPincel> = true;
template <> inline constexpr bool convive_con_transform<msg::MayusPulsada> = true;
template <> inline constexpr bool convive_con_transform<msg::CicloSimetria> = true;
template <> inline constexpr bool convive_con_transform<msg::DegradePresionar> = true;
template <> inline constexpr bool convive_con_transform<msg::DegradeArrastrar> = true;
template <> inline constexpr bool convive_con_transform<msg::AlternarEditarMascara> = true;
template <> inline constexpr bool convive_con_transform<msg::ValorMascara> = true;
// The menus' own navigation; the cases that can run a command close the transform.
template <> inline constexpr bool convive_con_transform<msg::MenuOpen> = true;
template <> inline constexpr bool convive_con_transform<msg::CerrarMenus> = true;
template <> inline constexpr bool convive_con_transform<msg::AbrirMenuContextual> = true;
template <> inline constexpr bool convive_con_transform<msg::NavegarMenu> = true;
template <> inline constexpr bool convive_con_transform<msg::NavegarMenuEdicion> = true;
template <> inline constexpr bool convive_con_transform<msg::Animar> = true;
template <> inline constexpr bool convive_con_transform<msg::ToastExpire> = true;
template <> inline constexpr bool convive_con_transform<msg::ElegirDiente> = true;
template <> inline constexpr bool convive_con_transform<msg::AlternarSeccion> = true;
template <> inline constexpr bool convive_con_transform<msg::PanelScroll> = true;
template <> inline constexpr bool convive_con_transform<msg::Sidebar> = true;
template <> inline constexpr bool convive_con_transform<msg::SeccionDoc> = true;
template <> inline constexpr bool convive_con_transform<msg::SidebarIzq> = true;
template <> inline constexpr bool convive_con_transform<msg::PlegarGrupo> = true;
template <> inline constexpr bool convive_con_transform<msg::PanelIzqScroll> = true;

namespace detalle {
template <class... Ts>
constexpr std::array<bool, sizeof...(Ts)> conviven(std::variant<Ts...>*) {
  return {convive_con_transform<Ts>...};
}
}  // namespace detalle
// The same by case index (false past the last case).
constexpr bool convive_con_transform_caso(std::size_t caso) {
  constexpr auto tabla = detalle::conviven(static_cast<MsgVariante*>(nullptr));
  return caso < tabla.size() && tabla[caso];
}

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

static_assert(std::variant_size_v<MsgVariante> == 163);

// The name of the case at `indice` as the code spells it ("ExportarImagen"), for reports; ""
// past the last case. The text lives as long as the program.
const char* nombre_caso(std::size_t indice) noexcept;
static_assert(indice_caso<msg::SeleccionarCapa> == 0);
static_assert(indice_caso<msg::ExportarImagen> == 16);
static_assert(indice_caso<msg::ParametroDerivada> == 39);
static_assert(indice_caso<msg::MenuOpen> == 126);
static_assert(indice_caso<msg::ToastExpire> == 136);
static_assert(indice_caso<msg::Sidebar> == 146);
static_assert(indice_caso<msg::IrAPaso> == 154);
static_assert(indice_caso<msg::RegeneracionLista> == 155);
static_assert(indice_caso<msg::ArchivosPicker> == 156);
static_assert(indice_caso<msg::MiniaturasListas> == 157);
static_assert(indice_caso<msg::DocumentoCargado> == 158);
static_assert(indice_caso<msg::GiroListo> == 159);
static_assert(indice_caso<msg::ComposicionLista> == 160);
static_assert(indice_caso<msg::ExportacionAvance> == 161);
static_assert(indice_caso<msg::AvanceCarga> == 162);
// The cases that live beside an open transform: the transform's own, the interface's, the
// menus' navigation and the workers' results, which check the canvas themselves.
static_assert([] {
  std::size_t n = 0;
  for (std::size_t i = 0; i < std::variant_size_v<MsgVariante>; ++i) n += convive_con_transform_caso(i);
  return n;
}() == 60);
static_assert(convive_con_transform<msg::TransformArrastrar> && !convive_con_transform<msg::Deshacer> &&
              !convive_con_transform<msg::ComandoMenu> && !convive_con_transform<msg::PincelPresionar>);

}  // namespace morvex::model
