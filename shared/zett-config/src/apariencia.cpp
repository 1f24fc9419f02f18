/*
 * Turns accent and theme text into colours and canonical names, and clock time into a drift step
 * and a hue rotation. For the gradient, wall time and the recording clock give a gradient time,
 * three summed sine waves turn it into degrees, and the rounded angle becomes the step. The drift
 * functions that take a `Fuentes` do the work; the public ones pass the system's sources. The last
 * step and the mains state are kept for the whole process.
 */
#include "zett_config/apariencia.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <numbers>
#include <system_error>

#include "fuentes.hpp"
#include "platform/numeric.hpp"
#include "platform/unicode.hpp"

namespace zett_config {

using platform::unicode::trim;

namespace {

struct Preset {
  std::string_view nombre;
  Rgb color;
};
// Matched by exact, case-sensitive name; the order here is also the order of the names in the
// error of `validate_accent`.
constexpr std::array<Preset, 5> kPresets{{{"belmoria", {0x6E, 0x8C, 0xDC}},
                                          {"tovrenka", {0xB9, 0xC9, 0xE8}},
                                          {"mibrol", {0xE8, 0xC9, 0x7A}},
                                          {"fesko", {0xE8, 0x9B, 0x6E}},
                                          {"selvadon", {0x8F, 0xB5, 0x8C}}}};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Rgb> parse_hex_rgb(std::string_view texto) {
  std::string_view t = trim(texto);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  std::array<int, 6> d{};
  // Checked before the loop, which writes one slot of `d` per character and has room for six.
  if (t.size() != 6 && t.size() != 3) return std::nullopt;
  for (std::size_t i = 0; i < t.size(); ++i)
    if ((d[i] = hex(t[i])) < 0) return std::nullopt;
  auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
  // Multiplying by 17 doubles a hex digit: "F80" gives 255, 136, 0, the same as "FF8800".
  if (t.size() == 3) return Rgb{u8(d[0] * 17), u8(d[1] * 17), u8(d[2] * 17)};
  return Rgb{u8(d[0] * 16 + d[1]), u8(d[2] * 16 + d[3]), u8(d[4] * 16 + d[5])};
}

// None covers both the two special words and unreadable text; `validate_accent` tells these apart.
std::optional<Rgb> accent_rgb(std::string_view accent) {
  std::string_view t = trim(accent);
  if (t == "default" || t == "gradient") return std::nullopt;
  for (const Preset& p : kPresets)
    if (t == p.nombre) return p.color;
  return parse_hex_rgb(t);
}

std::optional<std::string> accent_hex(std::string_view accent) {
  auto c = accent_rgb(accent);
  if (!c) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = "#";
  for (std::uint8_t v : {c->r, c->g, c->b}) {
    s.push_back(kHex[v >> 4]);
    s.push_back(kHex[v & 15]);
  }
  return s;
}

std::expected<void, std::string> validate_accent(std::string_view accent) {
  std::string_view t = trim(accent);
  if (t == "default" || t == "gradient" || parse_hex_rgb(t)) return {};
  // The list of accepted names grows while the presets are compared, and is used only when none
  // matches.
  std::string nombres = "default";
  for (const Preset& p : kPresets) {
    if (t == p.nombre) return {};
    nombres += "|";
    nombres += p.nombre;
  }
  nombres += "|gradient";
  return std::unexpected("accent inválido: " + std::string(t) + " (usar " + nombres + " o un hex #RRGGBB)");
}

bool accent_is_gradient(std::string_view accent) { return trim(accent) == "gradient"; }

// An explicit "accent" entry in the palette overrides the gradient, so the drift then goes by the
// clock.
bool sigue_al_gradiente(const ZettConfig& c) {
  return accent_is_gradient(c.accent) && c.palette.find("accent") == c.palette.end();
}

std::optional<std::string_view> canonical_theme_name(std::string_view nombre) {
  struct Tema {
    std::string_view nombre, forma;
  };
  static constexpr std::array<Tema, 7> kTemas{{{"dark", "Dark"},
                                               {"light", "Light"},
                                               {"aurora", "Aurora"},
                                               {"sunset", "Sunset"},
                                               {"ovek", "Ovek"},
                                               {"brenzo", "Brenzo"},
                                               {"brenzo-light", "Brenzo Light"}}};
  // The name is not trimmed, and only ASCII letters are lowered: "DARK" gives "Dark", but " dark"
  // gives none.
  if (nombre.empty()) return std::nullopt;
  std::string bajo(nombre);
  for (char& ch : bajo)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  for (const Tema& t : kTemas)
    if (bajo == t.nombre) return t.forma;
  return std::nullopt;
}

bool is_palette_slot(std::string_view clave) {
  static constexpr std::array<std::string_view, 16> kSlots{
      "bg_app",     "bg_panel",       "bg_panel_alt",   "bg_input", "bg_input_focus", "bg_button",
      "bg_button_hover", "bg_selected", "bg_row_hover", "fg_text",  "fg_muted",       "fg_placeholder",
      "fg_destructive",  "border",      "border_focus", "accent"};
  std::string_view t = trim(clave);
  for (std::string_view s : kSlots)
    if (t == s) return true;
  return false;
}

// ---- drift ------------------------------------------------------------------------------------

std::uint32_t paso_de_deriva(std::uint64_t segundos, std::uint32_t horas) {
  // Widened to 64 bits before multiplying, as large hour counts overflow 32. With 24 hours the
  // period is 86400 s and a step lasts 120 s: second 43200 gives 360, and second 86399 gives 719.
  const std::uint64_t periodo = std::uint64_t{std::max<std::uint32_t>(horas, 1)} * 3600;
  return static_cast<std::uint32_t>((segundos % periodo) * 720 / periodo);
}

namespace {

// The amplitudes add up to about 35.73, which bounds the result in both directions. At `g` = 0 the
// waves give 0, 9.93 and -5.26, so about 4.67.
double giro_continuo(double g) {
  struct Onda {
    double periodo, amplitud, fase;
  };
  static constexpr std::array<Onda, 3> kOndas{
      {{1091, 17.865819812991607, 0}, {1699, 10.918000996828203, 2}, {2609, 6.9478188161634025, 4}}};
  double suma = 0;
  for (const Onda& o : kOndas) {
    double x = g / o.periodo;
    // Only the fraction of a turn reaches the sine, which keeps its argument small when `g` is a
    // large clock value.
    double frac = x - std::trunc(x);
    suma += o.amplitud * std::sin(2.0 * std::numbers::pi * frac + o.fase);
  }
  return suma;
}

}  // namespace

float giro_del_gradiente(double g) {
  float r = static_cast<float>(giro_continuo(g));
  // Doubling, rounding and halving gives steps of half a degree: 4.67 becomes 9.34, then 9, then
  // 4.5.
  return platform::numeric::redondear(r * 2.0f) / 2.0f;
}

double tiempo_del_gradiente_con(const ZettConfig& c, const Fuentes& f) {
  // A wall time before the epoch counts as 0 here, whereas the clock-based step below gives none
  // for it.
  return reloj::gradiente_en(f.reloj(), c, std::max(f.pared(), 0.0));
}

std::optional<std::uint32_t> paso_de_deriva_con(const ZettConfig& c, const Fuentes& f) {
  if (!c.theme_drift) return std::nullopt;
  if (!f.en_corriente()) return std::nullopt;
  if (sigue_al_gradiente(c)) {
    float r = giro_del_gradiente(tiempo_del_gradiente_con(c, f));
    // `r` is a multiple of 0.5, so twice its value is a whole number and the conversion loses
    // nothing.
    auto doble = platform::numeric::saturar<std::int32_t>(2.0f * r);
    // The offset keeps these steps clear of the clock's 0 to 719: doubled angles lie within 71 of
    // zero, giving 99929 to 100071. A negative angle wraps in unsigned arithmetic and still lands
    // right: -7 gives 99993.
    return 100000u + static_cast<std::uint32_t>(doble);
  }
  double t = f.pared();
  // Written as a negation so that a NaN is refused too.
  if (!(t >= 0)) return std::nullopt;
  return paso_de_deriva(platform::numeric::saturar<std::uint64_t>(t), c.theme_drift_hours);
}

std::optional<std::uint32_t> paso_de_deriva_ahora(const ZettConfig& c) {
  return paso_de_deriva_con(c, fuentes_del_sistema());
}

bool deriva_paso_nuevo_con(const ZettConfig& c, const Fuentes& f, std::atomic<std::int32_t>& ultimo) {
  auto p = paso_de_deriva_con(c, f);
  // Without a step the stored one stays, so after a spell on battery the next step is compared
  // with the last one before it.
  if (!p) return false;
  const auto nuevo = static_cast<std::int32_t>(*p);
  // The atomic exchange lets just one of several threads arriving with the same new step see the
  // change.
  std::int32_t viejo = ultimo.exchange(nuevo);
  // -1 means no step has been recorded, so the first one is stored without counting as new.
  return viejo != -1 && viejo != nuevo;
}

bool deriva_paso_nuevo(const ZettConfig& c) {
  // One value for the process, whatever record is passed: a call that returns true uses up the
  // change for other callers.
  static std::atomic<std::int32_t> ultimo{-1};
  return deriva_paso_nuevo_con(c, fuentes_del_sistema(), ultimo);
}

float giro_del_gradiente_con(const ZettConfig& c) {
  return giro_del_gradiente(tiempo_del_gradiente_con(c, fuentes_del_sistema()));
}

// Loads the settings files on each call; a caller that already holds a record can use
// `giro_del_gradiente_con`.
float giro_del_gradiente_ahora() { return giro_del_gradiente_con(ZettConfig::load()); }

// Not rounded, unlike `giro_del_gradiente_con`, so it moves smoothly between half degrees.
float giro_continuo_con(const ZettConfig& c) {
  return static_cast<float>(giro_continuo(tiempo_del_gradiente_con(c, fuentes_del_sistema())));
}

// ---- power source -------------------------------------------------------------------------------

bool en_corriente_en(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return true;
  bool bateria = false, red = false;
  // A file that cannot be read gives an empty string, which matches neither type and does not
  // count as online.
  auto leer = [](const fs::path& p) {
    auto r = platform::sys::read_file(p, 4096);
    return r ? std::string(trim(*r)) : std::string();
  };
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failure partway through ends the scan, and the answer rests on the supplies seen so far.
    if (ec) break;
    std::string tipo = leer(it->path() / "type");
    if (tipo == "Mains") {
      if (leer(it->path() / "online") == "1") red = true;
    } else if (tipo == "Battery") {
      bateria = true;
    }
  }
  // Without a battery the answer is mains even if no supply reports online; with one, some "Mains"
  // entry must read "1".
  return !bateria || red;
}

bool en_corriente_ahora() { return en_corriente_en("/sys/class/power_supply"); }

bool en_corriente() {
  // Never destroyed: the watcher's thread may ask while the process exits.
  static auto* cache = new Cacheado<bool>;
  constexpr std::uint64_t kVida = 10'000'000'000ull;
  {
    std::lock_guard l(cache->m);
    // Age is measured on the monotonic clock, so setting the wall clock neither prolongs nor
    // expires the entry.
    if (cache->valor && platform::sys::monotonic_ns() - cache->valor->first < kVida) return cache->valor->second;
  }
  // The scan runs without the lock; two callers may both scan, and the last store wins.
  bool r = en_corriente_ahora();
  std::lock_guard l(cache->m);
  cache->valor = std::make_pair(platform::sys::monotonic_ns(), r);
  return r;
}

// Built once on first use and never destroyed, so the reference stays valid for threads still
// running at exit. Power is asked through the cached `en_corriente`, not by a new scan each time.
const Fuentes& fuentes_del_sistema() {
  static const auto* f = new Fuentes{platform::sys::wall_seconds, [] { return en_corriente(); },
                                     [] { return reloj::reloj_de_grabacion(); }};
  return *f;
}

}  // namespace zett_config
