#pragma once
// A view taken through the stages a window's frame gives it: memo builders out, mount, layout at
// the given size, memo subtrees spliced from a registry kept across frames, as the runtime does.
#include <cstddef>
#include <utility>
#include <vector>

#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/memo.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_layout/layout.hpp"

namespace morvex::banco_bench {

struct Cuadro {
  quandor_compositor::Typesetter ts;
  quandor_layout::LayoutTree arbol;
  quandor_compositor::memo::MemoRegistry memos;
  std::size_t nodos = 0;

  // The frame's node count; the layout is dropped with the mounted list, as after painting.
  std::size_t operator()(quandor_compositor::View raiz, float w, float h) {
    namespace qc = quandor_compositor;
    std::vector<qc::memo::MemoRecord> registros;
    qc::memo::take_memo_builders(raiz, registros);
    arbol.clear();
    auto montado = qc::montaje::mount(arbol, std::move(raiz));
    auto r = arbol.compute_with_measure_reciclando(montado.root, w, h, qc::medicion::standard_measure(montado, ts),
                                                   std::nullopt);
    if (r && !registros.empty()) qc::memo::splice_memos(std::move(registros), montado, *r, memos, ts);
    nodos = montado.nodes.size();
    return nodos;
  }
};

}  // namespace morvex::banco_bench
