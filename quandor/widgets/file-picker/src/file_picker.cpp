#include "quandor_module_file_picker/file_picker.hpp"

#include <algorithm>
#include <cstring>

#include "platform/unicode.hpp"

namespace quandor_module_file_picker {

namespace {

namespace fs = std::filesystem;
using quandor_entrada::NamedKey;

// The components of a byte path: a leading "/" is one component, repeated and trailing
// separators and inner "." components vanish, a leading "." of a relative path stays.
void components(std::string_view p, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out.push_back(p.substr(0, 1));
    i = 1;
  }
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    if (!c.empty() && (c != "." || i == 0)) out.push_back(c);
    i = j + 1;
  }
}

// The path's components after the root's, or false when the path is not under the root.
bool strip_root(const std::vector<std::string_view>& rc, const std::vector<std::string_view>& pc,
                std::string& out) {
  if (rc.size() > pc.size() || !std::equal(rc.begin(), rc.end(), pc.begin())) return false;
  out.clear();
  for (std::size_t k = rc.size(); k < pc.size(); ++k) {
    if (pc[k] == "/") {
      out += '/';
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(pc[k]);
  }
  return true;
}

std::string display(std::string_view bytes) {
  return platform::unicode::valid_utf8(bytes) ? std::string(bytes)
                                              : platform::unicode::from_utf8_lossy(bytes);
}

bool all_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Appends the full lower case of s; all-ASCII texts skip the Unicode tables.
void append_lower(std::string& out, std::string_view s) {
  if (all_ascii(s)) {
    for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  } else {
    out += platform::unicode::to_lower(s);
  }
}

std::string_view file_name(const std::vector<std::string_view>& pc) {
  if (pc.empty()) return {};
  std::string_view last = pc.back();
  if (last == "/" || last == "." || last == "..") return {};
  return last;
}

void build_cache(PickerState::Cache& cache, std::span<const fs::path> candidates,
                 const fs::path& root) {
  cache.root = root.native();
  cache.count = candidates.size();
  cache.built = true;
  cache.bytes.clear();
  cache.entries.clear();
  cache.entries.reserve(candidates.size());
  std::vector<std::string_view> rc, pc;
  components(cache.root, rc);
  std::string rel_bytes;
  for (const fs::path& c : candidates) {
    const std::string& p = c.native();
    PickerState::Cache::Entry e{};
    components(p, pc);
    std::string rel = strip_root(rc, pc, rel_bytes) ? display(rel_bytes) : display(p);
    e.display_len = static_cast<std::uint32_t>(rel.size());
    e.rel_at = static_cast<std::uint32_t>(cache.bytes.size());
    append_lower(cache.bytes, rel);
    e.rel_len = static_cast<std::uint32_t>(cache.bytes.size() - e.rel_at);
    std::string_view name = file_name(pc);
    if (!platform::unicode::valid_utf8(name)) name = {};
    e.name_at = static_cast<std::uint32_t>(cache.bytes.size());
    append_lower(cache.bytes, name);
    e.name_len = static_cast<std::uint32_t>(cache.bytes.size() - e.name_at);
    cache.entries.push_back(e);
  }
}

// The first occurrence of needle in hay. Candidate texts are short, so a first-byte scan
// with memchr beats memmem's set-up per call.
std::size_t find(std::string_view has, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > has.size()) return std::string_view::npos;
  const char first = needle[0];
  const char* const begin = has.data();
  const char* p = begin;
  const char* const last = begin + (has.size() - needle.size());
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<std::size_t>(last - p) + 1));
    if (!p) break;
    if (std::memcmp(p + 1, needle.data() + 1, needle.size() - 1) == 0)
      return static_cast<std::size_t>(p - begin);
    ++p;
  }
  return std::string_view::npos;
}

}  // namespace


PickerState PickerState::new_(std::span<const fs::path> candidates, const fs::path& root) {
  PickerState s;
  refilter(s, candidates, root);
  return s;
}

bool open_shortcut(const KeyEvent& ev) {
  if (ev.state != quandor_entrada::KeyState::Pressed || !ev.modifiers.ctrl || ev.modifiers.shift)
    return false;
  const auto* text = std::get_if<std::string>(&ev.key);
  return text && text->size() == 1 && ((*text)[0] == 'p' || (*text)[0] == 'P');
}

std::optional<PickerMsg> on_key(const PickerState&, const KeyEvent& ev) {
  if (ev.state == quandor_entrada::KeyState::Released) return std::nullopt;
  if (const auto* named = std::get_if<NamedKey>(&ev.key)) {
    switch (*named) {
      case NamedKey::Enter: return PickerMsg{PickerMsg::Accept{}};
      case NamedKey::Escape: return PickerMsg{PickerMsg::Cancel{}};
      case NamedKey::ArrowUp: return PickerMsg{PickerMsg::Move{-1}};
      case NamedKey::ArrowDown: return PickerMsg{PickerMsg::Move{1}};
      default: break;
    }
  }
  return PickerMsg{PickerMsg::Key{ev}};
}

PickerOutcome apply(PickerState& state, PickerMsg msg, std::span<const fs::path> candidates,
                    const fs::path& root) {
  struct Visitor {
    PickerState& s;
    std::span<const fs::path> candidates;
    const fs::path& root;
    PickerOutcome operator()(PickerMsg::Noop&) { return {PickerOutcome::Stay{}}; }
    PickerOutcome operator()(PickerMsg::Cancel&) { return {PickerOutcome::Cancelled{}}; }
    PickerOutcome operator()(PickerMsg::Key& k) {
      s.query.apply_key_with_clipboard(k.event, s.clipboard);
      refilter(s, candidates, root);
      return {PickerOutcome::Stay{}};
    }
    PickerOutcome operator()(PickerMsg::Input& in) {
      if (s.query.handle(std::move(in.event), s.clipboard)) refilter(s, candidates, root);
      return {PickerOutcome::Stay{}};
    }
    PickerOutcome operator()(PickerMsg::Move& m) {
      const auto n = static_cast<std::int32_t>(s.filtered.size());
      if (n > 0) {
        // In 64 bits: selected + step cannot overflow.
        std::int64_t r = (static_cast<std::int64_t>(s.selected) + m.step) % n;
        if (r < 0) r += n;
        s.selected = static_cast<std::size_t>(r);
      }
      return {PickerOutcome::Stay{}};
    }
    PickerOutcome operator()(PickerMsg::Accept&) {
      if (s.selected < s.filtered.size() && s.filtered[s.selected] < candidates.size())
        return {PickerOutcome::Chosen{candidates[s.filtered[s.selected]]}};
      return {PickerOutcome::Stay{}};
    }
  };
  return std::visit(Visitor{state, candidates, root}, msg.v);
}

void refilter(PickerState& state, std::span<const fs::path> candidates, const fs::path& root) {
  auto& cache = state.cache;
  if (!cache.built || cache.count != candidates.size() || cache.root != root.native())
    build_cache(cache, candidates, root);
  std::string q;
  append_lower(q, state.query.text());
  auto& kept = cache.kept;
  kept.clear();
  const std::string_view bytes = cache.bytes;
  for (std::size_t i = 0; i < cache.entries.size(); ++i) {
    const auto& e = cache.entries[i];
    if (q.empty()) {
      kept.emplace_back(e.display_len, i);
      continue;
    }
    const std::size_t p = find(bytes.substr(e.rel_at, e.rel_len), q);
    if (p == std::string_view::npos) continue;
    const std::size_t at = find(bytes.substr(e.name_at, e.name_len), q);
    const std::uint64_t score = at != std::string_view::npos
                                    ? std::uint64_t{e.display_len} + 4 * std::uint64_t{at}
                                    : std::uint64_t{e.display_len} + 10000 + p;
    kept.emplace_back(score, i);
  }
  const std::size_t n = std::min(kept.size(), kMaxFiltered);
  std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n), kept.end());
  state.filtered.clear();
  for (std::size_t k = 0; k < n; ++k) state.filtered.push_back(kept[k].second);
  state.selected = 0;
}

std::string relative_to(const fs::path& root, const fs::path& path) {
  std::vector<std::string_view> rc, pc;
  components(root.native(), rc);
  components(path.native(), pc);
  std::string rel;
  if (strip_root(rc, pc, rel)) return display(rel);
  return display(path.native());
}

}  // namespace quandor_module_file_picker
