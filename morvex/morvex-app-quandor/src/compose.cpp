#include "compose.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <utility>

#include "historial.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render_gpu/compositor.hpp"
#include "platform/codecs.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::model {

std::vector<Digest> hashes_protegidos(const Model& m) {
  std::vector<Digest> out;
  if (const auto* c = capa_activa(m)) {
    out.push_back(c->hash);
    if (c->mascara) out.push_back(*c->mascara);
  }
  if (m.mascara_seleccion) out.push_back(*m.mascara_seleccion);
  if (m.portapapeles) out.push_back(m.portapapeles->hash);
  if (m.transformacion.abierta()) out.push_back(m.transformacion.hash_inicial);
  return out;
}

std::vector<Digest> hashes_alcanzables(const Model& m) {
  std::vector<Digest> out = m.pasos.registro.hashes_alcanzables();
  const auto lienzo = m.lienzo.hashes();
  out.insert(out.end(), lienzo.begin(), lienzo.end());
  const auto protegidos = hashes_protegidos(m);
  out.insert(out.end(), protegidos.begin(), protegidos.end());
  return out;
}

}  // namespace morvex::model

namespace morvex::compose {

namespace {

using morvex_core::Capa;
using morvex_core::Frescura;
using morvex_core::Id;
using morvex_core::Lienzo;
using morvex_core::OrigenCapa;

constexpr std::uint32_t kLadoMiniatura = 22;

Frescura* frescura(Capa& c) { return model::frescura_de(c.origen); }

bool es_stale(const Capa& c) {
  const Frescura* f = model::frescura_de(c.origen);
  return f && *f == Frescura::Stale;
}

bool le_falta_una_madre(const Lienzo& l, const Capa& c) {
  const auto madres = c.madres();
  return std::any_of(madres.begin(), madres.end(), [&](const Id& id) { return l.capa(id) == nullptr; });
}

model::Imagen miniatura(const platform::codecs::ImageView& v) {
  auto t = platform::codecs::thumbnail(v, kLadoMiniatura, kLadoMiniatura);
  return model::imagen_de(t.width, t.height, std::move(t.pixels));
}

}  // namespace

morvex_render_gpu::CeldaCompositor& compositor_gpu() { return morvex_render_gpu::celda_global(); }

namespace {
std::atomic<bool> solo_en_cpu{false};

bool compone_en_cpu() { return solo_en_cpu.load() || !compositor_gpu().en_gpu(); }
}  // namespace

void solo_cpu(bool si) { solo_en_cpu.store(si); }

model::Imagen recomponer_en_cpu(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen,
                                unsigned hilos) {
  auto r = morvex_render::componer(lienzo, almacen, morvex_render::Reparto{hilos, 0});
  if (!r) return nullptr;
  return model::imagen_de(r->width, r->height, std::move(r->pixels));
}

model::Imagen recomponer(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen) {
  if (solo_en_cpu.load()) return recomponer_en_cpu(lienzo, almacen);
  auto r = compositor_gpu().componer(lienzo, almacen);
  if (!r) return nullptr;
  return model::imagen_de(r->width, r->height, std::move(r->pixels));
}

std::expected<std::vector<Capa>, morvex_ops::Error> regenerar(Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen,
                                                              const pixel_drano_core::Proveedor& proveedor) {
  std::vector<Capa> hechas;
  // Orphans lent a fresh mark so the pass steps over them; they get their stale mark back.
  std::vector<Id> saltadas;
  auto devolver_stale = [&] {
    for (const auto& id : saltadas)
      if (auto* c = lienzo.capa(id))
        if (auto* f = frescura(*c)) *f = Frescura::Stale;
  };
  for (std::size_t intento = 0; intento <= lienzo.capas.size(); ++intento) {
    const auto orden = lienzo.orden_regeneracion();
    std::vector<Id> pendientes;
    for (const auto& id : orden)
      if (const auto* c = lienzo.capa(id); c && es_stale(*c)) pendientes.push_back(id);

    auto r = morvex_ops::regenerar_stale_con_ia(lienzo, almacen, proveedor);
    if (r) {
      hechas.insert(hechas.end(), std::make_move_iterator(r->begin()), std::make_move_iterator(r->end()));
      devolver_stale();
      return hechas;
    }
    // The layers done before the failure are fresh now; the first one still stale failed.
    std::optional<Id> fallida;
    for (const auto& id : pendientes) {
      const auto* c = lienzo.capa(id);
      if (!c) continue;
      if (!es_stale(*c))
        hechas.push_back(*c);
      else if (!fallida)
        fallida = id;
    }
    Capa* c = fallida ? lienzo.capa(*fallida) : nullptr;
    if (!c || !le_falta_una_madre(lienzo, *c)) {
      devolver_stale();
      return std::unexpected(std::move(r.error()));
    }
    *frescura(*c) = Frescura::Fresca;
    saltadas.push_back(*fallida);
  }
  devolver_stale();
  return hechas;
}

void regenerar_y_registrar(model::Model& m) {
  auto r = regenerar(m.lienzo, m.almacen, *m.proveedor);
  if (!r) {
    m.estado = vandu_localize::t_args("morvex-ops-error", {{"err", r.error().mensaje()}});
    return;
  }
  if (!m.rechazo_en_update)
    m.estado = r->empty() ? std::string("listo") : "regeneradas " + std::to_string(r->size());
  for (auto& c : *r) {
    historial::escribir_contenido(m, c.id, c.hash);
    historial::cambiar_origen(m, c.id, std::move(c.origen));
  }
}

std::optional<model::Histograma> histograma_de(const model::Imagen& img) {
  if (!img) return std::nullopt;
  model::Histograma h{};
  const auto px = img->pixels();
  for (std::size_t i = 0; i + 4 <= px.size(); i += 4) {
    ++h[0][px[i]];
    ++h[1][px[i + 1]];
    ++h[2][px[i + 2]];
  }
  return h;
}

namespace {

void aplicar(model::Model& m, const Componedor& componer, bool en_cpu) {
  m.compuesto_cpu.reset();
  const auto protegidos = model::hashes_protegidos(m);
  m.almacen.preparar(m.lienzo, protegidos);
  const auto vivos = model::hashes_alcanzables(m);
  m.almacen.recolectar(vivos);
  regenerar_y_registrar(m);
  if (auto img = componer(m.lienzo, m.almacen)) {
    m.compuesto = std::move(img);
    if (en_cpu) m.compuesto_cpu = model::Model::CompuestoCpu{m.compuesto->id(), m.lienzo};
  } else {
    m.estado = vandu_localize::t("morvex-compositor-error");
  }
  m.histograma = histograma_de(m.compuesto);
  sincronizar_thumbs(m);
}

}  // namespace

void aplicar_y_recomponer(model::Model& m) { aplicar(m, &recomponer, compone_en_cpu()); }

void aplicar_y_recomponer(model::Model& m, const Componedor& componer) { aplicar(m, componer, false); }

void aplicar_y_recomponer_en_cpu(model::Model& m, unsigned hilos) {
  aplicar(
      m, [hilos](const morvex_core::Lienzo& l, const morvex_tiles::AlmacenEnMemoria& a) { return recomponer_en_cpu(l, a, hilos); },
      true);
}

void sincronizar_thumbs(model::Model& m) {
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  const std::uint64_t pixeles = std::uint64_t{w} * h;

  std::set<model::Digest> contenidos;
  for (const auto& c : m.lienzo.capas) contenidos.insert(c.hash);
  std::erase_if(m.miniaturas, [&](const auto& e) { return !contenidos.contains(e.first); });
  for (const auto& c : m.lienzo.capas) {
    if (m.miniaturas.contains(c.hash)) continue;
    model::Imagen t;
    if (auto v = m.almacen.vista(c.hash)) {
      t = miniatura(*v);
    } else if (auto b = m.almacen.obtener(c.hash); b && b->size() >= pixeles * 4) {
      if (auto bv = platform::codecs::BufferView::over(*b, w, h, 4)) t = miniatura(*bv);
    }
    if (t) m.miniaturas.emplace(c.hash, std::move(t));
  }

  std::set<model::Digest> mascaras;
  for (const auto& c : m.lienzo.capas)
    if (c.mascara) mascaras.insert(*c.mascara);
  std::erase_if(m.miniaturas_mascara, [&](const auto& e) { return !mascaras.contains(e.first); });
  for (const auto& hash : mascaras) {
    if (m.miniaturas_mascara.contains(hash)) continue;
    model::Imagen t;
    if (auto v = m.almacen.vista_mascara(hash)) {
      t = miniatura(*v);
    } else if (auto b = m.almacen.obtener(hash); b && b->size() == pixeles) {
      if (auto bv = platform::codecs::BufferView::over(*b, w, h, 1)) t = miniatura(*bv);
    }
    if (t) m.miniaturas_mascara.emplace(hash, std::move(t));
  }
}

}  // namespace morvex::compose
