/*
 * Builds the editor's starting state around one document and looks up layers in it. The document's
 * canvas and buffer store go straight into the model's own fields, and its entry in `docs` holds
 * only what identifies it. The active-layer lookups go through the lookup by optional id, so an
 * unset id and one that names no layer both come back as null.
 */
#include "model.hpp"

#include <chrono>

#include "pixel_drano_mock/pixel_drano_mock.hpp"
#include "quandor_clipboard/clipboard.hpp"
#include "quandor_theme/theme.hpp"

namespace morvex::model {

Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;
Model::~Model() = default;

Imagen imagen_de(std::uint32_t ancho, std::uint32_t alto, std::vector<std::uint8_t> rgba) {
  return platform::scene::ImageData::create(ancho, alto, std::move(rgba));
}

MenuTween tween_terminado() {
  MenuTween t;
  t.start = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  t.duration = std::chrono::milliseconds(1);
  t.easing = &quandor_theme::motion::linear;
  t.from = 1.0f;
  t.to = 1.0f;
  return t;
}

Model modelo_inicial(morvex_core::Lienzo lienzo, morvex_tiles::AlmacenEnMemoria almacen, std::optional<Id> activa,
                     std::string estado, DocAbierto doc) {
  Model m;
  // The history takes its copy of the canvas first, because the next line moves `lienzo` away.
  m.pasos = morvex_core::Pasos::nuevo(lienzo, 64);
  m.lienzo = std::move(lienzo);
  m.almacen = std::move(almacen);
  m.capa_activa = activa;
  m.estado = std::move(estado);
  // The active document's state lives in the model's fields, so its entry keeps none; being the
  // only entry, it matches the initial `doc_activo` of 0.
  doc.estado.reset();
  m.docs.push_back(std::move(doc));
  m.proveedor = std::make_unique<pixel_drano_mock::ProveedorMock>(pixel_drano_mock::ProveedorMock::nuevo());
  m.etiqueta_proveedor = "mock " + m.proveedor->model_id().texto();
  m.portapapeles_sistema = std::make_unique<quandor_clipboard::SystemClipboard>();
  m.sidebar_derecho = quandor_widget_rag_sidebar::RagSidebarState::default_();
  m.sidebar_derecho.width = 460.0f;
  m.sidebar_izquierdo = quandor_widget_rag_sidebar::RagSidebarState::default_();
  m.sidebar_izquierdo.width = 300.0f;
  return m;
}

// The pointer leads into `o` itself and dangles once `o` takes another case.
morvex_core::Frescura* frescura_de(morvex_core::OrigenCapa& o) noexcept {
  if (auto* d = std::get_if<morvex_core::OrigenCapa::Derivada>(&o)) return &d->frescura;
  if (auto* k = std::get_if<morvex_core::OrigenCapa::Compuesta>(&o)) return &k->frescura;
  return nullptr;
}

const morvex_core::Frescura* frescura_de(const morvex_core::OrigenCapa& o) noexcept {
  // Casting const away is sound because the other overload only looks and writes nothing, and the
  // result is const again.
  return frescura_de(const_cast<morvex_core::OrigenCapa&>(o));
}

// A linear search from index 0; the index holds only until the stack is reordered, unlike the id.
std::optional<std::size_t> indice_de(const morvex_core::Lienzo& l, const Id& id) {
  for (std::size_t i = 0; i < l.capas.size(); ++i)
    if (l.capas[i].id == id) return i;
  return std::nullopt;
}

const morvex_core::Capa* capa_por_id(const Model& m, const std::optional<Id>& id) {
  return id ? m.lienzo.capa(*id) : nullptr;
}

morvex_core::Capa* capa_por_id(Model& m, const std::optional<Id>& id) { return id ? m.lienzo.capa(*id) : nullptr; }

const morvex_core::Capa* capa_activa(const Model& m) { return capa_por_id(m, m.capa_activa); }

morvex_core::Capa* capa_activa(Model& m) { return capa_por_id(m, m.capa_activa); }

}  // namespace morvex::model
