// A minimal grid: px, %, fr and auto tracks, gaps, line placement (numbers, negative numbers,
// spans) and sparse row-major auto-placement; implicit tracks are auto. Items stretch in
// both axes unless their size is fixed; align-self moves them in the row axis. Named areas
// and lines, subgrid, dense and column flow are refused before layout starts.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "engine.hpp"

namespace platform::layout::detail {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Span {
  int start = -1;  // track index; -1 while automatic
  int span = 1;
};

Span resolve_lines(const GridPlacement& p, int explicit_tracks) {
  auto line_index = [&](const GridLine& l) -> int {
    if (l.value > 0) return l.value - 1;
    if (l.value < 0) return std::max(0, explicit_tracks + 1 + l.value);
    return -1;  // line 0 is invalid: automatic
  };
  Span r;
  const bool s_line = p.start.kind == GridLine::Kind::line && p.start.value != 0;
  const bool e_line = p.end.kind == GridLine::Kind::line && p.end.value != 0;
  const int s_span = p.start.kind == GridLine::Kind::span ? std::max(1, p.start.value) : 0;
  const int e_span = p.end.kind == GridLine::Kind::span ? std::max(1, p.end.value) : 0;
  if (s_line && e_line) {
    int a = line_index(p.start), b = line_index(p.end);
    if (b < a) std::swap(a, b);
    if (a == b) b = a + 1;
    r = {a, b - a};
  } else if (s_line) {
    r = {line_index(p.start), e_span ? e_span : 1};
  } else if (e_line) {
    const int span = s_span ? s_span : 1;
    const int b = line_index(p.end);
    r = {std::max(0, b - span), std::min(span, std::max(1, b))};
  } else {
    r = {-1, s_span ? s_span : (e_span ? e_span : 1)};
  }
  r.span = std::clamp(r.span, 1, 1000);
  r.start = std::min(r.start, 10000);
  return r;
}

struct GItem {
  std::uint32_t slot;
  BoxModel b;
  StyleSizes ss;
  OptSize base;  // what its percentages resolve against: its grid area, once that is known
  Span col, row;
  float min_w = 0, max_w = 0;  // content contributions (outer)
  float floor_w = 0;           // minimum contribution (outer): what an auto minimum gets
  float floor_w_no_auto = 0;   // the same with the automatic minimum size zero
  // Its margins while its contributions are found: a percentage of columns not yet sized
  // (a cyclic one) counts as zero there.
  float contrib_m_h = 0, contrib_m_v = 0;
  // Percentage sizes that did not resolve for its contributions (cyclic ones).
  bool cyclic_width = false, cyclic_height = false, cyclic_min_height = false, cyclic_max_height = false;
  float first_min_w = 0, first_max_w = 0, first_floor_w = 0;  // its contributions before the rows
  // A stretched ratio item's content min-content width (outer) not capped by its maximum
  // height carried over (none: negative).
  float uncapped_min_w = -1.f;
  // The minimum contribution it gives a flexible track, where it differs (none: negative).
  float fr_floor_w = -1.f;
  // The width it was laid out at in the grid's first pass, when its contributions changed
  // after it (none: negative).
  float first_pass_w = -1.f;
};

struct Track {
  TrackSize size;
  bool sized = false;  // some single-track item gave it a size
  float base = 0.f;
  float limit = 0.f;
  float pos = 0.f;
};

class Occupancy {
 public:
  explicit Occupancy(int cols) : cols_(cols) {}
  bool free(int r, int c, int rs, int cs) const {
    if (c + cs > cols_) return false;
    for (int y = r; y < r + rs; ++y)
      for (int x = c; x < c + cs; ++x)
        if (y < static_cast<int>(cells_.size()) && cells_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) return false;
    return true;
  }
  // Implicit columns added at the end.
  void widen(int cols) {
    if (cols <= cols_) return;
    cols_ = cols;
    for (auto& row : cells_) row.resize(static_cast<std::size_t>(cols_), false);
  }
  int cols() const { return cols_; }
  void take(int r, int c, int rs, int cs) {
    while (static_cast<int>(cells_.size()) < r + rs) cells_.emplace_back(static_cast<std::size_t>(cols_), false);
    for (int y = r; y < r + rs; ++y)
      for (int x = c; x < std::min(cols_, c + cs); ++x) cells_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = true;
  }
 private:
  int cols_;
  std::vector<std::vector<bool>> cells_;
};

void place_items(std::vector<GItem>& items, int& cols, int& rows) {
  for (const GItem& it : items) {
    if (it.col.start >= 0) cols = std::max(cols, it.col.start + it.col.span);
    else cols = std::max(cols, it.col.span);
  }
  cols = std::max(cols, 1);
  Occupancy occ(cols);
  // 1. Items with a definite row and column.
  for (GItem& it : items)
    if (it.col.start >= 0 && it.row.start >= 0) occ.take(it.row.start, it.col.start, it.row.span, it.col.span);
  // 2. Items locked to a row: the first free column, past earlier ones of this step.
  std::vector<int> row_cursor;
  for (GItem& it : items) {
    if (it.row.start < 0 || it.col.start >= 0) continue;
    if (static_cast<int>(row_cursor.size()) <= it.row.start) row_cursor.resize(static_cast<std::size_t>(it.row.start) + 1, 0);
    int c = row_cursor[static_cast<std::size_t>(it.row.start)];
    // Past the last column, the grid grows implicit columns for it (as many as lines can
    // reach; beyond that it overlaps at the start rather than grow without bound).
    constexpr int kMaxColumns = 11000;
    for (;;) {
      if (c + it.col.span > std::max(kMaxColumns, occ.cols())) {
        c = 0;
        break;
      }
      occ.widen(c + it.col.span);
      if (occ.free(it.row.start, c, it.row.span, it.col.span)) break;
      ++c;
    }
    it.col.start = c;
    occ.take(it.row.start, c, it.row.span, it.col.span);
    row_cursor[static_cast<std::size_t>(it.row.start)] = c + it.col.span;
  }
  cols = occ.cols();
  // 3. The rest, with the auto-placement cursor, row by row.
  int cr = 0, cc = 0;
  for (GItem& it : items) {
    if (it.row.start >= 0) continue;
    if (it.col.start >= 0) {
      if (it.col.start < cc) ++cr;
      cc = it.col.start;
      while (!occ.free(cr, cc, it.row.span, it.col.span)) ++cr;
    } else {
      for (;;) {
        if (cc + it.col.span > cols) { cc = 0; ++cr; continue; }
        if (occ.free(cr, cc, it.row.span, it.col.span)) break;
        ++cc;
      }
      it.col.start = cc;
    }
    it.row.start = cr;
    occ.take(cr, it.col.start, it.row.span, it.col.span);
    cc = it.col.start + it.col.span;
  }
  for (const GItem& it : items) rows = std::max(rows, it.row.start + it.row.span);
}

enum class Sizing { definite, min_content, max_content };

// An item's outer sizes in one axis: its minimum contribution (what an auto minimum gets),
// its min-content and its max-content contribution.
struct Contribution {
  float minimum, min_content, max_content;
  // The minimum contribution where the automatic minimum size is zero, as it is for an item
  // spanning several tracks one of which is flexible.
  float minimum_without_auto;
  // The minimum contribution a single-track item gives the flexible track it is in.
  float flex_minimum;
};

// One axis of a grid as its track sizing reads it: which axis, its room (none: not definite),
// the constraint it is sized under and the gap between its tracks.
struct TrackAxis {
  bool columns;
  OptF inner;
  Sizing sizing;
  float gap;
  const Span& span_of(const GItem& it) const { return columns ? it.col : it.row; }
};

bool intrinsic(const Track& tr) {
  return tr.size.kind == TrackSize::Kind::automatic || tr.size.kind == TrackSize::Kind::fr;
}
float used(std::span<const Track> tracks, float gaps) {
  float u = gaps;
  for (const Track& tr : tracks) u += tr.base;
  return u;
}

// Fixed tracks take their size; a percentage of no definite room acts as automatic.
void initialise_tracks(std::span<Track> tracks, OptF inner) {
  for (Track& tr : tracks) {
    tr.base = 0.f;
    tr.limit = 0.f;
    tr.sized = false;
    switch (tr.size.kind) {
      case TrackSize::Kind::px: tr.base = tr.limit = nonneg(tr.size.value); break;
      case TrackSize::Kind::percent:
        if (inner) tr.base = tr.limit = nonneg(*inner * finite_or(tr.size.value, 0.f) / 100.f);
        else tr.size = TrackSize::autom();
        break;
      default: break;
    }
  }
}

// Intrinsic tracks sized by their single-track items.
template <typename ContributionFn>
void size_single_track_items(const TrackAxis& axis, std::span<Track> tracks, std::span<const GItem> items,
                             ContributionFn& contribution) {
  for (const GItem& it : items) {
    const Span& sp = axis.span_of(it);
    if (sp.span != 1) continue;
    Track& tr = tracks[static_cast<std::size_t>(sp.start)];
    if (!intrinsic(tr)) continue;
    const Contribution c = contribution(it);
    // (A flexible track's items are sized with the other items crossing flexible tracks.)
    if (tr.size.kind != TrackSize::Kind::fr) tr.base = std::max(tr.base, c.minimum);
    tr.limit = std::max(tr.limit, tr.size.kind == TrackSize::Kind::fr ? c.minimum : c.max_content);
    tr.sized = true;
  }
}

enum class Step { minimums, max_content_minimums, min_content_maximums, max_content_maximums };

// What the steps of the spanning items keep per track: the growth limits (infinite: none
// yet) and what one step plans for each track before it applies it.
struct GrowthPlan {
  explicit GrowthPlan(std::size_t n) : limit(n), growable(n, false), touched(n), planned(n), incurred(n) {}
  std::vector<float> limit;
  std::vector<bool> growable;  // limits that went from infinite to finite in the last step
  std::vector<bool> touched;
  std::vector<float> planned, incurred;
};

// What one spanning item asks of the auto tracks it crosses in a step.
template <typename ContributionFn>
void plan_item(const TrackAxis& axis, std::span<const Track> tracks, const GItem& it, Step step, bool limits,
               ContributionFn& contribution, GrowthPlan& plan) {
  std::vector<float>& limit = plan.limit;
  std::vector<float>& incurred = plan.incurred;
  const Span& sp = axis.span_of(it);
  const Contribution c = contribution(it);
  // (Chromium grows the base sizes by the minimum contributions under every constraint.)
  const float want = step == Step::minimums ? c.minimum
                     : step == Step::min_content_maximums ? c.min_content
                                                          : c.max_content;
  float have = axis.gap * static_cast<float>(sp.span - 1);
  std::vector<std::size_t> affected;
  for (int i = sp.start; i < sp.start + sp.span; ++i) {
    const auto u = static_cast<std::size_t>(i);
    have += limits && limit[u] != kInf ? limit[u] : tracks[u].base;
    if (tracks[u].size.kind == TrackSize::Kind::automatic) affected.push_back(u);
  }
  if (affected.empty()) return;
  for (std::size_t u : affected) {
    plan.touched[u] = true;
    incurred[u] = 0.f;
  }
  float space = want - have;
  if (!(space > 0.f)) return;
  auto size_of = [&](std::size_t u) { return limits && limit[u] != kInf ? limit[u] : tracks[u].base; };
  auto cap_of = [&](std::size_t u) {
    if (!limits) return limit[u];
    return step == Step::max_content_maximums && plan.growable[u] ? kInf : limit[u];
  };
  std::vector<std::size_t> open = affected;
  while (space > 1e-4f && !open.empty()) {
    const float share = space / static_cast<float>(open.size());
    std::vector<std::size_t> still;
    for (std::size_t u : open) {
      const float room = cap_of(u) - size_of(u) - incurred[u];
      const float add = std::max(0.f, std::min(share, room));
      incurred[u] += add;
      space -= add;
      if (room > share) still.push_back(u);
    }
    open.swap(still);
  }
  // Past every limit the auto tracks share what is left.
  if (space > 1e-4f)
    for (std::size_t u : affected) incurred[u] += space / static_cast<float>(affected.size());
  for (std::size_t u : affected) plan.planned[u] = std::max(plan.planned[u], incurred[u]);
}

// One step of a group of spanning items, all of one span.
template <typename ContributionFn>
void grow(const TrackAxis& axis, std::span<Track> tracks, std::span<const GItem* const> group, Step step,
          ContributionFn& contribution, GrowthPlan& plan) {
  const bool limits = step == Step::min_content_maximums || step == Step::max_content_maximums;
  std::fill(plan.planned.begin(), plan.planned.end(), 0.f);
  std::fill(plan.touched.begin(), plan.touched.end(), false);
  for (const GItem* it : group) plan_item(axis, tracks, *it, step, limits, contribution, plan);
  for (std::size_t u = 0; u < tracks.size(); ++u) {
    if (!plan.touched[u]) continue;
    if (!limits) {
      tracks[u].base += plan.planned[u];
    } else if (plan.limit[u] == kInf) {
      plan.limit[u] = tracks[u].base + plan.planned[u];
      plan.growable[u] = step == Step::min_content_maximums;
    } else {
      plan.limit[u] += plan.planned[u];
      if (step == Step::min_content_maximums) plan.growable[u] = false;
    }
  }
}

// Items spanning several tracks and no flexible one, fewest tracks first: each step grows
// the auto tracks they cross by what the item still needs, shared equally and up to the
// tracks' limits first, and a track takes the largest of its items' demands. An auto track
// no single-track item sized has no growth limit before them (infinite); after them, one
// still without takes its base.
template <typename ContributionFn>
void size_spanning_items(const TrackAxis& axis, std::span<Track> tracks, std::span<const GItem> items,
                         ContributionFn& contribution, GrowthPlan& plan) {
  const std::size_t n = tracks.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Track& tr = tracks[i];
    plan.limit[i] = tr.size.kind == TrackSize::Kind::automatic && !tr.sized ? kInf : tr.limit;
  }
  std::vector<const GItem*> spanning;
  for (const GItem& it : items) {
    const Span& sp = axis.span_of(it);
    if (sp.span == 1) continue;
    bool fr = false;
    for (int i = sp.start; i < sp.start + sp.span; ++i) fr |= tracks[static_cast<std::size_t>(i)].size.kind == TrackSize::Kind::fr;
    if (!fr) spanning.push_back(&it);
  }
  std::stable_sort(spanning.begin(), spanning.end(),
                   [&](const GItem* a, const GItem* b) { return axis.span_of(*a).span < axis.span_of(*b).span; });
  const std::span<const GItem* const> all(spanning);
  for (std::size_t a = 0; a < spanning.size();) {
    std::size_t b = a;
    while (b < spanning.size() && axis.span_of(*spanning[b]).span == axis.span_of(*spanning[a]).span) ++b;
    const auto group = all.subspan(a, b - a);
    std::fill(plan.growable.begin(), plan.growable.end(), false);
    grow(axis, tracks, group, Step::minimums, contribution, plan);
    if (axis.sizing == Sizing::max_content) grow(axis, tracks, group, Step::max_content_minimums, contribution, plan);
    for (std::size_t u = 0; u < n; ++u)
      if (plan.limit[u] < tracks[u].base) plan.limit[u] = tracks[u].base;
    grow(axis, tracks, group, Step::min_content_maximums, contribution, plan);
    grow(axis, tracks, group, Step::max_content_maximums, contribution, plan);
    a = b;
  }
  for (std::size_t u = 0; u < n; ++u) tracks[u].limit = plan.limit[u] == kInf ? tracks[u].base : plan.limit[u];
}

// Items crossing flexible tracks, all together whatever their spans: each gives what its
// minimum contribution exceeds the tracks it crosses to the flexible ones among them, in
// proportion to their flex factors, and a track grows by the largest of its items' shares.
// (Spanning several tracks one of which is flexible, its automatic minimum size is zero.)
template <typename ContributionFn>
void size_items_crossing_flexible_tracks(const TrackAxis& axis, std::span<Track> tracks, std::span<const GItem> items,
                                         ContributionFn& contribution, std::vector<float>& planned) {
  std::fill(planned.begin(), planned.end(), 0.f);
  bool any = false;
  for (const GItem& it : items) {
    const Span& sp = axis.span_of(it);
    float sum = axis.gap * static_cast<float>(sp.span - 1);
    float flex = 0.f;
    int flexible = 0;
    for (int i = sp.start; i < sp.start + sp.span; ++i) {
      const Track& tr = tracks[static_cast<std::size_t>(i)];
      sum += tr.base;
      if (tr.size.kind == TrackSize::Kind::fr) {
        flex += nonneg(tr.size.value);
        ++flexible;
      }
    }
    if (!flexible) continue;
    const Contribution c = contribution(it);
    const float extra = (sp.span == 1 ? c.flex_minimum : c.minimum_without_auto) - sum;
    if (!(extra > 0.f)) continue;
    any = true;
    for (int i = sp.start; i < sp.start + sp.span; ++i) {
      const auto u = static_cast<std::size_t>(i);
      if (tracks[u].size.kind != TrackSize::Kind::fr) continue;
      const float share = flex > 0.f ? extra * nonneg(tracks[u].size.value) / flex : extra / static_cast<float>(flexible);
      planned[u] = std::max(planned[u], share);
    }
  }
  if (any)
    for (std::size_t u = 0; u < tracks.size(); ++u) tracks[u].base += planned[u];
}

// Maximise: auto tracks toward their maximum.
void maximise_tracks(const TrackAxis& axis, std::span<Track> tracks, float gaps) {
  if (axis.sizing == Sizing::max_content) {
    for (Track& tr : tracks) if (tr.size.kind == TrackSize::Kind::automatic) tr.base = tr.limit;
    return;
  }
  if (axis.sizing != Sizing::definite || !axis.inner) return;
  float free = *axis.inner - used(tracks, gaps);
  for (int guard = 0; free > 1e-4f && guard < 64; ++guard) {
    std::vector<Track*> open;
    for (Track& tr : tracks) if (tr.size.kind == TrackSize::Kind::automatic && tr.base < tr.limit) open.push_back(&tr);
    if (open.empty()) break;
    const float share = free / static_cast<float>(open.size());
    for (Track* tr : open) {
      const float add = std::min(share, tr->limit - tr->base);
      tr->base += add;
      free -= add;
    }
  }
}

// The fr that shares `room` among the flexible ones of `tracks`, found again without a
// flexible one whose base exceeds its share (counted then at its base; `inflexible` is room
// to mark them).
float find_fr(std::span<const Track> tracks, float room, std::vector<bool>& inflexible) {
  const std::size_t count = tracks.size();
  inflexible.assign(count, false);
  float fr = 0.f;
  for (int guard = 0; guard < 64; ++guard) {
    float left = room, flex = 0.f;
    for (std::size_t i = 0; i < count; ++i) {
      const Track& tr = tracks[i];
      if (tr.size.kind == TrackSize::Kind::fr && !inflexible[i]) flex += nonneg(tr.size.value);
      else left -= tr.base;
    }
    fr = std::max(0.f, left) / std::max(1.f, flex);
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
      const Track& tr = tracks[i];
      if (tr.size.kind == TrackSize::Kind::fr && !inflexible[i] && tr.base > fr * nonneg(tr.size.value)) {
        inflexible[i] = true;
        changed = true;
      }
    }
    if (!changed) break;
  }
  return fr;
}

// Without a definite room to share: the largest fr the flexible tracks' bases, or an item
// crossing them (its max-content contribution fitted into the tracks it crosses), ask.
template <typename ContributionFn>
float fr_from_items(const TrackAxis& axis, std::span<const Track> tracks, std::span<const GItem> items,
                    ContributionFn& contribution) {
  float fr = 0.f;
  std::vector<bool> inflexible;
  for (const Track& tr : tracks)
    if (tr.size.kind == TrackSize::Kind::fr && nonneg(tr.size.value) > 0.f)
      fr = std::max(fr, tr.base / std::max(1.f, nonneg(tr.size.value)));
  for (const GItem& it : items) {
    const Span& sp = axis.span_of(it);
    bool crosses = false;
    for (int i = sp.start; i < sp.start + sp.span; ++i) {
      const Track& tr = tracks[static_cast<std::size_t>(i)];
      crosses |= tr.size.kind == TrackSize::Kind::fr && nonneg(tr.size.value) > 0.f;
    }
    if (!crosses) continue;
    const float want = contribution(it).max_content;
    fr = std::max(fr, find_fr(tracks.subspan(static_cast<std::size_t>(sp.start), static_cast<std::size_t>(sp.span)),
                              want - axis.gap * static_cast<float>(sp.span - 1), inflexible));
  }
  return fr;
}

// Flexible tracks. Found from their items (no definite room to share), they are held down
// to 1/64 px, as Chromium lays them out: sized again against the height they give, a
// track whose base its items raised may then exceed its share and be inflexible there.
template <typename ContributionFn>
void expand_flexible_tracks(const TrackAxis& axis, std::span<Track> tracks, std::span<const GItem> items,
                            ContributionFn& contribution, float gaps) {
  float flex_sum = 0.f;
  for (const Track& tr : tracks) if (tr.size.kind == TrackSize::Kind::fr) flex_sum += nonneg(tr.size.value);
  if (!(flex_sum > 0.f) || axis.sizing == Sizing::min_content) return;
  const bool from_items = !(axis.sizing == Sizing::definite && axis.inner);
  std::vector<bool> inflexible;
  const float fr =
      from_items ? fr_from_items(axis, tracks, items, contribution) : find_fr(tracks, *axis.inner - gaps, inflexible);
  for (Track& tr : tracks)
    if (tr.size.kind == TrackSize::Kind::fr) {
      float share = fr * nonneg(tr.size.value);
      if (from_items) share = std::floor(share * 64.f) / 64.f;
      tr.base = std::max(tr.base, share);
    }
}

// Stretch the auto tracks over what is left (flexible factors summing below 1 leave some).
void stretch_auto_tracks(std::span<Track> tracks, float inner, float gaps) {
  std::size_t autos = 0;
  for (const Track& tr : tracks) autos += tr.size.kind == TrackSize::Kind::automatic;
  const float free = inner - used(tracks, gaps);
  if (autos && free > 0.f)
    for (Track& tr : tracks) if (tr.size.kind == TrackSize::Kind::automatic) tr.base += free / static_cast<float>(autos);
}

// Sizes one axis's tracks from single-track contributions (spanning items spread their
// excess over the auto tracks they cross), then the free space: auto tracks grow to their
// maximum, fr tracks share what is left, and remaining space stretches the auto tracks.
template <typename ContributionFn>
void size_tracks(std::vector<Track>& tracks, std::span<const GItem> items, bool columns, OptF inner,
                 Sizing sizing, float gap, ContributionFn contribution, bool stretch_auto = true) {
  const TrackAxis axis{columns, inner, sizing, gap};
  GrowthPlan plan(tracks.size());
  initialise_tracks(tracks, inner);
  size_single_track_items(axis, tracks, items, contribution);
  size_spanning_items(axis, tracks, items, contribution, plan);
  size_items_crossing_flexible_tracks(axis, tracks, items, contribution, plan.planned);
  for (Track& tr : tracks) tr.limit = std::max(tr.limit, tr.base);
  const float gaps = tracks.empty() ? 0.f : gap * static_cast<float>(tracks.size() - 1);
  maximise_tracks(axis, tracks, gaps);
  expand_flexible_tracks(axis, tracks, items, contribution, gaps);
  if (sizing == Sizing::definite && inner && stretch_auto) stretch_auto_tracks(tracks, *inner, gaps);
  float pos = 0.f;
  for (Track& tr : tracks) {
    tr.pos = pos;
    pos += tr.base + gap;
  }
}

float track_sum(const std::vector<Track>& tracks, float gap) {
  float u = tracks.empty() ? 0.f : gap * static_cast<float>(tracks.size() - 1);
  for (const Track& tr : tracks) u += tr.base;
  return u;
}

// justify-content and align-content of a grid: the tracks as a whole moved, or spread, in
// the free space the grid's size leaves them. Without a value (normal) or with stretch, the
// auto tracks have taken the free space while they were sized.
void align_tracks(std::vector<Track>& tracks, float size, float gap, std::optional<AlignContent> how) {
  const float free = size - track_sum(tracks, gap);
  float start = 0.f, between = 0.f;
  if (how && !tracks.empty()) {
    switch (*how) {
      case AlignContent::start: case AlignContent::flex_start: case AlignContent::stretch: break;
      case AlignContent::end: case AlignContent::flex_end: start = free; break;
      case AlignContent::center: start = free / 2.f; break;
      // Distributed alignment falls back to a safe centring: overflowing, it starts.
      case AlignContent::space_between:
        distributed_alignment(Distribution::space_between, free, tracks.size(), 0.f, start, between);
        break;
      case AlignContent::space_around:
        distributed_alignment(Distribution::space_around, free, tracks.size(), 0.f, start, between);
        break;
      case AlignContent::space_evenly:
        distributed_alignment(Distribution::space_evenly, free, tracks.size(), 0.f, start, between);
        break;
    }
  }
  float pos = start;
  for (Track& tr : tracks) {
    tr.pos = pos;
    pos += tr.base + gap + between;
  }
}

std::optional<AlignContent> content_alignment(std::optional<JustifyContent> j) {
  if (!j) return std::nullopt;
  switch (*j) {
    case JustifyContent::start: return AlignContent::start;
    case JustifyContent::end: return AlignContent::end;
    case JustifyContent::flex_start: return AlignContent::flex_start;
    case JustifyContent::flex_end: return AlignContent::flex_end;
    case JustifyContent::center: return AlignContent::center;
    case JustifyContent::space_between: return AlignContent::space_between;
    case JustifyContent::space_around: return AlignContent::space_around;
    case JustifyContent::space_evenly: return AlignContent::space_evenly;
  }
  return std::nullopt;
}

bool stretches(std::optional<AlignContent> how) { return !how || *how == AlignContent::stretch; }

bool box_percentages(const Style& s) {
  auto pct = [](const auto& sides) {
    using K = decltype(sides.left.kind);
    return sides.left.kind == K::percent || sides.right.kind == K::percent || sides.top.kind == K::percent ||
           sides.bottom.kind == K::percent;
  };
  return pct(s.margin) || pct(s.padding) || pct(s.border);
}

// The width of an area of fixed tracks (px, or percentages of a definite size); `otherwise`
// for any other.
[[gnu::always_inline]] inline OptF fixed_area(const Span& sp, const std::vector<Track>& tracks, OptF inner, float gap, OptF otherwise) {
  float sum = gap * static_cast<float>(sp.span - 1);
  for (int i = sp.start; i < sp.start + sp.span; ++i) {
    const TrackSize& ts = tracks[static_cast<std::size_t>(i)].size;
    if (ts.kind == TrackSize::Kind::px) sum += nonneg(ts.value);
    else if (ts.kind == TrackSize::Kind::percent && inner) sum += nonneg(*inner * finite_or(ts.value, 0.f) / 100.f);
    else return otherwise;
  }
  return sum;
}

// An area spanning tracks also holds the space content alignment puts between them.
float span_size(const std::vector<Track>& tracks, const Span& sp) {
  const Track& first = tracks[static_cast<std::size_t>(sp.start)];
  const Track& last = tracks[static_cast<std::size_t>(sp.start + sp.span - 1)];
  return last.pos + last.base - first.pos;
}

// (An object, not a function pointer: the track sizing inlines it.)
constexpr auto col_contribution = [](const GItem& it) {
  return Contribution{it.floor_w, it.min_w, it.max_w, it.floor_w_no_auto, std::max(it.floor_w, it.fr_floor_w)};
};

// Items back at their first contributions (before any was taken from the rows).
void first_contributions(std::span<GItem> items) {
  for (GItem& it : items) {
    it.min_w = it.first_min_w;
    it.max_w = it.first_max_w;
    it.floor_w = it.first_floor_w;
  }
}

// What one layout of a grid knows of itself before its tracks are sized: its box, the sizes
// it is given or takes, its gaps and alignment, and its tracks as declared (implicit ones
// added by placement). Filled by the steps that find it, then read-only.
struct Grid {
  Grid(std::uint32_t slot, const Inputs& in, const Style& s) : slot(slot), in(in), s(s) {}
  const std::uint32_t slot;
  const Inputs& in;
  const Style& s;
  BoxModel cb;
  StyleSizes css;
  OptSize known;
  OptF inner_w, inner_h;
  AvailableSpace avail_w;
  float col_gap = 0.f, row_gap = 0.f;
  bool definite_h = false;
  OptF est_h;  // the height fixed rows resolve against before the rows are sized
  std::optional<AlignContent> justify;
  AlignItems align_items = AlignItems::stretch;
  std::vector<Track> declared_cols, declared_rows;  // (only their sizes: fixed_area reads those)
};

// The tracks as the passes leave them, and the grid's inner size.
struct SizedTracks {
  std::vector<Track> cols, rows;
  float width = 0.f, height = 0.f;
};

// The rows of one pass and the grid's height from them.
struct FoundRows {
  std::vector<Track> rows;  // sized and aligned
  float height = 0.f;
  float rows_sum = 0.f;  // their sum as first found
  // Those first rows, where they were sized again against the height (else empty).
  std::vector<Track> first_rows;
};

inline bool may_follow_rows(const Tree::Impl& t, std::uint32_t slot) {
  for (std::uint32_t c : t.nodes[slot].children) {
    const Node& n = t.nodes[c];
    if (n.style.display != Display::none && n.style.position != Position::absolute &&
        (aspect(n.style) || !n.children.empty()))
      return true;
  }
  return false;
}

// The sizes the grid is given or its style fixes. Of no width of its own in a definite
// room, a grid whose items' widths may follow its rows (ratio items, containers) is as wide
// as its min- and max-content widths, as those items revise them, fit there, and is laid out
// at that width. (Of other items, the first contributions give those widths: the room is
// fitted below.)
inline void resolve_known(Tree::Impl& t, Grid& g) {
  g.cb = box_model(g.s, g.in.parent_size.width);
  g.css = style_sizes(g.s, g.in.parent_size, g.cb, g.in.content_only);
  g.known = known_size(g.in, g.s, g.css);
  if (!g.known.width && g.in.available.width.kind == AvailableSpace::Kind::definite && may_follow_rows(t, g.slot)) {
    Inputs q = g.in;
    q.mode = RunMode::compute_size;
    q.available.width = AvailableSpace::max_content();
    const float mx = compute_node(t, g.slot, q).width;
    q.available.width = AvailableSpace::min_content();
    const float mn = compute_node(t, g.slot, q).width;
    g.known.width = std::max(mn, std::min(mx, g.in.available.width.value));
  }
}

inline void container_constants(Grid& g) {
  g.inner_w = opt_sub(g.known.width, g.cb.pb_h());
  g.inner_h = opt_sub(g.known.height, g.cb.pb_v());
  if (g.inner_w) g.inner_w = std::max(0.f, *g.inner_w);
  if (g.inner_h) g.inner_h = std::max(0.f, *g.inner_h);
  g.avail_w = g.inner_w ? AvailableSpace::definite(*g.inner_w) : avail_sub(g.in.available.width, g.cb.pb_h());
  g.col_gap = std::max(0.f, resolve_len(g.s.gap.width, g.inner_w));
  g.row_gap = std::max(0.f, resolve_len(g.s.gap.height, g.inner_h));
  // An item's percentages resolve against its grid area: before the tracks are sized, an
  // area of fixed tracks has its size (px, or percentages of a definite size); otherwise
  // they act as automatic (as Chromium finds the first contributions, neither the grid's
  // definite height nor a flexible row's share of it stands in for an area's height).
  g.definite_h = (g.css.raw.height && !(g.in.indefinite & 4)) || (g.in.known.height && !(g.in.indefinite & 2));
  if (g.definite_h) g.est_h = g.inner_h;
  g.justify = content_alignment(g.s.justify_content);
  g.align_items = g.s.align_items.value_or(AlignItems::stretch);
}

// The in-flow children placed in the grid, which grows implicit tracks for them (its
// declared tracks).
inline std::vector<GItem> collect_and_place_items(const Tree::Impl& t, Grid& g) {
  std::vector<GItem> items;
  items.reserve(t.nodes[g.slot].children.size());
  const int explicit_cols = static_cast<int>(std::min<std::size_t>(g.s.grid_template_columns.size(), 10000));
  const int explicit_rows = static_cast<int>(std::min<std::size_t>(g.s.grid_template_rows.size(), 10000));
  for (std::uint32_t c : t.nodes[g.slot].children) {
    const Style& cs = t.nodes[c].style;
    if (cs.display == Display::none || cs.position == Position::absolute) continue;
    GItem it{};
    it.slot = c;
    it.b = box_model(cs, g.inner_w);
    it.col = resolve_lines(cs.grid_column, explicit_cols);
    it.row = resolve_lines(cs.grid_row, explicit_rows);
    items.push_back(it);
  }
  int cols = explicit_cols, rows = explicit_rows;
  place_items(items, cols, rows);
  g.declared_cols.resize(static_cast<std::size_t>(cols));
  g.declared_rows.resize(static_cast<std::size_t>(rows));
  for (int i = 0; i < explicit_cols; ++i)
    g.declared_cols[static_cast<std::size_t>(i)].size = g.s.grid_template_columns[static_cast<std::size_t>(i)];
  for (int i = 0; i < explicit_rows; ++i)
    g.declared_rows[static_cast<std::size_t>(i)].size = g.s.grid_template_rows[static_cast<std::size_t>(i)];
  return items;
}

// What the items' percentages resolve against before the tracks are sized. A grid item's
// margins and padding resolve against its area's width: one of fixed columns now, any other
// once the columns are sized (until then they count as 0). True when some item's margins or
// padding are percentages of its area.
inline bool resolve_item_bases(const Tree::Impl& t, const Grid& g, std::span<GItem> items) {
  bool pct_box = false;
  for (GItem& it : items) {
    const Style& cs = t.nodes[it.slot].style;
    if (box_percentages(cs)) {
      pct_box = true;
      it.b = box_model(cs, fixed_area(it.col, g.declared_cols, g.inner_w, g.col_gap, std::nullopt));
    }
    // (Percentages of rows not yet sized are cyclic: they wait for the rows.)
    it.base = {fixed_area(it.col, g.declared_cols, g.inner_w, g.col_gap, std::nullopt),
               fixed_area(it.row, g.declared_rows, g.est_h, g.row_gap, std::nullopt)};
    it.ss = style_sizes(cs, it.base, it.b);
    it.contrib_m_h = it.b.m_h();
    it.contrib_m_v = it.b.m_v();
    it.cyclic_width = cs.size.width.kind == Dimension::Kind::percent && !it.ss.raw.width;
    it.cyclic_height = cs.size.height.kind == Dimension::Kind::percent && !it.ss.raw.height;
    it.cyclic_min_height = cs.min_size.height.kind == Dimension::Kind::percent &&
                           !resolve_size(cs.min_size.height, it.base.height);
    it.cyclic_max_height = cs.max_size.height.kind == Dimension::Kind::percent &&
                           !resolve_size(cs.max_size.height, it.base.height);
  }
  return pct_box;
}

// A stretched item's height is its area's where its rows are fixed (px, or percentages of
// a definite height); over other rows it has none yet: neither the grid's definite height
// nor a flexible row's share of it stands in, as Chromium measures it (a wrapping column
// breaks no lines there). A ratio item so stretched takes its width from that height.
inline OptF estimated_height(const Tree::Impl& t, const Grid& g, const GItem& it) {
  const Style& style = t.nodes[it.slot].style;
  OptF est_height = it.ss.size.height;
  if (!est_height && style.align_self.value_or(g.align_items) == AlignItems::stretch &&
      (!aspect(style) || (!it.ss.raw.width && style.size.height.is_auto())))
    if (const OptF area = fixed_area(it.row, g.declared_rows, g.est_h, g.row_gap, std::nullopt))
      est_height = clamp_minmax(std::max(0.f, *area - it.b.m_v()), it.ss.min.height, it.ss.max.height);
  return est_height;
}

// An item's content width (border box) under a min- or max-content constraint.
inline float width_under(Tree::Impl& t, const GItem& it, OptF est_height, AvailableSpace a) {
  if (it.ss.raw.width) return *it.ss.raw.width;
  if (it.ss.size.width) {
    // Carried over by the ratio: the item's automatic minimum width may raise it.
    Inputs ci{{std::nullopt, it.ss.size.height}, it.base,
              {AvailableSpace::min_content(), AvailableSpace::max_content()}, RunMode::compute_size};
    return compute_node(t, it.slot, ci).width;
  }
  Inputs ci{{std::nullopt, est_height}, it.base, {a, AvailableSpace::max_content()}, RunMode::compute_size};
  // A container whose percentage maximum height waits for the rows is of no definite
  // height for its content here, its own height in px included (as Chromium finds them).
  if (it.cyclic_max_height && !t.nodes[it.slot].children.empty()) ci.indefinite = 2 | 4;
  return clamp_minmax(compute_node(t, it.slot, ci).width, it.ss.min.width, it.ss.max.width);
}

// Its content's min-content width (outer), its height's limits not carried over.
inline float content_min_width(Tree::Impl& t, const GItem& it) {
  Inputs mi{{std::nullopt, std::nullopt}, it.base, {AvailableSpace::min_content(), AvailableSpace::max_content()},
            RunMode::compute_size};
  mi.content_only = 2;
  return compute_node(t, it.slot, mi).width;
}

// An item's column contributions: min- and max-content widths and its minimum contribution
// (outer), kept as its first ones.
inline void column_contributions(Tree::Impl& t, const Grid& g, GItem& it) {
  const Style& style = t.nodes[it.slot].style;
  const OptF est_height = estimated_height(t, g, it);
  // A stretched ratio item's content min-content width, its maximum height not carried
  // over (its minimum height is), within its width's limits: what its contributions keep
  // to once its rows are sized.
  it.uncapped_min_w = -1.f;
  if (const auto ratio = aspect(style); ratio && !it.ss.raw.width && !it.ss.size.width && !est_height &&
                                        it.ss.max.height && style.size.height.is_auto() &&
                                        style.align_self.value_or(g.align_items) == AlignItems::stretch) {
    it.uncapped_min_w = clamp_minmax(std::max(content_min_width(t, it), it.ss.min.height.value_or(0.f) * *ratio),
                                     it.ss.min.width, it.ss.max.width) + it.b.m_h();
  }
  it.min_w = width_under(t, it, est_height, AvailableSpace::min_content()) + it.b.m_h();
  it.max_w = width_under(t, it, est_height, AvailableSpace::max_content()) + it.b.m_h();
  if (aspect(style) &&
      (it.cyclic_height ||
       (style.size.height.is_auto() && style.align_self.value_or(g.align_items) == AlignItems::stretch)) &&
      it.ss.max.height && !it.ss.raw.width && !it.ss.size.width &&
      style.min_size.width.is_auto() && !scrolls(style.overflow.x)) {
    // Its percentage height waiting for the rows, its maximum height carried over caps its
    // max-content contribution, and its minimum contribution to a flexible track, only down
    // to its content's min-content width (then too once it takes its width from the rows);
    // its other contributions are capped whole. Stretched, of automatic height, it keeps
    // that width in its minimum contribution to a flexible track too.
    const float content_min = clamp_minmax(content_min_width(t, it), it.ss.min.width, it.ss.max.width) + it.b.m_h();
    it.fr_floor_w = content_min;
    if (it.cyclic_height) {
      it.max_w = std::max(it.max_w, content_min);
      if (it.uncapped_min_w < 0.f) it.uncapped_min_w = content_min;
    }
  }
  // An item's minimum contribution is its specified minimum (or size) where it has
  // one, its content-based minimum otherwise (none for a scroll container).
  const bool scroll = scrolls(style.overflow.x);
  if (it.ss.raw.width) it.floor_w = it.min_w;  // (a width the ratio carries over is no preferred size)
  else if (!style.min_size.width.is_auto()) it.floor_w = std::max(*it.ss.min.width, it.b.pb_h()) + it.b.m_h();
  else if (scroll) it.floor_w = it.b.pb_h() + it.b.m_h();
  else it.floor_w = it.min_w;
  it.floor_w_no_auto = style.min_size.width.is_auto() && !it.ss.raw.width ? it.b.pb_h() + it.b.m_h() : it.floor_w;
  it.first_min_w = it.min_w;
  it.first_max_w = it.max_w;
  it.first_floor_w = it.floor_w;
}

// The width an item stretches to in its area of the columns `cols`, by its limits `ss`.
[[gnu::always_inline]] inline float stretch_width(const Tree::Impl& t, const std::vector<Track>& cols, const GItem& it,
                                                  const StyleSizes& ss) {
  float w = clamp_minmax(span_size(cols, it.col) - it.b.m_h(), ss.min.width, ss.max.width);
  if (const auto ratio = aspect(t.nodes[it.slot].style)) {
    // A ratio carries the height's own limits over to the width it stretches to, the
    // floor of its padding and border included (as Chromium does in a grid).
    if (ss.max.height) w = std::min(w, *ss.max.height * *ratio);
    if (ss.min.height) w = std::max(w, *ss.min.height * *ratio);
    w = clamp_minmax(w, ss.min.width, ss.max.width);
  }
  return std::max(0.f, w);
}

// An item's width in the columns `cols`.
inline float item_width(Tree::Impl& t, const std::vector<Track>& cols, const GItem& it) {
  if (it.ss.raw.width) return *it.ss.raw.width;
  if (it.ss.size.width) {
    // Carried over by the ratio: the item still keeps its automatic minimum width.
    Inputs ci{{std::nullopt, it.ss.size.height}, it.base,
              {AvailableSpace::min_content(), AvailableSpace::max_content()}, RunMode::compute_size};
    return compute_node(t, it.slot, ci).width;
  }
  return stretch_width(t, cols, it, it.ss);
}

// An item's row contribution at its width in `cols` (`rows_definite`: whether the rows are
// sized against a known height). A height that is not definite (a content-sized flex
// item's, say) sizes the box, but its rows stay at least as high as their items' content,
// as in browsers: only a definite height lets a scroll container's content give way (its
// automatic minimum is zero).
inline Contribution row_contribution(Tree::Impl& t, const std::vector<Track>& cols, const GItem& it, bool rows_definite) {
  float h;
  // A height the aspect ratio carries over is asked of the item: its content may raise it.
  if (it.ss.raw.height) {
    h = *it.ss.raw.height;
  } else {
    const float w = item_width(t, cols, it);
    Inputs ci{{w, std::nullopt}, it.base, {AvailableSpace::definite(w), AvailableSpace::max_content()}, RunMode::compute_size};
    h = clamp_minmax(compute_node(t, it.slot, ci).height, it.ss.min.height, it.ss.max.height);
  }
  const float outer = h + it.b.m_v();
  // The minimum contribution, as for columns: none of the content's for a scroll container.
  const Style& cs = t.nodes[it.slot].style;
  const bool scroll = scrolls(cs.overflow.y);
  float floor = outer;
  // (A height the ratio carries over is no specified size: a specified minimum still holds.)
  if (!it.ss.raw.height && !cs.min_size.height.is_auto()) floor = std::max(*it.ss.min.height, it.b.pb_v()) + it.b.m_v();
  else if (!it.ss.raw.height && scroll) floor = it.b.pb_v() + it.b.m_v();
  // Under a height that is not definite only a flexible row gets the item's minimum
  // contribution; an auto one its content. (Spanning a flexible row among others, the
  // item's automatic minimum is zero there too: its content only sets the fr.)
  const float no_auto = !it.ss.raw.height && cs.min_size.height.is_auto() ? it.b.pb_v() + it.b.m_v() : floor;
  if (!rows_definite) return Contribution{outer, outer, outer, no_auto, floor};
  return Contribution{floor, outer, outer, no_auto, floor};
}

// The rows `rows` (declared ones) sized from the items in the columns `cols`.
inline void size_rows(Tree::Impl& t, const Grid& g, std::span<const GItem> items, const std::vector<Track>& cols,
               std::vector<Track>& rows, OptF inner, Sizing sizing, bool stretch_auto, bool rows_definite) {
  size_tracks(rows, items, false, inner, sizing, g.row_gap,
              [&t, &cols, rows_definite](const GItem& it) { return row_contribution(t, cols, it, rows_definite); },
              stretch_auto);
}

// Width of the grid: fixed, or the tracks' own fit inside the available width.
inline float find_width(const Grid& g, std::span<const GItem> items, int pass, float last_width) {
  if (g.inner_w) return *g.inner_w;
  if (pass == 2) return last_width;  // (its own width comes from the first contributions that changed)
  std::vector<Track> probe = g.declared_cols;
  size_tracks(probe, items, true, std::nullopt, Sizing::max_content, g.col_gap, col_contribution);
  const float max_c = track_sum(probe, g.col_gap);
  probe = g.declared_cols;
  size_tracks(probe, items, true, std::nullopt, Sizing::min_content, g.col_gap, col_contribution);
  const float min_c = track_sum(probe, g.col_gap);
  float width;
  switch (g.avail_w.kind) {
    case AvailableSpace::Kind::definite: width = std::max(min_c, std::min(max_c, g.avail_w.value)); break;
    case AvailableSpace::Kind::min_content: width = min_c; break;
    default: width = max_c; break;
  }
  return std::max(0.f, clamp_minmax(width + g.cb.pb_h(), g.css.min.width, g.css.max.width) - g.cb.pb_h());
}

// The columns at the grid's width. Asked for its min- or max-content width, the grid sizes
// its columns under that constraint (percentage columns as automatic), its rows and its
// ratio items' widths from them following; only a width it is laid out at resolves the
// percentages.
inline std::vector<Track> size_columns(const Grid& g, std::span<const GItem> items, float width) {
  std::vector<Track> cols = g.declared_cols;
  bool intrinsic = false;
  if (!g.inner_w && g.avail_w.kind != AvailableSpace::Kind::definite) {
    std::vector<Track> probe = cols;
    size_tracks(probe, items, true, std::nullopt,
                g.avail_w.kind == AvailableSpace::Kind::min_content ? Sizing::min_content : Sizing::max_content,
                g.col_gap, col_contribution);
    if (std::fabs(track_sum(probe, g.col_gap) - width) < 1e-3f) {
      cols = std::move(probe);
      intrinsic = true;
    }
  }
  if (!intrinsic)
    size_tracks(cols, items, true, width, Sizing::definite, g.col_gap, col_contribution, stretches(g.justify));
  align_tracks(cols, width, g.col_gap, g.justify);
  return cols;
}

// With the columns sized, the areas' widths are known: what the items' percentages resolve
// against (`pct_box`: some item's margins or padding are percentages of its area).
inline void resolve_in_columns(const Tree::Impl& t, const Grid& g, std::span<GItem> items, const std::vector<Track>& cols,
                        bool pct_box) {
  for (GItem& it : items) {
    const Style& cs = t.nodes[it.slot].style;
    if (pct_box && box_percentages(cs)) it.b = box_model(cs, span_size(cols, it.col));
    it.base = {span_size(cols, it.col), fixed_area(it.row, g.declared_rows, g.est_h, g.row_gap, std::nullopt)};
    it.ss = style_sizes(cs, it.base, it.b);
  }
}

inline bool width_known(const Grid& g) { return g.inner_w || g.avail_w.kind == AvailableSpace::Kind::definite; }

// Whether an item's width can move a column: one sized by its items. (A flexible column of a
// grid of known width takes only the item's automatic minimum: none for a scroll container
// or an item of a minimum width of its own.)
inline bool in_columns_sized_by_items(const Tree::Impl& t, const Grid& g, const GItem& it) {
  const Style& cs = t.nodes[it.slot].style;
  const bool content_min = cs.min_size.width.is_auto() && !scrolls(cs.overflow.x);
  for (int i = it.col.start; i < it.col.start + it.col.span; ++i) {
    const TrackSize::Kind k = g.declared_cols[static_cast<std::size_t>(i)].size.kind;
    if (k == TrackSize::Kind::automatic || (k == TrackSize::Kind::fr && (content_min || !width_known(g))) ||
        (k == TrackSize::Kind::percent && !width_known(g)))
      return true;
  }
  return false;
}

// (Deeper, a ratio item of a percentage height inside a container of its own.)
inline bool deeper_ratio_item(const Tree::Impl& t, std::uint32_t c) {
  std::vector<std::uint32_t> todo(t.nodes[c].children.begin(), t.nodes[c].children.end());
  for (int depth = 0; depth < 3 && !todo.empty(); ++depth) {
    std::vector<std::uint32_t> next;
    for (std::uint32_t d : todo) {
      const Style& ds = t.nodes[d].style;
      if (ds.display == Display::none || ds.position == Position::absolute) continue;
      if (aspect(ds) && ds.size.width.is_auto() && ds.size.height.kind == Dimension::Kind::percent) return true;
      next.insert(next.end(), t.nodes[d].children.begin(), t.nodes[d].children.end());
    }
    todo = std::move(next);
  }
  return false;
}

// A container stretched in its rows whose content takes its width from that height: a ratio
// item of no width stretched in a flex row that does not wrap, or in a grid of columns not
// all px (there also one whose percentage height or limits resolve against the rows), or
// one of a percentage height inside a container of its own.
inline bool content_width_from_height(const Tree::Impl& t, const GItem& it) {
  const Style& cs = t.nodes[it.slot].style;
  const bool grid = cs.display == Display::grid;
  if (grid ? !cs.grid_template_columns.empty() &&
                 std::all_of(cs.grid_template_columns.begin(), cs.grid_template_columns.end(),
                             [](const TrackSize& ts) { return ts.kind == TrackSize::Kind::px; })
           : cs.flex_direction == FlexDirection::column || cs.flex_direction == FlexDirection::column_reverse ||
                 cs.flex_wrap != FlexWrap::nowrap)
    return false;
  for (std::uint32_t c : t.nodes[it.slot].children) {
    const Style& k = t.nodes[c].style;
    if (k.display == Display::none || k.position == Position::absolute || !k.size.width.is_auto()) continue;
    if (!aspect(k)) {
      if (deeper_ratio_item(t, c)) return true;
      continue;
    }
    if (k.size.height.is_auto() && k.align_self.value_or(cs.align_items.value_or(AlignItems::stretch)) == AlignItems::stretch)
      return true;
    if (grid && (k.size.height.kind == Dimension::Kind::percent || k.min_size.height.kind == Dimension::Kind::percent ||
                 k.max_size.height.kind == Dimension::Kind::percent))
      return true;
  }
  return false;
}

// Whether an item takes its width from its rows.
inline bool width_from_rows(const Tree::Impl& t, const Grid& g, const GItem& it) {
  const Style& cs = t.nodes[it.slot].style;
  const bool stretched = cs.size.height.is_auto() && cs.align_self.value_or(g.align_items) == AlignItems::stretch;
  if (!aspect(cs))
    return stretched && !it.ss.raw.width && in_columns_sized_by_items(t, g, it) && content_width_from_height(t, it);
  if ((it.ss.raw.width && !it.cyclic_width) || !in_columns_sized_by_items(t, g, it)) return false;
  if (stretched) return true;
  return cs.size.height.kind == Dimension::Kind::percent || cs.min_size.height.kind == Dimension::Kind::percent ||
         cs.max_size.height.kind == Dimension::Kind::percent;
}

// The rows of one pass in the columns `cols` and the grid's height.
inline FoundRows size_rows_and_height(Tree::Impl& t, const Grid& g, std::span<const GItem> items,
                               const std::vector<Track>& cols) {
  FoundRows f;
  // A height handed over as not definite (the grid's own content height, found by its
  // parent, clamped there by its limits) sizes the rows as a grid of automatic height
  // does: they are found first, then kept or sized again against that height.
  // (Asked for its min-content height, a grid sizes its rows as for its max-content one:
  // flexible rows too hold their items, as in Chromium.)
  const Sizing row_sizing = g.definite_h ? Sizing::definite : Sizing::max_content;
  f.rows = g.declared_rows;
  size_rows(t, g, items, cols, f.rows, g.definite_h ? g.inner_h : std::nullopt, row_sizing,
            stretches(g.s.align_content), g.definite_h);
  f.rows_sum = track_sum(f.rows, g.row_gap);
  f.height = g.inner_h ? *g.inner_h
             : std::max(0.f, clamp_minmax(f.rows_sum + g.cb.pb_v(), g.css.min.height, g.css.max.height) - g.cb.pb_v());
  // Clamped by its maximum height below the rows it found, the grid keeps them, as
  // browsers do (CSS would shrink the rows towards their base sizes), unless it has
  // flexible or percentage rows, or a ratio item without a width of its own whose
  // percentage height or limits resolve against the rows (its width taken from them sizes
  // the columns again, and the rows after them against the clamped height). That is so
  // only where its width can move a column: one sized by its items (an automatic or
  // flexible one, or a percentage one of a grid whose width is being found); and so too
  // for a ratio item stretched in its rows, its width taken from their height.
  const bool clamped_below = !g.definite_h && f.height < f.rows_sum - 1e-3f &&
                             std::all_of(g.declared_rows.begin(), g.declared_rows.end(), [](const Track& tr) {
                               return tr.size.kind == TrackSize::Kind::automatic || tr.size.kind == TrackSize::Kind::px;
                             }) &&
                             std::none_of(items.begin(), items.end(),
                                          [&](const GItem& it) { return width_from_rows(t, g, it); });
  // The rows as first found: a grid of automatic height gives its ratio items their widths
  // from these, as Chromium does, not from the rows sized again against its height.
  if (!g.definite_h && !clamped_below) {
    // The height found (percentage rows counted as automatic), the rows are sized again
    // against it, as browsers lay a grid out at its intrinsic height: flexible rows and
    // stretched auto ones share it, and items may overflow them. (Sized against a height
    // now known, as if definite.)
    f.first_rows = std::move(f.rows);
    f.rows = g.declared_rows;
    size_rows(t, g, items, cols, f.rows, f.height, Sizing::definite, stretches(g.s.align_content), true);
  }
  align_tracks(f.rows, f.height, g.row_gap, g.s.align_content);
  return f;
}

// Replaces an item's contributions where they changed; true then.
inline bool replace(GItem& it, float mn, float mx, std::optional<float> floor) {
  if (!(std::fabs(mn - it.min_w) > 1e-3f || std::fabs(mx - it.max_w) > 1e-3f)) return false;
  if (floor) it.floor_w = *floor;
  it.min_w = mn;
  it.max_w = mx;
  return true;
}
inline bool auto_min_width(const Style& cs) { return cs.min_size.width.is_auto() && !scrolls(cs.overflow.x); }

// A container stretched in its rows, or of a percentage height that resolves against them
// only now: its content may take its width from that height (a ratio item inside stretched
// to it, say).
inline bool container_from_rows(Tree::Impl& t, const Grid& g, GItem& it, const std::vector<Track>& from_rows) {
  const Style& cs = t.nodes[it.slot].style;
  const bool pct_height = cs.size.height.kind == Dimension::Kind::percent;
  if (t.nodes[it.slot].children.empty() || it.ss.raw.width || it.ss.size.height ||
      (!pct_height && (!cs.size.height.is_auto() || cs.align_self.value_or(g.align_items) != AlignItems::stretch)))
    return false;
  const OptF fixed_w = fixed_area(it.col, g.declared_cols, g.inner_w, g.col_gap, std::nullopt);
  const float area_h = span_size(from_rows, it.row);
  const StyleSizes hs = style_sizes(cs, {fixed_w, area_h}, it.b);
  const float h = pct_height ? std::max(0.f, hs.size.height.value_or(0.f))
                             : std::max(0.f, clamp_minmax(area_h - it.contrib_m_v, hs.min.height, hs.max.height));
  auto under = [&](AvailableSpace a) {
    Inputs ci{{std::nullopt, h}, {fixed_w, area_h}, {a, AvailableSpace::definite(h)}, RunMode::compute_size};
    return clamp_minmax(compute_node(t, it.slot, ci).width, hs.min.width, hs.max.width) + it.contrib_m_h;
  };
  const float mn = under(AvailableSpace::min_content()), mx = std::max(mn, under(AvailableSpace::max_content()));
  return replace(it, mn, mx, auto_min_width(cs) ? std::optional<float>(mn) : std::nullopt);
}

// A ratio item of a height of its own that its limits, resolved against the rows now,
// change: its width carried over from the height they give (its content's min-content may
// raise it).
inline bool ratio_item_own_height(Tree::Impl& t, GItem& it, const StyleSizes& rs, const StyleSizes& ws, OptF fixed_w) {
  if (!rs.raw.height) return false;
  Inputs ci{{std::nullopt, *rs.raw.height}, {fixed_w, std::nullopt},
            {AvailableSpace::min_content(), AvailableSpace::max_content()}, RunMode::compute_size};
  const float w = clamp_minmax(compute_node(t, it.slot, ci).width, ws.min.width, ws.max.width) + it.contrib_m_h;
  return replace(it, w, w, auto_min_width(t.nodes[it.slot].style) ? std::optional<float>(w) : std::nullopt);
}

// A ratio item's width taken from its rows: their height, or its limits resolved against
// them now, carried over.
inline bool ratio_item_from_rows(Tree::Impl& t, const Grid& g, GItem& it, const std::vector<Track>& from_rows) {
  const Style& cs = t.nodes[it.slot].style;
  const float ratio = *aspect(cs);
  if (it.ss.raw.width && !it.cyclic_width) return false;
  if (it.ss.raw.height && !it.cyclic_max_height && !it.cyclic_min_height) return false;
  // In fixed columns its new contributions move nothing: the columns are not sized again.
  if (!in_columns_sized_by_items(t, g, it)) return false;
  // Its height's percentages resolve against the rows now.
  const StyleSizes rs = style_sizes(cs, {it.base.width, span_size(from_rows, it.row)}, it.b);
  // Its width's limits as for a contribution: percentages of columns not fixed are cyclic.
  const OptF fixed_w = fixed_area(it.col, g.declared_cols, g.inner_w, g.col_gap, std::nullopt);
  const StyleSizes ws = style_sizes(cs, {fixed_w, std::nullopt}, it.b);
  if (it.ss.raw.height) return ratio_item_own_height(t, it, rs, ws, fixed_w);
  float h;
  bool min_only = false;
  if (it.cyclic_height) {
    if (!rs.raw.height) return false;
    h = *rs.raw.height;
  } else if (cs.align_self.value_or(g.align_items) == AlignItems::stretch && cs.size.height.is_auto()) {
    // (A contribution again: cyclic percentage margins count as zero.)
    h = std::max(0.f, span_size(from_rows, it.row) - it.contrib_m_v);
  } else if (it.cyclic_min_height) {
    h = 0.f;  // (its minimum height, resolved now, carried over)
    min_only = true;
  } else if (it.cyclic_max_height && rs.max.height) {
    // Its maximum height, resolved now, carried over caps its contributions, the
    // content's too (the content size suggestion is capped by it); its minimum height
    // wins over it.
    const float max_h = std::max(*rs.max.height, rs.min.height.value_or(0.f));
    const float cap = clamp_minmax(max_h * ratio, ws.min.width, ws.max.width) + it.contrib_m_h;
    return replace(it, std::min(it.first_min_w, cap), std::min(it.first_max_w, cap),
                   auto_min_width(cs) ? std::optional<float>(std::min(it.first_floor_w, cap)) : std::nullopt);
  } else {
    return false;
  }
  h = clamp_minmax(h, rs.min.height, rs.max.height);
  float w = clamp_minmax(h * ratio, ws.min.width, ws.max.width) + it.contrib_m_h;
  // Its automatic minimum is still its content's min-content width (none for a scroll
  // container), which is then also its minimum contribution; stretched, Chromium takes
  // that width uncapped by its maximum height carried over (its own limits hold).
  const bool auto_min = auto_min_width(cs);
  if (auto_min) w = std::max(w, it.uncapped_min_w >= 0.f ? it.uncapped_min_w : it.first_min_w);
  // Taken from its rows, its max-content contribution is capped by its maximum height
  // carried over only down to its content's min-content width, as Chromium counts it.
  float w_max = auto_min && it.uncapped_min_w >= 0.f ? std::max(w, it.uncapped_min_w) : w;
  // Not stretched, the width its minimum height carries over is a floor: its content's
  // max-content width still holds above it, up to the width its maximum height carries over.
  if (min_only) {
    float content_max = it.first_max_w;
    if (it.cyclic_max_height && rs.max.height)
      content_max = std::min(content_max, clamp_minmax(*rs.max.height * ratio, ws.min.width, ws.max.width) + it.contrib_m_h);
    w_max = std::max(w_max, content_max);
  }
  // Changed either way, its contributions are replaced.
  return replace(it, w, w_max, auto_min ? std::optional<float>(w) : std::nullopt);
}

// Items with a ratio and no width (or a percentage one that could not resolve before)
// take it from their rows, stretched there or by a percentage height that could not
// resolve before: when that asks for more than their contributions gave, the columns are
// sized once more with it. True when any contribution changed.
inline bool contributions_from_rows(Tree::Impl& t, const Grid& g, std::span<GItem> items, int pass,
                             const std::vector<Track>& cols, const FoundRows& found) {
  // The grid's own width does not depend on a height that is not definite: while it is
  // found, the rows the items take their widths from are their content's.
  std::vector<Track> content_rows;
  // (Raised above the rows it found by its minimum height, the grid gives them the rows
  // sized again against that height, as Chromium does.)
  const std::vector<Track>* from_rows =
      found.first_rows.empty() || found.height > found.rows_sum + 1e-3f ? &found.rows : &found.first_rows;
  if (pass == 0 && !g.inner_w && g.inner_h && !g.definite_h) {
    content_rows = g.declared_rows;
    size_rows(t, g, items, cols, content_rows, std::nullopt, Sizing::max_content, false, false);
    from_rows = &content_rows;
  }
  bool grew = false;
  for (GItem& it : items) {
    // In fixed columns its contributions size nothing: a width it takes from the rows does
    // not make the grid size its tracks again (its rows would then be sized again against
    // a clamped height).
    if (fixed_area(it.col, g.declared_cols, g.inner_w, g.col_gap, std::nullopt)) continue;
    if (!aspect(t.nodes[it.slot].style)) grew |= container_from_rows(t, g, it, *from_rows);
    else grew |= ratio_item_from_rows(t, g, it, *from_rows);
  }
  return grew;
}

// The columns are sized again at most twice: once for a width of the grid's own that the
// items' new contributions changed (its height found afresh there), once at its width.
inline SizedTracks size_tracks_in_passes(Tree::Impl& t, const Grid& g, std::span<GItem> items, bool pct_box) {
  SizedTracks st;
  float last_width = -1.f;
  for (int pass = 0;; ++pass) {
    st.width = find_width(g, items, pass, last_width);
    const bool same_width = pass > 0 && std::fabs(st.width - last_width) < 1e-3f;
    last_width = st.width;
    // Laid out afresh at the width the new contributions gave the grid: the first ones.
    if (pass > 0 && !same_width) first_contributions(items);
    st.cols = size_columns(g, items, st.width);
    resolve_in_columns(t, g, items, st.cols, pct_box);
    if (same_width) {
      // Sized once more for wider columns at the same width, the rows keep the height the
      // grid found, as browsers do, and items may overflow them.
      st.rows = g.declared_rows;
      size_rows(t, g, items, st.cols, st.rows, st.height, Sizing::definite, stretches(g.s.align_content), true);
      align_tracks(st.rows, st.height, g.row_gap, g.s.align_content);
      break;
    }
    FoundRows found = size_rows_and_height(t, g, items, st.cols);
    st.height = found.height;
    if (pass == 2 || !contributions_from_rows(t, g, items, pass, st.cols, found)) {
      st.rows = std::move(found.rows);
      break;
    }
    if (pass == 0)
      for (GItem& it : items) it.first_pass_w = item_width(t, st.cols, it);
  }
  return st;
}

// An item's used size in its area.
struct UsedSize {
  float w, h;
  bool content_height;  // its height is its content's
};

// A ratio item explicitly stretched in its row, of no width: its width from that height,
// its automatic minimum width (its content's min-content width, none for a scroll
// container) still holding.
inline float ratio_width_of_stretch(Tree::Impl& t, const GItem& it, const OptSize& area, const StyleSizes& fss, float h) {
  const Style& cs = t.nodes[it.slot].style;
  float w = std::max(0.f, clamp_minmax(h * *aspect(cs), fss.min.width, fss.max.width));
  if (cs.min_size.width.is_auto() && !scrolls(cs.overflow.x)) {
    Inputs mi{{std::nullopt, std::nullopt}, area, {AvailableSpace::min_content(), AvailableSpace::max_content()},
              RunMode::compute_size};
    mi.content_only = 2;
    w = std::max(w, compute_node(t, it.slot, mi).width);
  }
  return w;
}

// An item's used size in its area of the columns `cols`, by its limits `fss` resolved there.
inline UsedSize used_size(Tree::Impl& t, const Grid& g, const std::vector<Track>& cols, const GItem& it, const OptSize& area,
                   const StyleSizes& fss) {
  const Style& cs = t.nodes[it.slot].style;
  const float ah = *area.height;
  float w = item_width(t, cols, it);
  const AlignItems al = cs.align_self.value_or(g.align_items);
  // A height carried over by the aspect ratio gives way to an explicit stretch (the
  // default alignment keeps the ratio).
  const bool explicit_stretch = al == AlignItems::stretch && (cs.align_self || g.s.align_items);
  // (A stretched width keeps to the limits that resolve only against the area too.)
  if (!it.ss.raw.width && !it.ss.size.width) w = stretch_width(t, cols, it, fss);
  float h;
  bool content_height = false;
  if (fss.raw.height) {
    h = *fss.raw.height;
    // A percentage height, or limits, that resolve only against the area carry the width
    // over by the ratio too.
    if (aspect(cs) && !fss.raw.width && (!it.ss.raw.height || *it.ss.raw.height != h)) {
      Inputs ci{{std::nullopt, h}, area, {AvailableSpace::min_content(), AvailableSpace::max_content()},
                RunMode::compute_size};
      w = compute_node(t, it.slot, ci).width;
    }
  }
  // (Limits that resolve only against the area hold here too.)
  else if ((it.ss.size.height || aspect(cs)) && !explicit_stretch)
    h = clamp_minmax(row_contribution(t, cols, it, true).max_content - it.b.m_v(), fss.min.height, fss.max.height);
  else if (al == AlignItems::stretch) {
    h = std::max(0.f, clamp_minmax(ah - it.b.m_v(), fss.min.height, fss.max.height));
    if (aspect(cs) && !fss.raw.width) w = ratio_width_of_stretch(t, it, area, fss, h);
  }
  else {
    h = std::max(0.f, clamp_minmax(row_contribution(t, cols, it, true).max_content - it.b.m_v(), fss.min.height,
                                   fss.max.height));
    content_height = true;
  }
  return {w, h, content_height};
}

// A leaf stretched with percentage margins in a grid first laid out at another width (by
// a grid around it whose columns its new contributions widened) keeps the height it was
// stretched to there, as Chromium does; it is placed by its margins now.
inline float earlier_stretch_height(const Tree::Impl& t, const Grid& g, std::span<const GItem> items, const GItem& it,
                             float ah, const StyleSizes& fss) {
  const Style& cs = t.nodes[it.slot].style;
  std::vector<Track> then = g.declared_cols;
  const float earlier_w = std::max(0.f, t.nodes[g.slot].earlier_width - g.cb.pb_h());
  // (There the columns held the items' first contributions.)
  std::vector<GItem> first(items.begin(), items.end());
  first_contributions(first);
  size_tracks(then, first, true, earlier_w, Sizing::definite, g.col_gap, col_contribution, stretches(g.justify));
  const BoxModel eb = box_model(cs, span_size(then, it.col));
  return std::max(0.f, clamp_minmax(ah - eb.m_v(), fss.min.height, fss.max.height));
}

// (Only in rows of a px size: in rows its content sizes, it is laid out afresh.)
inline bool in_px_rows(const Grid& g, const GItem& it) {
  for (int i = it.row.start; i < it.row.start + it.row.span; ++i)
    if (static_cast<std::size_t>(i) >= g.declared_rows.size() ||
        g.declared_rows[static_cast<std::size_t>(i)].size.kind != TrackSize::Kind::px)
      return false;
  return true;
}

// An item laid out at its used size and placed in its area of the sized tracks.
inline void place_item(Tree::Impl& t, const Grid& g, const SizedTracks& st, std::span<const GItem> items, const GItem& it) {
  const Style& cs = t.nodes[it.slot].style;
  const float ax = st.cols[static_cast<std::size_t>(it.col.start)].pos;
  const float ay = st.rows[static_cast<std::size_t>(it.row.start)].pos;
  const float ah = span_size(st.rows, it.row);
  const AlignItems al = cs.align_self.value_or(g.align_items);
  // The area is known now: percentages resolve against it whatever the tracks are.
  const OptSize area{span_size(st.cols, it.col), ah};
  const StyleSizes fss = style_sizes(cs, area, it.b);
  auto [w, h, content_height] = used_size(t, g, st.cols, it, area, fss);
  // A grid laid out in the first pass at another width keeps what its stretched leaves
  // took there (see below).
  if (cs.display == Display::grid) {
    const float earlier = it.first_pass_w >= 0.f && std::fabs(it.first_pass_w - w) > 1e-3f ? it.first_pass_w : -1.f;
    if (earlier != t.nodes[it.slot].earlier_width) {
      t.nodes[it.slot].earlier_width = earlier;
      t.nodes[it.slot].cache.layout.reset();
    }
  }
  if (al == AlignItems::stretch && !fss.raw.height && !it.ss.size.height && !aspect(cs) && t.nodes[it.slot].children.empty() &&
      t.nodes[g.slot].earlier_width >= 0.f &&
      (cs.margin.top.kind == Dimension::Kind::percent || cs.margin.bottom.kind == Dimension::Kind::percent) &&
      in_px_rows(g, it))
    h = earlier_stretch_height(t, g, items, it, ah, fss);
  Inputs fin{{w, h}, area, {AvailableSpace::definite(w), AvailableSpace::definite(h)}, RunMode::perform_layout};
  fin.indefinite = content_height ? 2 | 8 : 0;
  const Size<float> got = compute_node(t, it.slot, fin);
  const float free = ah - got.height - it.b.m_v();
  float off = 0.f;
  switch (al) {
    case AlignItems::end: case AlignItems::flex_end: off = free; break;
    case AlignItems::center: off = free / 2.f; break;
    default: break;
  }
  // A grid item's containing block is its grid area: inset percentages resolve against it.
  const Point<float> rel = relative_offset(cs, {span_size(st.cols, it.col), ah});
  t.nodes[it.slot].relative_y = rel.y;
  set_layout(t, it.slot, {g.cb.border.left + g.cb.padding.left + ax + it.b.margin.left + rel.x,
                          g.cb.border.top + g.cb.padding.top + ay + off + it.b.margin.top + rel.y}, got);
}

// The grid's first baseline: that of its first item in the first row that holds one, in
// column order (Chromium passes over empty rows).
inline void first_baseline(Tree::Impl& t, const Grid& g, std::span<const GItem> items) {
  const GItem* first = nullptr;
  for (const GItem& it : items)
    if (!first || it.row.start < first->row.start ||
        (it.row.start == first->row.start && it.col.start < first->col.start))
      first = &it;
  if (first) t.nodes[g.slot].baseline_item = first->slot;
}

}  // namespace

// The layout of one grid: its record found first, then read-only by the steps over its
// items and tracks: the items placed, the columns sized from their contributions, the rows
// from the columns, the columns again where items take their widths from the rows, then
// each item laid out in its area.
Size<float> grid_layout(Tree::Impl& t, std::uint32_t slot, const Inputs& in) {
  Grid grid(slot, in, t.nodes[slot].style);
  resolve_known(t, grid);
  if (in.mode == RunMode::compute_size && grid.known.width && grid.known.height)
    return {*grid.known.width, *grid.known.height};
  container_constants(grid);
  std::vector<GItem> items = collect_and_place_items(t, grid);
  const Grid& g = grid;
  const bool pct_box = resolve_item_bases(t, g, items);
  for (GItem& it : items) column_contributions(t, g, it);
  const SizedTracks st = size_tracks_in_passes(t, g, items, pct_box);
  const Size<float> size{st.width + g.cb.pb_h(), st.height + g.cb.pb_v()};
  if (in.mode == RunMode::compute_size) return size;
  for (const GItem& it : items) place_item(t, g, st, items, it);
  for (std::uint32_t c : t.nodes[slot].children)
    if (t.nodes[c].style.display == Display::none) hide_subtree(t, c);
  layout_absolute_children(t, slot, size);
  first_baseline(t, g, items);
  return size;
}

}  // namespace platform::layout::detail
