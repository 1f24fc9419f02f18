#pragma once
// A view taken through the stages a window's frame gives it, as the runtime's redraw does: memo
// builders out, retained mount, layout at the given size, memo subtrees spliced from a registry
// kept across frames.
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/memo.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/retenido.hpp"
#include "quandor_compositor/render/summary.hpp"
#include "quandor_layout/layout.hpp"

namespace morvex::banco_bench {

struct Cuadro {
  quandor_compositor::Typesetter ts;
  quandor_layout::LayoutTree arbol;
  quandor_compositor::memo::MemoRegistry memos;
  // What the window keeps from frame to frame: the retained engine nodes, and the last mounted
  // list and layout, which lend their storage.
  std::optional<quandor_compositor::retenido::RetainedLayout> retenido;
  std::optional<quandor_compositor::Mounted> previo;
  std::optional<quandor_layout::ComputedLayout> previo_layout;
  std::size_t nodos = 0;
  // The frame's summary of the mounted list, which the window's walks visit.
  quandor_compositor::MountedSummary resumen;
  // Seconds spent in each stage, summed over the calls: mount, layout, splice and summary.
  double t_montar = 0, t_layout = 0, t_empalmar = 0, t_resumen = 0;

  // The frame's node count.
  std::size_t operator()(quandor_compositor::View raiz, float w, float h) {
    namespace qc = quandor_compositor;
    using reloj = std::chrono::steady_clock;
    const auto desde = [](reloj::time_point t) { return std::chrono::duration<double>(reloj::now() - t).count(); };
    auto t = reloj::now();
    std::vector<qc::memo::MemoRecord> registros;
    qc::memo::take_memo_builders(raiz, registros);
    auto r = qc::retenido::mount_incremental_reciclando(arbol, std::move(raiz), std::exchange(retenido, std::nullopt),
                                                        std::exchange(previo, std::nullopt));
    retenido = std::move(r.retained);
    t_montar += desde(t);
    t = reloj::now();
    auto l = arbol.compute_with_measure_reciclando(r.mounted.root, w, h, qc::medicion::standard_measure(r.mounted, ts),
                                                   std::exchange(previo_layout, std::nullopt));
    t_layout += desde(t);
    if (!l) return 0;
    t = reloj::now();
    if (!registros.empty()) qc::memo::splice_memos(std::move(registros), r.mounted, *l, memos, ts);
    else r.mounted.memo_runs.clear();
    t_empalmar += desde(t);
    t = reloj::now();
    resumen = qc::summarize(r.mounted.nodes, r.mounted.memo_runs);
    t_resumen += desde(t);
    nodos = r.mounted.nodes.size();
    previo = std::move(r.mounted);
    previo_layout = std::move(*l);
    return nodos;
  }
};

}  // namespace morvex::banco_bench
