/*
 * Takes the application's model and one message and gives back the model that follows. `update` is
 * the way in: it either holds the message back while a composition runs on a worker, or applies
 * it, then applies messages that had waited, and at the end has the tree prepared. `aplicar` deals
 * with a single message: it drops what cannot be served now, ends an open transform and hands the
 * model to the one function chosen by the message's type. The model travels by move through these
 * steps, so its state is in whichever value was returned last. Slow work started on the way comes
 * back later as another message.
 */
#include "update.hpp"

#include <chrono>
#include <utility>
#include <variant>

#include "arbol_en_hilo.hpp"
#include "arranque.hpp"
#include "brazos.hpp"
#include "composicion_en_hilo.hpp"
#include "ops/capas/estructura_mensajes.hpp"
#include "ops/capas/mensajes.hpp"
#include "ops/capas/parametros_mensajes.hpp"
#include "ops/documentos/mensajes.hpp"
#include "ops/exportar/exportar.hpp"
#include "ops/historia/mensajes.hpp"
#include "ops/lienzo/giro.hpp"
#include "ops/lienzo/mensajes.hpp"
#include "ops/menus/mensajes.hpp"
#include "ops/pintura/clon_mensajes.hpp"
#include "ops/pintura/mensajes.hpp"
#include "ops/seleccion/mascaras_mensajes.hpp"
#include "ops/seleccion/mensajes.hpp"
#include "ops/vectores/mensajes.hpp"
#include "ops/vectores/transform.hpp"
#include "ops/vectores/transform_mensajes.hpp"
#include "ops/vista/mensajes.hpp"
#include "miniaturas.hpp"
#include "segundo_plano.hpp"
#include "vistas/dientes.hpp"
#include "vistas/docs.hpp"

namespace morvex::update {

namespace {
// Joins a set of lambdas into one object that `std::visit` can call. It inherits from each lambda,
// and the using-declaration brings their call operators into one overload set; without it the name
// would be found in several bases at once and the call would be ambiguous. The template arguments
// are deduced from the braces where it is built, one base per lambda. There is no catch-all arm,
// so a message type that no arm accepts stops the build instead of being ignored at run time.
template <class... F>
struct Arms : F... {
  using F::operator()...;
};

// One arm per case, in the messages' order; each is one call into the functions of its
// concern.
model::Model aplicar(model::Model&& m, model::Msg&& mensaje, quandor_ui::Handle& h) {
  namespace msg = model::msg;
  // Cleared for each message applied, the ones that waited included, so a refusal seen by one does
  // not affect the next. `segundo_plano::recibir` reads the flag: when it is set, the count of
  // regenerated layers does not overwrite the status line. The order of the steps from here on
  // matters. The flag is cleared before the test that may drop the message, so a dropped one
  // clears it too, and that test comes before the transform is ended, so a dropped message leaves
  // an open transform as it was.
  m.rechazo_en_update = false;
  // Until the start-up document arrives there is nothing to edit, and while a quarter turn runs on
  // a worker the canvas is on its way out: what would edit a document is dropped.
  if ((m.carga || m.giro) && !arranque::atendido_durante_carga(mensaje.variante().index())) return std::move(m);
  // An open free transform ends before anything else changes the document.
  ops::vectores::terminar_transform_antes_de(m, mensaje.variante().index());
  // `x` refers into `mensaje`, which lives until the visit is over; arms whose function keeps the
  // payload move it on, as the one for `RegeneracionLista` does. Only the chosen arm runs, and it
  // moves `m` away, so the code below must read `r`. The arms must all return the same type, as
  // `std::visit` demands. `h` goes to the functions that may need to send a message later:
  // `segundo_plano::recibir`, for one, starts another pass through it when the canvas changed
  // meanwhile. The three boolean messages share one function and are told apart just by 0, 1 and
  // 2.
  model::Model r = std::visit(
      Arms{
      [&](msg::SeleccionarCapa& x) { return ops::capas::mensajes::seleccionar(std::move(m), x); },
      [&](msg::AlternarVisible& x) { return ops::capas::mensajes::alternar_visible(std::move(m), x); },
      [&](msg::CambiarOpacidad& x) { return ops::capas::mensajes::cambiar_opacidad(std::move(m), x); },
      [&](msg::MezclaSiguiente& x) { return ops::capas::mensajes::mezcla_siguiente(std::move(m), x); },
      [&](msg::MezclaAnterior& x) { return ops::capas::mensajes::mezcla_anterior(std::move(m), x); },
      [&](msg::SubirCapa& x) { return ops::capas::mensajes::subir(std::move(m), x); },
      [&](msg::BajarCapa& x) { return ops::capas::mensajes::bajar(std::move(m), x); },
      [&](msg::DuplicarCapa& x) { return ops::capas::mensajes::duplicar(std::move(m), x); },
      [&](msg::BorrarCapa& x) { return ops::capas::mensajes::borrar(std::move(m), x); },
      [&](msg::AgregarDerivada& x) { return ops::capas::mensajes::agregar_derivada(std::move(m), x); },
      [&](msg::AgregarAjuste& x) { return ops::capas::mensajes::agregar_ajuste(std::move(m), x); },
      [&](msg::AgruparCapa& x) { return ops::capas::mensajes::agrupar(std::move(m), x); },
      [&](msg::VoltearCapa& x) { return ops::vectores::mensajes_transform::voltear(std::move(m), x); },
      [&](msg::AlternarClipping& x) { return ops::capas::mensajes::alternar_clipping(std::move(m), x); },
      [&](msg::AgregarDerivadaIa& x) { return ops::capas::mensajes::agregar_derivada_ia(std::move(m), x); },
      [&](msg::Recomponer&) { return ops::historia::mensajes::recomponer(std::move(m)); },
      [&](msg::ExportarImagen& x) { return exportar::exportar_imagen(std::move(m), x.formato, x.calidad, h); },
      [&](msg::ExportarPsd&) { return exportar::exportar_psd(std::move(m), h); },
      [&](msg::ExportarSvg&) { return exportar::exportar_svg(std::move(m), h); },
      [&](msg::ExportacionLista& x) { return exportar::exportacion_lista(std::move(m), std::move(x), h); },
      [&](msg::Picker& x) { return ops::documentos::mensajes::picker(std::move(m), x); },
      [&](msg::AgregarDesdeArchivo& x) { return ops::capas::mensajes_estructura::agregar_desde_archivo(std::move(m), x, h); },
      [&](msg::EmpezarRenombrar& x) { return ops::capas::mensajes::empezar_renombrar(std::move(m), x); },
      [&](msg::RenombrarTecla& x) { return ops::capas::mensajes::renombrar_tecla(std::move(m), x); },
      [&](msg::RenombrarEntrada& x) { return ops::capas::mensajes::renombrar_entrada(std::move(m), x); },
      [&](msg::ConfirmarRenombrar&) { return ops::capas::mensajes::confirmar_renombrar(std::move(m)); },
      [&](msg::CancelarRenombrar&) { return ops::capas::mensajes::cancelar_renombrar(std::move(m)); },
      [&](msg::Deshacer&) { return ops::historia::mensajes::deshacer(std::move(m)); },
      [&](msg::Rehacer&) { return ops::historia::mensajes::rehacer(std::move(m)); },
      [&](msg::ZoomCursor& x) { return ops::vista::mensajes::zoom_cursor(std::move(m), x); },
      [&](msg::Desplazar& x) { return ops::vista::mensajes::desplazar(std::move(m), x); },
      [&](msg::ResetearVista&) { return ops::vista::mensajes::resetear(std::move(m)); },
      [&](msg::ElegirHerramienta& x) { return ops::vista::mensajes::elegir_herramienta(std::move(m), x.herramienta); },
      [&](msg::Cuentagotas& x) { return ops::pintura::mensajes::cuentagotas(std::move(m), x); },
      [&](msg::AgregarRelleno&) { return ops::capas::mensajes_estructura::agregar_relleno(std::move(m)); },
      [&](msg::CombinarAbajo& x) { return ops::capas::mensajes_estructura::combinar_abajo(std::move(m), x); },
      [&](msg::AplanarVisibles&) { return ops::lienzo::mensajes::aplanar_visibles(std::move(m)); },
      [&](msg::RotarLienzo& x) { return ops::lienzo::giro::rotar(std::move(m), x.horario, h); },
      [&](msg::RecortarAVisible&) { return ops::lienzo::mensajes::recortar_a_visible(std::move(m)); },
      [&](msg::ParametroDerivada& x) { return ops::capas::mensajes_parametros::parametro_derivada(std::move(m), x, h); },
      [&](msg::CurvaPresionar& x) { return ops::capas::mensajes_parametros::curva_presionar(std::move(m), x); },
      [&](msg::CurvaArrastrar& x) { return ops::capas::mensajes_parametros::curva_arrastrar(std::move(m), x); },
      [&](msg::CurvaSoltar& x) { return ops::capas::mensajes_parametros::curva_soltar(std::move(m), x); },
      [&](msg::CurvaReset& x) { return ops::capas::mensajes_parametros::curva_reset(std::move(m), x); },
      [&](msg::MarcoPresionar& x) { return ops::seleccion::mensajes::marco_presionar(std::move(m), x); },
      [&](msg::MarcoArrastrar& x) { return ops::seleccion::mensajes::marco_arrastrar(std::move(m), x); },
      [&](msg::MarcoSoltar&) { return ops::seleccion::mensajes::marco_soltar(std::move(m)); },
      [&](msg::Deseleccionar&) { return ops::seleccion::mensajes::deseleccionar(std::move(m)); },
      [&](msg::RecortarASeleccion&) { return ops::lienzo::mensajes::recortar_a_seleccion(std::move(m)); },
      [&](msg::LimpiarSeleccion&) { return ops::seleccion::mensajes::limpiar(std::move(m)); },
      [&](msg::RellenarSeleccion&) { return ops::seleccion::mensajes::rellenar(std::move(m)); },
      [&](msg::SeleccionACapa&) { return ops::capas::mensajes_estructura::seleccion_a_capa(std::move(m)); },
      [&](msg::Copiar&) { return ops::seleccion::mensajes_mascaras::copiar(std::move(m)); },
      [&](msg::Cortar&) { return ops::seleccion::mensajes_mascaras::cortar(std::move(m)); },
      [&](msg::Pegar&) { return ops::seleccion::mensajes_mascaras::pegar(std::move(m)); },
      [&](msg::MoverSeleccion& x) { return ops::seleccion::mensajes::mover_seleccion(std::move(m), x); },
      [&](msg::InvertirSeleccion&) { return ops::seleccion::mensajes::invertir(std::move(m)); },
      [&](msg::DesvanecerSeleccion& x) { return ops::seleccion::mensajes::desvanecer(std::move(m), x); },
      [&](msg::AlternarVaritaContigua&) { return ops::seleccion::mensajes::alternar_varita_contigua(std::move(m)); },
      [&](msg::LazoPoligonalVertice& x) { return ops::seleccion::mensajes::lazo_poligonal_vertice(std::move(m), x); },
      [&](msg::LazoPoligonalCerrar&) { return ops::seleccion::mensajes::lazo_poligonal_cerrar(std::move(m)); },
      [&](msg::LazoPoligonalCancelar&) { return ops::seleccion::mensajes::lazo_poligonal_cancelar(std::move(m)); },
      [&](msg::SeleccionarTodo&) { return ops::seleccion::mensajes::seleccionar_todo(std::move(m)); },
      [&](msg::ExpandirSeleccion& x) { return ops::seleccion::mensajes::expandir(std::move(m), x); },
      [&](msg::VaritaClic& x) { return ops::seleccion::mensajes::varita_clic(std::move(m), x); },
      [&](msg::TextoClic& e) { return ops::vectores::mensajes::texto_clic(std::move(m), e); },
      [&](msg::PlumaPresionar& e) { return ops::vectores::mensajes::pluma_presionar(std::move(m), e); },
      [&](msg::PlumaArrastrar& e) { return ops::vectores::mensajes::pluma_arrastrar(std::move(m), e); },
      [&](msg::PlumaSoltar&) { return ops::vectores::mensajes::pluma_soltar(std::move(m)); },
      [&](msg::PlumaCerrar&) { return ops::vectores::mensajes::pluma_cerrar(std::move(m)); },
      [&](msg::RellenoColor&) { return ops::vectores::mensajes::relleno_color(std::move(m)); },
      [&](msg::SinRelleno&) { return ops::vectores::mensajes::sin_relleno(std::move(m)); },
      [&](msg::TrazoColor&) { return ops::vectores::mensajes::trazo_color(std::move(m)); },
      [&](msg::SinTrazo&) { return ops::vectores::mensajes::sin_trazo(std::move(m)); },
      [&](msg::AnchoTrazo& e) { return ops::vectores::mensajes::ancho_trazo(std::move(m), e); },
      [&](msg::GradienteLineal&) { return ops::vectores::mensajes::gradiente_lineal(std::move(m)); },
      [&](msg::GradienteRadial&) { return ops::vectores::mensajes::gradiente_radial(std::move(m)); },
      [&](msg::SinGradiente&) { return ops::vectores::mensajes::sin_gradiente(std::move(m)); },
      [&](msg::CicloExtremo&) { return ops::vectores::mensajes::ciclo_extremo(std::move(m)); },
      [&](msg::CicloUnion&) { return ops::vectores::mensajes::ciclo_union(std::move(m)); },
      [&](msg::CicloGuiones&) { return ops::vectores::mensajes::ciclo_guiones(std::move(m)); },
      [&](msg::CombinarVectores& e) { return ops::vectores::mensajes::combinar(std::move(m), e); },
      [&](msg::ClipVectores& e) { return ops::vectores::mensajes::clip(std::move(m), e); },
      [&](msg::AlternarSnap&) { return ops::vectores::mensajes::alternar_snap(std::move(m)); },
      [&](msg::AlinearCentro& x) { return ops::vectores::mensajes_transform::alinear_centro(std::move(m), x); },
      [&](msg::AgregarSombra&) { return ops::capas::mensajes_estructura::agregar_sombra(std::move(m)); },
      [&](msg::TextoAVector&) { return ops::capas::mensajes_estructura::texto_a_vector(std::move(m)); },
      [&](msg::TextoSobreForma&) { return ops::capas::mensajes_estructura::texto_sobre_forma(std::move(m)); },
      [&](msg::BooleanoUnion&) { return ops::capas::mensajes_estructura::booleano(std::move(m), 0); },
      [&](msg::BooleanoInterseccion&) { return ops::capas::mensajes_estructura::booleano(std::move(m), 1); },
      [&](msg::BooleanoResta&) { return ops::capas::mensajes_estructura::booleano(std::move(m), 2); },
      [&](msg::AlternarBooleanoVivo&) { return ops::capas::mensajes_estructura::alternar_booleano_vivo(std::move(m)); },
      [&](msg::AgregarRectangulo&) { return ops::vectores::mensajes::agregar_rectangulo(std::move(m)); },
      [&](msg::AgregarElipse&) { return ops::vectores::mensajes::agregar_elipse(std::move(m)); },
      [&](msg::AgregarRectRedondeado&) { return ops::vectores::mensajes::agregar_rect_redondeado(std::move(m)); },
      [&](msg::AgregarEstrella&) { return ops::vectores::mensajes::agregar_estrella(std::move(m)); },
      [&](msg::AgregarHexagono&) { return ops::vectores::mensajes::agregar_hexagono(std::move(m)); },
      [&](msg::AgregarLinea&) { return ops::vectores::mensajes::agregar_linea(std::move(m)); },
      [&](msg::TextoTecla& e) { return ops::vectores::mensajes::texto_tecla(std::move(m), e); },
      [&](msg::TextoTamano& e) { return ops::vectores::mensajes::texto_tamano(std::move(m), e); },
      [&](msg::TextoListo&) { return ops::vectores::mensajes::texto_listo(std::move(m)); },
      [&](msg::ClonPresionar& x) { return ops::pintura::mensajes_clon::presionar(std::move(m), x); },
      [&](msg::ClonArrastrar& x) { return ops::pintura::mensajes_clon::arrastrar(std::move(m), x); },
      [&](msg::ClonSoltar&) { return ops::pintura::mensajes_clon::soltar(std::move(m)); },
      [&](msg::AltPulsado& x) { return ops::pintura::mensajes::alt_pulsado(std::move(m), x); },
      [&](msg::LazoPresionar& x) { return ops::seleccion::mensajes::lazo_presionar(std::move(m), x); },
      [&](msg::LazoArrastrar& x) { return ops::seleccion::mensajes::lazo_arrastrar(std::move(m), x); },
      [&](msg::LazoSoltar&) { return ops::seleccion::mensajes::lazo_soltar(std::move(m)); },
      [&](msg::Balde& x) { return ops::pintura::mensajes::balde(std::move(m), x); },
      [&](msg::PincelPresionar& x) { return ops::pintura::mensajes::pincel_presionar(std::move(m), x); },
      [&](msg::PincelArrastrar& x) { return ops::pintura::mensajes::pincel_arrastrar(std::move(m), x); },
      [&](msg::PincelSoltar&) { return ops::pintura::mensajes::pincel_soltar(std::move(m)); },
      [&](msg::RadioPincel& x) { return ops::pintura::mensajes::radio_pincel(std::move(m), x); },
      [&](msg::DurezaPincel& x) { return ops::pintura::mensajes::dureza_pincel(std::move(m), x); },
      [&](msg::MayusPulsada& x) { return ops::pintura::mensajes::mayus_pulsada(std::move(m), x); },
      [&](msg::CicloSimetria&) { return ops::pintura::mensajes::ciclo_simetria(std::move(m)); },
      [&](msg::DegradePresionar& x) { return ops::pintura::mensajes::degrade_presionar(std::move(m), x); },
      [&](msg::DegradeArrastrar& x) { return ops::pintura::mensajes::degrade_arrastrar(std::move(m), x); },
      [&](msg::DegradeSoltar&) { return ops::pintura::mensajes::degrade_soltar(std::move(m)); },
      [&](msg::AgregarMascara&) { return ops::seleccion::mensajes_mascaras::agregar_mascara(std::move(m)); },
      [&](msg::MascaraDeSeleccion&) { return ops::seleccion::mensajes_mascaras::mascara_de_seleccion(std::move(m)); },
      [&](msg::InvertirMascara&) { return ops::seleccion::mensajes_mascaras::invertir_mascara(std::move(m)); },
      [&](msg::QuitarMascara&) { return ops::seleccion::mensajes_mascaras::quitar_mascara(std::move(m)); },
      [&](msg::AplicarMascara&) { return ops::seleccion::mensajes_mascaras::aplicar_mascara(std::move(m)); },
      [&](msg::AlternarEditarMascara&) { return ops::seleccion::mensajes_mascaras::alternar_editar_mascara(std::move(m)); },
      [&](msg::ValorMascara& x) { return ops::seleccion::mensajes_mascaras::valor_mascara(std::move(m), x); },
      [&](msg::MenuOpen& x) { return ops::menus::mensajes::menu_open(std::move(m), x.menu, h); },
      [&](msg::ComandoMenu& x) { return ops::menus::mensajes::comando_menu(std::move(m), x.id, h); },
      [&](msg::CerrarMenus&) { return ops::menus::mensajes::cerrar_menus(std::move(m)); },
      [&](msg::AbrirMenuContextual& x) { return ops::menus::mensajes::abrir_menu_contextual(std::move(m), x.x, x.y, h); },
      [&](msg::EditMenuAction& x) { return ops::menus::mensajes::edit_menu_action(std::move(m), x.accion); },
      [&](msg::NavegarMenu& x) { return ops::menus::mensajes::navegar_menu(std::move(m), x.direccion); },
      [&](msg::ActivarMenu&) { return ops::menus::mensajes::activar_menu(std::move(m), h); },
      [&](msg::Animar&) { return ops::vista::mensajes::animar(std::move(m)); },
      [&](msg::NavegarMenuEdicion& x) { return ops::menus::mensajes::navegar_menu_edicion(std::move(m), x.direccion); },
      [&](msg::ActivarMenuEdicion&) { return ops::menus::mensajes::activar_menu_edicion(std::move(m)); },
      [&](msg::ToastExpire& x) { return ops::vista::mensajes::toast_expira(std::move(m), x.id); },
      [&](msg::IniciarTransform&) { return ops::vectores::mensajes_transform::iniciar(std::move(m)); },
      [&](msg::TransformPresionar& x) { return ops::vectores::mensajes_transform::presionar(std::move(m), x); },
      [&](msg::TransformArrastrar& x) { return ops::vectores::mensajes_transform::arrastrar(std::move(m), x); },
      [&](msg::TransformSoltar&) { return ops::vectores::mensajes_transform::soltar(std::move(m)); },
      [&](msg::ConfirmarTransform&) { return ops::vectores::mensajes_transform::confirmar(std::move(m)); },
      [&](msg::CancelarTransform&) { return ops::vectores::mensajes_transform::cancelar(std::move(m)); },
      [&](msg::ElegirDiente& x) { return ops::vista::mensajes::elegir_diente(std::move(m), x.diente); },
      [&](msg::AlternarSeccion& x) { return ops::vista::mensajes::alternar_seccion(std::move(m), x); },
      [&](msg::PanelScroll& x) { return view::dientes::panel_scroll(std::move(m), x.delta); },
      [&](msg::Sidebar& x) { return view::dientes::sidebar(std::move(m), std::move(x.msg)); },
      [&](msg::CambiarDocumento& x) { return ops::documentos::mensajes::cambiar(std::move(m), x); },
      [&](msg::AbrirPicker&) { return ops::documentos::mensajes::abrir_picker(std::move(m)); },
      [&](msg::CerrarDocumento& x) { return ops::documentos::mensajes::cerrar(std::move(m), x); },
      [&](msg::SeccionDoc& x) { return view::docs::seccion_doc(std::move(m), x.seccion); },
      [&](msg::SidebarIzq& x) { return view::docs::sidebar_izq(std::move(m), std::move(x.msg)); },
      [&](msg::PlegarGrupo& x) { return ops::capas::mensajes::plegar(std::move(m), x); },
      [&](msg::PanelIzqScroll& x) { return view::docs::panel_izq_scroll(std::move(m), x.delta); },
      [&](msg::IrAPaso& x) { return ops::historia::mensajes::ir_a_paso(std::move(m), x); },
      [&](msg::RegeneracionLista& x) { return segundo_plano::recibir(std::move(m), std::move(x), h); },
      [&](msg::ArchivosPicker& x) { return ops::documentos::mensajes::archivos_picker(std::move(m), x); },
      [&](msg::MiniaturasListas& x) { return miniaturas::recibir(std::move(m), std::move(x)); },
      [&](msg::DocumentoCargado& x) { return arranque::recibir(std::move(m), std::move(x), h); },
      [&](msg::GiroListo& x) { return ops::lienzo::giro::recibir(std::move(m), std::move(x), h); },
      [&](msg::ComposicionLista& x) { return composicion_en_hilo::recibir(std::move(m), std::move(x)); },
      [&](msg::ExportacionAvance& x) { return exportar::exportacion_avance(std::move(m), std::move(x)); },
      [&](msg::AvanceCarga& x) { return arranque::avanzar(std::move(m), x); },
      },
      mensaje.variante());
  // While a turn runs the status line says so, whatever the window answered meanwhile.
  if (r.giro) r.estado = ops::lienzo::giro::texto_en_curso(r.giro->horario);
  // The turn's text is written after the visit, so it replaces whatever status the arm set, and it
  // is looked up in `r` because the arm itself may have started or ended the turn. When `r.giro`
  // is empty, the arm's own status stands. A message dropped at the top returned before this point
  // and leaves the status line as it found it.
  return r;
}

}  // namespace

// Consumes both the model and the message; the caller goes on with the returned model. One call
// can apply several messages. Say two edits wait and `ComposicionLista` arrives: it is applied
// first and its result joins the model, then the loop asks for the first edit and applies it. If
// that edit starts a new composition, the second stays in the queue until the next result lands;
// otherwise it follows in the same call, time permitting. The tree is prepared once, from the
// model as it stands after the last of them.
model::Model update(model::Model&& m, model::Msg&& mensaje, quandor_ui::Handle& h) {
  // A named object, so that it lasts until `update` returns, by either path; a bare temporary
  // would be gone at the end of this statement. It is built before the first message is applied
  // and therefore spans that message, the ones that waited and the tree's preparation. It is given
  // the address of the caller's handle, which outlives it.
  const composicion_en_hilo::Permiso permiso(&h);
  // While a composition runs on a worker, what would edit a document waits for it, in order.
  if (composicion_en_hilo::espera(m, mensaje.variante().index())) {
    // The index is read by the test above before the message is moved away here. Nothing else
    // happens to a message that waits: `aplicar` does not see it yet, so the refusal flag and an
    // open transform stay as they are, and the return below skips both the loop and the tree.
    // `ComposicionLista` has to get past this test, because its arm in `aplicar` is what takes the
    // worker's result in; held back, it would wait for itself.
    composicion_en_hilo::poner_en_espera(m, std::move(mensaje));
    return std::move(m);
  }
  // Goes ahead of the queue, since it may be the very message that ends the wait. From here on `m`
  // and `mensaje` have been moved from and `r` is the model. The deadline below is set after this
  // call, so the time this message takes does not count against the ones that waited: after a 30
  // ms message they still get their 16 ms.
  model::Model r = aplicar(std::move(m), std::move(mensaje), h);
  // Once it has landed, the waiting messages run until one starts another, for a frame's time at
  // most: the rest go on in a message of their own, after the input that arrived meanwhile has
  // been answered (an edit among it waits behind them).
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
  // Asked again on each round with the newest model, because the message just applied may have
  // started a composition, and then those behind it must go on waiting. An empty answer ends the
  // loop; with nothing to run, the body is not entered at all and the call costs just this
  // question.
  while (auto siguiente = composicion_en_hilo::siguiente(r)) {
    // Calls `aplicar` directly, not `update`, so a message that has waited is not put through the
    // waiting test a second time. It does meet the checks inside `aplicar` again, against the
    // model as it is now: if an earlier one in the queue started a quarter turn, a following edit
    // that is not served during a turn is dropped. The result is a new value assigned back to `r`,
    // so moving `r` into the call that replaces it is sound.
    r = aplicar(std::move(r), std::move(*siguiente), h);
    // The clock is read after a message, not before, so at least one that waited runs in each call
    // and the queue keeps moving even when single messages are slow; a 40 ms message is not cut
    // short. With messages of 5, 12 and 8 ms, the first ends at 5 and the loop goes on, the second
    // ends at 17, past 16, and the third is left for later. The order of the two conditions
    // matters: `seguir_despues` is called only once time is up, and if it answers false the loop
    // carries on here.
    if (std::chrono::steady_clock::now() >= hasta && composicion_en_hilo::seguir_despues(r, h)) break;
  }
  // After the loop, so that several messages applied in one call share a single preparation and it
  // sees the final model.
  arbol_en_hilo::preparar(r, h);
  return r;
}

}  // namespace morvex::update
