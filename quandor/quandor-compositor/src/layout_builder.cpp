#include "quandor_compositor/layout_builder.hpp"

namespace quandor_compositor::layout_builder {

bool has_layout_builder(const View& view) {
  std::vector<const View*> stack{&view};
  while (!stack.empty()) {
    const View* v = stack.back();
    stack.pop_back();
    if (v->rare && v->rare->layout_builder) return true;
    for (auto it = v->kids.rbegin(); it != v->kids.rend(); ++it) stack.push_back(&*it);
  }
  return false;
}

std::vector<Constraints> collect_builder_constraints(const std::vector<MountedNode>& mounted,
                                                     const quandor_layout::ComputedLayout& layout) {
  std::vector<Constraints> out;
  std::size_t skip_until = 0;  // end of the builder subtree being skipped
  for (std::size_t i = 0; i < mounted.size(); ++i) {
    const auto& n = mounted[i];
    if (i < skip_until || !n.has_layout_builder) continue;
    const auto r = layout.get(n.layout_id);
    out.push_back(r ? Constraints{r->w, r->h} : Constraints{});
    skip_until = std::max(skip_until, n.subtree_end);
  }
  return out;
}

View expand_rec(View view, const std::vector<Constraints>& constraints, std::size_t& cursor) {
  if (view.rare && view.rare->layout_builder) {
    auto builder = std::move(view.rare->layout_builder);
    const Constraints c = cursor < constraints.size() ? constraints[cursor] : Constraints{};
    ++cursor;
    std::vector<View> kids;
    kids.push_back((*builder)(c.width, c.height));
    view.kids = std::move(kids);
    return view;
  }
  for (auto& k : view.kids) k = expand_rec(std::move(k), constraints, cursor);
  return view;
}

}  // namespace quandor_compositor::layout_builder
