#include "quandor_hal/settings.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <vector>

#include "text.hpp"
#include "quandor_hal/aviso.hpp"

namespace quandor_hal {

std::atomic<bool> DEVICE_PERDIDO_GLOBAL{false};

namespace {

using Kind = TextureFormat::Kind;

// The variable's value; none when unset or not UTF-8 (both give the default silently).
std::optional<std::string> raw(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!text_detail::is_valid_utf8(s)) return std::nullopt;
  return s;
}

// Unicode white space trimmed, ASCII capitals lowered, nothing else touched.
std::string normal(std::string_view v) {
  std::string s(text_detail::recortar(v));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

template <class T, std::size_t N>
std::optional<T> lookup(std::string_view word, const std::pair<std::string_view, T> (&table)[N]) {
  for (const auto& [w, v] : table)
    if (w == word) return v;
  return std::nullopt;
}

std::optional<MemoryHint> memory_override() {
  const auto v = raw("QUANDOR_GPU_MEM");
  if (!v) return std::nullopt;
  const std::string w = normal(*v);
  if (w.empty()) return std::nullopt;
  static const std::pair<std::string_view, MemoryHint> kWords[] = {
      {"low", MemoryHint::MemoryUsage},   {"min", MemoryHint::MemoryUsage},
      {"ram", MemoryHint::MemoryUsage},   {"memoria", MemoryHint::MemoryUsage},
      {"perf", MemoryHint::Performance},  {"velocidad", MemoryHint::Performance},
      {"performance", MemoryHint::Performance}};
  if (auto m = lookup(w, kWords)) return m;
  aviso::escribir("quandor-hal: QUANDOR_GPU_MEM=«{}» no reconocido; autodetecto", w);
  return std::nullopt;
}

std::optional<PresentMode> present_request() {
  const auto v = raw("QUANDOR_PRESENT_MODE");
  if (!v) return std::nullopt;
  static const std::pair<std::string_view, PresentMode> kWords[] = {
      {"fifo", PresentMode::Fifo},       {"vsync", PresentMode::Fifo},
      {"fifo_relaxed", PresentMode::FifoRelaxed}, {"fiforelaxed", PresentMode::FifoRelaxed},
      {"mailbox", PresentMode::Mailbox}, {"immediate", PresentMode::Immediate},
      {"novsync", PresentMode::Immediate}};
  return lookup(normal(*v), kWords);
}

struct Chain {
  std::vector<std::vector<Kind>> lists;
  std::vector<Kind> granted;
};

const Chain& chain(ColorTarget t) {
  static const std::vector<Kind> list0{Kind::Bgra8Unorm, Kind::Rgba8Unorm}, list1{Kind::Rgb10a2Unorm},
      list2{Kind::Rgba16Float};
  static const Chain srgb8{{list0}, list0}, rgb10{{list1, list0}, list1}, float16{{list2, list1, list0}, list2};
  switch (t) {
    case ColorTarget::Srgb8: return srgb8;
    case ColorTarget::Rgb10: return rgb10;
    case ColorTarget::Float16: return float16;
  }
  return srgb8;
}

std::string list_text(std::span<const TextureFormat> formats) {
  std::string s = "[";
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i) s += ", ";
    s += formats[i].name();
  }
  return s + "]";
}

}  // namespace

std::string_view texto(PresentPath r) noexcept { return r == PresentPath::Swapchain ? "swapchain" : "shm"; }

std::optional<PresentPath> requested_path() {
  const auto v = raw("QUANDOR_PRESENT_ROUTE");
  if (!v) return std::nullopt;
  const std::string w = normal(*v);
  if (w.empty()) return std::nullopt;
  static const std::pair<std::string_view, PresentPath> kWords[] = {
      {"shm", PresentPath::SharedMemory},      {"mit-shm", PresentPath::SharedMemory},
      {"memoria", PresentPath::SharedMemory},  {"compartida", PresentPath::SharedMemory},
      {"swapchain", PresentPath::Swapchain},        {"vulkan", PresentPath::Swapchain},
      {"gpu", PresentPath::Swapchain}};
  if (auto r = lookup(w, kWords)) return r;
  aviso::escribir("quandor-hal: QUANDOR_PRESENT_ROUTE=«{}» no reconocido; elijo por el dispositivo", w);
  return std::nullopt;
}

PresentPath choose_path(platform::gpu::DeviceType device, std::optional<PresentPath> pedida) {
  if (pedida) return *pedida;
  return device == platform::gpu::DeviceType::Cpu ? PresentPath::SharedMemory : PresentPath::Swapchain;
}

std::string HalError::display() const {
  switch (kind) {
    case Kind::NoAdapter: return "no GPU adapter available";
    case Kind::RequestDevice: return "request_device failed: " + text;
    case Kind::CreateSurface: return "create_surface failed: " + text;
  }
  return {};
}

std::string HalError::debug() const {
  switch (kind) {
    case Kind::NoAdapter: return "NoAdapter";
    case Kind::RequestDevice: return "RequestDevice(\"" + text + "\")";
    case Kind::CreateSurface: return "CreateSurface(\"" + text + "\")";
  }
  return {};
}

std::string_view texto(ColorTarget t) noexcept {
  switch (t) {
    case ColorTarget::Srgb8: return "srgb8";
    case ColorTarget::Rgb10: return "rgb10";
    case ColorTarget::Float16: return "float16";
  }
  return "srgb8";
}

std::optional<Backends> backend_override() {
  constexpr const char* kVar = "QUANDOR_GPU_BACKEND";
  const auto v = raw(kVar);
  if (!v) return std::nullopt;
  static const std::pair<std::string_view, Backends> kWords[] = {
      {"vulkan", Backends{Backends::Vulkan}}, {"vk", Backends{Backends::Vulkan}},
      {"gl", Backends{Backends::Gl}},         {"gles", Backends{Backends::Gl}},
      {"opengl", Backends{Backends::Gl}},     {"egl", Backends{Backends::Gl}},
      {"primary", Backends::primary()},       {"all", Backends::all()}};
  if (auto b = lookup(normal(*v), kWords)) {
    aviso::escribir("quandor-hal: backend {} pedido por {}", b->debug(), kVar);
    return b;
  }
  aviso::escribir("quandor-hal: backend «{}» ({}) no reconocido; uso el default (PRIMARY)", *v, kVar);
  return std::nullopt;
}

PowerPreference power_preference_override() {
  const auto v = raw("QUANDOR_GPU_POWER");
  if (!v) return PowerPreference::HighPerformance;
  const std::string w = normal(*v);
  if (w.empty()) return PowerPreference::HighPerformance;
  static const std::pair<std::string_view, PowerPreference> kWords[] = {
      {"low", PowerPreference::LowPower},         {"ahorro", PowerPreference::LowPower},
      {"integrada", PowerPreference::LowPower},   {"high", PowerPreference::HighPerformance},
      {"alto", PowerPreference::HighPerformance}, {"discreta", PowerPreference::HighPerformance}};
  if (auto p = lookup(w, kWords)) return *p;
  aviso::escribir("quandor-hal: QUANDOR_GPU_POWER=«{}» no reconocido; uso HighPerformance", w);
  return PowerPreference::HighPerformance;
}

MemoryHint resolver_memory_hint(const GraphicsAdapterInfo& adapter) {
  if (auto m = memory_override()) return *m;
  return adapter.type == platform::gpu::DeviceType::Cpu ? MemoryHint::MemoryUsage : MemoryHint::Performance;
}

std::optional<ColorTarget> objetivo_pedido() {
  const auto v = raw("QUANDOR_COLOR");
  if (!v) return std::nullopt;
  const std::string w = normal(*v);
  if (w.empty()) return std::nullopt;
  static const std::pair<std::string_view, ColorTarget> kWords[] = {
      {"8", ColorTarget::Srgb8},     {"srgb", ColorTarget::Srgb8},   {"srgb8", ColorTarget::Srgb8},
      {"10", ColorTarget::Rgb10},    {"rgb10", ColorTarget::Rgb10},  {"10bit", ColorTarget::Rgb10},
      {"f16", ColorTarget::Float16}, {"hdr", ColorTarget::Float16},  {"float16", ColorTarget::Float16}};
  if (auto t = lookup(w, kWords)) return t;
  aviso::escribir("quandor-hal: QUANDOR_COLOR=«{}» no reconocido; uso srgb8", w);
  return ColorTarget::Srgb8;
}

PresentMode choose_present_mode(std::span<const PresentMode> available) {
  auto offered = [&](PresentMode m) { return std::find(available.begin(), available.end(), m) != available.end(); };
  if (auto r = present_request(); r && offered(*r)) return *r;
  return offered(PresentMode::Mailbox) ? PresentMode::Mailbox : PresentMode::Fifo;
}

Limits limites_para(const GraphicsAdapterInfo& adapter) {
  Limits l;
  l.max_texture_dimension_1d = adapter.max_texture_1d;
  l.max_texture_dimension_2d = adapter.max_texture_2d == 0 ? 0 : std::bit_floor(adapter.max_texture_2d);
  l.max_texture_dimension_3d = adapter.max_texture_3d;
  return l;
}

std::optional<TextureFormat> elegir_formato(std::span<const TextureFormat> formats, ColorTarget target) {
  for (const auto& list : chain(target).lists)
    for (Kind k : list)
      if (std::find(formats.begin(), formats.end(), TextureFormat::of(k)) != formats.end()) return TextureFormat::of(k);
  return std::nullopt;
}

std::string informe_formato(ColorTarget target, std::optional<TextureFormat> chosen,
                            std::span<const TextureFormat> offered) {
  const std::string t(texto(target));
  if (!chosen) return "QUANDOR_COLOR=" + t + ": la surface no ofrece ningún formato";
  const auto& granted = chain(target).granted;
  if (chosen->kind != Kind::Other && std::find(granted.begin(), granted.end(), chosen->kind) != granted.end())
    return "QUANDOR_COLOR=" + t + " concedido: " + chosen->name();
  std::vector<TextureFormat> g;
  for (Kind k : granted) g.push_back(TextureFormat::of(k));
  return "QUANDOR_COLOR=" + t + " DEGRADADO a " + chosen->name() + ": la surface no ofrece ninguno de " + list_text(g) +
         "; ofrece " + list_text(offered);
}

std::optional<TextureFormat> formato_de_swapchain(std::span<const TextureFormat> formats, std::string_view label) {
  const ColorTarget target = objetivo_pedido().value_or(ColorTarget::Srgb8);
  std::optional<TextureFormat> chosen;
  if (!formats.empty()) chosen = elegir_formato(formats, target).value_or(formats.front());
  if (auto asked = objetivo_pedido())
    aviso::escribir("quandor-hal[{}]: {}", label, informe_formato(*asked, chosen, formats));
  return chosen;
}

void report_device_lost(std::string_view reason, std::string_view message) noexcept {
  DEVICE_PERDIDO_GLOBAL.store(true, std::memory_order_relaxed);
  aviso::escribir("quandor-hal: DEVICE PERDIDO ({}): {}", reason, message);
}

void report_uncaught_error(std::string_view kind, std::string_view text) noexcept {
  aviso::escribir("quandor-hal: error {} no capturado (no fatal, ignorado): {}", kind, text);
}

}  // namespace quandor_hal
