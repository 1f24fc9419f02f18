#include "ops/exportar/exportar.hpp"

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <new>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "ops/exportar/arbol_svg.hpp"
#include "trabajos.hpp"
#include "foreign_psd/export.hpp"
#include "foreign_svg/exportar.hpp"
#include "compose.hpp"
#include "brazos.hpp"
#include "morvex_core/objeto.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/exportar.hpp"
#include "msg.hpp"
#include "oskren_emit/emit.hpp"
#include "platform/sys.hpp"
#include "toasts.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::exportar {

namespace {

using quandor_widget_toast::Toast;
using vandu_localize::t;
using vandu_localize::t_args;

struct Servicios {
  std::mutex mutex;
  Reloj reloj;
  Emisor emisor;
};

Servicios& servicios() {
  static Servicios s;
  return s;
}

std::chrono::system_clock::time_point ahora() {
  Servicios& s = servicios();
  std::lock_guard lock(s.mutex);
  return s.reloj ? s.reloj() : std::chrono::system_clock::now();
}

void emitir(const oskren_core::Evento& e) {
  Emisor emisor;
  {
    Servicios& s = servicios();
    std::lock_guard lock(s.mutex);
    emisor = s.emisor;
  }
  if (emisor)
    emisor(e);
  else
    oskren_emit::emitir_silencioso(e);
}

// The exports running on worker threads. Closing the window waits for them: the process would
// otherwise end in the middle of a write.
trabajos::Cuenta& en_curso() {
  static trabajos::Cuenta c;
  return c;
}

// Raster encoders take one at a time: a WebP encoder of a 12 MP picture holds hundreds of MiB,
// and exports started in a row would otherwise hold that many times over at once.
std::mutex& turno_raster() {
  static std::mutex m;
  return m;
}

// The raster exports started and not yet answered. One that has to wait its turn composes its
// bands when it starts instead of holding the kept composite meanwhile: exports queued behind a
// long one would each keep a whole composite alive (and the compositor would write the next
// ones beside them).
std::atomic<std::size_t>& rasters_en_curso() {
  static std::atomic<std::size_t> n{0};
  return n;
}
struct EnCola {
  EnCola() { rasters_en_curso().fetch_add(1); }
  EnCola(const EnCola&) = delete;
  EnCola(EnCola&& o) noexcept : vivo(std::exchange(o.vivo, false)) {}
  EnCola& operator=(EnCola&&) = delete;
  ~EnCola() { soltar(); }
  // Before the answer is sent: the export after it finds the turn free.
  void soltar() {
    if (std::exchange(vivo, false)) rasters_en_curso().fetch_sub(1);
  }
  bool vivo = true;
};

// Every export worker runs below the UI thread (on Linux the niceness is the thread's, and the
// encoder's helper threads inherit it): an edit made while a file is written composes at the
// window's pace instead of sharing the cores evenly with the encoder's threads.
void bajo_la_ventana() { (void)setpriority(PRIO_PROCESS, 0, 10); }

// What a worker read goes on its own thread before it answers: the composite it held may be
// the last hold on a canvas's bytes, and its copy of the store the last on tiles an edit
// replaced meanwhile. Freed after the answer, as the worker's closure ends, they would be
// unmapped just as the window takes the answer and draws its toast, and the window's page
// faults wait for the address space's lock.
template <class Imagen>
void soltar_antes_de_responder(Imagen& compuesto, morvex_tiles::AlmacenEnMemoria& almacen) {
  compuesto = nullptr;
  morvex_tiles::AlmacenEnMemoria suelto = std::move(almacen);
}

// "exportando → <path>…" while a worker writes.
constexpr std::string_view kExportando = "exportando → ";

std::string texto_en_curso(const std::filesystem::path& ruta) { return std::string(kExportando) + ruta.string() + "…"; }

// Tells the window each new figure of a raster export's progress, in steps of 5 %: a message
// per row would flood the loop.
morvex_render::Avance avisar_avance(const quandor_ui::Handle& h, std::uint64_t toast, std::filesystem::path ruta) {
  auto dicho = std::make_shared<std::atomic<std::uint32_t>>(0);
  return [h = h.clone(), toast, ruta = std::move(ruta), dicho](std::uint32_t filas, std::uint32_t alto) {
    if (alto == 0) return;
    const std::uint32_t paso = static_cast<std::uint32_t>(std::uint64_t{filas} * 20 / alto);
    std::uint32_t antes = dicho->load();
    while (paso > antes && !dicho->compare_exchange_weak(antes, paso)) {
    }
    if (paso > antes && paso < 20) h.despachar(model::Msg(model::msg::ExportacionAvance{toast, texto_de_avance(ruta, filas, alto)}));
  };
}

}  // namespace

// What the export worker reads: the canvas's own buffers, by their tiles (their bytes the
// editor's own, shared; a buffer held only whole, as it is), and not the rest of the store: the
// tiles the history keeps for undo would otherwise stay alive with the worker after the editor
// lets them go, for as long as the file takes.
morvex_tiles::AlmacenEnMemoria almacen_del_lienzo(const model::Model& m) {
  morvex_tiles::AlmacenEnMemoria c;
  c.preparar(m.lienzo, {});
  const auto llevar = [&](const morvex_core::Digest& h) {
    if (c.adoptar(m.almacen, h)) return;
    if (const auto b = m.almacen.obtener(h)) (void)c.insertar(std::vector<std::uint8_t>(b->begin(), b->end()));
  };
  for (const morvex_core::Capa& capa : m.lienzo.capas) {
    llevar(capa.hash);
    if (capa.mascara) llevar(*capa.mascara);
  }
  return c;
}

void fijar_reloj(Reloj r) {
  Servicios& s = servicios();
  std::lock_guard lock(s.mutex);
  s.reloj = std::move(r);
}

void fijar_emisor(Emisor e) {
  Servicios& s = servicios();
  std::lock_guard lock(s.mutex);
  s.emisor = std::move(e);
}

std::uint64_t segundos_desde_epoca(std::chrono::system_clock::time_point t) noexcept {
  const auto d = t.time_since_epoch();
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

std::size_t limpiar_temporales(const std::filesystem::path& directorio, std::chrono::system_clock::time_point antes) {
  return platform::sys::remove_stale_temporaries(directorio, morvex_render::es_nombre_export, antes);
}

std::optional<oskren_checkpoint::Checkpoint> checkpoint_de(const morvex_core::Lienzo& lienzo,
                                                           std::string_view extension, std::uint64_t segundos) {
  auto objeto = morvex_core::lienzo::lienzo_a_objeto(lienzo);
  if (!objeto) return std::nullopt;
  auto bytes = objeto->serializar();
  if (!bytes) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  oskren_checkpoint::Checkpoint c;
  c.app = "morvex";
  c.tipo = "lienzo";
  c.descripcion = "export " + std::string(extension) + " · " + std::to_string(lienzo.ancho) + "×" +
                  std::to_string(lienzo.alto) + " · " + std::to_string(lienzo.capas.size()) + " capas";
  c.hash = morvex_core::hash_bytes(*bytes);
  c.tiempo_us = segundos > kMax / 1'000'000 ? kMax : segundos * 1'000'000;
  return c;
}

model::Model exportar_imagen(model::Model&& m, std::uint8_t formato, std::uint8_t calidad, quandor_ui::Handle& h) {
  const std::uint64_t segundos = segundos_desde_epoca(ahora());
  // An unknown format byte writes PNG, as the encoder's own default does.
  const auto fmt = formato <= 2 ? static_cast<morvex_render::FormatoExport>(formato) : morvex_render::FormatoExport::Png;
  const std::string_view ext = morvex_render::extension(fmt);
  const std::uint64_t id = brazos::tomar_id_toast(m);
  const std::filesystem::path ruta = morvex_render::ruta_export("", segundos, ext);
  brazos::decir(m, texto_en_curso(ruta));
  // The kept composite is the CPU compositor's image of this very canvas when it says so:
  // written as it is (shared, never copied), it gives the file a fresh composition would.
  model::Imagen compuesto;
  if (rasters_en_curso().load() == 0 && compose::compuesto_de_cpu_vigente(m) && m.cache.compuesto_cpu->lienzo == m.lienzo) {
    compuesto = m.compuesto;
    compose::repuesto_para(compuesto);
  }
  // The worker owns copies: later edits of the model never reach a running export. The name is
  // taken when the file is whole: the first of the series free at that moment.
  h.spawn([lienzo = m.lienzo, almacen = compuesto ? morvex_tiles::AlmacenEnMemoria{} : almacen_del_lienzo(m),
           compuesto = std::move(compuesto),
           nombres = morvex_render::nombres_export("", segundos, ext), fmt, calidad, ext = std::string(ext), segundos,
           id, turno = en_curso().turno(), cola = EnCola{}, avance = avisar_avance(h, id, ruta)]() mutable -> quandor_ui::Msg {
    bajo_la_ventana();
    model::msg::ExportacionLista lista;
    lista.toast = id;
    const std::lock_guard uno_a_la_vez(turno_raster());
    try {
      std::expected<std::filesystem::path, morvex_render::Error> r;
      if (compuesto) {
        r = morvex_render::escribir_export_nuevo(compuesto->pixels(), compuesto->width(), compuesto->height(), nombres,
                                                 fmt, calidad, avance);
      } else {
        // Composed a band at a time as the encoder asks: no whole composite beside the kept one.
        r = morvex_render::exportar_nuevo(lienzo, almacen, nombres, fmt, calidad, 0, avance);
      }
      if (r) {
        std::string texto = "exportado → " + r->string();
        lista.resultado = "💾 " + texto;
        lista.estado = std::move(texto);
        if (auto c = checkpoint_de(lienzo, ext, segundos))
          lista.anuncio = std::make_shared<const oskren_core::Evento>(c->a_evento());
      } else {
        lista.resultado = std::unexpected(t_args("morvex-export-failed", {{"err", r.error().mensaje()}}));
      }
    } catch (const std::bad_alloc&) {
      lista.resultado = std::unexpected(t_args("morvex-export-failed", {{"err", "sin memoria"}}));
      lista.estado.reset();
      lista.anuncio.reset();
    }
    cola.soltar();
    soltar_antes_de_responder(compuesto, almacen);
    return model::Msg(std::move(lista));
  });
  return std::move(m);
}

model::Model exportar_psd(model::Model&& m, quandor_ui::Handle& h) {
  const std::uint64_t segundos = segundos_desde_epoca(ahora());
  const std::uint64_t id = brazos::tomar_id_toast(m);
  // Nothing appears under the export's name until the whole file is written: the worker writes
  // a hidden sibling and gives it the first free name when it is done. The status line names
  // the one free now.
  brazos::decir(m, texto_en_curso(morvex_render::ruta_export("", segundos, "psd")));
  // The kept composite, when it is the CPU compositor's image of this canvas, is the merged
  // image as it is (shared, never copied); otherwise the worker composes it a band at a time.
  foreign_psd::CompuestoPsd compuesto;
  if (compose::compuesto_de_cpu_vigente(m) && m.cache.compuesto_cpu->lienzo == m.lienzo) {
    compuesto = {m.compuesto, m.compuesto->pixels()};
    compose::repuesto_para(m.compuesto);
  }
  // The worker owns copies: later edits of the model never reach a running export.
  h.spawn([capas = m.lienzo.capas, ancho = m.lienzo.ancho, alto = m.lienzo.alto, almacen = almacen_del_lienzo(m),
           nombres = morvex_render::nombres_export("", segundos, "psd"), id, n = m.lienzo.capas.size(),
           compuesto = std::move(compuesto), turno = en_curso().turno()]() mutable -> quandor_ui::Msg {
    bajo_la_ventana();
    foreign_psd::RespuestaExportPsd r = foreign_psd::exportar_psd_trabajo(std::move(capas), ancho, alto,
                                                                          std::move(almacen), nombres, id, n, compuesto);
    compuesto.rgba = {};
    soltar_antes_de_responder(compuesto.dueno, almacen);
    std::expected<std::string, std::string> resultado;
    if (r.fallo)
      resultado = std::unexpected(std::move(r.texto));
    else
      resultado = std::move(r.texto);
    return model::Msg(model::msg::ExportacionLista{std::move(resultado), r.secuencia, {}, {}});
  });
  return std::move(m);
}

model::Model exportar_svg(model::Model&& m, quandor_ui::Handle& h) {
  // Bottom first, hidden ones too: the file holds every vector the canvas has, inside the
  // groups and effects the editor shows them with.
  std::size_t vectores = 0;
  for (const morvex_core::Capa& c : m.lienzo.capas) vectores += std::holds_alternative<morvex_core::ClaseCapa::Vector>(c.clase);
  const std::uint64_t id = brazos::tomar_id_toast(m);
  if (vectores == 0) {
    brazos::decir(m, t("morvex-svg-export-no-vectors"));
    return toasts::push_toast(std::move(m), h, Toast::error(id, t("morvex-svg-no-vectors"), toasts::kVida));
  }
  const std::uint64_t segundos = segundos_desde_epoca(ahora());
  brazos::decir(m, texto_en_curso(morvex_render::ruta_export("", segundos, "svg")));
  h.spawn([arbol = arbol_svg(m.lienzo, m.almacen, m.filtros_svg), vectores, omitidas = texto_omitidas(omitidas_svg(m.lienzo, m.filtros_svg)),
           ancho = m.lienzo.ancho, alto = m.lienzo.alto,
           nombres = morvex_render::nombres_export("", segundos, "svg"), id, turno = en_curso().turno()]() -> quandor_ui::Msg {
    bajo_la_ventana();
    std::expected<std::string, std::string> resultado;
    try {
      const std::string svg = foreign_svg::exportar_svg_arbol(arbol, ancho, alto);
      auto final_ = platform::sys::write_new(
          nombres, std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
      if (!final_)
        resultado = std::unexpected(t_args("morvex-export-svg-failed", {{"err", final_.error().message()}}));
      else
        resultado = "💾 SVG → " + final_->string() + " (" + std::to_string(vectores) + " vectores)" + omitidas;
    } catch (const std::bad_alloc&) {
      resultado = std::unexpected(t_args("morvex-export-svg-failed", {{"err", "sin memoria"}}));
    }
    return model::Msg(model::msg::ExportacionLista{std::move(resultado), id, {}, {}});
  });
  return std::move(m);
}

void esperar_exportaciones() { en_curso().esperar(); }

std::size_t exportaciones_en_curso() { return en_curso().en_curso(); }

std::string texto_de_avance(const std::filesystem::path& ruta, std::uint32_t filas, std::uint32_t alto) {
  const std::uint64_t pct = alto ? std::uint64_t{filas} * 100 / alto : 100;
  return std::string(kExportando) + ruta.string() + " " + std::to_string(pct) + " %";
}

model::Model exportacion_avance(model::Model&& m, model::msg::ExportacionAvance&& avance) {
  // The same export's text: "exportando → " and its name, before the figure.
  const std::size_t corte = avance.estado.size() < 3 ? std::string::npos : avance.estado.rfind(' ', avance.estado.size() - 3);
  if (corte != std::string::npos && avance.estado.starts_with(kExportando) &&
      m.estado.starts_with(std::string_view(avance.estado).substr(0, corte)))
    brazos::decir(m, std::move(avance.estado));
  return std::move(m);
}

model::Model exportacion_lista(model::Model&& m, model::msg::ExportacionLista&& lista, quandor_ui::Handle& h) {
  const bool ok = lista.resultado.has_value();
  std::string texto = ok ? std::move(*lista.resultado) : std::move(lista.resultado.error());
  brazos::decir(m, ok && lista.estado ? *lista.estado : texto);
  m = toasts::push_toast(std::move(m), h,
                         ok ? Toast::success(lista.toast, std::move(texto), toasts::kVida)
                            : Toast::error(lista.toast, std::move(texto), toasts::kVida));
  if (ok && lista.anuncio) emitir(*lista.anuncio);
  return std::move(m);
}

}  // namespace morvex::exportar
