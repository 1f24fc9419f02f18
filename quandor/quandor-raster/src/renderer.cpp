#include "quandor_raster/renderer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "damage.hpp"
#include "quandor_hal/aviso.hpp"
#include "quandor_raster/huella.hpp"

namespace quandor_raster {

namespace {

using platform::gpu::TextureFormat;

std::string backend_name(platform::gpu::Backends::Bit b) {
  switch (b) {
    case platform::gpu::Backends::Vulkan: return "Vulkan";
    case platform::gpu::Backends::Metal: return "Metal";
    case platform::gpu::Backends::Dx12: return "Dx12";
    case platform::gpu::Backends::Gl: return "Gl";
    case platform::gpu::Backends::BrowserWebGpu: return "BrowserWebGpu";
  }
  return "Vulkan";
}

}  // namespace

std::string RasterError::display() const {
  return std::string("quandor-raster: ") + (kind == Kind::Init ? "init: " : "render: ") + message;
}

std::string RasterError::debug() const {
  return std::string(kind == Kind::Init ? "Init" : "Render") + "(\"" + message + "\")";
}

std::string linea_adaptador(const platform::gpu::GraphicsAdapterInfo& a) {
  return "escenas rasterizadas en la CPU (cairo) y subidas a la GPU sobre " + backend_name(a.backend) + " · " + a.name +
         " (" + std::string(platform::gpu::device_type_name(a.type)) + ")";
}

std::expected<Renderer, RasterError> Renderer::create(const quandor_hal::Hal& hal) {
  quandor_hal::aviso::escribir("quandor-raster: {}", linea_adaptador(hal.adapter()));
  Renderer r;
  // The whole frame every time, for comparing a window's picture with the usual one.
  if (const char* v = std::getenv("QUANDOR_CUADROS_COMPLETOS"); v && *v && std::string_view(v) != "0")
    r.solo_cuadros_completos(true);
  return r;
}

std::expected<void, RasterError> Renderer::render_to_view(quandor_hal::Hal& hal, const platform::scene::Scene& scene,
                                                          const platform::gpu::Image& target, std::uint32_t width,
                                                          std::uint32_t height, platform::scene::Color base,
                                                          bool diferir_subida) {
  const auto& patches = scene.encoding().resources.patches;
  if (patches.empty()) announced_.clear();
  for (const auto& p : patches)
    if (p.kind == platform::scene::PatchKind::Image &&
        std::find(announced_.begin(), announced_.end(), p.id) == announced_.end())
      announced_.push_back(p.id);  // its pixels are converted once, then cached by id

  if (!target || target.format() != TextureFormat::of(TextureFormat::Kind::Rgba8Unorm))
    return std::unexpected(RasterError{RasterError::Kind::Render, "the target is not an Rgba8Unorm image"});
  if (width > target.width() || height > target.height())
    return std::unexpected(RasterError{RasterError::Kind::Render, "the target is smaller than the frame"});
  const std::size_t bytes = std::size_t(width) * height * 4;
  const std::uint64_t f = huella::huella_escena(scene).value_or(0);
  Guardado& g = guardado_de(target.id());
  const bool intacto = std::exchange(g.intacto, false) && g.subido && !completos_;
  const bool mismo_cuadro = g.valido && g.width == width && g.height == height && g.base == base;
  // Rows [fila0, fila1) go up; all of them unless the target holds the rest.
  std::uint32_t fila0 = 0, fila1 = height;
  fue_parcial_ = false;
  subida_us_ = 0;
  if (mismo_cuadro && g.huella == f) {
    ++reutilizados_;
    if (intacto) fila0 = fila1 = 0;
  } else {
    std::optional<std::vector<platform::scene::PixelRect>> danos;
    std::vector<damage::Trazo> trazos = damage::trazos(scene.encoding());
    if (mismo_cuadro && !completos_) danos = damage::entre(g.trazos, trazos, scene.encoding(), width, height);
    g.valido = false;
    if (g.pixels.size() != bytes) g.pixels.resize(bytes);
    if (!danos || !danos->empty()) {
      auto r = raster_.render(scene, width, height, base, std::span(g.pixels), std::size_t(width) * 4,
                              danos ? std::span<const platform::scene::PixelRect>(*danos)
                                    : std::span<const platform::scene::PixelRect>{});
      if (!r) return std::unexpected(RasterError{RasterError::Kind::Render, r.error().mensaje()});
    }
    // A scene whose changes lie outside the frame is rasterised over no pixels at all.
    ++rasterizados_;
    if (danos) ++parciales_, fue_parcial_ = true;
    if (danos && intacto) {
      fila0 = height, fila1 = 0;
      for (const auto& d : *danos) fila0 = std::min(fila0, d.y0), fila1 = std::max(fila1, std::min(d.y1, height));
      if (fila0 >= fila1) fila0 = fila1 = 0;
    }
    g.trazos = std::move(trazos);
    g.huella = f;
    g.width = width;
    g.height = height;
    g.base = base;
    g.valido = true;
  }
  uploaded_rows_ = fila1 - fila0;
  first_uploaded_row_ = fila0;
  // Rows written over a target that held less than the kept raster (a pass drew, an upload
  // failed, a new target) are all of them, so the owed rows cover everything it lacks.
  if (fila0 < fila1)
    g.debidas = g.debidas.first < g.debidas.second
                    ? std::pair{std::min(g.debidas.first, fila0), std::max(g.debidas.second, fila1)}
                    : std::pair{fila0, fila1};
  if (diferir_subida) {
    g.subido = true;
    if (g.debidas.first < g.debidas.second) g.acreedora = target;
    return {};
  }
  return subir_debidas(hal, target, g);
}

std::expected<void, RasterError> Renderer::subir_debidas(quandor_hal::Hal& hal, const platform::gpu::Image& target,
                                                         Guardado& g) {
  const auto [fila0, fila1] = std::exchange(g.debidas, std::pair<std::uint32_t, std::uint32_t>{0, 0});
  g.acreedora = {};
  if (fila0 >= fila1) return {};
  g.subido = false;
  const std::size_t fila = std::size_t(g.width) * 4;
  const auto t0 = std::chrono::steady_clock::now();
  auto up = hal.device.write_image(target, 0, fila0, g.width, fila1 - fila0,
                                   std::span(g.pixels).subspan(fila0 * fila, (fila1 - fila0) * fila), fila);
  subida_us_ += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  if (!up) {
    if (up.error().text.find("VK_ERROR_DEVICE_LOST") != std::string::npos)
      quandor_hal::report_device_lost("Unknown", up.error().message());
    return std::unexpected(RasterError{RasterError::Kind::Render, up.error().message()});
  }
  g.subido = true;
  return {};
}

std::expected<void, RasterError> Renderer::completar_subidas(quandor_hal::Hal& hal) {
  for (Guardado& g : guardados_) {
    if (g.debidas.first >= g.debidas.second || !g.acreedora) continue;
    const platform::gpu::Image target = g.acreedora;
    if (auto r = subir_debidas(hal, target, g); !r) return r;
  }
  return {};
}

std::span<const std::uint8_t> Renderer::pixeles_de(const platform::gpu::Image& target) const {
  for (const Guardado& g : guardados_)
    if (g.target == target.id() && g.valido && g.subido) return g.pixels;
  return {};
}

void Renderer::target_intact(const platform::gpu::Image& target) {
  for (Guardado& g : guardados_)
    if (g.target == target.id()) g.intacto = true;
}

Renderer::Guardado& Renderer::guardado_de(std::uint64_t target) {
  auto it = std::find_if(guardados_.begin(), guardados_.end(), [&](const Guardado& g) { return g.target == target; });
  if (it == guardados_.end()) {
    if (guardados_.size() >= kKeptTargets) guardados_.erase(guardados_.begin());
    Guardado g;
    g.target = target;
    guardados_.push_back(std::move(g));
  } else if (it + 1 != guardados_.end()) {
    std::rotate(it, it + 1, guardados_.end());
  }
  return guardados_.back();
}

namespace gpu_atlas {

std::optional<Region> region_de_subida(std::uint32_t s, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                       std::uint32_t h) {
  if (w == 0 || h == 0 || x >= s || y >= s) return std::nullopt;
  const std::uint32_t w2 = std::min(s - x, w), h2 = std::min(s - y, h);
  return Region{x, y, w2, h2, (std::uint64_t(y) + h2 - 1) * s + x + w2};
}

std::expected<AtlasTextura, RasterError> AtlasTextura::create(platform::gpu::GraphicsDevice& device,
                                                              const AtlasProvider& provider, std::uint32_t side) {
  AtlasTextura a;
  a.side_ = std::max(side, 1u);
  auto img = device.create_image(a.side_, a.side_, TextureFormat::of(TextureFormat::Kind::R8Unorm),
                                 platform::gpu::kImageSampled | platform::gpu::kImageCopyDst, "quandor-raster-gpu-atlas");
  if (!img) return std::unexpected(RasterError{RasterError::Kind::Init, img.error().message()});
  a.image_ = std::move(*img);
  auto bg = device.create_bind_group(provider.layout(), a.image_, provider.sampler(), "quandor-raster-gpu-atlas-bg");
  if (!bg) return std::unexpected(RasterError{RasterError::Kind::Init, bg.error().message()});
  a.bind_group_ = std::move(*bg);
  return a;
}

bool AtlasTextura::subir(platform::gpu::GraphicsDevice& device, std::span<const std::uint8_t> source, std::uint32_t x,
                         std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  const auto r = region_de_subida(side_, x, y, w, h);
  if (!r) return true;
  if (source.size() < r->needed) return false;
  tight_.resize(std::size_t(r->w) * r->h);
  for (std::uint32_t row = 0; row < r->h; ++row)
    std::copy_n(source.data() + (std::size_t(r->y) + row) * side_ + r->x, r->w, tight_.data() + std::size_t(row) * r->w);
  return device.write_image(image_, r->x, r->y, r->w, r->h, tight_, r->w).has_value();
}

}  // namespace gpu_atlas

}  // namespace quandor_raster
