/*
 * Runs the editor's model in tests without a window, and builds and compares the models they need.
 * Work done elsewhere posts messages into a locked queue; the test's own thread takes them out and
 * passes them one at a time through `update::update`, which replaces the bench's model. A bench
 * moves the whole process into a temporary working directory and puts the old one back when it
 * ends, so nested benches must end in the reverse order of their making. The canvas builder stacks
 * layers with known pixels and then gives itself up for a composed model. The helpers at the end
 * check a model against an earlier snapshot or against one recomputed from nothing.
 */
#include "banco.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "arranque.hpp"
#include "compose.hpp"
#include "ops/exportar/exportar.hpp"
#include "update.hpp"

namespace morvex::banco {

namespace fs = std::filesystem;

DirTemporal::DirTemporal() {
  std::string plantilla = (fs::temp_directory_path() / "morvex-banco-XXXXXX").string();
  // `mkdtemp` writes the chosen name over the X's in place, so the path is read from the same
  // string after the call.
  if (!::mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp failed");
  ruta_ = plantilla;
}

DirTemporal::~DirTemporal() {
  // With an error code the removal reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(ruta_, ec);
}

quandor_ui::Handle Buzon::handle() const {
  // The callback captures the queue pointer and not `this`, so it does not depend on where the box
  // object lives. A message of another type than the model's is dropped.
  return quandor_ui::Handle::callback([cola = cola_](quandor_ui::Msg mensaje) {
    const auto* m = mensaje.como<model::Msg>();
    if (!m) return;
    {
      std::lock_guard lock(cola->m);
      cola->mensajes.push_back(*m);
    }
    // Notified after the lock is released, so that a woken waiter does not run straight into a
    // held mutex.
    cola->cv.notify_all();
  });
}

std::size_t Buzon::pendientes() const {
  std::lock_guard lock(cola_->m);
  return cola_->mensajes.size();
}

// Takes the oldest message and never waits; an empty box answers nullopt.
std::optional<model::Msg> Buzon::sacar() {
  std::lock_guard lock(cola_->m);
  if (cola_->mensajes.empty()) return std::nullopt;
  auto m = std::move(cola_->mensajes.front());
  cola_->mensajes.pop_front();
  return m;
}

// Waits until at least `n` messages are queued and takes none of them; false means the time ran
// out first.
bool Buzon::esperar(std::size_t n, std::chrono::steady_clock::duration tope) const {
  std::unique_lock lock(cola_->m);
  return cola_->cv.wait_for(lock, tope, [&] { return cola_->mensajes.size() >= n; });
}

// Takes the first message that `es` accepts and leaves the others in their order. `es` runs with
// the queue locked, so it must not call back into the box.
std::optional<model::Msg> Buzon::sacar_cuando(const std::function<bool(const model::Msg&)>& es,
                                              std::chrono::steady_clock::duration tope) {
  std::unique_lock lock(cola_->m);
  std::optional<model::Msg> hallado;
  // The condition itself removes the match: the wait ends the first time it is true, so at most
  // one message is taken. Each arrival makes it search again from the front.
  cola_->cv.wait_for(lock, tope, [&] {
    for (auto i = cola_->mensajes.begin(); i != cola_->mensajes.end(); ++i)
      if (es(*i)) {
        hallado = std::move(*i);
        cola_->mensajes.erase(i);
        return true;
      }
    return false;
  });
  return hallado;
}

namespace {
model::Model arrancar(const std::vector<std::string>& args, const fs::path& trabajo, const fs::path& runtime,
                      const quandor_ui::Handle& handle = quandor_ui::Handle::inert()) {
  arranque::Entorno e;
  e.args = args;
  e.directorio = trabajo;
  const std::string xdg = runtime.string();
  // The start-up sees this one variable and no other, so the settings of whoever runs the tests
  // cannot change the result.
  e.variable = [xdg](std::string_view nombre) -> std::optional<std::string> {
    if (nombre == "XDG_RUNTIME_DIR") return xdg;
    return std::nullopt;
  };
  return arranque::iniciar(e, handle);
}
}  // namespace

// The start-up gets the inert handle, so nothing it sends reaches the box; the bench's own handle
// serves the messages sent afterwards.
Banco::Banco(std::vector<std::string> args) : handle(buzon.handle()) {
  preparar();
  m = arrancar(args, trabajo(), runtime_.ruta());
  auto clip = std::make_unique<quandor_widget_text_editor_core::MemClipboard>();
  // The plain pointer is kept before ownership passes to the model. Moving the model through
  // `update` moves the owner and not the clipboard, so the pointer holds as long as the model
  // keeps this one.
  portapapeles_ = clip.get();
  m.portapapeles_sistema = std::move(clip);
}

Banco::Banco(std::vector<std::string> args, EnFondo) : Banco(std::move(args), Cargando{}) {
  // The start-up document, opened on a worker, taken as the window takes it: after the words of
  // its progress, which come before it.
  if (!m.carga) return;
  for (bool llego = false; !llego;) {
    // Progress and document are taken in order of arrival; any other message stays in the box for
    // the test.
    auto d = buzon.sacar_cuando(
        [](const model::Msg& x) {
          return std::holds_alternative<model::msg::DocumentoCargado>(x.variante()) ||
                 std::holds_alternative<model::msg::AvanceCarga>(x.variante());
        },
        std::chrono::minutes(5));
    if (!d) throw std::runtime_error("the start-up document never arrived");
    // Read before the message is moved into `enviar`.
    llego = std::holds_alternative<model::msg::DocumentoCargado>(d->variante());
    enviar(std::move(*d));
  }
}

Banco::Banco(std::vector<std::string> args, Cargando) : handle(buzon.handle()) {
  preparar();
  m = arrancar(args, trabajo(), runtime_.ruta(), handle);
  // The picker's walk of the bench's small working directory is awaited and applied here, so
  // that what the box holds afterwards is the load's and the regeneration's alone.
  for (bool fin = false; !fin;) {
    auto lote = buzon.sacar_cuando(
        [](const model::Msg& x) { return std::holds_alternative<model::msg::ArchivosPicker>(x.variante()); },
        std::chrono::seconds(30));
    if (!lote) throw std::runtime_error("the picker's walk sent nothing");
    // The walk may come in several batches, and only the last carries `fin`; it is read before the
    // batch is moved away.
    fin = std::get<model::msg::ArchivosPicker>(lote->variante()).fin;
    enviar(std::move(*lote));
  }
  auto clip = std::make_unique<quandor_widget_text_editor_core::MemClipboard>();
  portapapeles_ = clip.get();
  m.portapapeles_sistema = std::move(clip);
}

// Takes a model already built, with no start-up run, and gives it the bench's directory and
// clipboard.
Banco::Banco(model::Model modelo) : m(std::move(modelo)), handle(buzon.handle()) {
  preparar();
  auto clip = std::make_unique<quandor_widget_text_editor_core::MemClipboard>();
  portapapeles_ = clip.get();
  m.portapapeles_sistema = std::move(clip);
}

void Banco::preparar() {
  std::error_code ec;
  // Saved before the change below. If it cannot be read it stays empty, and the destructor then
  // leaves the directory alone.
  anterior_ = fs::current_path(ec);
  // Exports write to the working directory: keep them out of the build tree.
  fs::current_path(trabajo(), ec);
}

Banco::~Banco() {
  // An export still being written would land in the directory restored below (the build tree).
  exportar::esperar_exportaciones();
  std::error_code ec;
  if (!anterior_.empty()) fs::current_path(anterior_, ec);
}

// The model is moved into `update` and the one returned takes its place, so references into the
// old model's contents should not be kept across a call.
void Banco::enviar(model::Msg mensaje) { m = update::update(std::move(m), std::move(mensaje), handle); }

void Banco::correr(std::vector<model::Msg> mensajes) {
  for (auto& x : mensajes) enviar(std::move(x));
}

// Goes on until the box is empty, so messages queued while earlier ones are being applied are
// applied and counted too.
std::size_t Banco::drenar() {
  std::size_t n = 0;
  while (auto x = buzon.sacar()) {
    enviar(std::move(*x));
    ++n;
  }
  return n;
}

// Running out of time is not an error here: whatever has arrived is applied, and the caller learns
// from the returned count whether it was enough.
std::size_t Banco::esperar_y_drenar(std::size_t n, std::chrono::steady_clock::duration tope) {
  buzon.esperar(n, tope);
  return drenar();
}

// The same arguments give the same pixels. With seed 3 and least alpha 200, the pixel at x 9, y 5
// is red 12, green 18, blue 1 ^ 1 = 0 and alpha 200 + 15 % 56 = 215. Colours wrap at 256, while
// alpha stays between the least value and 255.
std::vector<std::uint8_t> patron(std::uint32_t w, std::uint32_t h, std::uint32_t semilla, std::uint8_t alfa_minimo) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
      p[0] = std::uint8_t(x + semilla), p[1] = std::uint8_t(y * 3 + semilla), p[2] = std::uint8_t((x >> 3) ^ (y >> 2)),
      p[3] = std::uint8_t(alfa_minimo + ((x ^ y ^ semilla) % (256 - alfa_minimo)));
    }
  return px;
}

Lienzo::Lienzo(std::uint32_t ancho, std::uint32_t alto) {
  lienzo_.ancho = ancho;
  lienzo_.alto = alto;
}

std::vector<std::uint8_t> Lienzo::uniforme(model::Color c) const {
  std::vector<std::uint8_t> px(std::size_t{lienzo_.ancho} * lienzo_.alto * 4);
  for (std::size_t i = 0; i < px.size(); i += 4)
    for (std::size_t k = 0; k < 4; ++k) px[i + k] = c[k];
  return px;
}

namespace {
model::Id apilar(morvex_core::Lienzo& l, morvex_core::Capa c) {
  // Copied first, because the layer is moved into the canvas on the next line.
  const model::Id id = c.id;
  l.apilar(std::move(c));
  return id;
}
}  // namespace

model::Id Lienzo::raster(std::string nombre, model::Color color, std::optional<model::Id> padre) {
  auto c = morvex_core::Capa::raster(std::move(nombre), almacen_.insertar(uniforme(color)));
  c.padre = padre;
  return apilar(lienzo_, std::move(c));
}

model::Id Lienzo::grupo(std::string nombre) { return apilar(lienzo_, morvex_core::Capa::grupo(std::move(nombre))); }

model::Id Lienzo::ajuste(std::string nombre, morvex_core::OpLocal op, std::optional<model::Id> padre) {
  auto c = morvex_core::Capa::ajuste(std::move(nombre), std::move(op));
  c.padre = padre;
  return apilar(lienzo_, std::move(c));
}

model::Id Lienzo::con_mascara(std::string nombre, model::Color color, std::uint8_t cobertura) {
  auto c = morvex_core::Capa::raster(std::move(nombre), almacen_.insertar(uniforme(color)));
  // A mask has one byte per pixel where colour has four: on a 4 × 3 canvas, 12 bytes against 48.
  c.mascara = almacen_.insertar(std::vector<std::uint8_t>(std::size_t{lienzo_.ancho} * lienzo_.alto, cobertura));
  return apilar(lienzo_, std::move(c));
}

// An inverting layer that records its mother's current hash. It gets no pixels here; `modelo` runs
// the regeneration over the finished canvas.
model::Id Lienzo::derivada(std::string nombre, const model::Id& madre) {
  const auto* m = lienzo_.capa(madre);
  // A mother that is not in the canvas gives a default digest instead of a failure.
  const model::Digest hash = m ? m->hash : model::Digest{};
  const morvex_core::TransformacionPixel inv{morvex_core::TransformacionPixel::Local{morvex_core::OpLocal::Invertir{}}};
  return apilar(lienzo_, morvex_core::Capa::derivada(std::move(nombre), madre, inv, hash));
}

model::Id Lienzo::derivada(std::string nombre, const model::Id& madre, morvex_core::TransformacionPixel t) {
  const auto* m = lienzo_.capa(madre);
  const model::Digest hash = m ? m->hash : model::Digest{};
  return apilar(lienzo_, morvex_core::Capa::derivada(std::move(nombre), madre, std::move(t), hash));
}

model::Id Lienzo::vector(std::string nombre, model::Color color, float x0, float y0, float x1, float y1) {
  using morvex_core::ComandoPath;
  morvex_core::ParamsVector p;
  // The four corners in order and then closed, the same rectangle as the pixels filled below.
  p.comandos = {ComandoPath::MoverA{x0, y0}, ComandoPath::LineaA{x1, y0}, ComandoPath::LineaA{x1, y1},
                ComandoPath::LineaA{x0, y1}, ComandoPath::Cerrar{}};
  p.relleno = color;
  // Starts fully transparent, and whole pixels are filled with no soft edge. The far sides are
  // excluded: x0 = 2 and x1 = 5 fill columns 2, 3 and 4.
  std::vector<std::uint8_t> px(std::size_t{lienzo_.ancho} * lienzo_.alto * 4, 0);
  for (std::uint32_t y = 0; y < lienzo_.alto; ++y)
    for (std::uint32_t x = 0; x < lienzo_.ancho; ++x)
      if (x >= x0 && x < x1 && y >= y0 && y < y1)
        for (std::size_t k = 0; k < 4; ++k) px[(std::size_t{y} * lienzo_.ancho + x) * 4 + k] = color[k];
  return apilar(lienzo_, morvex_core::Capa::vector(std::move(nombre), almacen_.insertar(std::move(px)), std::move(p)));
}

model::Id Lienzo::texto(std::string nombre, std::string texto, float tamano) {
  morvex_core::ParamsTexto p;
  p.texto = std::move(texto);
  p.tamano = tamano;
  p.color = {0, 0, 0, 255};
  // The stored pixels are a solid black canvas and not drawn letters, so they do not vary with the
  // text or its size.
  return apilar(lienzo_, morvex_core::Capa::texto(std::move(nombre), almacen_.insertar(uniforme({0, 0, 0, 255})), p));
}

// Uses up the builder, whose canvas and store are moved into the model. With no active layer
// given, the last one stacked is taken.
model::Model Lienzo::modelo(std::optional<model::Id> activa) && {
  if (!activa && !lienzo_.capas.empty()) activa = lienzo_.capas.back().id;
  auto m = model::modelo_inicial(std::move(lienzo_), std::move(almacen_), activa, "", model::DocAbierto{"banco", {}, {}});
  (void)compose::regenerar(m.lienzo, m.almacen, *m.proveedor);
  // After the regeneration, so the history's base is the canvas with its derived layers brought up
  // to date. The histogram further down needs the composite, so it comes last.
  m.pasos.reiniciar(m.lienzo);
  m.compuesto = compose::recomponer(m.lienzo, m.almacen);
  compose::sincronizar_thumbs(m);
  m.histograma = compose::histograma_de(m.compuesto);
  return m;
}

// Walks the variant by index, so a new kind of message is included without a change here.
std::vector<model::Msg> un_mensaje_por_caso() {
  std::vector<model::Msg> v;
  for (std::size_t i = 0; i < std::variant_size_v<model::MsgVariante>; ++i) v.push_back(model::Msg::por_defecto(i));
  return v;
}

Foto foto(const model::Model& m) { return {m.lienzo.huella(), m.pasos.pasos.size(), m.pasos.abierto.has_value()}; }

// Compares the canvas fingerprint, the number of history steps and whether a step is open; all
// three are reported even when the first differs.
void sin_cambios(const model::Model& m, const Foto& f) {
  EXPECT_EQ(m.lienzo.huella(), f.huella);
  EXPECT_EQ(m.pasos.pasos.size(), f.pasos);
  EXPECT_EQ(m.pasos.abierto.has_value(), f.abierto);
}

// Carries over the canvas, pixels, previews and tool settings, but starts a fresh history: the
// steps of `a` are not copied, and fields not named here keep their initial values.
model::Model gemelo(const model::Model& a) {
  auto b = model::modelo_inicial(a.lienzo, a.almacen, a.capa_activa, "", model::DocAbierto{"banco", {}, {}});
  b.pasos.reiniciar(b.lienzo);
  b.compuesto = a.compuesto;
  b.histograma = a.histograma;
  b.miniaturas = a.miniaturas;
  b.miniaturas_mascara = a.miniaturas_mascara;
  b.radio_pincel = a.radio_pincel;
  b.dureza_pincel = a.dureza_pincel;
  b.simetria = a.simetria;
  b.color = a.color;
  b.editando_mascara = a.editando_mascara;
  b.valor_mascara = a.valor_mascara;
  b.seleccion = a.seleccion;
  b.herramienta = a.herramienta;
  return b;
}

// A null image gives an empty vector, so two null images compare equal.
std::vector<std::uint8_t> bytes_de(const model::Imagen& img) {
  return img ? std::vector<std::uint8_t>(img->pixels().begin(), img->pixels().end()) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> bytes_de(model::Model& m, const model::Digest& h) {
  auto b = m.almacen.traer(h);
  return b ? std::vector<std::uint8_t>(b->begin(), b->end()) : std::vector<std::uint8_t>{};
}

// The row length is the canvas width, so the buffer must be canvas-sized and `x` below that width.
// Past the end of the buffer, or with no buffer at all, the answer is transparent black.
model::Color pixel_de(model::Model& m, const model::Digest& h, std::uint32_t x, std::uint32_t y) {
  const auto px = bytes_de(m, h);
  const std::size_t i = (std::size_t{y} * m.lienzo.ancho + x) * 4;
  if (i + 4 > px.size()) return {0, 0, 0, 0};
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

std::vector<std::string> nombres(const model::Model& m) {
  std::vector<std::string> v;
  for (const auto& c : m.lienzo.capas) v.push_back(c.nombre);
  return v;
}

// Recomputes everything with the processor-only switch on. The switch lies outside the model and
// is off on return, whatever it was before.
void pasada_en_cpu(model::Model& m) {
  compose::solo_cpu(true);
  compose::actualizar(m, compose::cambio::Todo{});
  compose::solo_cpu(false);
}

// Checks that composite, histogram and thumbnails kept up to date by edits equal those computed
// afresh from the same canvas.
void como_de_cero(model::Model& m) {
  const auto entero = compose::recomponer_en_cpu(m.lienzo, m.almacen);
  ASSERT_TRUE(entero);
  // Compared as a bool so that a failure does not print whole pixel buffers.
  EXPECT_TRUE(bytes_de(entero) == bytes_de(m.compuesto)) << "composites differ";
  EXPECT_EQ(m.histograma, compose::histograma_de(entero));
  auto g = banco::gemelo(m);
  // The twin arrives with copies of the thumbnails under test; without clearing them they could be
  // compared with themselves.
  g.miniaturas.clear();
  g.miniaturas_mascara.clear();
  compose::sincronizar_thumbs(g);
  for (const auto* par : {&m.miniaturas, &m.miniaturas_mascara}) {
    const auto& fresco = par == &m.miniaturas ? g.miniaturas : g.miniaturas_mascara;
    // Equal sizes, and each hash found on the other side, together mean the same set of
    // thumbnails.
    ASSERT_EQ(par->size(), fresco.size());
    for (const auto& [hash, img] : *par) {
      ASSERT_TRUE(fresco.contains(hash));
      EXPECT_TRUE(bytes_de(img) == bytes_de(fresco.at(hash)));
    }
  }
}

// True when the composite names earlier images as its ancestors; false for a missing composite or
// one with none.
bool parcheado(const model::Model& m) { return m.compuesto && !m.compuesto->ancestors().empty(); }

}  // namespace morvex::banco
