// The compositor object: error texts, device and pipelines, bands, the editor's cell.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "interno.hpp"
#include "morvex_render/componer.hpp"
#include "platform/try.hpp"
#include "quandor_hal/aviso.hpp"

namespace morvex_render_gpu {

namespace {

using morvex_render::texto_hash;
namespace gpu = platform::gpu;

}  // namespace

// The alternatives are tested one after another, and the last return takes Recorte without a test.
// A new alternative therefore needs its own branch above that line, or std::get throws
// std::bad_variant_access.
std::string Error::mensaje() const {
  if (std::holds_alternative<SinAdaptador>(*this)) return "no se encontró un adaptador GPU";
  if (const auto* e = std::get_if<RequestDevice>(this)) return "request_device falló: " + e->texto;
  if (const auto* e = std::get_if<BufferFaltante>(this))
    return "buffer faltante: hash " + texto_hash(e->hash);
  if (const auto* e = std::get_if<TamanioRgba>(this))
    return fmt::format("tamaño de buffer Rgba8 inválido para {}: esperaba {}, encontré {}",
                       texto_hash(e->hash), e->esperado, e->encontrado);
  if (const auto* e = std::get_if<TamanioMascara>(this))
    return fmt::format("tamaño de máscara inválido para {}: esperaba {}, encontré {}",
                       texto_hash(e->hash), e->esperado, e->encontrado);
  if (std::holds_alternative<LienzoVacio>(*this)) return "lienzo vacío (0 píxeles)";
  if (std::holds_alternative<Readback>(*this)) return "mapeo de readback falló";
  if (const auto* e = std::get_if<AdaptadorSoftware>(this))
    return "solo hay un adaptador de software: " + e->nombre;
  return "recorte del compositor compartido: " + std::get<Recorte>(*this).texto;
}

// Errors with a counterpart here keep their numbers and hash, so callers can still compare them.
// Any other error of the CPU compositor becomes a Recorte that carries only its text.
Error del_render(const morvex_render::Error& e) {
  using R = morvex_render::Error;
  if (const auto* b = std::get_if<R::BufferFaltante>(&e)) return Error::BufferFaltante{b->hash};
  if (const auto* t = std::get_if<R::TamanioRgba>(&e))
    return Error::TamanioRgba{t->esperado, t->encontrado, t->hash};
  if (const auto* t = std::get_if<R::TamanioMascara>(&e))
    return Error::TamanioMascara{t->esperado, t->encontrado, t->hash};
  return Error::Recorte{e.mensaje()};
}

// Bands ------------------------------------------------------------------------------------

std::vector<Band> bandas_de_filas(std::uint32_t ancho, std::uint32_t alto, std::uint32_t filas) {
  // A request for 0 rows counts as 1, since a step of 0 would never end the loop. The 64-bit
  // arithmetic keeps y + r and y * ancho from wrapping at 32 bits.
  const std::uint64_t r = std::max<std::uint32_t>(filas, 1);
  std::vector<Band> out;
  // Offsets and lengths are in pixels, and the last band takes the rows left over. With ancho 5,
  // alto 4 and filas 3 the bands are {0, 15} and {15, 5}. An alto of 0 gives no bands, while an
  // ancho of 0 gives bands of length 0.
  for (std::uint64_t y = 0; y < alto; y += r)
    out.push_back({y * ancho, std::min<std::uint64_t>(r, alto - y) * ancho});
  return out;
}

std::uint64_t filas_por_banda(std::uint32_t ancho, std::uint64_t limite_storage) {
  // The budget in pixels: a limit of 134,217,728 bytes holds 8,388,608 pixels of 16 bytes, and 7/8
  // of that is 7,340,032. A canvas 4000 wide then gets 1835 rows a band.
  const std::uint64_t p = ((limite_storage / 16) * 7) / 8;
  // Raising the width to 1 avoids a division by zero. Raising p to w below gives at least one row
  // even when a single row is over the budget.
  const std::uint64_t w = std::max<std::uint32_t>(ancho, 1);
  return std::max(p, w) / w;
}

std::vector<Band> Compositor::calcular_bandas(std::uint32_t ancho, std::uint32_t alto) {
  // At most 7,340,032 rows: it fits the row count's 32 bits.
  return bandas_de_filas(ancho, alto, static_cast<std::uint32_t>(filas_por_banda(ancho, kLimiteStorage)));
}

std::vector<Band> partir_bandas(std::vector<Band> bandas, std::uint32_t ancho,
                                std::uint64_t maximo_filas) {
  // Band lengths are pixels, so the row limit is turned into pixels too. maximo_filas must be at
  // least 1, because the inner loop advances by this amount.
  const std::uint64_t maximo = maximo_filas * ancho;
  // The usual case hands the caller's bands back untouched. It also takes in a canvas of width 0,
  // where maximo is 0 and every length made by bandas_de_filas is 0 as well.
  if (std::all_of(bandas.begin(), bandas.end(), [&](const Band& b) { return b.length <= maximo; }))
    return bandas;
  std::vector<Band> out;
  // Short bands pass through whole and long ones are cut in order, so the pixels covered stay the
  // same. With ancho 5 and maximo_filas 2, {0, 15} becomes {0, 10} and {10, 5}.
  for (const Band& b : bandas)
    for (std::uint64_t o = 0; o < b.length; o += maximo)
      out.push_back({b.offset + o, std::min(maximo, b.length - o)});
  return out;
}

// Rounds n up to whole workgroups, fills a row up to the limit and adds rows for the rest. For n =
// 10,000,000 and a limit of 65,535 there are 156,250 groups, so x is 65,535, y is 3 and stride is
// 4,194,240. The grid can hold more invocations than n. When n is 0, x stays 1 and y is 0.
Rejilla rejilla(std::uint32_t n, std::uint32_t limite) {
  const std::uint64_t g = (std::uint64_t{n} + 63) / 64;
  const std::uint64_t x = std::max<std::uint64_t>(1, std::min<std::uint64_t>(g, limite));
  const std::uint64_t y = (g + x - 1) / x;
  return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
          static_cast<std::uint32_t>(x * 64)};
}

// Creation ---------------------------------------------------------------------------------

Compositor::Compositor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it, and interno.hpp supplies that definition.
Compositor::Compositor(Compositor&&) noexcept = default;
Compositor& Compositor::operator=(Compositor&&) noexcept = default;
Compositor::~Compositor() = default;

namespace {

// Shader modules and pipelines are built from fixed texts checked at build time; a failure
// here is the device's (out of memory), reported as a failed device request.
std::expected<std::unique_ptr<Compositor::Impl>, gpu::Error> crear_en(gpu::Device device) {
  using B = gpu::BindingType;
  auto impl = std::make_unique<Compositor::Impl>();
  // The device moves into its final place before anything is created from it. As the first member
  // of Impl it is also destroyed last, after the pipelines and layouts.
  impl->device = std::move(device);
  gpu::Device& d = impl->device;

  // The blend and dissolve pipelines share this layout, so a change to these seven bindings
  // touches both shaders.
  constexpr std::array blend_bindings{B::StorageReadWrite, B::StorageRead, B::StorageRead,
                                      B::StorageRead,      B::StorageReadWrite, B::Uniform,
                                      B::StorageRead};
  constexpr std::array ajuste_bindings{B::StorageReadWrite, B::StorageRead, B::StorageRead,
                                       B::StorageRead, B::Uniform};
  constexpr std::array resolver_bindings{B::StorageRead, B::StorageReadWrite, B::Uniform};

  MVX_TRY(impl->blend_bgl, d.create_bind_group_layout(blend_bindings, "morvex-blend-bgl"));
  MVX_TRY(impl->ajuste_bgl, d.create_bind_group_layout(ajuste_bindings, "morvex-ajuste-bgl"));
  MVX_TRY(impl->resolver_bgl, d.create_bind_group_layout(resolver_bindings, "morvex-resolver-bgl"));
  MVX_TRY(const gpu::PipelineLayout blend_pl, d.create_pipeline_layout(impl->blend_bgl, "morvex-blend-pl"));
  MVX_TRY(const gpu::PipelineLayout ajuste_pl, d.create_pipeline_layout(impl->ajuste_bgl, "morvex-ajuste-pl"));
  MVX_TRY(const gpu::PipelineLayout resolver_pl,
          d.create_pipeline_layout(impl->resolver_bgl, "morvex-resolver-pl"));

  // One row per pipeline. The pointers lead to locals of this function and into impl, so the table
  // must not outlive the call.
  struct Uno {
    std::span<const std::uint8_t> (*spirv)();
    const char* modulo;
    const char* pipeline;
    const gpu::PipelineLayout* layout;
    gpu::ComputePipeline* destino;
  };
  const Uno unos[] = {
      {morvex_shader_blend, "morvex-blend", "morvex-blend-pipeline", &blend_pl, &impl->blend},
      {morvex_shader_disolver, "morvex-disolver", "morvex-disolver-pipeline", &blend_pl,
       &impl->disolver},
      {morvex_shader_ajuste, "morvex-ajuste", "morvex-ajuste-pipeline", &ajuste_pl, &impl->ajuste},
      {morvex_shader_resolver, "morvex-resolver", "morvex-resolver-pipeline", &resolver_pl,
       &impl->resolver},
  };
  for (const Uno& u : unos) {
    // The module lasts for one turn of the loop; only the pipeline is kept, written straight into
    // its member of impl.
    MVX_TRY(const gpu::ShaderModule m, d.create_shader_module(u.spirv(), u.modulo));
    MVX_TRY(*u.destino, d.create_compute_pipeline(*u.layout, m, "main", u.pipeline));
  }
  return impl;
}

}  // namespace

// The device keeps up to this much of one composition's large buffers for the next, which
// then reads and writes memory already in place (about the working set of a 4000 × 3000
// canvas of ten layers); what the next composition does not reuse is freed when it is done.
constexpr std::uint64_t kMemoriaRetenida = std::uint64_t{1} << 30;

// Only the exact text "1" counts: an unset or empty variable, "0" or "true" all mean no.
bool software_pedido() {
  const char* v = std::getenv("MORVEX_GPU_SOFTWARE");
  return v && std::string_view(v) == "1";
}

std::expected<Compositor, Error> crear(std::function<void(std::string_view)> on_label) {
  // A real GPU first; when there is none, any device. A CPU driver registers as an ordinary
  // device, but composing on it is an order of magnitude slower than the CPU compositor: it
  // is the software fallback, used only when asked for. There is no other back end to try.
  for (gpu::AdapterClass cls : {gpu::AdapterClass::Hardware, gpu::AdapterClass::Any}) {
    auto d = gpu::Device::create({"morvex-render-gpu-device", cls, on_label, kMemoriaRetenida});
    // Only a missing adapter moves the search on to the next class. Any other failure ends it and
    // is reported with its own text.
    if (!d && d.error().kind == gpu::Error::Kind::NoAdapter) continue;
    if (!d) return std::unexpected(Error::RequestDevice{d.error().text});
    if (d->adapter().type == gpu::DeviceType::Cpu && !software_pedido())
      return std::unexpected(Error::AdaptadorSoftware{d->adapter().name});
    // The device is moved out of d here, so whatever is needed from its adapter has to be read
    // before.
    auto impl = crear_en(std::move(*d));
    if (!impl) return std::unexpected(Error::RequestDevice{impl.error().message()});
    return Compositor(std::move(*impl));
  }
  return std::unexpected(Error::SinAdaptador{});
}

std::expected<Compositor, Error> Compositor::nuevo() { return crear({}); }

// The editor's cell --------------------------------------------------------------------------

CeldaCompositor::CeldaCompositor(Fabrica fabrica) : fabrica_(std::move(fabrica)) {}

Compositor* CeldaCompositor::compositor() {
  // The factory's result is settled once, success or failure, and concurrent first callers wait
  // for it. A failure leaves compositor_ empty for good, so the warning is written once. Only a
  // factory that throws would be run again by the next call.
  std::call_once(una_vez_, [this] {
    auto c = fabrica_();
    if (c) {
      compositor_.emplace(std::move(*c));
    } else {
      quandor_hal::aviso::escribir("morvex: compositor GPU no disponible ({}); uso CPU",
                                   c.error().mensaje());
    }
  });
  return compositor_ ? &*compositor_ : nullptr;
}

// Asking is enough to create the compositor on the first call, and so may write the warning.
bool CeldaCompositor::en_gpu() { return compositor() != nullptr; }

std::expected<platform::codecs::RgbaImage, morvex_render::Error> CeldaCompositor::componer(
    const morvex_core::Lienzo& lienzo, const morvex_tiles::FuenteBuffers& fuente) {
  if (Compositor* c = compositor()) {
    // One GPU composition at a time per cell. The lock ends with the enclosing block, so the CPU
    // fallback below runs without it.
    const std::lock_guard turno(turno_);
    auto img = c->componer_con_bandas(lienzo, fuente, c->calcular_bandas(lienzo.ancho, lienzo.alto));
    // A GPU error is dropped here without a message; the CPU composes the same canvas again and
    // its image or error is the answer.
    if (img) return std::move(*img);
  }
  return morvex_render::componer(lienzo, fuente);
}

// The static is built on the first call, and every caller shares its one compositor and its one
// warning.
CeldaCompositor& celda_global() {
  static CeldaCompositor celda;
  return celda;
}

}  // namespace morvex_render_gpu
