// The recorder: every command is checked whole before anything is written, so a dropped
// command leaves no half-written path behind.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "drawing.hpp"
#include "prepared.hpp"
#include "platform/scene.hpp"

namespace platform::scene {

namespace {

// Joins several lambdas into one callable whose overload is picked by argument type. std::visit
// then needs one that accepts each alternative, so a new kind of shape, brush or path element left
// out here fails to compile.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

// Held as a double so that ok() compares before any narrowing: 1e39 is a finite double but lies
// beyond the float range, and is turned away.
constexpr double kFloatMax = std::numeric_limits<float>::max();

// The raw bits of a float, since the encoding's data streams are 32-bit words: 1.0f becomes
// 0x3F800000.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
// Narrows to float first, so the value must already lie within the float range; the recording
// methods check their arguments with ok() before they encode them.
std::uint32_t bits(double v) { return bits(float(v)); }

// Finite and representable as a float.
bool ok(double v) { return std::isfinite(v) && std::fabs(v) <= kFloatMax; }
bool ok(Point p) { return ok(p.x) && ok(p.y); }
bool ok(const Affine& m) { return ok(m.a) && ok(m.b) && ok(m.c) && ok(m.d) && ok(m.e) && ok(m.f); }
bool ok(Rect r) { return ok(r.x0) && ok(r.y0) && ok(r.x1) && ok(r.y1); }
// Only asks for finite channels, not for the range 0 to 1: a red of 1.5 passes here and is brought
// to 1 by clamped() when it is encoded.
bool ok(Color c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a); }

// Every point counts, control points included, so one bad coordinate rejects the whole path. A
// path with no elements passes.
bool ok(const BezPath& p) {
  for (const auto& el : p.elements()) {
    const bool fine = std::visit(overloaded{[](const geometry::MoveTo& e) { return ok(e.p); },
                                            [](const geometry::LineTo& e) { return ok(e.p); },
                                            [](const geometry::QuadTo& e) { return ok(e.p1) && ok(e.p2); },
                                            [](const geometry::CurveTo& e) { return ok(e.p1) && ok(e.p2) && ok(e.p3); },
                                            [](const geometry::ClosePath&) { return true; }},
                                 el);
    if (!fine) return false;
  }
  return true;
}

bool ok(const Shape& s) {
  return std::visit(overloaded{[](const Rect& r) { return ok(r); },
                               [](const RoundedRect& r) {
                                 return ok(r.rect) && ok(r.radii.top_left) && ok(r.radii.top_right) &&
                                        ok(r.radii.bottom_right) && ok(r.radii.bottom_left);
                               },
                               [](const Ellipse& e) { return ok(e.center) && ok(e.rx) && ok(e.ry); },
                               [](const BezPath& p) { return ok(p); }},
                    s);
}

bool ok(const Brush& b) {
  return std::visit(
      overloaded{[](const Color& c) { return ok(c); },
                 [](const Gradient& g) {
                   const bool geo = std::visit(
                       overloaded{[](const Linear& l) { return ok(l.start) && ok(l.end); },
                                  [](const Radial& r) {
                                    return ok(r.start_center) && ok(r.end_center) && ok(r.start_radius) &&
                                           ok(r.end_radius);
                                  },
                                  [](const Sweep& s) { return ok(s.center) && ok(s.start_angle) && ok(s.end_angle); }},
                       g.kind);
                   // An infinite offset is let through because unit() brings it to 0 or 1 later.
                   // NaN is refused because std::clamp hands NaN back unchanged, and it would
                   // reach the stored stops.
                   return geo && std::all_of(g.stops.begin(), g.stops.end(), [](const ColorStop& s) {
                            return ok(s.color) && !std::isnan(s.offset);
                          });
                 },
                 [](const ImageBrush& i) { return i.image != nullptr && std::isfinite(i.alpha); }},
      b);
}

float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }
Color clamped(Color c) { return {unit(c.r), unit(c.g), unit(c.b), unit(c.a)}; }

// Narrows the six coefficients in the order a to f, which to_affine reads back. begin_path
// compares transforms in this narrowed form, so two that differ only beyond float precision count
// as the same one.
Transform to_transform(const Affine& m) {
  return {{float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f)}};
}
Affine to_affine(const Transform& t) { return {t.m[0], t.m[1], t.m[2], t.m[3], t.m[4], t.m[5]}; }

// Bit 0 of the first word stays clear for a fill, which tells it from a stroke; bit 1 marks the
// even-odd rule. The second word, a stroke's width, is zero.
Style fill_style(Fill rule) { return {{rule == Fill::EvenOdd ? 2u : 0u, 0u}}; }
// Packs bit 0 as the stroke mark, the join from bit 2, the start cap from bit 4 and the end cap
// from bit 6. With join 1, start cap 2 and end cap 1 the word is 1 + 4 + 32 + 64 = 101. Miter
// limit and dashes are not part of the style; encode_stroke_prefix writes them for each stroke.
Style stroke_style(const Stroke& s) {
  return {{1u | std::uint32_t(s.join) << 2 | std::uint32_t(s.start_cap) << 4 | std::uint32_t(s.end_cap) << 6,
           bits(s.width)}};
}

// A zero or negative width drops the stroke, while negative dash lengths pass:
// encode_stroke_prefix turns such a pattern into a solid line instead of losing the whole command.
bool stroke_ok(const Stroke& s) {
  if (!ok(s.width) || !(s.width > 0) || !ok(s.miter_limit) || !ok(s.dash_offset)) return false;
  return std::all_of(s.dashes.begin(), s.dashes.end(), [](double d) { return ok(d); });
}

// Starts at 1 so that 0 can mean "no image" in Released::id.
std::atomic<std::uint64_t> next_image_id{1};

}  // namespace

std::shared_ptr<const ImageData> ImageData::create(std::uint32_t width, std::uint32_t height,
                                                   std::vector<std::uint8_t> rgba, AlphaType alpha) {
  // Both sides must lie in 1 to 32767 and the buffer must hold exactly four bytes a pixel: a 2 by
  // 3 image needs 24. Anything else gives null and uses up no id.
  if (width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
  if (rgba.size() != std::size_t{width} * height * 4) return nullptr;
  // Relaxed order is enough: ids only have to differ, and no other memory is published through
  // this counter.
  const std::uint64_t id = next_image_id.fetch_add(1, std::memory_order_relaxed);
  return std::shared_ptr<const ImageData>(
      new ImageData(id, width, height, std::make_shared<std::vector<std::uint8_t>>(std::move(rgba)), alpha));
}

// The token that displays share. It keeps the image alive with exactly one strong reference,
// however many displays there are, and that is what lets only_displays tell them from other
// holders by a use count.
struct ImageData::Shown {
  std::shared_ptr<const ImageData> image;
};

namespace {

// Guards every image's `shown_`.
std::mutex& shown_mutex() {
  // Allocated once and never destroyed, so that code running during static destruction can still
  // lock it.
  static auto* m = new std::mutex;
  return *m;
}

// Frames being drawn, and whether an image's bytes are being changed in place (never both).
struct Drawing {
  std::mutex mutex;
  std::condition_variable done;
  std::size_t frames = 0;
  bool in_place = false;
};
Drawing& drawing() {
  static auto* d = new Drawing;
  return *d;
}

}  // namespace

// Waits until no bytes are being changed in place, then counts itself under the same lock, so a
// change cannot slip in between the test and the count.
detail::DrawingFrame::DrawingFrame() {
  Drawing& d = drawing();
  std::unique_lock lock(d.mutex);
  d.done.wait(lock, [&] { return !d.in_place; });
  ++d.frames;
}

// Nobody is notified: only frames wait on `done`, and they wait for an in-place change to finish.
// InPlace never waits for frames, it is refused at once.
detail::DrawingFrame::~DrawingFrame() {
  Drawing& d = drawing();
  std::lock_guard lock(d.mutex);
  --d.frames;
}

namespace {

// The right to change the bytes of an image its displays hold: granted while no frame is
// being drawn, and no frame starts until it is given back.
class InPlace {
 public:
  // Tries once and does not block. If a frame is being drawn or another change is under way the
  // grant is refused, and the caller has to test the object and fall back to a buffer of its own.
  InPlace() {
    Drawing& d = drawing();
    std::lock_guard lock(d.mutex);
    granted_ = d.frames == 0 && !d.in_place;
    if (granted_) d.in_place = true;
  }
  // Only a granted object clears the flag; a refused one doing so would end another thread's
  // change early. The notice goes out after the lock is dropped, so woken frames do not run
  // straight into a held mutex.
  ~InPlace() {
    if (!granted_) return;
    Drawing& d = drawing();
    {
      std::lock_guard lock(d.mutex);
      d.in_place = false;
    }
    d.done.notify_all();
  }
  InPlace(const InPlace&) = delete;
  InPlace& operator=(const InPlace&) = delete;
  explicit operator bool() const { return granted_; }

 private:
  bool granted_ = false;
};

// The buffer of the last released image that a revision had to copy: the next revision of its
// series starts from it and copies only what changed since. One buffer, never freed at exit
// (images may be released during static destruction).
struct Released {
  // Guards all the fields below. An `id` of 0 with zero sizes marks a buffer that belongs to no
  // image series, and can be reused only by its length.
  std::mutex mutex;
  std::uint64_t id = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};
Released& released() {
  static auto* r = new Released;
  return *r;
}

// Trims rectangles to the image and drops the empty ones, so later row copies stay inside the
// buffer. In a 100 by 50 image {90, 10, 120, 60} becomes {90, 10, 100, 50}, and one starting at x
// = 100 disappears.
std::vector<PixelRect> cut(std::span<const PixelRect> rects, std::uint32_t w, std::uint32_t h) {
  std::vector<PixelRect> out;
  for (PixelRect r : rects) {
    r.x1 = std::min(r.x1, w), r.y1 = std::min(r.y1, h);
    if (r.x0 < r.x1 && r.y0 < r.y1) out.push_back(r);
  }
  return out;
}

// Both lists, as one bounding box once they hold too many rectangles.
std::vector<PixelRect> merged(std::vector<PixelRect> a, std::span<const PixelRect> b) {
  a.insert(a.end(), b.begin(), b.end());
  // Up to the limit the list is kept as it is, overlaps and duplicates included. Past it one box
  // covers all: {0, 0, 2, 2} and {5, 1, 6, 9} would give {0, 0, 6, 9}, which may take in unchanged
  // pixels but misses no changed one.
  if (a.size() <= ImageData::kMaxChangedRects) return a;
  PixelRect box = a.front();
  for (const PixelRect& r : a)
    box = {std::min(box.x0, r.x0), std::min(box.y0, r.y0), std::max(box.x1, r.x1), std::max(box.y1, r.y1)};
  return {box};
}

// A revision's ancestors: the image it is made from, then that one's, each with what changed
// since. Past the cap, every other one of the older half goes: the chain keeps reaching far
// back (a slow frame may come after many revisions), and what a kept ancestor lists already
// covers every change since it.
std::vector<Ancestor> ancestors_of_next(std::uint64_t id, std::span<const Ancestor> held,
                                        const std::vector<PixelRect>& areas) {
  // The list runs from newest to oldest. The new areas are added to every older entry too, so that
  // each one tells all that changed between that ancestor and the coming revision.
  std::vector<Ancestor> ancestors{{id, merged({}, areas)}};
  for (const Ancestor& a : held) ancestors.push_back({a.id, merged(a.changed, areas)});
  if (ancestors.size() > ImageData::kMaxAncestors) {
    // The newer half stays whole and the rest is thinned in place. Were the cap 8, nine entries
    // would keep indexes 0 to 3, then move 4, 6 and 8 down to 4, 5 and 6, leaving seven.
    std::size_t keep = ImageData::kMaxAncestors / 2;
    for (std::size_t i = ImageData::kMaxAncestors / 2; i < ancestors.size(); i += 2)
      ancestors[keep++] = std::move(ancestors[i]);
    ancestors.resize(keep);
  }
  return ancestors;
}

// A buffer for a revision that writes every byte: any buffer of the length does (the released
// one when it has it), never a copy.
std::vector<std::uint8_t> buffer_to_write(std::size_t bytes) {
  std::vector<std::uint8_t> px;
  {
    Released& r = released();
    std::lock_guard lock(r.mutex);
    if (r.pixels.size() == bytes) {
      px = std::move(r.pixels);
      r.id = 0, r.width = r.height = 0;
    }
  }
  // Reached with an empty vector when the released buffer had another length. A reused buffer
  // still holds old pixels, so the writer must set every byte.
  if (px.size() != bytes) px.resize(bytes);
  return px;
}

// A copy of an image's pixels to edit: the released buffer of its series with what changed
// since copied into it, or a fresh copy.
std::vector<std::uint8_t> copy_to_edit(const std::vector<std::uint8_t>& pixels, std::span<const Ancestor> kept,
                                       std::uint32_t w, std::uint32_t h) {
  const std::size_t bytes = std::size_t{w} * h * 4;
  std::vector<std::uint8_t> px;
  const std::vector<PixelRect>* since = nullptr;
  bool spare = false;
  {
    Released& r = released();
    std::lock_guard lock(r.mutex);
    // The buffer can be brought up to date only if its size matches and its image is among the
    // ancestors in `kept`, because only then is it known what changed since. It is taken out under
    // the lock, so no two revisions get the same one.
    if (r.width == w && r.height == h && r.pixels.size() == bytes)
      for (const Ancestor& a : kept)
        if (a.id == r.id) {
          // Points into the caller's ancestor list, which has to outlive the copying done after
          // the lock is released.
          since = &a.changed;
          px = std::move(r.pixels);
          r.id = 0, r.width = r.height = 0;
          break;
        }
    // Any other kept buffer of the length (a spare made ahead) takes the whole copy: its pages
    // are in already, so the copy faults none in and maps nothing.
    if (!since && r.pixels.size() == bytes) {
      spare = true;
      px = std::move(r.pixels);
      r.pixels = {};
      r.id = 0, r.width = r.height = 0;
    }
  }
  if (since) {
    // Copies just the changed span of each row. In an image 10 pixels wide a row is 40 bytes, so
    // for the rectangle {2, 3, 5, 4} the copy starts at 3 * 40 + 2 * 4 = 128 and takes 12 bytes.
    // The rectangles must already be cut to the image.
    const std::size_t row = std::size_t{w} * 4;
    for (const PixelRect& a : *since)
      for (std::uint32_t y = a.y0; y < a.y1; ++y) {
        const std::size_t at = y * row + std::size_t{a.x0} * 4;
        std::memcpy(px.data() + at, pixels.data() + at, std::size_t{a.x1 - a.x0} * 4);
      }
  } else if (spare) {
    std::memcpy(px.data(), pixels.data(), bytes);
  } else {
    px = pixels;
  }
  return px;
}

}  // namespace

std::size_t ImageData::released_bytes() {
  Released& r = released();
  std::lock_guard lock(r.mutex);
  return r.pixels.size();
}

bool ImageData::keep_spare(std::vector<std::uint8_t>&& pixels) {
  // Declared outside the locked block so that the displaced buffer is freed after the mutex is
  // released; freeing a large one would hold up other threads.
  std::vector<std::uint8_t> older;
  {
    Released& r = released();
    std::lock_guard lock(r.mutex);
    // Refuses an empty buffer, and one whose length equals that of the buffer already kept, since
    // the kept one serves as well and may even belong to a series. On refusal the caller's vector
    // is left untouched.
    if (pixels.empty() || r.pixels.size() == pixels.size()) return false;
    older = std::move(r.pixels);
    r.pixels = std::move(pixels);
    r.id = 0, r.width = r.height = 0;
  }
  return true;
}

void ImageData::drop_released() {
  // Takes the buffer out under the lock and frees it once the lock is gone, when this variable
  // leaves the function.
  std::vector<std::uint8_t> suelto;
  {
    Released& r = released();
    std::lock_guard lock(r.mutex);
    suelto = std::move(r.pixels);
    r.pixels = {};
    r.id = 0, r.width = r.height = 0;
  }
}

// Hands the pixels to the released slot in place of freeing them, but only if a revision once had
// to copy this image, nobody shares the bytes and they were not already moved out. The buffer
// previously in the slot is freed after the lock.
ImageData::~ImageData() {
  // Bytes shared with a newer image are that image's.
  if (!wanted_after_release_.load(std::memory_order_relaxed) || pixels_.use_count() != 1 || pixels_->empty()) return;
  std::vector<std::uint8_t> older;
  {
    Released& r = released();
    std::lock_guard lock(r.mutex);
    older = std::move(r.pixels);
    r.id = id_, r.width = width_, r.height = height_;
    r.pixels = std::move(*pixels_);
  }
}

namespace {

// Whether `p` is a display's reference (`ImageData::shown`) rather than the image itself.
bool is_shown(const std::shared_ptr<const ImageData>& p, const std::shared_ptr<const void>& token) {
  return token && !p.owner_before(token) && !token.owner_before(p);
}

}  // namespace

// Gives a reference that points at the image but owns the shared token. While a display still
// holds the token it is reused; otherwise a new one is made. Finding and storing it happen under
// one lock, so two threads cannot make two tokens for one image. A reference that is already a
// display's comes back as it is.
std::shared_ptr<const ImageData> ImageData::shown(const std::shared_ptr<const ImageData>& image) {
  if (!image) return nullptr;
  std::shared_ptr<Shown> token;
  {
    std::lock_guard lock(shown_mutex());
    token = image->shown_.lock();
    if (is_shown(image, token)) return image;
    if (!token) {
      token = std::make_shared<Shown>(Shown{image});
      image->shown_ = token;
    }
  }
  // Read before the token is moved into the result, which would leave nothing to read it from. The
  // result shares the token's count, so copies made by displays do not raise the image's own
  // count.
  const ImageData* raw = token->image.get();
  return std::shared_ptr<const ImageData>(std::move(token), raw);
}

// True when `held` is the one reference left besides the displays. The token adds a single
// reference, so the count must be 2 with displays and 1 without: five displays and this owner
// still make 2. A display's own reference gives false.
bool ImageData::only_displays(const std::shared_ptr<const ImageData>& held) {
  std::lock_guard lock(shown_mutex());
  const std::shared_ptr<Shown> token = held->shown_.lock();
  if (is_shown(held, token)) return false;
  return held.use_count() == (token ? 2 : 1);
}

// Watches the image itself even when given a display's reference. A weak pointer to the token
// would expire with the last display although the image lived on.
std::weak_ptr<const ImageData> ImageData::watch(const std::shared_ptr<const ImageData>& p) {
  if (!p) return {};
  std::lock_guard lock(shown_mutex());
  const std::shared_ptr<Shown> token = p->shown_.lock();
  if (is_shown(p, token)) return token->image;
  return p;
}

// Locking the weak pointer adds one holder and the displays' token another, so only a count above
// these two, or above one without a token, means that somebody else holds the image. An image
// already gone gives false.
bool ImageData::held_apart_from_displays(const std::weak_ptr<const ImageData>& watched) {
  // Under the displays' lock, as their counts are taken; a count taken elsewhere at this very
  // instant (another thread revising the image) sees one holder more and copies, which is exact.
  std::lock_guard lock(shown_mutex());
  const std::shared_ptr<const ImageData> held = watched.lock();
  if (!held) return false;
  const std::shared_ptr<Shown> token = held->shown_.lock();
  return held.use_count() > (token ? 2 : 1);
}

bool ImageData::is_display(const std::shared_ptr<const ImageData>& p) {
  std::lock_guard lock(shown_mutex());
  return is_shown(p, p->shown_.lock());
}

// Turns a display's reference into one that owns the image. An ordinary reference is moved, not
// copied, so its use count does not rise and the tests for a sole owner in next() and
// take_pixels() still hold.
std::shared_ptr<const ImageData> ImageData::owner(std::shared_ptr<const ImageData>&& p) {
  if (!p) return nullptr;
  std::lock_guard lock(shown_mutex());
  const std::shared_ptr<Shown> token = p->shown_.lock();
  if (is_shown(p, token)) return token->image;
  return std::move(p);
}

std::shared_ptr<const ImageData> ImageData::revise(std::shared_ptr<const ImageData>&& base,
                                                   std::span<const PixelRect> changed,
                                                   const std::function<void(std::vector<std::uint8_t>&)>& edit) {
  return next(std::move(base), changed, edit, false);
}

// Counts the whole image as changed and asks for a buffer without copying into it. The size is
// read before `base` is moved; a null base gives an empty rectangle and then null from next().
std::shared_ptr<const ImageData> ImageData::rewrite(std::shared_ptr<const ImageData>&& base,
                                                    const std::function<void(std::vector<std::uint8_t>&)>& write) {
  const PixelRect all{0, 0, base ? base->width_ : 0, base ? base->height_ : 0};
  return next(std::move(base), std::span(&all, 1), write, true);
}

// Makes the next image of a series from `base`, using the cheapest buffer that disturbs no other
// holder: the image's own, the one it shares with its displays, or a copy. The size and alpha type
// carry over, the id is new, and the ancestors record what changed.
std::shared_ptr<const ImageData> ImageData::next(std::shared_ptr<const ImageData>&& base,
                                                 std::span<const PixelRect> changed,
                                                 const std::function<void(std::vector<std::uint8_t>&)>& edit, bool whole) {
  // Through a display's reference the image is always copied (its owner may revise it).
  const bool through_display = base && is_display(base);
  std::shared_ptr<const ImageData> held = owner(std::move(base));
  if (!held) return nullptr;
  const std::uint32_t w = held->width_, h = held->height_;
  const std::size_t bytes = std::size_t{w} * h * 4;
  // Worked out while `held` is still alive: its id and its own ancestors are needed, and it is let
  // go before the edit.
  std::vector<Ancestor> ancestors = ancestors_of_next(held->id_, held->ancestors_, cut(changed, w, h));

  std::vector<std::uint8_t> px;
  // The bytes shared with the image's displays, changed in place.
  std::shared_ptr<std::vector<std::uint8_t>> in_place;
  // Lives to the end of the function, so no frame starts until the edited bytes are back in the
  // shared buffer, including on the failing return.
  std::optional<InPlace> grant;
  // Sole owner of both the image and its bytes, with no display: the vector is simply moved out,
  // as nobody can look at the old image again.
  if (!through_display && held.use_count() == 1 && held->pixels_.use_count() == 1) {
    px = std::move(*held->pixels_);
  } else if (!through_display && only_displays(held) && held->pixels_->size() == bytes &&
             bool(grant.emplace())) {
    // Keeps the shared vector object itself while its contents are out for editing. Putting them
    // back through this pointer is what makes the displays' older image show the new pixels.
    in_place = held->pixels_;
    px = std::move(*in_place);
  } else {
    // Marks the old image so that its destructor keeps the buffer. A later revision can then start
    // from it and copy only the changed areas instead of allocating and copying everything.
    held->wanted_after_release_.store(true, std::memory_order_relaxed);
    px = whole ? buffer_to_write(bytes) : copy_to_edit(*held->pixels_, held->ancestors_, w, h);
  }
  const AlphaType alpha = held->alpha_;
  // Let go before the edit, and only now, since the copy above read the image's pixels and
  // ancestors. If this was the last reference, the old image is destroyed here.
  held.reset();
  edit(px);
  // The edit may write bytes but not change how many there are; a different length gives null, and
  // no id is used up.
  if (px.size() != bytes) {
    // The displays' image keeps bytes of its length.
    if (in_place) px.resize(bytes), *in_place = std::move(px);
    return nullptr;
  }
  if (in_place)
    *in_place = std::move(px);
  else
    in_place = std::make_shared<std::vector<std::uint8_t>>(std::move(px));
  const std::uint64_t id = next_image_id.fetch_add(1, std::memory_order_relaxed);
  auto* img = new ImageData(id, w, h, std::move(in_place), alpha);
  img->ancestors_ = std::move(ancestors);
  return std::shared_ptr<const ImageData>(img);
}

std::shared_ptr<const ImageData> ImageData::replace(std::shared_ptr<const ImageData>&& base, std::uint32_t width,
                                                    std::uint32_t height, std::vector<std::uint8_t> rgba,
                                                    AlphaType alpha) {
  std::shared_ptr<const ImageData> held = std::move(base);
  auto img = create(width, height, std::move(rgba), alpha);
  // Without a previous image, with other holders besides its displays, or with a buffer of another
  // length, the new image simply keeps its own bytes. Passing a display's reference ends here too,
  // because only_displays refuses it.
  if (!img || !held || !only_displays(held) || held->pixels_->size() != img->pixels_->size()) return img;
  // Refused while a frame is being drawn. The displays then keep the old pixels, and the new image
  // stands apart with its own buffer.
  const InPlace grant;
  if (!grant) return img;
  // The new bytes into the displays' buffer, the old ones freed: the new image shares it.
  *held->pixels_ = std::move(*img->pixels_);
  // The move above emptied the new image's vector, so it must point at the shared one now. From
  // here both images hold the same bytes, and neither is the sole owner of them.
  const_cast<ImageData&>(*img).pixels_ = held->pixels_;
  return img;
}

std::vector<std::uint8_t> ImageData::take_pixels(std::shared_ptr<const ImageData>&& image) {
  std::shared_ptr<const ImageData> held = owner(std::move(image));
  if (!held) return {};
  // Copies when anyone else holds the image or its bytes. Displays count as well, through the
  // token's reference, so an image on show keeps its pixels.
  if (held.use_count() != 1 || held->pixels_.use_count() != 1) return *held->pixels_;
  // Every image is made non-const by `create`, so its sole owner may move the bytes out.
  return std::move(*held->pixels_);
}

void Scene::reset() {
  // The encoding and the current transform and style have to be reset together: begin_path writes
  // only differences, and a stale value would make it leave out a tag the fresh streams need.
  enc_ = Encoding{};
  cur_transform_ = Transform{};
  cur_style_ = Style{};
  layers_.clear();
  over_cap_ = 0;
}

// Writes a transform or style tag only where the value differs from the last one written, so ten
// fills with the same transform store it once. Without a transform the current one stays as it is.
// Arguments must have been checked by the caller.
bool Scene::begin_path(const std::optional<Affine>& transform, const Style& style) {
  if (transform) {
    const Transform t = to_transform(*transform);
    if (t != cur_transform_) {
      enc_.path_tags.push_back(std::uint8_t(PathTag::Transform));
      enc_.transforms.push_back(t);
      cur_transform_ = t;
    }
  }
  if (style != cur_style_) {
    enc_.path_tags.push_back(std::uint8_t(PathTag::Style));
    enc_.styles.push_back(style);
    cur_style_ = style;
  }
  return true;
}

void Scene::encode_shape(const Shape& shape) {
  auto point = [&](Point p) {
    enc_.path_data.push_back(bits(p.x));
    enc_.path_data.push_back(bits(p.y));
  };
  auto tag = [&](PathTag t) {
    enc_.path_tags.push_back(std::uint8_t(t));
    // Counts every tag but MoveTo, closing ones included: a rectangle adds four segments, three
    // lines and the close, along with eight coordinate words.
    if (t != PathTag::MoveTo) ++enc_.counters.path_segments;
  };
  auto path = [&](const BezPath& p) {
    for (const auto& el : p.elements())
      std::visit(overloaded{[&](const geometry::MoveTo& e) { tag(PathTag::MoveTo), point(e.p); },
                            [&](const geometry::LineTo& e) { tag(PathTag::LineTo), point(e.p); },
                            [&](const geometry::QuadTo& e) { tag(PathTag::QuadTo), point(e.p1), point(e.p2); },
                            [&](const geometry::CurveTo& e) {
                              tag(PathTag::CubicTo), point(e.p1), point(e.p2), point(e.p3);
                            },
                            [&](const geometry::ClosePath&) { tag(PathTag::Close); }},
                 el);
  };
  std::visit(overloaded{[&](const Rect& r) {
                          tag(PathTag::MoveTo), point({r.x0, r.y0});
                          tag(PathTag::LineTo), point({r.x1, r.y0});
                          tag(PathTag::LineTo), point({r.x1, r.y1});
                          tag(PathTag::LineTo), point({r.x0, r.y1});
                          tag(PathTag::Close);
                        },
                        [&](const RoundedRect& r) { path(RoundedRect::from_rect(r.rect, r.radii).to_path()); },
                        [&](const Ellipse& e) { path(geometry::ellipse_path(e.center, std::fabs(e.rx), std::fabs(e.ry))); },
                        [&](const BezPath& p) { path(p); }},
             shape);
}

// Ends a path even if it has no elements, so that each drawing command that records a path adds
// exactly one to the count.
void Scene::end_path() {
  enc_.path_tags.push_back(std::uint8_t(PathTag::PathEnd));
  ++enc_.counters.paths;
}

// Writes the miter limit, the dash offset, the dash count and the dashes, ahead of the brush's own
// data. The count lets a reader step over a list whose length varies.
void Scene::encode_stroke_prefix(const Stroke& s) {
  enc_.draw_data.push_back(bits(s.miter_limit));
  std::vector<double> dashes = s.dashes;
  double sum = 0;
  bool usable = true;
  for (double d : dashes) {
    if (d < 0) usable = false;
    sum += d;
  }
  // A negative length, or a sum of zero as with an empty list, leaves a solid line, written with
  // offset 0 and count 0.
  if (!usable || !(sum > 0) || !std::isfinite(sum)) dashes.clear();
  // An odd list is doubled so that dashes and gaps alternate evenly: {3, 1, 2} becomes {3, 1, 2,
  // 3, 1, 2}. The second half comes from the original list because a vector may not insert a range
  // of itself.
  if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), s.dashes.begin(), s.dashes.end());
  enc_.draw_data.push_back(bits(dashes.empty() ? 0.0 : s.dash_offset));
  enc_.draw_data.push_back(std::uint32_t(dashes.size()));
  for (double d : dashes) enc_.draw_data.push_back(bits(d));
}

void Scene::encode_brush(const Brush& brush, const std::optional<Affine>& brush_transform, float extra_alpha) {
  auto xf = [&] {
    const Transform t = to_transform(brush_transform.value_or(Affine::identity()));
    for (float v : t.m) enc_.draw_data.push_back(bits(v));
  };
  // Adds the stops and a patch that points at them. The patch takes the current end of the draw
  // data as its offset, so ramp() must run before xf(), and the offset is then where the brush
  // transform begins.
  auto ramp = [&](const Gradient& g) {
    const auto begin = std::uint32_t(enc_.resources.color_stops.size());
    float last = 0;
    for (const ColorStop& s : g.stops) {
      // Offsets go up, as CSS makes them.
      last = std::max(last, unit(s.offset));
      enc_.resources.color_stops.push_back({last, clamped(s.color)});
    }
    enc_.resources.patches.push_back({PatchKind::Ramp, std::uint32_t(enc_.draw_data.size()),
                                      std::uint64_t(g.extend), begin,
                                      std::uint32_t(enc_.resources.color_stops.size())});
  };
  std::visit(
      overloaded{
          [&](const Color& c) {
            const Color k = clamped(c);
            enc_.draw_tags.push_back(std::uint32_t(DrawTag::Color));
            // A plain colour takes the extra alpha into its own alpha, 0.5 and 0.5 giving 0.25,
            // and has no use for the brush transform.
            for (float v : {k.r, k.g, k.b, k.a * unit(extra_alpha)}) enc_.draw_data.push_back(bits(v));
          },
          [&](const Gradient& g) {
            std::visit(overloaded{[&](const Linear& l) {
                                    enc_.draw_tags.push_back(std::uint32_t(DrawTag::Linear));
                                    ramp(g), xf();
                                    for (double v : {l.start.x, l.start.y, l.end.x, l.end.y})
                                      enc_.draw_data.push_back(bits(v));
                                  },
                                  [&](const Radial& r) {
                                    enc_.draw_tags.push_back(std::uint32_t(DrawTag::Radial));
                                    ramp(g), xf();
                                    for (double v : {r.start_center.x, r.start_center.y, std::fabs(r.start_radius),
                                                     r.end_center.x, r.end_center.y, std::fabs(r.end_radius)})
                                      enc_.draw_data.push_back(bits(v));
                                  },
                                  [&](const Sweep& s) {
                                    enc_.draw_tags.push_back(std::uint32_t(DrawTag::Sweep));
                                    enc_.counters.flags |= kUsesSweep;
                                    ramp(g), xf();
                                    for (double v : {s.center.x, s.center.y, s.start_angle, s.end_angle})
                                      enc_.draw_data.push_back(bits(v));
                                  }},
                       g.kind);
            // The extra alpha goes in as a last word after the geometry; the stored stops keep
            // their own alpha.
            enc_.draw_data.push_back(bits(unit(extra_alpha)));
          },
          [&](const ImageBrush& i) {
            enc_.draw_tags.push_back(std::uint32_t(DrawTag::Image));
            enc_.counters.flags |= kUsesImages;
            // The patch carries the image's id and the place where its data starts, so it has to
            // be pushed before the transform is written.
            enc_.resources.patches.push_back(
                {PatchKind::Image, std::uint32_t(enc_.draw_data.size()), i.image->id(), 0, 0});
            enc_.resources.images.push_back(i.image);
            xf();
            enc_.draw_data.push_back(std::uint32_t(i.x_extend));
            enc_.draw_data.push_back(std::uint32_t(i.y_extend));
            enc_.draw_data.push_back(std::uint32_t(i.quality));
            enc_.draw_data.push_back(bits(unit(i.alpha) * unit(extra_alpha)));
          }},
      brush);
}

// The brush to encode: a gradient with one stop is that stop's colour (put in `solid`); one
// with none draws nothing (null).
static const Brush* effective(const Brush& b, Brush& solid) {
  if (auto* g = std::get_if<Gradient>(&b)) {
    if (g->stops.empty()) return nullptr;
    // The stop's offset and the gradient's geometry no longer matter. The returned pointer refers
    // to the caller's `solid`, which must live until the brush is encoded.
    if (g->stops.size() == 1) {
      solid.emplace<Color>(g->stops[0].color);
      return &solid;
    }
  }
  return &b;
}

void Scene::fill(Fill rule, const Affine& transform, const Brush& brush, const std::optional<Affine>& brush_transform,
                 const Shape& shape) {
  if (!ok(transform) || !ok(shape) || !ok(brush) || (brush_transform && !ok(*brush_transform))) return;
  Brush solid;
  const Brush* b = effective(brush, solid);
  // Decided before begin_path, so a gradient without stops leaves neither a path nor a draw tag.
  if (!b) return;
  begin_path(transform, fill_style(rule));
  encode_shape(shape);
  end_path();
  encode_brush(*b, brush_transform, 1);
}

void Scene::stroke(const Stroke& style, const Affine& transform, const Brush& brush,
                   const std::optional<Affine>& brush_transform, const Shape& shape) {
  if (!stroke_ok(style) || !ok(transform) || !ok(shape) || !ok(brush) ||
      (brush_transform && !ok(*brush_transform)))
    return;
  Brush solid;
  const Brush* b = effective(brush, solid);
  if (!b) return;
  // The order is fixed: the path first, then the stroke's prefix, then the brush, whose patch
  // offsets count the prefix words before it.
  begin_path(transform, stroke_style(style));
  encode_shape(shape);
  end_path();
  encode_stroke_prefix(style);
  encode_brush(*b, brush_transform, 1);
}

void Scene::draw_blurred_rounded_rect(const Affine& transform, Rect rect, Color color, double radius,
                                      double std_dev) {
  if (!ok(transform) || !ok(rect) || !ok(color) || !ok(radius) || !ok(std_dev)) return;
  begin_path(transform, fill_style(Fill::NonZero));
  // The path is the plain rectangle. The corner radius and the blur travel as draw data, a
  // negative radius as 0 and the deviation held between 0 and kMaxBlur.
  encode_shape(rect.abs());
  end_path();
  enc_.draw_tags.push_back(std::uint32_t(DrawTag::BlurRect));
  const Color k = clamped(color);
  for (float v : {k.r, k.g, k.b, k.a}) enc_.draw_data.push_back(bits(v));
  enc_.draw_data.push_back(bits(std::max(radius, 0.0)));
  enc_.draw_data.push_back(bits(std::clamp(std_dev, 0.0, kMaxBlur)));
  enc_.counters.flags |= kUsesBlur;
}

void Scene::draw_image(const ImageBrush& image, const Affine& transform) {
  // Tested here because the size of the image is read below, before fill() makes its own check.
  // The rectangle is in image pixels, so a 200 by 100 image under a scale of 0.5 covers 100 by 50.
  if (!image.image) return;
  fill(Fill::NonZero, transform, image, std::nullopt,
       Rect{0, 0, double(image.image->width()), double(image.image->height())});
}

void Scene::draw_glyphs(const GlyphRun& run) {
  if (run.font.empty() || !ok(run.font_size) || !(run.font_size > 0) || !ok(run.transform) ||
      (run.glyph_transform && !ok(*run.glyph_transform)) || !ok(run.brush) || !std::isfinite(run.brush_alpha))
    return;
  const auto* stroke = std::get_if<Stroke>(&run.style);
  if (stroke && !stroke_ok(*stroke)) return;
  // One glyph at a bad position drops the whole run, and this is settled before anything is added
  // to the resources.
  for (const Glyph& g : run.glyphs)
    if (!ok(g.x) || !ok(g.y)) return;
  if (run.glyphs.empty()) return;
  Brush solid;
  const Brush* b = effective(run.brush, solid);
  if (!b) return;

  const Style style = stroke ? stroke_style(*stroke) : fill_style(std::get<Fill>(run.style));
  auto& res = enc_.resources;
  GlyphRunEntry e;
  e.font_id = run.font.id();
  e.font_index = run.font.index();
  e.transform = to_transform(run.transform);
  if (run.glyph_transform) e.glyph_transform = to_transform(*run.glyph_transform);
  e.font_size = run.font_size;
  e.hint = run.hint;
  e.style = style;
  // The run's coordinates and glyphs go at the end of lists shared by all runs, and the entry
  // keeps the half-open range that is its own. With 10 glyphs already there, a run of 4 gets 10 to
  // 14.
  e.coords_begin = std::uint32_t(res.normalized_coords.size());
  res.normalized_coords.insert(res.normalized_coords.end(), run.normalized_coords.begin(),
                               run.normalized_coords.end());
  e.coords_end = std::uint32_t(res.normalized_coords.size());
  e.glyphs_begin = std::uint32_t(res.glyphs.size());
  res.glyphs.insert(res.glyphs.end(), run.glyphs.begin(), run.glyphs.end());
  e.glyphs_end = std::uint32_t(res.glyphs.size());

  // No transform goes into the path stream: the run's entry carries it, and the current transform
  // stays valid for the next shape.
  begin_path(std::nullopt, style);
  enc_.path_tags.push_back(std::uint8_t(PathTag::GlyphRun));
  end_path();
  // Comes before the entry is pushed, so the size of `glyph_runs` is the index the entry is about
  // to get. The offset is likewise taken before any stroke prefix, and marks the start of all this
  // run's draw data.
  res.patches.push_back({PatchKind::GlyphRun, std::uint32_t(enc_.draw_data.size()),
                         std::uint64_t(res.glyph_runs.size()), e.glyphs_begin, e.glyphs_end});
  res.glyph_runs.push_back(std::move(e));
  res.fonts.push_back(run.font);
  if (stroke) encode_stroke_prefix(*stroke);
  encode_brush(*b, std::nullopt, run.brush_alpha);
  enc_.counters.flags |= kUsesGlyphs;
}

void Scene::push_clip(std::uint32_t mix, std::uint32_t compose, float alpha, bool luminance,
                      const Affine& transform, const Shape& clip, Fill rule) {
  // Pushes beyond the limit are only counted. Since `layers_` cannot shrink before that count is
  // back to 0, the pops match the innermost pushes first.
  if (layers_.size() >= kMaxLayerDepth) {
    ++over_cap_;
    return;
  }
  // A refused layer still takes a place on the stack, so that its pop does not close the layer
  // around it. What is drawn inside it lands in the enclosing layer. An infinite alpha is accepted
  // and clamped.
  if (!ok(transform) || !ok(clip) || std::isnan(alpha)) {
    layers_.push_back(kNotEncoded);
    return;
  }
  // A layer that does more than draw over what lies beneath it needs an enclosing layer of
  // its own to act on: the nearest encoded one is told so.
  if (luminance || mix != std::uint32_t(Mix::Normal) || compose != std::uint32_t(Compose::SrcOver))
    mark_isolated();
  begin_path(transform, fill_style(rule));
  encode_shape(clip);
  end_path();
  enc_.draw_tags.push_back(std::uint32_t(DrawTag::BeginClip));
  enc_.draw_data.push_back(mix);
  enc_.draw_data.push_back(compose);
  enc_.draw_data.push_back(bits(unit(alpha)));
  // Remembers where the flags word is about to be written, so that mark_isolated can still change
  // it while the layer is open.
  layers_.push_back(std::int64_t(enc_.draw_data.size()));
  enc_.draw_data.push_back(luminance ? kClipLuminance : 0u);
  if (luminance) enc_.counters.flags |= kUsesLuminanceMask;
  ++enc_.counters.clips;
  ++enc_.counters.open_clips;
}

// Looks from the innermost layer outwards and skips those that were not encoded: with `layers_`
// holding 12 and then kNotEncoded, the bit is set in draw word 12. With no encoded layer open, the
// flag for the whole scene is set. push_clip calls it before adding its own layer, which would
// otherwise mark itself.
void Scene::mark_isolated() {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    if (*it == kNotEncoded) continue;
    enc_.draw_data[std::size_t(*it)] |= kClipIsolated;
    return;
  }
  enc_.counters.flags |= kTopLevelBlends;
}

void Scene::push_layer(BlendMode blend, float alpha, const Affine& transform, const Shape& clip, Fill clip_rule) {
  push_clip(std::uint32_t(blend.mix), std::uint32_t(blend.compose), alpha, false, transform, clip, clip_rule);
}

void Scene::push_luminance_mask_layer(float alpha, const Affine& transform, const Shape& clip, Fill clip_rule) {
  push_clip(std::uint32_t(Mix::Normal), std::uint32_t(Compose::SrcOver), alpha, true, transform, clip, clip_rule);
}

// Undoes the latest push in whichever way it was recorded: counted over the cap, refused, or
// encoded. Only the last writes an EndClip, which has neither path nor data. `clips` counts both
// ends of a layer, `open_clips` just those not yet closed.
void Scene::pop_layer() {
  if (over_cap_ > 0) {
    --over_cap_;
    return;
  }
  if (layers_.empty()) return;  // an extra pop
  const bool encoded = layers_.back() != kNotEncoded;
  layers_.pop_back();
  if (!encoded) return;
  enc_.draw_tags.push_back(std::uint32_t(DrawTag::EndClip));
  ++enc_.counters.clips;
  --enc_.counters.open_clips;
}

void Scene::append(const Scene& other, const std::optional<Affine>& transform) {
  const Encoding& o = other.enc_;
  // Recorded drawing always leaves a draw tag, so without one there is nothing to copy.
  if (o.draw_tags.empty() || (transform && !ok(*transform))) return;
  const Affine t = transform.value_or(Affine::identity());
  // The other scene's streams start at the identity transform and the default style.
  begin_path(t, Style{});

  // Sizes before the copy, used to shift the other scene's offsets and indexes. They have to be
  // taken before the insertions below.
  const auto data_base = std::uint32_t(enc_.draw_data.size());
  const auto stops_base = std::uint32_t(enc_.resources.color_stops.size());
  const auto glyphs_base = std::uint32_t(enc_.resources.glyphs.size());
  const auto runs_base = std::uint32_t(enc_.resources.glyph_runs.size());
  const auto coords_base = std::uint32_t(enc_.resources.normalized_coords.size());

  enc_.path_tags.insert(enc_.path_tags.end(), o.path_tags.begin(), o.path_tags.end());
  enc_.path_data.insert(enc_.path_data.end(), o.path_data.begin(), o.path_data.end());
  enc_.draw_tags.insert(enc_.draw_tags.end(), o.draw_tags.begin(), o.draw_tags.end());
  enc_.draw_data.insert(enc_.draw_data.end(), o.draw_data.begin(), o.draw_data.end());
  const bool moved = !t.is_identity();
  // The outer transform goes on the left, so it applies after the other scene's own. A scale of 2
  // given here and a move by 10 recorded there put the other scene's origin at 20.
  for (const Transform& x : o.transforms) enc_.transforms.push_back(moved ? to_transform(t * to_affine(x)) : x);
  enc_.styles.insert(enc_.styles.end(), o.styles.begin(), o.styles.end());

  auto& r = enc_.resources;
  // Each patch's offset moves by the draw data already here: 6 becomes 46 after 40 words. Ramp
  // ranges and glyph run indexes move with their lists, while an image patch keeps its id, which
  // does not depend on position.
  for (Patch p : o.resources.patches) {
    p.draw_data_offset += data_base;
    if (p.kind == PatchKind::Ramp) p.begin += stops_base, p.end += stops_base;
    if (p.kind == PatchKind::GlyphRun) p.id += runs_base, p.begin += glyphs_base, p.end += glyphs_base;
    r.patches.push_back(p);
  }
  r.color_stops.insert(r.color_stops.end(), o.resources.color_stops.begin(), o.resources.color_stops.end());
  r.glyphs.insert(r.glyphs.end(), o.resources.glyphs.begin(), o.resources.glyphs.end());
  r.normalized_coords.insert(r.normalized_coords.end(), o.resources.normalized_coords.begin(),
                             o.resources.normalized_coords.end());
  for (GlyphRunEntry e : o.resources.glyph_runs) {
    if (moved) e.transform = to_transform(t * to_affine(e.transform));
    e.glyphs_begin += glyphs_base, e.glyphs_end += glyphs_base;
    e.coords_begin += coords_base, e.coords_end += coords_base;
    r.glyph_runs.push_back(e);
  }
  r.images.insert(r.images.end(), o.resources.images.begin(), o.resources.images.end());
  r.fonts.insert(r.fonts.end(), o.resources.fonts.begin(), o.resources.fonts.end());

  enc_.counters.paths += o.counters.paths;
  enc_.counters.path_segments += o.counters.path_segments;
  enc_.counters.clips += o.counters.clips;
  // The top-level flag is left out because that content may now sit inside an open layer.
  // mark_isolated then marks that layer, or sets the flag if there is none.
  enc_.counters.flags |= o.counters.flags & ~std::uint32_t(kTopLevelBlends);
  if (o.counters.flags & kTopLevelBlends) mark_isolated();
  // Layers the other scene left open close where its content ends.
  for (std::uint32_t i = 0; i < o.counters.open_clips; ++i) {
    enc_.draw_tags.push_back(std::uint32_t(DrawTag::EndClip));
    ++enc_.counters.clips;
  }
  // Leaves the current values as the copied streams end, so that the next begin_path compares
  // against what was last written. If the other scene wrote no transform, that is still the one
  // set before the copy.
  cur_transform_ = o.transforms.empty() ? to_transform(t) : enc_.transforms.back();
  cur_style_ = other.cur_style_;
}

}  // namespace platform::scene
