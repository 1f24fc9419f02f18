#pragma once
// Writes small PSD files for the tests, with hooks to make them lie: every length the reader
// checks can be overridden.
#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace psd_test {

using Bytes = std::vector<std::uint8_t>;

inline void be(Bytes& o, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void text(Bytes& o, const std::string& s) { o.insert(o.end(), s.begin(), s.end()); }
inline void append(Bytes& o, const Bytes& b) { o.insert(o.end(), b.begin(), b.end()); }

// PackBits with both runs and literals, as writers pack rows.
inline void pack_row(const std::uint8_t* row, std::size_t n, Bytes& out) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    std::size_t lit = 0;
    while (i + lit < n && lit < 128 && !(i + lit + 2 < n && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]))
      ++lit;
    out.push_back(static_cast<std::uint8_t>(lit - 1));
    out.insert(out.end(), row + i, row + i + lit);
    i += lit;
  }
}

struct Chan {
  Chan(std::int16_t i, std::uint16_t c, Bytes d) : id(i), compression(c), data(std::move(d)) {}
  std::int16_t id = 0;
  std::uint16_t compression = 0;
  Bytes data;                             // what follows the compression code
  std::optional<std::uint32_t> length;    // declared length instead of 2 + data.size()
};

struct Lay {
  Lay() = default;
  Lay(std::int32_t t, std::int32_t l, std::int32_t b, std::int32_t r) : top(t), left(l), bottom(b), right(r) {}
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<Chan> channels;
  std::string signature = "8BIM";
  std::string key = "norm";
  std::uint8_t opacity = 255, clipping = 0, flags = 0;
  Bytes mask;  // the mask data block's content
  std::string name;
  Bytes blocks;  // tagged blocks, already framed
  std::optional<std::uint32_t> extra_length;
};

struct File {
  std::string signature = "8BPS";
  std::uint16_t version = 1;
  std::uint16_t channels = 3;
  std::uint32_t width = 2, height = 2;
  std::uint16_t depth = 8, mode = 3;
  Bytes mode_data;  // colour-mode data (an indexed file's palette)
  Bytes resources;
  std::optional<std::uint32_t> resources_length;
  std::vector<Lay> layers;
  std::optional<std::int16_t> count;  // the layer count as stored
  std::optional<std::uint32_t> layer_info_length;
  std::optional<std::uint32_t> section_length;
  Bytes section_tail;  // after the global mask info
  bool image_data = true;
  std::uint16_t merged_compression = 0;
  Bytes merged;  // default: raw planes of the right size, all 7
};

// A tagged block as layer records carry them; `wide` gives it the 8-byte length that a PSB
// stores for some keys.
inline Bytes block(const std::string& key, const Bytes& data, std::optional<std::uint32_t> len = {},
                   bool wide = false) {
  Bytes o;
  text(o, "8BIM");
  text(o, key);
  be(o, len.value_or(static_cast<std::uint32_t>(data.size())), wide ? 8 : 4);
  append(o, data);
  return o;
}

inline Bytes luni(const std::u16string& s, std::optional<std::uint32_t> count = {}) {
  Bytes d;
  be(d, count.value_or(static_cast<std::uint32_t>(s.size())), 4);
  for (char16_t c : s) be(d, c, 2);
  return block("luni", d);
}

// A section divider: 1 open folder, 2 closed folder, 3 bounding divider.
inline Bytes section(std::uint32_t type, const std::string& key = "", const std::string& tag = "lsct") {
  Bytes d;
  be(d, type, 4);
  if (!key.empty()) {
    text(d, "8BIM");
    text(d, key);
  }
  return block(tag, d);
}

// A layer of the given rectangle with raw planes of one value per channel.
inline Lay raw_layer(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right,
                     std::vector<std::pair<std::int16_t, std::uint8_t>> fills, std::string name = "capa") {
  Lay l{top, left, bottom, right};
  const std::size_t area = static_cast<std::size_t>(bottom - top) * static_cast<std::size_t>(right - left);
  for (auto [id, v] : fills) l.channels.push_back({id, 0, Bytes(area, v)});
  l.name = std::move(name);
  return l;
}

inline Lay group_record(std::uint32_t type, std::string name, const std::string& key = "") {
  Lay l;
  for (std::int16_t id : {-1, 0, 1, 2}) l.channels.push_back({id, 0, {}});
  l.name = std::move(name);
  l.blocks = section(type, key);
  return l;
}

// The layer info's content (count, records, channel data, pad), without its length.
// Version 2 (PSB) stores the channel lengths in 8 bytes.
inline Bytes layer_info(const std::vector<Lay>& layers, std::optional<std::int16_t> count = {},
                        std::uint16_t version = 1) {
  Bytes info;
  be(info, static_cast<std::uint16_t>(count.value_or(static_cast<std::int16_t>(layers.size()))), 2);
  for (const Lay& l : layers) {
    be(info, static_cast<std::uint32_t>(l.top), 4);
    be(info, static_cast<std::uint32_t>(l.left), 4);
    be(info, static_cast<std::uint32_t>(l.bottom), 4);
    be(info, static_cast<std::uint32_t>(l.right), 4);
    be(info, l.channels.size(), 2);
    for (const Chan& c : l.channels) {
      be(info, static_cast<std::uint16_t>(c.id), 2);
      be(info, c.length.value_or(static_cast<std::uint32_t>(2 + c.data.size())), version == 2 ? 8 : 4);
    }
    text(info, l.signature);
    text(info, l.key);
    info.push_back(l.opacity);
    info.push_back(l.clipping);
    info.push_back(l.flags);
    info.push_back(0);
    Bytes extra;
    be(extra, l.mask.size(), 4);
    append(extra, l.mask);
    be(extra, 0, 4);
    const std::size_t n = std::min<std::size_t>(l.name.size(), 255);
    extra.push_back(static_cast<std::uint8_t>(n));
    text(extra, l.name.substr(0, n));
    for (std::size_t field = 1 + n; field % 4; ++field) extra.push_back(0);
    append(extra, l.blocks);
    be(info, l.extra_length.value_or(static_cast<std::uint32_t>(extra.size())), 4);
    append(info, extra);
  }
  for (const Lay& l : layers)
    for (const Chan& c : l.channels) {
      be(info, c.compression, 2);
      append(info, c.data);
    }
  if (info.size() % 2) info.push_back(0);
  return info;
}

inline Bytes build(const File& f) {
  Bytes o;
  text(o, f.signature);
  be(o, f.version, 2);
  be(o, 0, 6);
  be(o, f.channels, 2);
  be(o, f.height, 4);
  be(o, f.width, 4);
  be(o, f.depth, 2);
  be(o, f.mode, 2);
  be(o, f.mode_data.size(), 4);
  append(o, f.mode_data);
  be(o, f.resources_length.value_or(static_cast<std::uint32_t>(f.resources.size())), 4);
  append(o, f.resources);

  Bytes info;
  if (!f.layers.empty() || f.count) info = layer_info(f.layers, f.count, f.version);
  const int wide = f.version == 2 ? 8 : 4;
  Bytes section_bytes;
  be(section_bytes, f.layer_info_length.value_or(static_cast<std::uint32_t>(info.size())), wide);
  append(section_bytes, info);
  be(section_bytes, 0, 4);
  append(section_bytes, f.section_tail);
  be(o, f.section_length.value_or(static_cast<std::uint32_t>(section_bytes.size())), wide);
  append(o, section_bytes);

  if (f.image_data) {
    be(o, f.merged_compression, 2);
    if (f.merged.empty() && f.merged_compression == 0)
      o.insert(o.end(), std::size_t{f.channels} * f.width * f.height * (f.depth / 8), 7);
    else
      append(o, f.merged);
  }
  return o;
}

}  // namespace psd_test
