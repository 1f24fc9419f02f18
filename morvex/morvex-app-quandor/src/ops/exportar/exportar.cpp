#include "ops/exportar/exportar.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <new>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "foreign_psd/export.hpp"
#include "foreign_svg/exportar.hpp"
#include "compose.hpp"
#include "marco.hpp"
#include "morvex_core/objeto.hpp"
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

// The empty file reserved for a failed export goes; a file the export already renamed over
// it is not empty and stays.
void soltar_reserva(const std::filesystem::path& ruta) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(ruta, ec) && std::filesystem::file_size(ruta, ec) == 0 && !ec)
    std::filesystem::remove(ruta, ec);
}

// The exports running on worker threads. Closing the window waits for them: the process would
// otherwise end in the middle of a write.
struct EnCurso {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t n = 0;
};

EnCurso& en_curso() {
  static EnCurso e;
  return e;
}

// Held by a worker's job from its start until the thread lets go of it, after its message.
class Turno {
 public:
  Turno() {
    std::lock_guard lock(en_curso().mutex);
    ++en_curso().n;
  }
  Turno(Turno&& o) noexcept : activo_(std::exchange(o.activo_, false)) {}
  Turno& operator=(Turno&&) = delete;
  ~Turno() {
    if (!activo_) return;
    EnCurso& e = en_curso();
    std::lock_guard lock(e.mutex);
    if (--e.n == 0) e.cv.notify_all();
  }

 private:
  bool activo_ = true;
};

// The free names of one export: "morvex-export-<s>.<ext>", then "-1", "-2", … as the raster
// export numbers them.
std::function<std::filesystem::path(std::uint64_t)> nombres(std::uint64_t segundos, std::string ext) {
  return [segundos, ext = std::move(ext)](std::uint64_t i) {
    const std::string base = "morvex-export-" + std::to_string(segundos);
    return std::filesystem::path(i == 0 ? base + "." + ext : base + "-" + std::to_string(i) + "." + ext);
  };
}

// "exportando → <path>…" while a worker writes.
std::string texto_en_curso(const std::filesystem::path& ruta) { return "exportando → " + ruta.string() + "…"; }

}  // namespace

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

std::expected<std::filesystem::path, std::string> reservar_ruta(std::uint64_t segundos, std::string_view extension) {
  // A name taken between the look-up and the creation only sends us round again; the bound
  // keeps a directory that refuses every creation from looping.
  for (int intento = 0; intento < 1000; ++intento) {
    std::filesystem::path ruta = morvex_render::ruta_export("", segundos, extension);
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return ruta;
    }
    if (errno != EEXIST) return std::unexpected("io export: " + ruta.string() + ": " + std::strerror(errno));
  }
  return std::unexpected(std::string("io export: no hay nombre libre"));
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
  const std::uint64_t id = marco::tomar_id_toast(m);
  std::string error;
  auto ruta = reservar_ruta(segundos, ext);
  if (ruta) {
    // The kept composite is the CPU compositor's image of this very canvas when it says so:
    // written as it is, it gives the file a fresh composition would.
    std::expected<void, morvex_render::Error> r;
    if (compose::compuesto_de_cpu_vigente(m) && m.compuesto_cpu->lienzo == m.lienzo) {
      r = morvex_render::escribir_export(m.compuesto->pixels(), m.compuesto->width(), m.compuesto->height(), *ruta,
                                         fmt, calidad);
    } else if (auto img = morvex_render::exportar(m.lienzo, m.almacen, *ruta, fmt, calidad); !img) {
      r = std::unexpected(std::move(img.error()));
    }
    if (r) {
      const std::string texto = "exportado → " + ruta->string();
      marco::decir(m, texto);
      m = toasts::push_toast(std::move(m), h, Toast::success(id, "💾 " + texto, toasts::kVida));
      if (auto c = checkpoint_de(m.lienzo, ext, segundos)) emitir(c->a_evento());
      return std::move(m);
    }
    soltar_reserva(*ruta);
    error = r.error().mensaje();
  } else {
    error = ruta.error();
  }
  std::string texto = t_args("morvex-export-failed", {{"err", error}});
  marco::decir(m, texto);
  return toasts::push_toast(std::move(m), h, Toast::error(id, std::move(texto), toasts::kVida));
}

model::Model exportar_psd(model::Model&& m, quandor_ui::Handle& h) {
  const std::uint64_t segundos = segundos_desde_epoca(ahora());
  const std::uint64_t id = marco::tomar_id_toast(m);
  // Nothing appears under the export's name until the whole file is written: the worker writes
  // a hidden sibling and gives it the first free name when it is done.
  const std::filesystem::path ruta = morvex_render::ruta_export("", segundos, "psd");
  marco::decir(m, texto_en_curso(ruta));
  // The worker owns copies: later edits of the model never reach a running export.
  h.spawn([capas = m.lienzo.capas, ancho = m.lienzo.ancho, alto = m.lienzo.alto, almacen = m.almacen,
           ruta, segundos, id, n = m.lienzo.capas.size(), turno = Turno{}]() mutable -> quandor_ui::Msg {
    const std::filesystem::path temporal = platform::sys::temporary_sibling(ruta);
    foreign_psd::RespuestaExportPsd r =
        foreign_psd::exportar_psd_trabajo(std::move(capas), ancho, alto, std::move(almacen), temporal, id, n);
    std::expected<std::string, std::string> resultado;
    if (r.fallo) {
      resultado = std::unexpected(std::move(r.texto));
    } else if (auto final_ = platform::sys::rename_to_free_name(temporal, nombres(segundos, "psd")); !final_) {
      resultado = std::unexpected(t_args("morvex-export-psd-failed", {{"err", final_.error().message()}}));
    } else {
      resultado = "💾 PSD → " + final_->string() + " (" + std::to_string(n) + " capas)";
    }
    return model::Msg(model::msg::ExportacionLista{std::move(resultado), r.secuencia});
  });
  return std::move(m);
}

model::Model exportar_svg(model::Model&& m, quandor_ui::Handle& h) {
  // Bottom first, hidden ones too: the file holds every vector the canvas has.
  std::vector<morvex_core::ParamsVector> formas;
  for (const morvex_core::Capa& c : m.lienzo.capas)
    if (const auto* v = std::get_if<morvex_core::ClaseCapa::Vector>(&c.clase)) formas.push_back(v->params);
  const std::uint64_t id = marco::tomar_id_toast(m);
  if (formas.empty()) {
    marco::decir(m, t("morvex-svg-export-no-vectors"));
    return toasts::push_toast(std::move(m), h, Toast::error(id, t("morvex-svg-no-vectors"), toasts::kVida));
  }
  const std::uint64_t segundos = segundos_desde_epoca(ahora());
  const std::filesystem::path ruta = morvex_render::ruta_export("", segundos, "svg");
  marco::decir(m, texto_en_curso(ruta));
  h.spawn([formas = std::move(formas), ancho = m.lienzo.ancho, alto = m.lienzo.alto, ruta, segundos, id,
           turno = Turno{}]() -> quandor_ui::Msg {
    std::expected<std::string, std::string> resultado;
    try {
      const std::string svg = foreign_svg::exportar_svg(formas, ancho, alto);
      const std::filesystem::path temporal = platform::sys::temporary_sibling(ruta);
      auto w = platform::sys::write_atomic(temporal, std::string_view(svg));
      auto final_ = w ? platform::sys::rename_to_free_name(temporal, nombres(segundos, "svg"))
                      : std::expected<std::filesystem::path, platform::sys::Error>(std::unexpect, w.error());
      if (!final_)
        resultado = std::unexpected(t_args("morvex-export-svg-failed", {{"err", final_.error().message()}}));
      else
        resultado = "💾 SVG → " + final_->string() + " (" + std::to_string(formas.size()) + " vectores)";
    } catch (const std::bad_alloc&) {
      resultado = std::unexpected(t_args("morvex-export-svg-failed", {{"err", "sin memoria"}}));
    }
    return model::Msg(model::msg::ExportacionLista{std::move(resultado), id});
  });
  return std::move(m);
}

void esperar_exportaciones() {
  EnCurso& e = en_curso();
  std::unique_lock lock(e.mutex);
  e.cv.wait(lock, [&] { return e.n == 0; });
}

std::size_t exportaciones_en_curso() {
  EnCurso& e = en_curso();
  std::lock_guard lock(e.mutex);
  return e.n;
}

model::Model exportacion_lista(model::Model&& m, std::expected<std::string, std::string> resultado,
                               std::uint64_t toast, quandor_ui::Handle& h) {
  const bool ok = resultado.has_value();
  std::string texto = ok ? std::move(*resultado) : std::move(resultado.error());
  marco::decir(m, texto);
  return toasts::push_toast(std::move(m), h,
                            ok ? Toast::success(toast, std::move(texto), toasts::kVida)
                               : Toast::error(toast, std::move(texto), toasts::kVida));
}

}  // namespace morvex::exportar
