/*
 * Instantiates the dependency graph for Id so its template members get compiled here.
 */
#include "dataflow/dep_graph_impl.hpp"

#include "morvex_core/tipos.hpp"

namespace morvex_core::dataflow {
template class DepGraph<Id>;
}  // namespace morvex_core::dataflow
