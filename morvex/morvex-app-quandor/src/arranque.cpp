#include "arranque.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <future>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "cerrojo.hpp"
#include "avisos.hpp"
#include "carga.hpp"
#include "compose.hpp"
#include "miniaturas.hpp"
#include "segundo_plano.hpp"
#include "trabajos.hpp"
#include "hotkeys.hpp"
#include "morvex_render_gpu/compositor.hpp"
#include "pixel_drano_mock/proveedor_inicial.hpp"
#include "platform/encoding.hpp"
#include "quandor_ui/milestones.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::arranque {

namespace fs = std::filesystem;

Entorno Entorno::del_proceso(std::vector<std::string> args) {
  Entorno e;
  e.args = std::move(args);
  e.variable = [](std::string_view nombre) -> std::optional<std::string> {
    if (const char* v = std::getenv(std::string(nombre).c_str())) return std::string(v);
    return std::nullopt;
  };
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (!ec) e.directorio = std::move(cwd);
  return e;
}

Demo demo() {
  constexpr std::uint32_t W = 512, H = 320;
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      auto* p = &px[(std::size_t{y} * W + x) * 4];
      p[0] = static_cast<std::uint8_t>(255 * x / W);
      p[1] = static_cast<std::uint8_t>(255 * y / H);
      p[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>((x + y) / 2, 255));
      p[3] = 255;
    }
  Demo d;
  const auto hash = d.almacen.insertar(std::move(px));
  auto capa = morvex_core::Capa::raster("fondo", hash);
  d.activa = capa.id;
  d.lienzo.ancho = W;
  d.lienzo.alto = H;
  d.lienzo.apilar(std::move(capa));
  return d;
}

fs::path ruta_socket(const std::optional<std::string>& xdg) {
  if (xdg && platform::encoding::valid_utf8(*xdg)) return fs::path(*xdg) / "pixel-drano.sock";
  return "/tmp/pixel-drano.sock";
}

namespace {

bool nombre_omitido(std::string_view n) {
  return n.empty() || n.front() == '.' || n == "target" || n == "node_modules" || n == "pkg" ||
         !platform::encoding::valid_utf8(n);
}

bool extension_de_imagen(std::string_view n) {
  const auto punto = n.rfind('.');
  if (punto == std::string_view::npos || punto == 0) return false;
  std::string ext(n.substr(punto + 1));
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "svg";
}

}  // namespace

namespace {

// The walk: `carpeta` before each folder is read, `encontrado` for each file in the order
// found, until `tope` files.
template <class C, class E>
void recorrer(const fs::path& raiz, std::size_t tope, C&& carpeta_leida, E&& encontrado) {
  std::size_t n = 0;
  std::vector<fs::path> pila{raiz};
  while (!pila.empty() && n < tope) {
    fs::path carpeta = std::move(pila.back());
    pila.pop_back();
    carpeta_leida();
    DIR* dir = ::opendir(carpeta.c_str());
    if (!dir) continue;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view nombre(e->d_name);
      if (nombre_omitido(nombre)) continue;
      unsigned char tipo = e->d_type;
      if (tipo == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        tipo = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (tipo == DT_DIR) {
        pila.push_back(carpeta / nombre);
        continue;
      }
      if (!extension_de_imagen(nombre)) continue;
      encontrado(carpeta / nombre);
      if (++n >= tope) break;
    }
    ::closedir(dir);
  }
}

}  // namespace

std::vector<fs::path> listar_imagenes(const fs::path& raiz, std::size_t tope) {
  std::vector<fs::path> encontrados;
  recorrer(raiz, tope, [] {}, [&](fs::path&& p) { encontrados.push_back(std::move(p)); });
  std::sort(encontrados.begin(), encontrados.end());
  return encontrados;
}

void recorrer_imagenes(const fs::path& raiz, std::size_t tope, std::chrono::steady_clock::duration cada,
                       const std::function<std::chrono::steady_clock::time_point()>& reloj,
                       const std::function<void(std::vector<fs::path>, bool)>& entregar) {
  std::vector<fs::path> lote;
  auto ultimo = reloj();
  // Looked at between folders too, so files found before a long stretch without any still
  // arrive on time.
  const auto quizas_entregar = [&] {
    if (lote.empty()) return;
    const auto ahora = reloj();
    if (ahora - ultimo < cada) return;
    ultimo = ahora;
    std::sort(lote.begin(), lote.end());
    entregar(std::exchange(lote, {}), false);
  };
  recorrer(raiz, tope, quizas_entregar, [&](fs::path&& p) {
    lote.push_back(std::move(p));
    quizas_entregar();
  });
  std::sort(lote.begin(), lote.end());
  entregar(std::move(lote), true);
}

void adelantar_compositor() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] {
    // The cell exists before the thread's holder, so it outlives the thread at exit.
    auto& celda = compose::compositor_gpu();
    static std::jthread sonda([&celda] { (void)celda.en_gpu(); });
  });
}

namespace {

std::function<void()>& gancho_carga() {
  static std::function<void()> f;
  return f;
}

void esperar_cerrojo() { cerrojo::esperar(gancho_carga(), "MORVEX_CERROJO_CARGA"); }

using Leido = std::pair<std::optional<carga::Cargado>, std::string>;

// Why a path the loader refused without a word is no file it could read: missing, a
// directory, unreadable; a readable file it refused is no picture it reads.
std::string motivo_del_archivo(const fs::path& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "es un directorio";
  if (!S_ISREG(st.st_mode)) return "no es un archivo regular";
  if (::access(ruta.c_str(), R_OK) != 0) return std::strerror(errno);
  return "no es una imagen que el editor lea";
}

// Where the start-up load's progress goes: the window's handle and the turn of the load in
// course, from when the window's loop exists (a load started before it tells nothing until
// then) until its document arrives.
struct DestinoAvance {
  std::mutex m;
  std::optional<quandor_ui::Handle> handle;
  std::uint64_t turno = 0;
};
DestinoAvance& destino_avance() {
  static DestinoAvance d;
  return d;
}

void avisar(const foreign_svg::Avance& a) {
  auto& d = destino_avance();
  std::lock_guard lock(d.m);
  if (d.handle) d.handle->despachar(model::Msg(model::msg::AvanceCarga{d.turno, a.formas, a.total, a.capas}));
}

// The file as a document and the loader's reason when it refused it.
Leido leer(const fs::path& ruta) {
  esperar_cerrojo();
  std::string motivo;
  static const foreign_svg::Progreso progreso = avisar;
  auto c = carga::cargar_arg(ruta, &motivo, &progreso);
  if (!c && motivo.empty()) motivo = motivo_del_archivo(ruta);
  return {std::move(c), std::move(motivo)};
}

struct CargaAdelantada {
  std::mutex m;
  std::optional<fs::path> ruta;
  std::future<Leido> hecha;
};

CargaAdelantada& adelantada() {
  static CargaAdelantada c;
  return c;
}

// What `adelantar_carga` loaded from `ruta` (the load and its reason), once; none when it
// loaded another path or nothing.
std::optional<Leido> tomar_adelantada(const fs::path& ruta) {
  auto& a = adelantada();
  std::lock_guard lock(a.m);
  if (!a.ruta || *a.ruta != ruta || !a.hecha.valid()) return std::nullopt;
  return a.hecha.get();
}

}  // namespace

void adelantar_carga(const std::vector<std::string>& args) {
  if (args.size() < 2) return;
  auto& a = adelantada();
  std::lock_guard lock(a.m);
  if (a.hecha.valid()) return;  // one load at a time, until `iniciar` takes it
  a.ruta = fs::path(args[1]);
  a.hecha = std::async(std::launch::async, [ruta = *a.ruta] { return leer(ruta); });
}

namespace {

// Step 2: the document, or the demonstration canvas (under its own name: the tab never names a
// file it does not show), with its status and whether the file opened.
struct Primero {
  carga::Cargado cargado;
  std::string estado;
  bool abierto = true;
};
Primero primer_documento(const std::optional<fs::path>& archivo) {
  std::optional<carga::Cargado> cargado;
  std::string motivo;
  if (archivo) {
    Leido l = [&] {
      if (auto hecha = tomar_adelantada(*archivo)) return std::move(*hecha);
      return leer(*archivo);
    }();
    cargado = std::move(l.first);
    motivo = std::move(l.second);
  }
  quandor_ui::eventloop::timing_hito("init:cargado");
  std::string estado;
  const bool abierto = cargado.has_value() || !archivo;
  if (!cargado) {
    auto d = demo();
    cargado = carga::Cargado{std::move(d.lienzo), std::move(d.almacen), d.activa, {}, {}, {}};
    estado = archivo ? vandu_localize::t_args("morvex-cannot-open", {{"ruta", archivo->string()}})
                     : vandu_localize::t("morvex-gradient-demo-done");
    // The loader's own reason, when it gave one (too large for the editor, an import error).
    if (!motivo.empty()) estado += ": " + motivo;
  } else {
    estado = carga::estado_de(*cargado);
  }
  return {std::move(*cargado), std::move(estado), abierto};
}

// The start-up loads running, so the process waits for them once the window has gone.
trabajos::Cuenta& cargas_en_curso() {
  static trabajos::Cuenta c;
  return c;
}

std::atomic<std::uint64_t> siguiente_turno{1};

// The worker's whole job: steps 2, 5, 8 and 9 in their order, on the document it owns. The
// composite is the CPU compositor's (the GPU one belongs to the UI thread; both give the same
// bytes), with the stale layers as they can be shown until their own worker has made them.
model::msg::ResultadoCarga preparar(const fs::path& archivo) {
  model::msg::ResultadoCarga r;
  auto [cargado, estado, abierto] = [&] {
    try {
      return primer_documento(archivo);
    } catch (const std::bad_alloc&) {
      // As a file the loader refused: the demonstration canvas, and the reason.
      auto d = demo();
      return Primero{carga::Cargado{std::move(d.lienzo), std::move(d.almacen), d.activa, {}, {}, {}},
                     vandu_localize::t_args("morvex-cannot-open", {{"ruta", archivo.string()}}) + ": sin memoria",
                     false};
    }
  }();
  const bool stale = segundo_plano::hay_stale(cargado.lienzo);
  r.compuesto = compose::recomponer_en_cpu(stale ? segundo_plano::a_la_vista(cargado.lienzo, cargado.almacen)
                                                 : cargado.lienzo,
                                           cargado.almacen);
  quandor_ui::eventloop::timing_hito("carga:compuesto");
  miniaturas::adelantar(cargado.lienzo, cargado.almacen, r.miniaturas, r.miniaturas_mascara);
  r.histograma = compose::histograma_de(r.compuesto);
  r.lienzo = std::move(cargado.lienzo);
  r.almacen = std::move(cargado.almacen);
  r.filtros_svg = std::move(cargado.filtros_svg);
  r.activa = cargado.activa;
  r.estado = std::move(estado);
  r.abierto = abierto;
  return r;
}

// Steps 1, 3, 4 and 7 with an empty stand-in for the document; the worker does the rest.
model::Model iniciar_cargando(const Entorno& entorno, const fs::path& archivo, const quandor_ui::Handle& handle) {
  using quandor_ui::eventloop::timing_hito;
  const auto xdg = entorno.variable ? entorno.variable("XDG_RUNTIME_DIR") : std::nullopt;
  auto inicial = pixel_drano_mock::proveedor_inicial(ruta_socket(xdg));
  fs::path raiz = "/";
  if (entorno.directorio)
    raiz = *entorno.directorio;
  else if (archivo.has_parent_path())
    raiz = archivo.parent_path();
  hotkeys::recorrer_en_fondo(raiz, handle, entorno.reloj_recorrido);
  timing_hito("init:archivos");

  model::DocAbierto doc{carga::titulo_de(archivo), archivo, std::nullopt};
  std::string texto = texto_cargando(archivo);
  auto m = model::modelo_inicial(morvex_core::Lienzo{}, morvex_tiles::AlmacenEnMemoria{}, std::nullopt, texto,
                                 std::move(doc));
  m.proveedor = std::move(inicial.proveedor);
  m.etiqueta_proveedor = std::move(inicial.etiqueta);
  m.raiz_picker = std::move(raiz);
  const std::uint64_t turno = siguiente_turno.fetch_add(1);
  m.carga = model::Model::CargaEnCurso{turno, {}, std::move(texto), {}};
  {
    auto& d = destino_avance();
    std::lock_guard lock(d.m);
    d.handle = handle;
    d.turno = turno;
  }
  handle.spawn([turno, archivo, vivo = cargas_en_curso().turno()]() -> quandor_ui::Msg {
    auto r = std::make_shared<model::msg::ResultadoCarga>(preparar(archivo));
    return model::Msg(model::msg::DocumentoCargado{turno, std::move(r)});
  });
  timing_hito("init:modelo");
  return m;
}

}  // namespace

std::string texto_cargando(const fs::path& archivo) {
  return vandu_localize::t_args("morvex-loading", {{"archivo", carga::titulo_de(archivo)}});
}

model::Model iniciar(const Entorno& entorno) { return iniciar(entorno, quandor_ui::Handle::inert()); }

model::Model iniciar(const Entorno& entorno, const quandor_ui::Handle& handle) {
  using quandor_ui::eventloop::timing_hito;
  timing_hito("init:entrada");
  // 1. Only the first argument after the program name counts.
  std::optional<fs::path> archivo;
  if (entorno.args.size() > 1) archivo = fs::path(entorno.args[1]);
  // With a handle that delivers, a worker opens the file and the first frame does not wait for it.
  if (archivo && handle.kind() != quandor_ui::Handle::Kind::Inert) return iniciar_cargando(entorno, *archivo, handle);

  // 2. The document, or the demonstration canvas under its own name.
  auto [documento, estado, abierto] = primer_documento(archivo);
  std::optional<carga::Cargado> cargado = std::move(documento);

  // 3. The provider: the daemon when it answers, else the mock.
  const auto xdg = entorno.variable ? entorno.variable("XDG_RUNTIME_DIR") : std::nullopt;
  auto inicial = pixel_drano_mock::proveedor_inicial(ruta_socket(xdg));

  // Stale layers (an SVG's effects) are computed before the first composition and before the
  // history's base, so the document opens showing them and undo never loses them. With a
  // handle that delivers, a worker computes them instead: the first frame shows the document
  // without them (marked stale) and their result takes the history's base when it arrives.
  const bool en_fondo = handle.kind() != quandor_ui::Handle::Kind::Inert && segundo_plano::hay_stale(cargado->lienzo);
  if (!en_fondo) (void)compose::regenerar(cargado->lienzo, cargado->almacen, *inicial.proveedor);
  timing_hito("init:regenerado");

  // 4. The picker's list.
  fs::path raiz = "/";
  if (entorno.directorio)
    raiz = *entorno.directorio;
  else if (archivo && archivo->has_parent_path())
    raiz = archivo->parent_path();
  // With a handle that delivers, a worker walks and the first frame does not wait for it.
  std::vector<fs::path> archivos;
  if (handle.kind() == quandor_ui::Handle::Kind::Inert)
    archivos = listar_imagenes(raiz, kTopeArchivos);
  else
    hotkeys::recorrer_en_fondo(raiz, handle, entorno.reloj_recorrido);
  timing_hito("init:archivos");

  // 5. The first composition.
  auto compuesto = compose::recomponer(
      en_fondo ? segundo_plano::a_la_vista(cargado->lienzo, cargado->almacen) : cargado->lienzo, cargado->almacen);
  timing_hito("init:compuesto");

  // 6, 7. History and every other field.
  model::DocAbierto doc = abierto ? model::DocAbierto{carga::titulo_de(archivo), archivo, std::nullopt}
                                  : model::DocAbierto{carga::titulo_de(std::nullopt), std::nullopt, std::nullopt};
  auto m = model::modelo_inicial(std::move(cargado->lienzo), std::move(cargado->almacen), cargado->activa,
                                 std::move(estado), std::move(doc));
  m.filtros_svg = std::move(cargado->filtros_svg);
  m.proveedor = std::move(inicial.proveedor);
  m.etiqueta_proveedor = std::move(inicial.etiqueta);
  m.raiz_picker = std::move(raiz);
  m.archivos_picker = std::move(archivos);
  m.compuesto = std::move(compuesto);
  timing_hito("init:modelo");

  // 8, 9. Thumbnails and histogram. With a handle that delivers, a document of many layers has
  // the thumbnails of its first rows here and the rest from a worker.
  miniaturas::sincronizar(m, handle);
  timing_hito("init:miniaturas");
  m.histograma = compose::histograma_de(m.compuesto);
  timing_hito("init:histograma");
  if (en_fondo) segundo_plano::lanzar(m, handle, true);
  return m;
}

model::Model recibir(model::Model&& m, model::msg::DocumentoCargado&& d, const quandor_ui::Handle& h) {
  if (!m.carga || m.carga->turno != d.turno || !d.resultado) return std::move(m);
  quandor_ui::eventloop::timing_hito("carga:lista");
  // Handed over once, moved out (the framework's boxed message and its unboxed copy share it;
  // whatever copy comes after is no longer the load in course and is dropped above).
  model::msg::ResultadoCarga res = std::move(*d.resultado);
  d.resultado.reset();
  const std::string ignorados = std::move(m.carga->avisos);
  m.carga.reset();
  {
    auto& dest = destino_avance();
    std::lock_guard lock(dest.m);
    if (dest.turno == d.turno) dest.handle.reset();
  }
  // 6. The history's base on the canvas as opened, before its stale layers are made, as in place.
  m.pasos = morvex_core::Pasos::nuevo(res.lienzo, m.pasos.limite);
  m.lienzo = std::move(res.lienzo);
  m.almacen = std::move(res.almacen);
  m.filtros_svg.merge(res.filtros_svg);
  m.capa_activa = res.activa;
  m.estado = avisos::con_avisos(ignorados, std::move(res.estado));
  // The tab named the file while it loaded; what it shows now is the demonstration canvas.
  if (!res.abierto && m.doc_activo < m.docs.size())
    m.docs[m.doc_activo] = model::DocAbierto{carga::titulo_de(std::nullopt), std::nullopt, std::nullopt};
  m.compuesto = std::move(res.compuesto);
  m.histograma = std::move(res.histograma);
  // The worker composed on the CPU the canvas as it shows (stale layers left out): the first
  // step patches that composite instead of composing the whole canvas again beside it.
  if (m.compuesto)
    m.cache.compuesto_cpu = model::Model::Cache::CompuestoCpu{
        m.compuesto->id(),
        segundo_plano::hay_stale(m.lienzo) ? segundo_plano::a_la_vista(m.lienzo, m.almacen) : m.lienzo, true};
  m.miniaturas = std::move(res.miniaturas);
  m.miniaturas_mascara = std::move(res.miniaturas_mascara);
  quandor_ui::eventloop::timing_hito("carga:instalada");
  // 8. The first rows' thumbnails came made; the rest go to their worker.
  miniaturas::sincronizar(m, h, 0);
  quandor_ui::eventloop::timing_hito("carga:miniaturas");
  segundo_plano::lanzar(m, h, true);
  quandor_ui::eventloop::timing_hito("carga:regeneracion");
  return std::move(m);
}

model::Model avanzar(model::Model&& m, const model::msg::AvanceCarga& a) {
  if (!m.carga || m.carga->turno != a.turno) return std::move(m);
  m.carga->avance = vandu_localize::t_args("morvex-loading-progress", {{"formas", std::to_string(a.formas)},
                                                                       {"total", std::to_string(a.total)},
                                                                       {"capas", std::to_string(a.capas)}});
  return std::move(m);
}

bool atendido_durante_carga(std::size_t caso) {
  namespace msg = model::msg;
  using model::indice_caso;
  static constexpr std::array kAtendidos{
      // The menus: a command they run comes back through `update` as its own message.
      indice_caso<msg::MenuOpen>, indice_caso<msg::ComandoMenu>, indice_caso<msg::CerrarMenus>,
      indice_caso<msg::AbrirMenuContextual>, indice_caso<msg::NavegarMenu>, indice_caso<msg::ActivarMenu>,
      indice_caso<msg::Animar>, indice_caso<msg::NavegarMenuEdicion>, indice_caso<msg::ActivarMenuEdicion>,
      indice_caso<msg::ToastExpire>,
      // The view, the panels, the tool and its settings.
      indice_caso<msg::ZoomCursor>, indice_caso<msg::Desplazar>, indice_caso<msg::ResetearVista>,
      indice_caso<msg::ElegirHerramienta>, indice_caso<msg::AltPulsado>, indice_caso<msg::MayusPulsada>,
      indice_caso<msg::RadioPincel>, indice_caso<msg::DurezaPincel>, indice_caso<msg::CicloSimetria>,
      indice_caso<msg::AlternarVaritaContigua>, indice_caso<msg::AlternarSnap>, indice_caso<msg::ValorMascara>,
      indice_caso<msg::ElegirDiente>, indice_caso<msg::AlternarSeccion>, indice_caso<msg::PanelScroll>,
      indice_caso<msg::Sidebar>, indice_caso<msg::SeccionDoc>, indice_caso<msg::SidebarIzq>,
      indice_caso<msg::PanelIzqScroll>,
      // The workers' results.
      indice_caso<msg::ExportacionLista>, indice_caso<msg::RegeneracionLista>, indice_caso<msg::ArchivosPicker>,
      indice_caso<msg::MiniaturasListas>, indice_caso<msg::DocumentoCargado>, indice_caso<msg::GiroListo>,
      indice_caso<msg::ComposicionLista>, indice_caso<msg::ExportacionAvance>,
      indice_caso<msg::AvanceCarga>,
  };
  return std::find(kAtendidos.begin(), kAtendidos.end(), caso) != kAtendidos.end();
}

void esperar() { cargas_en_curso().esperar(); }

void al_cargar(std::function<void()> f) { gancho_carga() = std::move(f); }

}  // namespace morvex::arranque
