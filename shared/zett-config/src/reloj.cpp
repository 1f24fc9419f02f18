/*
 * Keeps the clock and gradient state of recordings in a small JSON file and derives the shown
 * times from it. Starting, ending, pinning and removing are functions from one state to the next;
 * the operations at the end read the file, apply one of them and write the result back. Those
 * operations read the file afresh, while the time readers go through a shared cache that may lag
 * by up to half a second. A file that is missing or cannot be read counts as a default state.
 */
#include "zett_config/reloj.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "archivos.hpp"
#include "campos.hpp"
#include "fuentes.hpp"
#include "platform/sys/tiempo.hpp"
#include "platform/unicode.hpp"

namespace zett_config::reloj {

namespace fs = std::filesystem;
using namespace campos;
using json::Node;

// The pointer refers into `estacas` and is valid only until that list changes. Null when no stake
// has the number.
const Estaca* RelojDeGrabacion::estaca(std::uint32_t n) const {
  auto it = std::find_if(estacas.begin(), estacas.end(), [&](const Estaca& e) { return e.n == n; });
  return it == estacas.end() ? nullptr : &*it;
}

// The stake the current or next take continues from: the chosen one if it still exists, otherwise
// the one the last take started from. `toma_desde` is returned without checking that its stake is
// still there.
std::optional<std::uint32_t> RelojDeGrabacion::partida() const {
  if (desde && estaca(*desde)) return desde;
  return toma_desde;
}

// Goes by the highest number, not the count, so stakes 1 and 3 give 4 and do not clash. The first
// stake of an empty list is 0.
std::uint32_t RelojDeGrabacion::proxima() const {
  if (estacas.empty()) return 0;
  std::uint32_t mayor = 0;
  for (const Estaca& e : estacas) mayor = std::max(mayor, e.n);
  return mayor + 1u;  // wraps at 2^32
}

// ---- the file ------------------------------------------------------------------------------------

namespace {

// The order fixes the case numbers in de_json; a_texto writes the same keys by name.
constexpr std::array<std::string_view, 12> kReloj{"grabando",   "real_inicio",   "hora_inicio", "gradiente_inicio",
                                                  "velocidad",  "arco",          "hora_pedida", "hora_fin",
                                                  "gradiente_fin", "estacas",    "desde",       "toma_desde"};
// The first three are the required ones, so leer_estaca depends on this order as well.
constexpr std::array<std::string_view, 6> kEstaca{"n", "hora", "gradiente", "desde", "creada", "archivo"};

// A time that could not be read back (NaN, infinity) is stored as 0 instead of null.
void tiempo(json::PrettyWriter& w, std::string_view clave, double v) {
  w.key(clave);
  w.number(std::isfinite(v) ? v : 0.0);
}

void opcional(json::PrettyWriter& w, std::string_view clave, const std::optional<std::uint32_t>& v) {
  w.key(clave);
  if (v)
    w.unsigned_int(*v);
  else
    w.null();
}

std::expected<Estaca, json::Error> leer_estaca(Node n) {
  Estaca e;
  auto vistos = json::read_record(n, "struct Estaca", kEstaca, [&](std::size_t i, Node v) -> Hecho {
    switch (i) {
      case 0: return u32(e.n, v);
      case 1: return f64(e.hora, v);
      case 2: return f64(e.gradiente, v);
      case 3: return u32_opcional(e.desde, v);
      case 4: return f64(e.creada, v);
      default: return texto(e.archivo, v);
    }
  });
  if (!vistos) return std::unexpected(std::move(vistos).error());
  // `vistos` has bit i set when key i was present. A stake with "n" and "gradiente" but no "hora"
  // gives binary 101, so i = 1 fails and the error names "hora". The other keys may be absent.
  for (std::size_t i = 0; i < 3; ++i)
    if (!(*vistos & (std::uint64_t{1} << i))) return std::unexpected(json::missing_field(n, kEstaca[i]));
  return e;
}

}  // namespace

std::string RelojDeGrabacion::a_texto() const {
  json::PrettyWriter w;
  w.begin_object();
  w.key("grabando");
  w.boolean(grabando);
  tiempo(w, "real_inicio", real_inicio);
  tiempo(w, "hora_inicio", hora_inicio);
  tiempo(w, "gradiente_inicio", gradiente_inicio);
  tiempo(w, "velocidad", velocidad);
  w.key("arco");
  w.unsigned_int(arco);
  w.key("hora_pedida");
  w.string(hora_pedida);
  tiempo(w, "hora_fin", hora_fin);
  tiempo(w, "gradiente_fin", gradiente_fin);
  w.key("estacas");
  w.begin_array();
  for (const Estaca& e : estacas) {
    w.begin_object();
    w.key("n");
    w.unsigned_int(e.n);
    tiempo(w, "hora", e.hora);
    tiempo(w, "gradiente", e.gradiente);
    opcional(w, "desde", e.desde);
    tiempo(w, "creada", e.creada);
    w.key("archivo");
    w.string(e.archivo);
    w.end_object();
  }
  w.end_array();
  opcional(w, "desde", desde);
  opcional(w, "toma_desde", toma_desde);
  w.end_object();
  return w.take();
}

std::expected<RelojDeGrabacion, json::Error> RelojDeGrabacion::de_json(std::string_view texto_json) {
  auto doc = json::Document::parse(texto_json);
  if (!doc) return std::unexpected(std::move(doc).error());
  return leer_registro(
      doc->root(), "struct RelojDeGrabacion", kReloj, RelojDeGrabacion{},
      [](RelojDeGrabacion& r, std::size_t i, Node v) -> Hecho {
        switch (i) {
          case 0: return booleano(r.grabando, v);
          case 1: return f64(r.real_inicio, v);
          case 2: return f64(r.hora_inicio, v);
          case 3: return f64(r.gradiente_inicio, v);
          case 4: return f64(r.velocidad, v);
          case 5: return u32(r.arco, v);
          case 6: return texto(r.hora_pedida, v);
          case 7: return f64(r.hora_fin, v);
          case 8: return f64(r.gradiente_fin, v);
          case 9: {
            if (v.kind() != json::Kind::Array) return std::unexpected(json::type_error(v, "una lista"));
            // The stakes gather in a local list and replace the old one only once each has been
            // read. One bad stake fails the whole state.
            std::vector<Estaca> es;
            for (Node e : v.elements()) {
              auto una = leer_estaca(e);
              if (!una) return std::unexpected(std::move(una).error());
              es.push_back(std::move(*una));
            }
            r.estacas = std::move(es);
            return {};
          }
          case 10: return u32_opcional(r.desde, v);
          default: return u32_opcional(r.toma_desde, v);
        }
      });
}

// A given home wins over the environment. Without one the state directory is tried first and the
// data directory second.
std::optional<fs::path> ruta_del_reloj(const Casa& home) {
  constexpr const char* kNombre = "reloj-de-grabacion.json";
  if (home) return *home / ".local" / "state" / "zett" / kNombre;
  if (auto s = platform::sys::state_home()) return *s / "zett" / kNombre;
  if (auto d = platform::sys::data_home()) return *d / "zett" / kNombre;
  return std::nullopt;
}

// No path, no file or bad content each give the default state without a warning.
RelojDeGrabacion reloj_de_grabacion_en(const Casa& home) {
  auto ruta = ruta_del_reloj(home);
  if (!ruta) return {};
  auto texto_leido = archivos::leer_archivo(*ruta, false);
  if (!texto_leido) return {};
  auto r = RelojDeGrabacion::de_json(*texto_leido);
  return r ? std::move(*r) : RelojDeGrabacion{};
}

}  // namespace zett_config::reloj

namespace zett_config {

// The cache does not remember which home it was filled from, so a cache must serve one home only.
reloj::RelojDeGrabacion reloj_cacheado(Cacheado<reloj::RelojDeGrabacion>& cache, std::uint64_t ahora_ns,
                                       const reloj::Casa& home) {
  constexpr std::uint64_t kVida = 500'000'000;
  std::lock_guard l(cache.m);
  // The subtraction is unsigned: an instant earlier than the stored one wraps to a huge age and
  // forces a new read.
  if (cache.valor && ahora_ns - cache.valor->first < kVida) return cache.valor->second;
  // Still under the lock, so threads that find the copy expired together wait for one read and
  // share it.
  auto estado = reloj::reloj_de_grabacion_en(home);
  cache.valor = std::make_pair(ahora_ns, estado);
  return estado;
}

}  // namespace zett_config

namespace zett_config::reloj {

RelojDeGrabacion reloj_de_grabacion() {
  // Never destroyed: the watcher's thread may read it while the process exits.
  static auto* cache = new Cacheado<RelojDeGrabacion>;
  return reloj_cacheado(*cache, platform::sys::monotonic_ns(), std::nullopt);
}

// Best effort: without a path nothing is written, and a failed write is not reported to the
// caller.
void guardar(const RelojDeGrabacion& estado, const Casa& home, const Dueno&) {
  auto ruta = ruta_del_reloj(home);
  if (!ruta) return;
  (void)platform::sys::create_dirs(ruta->parent_path(), 0700);
  (void)platform::sys::write_atomic(*ruta, estado.a_texto(), 0600, fs::path(ruta->string() + ".tmp"));
}

// ---- times -----------------------------------------------------------------------------------------

double reloj_real() { return std::max(platform::sys::wall_seconds(), 0.0); }

// During a recording the shown time starts at `hora_inicio` and runs at real speed: with
// `real_inicio` 1000 and `hora_inicio` 5000, real time 1010 gives 5010.
double reloj_ahora() {
  RelojDeGrabacion e = reloj_de_grabacion();
  double t = reloj_real();
  return e.grabando ? t - e.real_inicio + e.hora_inicio : t;
}

// The setting is in hundredths: 100 gives 1.0, and anything above 1000 is held at 10.0.
double velocidad_del_escritorio(const ZettConfig& c) {
  return static_cast<double>(std::min<std::uint32_t>(c.accent_gradient_speed, 1000)) / 100.0;
}

// Has to stay the same line that cierre uses for `gradiente_fin`, or the gradient would jump
// between the end of one take and the start of the next.
double gradiente_en(const RelojDeGrabacion& e, const ZettConfig& c, double t) {
  if (e.grabando) return (t - e.real_inicio) * e.velocidad + e.gradiente_inicio;
  return t * velocidad_del_escritorio(c);
}

double tiempo_del_gradiente(const ZettConfig& c) { return tiempo_del_gradiente_con(c, fuentes_del_sistema()); }

// An `arco` of 0 means the recording has no span of its own, so the desktop's setting applies.
std::uint32_t arco_del_gradiente(const ZettConfig& c) {
  RelojDeGrabacion e = reloj_de_grabacion();
  return e.grabando && e.arco != 0 ? e.arco : c.accent_gradient_span;
}

namespace {

// Reads 1 to `max` decimal digits; false when there are none.
bool digitos(std::string_view& s, std::size_t max, std::int64_t& out) {
  // Digits beyond `max` stay in `s` and make the next check fail: the day in "2024-01-123" reads
  // as 12, and the leftover "3" is refused. The limit also keeps `out` far from overflow.
  std::size_t n = 0;
  out = 0;
  while (n < s.size() && n < max && s[n] >= '0' && s[n] <= '9') out = out * 10 + (s[n++] - '0');
  s.remove_prefix(n);
  return n > 0;
}

bool literal(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

// Gives seconds since the epoch for a local date and time; a date alone means midnight. Empty or
// malformed text gives none.
std::optional<double> leer_hora_falsa(std::string_view texto_dado) {
  std::string_view s = platform::unicode::trim(texto_dado);
  if (s.empty()) return std::nullopt;
  // Date, then optionally white space and hours:minutes with optional :seconds — the union of
  // the three accepted formats, each of which may also stand for the date alone.
  std::int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (!digitos(s, 6, y) || !literal(s, '-') || !digitos(s, 2, mo) || !literal(s, '-') || !digitos(s, 2, d))
    return std::nullopt;
  if (!s.empty()) {
    std::size_t blancos = 0;
    while (blancos < s.size() && (s[blancos] == ' ' || s[blancos] == '\t')) ++blancos;
    if (blancos == 0) return std::nullopt;
    s.remove_prefix(blancos);
    if (!digitos(s, 2, h) || !literal(s, ':') || !digitos(s, 2, mi)) return std::nullopt;
    // Seconds are optional, but a colon promises them: "10:30" passes and "10:30:" does not.
    if (literal(s, ':') && !digitos(s, 2, se)) return std::nullopt;
    if (!s.empty()) return std::nullopt;
  }
  platform::sys::LocalDateTime t{static_cast<std::int32_t>(y),  static_cast<std::int32_t>(mo),
                                 static_cast<std::int32_t>(d),  static_cast<std::int32_t>(h),
                                 static_cast<std::int32_t>(mi), static_cast<std::int32_t>(se)};
  auto r = platform::sys::local_to_utc(t);
  // A local time that does not exist is refused; one with several readings takes the earliest.
  if (r.kind == platform::sys::LocalKind::Missing) return std::nullopt;
  return static_cast<double>(r.earliest);
}

// ---- takes and stakes --------------------------------------------------------------------------------

RelojDeGrabacion arranque(RelojDeGrabacion e, const ZettConfig& c, double ahora) {
  // Trimmed so that stray spaces do not make the same request look new when compared with
  // `hora_pedida` below.
  const std::string pedida(platform::unicode::trim(c.recording_fake_time));
  const double velocidad = static_cast<double>(std::min<std::uint32_t>(c.recording_gradient_speed, 1000)) / 100.0;
  const std::optional<double> falsa = leer_hora_falsa(pedida);

  // A chosen stake that still exists sets the start of the take. A choice whose number is gone
  // falls through to the other branch.
  if (const Estaca* elegida = e.desde ? e.estaca(*e.desde) : nullptr) {
    // The stake's hour counts only while a fake time is configured; otherwise the take shows the
    // real clock. The gradient resumes from the stake in both cases.
    e.hora_inicio = falsa ? elegida->hora : ahora;
    e.gradiente_inicio = elegida->gradiente;
    e.toma_desde = elegida->n;
  } else {
    // The same request after a finished take carries on from its end. If the request reads as
    // 36000 and the first take lasts 60 s, the next starts at 36060, not at 36000 again.
    const bool repetida = pedida == e.hora_pedida && e.hora_fin > 0;
    e.hora_inicio = falsa ? (repetida ? e.hora_fin : *falsa) : ahora;
    // A `gradiente_fin` of exactly 0 is taken as no earlier end, and the gradient starts where the
    // desktop's own stands at `ahora`.
    e.gradiente_inicio = e.gradiente_fin == 0.0 ? ahora * velocidad_del_escritorio(c) : e.gradiente_fin;
    // An opening stake is added when there are none yet, or when a fake time is requested that
    // does not repeat the last one. Otherwise `toma_desde` stays as the previous take left it.
    const bool nueva = pedida.empty() ? e.estacas.empty() : (!repetida || e.estacas.empty());
    if (nueva) {
      const std::uint32_t n = e.proxima();
      // An opening stake continues no other, and its empty file name keeps quitar_estacas from
      // listing a file for it.
      e.estacas.push_back(Estaca{n, e.hora_inicio, e.gradiente_inicio, std::nullopt, ahora, ""});
      e.toma_desde = n;
    }
  }
  e.grabando = true;
  e.real_inicio = ahora;
  e.velocidad = velocidad;
  e.arco = c.recording_gradient_span;
  e.hora_pedida = pedida;
  // The choice serves one take; from here on partida answers with `toma_desde`.
  e.desde.reset();
  return e;
}

// Fixes where the take ended. Started at 1000 with hour 5000, gradient 20 and speed 0.5, a close
// at 1010 stores 5010 and 25. When nothing is being recorded the stored end is kept, so closing
// twice does not move it.
RelojDeGrabacion cierre(RelojDeGrabacion e, double ahora) {
  if (e.grabando) {
    const double d = ahora - e.real_inicio;
    e.hora_fin = e.hora_inicio + d;
    e.gradiente_fin = e.velocidad * d + e.gradiente_inicio;
  }
  e.grabando = false;
  return e;
}

RelojDeGrabacion clavar(RelojDeGrabacion e, double ahora, std::string_view archivo) {
  // Closing comes first because the new stake is placed at the end values it computes. Without a
  // running take those are the ones of the last close.
  e = cierre(std::move(e), ahora);
  const std::uint32_t n = e.proxima();
  // The stake records the one its take came from, and `toma_desde` then moves on to it. Repeated
  // pins thus form the chain that quitar_estacas walks back.
  e.estacas.push_back(Estaca{n, e.hora_fin, e.gradiente_fin, e.toma_desde, ahora, std::string(archivo)});
  e.toma_desde = n;
  e.desde.reset();
  return e;
}

std::pair<RelojDeGrabacion, std::vector<std::string>> quitar_estacas(const RelojDeGrabacion& e,
                                                                      std::span<const std::uint32_t> numeros) {
  // Returns the new state together with the file names of the removed stakes; the files themselves
  // are not touched here.
  auto quitada = [&](std::uint32_t n) { return std::find(numeros.begin(), numeros.end(), n) != numeros.end(); };
  std::vector<std::string> archivos;
  for (const Estaca& s : e.estacas)
    if (quitada(s.n) && !s.archivo.empty()) archivos.push_back(s.archivo);

  RelojDeGrabacion copia = e;
  std::erase_if(copia.estacas, [&](const Estaca& s) { return quitada(s.n); });
  // With no stakes left the state starts over completely, forgetting the last end, the last
  // request and any recording in progress.
  if (copia.estacas.empty()) return {RelojDeGrabacion{}, std::move(archivos)};

  std::optional<std::uint32_t> s = e.partida();
  if (!s || !quitada(*s)) return {std::move(copia), std::move(archivos)};
  // Walk back along the stakes each take continued, to the nearest one that survives.
  std::optional<std::uint32_t> actual = s;
  // If 2 continues 1 and 1 continues 0, removing 1 and 2 from a start at 2 walks 2, 1, 0 and stops
  // at 0. The links are looked up in `e`, since `copia` has already lost the removed stakes. The
  // step limit ends the walk if the links in the file form a loop.
  for (std::size_t pasos = 0; actual && quitada(*actual) && pasos < e.estacas.size(); ++pasos) {
    const Estaca* est = e.estaca(*actual);
    actual = est ? est->desde : std::nullopt;
  }
  // Tested again because the step limit can stop the walk on a removed stake.
  if (actual && !quitada(*actual)) {
    // Set as the choice too, so the next take starts from this stake and not from the end of a
    // removed one.
    copia.desde = actual;
    copia.toma_desde = actual;
  } else {
    copia.desde.reset();
    copia.toma_desde.reset();
  }
  return {std::move(copia), std::move(archivos)};
}

// Reads the file and not the cache, so the new state is not built on a copy from before the last
// change.
void empezar_grabacion_en(const Casa& home, const Dueno& owner, const ZettConfig& c) {
  guardar(arranque(reloj_de_grabacion_en(home), c, reloj_real()), home, owner);
}

void terminar_grabacion_en(const Casa& home, const Dueno& owner) {
  guardar(cierre(reloj_de_grabacion_en(home), reloj_real()), home, owner);
}

void clavar_estaca_en(const Casa& home, const Dueno& owner, std::string_view archivo) {
  guardar(clavar(reloj_de_grabacion_en(home), reloj_real(), archivo), home, owner);
}

void elegir_estaca(std::optional<std::uint32_t> n) {
  RelojDeGrabacion e = reloj_de_grabacion_en(std::nullopt);
  // A number with no stake clears the choice. Nothing else moves until the next arranque uses it.
  e.desde = n && e.estaca(*n) ? n : std::nullopt;
  guardar(e, std::nullopt, std::nullopt);
}

// The file stays, overwritten with the default state.
void borrar_estacas() { guardar(RelojDeGrabacion{}, std::nullopt, std::nullopt); }

// The state is saved before returning; what becomes of the listed files is left to the caller.
std::vector<std::string> borrar_tomas(std::span<const std::uint32_t> numeros) {
  auto [e, archivos] = quitar_estacas(reloj_de_grabacion_en(std::nullopt), numeros);
  guardar(e, std::nullopt, std::nullopt);
  return archivos;
}

}  // namespace zett_config::reloj
