#include "app.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "arbol_en_hilo.hpp"
#include "arranque.hpp"
#include "composicion_en_hilo.hpp"
#include "avisos.hpp"
#include "memoria.hpp"
#include "mensaje.hpp"
#include "ops/exportar/exportar.hpp"
#include "ops/lienzo/giro.hpp"
#include "platform/sys.hpp"
#include "quandor_ui/run.hpp"
#include "reposo.hpp"
#include "segundo_plano.hpp"
#include "miniaturas.hpp"
#include "update.hpp"
#include "ventana.hpp"

namespace morvex {

namespace {

const model::Model& modelo(const quandor_ui::Model& m) {
  const auto* p = m.como<model::Model>();
  // The runtime only ever hands back the model `init` made.
  if (!p) platform::sys::fatal("morvex: the runtime handed over a model that is not the editor's");
  return *p;
}

bool hay_pantalla() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* s = std::getenv(v); s && *s) return true;
  return false;
}

}  // namespace

quandor_ui::Model Morvex::init() { return init(quandor_ui::Handle::inert()); }

quandor_ui::Model Morvex::init(const quandor_ui::Handle& handle) {
  arranque::adelantar_compositor();
  auto inicial = arranque::iniciar(arranque::Entorno::del_proceso(args_), handle);
  // Ignored settings or localisation files come first in the first status line, and in the
  // start-up document's when a worker opens it.
  const std::string ignorados = avisos::tomar_para_estado();
  inicial.estado = avisos::con_avisos(ignorados, std::move(inicial.estado));
  if (inicial.carga) inicial.carga->avisos = ignorados;
  auto m = quandor_ui::Model(std::move(inicial));
  // Opening the first document counts: its buffers are given back a second after it shows.
  if (reposo_) reposo_->actividad();
  return m;
}

quandor_ui::Model Morvex::update(quandor_ui::Model model, quandor_ui::Msg message, const quandor_ui::Handle& handle) {
  auto* m = model.como<model::Model>();
  auto msg = mensaje::de_mensaje(message);
  if (!m || !msg) return model;
  quandor_ui::Handle h = handle.clone();
  auto siguiente = quandor_ui::Model(update::update(std::move(*m), std::move(*msg), h));
  if (reposo_) reposo_->actividad();
  memoria::informar(modelo(siguiente));
  return siguiente;
}

const char* Morvex::message_name(const quandor_ui::Msg& message) const {
  const auto* m = message.como<model::Msg>();
  return m ? model::nombre_caso(m->index()) : nullptr;
}

quandor_ui::View Morvex::view(const quandor_ui::Model& model) {
  // The canvas view's figures are those of the frames drawn so far.
  memoria::informar(modelo(model));
  return ventana::vista(modelo(model), std::chrono::steady_clock::now());
}

std::optional<quandor_ui::View> Morvex::view_overlay(const quandor_ui::Model& model) {
  return ventana::vista_overlay(modelo(model));
}

quandor_ui::Msg Morvex::on_key(const quandor_ui::Model& model, const quandor_entrada::KeyEvent& ev) {
  return mensaje::a_mensaje_si(ventana::tecla(modelo(model), ev));
}

quandor_ui::Msg Morvex::on_ime(const quandor_ui::Model& model, const quandor_entrada::ImeEvent& ev) {
  return mensaje::a_mensaje_si(ventana::texto_sin_tecla(modelo(model), ev));
}

quandor_ui::Msg Morvex::on_wheel(const quandor_ui::Model&, float dx, float dy, float x, float y,
                                 quandor_entrada::Modifiers) {
  return mensaje::a_mensaje_si(ventana::rueda(dx, dy, x, y));
}

std::string Morvex::title() { return ventana::kTitulo; }

quandor_ui::Msg Morvex::on_file_drop(const std::string& path) {
  return mensaje::a_mensaje(ventana::archivo_soltado(path));
}

int correr_ventana(std::vector<std::string> args) {
  const auto inicio = std::chrono::system_clock::now();
  if (!hay_pantalla()) {
    std::fputs("morvex: no hay pantalla (DISPLAY o WAYLAND_DISPLAY): la ventana del editor necesita una\n", stderr);
    return 3;
  }
  // The file's decoding and the GPU compositor's device probe go on while the window and its
  // GPU stack are made; `init` then takes them.
  arranque::adelantar_carga(args);
  arranque::adelantar_compositor();
  // What an editor killed while it wrote an export left in the folder exports go to; a
  // temporary still being written by an editor running beside this one stays.
  (void)exportar::limpiar_temporales(".", inicio);
  Morvex app(std::move(args));
  reposo::Vigilante vigilante;
  app.vigilar_reposo(&vigilante);
  quandor_ui::run_app(app);
  app.vigilar_reposo(nullptr);
  // The window is gone; a PSD or SVG export still writing finishes its file before the
  // process ends, rather than leaving a part of it behind.
  exportar::esperar_exportaciones();
  // So does a quarter turn still running; its result has nowhere to go.
  ops::lienzo::giro::esperar();
  composicion_en_hilo::esperar();
  arbol_en_hilo::esperar();
  // A regeneration still running stops before its next layers; its result has nowhere to go.
  segundo_plano::esperar();
  miniaturas::esperar();
  // A start-up load still running cannot be stopped half-way; its document has nowhere to go.
  arranque::esperar();
  return 0;
}

}  // namespace morvex
