// Open documents (stowing, switching, closing) and the file picker's handling, through the
// message handler: which document is active, what each keeps, and the status texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "banco.hpp"
#include "compose.hpp"
#include "documentos.hpp"
#include "historial.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "platform/codecs.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
namespace fp = quandor_module_file_picker;
using vandu_localize::t;
using vandu_localize::t_args;

class Documentos : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vandu_localize::set_locale("es-PE")); }
  void TearDown() override { (void)vandu_localize::set_locale("es-PE"); }
};

// A document of its own size with one layer named after its title, so the active canvas tells
// which document it is.
struct Doc {
  std::string titulo;
  std::uint32_t ancho, alto;
  model::Color color;
};
const Doc kA{"A", 8, 8, {200, 10, 10, 255}}, kB{"B", 10, 6, {10, 200, 10, 255}}, kC{"C", 12, 4, {10, 10, 200, 255}};

model::Model modelo_de(const Doc& d) {
  banco::Lienzo l(d.ancho, d.alto);
  l.raster(d.titulo, d.color);
  auto m = std::move(l).modelo();
  m.docs[0].titulo = d.titulo;
  return m;
}

// The first document active and the others stowed behind it, as opening them would leave them.
model::Model abiertos(std::vector<Doc> docs) {
  auto m = modelo_de(docs.front());
  for (std::size_t i = 1; i < docs.size(); ++i) {
    auto otro = modelo_de(docs[i]);
    auto e = documentos::estado_nuevo(std::move(otro.lienzo), std::move(otro.almacen), otro.capa_activa);
    m.docs.push_back(model::DocAbierto{docs[i].titulo, std::nullopt, std::move(e)});
  }
  return m;
}

std::string activo(const model::Model& m) {
  return m.lienzo.capas.empty() ? std::string("(vacío)") : m.lienzo.capas.front().nombre;
}
std::vector<std::string> titulos(const model::Model& m) {
  std::vector<std::string> v;
  for (const auto& d : m.docs) v.push_back(d.titulo);
  return v;
}
// Exactly the active entry holds no stowed state.
void coherente(const model::Model& m) {
  ASSERT_LT(m.doc_activo, m.docs.size());
  for (std::size_t i = 0; i < m.docs.size(); ++i) EXPECT_EQ(m.docs[i].estado.has_value(), i != m.doc_activo) << i;
  EXPECT_EQ(activo(m), m.docs[m.doc_activo].titulo);
  EXPECT_NE(m.compuesto, nullptr);
}

void escribir_png(const std::filesystem::path& ruta, std::uint32_t w, std::uint32_t h, model::Color c) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::copy(c.begin(), c.end(), px.begin() + std::ptrdiff_t(i));
  const auto bytes = platform::codecs::encode_png(px, w, h);
  ASSERT_TRUE(bytes);
  std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
}

msg::Picker abrir() { return {fp::PickerMsg{fp::PickerMsg::Noop{}}}; }
msg::Picker aceptar() { return {fp::PickerMsg{fp::PickerMsg::Accept{}}}; }
msg::Picker cancelar() { return {fp::PickerMsg{fp::PickerMsg::Cancel{}}}; }

std::string texto_picker(std::size_t n, const char* verbo) {
  return t_args("morvex-picker", {{"n", std::to_string(n)}, {"verbo", t(verbo)}});
}

}  // namespace

TEST_F(Documentos, CerrarDejaActivoElSiguienteOElAnteriorYCuentaBienElIndice) {
  struct Caso {
    std::size_t activo, cerrar;
    std::string queda_activo;
    std::size_t doc_activo;
    std::vector<std::string> quedan;
    std::string estado;
  };
  const std::vector<std::string> todos{"A", "B", "C"};
  const Caso casos[] = {
      {1, 1, "C", 1, {"A", "C"}, t_args("morvex-closed", {{"titulo", "B"}})},  // the next one
      {2, 2, "B", 1, {"A", "B"}, t_args("morvex-closed", {{"titulo", "C"}})},  // the last: the previous one
      {2, 0, "C", 1, {"B", "C"}, t_args("morvex-closed", {{"titulo", "A"}})},  // below the active one
      {0, 2, "A", 0, {"A", "B"}, t_args("morvex-closed", {{"titulo", "C"}})},  // above it
      {0, 0, "B", 0, {"B", "C"}, t_args("morvex-closed", {{"titulo", "A"}})},
      {1, 3, "B", 1, todos, t("morvex-last-doc")},  // past the end
  };
  for (const auto& c : casos) {
    SCOPED_TRACE("active " + std::to_string(c.activo) + ", close " + std::to_string(c.cerrar));
    banco::Banco b(abiertos({kA, kB, kC}));
    if (c.activo != 0) b.enviar(msg::CambiarDocumento{c.activo});
    ASSERT_EQ(b.m.doc_activo, c.activo);
    b.enviar(msg::CerrarDocumento{c.cerrar});
    EXPECT_EQ(activo(b.m), c.queda_activo);
    EXPECT_EQ(b.m.doc_activo, c.doc_activo);
    EXPECT_EQ(titulos(b.m), c.quedan);
    EXPECT_EQ(b.m.estado, c.estado);
    coherente(b.m);
  }
}

TEST_F(Documentos, ElUltimoDocumentoNoSeCierra) {
  banco::Banco b(abiertos({kA}));
  b.m.zoom = 2.0f;
  const auto f = banco::foto(b.m);
  for (std::size_t i : {std::size_t{0}, std::size_t{1}}) {
    b.enviar(msg::CerrarDocumento{i});
    EXPECT_EQ(b.m.estado, t("morvex-last-doc"));
    banco::sin_cambios(b.m, f);
    EXPECT_EQ(titulos(b.m), std::vector<std::string>{"A"});
    EXPECT_EQ(b.m.zoom, 2.0f);
  }
}

// A → B → A gives A back whole: layers, history, selection and its mask with the tint, view,
// active layer; what was in progress in B is gone.
TEST_F(Documentos, IdaYVueltaDevuelveElDocumentoYTerminaLoQueQuedoEnCurso) {
  banco::Banco b(abiertos({kA, kB}));
  auto& m = b.m;
  b.enviar(msg::AgregarRelleno{});
  ASSERT_EQ(m.lienzo.capas.size(), 2u);
  const auto capa_a = m.lienzo.capas.front().id;
  b.enviar(msg::SeleccionarCapa{capa_a});
  std::vector<std::uint8_t> mascara(8 * 8, 0);
  for (std::size_t i = 9; i < 30; ++i) mascara[i] = 255;
  ASSERT_TRUE(ops::seleccion::fijar_con_modo(m, mascara, 0, "lazo"));
  m.zoom = 3.0f;
  m.pan = {12.0f, -4.0f};
  const auto huella = m.lienzo.huella();
  const auto seleccion = m.seleccion;
  const auto hash_mascara = m.mascara_seleccion;
  ASSERT_TRUE(hash_mascara && m.overlay_seleccion);

  b.enviar(msg::CambiarDocumento{1});
  EXPECT_EQ(m.estado, "documento · B");
  EXPECT_EQ(activo(m), "B");
  EXPECT_EQ(m.lienzo.ancho, 10u);
  EXPECT_FALSE(m.overlay_seleccion);
  EXPECT_EQ(m.pasos.pasos.size(), 1u) << "B's own fresh history";
  // Gestures begun in B.
  m.lazo = model::Lazo{{{1, 1}, {2, 2}}, {}, {}};
  m.trazo = model::Trazo{};
  m.lazo_poligonal = std::vector<model::PuntoPx>{{0, 0}};
  m.pluma_nodo = model::PlumaNodo{};
  m.transformacion.fase = model::FaseTransform::Abierta;

  b.enviar(msg::CambiarDocumento{0});
  EXPECT_EQ(m.estado, "documento · A");
  coherente(m);
  EXPECT_EQ(m.lienzo.huella(), huella);
  EXPECT_EQ(m.seleccion, seleccion);
  EXPECT_EQ(m.mascara_seleccion, hash_mascara);
  EXPECT_TRUE(m.overlay_seleccion) << "a restored mask selection shows its tint";
  EXPECT_EQ(m.zoom, 3.0f);
  EXPECT_EQ(m.pan, (std::pair{12.0f, -4.0f}));
  EXPECT_EQ(m.capa_activa, capa_a);
  EXPECT_FALSE(m.lazo || m.trazo || m.lazo_poligonal || m.pluma_nodo);
  EXPECT_FALSE(m.transformacion.abierta());
  EXPECT_TRUE(m.cajon_docs_abierto);

  b.enviar(msg::Deshacer{});
  EXPECT_EQ(m.estado, "↶ undo · 1/2");
  EXPECT_EQ(m.lienzo.capas.size(), 1u);
}

// A step an arm left open in A (here a layer inserted and not yet closed) stays A's: it is one
// undo step there and never reaches B's history.
TEST_F(Documentos, UnPasoAbiertoSeCierraEnSuPropioDocumento) {
  banco::Banco b(abiertos({kA, kB}));
  auto& m = b.m;
  ASSERT_TRUE(historial::insertar_capa(m, morvex_core::Capa::raster("abierta", m.lienzo.capas.front().hash), 9));
  ASSERT_TRUE(m.pasos.abierto);
  b.enviar(msg::CambiarDocumento{1});
  EXPECT_FALSE(m.pasos.abierto);
  EXPECT_EQ(m.pasos.pasos.size(), 1u);
  b.enviar(msg::AgregarRelleno{});
  b.enviar(msg::CambiarDocumento{0});
  EXPECT_EQ(m.lienzo.capas.size(), 2u);
  EXPECT_EQ(m.pasos.pasos.size(), 2u);
  b.enviar(msg::Deshacer{});
  EXPECT_EQ(m.lienzo.capas.size(), 1u);
  b.enviar(msg::Deshacer{});
  EXPECT_EQ(m.estado, t("morvex-nothing-undo"));
  // B kept its own edit.
  b.enviar(msg::CambiarDocumento{1});
  EXPECT_EQ(m.lienzo.capas.size(), 2u);
}

TEST_F(Documentos, ElRecorteDeADespuesDeIrYVolverSePega) {
  banco::Banco b(abiertos({kA, kB}));
  auto& m = b.m;
  m.seleccion = model::CajaPx{1, 1, 4, 3};
  b.enviar(msg::Copiar{});
  ASSERT_TRUE(m.portapapeles);
  b.enviar(msg::CambiarDocumento{1});
  b.enviar(msg::CambiarDocumento{0});
  ASSERT_TRUE(m.portapapeles);
  b.enviar(msg::Pegar{});
  ASSERT_EQ(m.lienzo.capas.size(), 2u) << m.estado;
  EXPECT_EQ(m.lienzo.capas.back().nombre, "pegado (3×2)");
}

// The thumbnail cache holds the active document's layers only, except a content both share.
TEST_F(Documentos, LasMiniaturasSiguenAlDocumentoActivo) {
  const Doc gemela{"B", 8, 8, kA.color};  // the same pixels as A's layer
  for (const bool comparten : {false, true}) {
    SCOPED_TRACE(comparten ? "a shared content" : "different contents");
    banco::Banco b(abiertos({kA, comparten ? gemela : kB}));
    const auto hash_a = b.m.lienzo.capas.front().hash;
    ASSERT_TRUE(b.m.miniaturas.contains(hash_a));
    b.enviar(msg::CambiarDocumento{1});
    const auto hash_b = b.m.lienzo.capas.front().hash;
    EXPECT_TRUE(b.m.miniaturas.contains(hash_b));
    EXPECT_EQ(b.m.miniaturas.contains(hash_a), comparten);
    EXPECT_EQ(b.m.miniaturas.size(), 1u);
  }
}

// A document shown again is not composed again while its canvas is what it showed: the very
// composite image comes back (every composition makes a new one), with its histogram and its
// thumbnails; a canvas that changed meanwhile is composed.
TEST_F(Documentos, VolverAUnDocumentoNoLoComponeDeNuevo) {
  banco::Banco b(abiertos({kA, kB}));
  auto& m = b.m;
  banco::pasada_en_cpu(m);
  const auto compuesto_a = m.compuesto;
  const auto histograma_a = m.histograma;
  const auto miniatura_a = m.miniaturas.at(m.lienzo.capas.front().hash);
  b.enviar(msg::CambiarDocumento{1});  // B has shown nothing yet: composed
  ASSERT_NE(m.compuesto, compuesto_a);
  const auto compuesto_b = m.compuesto;

  b.enviar(msg::CambiarDocumento{0});
  EXPECT_EQ(m.compuesto, compuesto_a);
  EXPECT_EQ(m.histograma, histograma_a);
  EXPECT_EQ(m.miniaturas.size(), 1u);
  EXPECT_EQ(m.miniaturas.at(m.lienzo.capas.front().hash), miniatura_a);
  EXPECT_EQ(m.estado, "documento · A");
  EXPECT_TRUE(banco::bytes_de(compose::recomponer_en_cpu(m.lienzo, m.almacen)) == banco::bytes_de(m.compuesto));
  b.enviar(msg::CambiarDocumento{1});
  EXPECT_EQ(m.compuesto, compuesto_b);
  // Painting goes on into the composite taken back, as into the one it was.
  b.enviar(msg::CambiarDocumento{0});
  ASSERT_TRUE(m.cache.compuesto_cpu && m.cache.compuesto_cpu->cpu);
  EXPECT_EQ(m.cache.compuesto_cpu->imagen, compuesto_a->id());

  // Stowed with a stale layer: its regeneration runs (and reports) and, the same pixels coming
  // out, nothing is composed.
  banco::Lienzo l(8, 8);
  const auto madre = l.raster("C", kC.color);
  const auto inversa = l.derivada("inversa", madre);
  auto otro = std::move(l).modelo();
  auto e = documentos::estado_nuevo(std::move(otro.lienzo), std::move(otro.almacen), otro.capa_activa);
  m.docs.push_back(model::DocAbierto{"C", std::nullopt, std::move(e)});
  b.enviar(msg::CambiarDocumento{2});
  const auto compuesto_c = m.compuesto;
  ASSERT_TRUE(historial::marcar_stale(m, inversa));
  historial::pushear_snapshot(m, std::nullopt);
  documentos::estibar(m);
  documentos::zarpar(m, 2);
  EXPECT_EQ(m.estado, "regeneradas 1");
  EXPECT_EQ(m.compuesto, compuesto_c);

  // Stowed, then changed (a layer hidden behind the editor's back): composed on return.
  documentos::estibar(m);
  m.docs[2].estado->lienzo.capas.front().visible = false;
  documentos::zarpar(m, 2);
  EXPECT_NE(m.compuesto, compuesto_c);
  EXPECT_TRUE(banco::bytes_de(compose::recomponer_en_cpu(m.lienzo, m.almacen)) == banco::bytes_de(m.compuesto));
  EXPECT_EQ(m.histograma, compose::histograma_de(m.compuesto));
}

TEST_F(Documentos, CambiarAlActivoAbreYCierraElCajon) {
  banco::Banco b(abiertos({kA, kB}));
  auto& m = b.m;
  ASSERT_TRUE(m.cajon_docs_abierto);
  const auto f = banco::foto(m);
  b.enviar(msg::CambiarDocumento{0});
  EXPECT_FALSE(m.cajon_docs_abierto);
  b.enviar(msg::CambiarDocumento{0});
  EXPECT_TRUE(m.cajon_docs_abierto);
  banco::sin_cambios(m, f);
  EXPECT_EQ(m.doc_activo, 0u);

  // Past the end nothing happens; another document opens the drawer.
  b.enviar(msg::CambiarDocumento{0});
  const std::string estado = m.estado;
  b.enviar(msg::CambiarDocumento{2});
  EXPECT_FALSE(m.cajon_docs_abierto);
  EXPECT_EQ(m.estado, estado);
  b.enviar(msg::CambiarDocumento{1});
  EXPECT_TRUE(m.cajon_docs_abierto);
  EXPECT_EQ(m.doc_activo, 1u);
}

TEST_F(Documentos, EstibarYZarparFueraDeRangoNoHacenNada) {
  auto m = abiertos({kA, kB});
  const auto huella = m.lienzo.huella();
  documentos::zarpar(m, 0);  // the active entry has nothing stowed
  documentos::zarpar(m, 5);
  documentos::cambiar_de_documento(m, 0);
  documentos::cambiar_de_documento(m, 7);
  EXPECT_EQ(m.lienzo.huella(), huella);
  EXPECT_EQ(m.doc_activo, 0u);
  m.doc_activo = 9;  // an index past the list stows nothing
  documentos::estibar(m);
  EXPECT_EQ(m.lienzo.huella(), huella);
  EXPECT_FALSE(m.docs[0].estado);
}

// ---- the file picker ----

TEST_F(Documentos, PickerVacioAbreConCeroYAceptarLoDejaAbierto) {
  banco::Banco b(abiertos({kA}));
  auto& m = b.m;
  m.archivos_picker.clear();
  const auto f = banco::foto(m);
  b.enviar(aceptar());  // closed: only the open message opens it
  EXPECT_FALSE(m.picker);
  b.enviar(abrir());
  ASSERT_TRUE(m.picker);
  EXPECT_EQ(m.estado, texto_picker(0, "morvex-picker-add"));
  b.enviar(aceptar());
  EXPECT_TRUE(m.picker);
  EXPECT_EQ(m.estado, texto_picker(0, "morvex-picker-add"));
  banco::sin_cambios(m, f);
  EXPECT_EQ(m.docs.size(), 1u);
}

TEST_F(Documentos, ElMensajeDeAbrirConElPickerAbiertoNoCambiaNada) {
  banco::Banco b(abiertos({kA}));
  auto& m = b.m;
  m.archivos_picker = {b.trabajo() / "a.png", b.trabajo() / "b.png", b.trabajo() / "c.png"};
  m.raiz_picker = b.trabajo();
  b.enviar(abrir());
  b.enviar(msg::Picker{fp::PickerMsg{fp::PickerMsg::Move{1}}});
  ASSERT_EQ(m.picker->selected, 1u);
  const std::string estado = m.estado;
  b.enviar(abrir());
  ASSERT_TRUE(m.picker);
  EXPECT_EQ(m.picker->selected, 1u);
  EXPECT_EQ(m.estado, estado);
  b.enviar(msg::AbrirPicker{});
  EXPECT_EQ(m.picker->selected, 1u);
}

TEST_F(Documentos, TrasCancelarElSiguienteCtrlPAgrega) {
  banco::Banco b(abiertos({kA}));
  auto& m = b.m;
  b.enviar(msg::AbrirPicker{});
  ASSERT_TRUE(m.picker);
  EXPECT_EQ(m.estado, texto_picker(m.archivos_picker.size(), "morvex-picker-open"));
  b.enviar(cancelar());
  EXPECT_FALSE(m.picker);
  EXPECT_FALSE(m.picker_abre_documento);
  EXPECT_EQ(m.estado, "listo");
  b.enviar(abrir());
  EXPECT_EQ(m.estado, texto_picker(m.archivos_picker.size(), "morvex-picker-add"));
}

// The chosen file, by the flag: a new document after the active one, or layers of the active
// one; a file that does not load changes no document.
TEST_F(Documentos, LoElegidoAbreUnDocumentoOAgregaCapas) {
  struct Caso {
    const char* nombre;
    bool documento;  // opened from the document rail
    bool carga;
  };
  const Caso casos[] = {
      {"nuevo.png", true, true},
      {"roto.png", true, false},
      {"capa.png", false, true},
      {"roto.png", false, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.nombre) + (c.documento ? " as a document" : " as layers"));
    banco::Banco b(abiertos({kA}));
    auto& m = b.m;
    const auto ruta = b.trabajo() / c.nombre;
    if (c.carga)
      escribir_png(ruta, 6, 4, {1, 2, 3, 255});
    else
      std::ofstream(ruta) << "no es una imagen";
    m.archivos_picker = {ruta};
    m.raiz_picker = b.trabajo();
    m.cajon_docs_abierto = false;
    const auto f = banco::foto(m);
    const auto hash_a = m.lienzo.capas.front().hash;
    b.enviar(c.documento ? model::Msg(msg::AbrirPicker{}) : model::Msg(abrir()));
    b.enviar(aceptar());
    EXPECT_FALSE(m.picker);
    EXPECT_FALSE(m.picker_abre_documento);
    if (c.documento && c.carga) {
      ASSERT_EQ(titulos(m), (std::vector<std::string>{"A", "nuevo.png"}));
      EXPECT_EQ(m.doc_activo, 1u);
      EXPECT_EQ(m.docs[1].ruta, ruta);
      EXPECT_EQ(m.lienzo.ancho, 6u);
      EXPECT_EQ(m.lienzo.alto, 4u);
      EXPECT_TRUE(m.cajon_docs_abierto);
      EXPECT_EQ(m.estado, "png cargado · 6×4");  // the loader's description
      EXPECT_EQ(m.zoom, 1.0f);
      EXPECT_FALSE(m.seleccion);
      ASSERT_TRUE(m.capa_activa);
      EXPECT_EQ(m.capa_activa, m.lienzo.capas.front().id);
      EXPECT_NE(m.compuesto, nullptr);
      EXPECT_FALSE(m.miniaturas.contains(hash_a));
      ASSERT_TRUE(m.docs[0].estado);
      EXPECT_EQ(m.docs[0].estado->lienzo.huella(), f.huella);
      b.enviar(msg::Deshacer{});
      EXPECT_EQ(m.estado, t("morvex-nothing-undo")) << "a new history";
    } else if (c.carga) {
      EXPECT_EQ(m.lienzo.capas.size(), 2u);
      EXPECT_EQ(m.pasos.pasos.size(), f.pasos + 1);
      EXPECT_FALSE(m.pasos.abierto);
      EXPECT_EQ(m.docs.size(), 1u);
    } else {
      if (c.documento) {
        // With the decoder's reason.
        EXPECT_EQ(m.estado, t_args("morvex-cannot-open", {{"ruta", ruta.string()}}) + ": formato de imagen desconocido");
      }
      banco::sin_cambios(m, f);
      EXPECT_EQ(m.docs.size(), 1u);
      EXPECT_EQ(m.doc_activo, 0u);
      EXPECT_FALSE(m.cajon_docs_abierto);
    }
  }
}
