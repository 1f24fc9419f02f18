// links: platform_svg
// dict: svg
// An SVG file is outside input: parsing must never crash, hang or grow without bound, and a
// tree it accepts must keep the promises its consumers rely on (the filter engine above all).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/svg.hpp"

namespace {

using namespace platform::svg;
namespace fl = platform::svg::filter;

// Aborts in every build, where assert would vanish under NDEBUG, so a broken promise reaches the
// fuzzer as a crash.
void require(bool ok) {
  if (!ok) std::abort();
}

// The strict comparisons also turn down a region of zero width or height.
bool usable(const fl::Region& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom) &&
         r.right > r.left && r.bottom > r.top;
}

// Only a Reference is looked up; other inputs pass. Since `earlier` holds just the results of
// preceding primitives, a reference to itself or to a later one aborts, which rules out cycles.
void check_input(const fl::Input& in, const std::vector<std::string>& earlier) {
  if (const auto* ref = std::get_if<fl::Reference>(&in)) {
    bool found = false;
    for (const auto& n : earlier) found = found || n == ref->name;
    require(found);
  }
}

void check_filter(const fl::Filter& f) {
  require(usable(f.rect));
  std::vector<std::string> earlier;
  for (const fl::Primitive& p : f.primitives) {
    require(usable(p.rect));
    require(!p.result.empty());
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          // The requires tests drop these checks at compile time for kinds without such a field.
          if constexpr (requires { k.input; }) check_input(k.input, earlier);
          if constexpr (requires { k.input2; }) check_input(k.input2, earlier);
          if constexpr (std::is_same_v<K, fl::Merge>)
            for (const auto& in : k.inputs) check_input(in, earlier);
          if constexpr (std::is_same_v<K, fl::ConvolveMatrix>) {
            require(k.columns > 0 && k.rows > 0);
            // Multiplied in 64 bits, so large dimensions cannot wrap round to a small kernel size.
            require(k.kernel.size() == std::uint64_t{k.columns} * k.rows);
            require(k.target_x < k.columns && k.target_y < k.rows);
            require(k.divisor != 0);
          }
        },
        p.kind);
    // Added after the visit, so a primitive's own name is not yet known while its inputs are
    // checked.
    earlier.push_back(p.result);
  }
}

// Offsets may repeat but not fall: 0, 0.5, 0.5, 1 passes, while 0.6, 0.4 aborts at the second
// stop. A NaN offset fails the comparison too.
void check_paint(const Paint& paint) {
  auto stops = [](const std::vector<Stop>& s) {
    require(s.size() >= 2);
    float last = 0;
    for (const Stop& st : s) {
      require(st.offset >= last && st.offset <= 1);
      last = st.offset;
    }
  };
  if (const auto* l = std::get_if<LinearGradient>(&paint)) stops(l->stops);
  if (const auto* r = std::get_if<RadialGradient>(&paint)) stops(r->stops), require(r->r > 0);
}

void check_group(const Group& g, std::size_t depth);

void check_children(const Group& g, std::size_t depth) {
  for (const Node& n : g.children) {
    if (const auto* p = std::get_if<Path>(&n)) {
      require(!p->data.empty() && p->data.is_finite());
      require(p->fill || p->stroke);
      if (p->fill) check_paint(p->fill->paint);
      if (p->stroke) {
        check_paint(p->stroke->paint);
        require(p->stroke->width > 0);
        // An empty list, meaning no dashes, passes as well.
        require(p->stroke->dasharray.size() % 2 == 0);
      }
    } else if (const auto* im = std::get_if<Image>(&n)) {
      require(im->data && !im->data->empty());
      require(!im->width || *im->width > 0);
      require(!im->height || *im->height > 0);
    } else if (const auto* t = std::get_if<Text>(&n)) {
      check_group(t->flattened, depth + 1);
    } else {
      check_group(std::get<Group>(n), depth + 1);
    }
  }
}

// A group without children is accepted only if it has filters, which can draw by themselves.
// Chained clip paths and masks are walked in a loop, so each link's root is checked at depth + 1
// however long the chain.
void check_group(const Group& g, std::size_t depth) {
  require(depth < 1000);
  require(!g.children.empty() || !g.filters.empty());
  for (const auto& f : g.filters) check_filter(*f);
  for (auto c = g.clip_path; c; c = c->clip_path) check_group(c->root, depth + 1);
  for (auto m = g.mask; m; m = m->mask) check_group(m->root, depth + 1);
  check_children(g, depth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto t = parse(std::span<const std::uint8_t>(data, size));
  if (!t) {
    require(!t.error().mensaje().empty());
    return 0;
  }
  require(t->width > 0 && t->height > 0 && t->width <= 30000 && t->height <= 30000);
  require(t->root.id.empty() && t->root.filters.empty() && t->root.opacity == 1);
  // Enters below check_group because a drawing with nothing in it is valid, and that function
  // would abort on a root without children or filters.
  check_children(t->root, 0);
  return 0;
}
