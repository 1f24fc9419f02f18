// The file picker as the message handler runs it: opening, the widget's own messages, and
// what becomes of the chosen file.
#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "arranque.hpp"
#include "carga.hpp"
#include "compose.hpp"
#include "documentos.hpp"
#include "hotkeys.hpp"
#include "brazos.hpp"
#include "mensaje.hpp"
#include "ops/capas/estructura.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::hotkeys {

namespace {

namespace fp = quandor_module_file_picker;

// The chosen file as a new document, after the active one; a file that does not load leaves
// every document as it was.
void abrir_como_documento(model::Model& m, const std::filesystem::path& ruta) {
  std::string motivo;
  auto cargado = carga::cargar_arg(ruta, &motivo);
  if (!cargado) {
    std::string texto = vandu_localize::t_args("morvex-cannot-open", {{"ruta", ruta.string()}});
    if (!motivo.empty()) texto += ": " + motivo;  // the loader's own reason, when it gave one
    brazos::decir(m, std::move(texto));
    return;
  }
  // Stale layers (an SVG's effects) are computed before the history's base, as at start-up,
  // so undo in the new document never goes back to their uncomputed pixels.
  (void)compose::regenerar(cargado->lienzo, cargado->almacen, *m.proveedor);
  m.filtros_svg.merge(cargado->filtros_svg);
  documentos::estibar(m);
  model::DocAbierto doc{carga::titulo_de(ruta), ruta,
                        documentos::estado_nuevo(std::move(cargado->lienzo), std::move(cargado->almacen),
                                                 cargado->activa)};
  m.docs.push_back(std::move(doc));
  documentos::zarpar(m, m.docs.size() - 1);
  m.cajon_docs_abierto = true;
  brazos::decir(m, carga::estado_de(*cargado));
}

}  // namespace

model::Model aplicar_picker(model::Model m, fp::PickerMsg mensaje) {
  if (!m.picker) {
    if (!std::holds_alternative<fp::PickerMsg::Noop>(mensaje.v)) return m;
    m.picker = fp::PickerState::new_(std::span<const std::filesystem::path>(m.archivos_picker), m.raiz_picker);
    const std::string verbo = vandu_localize::t(m.picker_abre_documento ? "morvex-picker-open" : "morvex-picker-add");
    brazos::decir(m, vandu_localize::t_args("morvex-picker", {{"n", std::to_string(m.archivos_picker.size())},
                                                             {"verbo", verbo}}));
    return m;
  }
  auto salida = fp::apply(*m.picker, std::move(mensaje), std::span<const std::filesystem::path>(m.archivos_picker),
                          m.raiz_picker);
  if (std::holds_alternative<fp::PickerOutcome::Stay>(salida.v)) return m;
  m.picker.reset();
  const bool abre_documento = std::exchange(m.picker_abre_documento, false);
  if (std::holds_alternative<fp::PickerOutcome::Cancelled>(salida.v)) {
    brazos::decir(m, "listo");
    return m;
  }
  const std::filesystem::path ruta = std::move(std::get<fp::PickerOutcome::Chosen>(salida.v).path);
  if (abre_documento) {
    abrir_como_documento(m, ruta);
  } else if (ops::capas::agregar_capa_desde_archivo(m, ruta)) {
    brazos::cerrar(m);
  }
  return m;
}

void recorrer_en_fondo(const std::filesystem::path& raiz, const quandor_ui::Handle& handle,
                       std::function<std::chrono::steady_clock::time_point()> reloj) {
  handle.spawn([raiz, reloj = std::move(reloj), h = handle.clone()]() -> quandor_ui::Msg {
    std::optional<model::msg::ArchivosPicker> ultimo;
    arranque::recorrer_imagenes(raiz, arranque::kTopeArchivos, std::chrono::milliseconds(100), reloj,
                                [&](std::vector<std::filesystem::path> lote, bool fin) {
                                  model::msg::ArchivosPicker m{std::move(lote), fin};
                                  if (fin)
                                    ultimo = std::move(m);
                                  else
                                    h.despachar(mensaje::a_mensaje(std::move(m)));
                                });
    return mensaje::a_mensaje(std::move(*ultimo));
  });
}

model::Model recibir_archivos(model::Model m, model::msg::ArchivosPicker lote) {
  if (lote.lote.empty()) return m;
  auto& lista = m.archivos_picker;
  // Which file the open picker highlights, to highlight it again after re-ranking.
  std::optional<std::filesystem::path> elegido;
  if (m.picker && m.picker->selected < m.picker->filtered.size() &&
      m.picker->filtered[m.picker->selected] < lista.size())
    elegido = lista[m.picker->filtered[m.picker->selected]];
  const auto medio = static_cast<std::ptrdiff_t>(lista.size());
  lista.insert(lista.end(), std::make_move_iterator(lote.lote.begin()), std::make_move_iterator(lote.lote.end()));
  std::inplace_merge(lista.begin(), lista.begin() + medio, lista.end());
  if (m.picker) {
    const std::span<const std::filesystem::path> candidatos(lista);
    fp::refilter(*m.picker, candidatos, m.raiz_picker);
    if (elegido) {
      const auto& f = m.picker->filtered;
      const auto en = std::find_if(f.begin(), f.end(), [&](std::size_t i) { return lista[i] == *elegido; });
      if (en != f.end()) m.picker->selected = static_cast<std::size_t>(en - f.begin());
    }
  }
  return m;
}

}  // namespace morvex::hotkeys
