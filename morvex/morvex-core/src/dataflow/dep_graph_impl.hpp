/*
 * Keeps a dependency graph in both directions, from a node to what it needs and from a node to
 * what needs it. set_deps updates both maps together, because dirty_cone follows dependents_ while
 * topo_within counts through deps_ and releases nodes through dependents_.
 */
#pragma once
// Member definitions of DepGraph; included where an instantiation is made.
#include <algorithm>
#include <deque>

#include "morvex_core/dataflow/dep_graph.hpp"

namespace morvex_core::dataflow {

template <class T>
void DepGraph<T>::insert_node(const T& id) {
  nodes_.insert(id);
  // Inserting a known node again keeps the dependency list it already has.
  deps_.try_emplace(id);
}

template <class T>
void DepGraph<T>::set_deps(const T& id, std::vector<T> nuevas) {
  // Leave the old dependencies' lists first, or a dropped dependency would go on marking id as
  // dirty.
  if (auto viejas = deps_.find(id); viejas != deps_.end()) {
    for (const T& d : viejas->second) {
      if (auto it = dependents_.find(d); it != dependents_.end()) std::erase(it->second, id);
    }
  }
  std::vector<T> unicas;
  unicas.reserve(nuevas.size());
  for (T& d : nuevas) {
    // Repeats must go: topo_within counts every entry of this list, while dependents_ holds id
    // once per dependency, so a repeat would leave a count above zero and look like a cycle.
    if (std::find(unicas.begin(), unicas.end(), d) == unicas.end()) unicas.push_back(std::move(d));
  }
  for (const T& d : unicas) {
    auto& lista = dependents_[d];
    if (std::find(lista.begin(), lista.end(), id) == lista.end()) lista.push_back(id);
  }
  deps_.insert_or_assign(id, std::move(unicas));
  nodes_.insert(id);
}

template <class T>
std::vector<T> DepGraph<T>::dirty_cone(std::span<const T> seeds) const {
  std::set<T> visto;
  std::deque<T> cola;
  for (const T& s : seeds) {
    // Seeds count as seen from the start, so they stay out of the result even when one depends on
    // another.
    if (visto.insert(s).second) cola.push_back(s);
  }
  std::vector<T> cono;
  while (!cola.empty()) {
    T x = std::move(cola.front());
    cola.pop_front();
    auto it = dependents_.find(x);
    if (it == dependents_.end()) continue;
    for (const T& y : it->second) {
      if (visto.insert(y).second) {
        cono.push_back(y);
        cola.push_back(y);
      }
    }
  }
  return cono;
}

template <class T>
std::optional<std::vector<T>> DepGraph<T>::topo_within(const std::set<T>& subset) const {
  std::map<T, std::size_t> pendientes;
  for (const T& n : subset) {
    std::size_t c = 0;
    if (auto it = deps_.find(n); it != deps_.end()) {
      for (const T& d : it->second) c += subset.contains(d) ? 1 : 0;
    }
    pendientes.emplace(n, c);
  }
  // The set iterates in ascending order, so the initial ready list is already sorted.
  std::vector<T> listos;
  for (const auto& [n, c] : pendientes) {
    if (c == 0) listos.push_back(n);
  }
  std::vector<T> orden;
  orden.reserve(subset.size());
  std::vector<T> lote;
  for (std::size_t i = 0; i < listos.size(); ++i) {
    const T x = listos[i];
    orden.push_back(x);
    auto it = dependents_.find(x);
    if (it == dependents_.end()) continue;
    lote.clear();
    for (const T& y : it->second) {
      auto p = pendientes.find(y);
      if (p == pendientes.end()) continue;
      if (p->second > 0 && --p->second == 0) lote.push_back(y);
    }
    // Nodes released together are sorted, which makes the order independent of the order in which
    // dependents were registered.
    std::sort(lote.begin(), lote.end());
    listos.insert(listos.end(), lote.begin(), lote.end());
  }
  // Nodes on a cycle, or behind one, do not reach a zero count, so the order comes out short.
  if (orden.size() != subset.size()) return std::nullopt;
  return orden;
}

template <class T>
std::optional<std::vector<T>> DepGraph<T>::topo_order() const {
  return topo_within(nodes_);
}

}  // namespace morvex_core::dataflow
