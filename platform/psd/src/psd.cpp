#include "platform/psd.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>

#include "adjustments.hpp"
#include "color.hpp"
#include "content.hpp"
#include "decode.hpp"
#include "descriptor.hpp"
#include "parallel.hpp"
#include "platform/encoding.hpp"

namespace platform::psd {

namespace detail {

// What a deferred document's bands are decoded with.
struct Source {
  explicit Source(const ColourSource& cs) : conv(cs), mode(cs.mode), depth(cs.depth) {}
  Converter conv;
  std::uint16_t mode;
  std::uint16_t depth;
  bool psb = false;
  // The merged image left in the file: the data after its compression code, the planes stored
  // under it and those read (the colours, then the transparency if any).
  bool merged = false;
  bool merged_checked = false;  // it decoded once already (the read checked it)
  std::uint16_t compression = 0;
  std::span<const std::uint8_t> merged_data;
  std::uint32_t planes = 0;
  std::vector<std::uint32_t> wanted;
};

}  // namespace detail

using detail::fail;

namespace {

constexpr std::uint32_t kMaxChannels = 56;

// Section kinds of the divider block: a group's own record (open or closed in the writer's
// panel) sits above its layers; the bounding divider sits below them.
enum : std::uint32_t { kOpenFolder = 1, kClosedFolder = 2, kBoundingDivider = 3 };

constexpr std::array<std::string_view, 28> kBlendKeys = {
    "pass", "norm", "diss", "dark", "mul ", "idiv", "lbrn", "dkCl", "lite", "scrn",
    "div ", "lddg", "lgCl", "over", "sLit", "hLit", "vLit", "lLit", "pLit", "hMix",
    "diff", "smud", "fsub", "fdiv", "hue ", "sat ", "colr", "lum "};

// A bounded view of the file: every read checks what is left, and a failure names the part.
class Cursor {
 public:
  Cursor(std::span<const std::uint8_t> bytes, std::string what, bool psb = false)
      : b_(bytes), what_(std::move(what)), psb_(psb) {}

  // The large-document variant (PSB) stores some lengths in 8 bytes.
  bool psb() const noexcept { return psb_; }
  void set_psb(bool psb) noexcept { psb_ = psb; }

  std::uint64_t left() const noexcept { return b_.size() - pos_; }
  bool done() const noexcept { return pos_ == b_.size(); }

  std::span<const std::uint8_t> take(std::uint64_t n) {
    if (n > left()) fail("{}: se necesitan {} bytes y quedan {}", what_, n, left());
    auto s = b_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // A part of declared length n, named for the messages about it.
  Cursor sub(std::uint64_t n, std::string what) {
    if (n > left()) fail("{}: se necesitan {} bytes y quedan {}", what, n, left());
    return Cursor(take(n), std::move(what), psb_);
  }
  void skip(std::uint64_t n) { take(n); }
  std::span<const std::uint8_t> take_all() { return take(left()); }

  std::uint8_t u8() { return take(1)[0]; }
  std::uint16_t u16() {
    auto s = take(2);
    return static_cast<std::uint16_t>(s[0] << 8 | s[1]);
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::uint32_t u32() {
    auto s = take(4);
    return std::uint32_t{s[0]} << 24 | std::uint32_t{s[1]} << 16 | std::uint32_t{s[2]} << 8 | s[3];
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64() {
    const std::uint64_t hi = u32();
    return hi << 32 | u32();
  }
  // A length of 4 bytes, or of 8 in a PSB where the format widens it.
  std::uint64_t length() { return psb_ ? u64() : u32(); }
  std::string key() {
    auto s = take(4);
    return std::string(s.begin(), s.end());
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
  std::string what_;
  bool psb_ = false;
};

// Tagged blocks whose length a PSB stores in 8 bytes.
bool long_block(std::string_view key) {
  static constexpr std::array<std::string_view, 13> kLong = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                                             "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
  return std::find(kLong.begin(), kLong.end(), key) != kLong.end();
}
std::uint64_t block_length(Cursor& c, std::string_view key) { return c.psb() && long_block(key) ? c.u64() : c.u32(); }

bool is_signature(std::string_view s) { return s == "8BIM" || s == "8B64"; }

std::string normal_key(std::string key) {
  if (known_blend_key(key)) return key;
  std::string rev(key.rbegin(), key.rend());
  return known_blend_key(rev) ? rev : key;
}

void put_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16BE to UTF-8; a lone surrogate becomes U+FFFD, trailing NULs (which writers add) go.
std::string from_utf16(std::span<const std::uint8_t> b) {
  std::string out;
  const std::size_t n = b.size() / 2;
  auto unit = [&](std::size_t i) { return std::uint32_t{b[2 * i]} << 8 | b[2 * i + 1]; };
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    put_utf8(out, u);
  }
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// The legacy Pascal name has no declared encoding: UTF-8 when it is UTF-8 (a character cut by
// the 255-byte limit is dropped), otherwise each byte is read as Latin-1. Trailing NULs go, as
// they do from the Unicode name, so that a name reads the same from either.
std::string legacy_name(std::span<const std::uint8_t> b) {
  while (!b.empty() && b.back() == 0) b = b.first(b.size() - 1);
  std::string s(b.begin(), b.end());
  if (encoding::valid_utf8(s)) return s;
  std::size_t k = s.size();
  while (k > 0 && s.size() - k < 3 && (static_cast<std::uint8_t>(s[k - 1]) & 0xC0) == 0x80) --k;
  if (k > 0) {
    const auto lead = static_cast<std::uint8_t>(s[k - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (need > s.size() - (k - 1) && encoding::valid_utf8(std::string_view(s).substr(0, k - 1))) {
      // The cut character can leave NULs at the end, which the Unicode name would not keep.
      s.resize(k - 1);
      while (!s.empty() && s.back() == '\0') s.pop_back();
      return s;
    }
  }
  std::string out;
  for (std::uint8_t c : b) put_utf8(out, c);
  return out;
}

bool inverted(const Rect& r) { return std::int64_t{r.bottom} < r.top || std::int64_t{r.right} < r.left; }

[[noreturn]] void fail_inverted(const Rect& r, std::string_view what) {
  fail("{}: rectángulo invertido ({}, {}, {}, {})", what, r.top, r.left, r.bottom, r.right);
}

Rect read_rect_as_stored(Cursor& c) {
  Rect r;
  r.top = c.i32();
  r.left = c.i32();
  r.bottom = c.i32();
  r.right = c.i32();
  return r;
}

Rect read_rect(Cursor& c, std::string_view what) {
  const Rect r = read_rect_as_stored(c);
  if (inverted(r)) fail_inverted(r, what);
  return r;
}

struct ChannelRef {
  std::int16_t id = 0;
  std::uint64_t length = 0;
  std::span<const std::uint8_t> data;  // compression code first
};

struct Record {
  std::string what;  // "capa N", for messages
  Rect rect;
  std::vector<ChannelRef> channels;
  std::string key;
  std::uint8_t opacity = 255;
  std::uint8_t fill_opacity = 255;
  bool transparency_shapes = true;
  bool blend_interior = false;
  std::uint8_t clipping = 0;
  std::uint8_t flags = 0;
  std::optional<Mask> mask;  // geometry and flags; the plane comes later
  bool mask_pixels = false;  // its plane has been decoded
  // With a vector mask besides, the user mask's own geometry and flags (kRealUserMask).
  std::optional<Mask> real_mask;
  bool knockout = false;
  std::string name;
  std::uint32_t section = 0;
  std::string section_key;
  std::optional<Adjustment> adjustment;
  std::optional<adjustment::BrightnessContrast> brightness;  // from its descriptor block
  std::vector<detail::RawBlock> content;  // the blocks detail::read_content interprets
};

void read_mask(Cursor m, Record& r) {
  if (m.left() < 18) return;  // 0 means none; anything else this short has nothing usable
  Mask mk;
  mk.rect = read_rect(m, r.what + ", máscara");
  mk.default_color = m.u8();
  const std::uint8_t flags = m.u8();
  mk.relative = flags & 0x01;
  mk.disabled = flags & 0x02;
  mk.inverted = flags & 0x04;
  mk.from_render = flags & 0x08;
  auto rest = m.take(m.left());
  // The real mask's fields (its flags, default colour and rectangle), when there are those,
  // come before the parameters (as the files have them); without parameters, two bytes are
  // padding. 19 bytes are all four parameters, or the real mask's 18 and the parameters' empty
  // flags.
  const bool real = (flags & 0x10) ? rest.size() >= 19 && !(rest.size() == 19 && rest[0] == 0x0F) : rest.size() >= 18;
  if (real) {
    auto be = [&](std::size_t at) {
      return static_cast<std::int32_t>(std::uint32_t{rest[at]} << 24 | std::uint32_t{rest[at + 1]} << 16 |
                                       std::uint32_t{rest[at + 2]} << 8 | rest[at + 3]);
    };
    Mask rm;
    const std::uint8_t rf = rest[0];
    rm.default_color = rest[1];
    rm.rect = {be(2), be(6), be(10), be(14)};
    rm.relative = rf & 0x01;
    rm.disabled = rf & 0x02;
    rm.inverted = rf & 0x04;
    // A real rectangle that cannot be is left out with its channel: the mask it stands beside
    // still reads.
    if (!inverted(rm.rect)) r.real_mask = std::move(rm);
    rest = rest.subspan(18);
  }
  if (flags & 0x10) detail::read_mask_parameters(rest, mk);
  if (r.real_mask) {
    r.real_mask->density = mk.density;
    r.real_mask->feather = mk.feather;
    r.real_mask->vector_density = mk.vector_density;
    r.real_mask->vector_feather = mk.vector_feather;
  }
  r.mask = std::move(mk);
}

void read_tagged(Cursor& e, Record& r, bool& has_unicode) {
  while (e.left() >= 12) {
    const std::string sig = e.key();
    if (!is_signature(sig)) return;  // not a block: the rest is padding or unknown
    const std::string key = e.key();
    if (e.left() < (e.psb() && long_block(key) ? 8u : 4u)) return;
    const std::uint64_t len = block_length(e, key);
    if (len > e.left()) {
      detail::note_left_out(fmt::format("el bloque '{}' de la {} declara {} bytes y quedan {}: no se lee, ni lo que le sigue",
                                        key, r.what, len, e.left()));
      return;
    }
    Cursor d = e.sub(len, r.what);
    if (key == "luni" && d.left() >= 4) {
      const std::uint64_t units = d.u32();
      if (units * 2 <= d.left()) {
        r.name = from_utf16(d.take(units * 2));
        has_unicode = true;
      }
    } else if (detail::is_content_block(key)) {
      r.content.push_back({key, d.take(d.left())});
    } else if (key == "knko" && d.left() >= 1) {
      r.knockout = d.u8() != 0;
    } else if (key == "iOpa" && d.left() >= 1) {
      r.fill_opacity = d.u8();
    } else if (key == "tsly" && d.left() >= 1) {
      r.transparency_shapes = d.u8() != 0;
    } else if (key == "infx" && d.left() >= 1) {
      r.blend_interior = d.u8() != 0;
    } else if ((key == "lsct" || key == "lsdk") && d.left() >= 4 && r.section == 0) {
      r.section = d.u32();
      if (d.left() >= 8 && is_signature(d.key())) r.section_key = normal_key(d.key());
    } else if (is_adjustment_key(key) && !r.adjustment) {
      r.adjustment = detail::read_adjustment(key, d.take(d.left()));
    } else if (key == "CgEd" && !r.brightness) {
      r.brightness = detail::read_brightness_descriptor(d.take(d.left()));
    }
  }
  // Brightness/contrast keeps its settings in the descriptor when it has one.
  if (r.brightness && (!r.adjustment || r.adjustment->key == "brit"))
    r.adjustment = Adjustment{"brit", *r.brightness};
}

Record read_record(Cursor& c, std::size_t index) {
  Record r;
  r.what = fmt::format("capa {}", index);
  r.rect = read_rect_as_stored(c);
  const std::uint16_t n = c.u16();
  if (n > kMaxChannels) fail("{}: tiene {} canales (máximo {})", r.what, n, kMaxChannels);
  r.channels.resize(n);
  for (auto& ch : r.channels) {
    ch.id = c.i16();
    ch.length = c.length();
  }
  // Some writers give a layer without pixels an inverted rectangle (bottom -1); with no pixel
  // data in any channel it is an empty layer at its top-left corner.
  if (inverted(r.rect)) {
    if (!std::all_of(r.channels.begin(), r.channels.end(), [](const ChannelRef& ch) { return ch.length <= 2; }))
      fail_inverted(r.rect, r.what);
    r.rect.bottom = r.rect.top;
    r.rect.right = r.rect.left;
  }
  if (!is_signature(c.key())) fail("{}: falta la firma de mezcla", r.what);
  r.key = normal_key(c.key());
  r.opacity = c.u8();
  r.clipping = c.u8();
  r.flags = c.u8();
  c.skip(1);
  Cursor e = c.sub(c.u32(), r.what + ", datos extra");
  read_mask(e.sub(e.u32(), r.what + ", máscara"), r);
  e.skip(e.u32());  // blending ranges
  const std::uint8_t name_len = e.u8();
  std::string legacy = legacy_name(e.take(std::min<std::uint64_t>(name_len, e.left())));
  const std::uint64_t pad = (4 - (1 + name_len) % 4) % 4;
  e.skip(std::min(pad, e.left()));
  bool has_unicode = false;
  read_tagged(e, r, has_unicode);
  if (!has_unicode) r.name = std::move(legacy);
  return r;
}

struct LayerInfo {
  std::vector<Record> records;
  bool merged_alpha = false;  // a negative count: the first extra merged channel is transparency
};

LayerInfo read_layer_info(Cursor c) {
  LayerInfo li;
  if (c.done()) return li;
  const std::int16_t count = c.i16();
  li.merged_alpha = count < 0;
  const int n = count < 0 ? -int{count} : int{count};
  li.records.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) li.records.push_back(read_record(c, static_cast<std::size_t>(i)));
  for (auto& r : li.records) {
    for (auto& ch : r.channels) {
      if (ch.length > c.left())
        fail("{}: el canal {} declara {} bytes y quedan {}", r.what, ch.id, ch.length, c.left());
      ch.data = c.take(ch.length);
    }
  }
  return li;  // what remains is padding
}

struct Tail {
  std::optional<LayerInfo> layers16;  // 16-bit files may keep their layers in a block here
  bool merged_transparency = false;
  std::vector<Pattern> patterns;
};

// The blocks after the global mask info. Unknown or malformed blocks end the scan: none of
// them is needed to read the layers.
Tail read_global_blocks(Cursor& c, std::uint64_t pattern_budget) {
  Tail t;
  while (c.left() >= 12) {
    const std::string sig = c.key();
    if (!is_signature(sig)) break;
    const std::string key = c.key();
    if (c.left() < (c.psb() && long_block(key) ? 8u : 4u)) break;
    const std::uint64_t len = block_length(c, key);
    if (len > c.left()) {
      detail::note_left_out(fmt::format("el bloque '{}' declara {} bytes y quedan {}: no se lee, ni lo que le sigue", key,
                                        len, c.left()));
      break;
    }
    Cursor d = c.sub(len, "información de capas de 16 bits");
    if ((key == "Lr16" || key == "Lr32" || key == "Layr") && !t.layers16) t.layers16 = read_layer_info(d);
    if (key == "Mtrn" || key == "Mt16" || key == "Mt32") t.merged_transparency = true;
    if (key == "Patt" || key == "Pat2" || key == "Pat3") {
      std::vector<Pattern> ps = detail::read_patterns(d.take_all(), pattern_budget);
      std::move(ps.begin(), ps.end(), std::back_inserter(t.patterns));
    }
    c.skip(std::min<std::uint64_t>((4 - len % 4) % 4, c.left()));
  }
  return t;
}

struct Resources {
  // The alpha-identifiers resource tells saved selections (non-zero ids) from transparency (0).
  std::optional<std::vector<std::uint32_t>> ids;
  std::span<const std::uint8_t> icc;               // the embedded colour profile
  std::optional<std::uint16_t> transparent_index;  // indexed colour: the index shown as transparent
  double global_angle = 30;  // the global light (resource 1037), which effects take their angle from
};

Resources read_resources(Cursor c) {
  Resources out;
  bool angle = false;
  while (c.left() >= 12) {
    c.skip(4);
    const std::uint16_t id = c.u16();
    const std::uint8_t name_len = c.u8();
    const std::uint64_t name_field = (1 + name_len + 1) / 2 * 2 - 1;
    if (name_field > c.left()) break;
    c.skip(name_field);
    if (c.left() < 4) break;
    const std::uint32_t size = c.u32();
    if (size > c.left()) break;
    Cursor d = c.sub(size, "recursos de imagen");
    c.skip(std::min<std::uint64_t>(size % 2, c.left()));
    if (id == 0x041D && !out.ids) {
      std::vector<std::uint32_t> ids;
      while (d.left() >= 4) ids.push_back(d.u32());
      out.ids = std::move(ids);
    } else if (id == 0x040F && out.icc.empty()) {
      out.icc = d.take(d.left());
    } else if (id == 0x0417 && d.left() >= 2 && !out.transparent_index) {
      out.transparent_index = d.u16();
    } else if (id == 0x040D && size >= 4 && !angle) {
      out.global_angle = d.i32();
      angle = true;
    }
  }
  return out;
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

bool is_group_record(const Record& r) {
  return r.section == kOpenFolder || r.section == kClosedFolder || r.section == kBoundingDivider;
}
// The record that carries a group's own properties (the bounding divider carries none).
bool is_folder_record(const Record& r) { return r.section == kOpenFolder || r.section == kClosedFolder; }

// Which channels of a record are decoded: the first of each colour id, the transparency and
// the user mask (of a group's record, the mask alone); anything else is skipped by its length.
std::vector<std::size_t> decoded_channels(const Record& r, std::uint32_t colours) {
  std::vector<std::size_t> out;
  if (is_group_record(r)) {
    if (!is_folder_record(r) || !r.mask) return out;
    for (std::size_t i = 0; i < r.channels.size(); ++i)
      if (r.channels[i].id == kUserMask) return {i};
    return out;
  }
  std::array<bool, 4> seen_colour{};  // CMYK stores the most colour channels
  bool seen_alpha = false, seen_mask = false, seen_real = false;
  for (std::size_t i = 0; i < r.channels.size(); ++i) {
    const std::int16_t id = r.channels[i].id;
    bool take = false;
    if (id >= 0 && static_cast<std::uint32_t>(id) < colours && !seen_colour[id]) take = seen_colour[id] = true;
    if (id == kTransparency && !seen_alpha) take = seen_alpha = true;
    if (id == kUserMask && r.mask && !seen_mask) take = seen_mask = true;
    if (id == kRealUserMask && r.real_mask && !seen_real) take = seen_real = true;
    if (take) out.push_back(i);
  }
  return out;
}

// A colour channel of a 32-bit file stays at 16 bits for the colour conversion; every other
// plane is answered at 8.
std::vector<std::uint8_t> decode_channel(const ChannelRef& ch, const Rect& rect, std::uint16_t depth, bool psb,
                                         const std::string& what, bool keep_wide = false) {
  if (ch.data.size() < 2) {
    if (rect.area() == 0) return {};
    fail("{}: el canal {} no tiene datos", what, ch.id);
  }
  // A compression code and nothing after it: fill and shape layers saved without their pixels
  // are written so. The channel is absent.
  if (ch.data.size() == 2) return {};
  const std::uint16_t compression = static_cast<std::uint16_t>(ch.data[0] << 8 | ch.data[1]);
  const std::uint32_t first = 0;
  auto planes = detail::decode_planes(ch.data.subspan(2), compression,
                                      {rect.width(), rect.height(), depth, 1, psb}, {&first, 1},
                                      fmt::format("{}, canal {}", what, ch.id));
  if (depth == 32 && !keep_wide) detail::narrow_plane(planes[0]);
  return std::move(planes[0]);
}

// A layer's stored colour channels become the answered RGB or grey ones (ids from 0), its
// other channels kept after them. A colour channel the record lacks is no ink, no light.
void to_answered(Layer& l, const detail::Converter& conv, std::uint16_t depth, std::uint16_t mode) {
  if (!conv.changes()) return;
  const std::uint64_t area = l.rect.area();
  const std::uint64_t bytes = area * detail::sample_bytes(depth);
  // A layer saved without colour (a fill or shape layer drawn from its description) stays
  // without: its missing planes made up would be an opaque black rectangle.
  if (std::none_of(l.channels.begin(), l.channels.end(), [&](const Channel& ch) {
        return ch.id >= 0 && static_cast<std::uint32_t>(ch.id) < conv.stored() && ch.plane.size() == bytes && bytes > 0;
      }))
    return;
  std::vector<std::vector<std::uint8_t>> planes(conv.stored());
  std::vector<bool> have(conv.stored(), false);
  std::vector<Channel> rest;
  for (Channel& ch : l.channels) {
    if (ch.id >= 0 && static_cast<std::uint32_t>(ch.id) < conv.stored() && !have[ch.id] && ch.plane.size() == bytes) {
      planes[ch.id] = std::move(ch.plane);
      have[ch.id] = true;
    } else {
      rest.push_back(std::move(ch));
    }
  }
  for (std::uint32_t k = 0; k < conv.stored(); ++k)
    if (!have[k]) planes[k].assign(bytes, mode == detail::kCmyk ? 255 : 0);
  std::vector<std::uint8_t>* alpha = nullptr;
  for (Channel& ch : rest)
    if (ch.id == kTransparency && ch.plane.size() == area) alpha = &ch.plane;
  conv.convert(planes, area, alpha);
  l.channels.clear();
  for (std::uint32_t k = 0; k < planes.size(); ++k) l.channels.push_back({static_cast<std::int16_t>(k), std::move(planes[k])});
  for (Channel& ch : rest) l.channels.push_back(std::move(ch));
}

// Rebuilds groups from the dividers, bottom to top. A divider without its group record above
// it leaves its layers to the enclosing level; a group record without a divider is an empty
// group.
void build_groups(std::vector<Record>& recs, Document& doc,
                  std::vector<std::optional<std::uint32_t>>& layer_group, std::uint32_t max_depth) {
  struct Building {
    Group g;
    bool closed = false;
  };
  std::vector<Building> gs;
  std::vector<std::uint32_t> open;
  auto top = [&]() -> std::optional<std::uint32_t> {
    if (open.empty()) return std::nullopt;
    return open.back();
  };
  for (Record& r : recs) {
    if (r.section == kBoundingDivider) {
      if (open.size() >= max_depth) fail("los grupos se anidan a más de {} niveles", max_depth);
      Building b;
      b.g.parent = top();
      gs.push_back(std::move(b));
      open.push_back(static_cast<std::uint32_t>(gs.size() - 1));
    } else if (r.section == kOpenFolder || r.section == kClosedFolder) {
      std::uint32_t id;
      if (open.empty()) {
        gs.emplace_back();
        id = static_cast<std::uint32_t>(gs.size() - 1);
      } else {
        id = open.back();
        open.pop_back();
      }
      Group& g = gs[id].g;
      g.name = r.name;
      g.blend_key = r.section_key.empty() ? r.key : r.section_key;
      g.opacity = r.opacity;
      g.fill_opacity = r.fill_opacity;
      g.visible = !(r.flags & 0x02);
      g.clipped = r.clipping != 0;
      g.open = r.section == kOpenFolder;
      if (r.mask_pixels) g.mask = std::move(r.mask);
      g.effects = detail::read_effects_only(r.content, doc.global_angle);
      g.knockout = r.knockout;
      g.artboard = detail::read_artboard(r.content);
      Layer outline;  // the vector mask alone, read as a layer's
      std::vector<detail::RawBlock> vector;
      for (const auto& b : r.content)
        if (b.key == "vmsk" || b.key == "vsms") vector.push_back(b);
      detail::read_content(vector, doc.width, doc.height, outline, r.mask, doc.global_angle);
      g.vector_mask = std::move(outline.vector_mask);
      gs[id].closed = true;
    } else {
      layer_group.push_back(top());
    }
  }
  // A group still open at the end lies inside other open groups only (they were below it on
  // the stack), so whatever it holds moves to the root.
  std::vector<std::optional<std::uint32_t>> new_id(gs.size());
  for (std::size_t i = 0; i < gs.size(); ++i) {
    if (!gs[i].closed) continue;
    new_id[i] = static_cast<std::uint32_t>(doc.groups.size());
    Group g = std::move(gs[i].g);
    g.id = *new_id[i];
    if (g.parent) g.parent = new_id[*g.parent];
    doc.groups.push_back(std::move(g));
  }
  for (auto& lg : layer_group)
    if (lg) lg = new_id[*lg];
}

// Where the merged image lies and which of its planes are read: the colours, then the
// transparency when the file has one.
struct MergedPlan {
  std::uint16_t compression = 0;
  std::vector<std::uint32_t> wanted;
  std::span<const std::uint8_t> data;
};

MergedPlan plan_merged(Cursor& c, const LayerInfo& li, const Tail& tail,
                       const std::optional<std::vector<std::uint32_t>>& ids, std::uint32_t channels,
                       const detail::Converter& conv, std::uint16_t mode) {
  MergedPlan p;
  const std::uint32_t colours = conv.stored();
  p.compression = c.u16();
  for (std::uint32_t i = 0; i < colours; ++i) p.wanted.push_back(i);
  // A multichannel file's channels are all inks: none is transparency.
  if (channels > colours && mode != detail::kMultichannel) {
    std::optional<std::uint32_t> alpha;
    const bool saved_selections_only =
        ids && !ids->empty() && std::all_of(ids->begin(), ids->end(), [](auto v) { return v != 0; });
    if (li.merged_alpha || tail.merged_transparency || !saved_selections_only) alpha = colours;
    if (ids) {
      auto zero = std::find(ids->begin(), ids->end(), 0u);
      if (zero != ids->end() && ids->size() <= channels) {
        const auto at = static_cast<std::uint32_t>(channels - ids->size() + (zero - ids->begin()));
        if (at >= colours) alpha = at;
      }
    }
    if (alpha) p.wanted.push_back(*alpha);
  }
  p.data = c.take(c.left());
  return p;
}

// Planes of the merged image (all of its pixels or a band's) to RGBA8: the colours converted,
// the transparency narrowed to 8 bits.
void merged_rgba(std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t n, std::uint16_t depth,
                 const detail::Converter& conv, std::uint8_t* out) {
  const std::uint32_t colours = conv.stored();
  std::vector<std::uint8_t> alpha;
  if (planes.size() > colours) {
    alpha = std::move(planes[colours]);
    if (depth == 32) detail::narrow_plane(alpha);
  }
  planes.resize(colours);
  conv.convert(planes, n, &alpha);
  const bool rgb = conv.answered() == 3;
  const auto parts = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n >> 16, 1, detail::usable_cores()));
  // Plain pointers: written through bytes, the planes' own would be read again for every pixel.
  const std::uint8_t* r = planes[0].data();
  const std::uint8_t* g = planes[rgb ? 1 : 0].data();
  const std::uint8_t* b = planes[rgb ? 2 : 0].data();
  const std::uint8_t* a = alpha.empty() ? nullptr : alpha.data();
  detail::for_parts(parts, [&](std::uint32_t p) {
    const std::uint64_t last = n * (p + 1) / parts;
    std::uint8_t* px = out + n * p / parts * 4;
    for (std::uint64_t i = n * p / parts; i < last; ++i, px += 4) {
      px[0] = r[i], px[1] = g[i], px[2] = b[i];
      px[3] = a ? a[i] : 255;
    }
  });
}

void decode_merged(const MergedPlan& p, std::uint32_t channels, const detail::Converter& conv, bool psb,
                   Document& doc) {
  auto planes = detail::decode_planes(p.data, p.compression, {doc.width, doc.height, doc.depth, channels, psb},
                                      p.wanted, "imagen compuesta");
  const std::uint64_t n = std::uint64_t{doc.width} * doc.height;
  doc.merged.resize(n * 4);
  merged_rgba(planes, n, doc.depth, conv, doc.merged.data());
}

// The merged image decoded and checked as decode_merged does it, nothing kept.
void check_merged(const MergedPlan& p, std::uint32_t channels, bool psb, const Document& doc) {
  (void)detail::decode_planes(p.data, p.compression, {doc.width, doc.height, doc.depth, channels, psb}, {},
                              "imagen compuesta");
}

// What can be told of the merged image without decoding it: raw planes that the data cannot
// hold, or run lengths whose table or sum it cannot.
void check_merged_lengths(const MergedPlan& p, std::uint32_t channels, bool psb, const Document& doc) {
  const std::uint64_t rows = mul_sat(doc.height, channels);
  const std::uint64_t row_bytes = doc.depth == 1 ? (std::uint64_t{doc.width} + 7) / 8
                                                  : mul_sat(doc.width, doc.depth / 8u);
  const std::uint64_t have = p.data.size();
  if (p.compression == detail::kRaw && have < mul_sat(rows, row_bytes))
    fail("imagen compuesta: {} bytes de {}", have, mul_sat(rows, row_bytes));
  if (p.compression == detail::kRle) {
    const std::uint64_t entry = psb ? 4 : 2, table = mul_sat(rows, entry);
    if (have < table) fail("imagen compuesta: {} bytes de tabla de {}", have, table);
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < table; i += entry) {
      std::uint64_t v = 0;
      for (std::uint64_t k = 0; k < entry; ++k) v = v << 8 | p.data[i + k];
      sum += v;
    }
    if (sum > have - table) fail("imagen compuesta: {} bytes de {}", have - table, sum);
  }
}

// The fixed 26 bytes: the document's size, depth and mode, and its channel count.
struct Header {
  Document doc;
  std::uint16_t channels = 0;
  std::uint32_t colours = 0;  // colour channels stored per pixel
  std::uint16_t mode = 0;     // as the header numbers it
};

Header read_header(Cursor& c, const Limits& lim) {
  if (c.left() < 4 || c.key() != "8BPS") fail("falta la firma 8BPS");
  const std::uint16_t version = c.u16();
  if (version != 1 && version != 2) fail("versión {} desconocida", version);
  c.set_psb(version == 2);
  c.skip(6);
  const std::uint16_t channels = c.u16();
  Document doc;
  doc.height = c.u32();
  doc.width = c.u32();
  doc.depth = c.u16();
  const std::uint16_t mode = c.u16();
  if (channels < 1 || channels > kMaxChannels)
    fail("el archivo declara {} canales (de 1 a {})", channels, kMaxChannels);
  if (doc.width == 0 || doc.height == 0) fail("lienzo degenerado: {}×{}", doc.width, doc.height);
  if (doc.width > lim.max_side || doc.height > lim.max_side)
    fail("el lienzo de {}×{} pasa de {} píxeles por lado", doc.width, doc.height, lim.max_side);
  const std::uint64_t pixels = std::uint64_t{doc.width} * doc.height;
  if (pixels > lim.max_pixels)
    fail("el lienzo de {}×{} pasa de {} píxeles", doc.width, doc.height, lim.max_pixels);
  std::string_view name;
  switch (mode) {
    case detail::kBitmap: doc.mode = ColorMode::Bitmap, name = "mapa de bits"; break;
    case detail::kGrey: doc.mode = ColorMode::Grayscale, name = "escala de grises"; break;
    case detail::kIndexed: doc.mode = ColorMode::Indexed, name = "indexado"; break;
    case detail::kRgb: doc.mode = ColorMode::Rgb, name = "RGB"; break;
    case detail::kCmyk: doc.mode = ColorMode::Cmyk, name = "CMYK"; break;
    case detail::kMultichannel: doc.mode = ColorMode::Multichannel, name = "multicanal"; break;
    case detail::kDuotone: doc.mode = ColorMode::Duotone, name = "duotono"; break;
    case detail::kLab: doc.mode = ColorMode::Lab, name = "Lab"; break;
    default: fail("modo de color {} desconocido", mode);
  }
  if (doc.depth != 1 && doc.depth != 8 && doc.depth != 16 && doc.depth != 32)
    fail("profundidad de {} bits no soportada", doc.depth);
  // Bitmaps have one bit a sample and nothing else does; palettes index bytes; floating point
  // comes in RGB and greyscale.
  const bool fits = mode == detail::kBitmap ? doc.depth == 1
                    : mode == detail::kIndexed ? doc.depth == 8
                    : doc.depth == 32 ? mode == detail::kRgb || mode == detail::kGrey
                    : doc.depth != 1;
  if (!fits) fail("modo de color {} a {} bits no soportado", name, doc.depth);
  const std::uint32_t colours = mode == detail::kCmyk ? 4 : mode == detail::kRgb || mode == detail::kLab ? 3 : 1;
  if (channels < colours) fail("{} canales no bastan para el modo de color", channels);
  return {std::move(doc), channels, colours, mode};
}

// A deferred layer's channel checked as decode_channel decodes it (the same refusals), nothing kept.
void check_channel(const ChannelRef& ch, const Rect& rect, std::uint16_t depth, bool psb, const std::string& what) {
  if (ch.data.size() < 2) {
    if (rect.area() == 0) return;
    fail("{}: el canal {} no tiene datos", what, ch.id);
  }
  if (ch.data.size() == 2) return;
  const std::uint16_t compression = static_cast<std::uint16_t>(ch.data[0] << 8 | ch.data[1]);
  (void)detail::decode_planes(ch.data.subspan(2), compression, {rect.width(), rect.height(), depth, 1, psb}, {},
                              fmt::format("{}, canal {}", what, ch.id));
}

// What the layer's planes come to once decode_channel and to_answered have made them, and
// whether has_pixels() then holds: the colour planes answered replace those stored when the
// conversion changes anything (a missing one made as no ink, no light), and the rest stay.
void weigh_deferred(DeferredPixels& d, const Rect& rect, std::uint16_t depth, const detail::Converter& conv) {
  const std::uint64_t area = rect.area();
  auto decoded = [&](const StoredChannel& ch) -> std::uint64_t {
    if (ch.data.size() <= 2) return 0;
    return area * (depth == 32 && ch.id >= 0 ? 2 : 1);
  };
  const std::uint64_t bytes = area * detail::sample_bytes(depth);
  std::uint64_t total = 0;
  bool any = false;
  // Without any colour plane stored, nothing is made up (see to_answered).
  const bool colour = std::any_of(d.channels.begin(), d.channels.end(), [&](const StoredChannel& ch) {
    return ch.id >= 0 && static_cast<std::uint32_t>(ch.id) < conv.stored() && decoded(ch) == bytes && bytes > 0;
  });
  const bool answered = conv.changes() && colour;
  for (const StoredChannel& ch : d.channels) {
    const std::uint64_t n = decoded(ch);
    any = any || n == area;
    const bool replaced = answered && ch.id >= 0 && static_cast<std::uint32_t>(ch.id) < conv.stored() && n == bytes;
    if (!replaced) total += n;
  }
  if (answered) total += std::uint64_t{conv.answered()} * area;
  d.plane_bytes = total;
  d.has_pixels = area > 0 && (answered || any);
}

// The layer and mask section: the layers' records and what follows them (the patterns, which
// go to the document, and a deeper file's 16-bit layers). Duotone and multichannel channels
// have no meaning as RGB: such a file opens as its merged image, whose first channel reads as
// grey; a bitmap has no layers.
struct LayerSection {
  LayerInfo li;
  Tail tail;
};

LayerSection read_layer_section(Cursor& c, std::uint16_t mode, const Limits& lim, Document& doc) {
  Cursor lm = c.sub(c.length(), "información de capas y máscaras");
  LayerSection s;
  if (!lm.done()) {
    s.li = read_layer_info(lm.sub(lm.length(), "información de capas"));
    if (lm.left() >= 4) lm.skip(std::min<std::uint64_t>(lm.u32(), lm.left()));  // global mask
    // Patterns are held whole, so they take at most a part of what the file may make us hold.
    s.tail = read_global_blocks(lm, lim.max_bytes / 8);
    doc.patterns = std::move(s.tail.patterns);
    if (s.li.records.empty() && s.tail.layers16 && doc.depth >= 16) s.li = std::move(*s.tail.layers16);
  }
  if (mode == detail::kDuotone || mode == detail::kMultichannel || mode == detail::kBitmap) s.li.records.clear();
  return s;
}

// Weigh everything that will be held before decoding anything: the merged image, every
// layer's planes and masks, and the canvases a caller places them on. A caller lets a layer's
// planes go once its canvas is made, so each layer holds its planes or its canvas, and both
// only while that canvas is made, one layer at a time: whatever the order, no moment holds
// more than the larger of the two for every layer plus the smaller for one. Answers each
// record's channels to decode.
std::vector<std::vector<std::size_t>> weigh_records(const std::vector<Record>& records, const Document& doc,
                                                    std::uint32_t colours, const Limits& lim) {
  const std::uint64_t pixels = std::uint64_t{doc.width} * doc.height;
  std::uint64_t need = mul_sat(pixels, 4);
  std::uint64_t both = 0;
  const std::uint64_t sample = detail::sample_bytes(doc.depth);
  std::vector<std::vector<std::size_t>> picks(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    picks[i] = decoded_channels(r, colours);
    std::uint64_t planes = 0;
    for (std::size_t k : picks[i]) {
      const bool mask = r.channels[k].id == kUserMask, real = r.channels[k].id == kRealUserMask;
      if (mask) need = add_sat(need, add_sat(r.mask->rect.area(), pixels));
      else if (real) need = add_sat(need, add_sat(r.real_mask->rect.area(), pixels));
      else planes = add_sat(planes, mul_sat(r.rect.area(), sample));
    }
    if (is_group_record(r)) continue;
    const std::uint64_t canvas = mul_sat(pixels, 4);
    need = add_sat(need, std::max(planes, canvas));
    both = std::max(both, std::min(planes, canvas));
  }
  need = add_sat(need, both);
  if (need > lim.max_bytes)
    fail("el documento necesita {} bytes en memoria y el límite es {}", need, lim.max_bytes);
  return picks;
}

// How a read treats the pixels: decoded, or left in the file (checked as they would decode,
// or not).
struct PixelRead {
  bool deferred, checked;
  std::uint16_t depth;
  bool psb;
};

// A mask channel decoded into `m`, or checked (where the read checks) and left in the file.
void read_mask_channel(const ChannelRef& ch, Mask& m, const PixelRead& px, bool check, const std::string& what) {
  if (px.deferred) {
    if (check) check_channel(ch, m.rect, px.depth, px.psb, what);
    m.deferred = StoredChannel{ch.id, ch.data};
  } else {
    m.plane = decode_channel(ch, m.rect, px.depth, px.psb, what);
  }
}

// A group's mask is decoded (or checked and left in the file) here; build_groups hands it to
// the group.
void read_group_masks(std::vector<Record>& records, const std::vector<std::vector<std::size_t>>& picks,
                      const PixelRead& px) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    Record& r = records[i];
    if (!is_group_record(r)) continue;
    for (std::size_t k : picks[i]) {
      read_mask_channel(r.channels[k], *r.mask, px, px.checked, r.what);
      r.mask_pixels = true;
    }
  }
}

// A pixel layer's own settings and content, from its record.
Layer layer_of(Record& r, std::optional<std::uint32_t> group, const Document& doc) {
  Layer l;
  l.name = std::move(r.name);
  l.rect = r.rect;
  l.blend_key = std::move(r.key);
  l.opacity = r.opacity;
  l.fill_opacity = r.fill_opacity;
  l.transparency_shapes = r.transparency_shapes;
  l.blend_interior_effects = r.blend_interior;
  l.clipped = r.clipping != 0;
  l.visible = !(r.flags & 0x02);
  l.transparency_locked = r.flags & 0x01;
  l.group = group;
  l.adjustment = std::move(r.adjustment);
  detail::read_content(r.content, doc.width, doc.height, l, r.mask, doc.global_angle);
  l.knockout = r.knockout;
  return l;
}

// A pixel layer's channels and masks decoded (or checked and left in the file). With a vector
// mask, the mask channel holds the vector mask rendered; the user mask is the real one.
void read_layer_pixels(Record& r, const std::vector<std::size_t>& picks, const PixelRead& px, Layer& l) {
  if (px.deferred) l.deferred.emplace();
  std::optional<Mask> real;  // the user mask itself, beside the vector mask's rendering
  for (std::size_t k : picks) {
    const ChannelRef& ch = r.channels[k];
    if (ch.id == kRealUserMask) {
      read_mask_channel(ch, *r.real_mask, px, true, r.what);
      real = std::move(r.real_mask);
    } else if (ch.id == kUserMask) {
      read_mask_channel(ch, *r.mask, px, px.checked, r.what);
      l.mask = std::move(r.mask);
    } else if (px.deferred) {
      if (px.checked) check_channel(ch, r.rect, px.depth, px.psb, r.what);
      l.deferred->channels.push_back({ch.id, ch.data});
    } else {
      l.channels.push_back({ch.id, decode_channel(ch, r.rect, px.depth, px.psb, r.what, ch.id >= 0)});
    }
  }
  if (real && l.vector_mask) l.mask = std::move(real);
}

// The merged image serves files without layers; where layers exist, one that does not
// decode is left out rather than refusing layers that read. Deferred, it is checked now only
// when it is all the file has.
void read_merged(Cursor& c, const LayerSection& s, const Resources& res, std::uint16_t channels, std::uint16_t mode,
                 const PixelRead& px, detail::Source& source, Document& doc) {
  const auto merged = [&] {
    if (c.done()) return;
    const MergedPlan p = plan_merged(c, s.li, s.tail, res.ids, channels, source.conv, mode);
    if (!px.deferred) return decode_merged(p, channels, source.conv, c.psb(), doc);
    if (px.checked) {
      if (doc.layers.empty()) check_merged(p, channels, c.psb(), doc);
      else check_merged_lengths(p, channels, c.psb(), doc);
    }
    source.merged = true;
    source.merged_checked = doc.layers.empty() && px.checked;
    source.compression = p.compression;
    source.merged_data = p.data;
    source.planes = channels;
    source.wanted = p.wanted;
  };
  if (doc.layers.empty()) {
    merged();
  } else {
    try {
      merged();
    } catch (const detail::Failure& f) {
      doc.merged.clear();
      source.merged = false;
      doc.merged_unread = f.text;
    }
  }
}

// The stages in the file's order: the header, the colour data and resources, the layer
// section, the weight of what will be held, the groups' masks and groups, each pixel layer,
// the merged image.
Document read_document(std::span<const std::uint8_t> file, const Limits& lim, Pixels mode) {
  // Every descriptor of the file draws on one budget, which gathers what was left out.
  detail::DescriptorBudget budget(lim.max_descriptor_values);
  Cursor c(file, "cabecera");
  Header h = read_header(c, lim);
  Document doc = std::move(h.doc);
  const auto palette = c.sub(c.u32(), "datos de modo de color").take_all();
  const Resources res = read_resources(c.sub(c.u32(), "recursos de imagen"));
  doc.global_angle = res.global_angle;
  LayerSection section = read_layer_section(c, h.mode, lim, doc);
  std::vector<Record>& records = section.li.records;
  const auto picks = weigh_records(records, doc, h.colours, lim);
  auto source = std::make_shared<detail::Source>(
      detail::ColourSource{h.mode, doc.depth, res.icc, palette, res.transparent_index});
  source->psb = c.psb();
  const detail::Converter& conv = source->conv;
  const PixelRead px{mode != Pixels::Decoded, mode != Pixels::Unchecked, doc.depth, c.psb()};
  read_group_masks(records, picks, px);
  std::vector<std::optional<std::uint32_t>> layer_group;
  build_groups(records, doc, layer_group, lim.max_group_depth);
  std::size_t pixel_layer = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    Record& r = records[i];
    if (is_group_record(r)) continue;
    Layer l = layer_of(r, layer_group[pixel_layer++], doc);
    read_layer_pixels(r, picks[i], px, l);
    if (px.deferred) weigh_deferred(*l.deferred, l.rect, doc.depth, conv);
    else to_answered(l, conv, doc.depth, h.mode);
    doc.layers.push_back(std::move(l));
  }
  read_merged(c, section, res, h.channels, h.mode, px, *source, doc);
  doc.merged_deferred = px.deferred && source->merged;
  doc.conversion = std::shared_ptr<const detail::Converter>(source, &source->conv);
  if (!conv.notice().empty()) detail::note_left_out(conv.notice());
  doc.notices = budget.take_notices();
  if (px.deferred) doc.source = std::move(source);
  return doc;
}

}  // namespace

bool known_blend_key(std::string_view key) noexcept {
  return std::find(kBlendKeys.begin(), kBlendKeys.end(), key) != kBlendKeys.end();
}

namespace {

// `f`'s answer, with the reader's failures as errors: a damaged file's own words, or no memory
// for what `sin_memoria` names.
template <typename T, typename F>
std::expected<T, Error> guarded(const char* sin_memoria, F&& f) {
  try {
    return f();
  } catch (const detail::Failure& e) {
    return std::unexpected(Error{e.text});
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{sin_memoria});
  } catch (const std::length_error&) {
    return std::unexpected(Error{sin_memoria});
  }
}

}  // namespace

std::expected<Document, Error> read(std::span<const std::uint8_t> file, const Limits& limits, Pixels pixels) {
  return guarded<Document>("no hay memoria para leer el archivo", [&] { return read_document(file, limits, pixels); });
}

std::expected<void, Error> check_header(std::span<const std::uint8_t> head, const Limits& limits) {
  try {
    Cursor c(head.first(std::min(head.size(), kHeaderBytes)), "cabecera");
    (void)read_header(c, limits);
    return {};
  } catch (const detail::Failure& f) {
    return std::unexpected(Error{f.text});
  }
}

namespace {

// The layer's decoded channels placed on the canvas rows [y0, y0 + rows) in `out` (zero already),
// as canvas_rgba places them; the layer may hold only some of its rows (a band), its rectangle
// saying which.
void place_rows(const Document& doc, const Layer& layer, std::int64_t y0, std::int64_t rows, std::uint8_t* out) {
  const std::uint64_t w = doc.width, h = doc.height;
  // Channels that are all empty (a fill or shape layer saved without pixels): nothing.
  if (!layer.channels.empty() && !layer.has_pixels()) return;
  const bool rgb = doc.mode == ColorMode::Rgb || doc.mode == ColorMode::Cmyk || doc.mode == ColorMode::Lab ||
                   doc.mode == ColorMode::Indexed;
  const std::uint32_t colours = rgb ? 3 : 1;
  const std::uint64_t area = layer.rect.area();
  std::array<const std::uint8_t*, 4> src{};  // R, G, B, A
  for (const Channel& ch : layer.channels) {
    if (ch.plane.size() != area) continue;
    if (ch.id == kTransparency) src[3] = ch.plane.data();
    else if (ch.id >= 0 && static_cast<std::uint32_t>(ch.id) < colours) src[ch.id] = ch.plane.data();
  }
  if (colours == 1) src[1] = src[2] = src[0];
  const std::int64_t x0 = std::max<std::int64_t>(layer.rect.left, 0);
  const std::int64_t x1 = std::min<std::int64_t>(layer.rect.right, static_cast<std::int64_t>(w));
  const std::int64_t ya = std::max<std::int64_t>({layer.rect.top, 0, y0});
  const std::int64_t yb = std::min<std::int64_t>({layer.rect.bottom, static_cast<std::int64_t>(h), y0 + rows});
  const std::uint64_t lw = layer.rect.width();
  for (std::int64_t y = ya; y < yb; ++y) {
    const std::uint64_t row = static_cast<std::uint64_t>(y - layer.rect.top) * lw;
    std::uint8_t* dst = out + (static_cast<std::uint64_t>(y - y0) * w + static_cast<std::uint64_t>(x0)) * 4;
    for (std::int64_t x = x0; x < x1; ++x, dst += 4) {
      const std::uint64_t at = row + static_cast<std::uint64_t>(x - layer.rect.left);
      for (int k = 0; k < 3; ++k) dst[k] = src[k] ? src[k][at] : 0;
      dst[3] = src[3] ? src[3][at] : 255;
    }
  }
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> canvas_rgba(const Document& doc, const Layer& layer) {
  try {
    const std::uint64_t w = doc.width, h = doc.height;
    std::vector<std::uint8_t> out(w * h * 4, 0);
    if (layer.deferred) {
      // Decoded now, a band of rows at a time, straight into the canvas.
      auto rows = CanvasRows::of_layer(doc, layer);
      if (!rows) return std::unexpected(rows.error());
      if (auto r = rows->next(out); !r) return std::unexpected(r.error());
      return out;
    }
    place_rows(doc, layer, 0, static_cast<std::int64_t>(h), out.data());
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{"no hay memoria para la capa"});
  } catch (const std::length_error&) {
    return std::unexpected(Error{"no hay memoria para la capa"});
  }
}

std::uint64_t Mask::plane_bytes() const noexcept {
  if (!deferred) return plane.size();
  return deferred->data.size() > 2 ? rect.area() : 0;  // decode_channel answers nothing else
}

std::expected<std::vector<std::uint8_t>, Error> canvas_mask(const Document& doc, const Mask& mask) {
  try {
    const std::uint64_t w = doc.width, h = doc.height;
    std::vector<std::uint8_t> out(w * h, mask.default_color);
    if (mask.deferred) {
      auto rows = CanvasRows::of_mask(doc, mask);
      if (!rows) return std::unexpected(rows.error());
      if (auto r = rows->next(out); !r) return std::unexpected(r.error());
      return out;
    }
    if (mask.plane.size() != mask.rect.area()) return out;  // no pixels: the default alone
    const std::int64_t x0 = std::max<std::int64_t>(mask.rect.left, 0);
    const std::int64_t x1 = std::min<std::int64_t>(mask.rect.right, static_cast<std::int64_t>(w));
    const std::int64_t y0 = std::max<std::int64_t>(mask.rect.top, 0);
    const std::int64_t y1 = std::min<std::int64_t>(mask.rect.bottom, static_cast<std::int64_t>(h));
    if (x0 >= x1) return out;
    const std::uint64_t mw = mask.rect.width();
    for (std::int64_t y = y0; y < y1; ++y) {
      const std::uint8_t* src = mask.plane.data() + static_cast<std::uint64_t>(y - mask.rect.top) * mw +
                                static_cast<std::uint64_t>(x0 - mask.rect.left);
      std::copy(src, src + (x1 - x0), out.data() + static_cast<std::uint64_t>(y) * w + static_cast<std::uint64_t>(x0));
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{"no hay memoria para la máscara"});
  } catch (const std::length_error&) {
    return std::unexpected(Error{"no hay memoria para la máscara"});
  }
}

bool has_merged(const Document& doc) {
  if (!doc.merged.empty()) return doc.merged.size() == std::uint64_t{doc.width} * doc.height * 4;
  const auto& src = doc.source;
  if (!doc.merged_deferred || !src || !src->merged) return false;
  if (src->merged_checked) return true;
  try {
    (void)detail::decode_planes(src->merged_data, src->compression,
                                {doc.width, doc.height, doc.depth, src->planes, src->psb}, {}, "imagen compuesta");
    return true;
  } catch (const detail::Failure&) {
    return false;
  }
}

struct CanvasRows::State {
  std::shared_ptr<const detail::Source> src;
  Document shape;  // the canvas's size, mode and depth, nothing else
  bool merged = false;
  std::optional<Mask> mask;  // its geometry and default colour, its channel left in the file
  Layer layer;     // its name, rectangle and stored channels
  // One per stored channel (null for a channel that holds its compression code alone), or one
  // per merged plane read.
  std::vector<std::unique_ptr<detail::PlaneReader>> readers;
  std::vector<std::vector<std::uint8_t>> band;  // a merged band's planes
  std::int64_t layer_rows = 0;  // of the layer's rows, those already decoded or passed over
  std::uint32_t row = 0;        // the next canvas row

  // The next n rows of a merged image, a mask or a layer.
  void merged_band(std::uint64_t n, std::span<std::uint8_t> out);
  void mask_band(std::uint64_t n, std::span<std::uint8_t> out);
  void layer_band(std::uint64_t n, std::span<std::uint8_t> out);
};

CanvasRows::CanvasRows(std::unique_ptr<State> s) : s_(std::move(s)) {}
CanvasRows::CanvasRows(CanvasRows&&) noexcept = default;
CanvasRows& CanvasRows::operator=(CanvasRows&&) noexcept = default;
CanvasRows::~CanvasRows() = default;

std::uint32_t CanvasRows::row() const noexcept { return s_->row; }

namespace {

Document canvas_shape(const Document& doc) {
  Document d;
  d.width = doc.width;
  d.height = doc.height;
  d.depth = doc.depth;
  d.mode = doc.mode;
  return d;
}


}  // namespace

std::expected<CanvasRows, Error> CanvasRows::of_layer(const Document& doc, const Layer& layer) {
  if (!doc.source || !layer.deferred) return std::unexpected(Error{"la capa no quedó en el archivo"});
  return guarded<CanvasRows>("no hay memoria para la capa", [&] {
    auto s = std::make_unique<State>();
    s->src = doc.source;
    s->shape = canvas_shape(doc);
    s->layer.name = layer.name;
    s->layer.rect = layer.rect;
    s->layer.deferred = layer.deferred;
    for (const StoredChannel& ch : layer.deferred->channels) {
      if (ch.data.size() <= 2) {
        s->readers.push_back(nullptr);
        continue;
      }
      const auto compression = static_cast<std::uint16_t>(ch.data[0] << 8 | ch.data[1]);
      s->readers.push_back(std::make_unique<detail::PlaneReader>(
          ch.data.subspan(2), compression,
          detail::Planes{layer.rect.width(), layer.rect.height(), doc.depth, 1, doc.source->psb}, 0,
          fmt::format("capa '{}', canal {}", layer.name, ch.id)));
    }
    return CanvasRows(std::move(s));
  });
}

std::expected<CanvasRows, Error> CanvasRows::of_mask(const Document& doc, const Mask& mask) {
  if (!doc.source || !mask.deferred) return std::unexpected(Error{"la máscara no quedó en el archivo"});
  return guarded<CanvasRows>("no hay memoria para la capa", [&] {
    auto s = std::make_unique<State>();
    s->src = doc.source;
    s->shape = canvas_shape(doc);
    s->mask = mask;
    s->mask->plane.clear();
    const auto data = mask.deferred->data;
    if (data.size() <= 2) {
      s->readers.push_back(nullptr);  // no plane: the default colour alone, as canvas_mask gives it
    } else {
      const auto compression = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
      s->readers.push_back(std::make_unique<detail::PlaneReader>(
          data.subspan(2), compression,
          detail::Planes{mask.rect.width(), mask.rect.height(), doc.depth, 1, doc.source->psb}, 0,
          fmt::format("máscara, canal {}", mask.deferred->id)));
    }
    return CanvasRows(std::move(s));
  });
}

std::expected<CanvasRows, Error> CanvasRows::of_merged(const Document& doc) {
  if (!doc.source || !doc.source->merged) return std::unexpected(Error{"la imagen compuesta no quedó en el archivo"});
  return guarded<CanvasRows>("no hay memoria para la capa", [&] {
    auto s = std::make_unique<State>();
    s->src = doc.source;
    s->shape = canvas_shape(doc);
    s->merged = true;
    const detail::Source& src = *doc.source;
    // Each reader passes over the planes before its own (inflating them, in a ZIP stream): at once.
    const auto count = static_cast<std::uint32_t>(src.wanted.size());
    const std::uint32_t parts = detail::parts_for(std::uint64_t{doc.width} * doc.height, count);
    s->readers.resize(count);
    detail::for_parts(parts, [&](std::uint32_t part) {
      for (std::uint32_t k = part; k < count; k += parts)
        s->readers[k] = std::make_unique<detail::PlaneReader>(
            src.merged_data, src.compression, detail::Planes{doc.width, doc.height, doc.depth, src.planes, src.psb},
            src.wanted[k], "imagen compuesta");
    });
    return CanvasRows(std::move(s));
  });
}

// Every plane read holds its samples for the band's pixels, as decode_planes holds them for all
// of them; kept from band to band: what the conversion leaves of it needs no new pages.
void CanvasRows::State::merged_band(std::uint64_t n, std::span<std::uint8_t> out) {
  const std::uint64_t w = shape.width;
  const std::uint16_t depth = shape.depth;
  const std::uint64_t wide = detail::sample_bytes(depth);
  std::vector<std::vector<std::uint8_t>>& planes = band;
  planes.resize(readers.size());
  for (auto& plane : planes) plane.resize(n * w * wide);
  // Each plane has its own reader: they decode at once.
  const auto parts = static_cast<std::uint32_t>(planes.size());
  detail::for_parts(detail::parts_for(n * w, parts), [&](std::uint32_t part) {
    for (std::uint32_t k = part; k < parts; k += detail::parts_for(n * w, parts))
      for (std::uint64_t y = 0; y < n; ++y) readers[k]->read(planes[k].data() + y * w * wide);
  });
  merged_rgba(planes, n * w, depth, src->conv, out.data());
}

// As canvas_mask places the whole plane: the default colour, the plane's rows over it.
void CanvasRows::State::mask_band(std::uint64_t n, std::span<std::uint8_t> out) {
  const std::uint64_t w = shape.width;
  const std::uint16_t depth = shape.depth;
  const std::uint64_t wide = detail::sample_bytes(depth);
  const Mask& m = *mask;
  std::fill(out.begin(), out.end(), m.default_color);
  const std::int64_t y0 = row, y1 = y0 + static_cast<std::int64_t>(n);
  const std::int64_t x0 = std::max<std::int64_t>(m.rect.left, 0);
  const std::int64_t x1 = std::min<std::int64_t>(m.rect.right, static_cast<std::int64_t>(w));
  const std::int64_t ya = std::max<std::int64_t>({m.rect.top, 0, y0});
  const std::int64_t yb = std::min<std::int64_t>({m.rect.bottom, static_cast<std::int64_t>(shape.height), y1});
  auto& reader = readers.front();
  if (!reader || x0 >= x1 || ya >= yb) return;
  const std::uint64_t mw = m.rect.width();
  const std::uint64_t rows = static_cast<std::uint64_t>(yb - ya);
  reader->skip(static_cast<std::uint64_t>(ya - m.rect.top - layer_rows));
  std::vector<std::uint8_t> plane(rows * mw * wide);
  for (std::uint64_t y = 0; y < rows; ++y) reader->read(plane.data() + y * mw * wide);
  if (depth == 32) detail::narrow_plane(plane);
  layer_rows = yb - m.rect.top;
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::uint8_t* from = plane.data() + y * mw + static_cast<std::uint64_t>(x0 - m.rect.left);
    std::copy(from, from + (x1 - x0), out.data() + (static_cast<std::uint64_t>(ya - y0) + y) * w + static_cast<std::uint64_t>(x0));
  }
}

// The band's rows of the layer, decoded as decode_channel decodes the whole of them and made
// the answered channels as to_answered makes them: both work pixel by pixel.
void CanvasRows::State::layer_band(std::uint64_t n, std::span<std::uint8_t> out) {
  const std::uint16_t depth = shape.depth;
  const std::uint64_t wide = detail::sample_bytes(depth);
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  const Rect& r = layer.rect;
  const std::int64_t y0 = row, y1 = y0 + static_cast<std::int64_t>(n);
  const std::int64_t ya = std::max<std::int64_t>({r.top, 0, y0});
  const std::int64_t yb = std::min<std::int64_t>({r.bottom, static_cast<std::int64_t>(shape.height), y1});
  if (ya >= yb) return;
  const std::int64_t first = ya - r.top;
  const std::uint64_t rows = static_cast<std::uint64_t>(yb - ya);
  const std::uint64_t lw = r.width();
  Layer part;
  part.rect = {static_cast<std::int32_t>(ya), r.left, static_cast<std::int32_t>(yb), r.right};
  const auto& stored = layer.deferred->channels;
  for (std::size_t k = 0; k < stored.size(); ++k) {
    Channel ch{stored[k].id, {}};
    if (auto& reader = readers[k]) {
      reader->skip(static_cast<std::uint64_t>(first - layer_rows));
      const std::uint64_t bytes = lw * wide;
      ch.plane.resize(rows * bytes);
      for (std::uint64_t y = 0; y < rows; ++y) reader->read(ch.plane.data() + y * bytes);
      if (depth == 32 && ch.id < 0) detail::narrow_plane(ch.plane);
    }
    part.channels.push_back(std::move(ch));
  }
  layer_rows = yb - r.top;
  to_answered(part, src->conv, depth, src->mode);
  place_rows(shape, part, y0, static_cast<std::int64_t>(n), out.data());
}

std::expected<void, Error> CanvasRows::next(std::span<std::uint8_t> out) {
  State& s = *s_;
  const std::uint64_t stride = std::uint64_t{s.shape.width} * (s.mask ? 1 : 4);
  const std::uint64_t n = out.size() / stride;
  if (n * stride != out.size() || n > s.shape.height - s.row)
    return std::unexpected(Error{fmt::format("{} bytes no son filas del lienzo que quedan", out.size())});
  try {
    if (s.merged) s.merged_band(n, out);
    else if (s.mask) s.mask_band(n, out);
    else s.layer_band(n, out);
  } catch (const detail::Failure& e) {
    return std::unexpected(Error{e.text});
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{"no hay memoria para la capa"});
  } catch (const std::length_error&) {
    return std::unexpected(Error{"no hay memoria para la capa"});
  }
  s.row += static_cast<std::uint32_t>(n);
  return {};
}

}  // namespace platform::psd
