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

std::string adapter_line(const platform::gpu::GraphicsAdapterInfo& a) {
  return "escenas rasterizadas en la CPU (cairo) y subidas a la GPU sobre " + backend_name(a.backend) + " · " + a.name +
         " (" + std::string(platform::gpu::device_type_name(a.type)) + ")";
}

std::expected<Renderer, RasterError> Renderer::create(const quandor_hal::Hal& hal) {
  quandor_hal::aviso::escribir("quandor-raster: {}", adapter_line(hal.adapter()));
  Renderer r;
  // The whole frame every time, for comparing a window's picture with the usual one.
  if (const char* v = std::getenv("QUANDOR_CUADROS_COMPLETOS"); v && *v && std::string_view(v) != "0")
    r.whole_frames_only(true);
  return r;
}

std::expected<void, RasterError> Renderer::render_to_view(quandor_hal::Hal& hal, const platform::scene::Scene& scene,
                                                          const platform::gpu::Image& target, std::uint32_t width,
                                                          std::uint32_t height, platform::scene::Color base,
                                                          bool defer_upload) {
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
  Guardado& g = saved_of(target.id());
  const bool intact = std::exchange(g.intact, false) && g.uploaded && !complete_;
  const bool same_frame = g.valido && g.width == width && g.height == height && g.base == base;
  // Rows [fila0, fila1) go up; all of them unless the target holds the rest.
  std::uint32_t row0 = 0, row1 = height;
  was_partial_ = false;
  upload_us_ = 0;
  if (same_frame && g.huella == f) {
    ++reused_;
    if (intact) row0 = row1 = 0;
  } else {
    std::optional<std::vector<platform::scene::PixelRect>> damages;
    std::vector<damage::Trace> trazos = damage::trazos(scene.encoding());
    if (same_frame && !complete_) damages = damage::entre(g.trazos, trazos, scene.encoding(), width, height);
    g.valido = false;
    if (g.pixels.size() != bytes) g.pixels.resize(bytes);
    if (!damages || !damages->empty()) {
      auto r = raster_.render(scene, width, height, base, std::span(g.pixels), std::size_t(width) * 4,
                              damages ? std::span<const platform::scene::PixelRect>(*damages)
                                    : std::span<const platform::scene::PixelRect>{});
      if (!r) return std::unexpected(RasterError{RasterError::Kind::Render, r.error().mensaje()});
    }
    // A scene whose changes lie outside the frame is rasterised over no pixels at all.
    ++rasterized_;
    if (damages) ++partial_, was_partial_ = true;
    if (damages && intact) {
      row0 = height, row1 = 0;
      for (const auto& d : *damages) row0 = std::min(row0, d.y0), row1 = std::max(row1, std::min(d.y1, height));
      if (row0 >= row1) row0 = row1 = 0;
    }
    g.trazos = std::move(trazos);
    g.huella = f;
    g.width = width;
    g.height = height;
    g.base = base;
    g.valido = true;
  }
  uploaded_rows_ = row1 - row0;
  first_uploaded_row_ = row0;
  // Rows written over a target that held less than the kept raster (a pass drew, an upload
  // failed, a new target) are all of them, so the owed rows cover everything it lacks.
  if (row0 < row1)
    g.due = g.due.first < g.due.second
                    ? std::pair{std::min(g.due.first, row0), std::max(g.due.second, row1)}
                    : std::pair{row0, row1};
  if (defer_upload) {
    g.uploaded = true;
    if (g.due.first < g.due.second) g.creditor = target;
    return {};
  }
  return upload_due(hal, target, g);
}

std::expected<void, RasterError> Renderer::upload_due(quandor_hal::Hal& hal, const platform::gpu::Image& target,
                                                         Guardado& g) {
  const auto [row0, row1] = std::exchange(g.due, std::pair<std::uint32_t, std::uint32_t>{0, 0});
  g.creditor = {};
  if (row0 >= row1) return {};
  g.uploaded = false;
  const std::size_t fila = std::size_t(g.width) * 4;
  const auto t0 = std::chrono::steady_clock::now();
  auto up = hal.device.write_image(target, 0, row0, g.width, row1 - row0,
                                   std::span(g.pixels).subspan(row0 * fila, (row1 - row0) * fila), fila);
  upload_us_ += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  if (!up) {
    if (up.error().text.find("VK_ERROR_DEVICE_LOST") != std::string::npos)
      quandor_hal::report_device_lost("Unknown", up.error().message());
    return std::unexpected(RasterError{RasterError::Kind::Render, up.error().message()});
  }
  g.uploaded = true;
  return {};
}

std::expected<void, RasterError> Renderer::completar_subidas(quandor_hal::Hal& hal) {
  for (Guardado& g : guardados_) {
    if (g.due.first >= g.due.second || !g.creditor) continue;
    const platform::gpu::Image target = g.creditor;
    if (auto r = upload_due(hal, target, g); !r) return r;
  }
  return {};
}

std::span<const std::uint8_t> Renderer::pixeles_de(const platform::gpu::Image& target) const {
  for (const Guardado& g : guardados_)
    if (g.target == target.id() && g.valido && g.uploaded) return g.pixels;
  return {};
}

void Renderer::target_intact(const platform::gpu::Image& target) {
  for (Guardado& g : guardados_)
    if (g.target == target.id()) g.intact = true;
}

Renderer::Guardado& Renderer::saved_of(std::uint64_t target) {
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

std::optional<Region> upload_region(std::uint32_t s, std::uint32_t x, std::uint32_t y, std::uint32_t w,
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
  const auto r = upload_region(side_, x, y, w, h);
  if (!r) return true;
  if (source.size() < r->needed) return false;
  tight_.resize(std::size_t(r->w) * r->h);
  for (std::uint32_t row = 0; row < r->h; ++row)
    std::copy_n(source.data() + (std::size_t(r->y) + row) * side_ + r->x, r->w, tight_.data() + std::size_t(row) * r->w);
  return device.write_image(image_, r->x, r->y, r->w, r->h, tight_, r->w).has_value();
}

}  // namespace gpu_atlas

}  // namespace quandor_raster
