#pragma once
// A small dependency graph over copyable, totally ordered ids: which nodes depend on a
// changed one (dirty_cone) and an order in which every node comes after its sources
// (topo_order). Ready nodes are taken in ascending id order, batch by batch.
//
// The member definitions live in the library (dep_graph_impl.hpp) and are instantiated there
// for the layer id; other instantiations include that file themselves.
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace morvex_core::dataflow {

template <class T>
class DepGraph {
 public:
  // Adds `id` as a node; an existing dependency list is kept.
  void insert_node(const T& id);
  // Replaces the dependencies of `id` (duplicates dropped, first one kept) and makes it a
  // node. The dependencies themselves do not become nodes.
  void set_deps(const T& id, std::vector<T> deps);

  // Every id depending on a seed, directly or transitively, in breadth-first discovery order;
  // never a seed.
  std::vector<T> dirty_cone(std::span<const T> seeds) const;
  // Kahn's order of `subset`, counting only edges inside it; none on a cycle.
  std::optional<std::vector<T>> topo_within(const std::set<T>& subset) const;
  std::optional<std::vector<T>> topo_order() const;

  const std::set<T>& nodes() const noexcept { return nodes_; }
  const std::map<T, std::vector<T>>& deps() const noexcept { return deps_; }
  const std::map<T, std::vector<T>>& dependents() const noexcept { return dependents_; }

 private:
  std::set<T> nodes_;
  std::map<T, std::vector<T>> deps_;
  std::map<T, std::vector<T>> dependents_;
};

}  // namespace morvex_core::dataflow
