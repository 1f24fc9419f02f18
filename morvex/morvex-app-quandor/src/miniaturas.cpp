#include "miniaturas.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "trabajos.hpp"
#include "compose.hpp"
#include "platform/sys.hpp"
#include "quandor_ui/milestones.hpp"

namespace morvex::miniaturas {

namespace {

using morvex_tiles::AlmacenEnMemoria;

// A buffer whose tiles take more than this is made on the UI thread rather than copied for the
// worker (a large raster layer costs no more to thumbnail than a small one, and copying its
// tiles would).
constexpr std::uint64_t kBytesCopia = std::uint64_t{1} << 20;

trabajos::Cuenta& en_curso() {
  static trabajos::Cuenta c;
  return c;
}

std::atomic<std::uint64_t> siguiente_turno{1};

// The bytes the tiles of a tiled buffer hold (their boxes); none when it is not tiled.
std::optional<std::uint64_t> bytes_de_baldosas(const AlmacenEnMemoria& almacen, const model::Digest& hash) {
  const morvex_tiles::Mosaico* mo = almacen.mosaico(hash);
  if (!mo) return std::nullopt;
  std::uint64_t n = 0;
  // The tiles outside the mosaic's box are clear and hold no bytes. The few digests a shape's
  // box repeats (its clear tiles, one for each length) are looked up once: the last ones met are
  // remembered with their sizes.
  std::array<std::pair<const model::Digest*, std::uint64_t>, 4> vistos{};
  std::size_t siguiente = 0;
  bool leidas = true;
  mo->en_caja([&](std::size_t, const model::Digest& t) {
    if (!leidas) return;
    const auto it = std::find_if(vistos.begin(), vistos.end(), [&](const auto& v) { return v.first && *v.first == t; });
    if (it != vistos.end()) {
      n += it->second;
      return;
    }
    const auto c = almacen.baldosas().caja(t);
    if (!c) {
      leidas = false;
      return;
    }
    vistos[siguiente++ % vistos.size()] = {&t, c->bytes.size()};
    n += c->bytes.size();
  });
  if (!leidas) return std::nullopt;
  return n;
}

struct Encargo {
  model::Digest hash;
  bool mascara = false;
};

model::msg::ResultadoMiniaturas trabajar(const AlmacenEnMemoria& almacen, const std::vector<Encargo>& encargos,
                                         std::uint32_t ancho, std::uint32_t alto) {
  std::vector<model::Imagen> hechas(encargos.size());
  std::atomic<std::size_t> siguiente{0};
  const auto hacer = [&] {
    for (std::size_t k; (k = siguiente.fetch_add(1)) < encargos.size();) {
      const Encargo& e = encargos[k];
      hechas[k] = e.mascara ? compose::miniatura_de_mascara(almacen, e.hash, ancho, alto)
                            : compose::miniatura_de_contenido(almacen, e.hash, ancho, alto);
    }
  };
  // Half the machine: the window and the regeneration keep the rest.
  const unsigned hilos = std::clamp(platform::sys::usable_cores() / 2, 1u, 4u);
  {
    std::vector<std::jthread> ayudantes;
    try {
      for (unsigned i = 1; i < hilos && i * 16 < encargos.size(); ++i) ayudantes.emplace_back(hacer);
    } catch (const std::system_error&) {
      // Fewer threads: this one makes the rest.
    }
    hacer();
  }
  model::msg::ResultadoMiniaturas r{ancho, alto, {}, {}};
  for (std::size_t k = 0; k < encargos.size(); ++k)
    if (hechas[k]) (encargos[k].mascara ? r.miniaturas_mascara : r.miniaturas).emplace(encargos[k].hash, hechas[k]);
  return r;
}

// What is missing, from the top of the stack down as the layers panel lists it.
std::vector<Encargo> faltantes(const morvex_core::Lienzo& lienzo, const model::Miniaturas& miniaturas,
                               const model::Miniaturas& miniaturas_mascara) {
  std::vector<Encargo> faltan;
  model::HashesPendientes vistos;
  for (auto it = lienzo.capas.rbegin(); it != lienzo.capas.rend(); ++it) {
    if (!miniaturas.contains(it->hash) && vistos.insert(it->hash).second) faltan.push_back({it->hash, false});
    if (it->mascara && !miniaturas_mascara.contains(*it->mascara) && vistos.insert(*it->mascara).second)
      faltan.push_back({*it->mascara, true});
  }
  return faltan;
}

}  // namespace

void adelantar(const morvex_core::Lienzo& lienzo, const AlmacenEnMemoria& almacen, model::Miniaturas& miniaturas,
               model::Miniaturas& miniaturas_mascara) {
  const std::vector<Encargo> faltan = faltantes(lienzo, miniaturas, miniaturas_mascara);
  // Those `sincronizar` hands to its worker: past the share, tiled and cheap to copy.
  model::HashesPendientes del_trabajador;
  if (faltan.size() > kEnElHilo)
    for (std::size_t k = kEnElHilo; k < faltan.size(); ++k)
      if (const auto bytes = bytes_de_baldosas(almacen, faltan[k].hash); bytes && *bytes <= kBytesCopia)
        del_trabajador.insert(faltan[k].hash);
  compose::sincronizar_miniaturas(lienzo, almacen, miniaturas, miniaturas_mascara, &del_trabajador);
}

bool sincronizar(model::Model& m, const quandor_ui::Handle& h, std::size_t en_el_hilo) {
  if (h.kind() == quandor_ui::Handle::Kind::Inert || m.miniaturas_en_curso) {
    compose::sincronizar_thumbs(m);
    return false;
  }
  const std::vector<Encargo> faltan = faltantes(m.lienzo, m.miniaturas, m.miniaturas_mascara);
  if (faltan.size() <= en_el_hilo) {
    compose::sincronizar_thumbs(m);
    return false;
  }
  // The worker's: past the share, tiled, and cheap to copy.
  AlmacenEnMemoria copia;
  std::vector<Encargo> encargos;
  model::HashesPendientes pendientes;
  for (std::size_t k = en_el_hilo; k < faltan.size(); ++k) {
    const auto bytes = bytes_de_baldosas(m.almacen, faltan[k].hash);
    if (!bytes || *bytes > kBytesCopia || !copia.adoptar(m.almacen, faltan[k].hash)) continue;
    encargos.push_back(faltan[k]);
    pendientes.insert(faltan[k].hash);
  }
  if (encargos.empty()) {
    compose::sincronizar_thumbs(m);
    return false;
  }
  const std::uint64_t turno = siguiente_turno.fetch_add(1);
  m.miniaturas_en_curso = model::Model::MiniaturasEnCurso{turno, m.lienzo.ancho, m.lienzo.alto, std::move(pendientes)};
  // The share and whatever the worker cannot take, here.
  compose::sincronizar_thumbs(m);
  h.spawn([turno, almacen = std::move(copia), encargos = std::move(encargos), ancho = m.lienzo.ancho,
           alto = m.lienzo.alto, vivo = en_curso().turno()]() -> quandor_ui::Msg {
    // Below the UI thread, as the regeneration's worker.
    (void)setpriority(PRIO_PROCESS, 0, 10);
    auto r = std::make_shared<const model::msg::ResultadoMiniaturas>(trabajar(almacen, encargos, ancho, alto));
    return model::Msg(model::msg::MiniaturasListas{turno, std::move(r)});
  });
  return true;
}

model::Model recibir(model::Model&& m, model::msg::MiniaturasListas&& r) {
  if (!r.resultado) return std::move(m);
  quandor_ui::eventloop::timing_hito("miniaturas:listas");
  if (m.miniaturas_en_curso && m.miniaturas_en_curso->turno == r.turno) m.miniaturas_en_curso.reset();
  const model::msg::ResultadoMiniaturas& res = *r.resultado;
  // A thumbnail is made from the buffer's tiles, cut for the canvas's size: good for that size,
  // in the active document and in a stowed one (the document may have been left meanwhile).
  const auto tomar = [&](const morvex_core::Lienzo& l, model::Miniaturas& miniaturas, model::Miniaturas& mascaras_) {
    if (res.ancho != l.ancho || res.alto != l.alto) return;
    model::HashesPendientes contenidos, mascaras;
    for (const auto& c : l.capas) {
      contenidos.insert(c.hash);
      if (c.mascara) mascaras.insert(*c.mascara);
    }
    for (const auto& [hash, img] : res.miniaturas)
      if (contenidos.contains(hash)) miniaturas.try_emplace(hash, img);
    for (const auto& [hash, img] : res.miniaturas_mascara)
      if (mascaras.contains(hash)) mascaras_.try_emplace(hash, img);
  };
  tomar(m.lienzo, m.miniaturas, m.miniaturas_mascara);
  for (auto& d : m.docs)
    if (d.estado && d.estado->mostrado)
      tomar(d.estado->mostrado->lienzo, d.estado->mostrado->miniaturas, d.estado->mostrado->miniaturas_mascara);
  // Whatever the worker could not make (and what changed meanwhile) is made here, as always.
  if (!m.miniaturas_en_curso) compose::sincronizar_thumbs(m);
  return std::move(m);
}

void esperar() { en_curso().esperar(); }

}  // namespace morvex::miniaturas
