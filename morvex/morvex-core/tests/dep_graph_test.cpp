/*
 * Exercises a dependency graph keyed by single characters. Setting a node's dependencies also
 * maintains the reverse edges, which the dirty cone follows from its seeds to whatever depends on
 * them. The topological order uses the forward edges and is absent when there is a cycle. Expected
 * sequences are exact, so they also fix how ties are broken.
 */
#include <gtest/gtest.h>

#include <array>

#include "dataflow/dep_graph_impl.hpp"

namespace morvex_core::dataflow {
namespace {

using G = DepGraph<char>;
using V = std::vector<char>;

V cono(const G& g, char semilla) {
  const std::array<char, 1> s{semilla};
  return g.dirty_cone(s);
}

TEST(DepGraph, EmptyGraph) {
  G g;
  // An empty order is a valid answer and differs from no order, which means a cycle.
  ASSERT_TRUE(g.topo_order());
  EXPECT_TRUE(g.topo_order()->empty());
  EXPECT_TRUE(cono(g, 'a').empty());
}

TEST(DepGraph, SetDepsDeduplicatesAndKeepsReverseEdges) {
  G g;
  g.set_deps('a', {'b', 'c', 'b'});
  EXPECT_EQ(g.deps().at('a'), (V{'b', 'c'}));
  EXPECT_EQ(g.dependents().at('b'), V{'a'});
  EXPECT_EQ(g.dependents().at('c'), V{'a'});
  // Only a becomes a node; b and c are known merely as names it depends on.
  EXPECT_EQ(g.nodes(), std::set<char>{'a'});

  // Replacing the dependencies leaves c with an empty entry.
  g.set_deps('a', {'b'});
  g.set_deps('a', {'d'});
  EXPECT_TRUE(g.dependents().at('b').empty());
  EXPECT_TRUE(g.dependents().at('c').empty());
  EXPECT_EQ(g.dependents().at('d'), V{'a'});

  // Inserting an existing node must not reset its dependencies.
  g.insert_node('a');
  EXPECT_EQ(g.deps().at('a'), V{'d'});
}

TEST(DepGraph, SetDepsReplacementKeepsOtherDependentsInOrder) {
  G g;
  g.set_deps('x', {'m'});
  g.set_deps('y', {'m'});
  g.set_deps('z', {'m'});
  g.set_deps('y', {});
  EXPECT_EQ(g.dependents().at('m'), (V{'x', 'z'}));
}

TEST(DepGraph, CyclesHaveNoOrder) {
  G mutuo;
  mutuo.set_deps('b', {'a'});
  mutuo.set_deps('a', {'b'});
  EXPECT_FALSE(mutuo.topo_order());
  // The walk comes back to a but leaves it out, since a seed is never part of its own cone.
  EXPECT_EQ(cono(mutuo, 'a'), V{'b'});

  G propio;
  propio.set_deps('a', {'a'});
  EXPECT_FALSE(propio.topo_order());
  EXPECT_TRUE(cono(propio, 'a').empty());

  // A node behind a cycle cannot be placed either.
  G detras;
  detras.set_deps('b', {'c'});
  detras.set_deps('c', {'b'});
  detras.set_deps('d', {'c'});
  detras.insert_node('a');
  EXPECT_FALSE(detras.topo_order());
}

TEST(DepGraph, DiamondConeEachOnce) {
  G g;
  g.insert_node('a');
  g.set_deps('b', {'a'});
  g.set_deps('c', {'a'});
  g.set_deps('d', {'b', 'c'});
  // d is reached through both b and c, yet appears once and after both.
  EXPECT_EQ(cono(g, 'a'), (V{'b', 'c', 'd'}));
  EXPECT_EQ(cono(g, 'c'), V{'d'});
  EXPECT_EQ(g.topo_order(), (V{'a', 'b', 'c', 'd'}));
}

TEST(DepGraph, TieBreakIsBatchByBatch) {
  G g;
  g.insert_node('c');
  g.set_deps('b', {'a'});
  g.insert_node('a');
  // a and c are ready at the start; b is released by a and queues behind c. Always taking the
  // smallest ready id would give a, b, c.
  EXPECT_EQ(g.topo_order(), (V{'a', 'c', 'b'}));

  // Ids released by one node come out sorted, after everything already ready.
  G h;
  h.insert_node('a');
  h.insert_node('b');
  h.set_deps('z', {'a'});
  h.set_deps('y', {'a'});
  h.set_deps('c', {'z'});
  EXPECT_EQ(h.topo_order(), (V{'a', 'b', 'y', 'z', 'c'}));
}

TEST(DepGraph, DependencyThatIsNotANode) {
  G g;
  g.set_deps('b', {'x'});
  g.insert_node('a');
  // x is not a node, so it must not count as pending, or b would never become ready. It still
  // works as a seed.
  EXPECT_EQ(g.topo_order(), (V{'a', 'b'}));
  EXPECT_EQ(cono(g, 'x'), V{'b'});
}

TEST(DepGraph, TopoWithinCountsOnlyInnerEdges) {
  G g;
  g.set_deps('b', {'a'});
  g.set_deps('c', {'b'});
  g.set_deps('a', {'c'});  // a cycle through all three
  EXPECT_FALSE(g.topo_order());
  // The edge from a to c leaves the subset and is ignored, which breaks the cycle.
  EXPECT_EQ(g.topo_within({'a', 'b'}), (V{'a', 'b'}));
  EXPECT_EQ(g.topo_within({}), V{});
}

TEST(DepGraph, ConeWithRepeatedSeeds) {
  G g;
  g.set_deps('b', {'a'});
  g.set_deps('c', {'b'});
  const std::array<char, 2> semillas{'a', 'a'};
  EXPECT_EQ(g.dirty_cone(semillas), (V{'b', 'c'}));
  const std::array<char, 2> dos{'b', 'a'};
  // b depends on the seed a but is a seed itself, so only c remains.
  EXPECT_EQ(g.dirty_cone(dos), V{'c'});
}

}  // namespace
}  // namespace morvex_core::dataflow
