/*
 * Turns the bytes of an SVG, plain or gzip-compressed, into an array of elements that refer to
 * each other by index. Document::load inflates when needed, counts markup before parsing, lets
 * pugixml build its tree, scans the top-level nodes for the doctype, the root and linked style
 * sheets, and then hands the root to DocumentBuilder. The builder walks the tree once to fill
 * elements_, then indexes the ids; style sheets are applied last, to the finished array. The Xml
 * struct owns the parsed text, the tree and the decoded attribute values, and string views taken
 * during the build point into it. Failures come back as an Error with a Spanish message, and no
 * Document is returned with one.
 */
#include "document.hpp"
#include "text.hpp"

#include <fmt/core.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <pugixml.hpp>
#include <unordered_map>

#include "limits.hpp"

namespace platform::svg {

namespace {

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";

// The value type is a parameter so that one lookup() serves both the tag table and the property
// table.
template <class V>
struct Named {
  std::string_view name;
  V value;
};
using TagName = Named<Tag>;
using PropName = Named<Prop>;

// Sorted by name for the binary search.
constexpr std::array kTags{
    TagName{"a", Tag::A},
    TagName{"circle", Tag::Circle},
    TagName{"clipPath", Tag::ClipPath},
    TagName{"defs", Tag::Defs},
    TagName{"ellipse", Tag::Ellipse},
    TagName{"feBlend", Tag::FeBlend},
    TagName{"feColorMatrix", Tag::FeColorMatrix},
    TagName{"feComponentTransfer", Tag::FeComponentTransfer},
    TagName{"feComposite", Tag::FeComposite},
    TagName{"feConvolveMatrix", Tag::FeConvolveMatrix},
    TagName{"feDiffuseLighting", Tag::FeDiffuseLighting},
    TagName{"feDisplacementMap", Tag::FeDisplacementMap},
    TagName{"feDistantLight", Tag::FeDistantLight},
    TagName{"feDropShadow", Tag::FeDropShadow},
    TagName{"feFlood", Tag::FeFlood},
    TagName{"feFuncA", Tag::FeFuncA},
    TagName{"feFuncB", Tag::FeFuncB},
    TagName{"feFuncG", Tag::FeFuncG},
    TagName{"feFuncR", Tag::FeFuncR},
    TagName{"feGaussianBlur", Tag::FeGaussianBlur},
    TagName{"feImage", Tag::FeImage},
    TagName{"feMerge", Tag::FeMerge},
    TagName{"feMergeNode", Tag::FeMergeNode},
    TagName{"feMorphology", Tag::FeMorphology},
    TagName{"feOffset", Tag::FeOffset},
    TagName{"fePointLight", Tag::FePointLight},
    TagName{"feSpecularLighting", Tag::FeSpecularLighting},
    TagName{"feSpotLight", Tag::FeSpotLight},
    TagName{"feTile", Tag::FeTile},
    TagName{"feTurbulence", Tag::FeTurbulence},
    TagName{"filter", Tag::Filter},
    TagName{"g", Tag::G},
    TagName{"image", Tag::Image},
    TagName{"line", Tag::Line},
    TagName{"linearGradient", Tag::LinearGradient},
    TagName{"marker", Tag::Marker},
    TagName{"mask", Tag::Mask},
    TagName{"path", Tag::Path},
    TagName{"pattern", Tag::Pattern},
    TagName{"polygon", Tag::Polygon},
    TagName{"polyline", Tag::Polyline},
    TagName{"radialGradient", Tag::RadialGradient},
    TagName{"rect", Tag::Rect},
    TagName{"stop", Tag::Stop},
    TagName{"style", Tag::Style},
    TagName{"svg", Tag::Svg},
    TagName{"switch", Tag::Switch},
    TagName{"symbol", Tag::Symbol},
    TagName{"text", Tag::Text},
    TagName{"tspan", Tag::Tspan},
    TagName{"use", Tag::Use},
};

// The entry named n in a table sorted by name.
template <class Table>
auto lookup(const Table& table, std::string_view n) -> const typename Table::value_type* {
  // The comparison is by bytes, so a table entry out of byte order can become impossible to find.
  // Capitals sort before lowercase letters, and a shorter name sorts before a longer one that
  // starts with it, as with "feMerge" and "feMergeNode".
  auto it = std::lower_bound(table.begin(), table.end(), n, [](const auto& t, std::string_view k) { return t.name < k; });
  // lower_bound gives the first name not less than n, which need not be n: in kTags "gg" lands on
  // "image", so the equality test turns it into null.
  return it != table.end() && it->name == n ? &*it : nullptr;
}

// Matching is case-sensitive. A name without an entry, such as "textPath", becomes Tag::Unknown,
// and read_text has to recognise it by its name instead.
Tag tag_by_name(std::string_view n) {
  const auto* t = lookup(kTags, n);
  return t ? t->value : Tag::Unknown;
}

// Must stay in byte order, because prop_by_name searches it with the same binary search.
constexpr std::array kProps{
    PropName{"alignment-baseline", Prop::AlignmentBaseline},
    PropName{"baseline-shift", Prop::BaselineShift},
    PropName{"clip-path", Prop::ClipPath},
    PropName{"clip-rule", Prop::ClipRule},
    PropName{"color", Prop::Color},
    PropName{"color-interpolation-filters", Prop::ColorInterpolationFilters},
    PropName{"display", Prop::Display},
    PropName{"dominant-baseline", Prop::DominantBaseline},
    PropName{"fill", Prop::Fill},
    PropName{"fill-opacity", Prop::FillOpacity},
    PropName{"fill-rule", Prop::FillRule},
    PropName{"filter", Prop::Filter},
    PropName{"flood-color", Prop::FloodColor},
    PropName{"flood-opacity", Prop::FloodOpacity},
    PropName{"font-family", Prop::FontFamily},
    PropName{"font-size", Prop::FontSize},
    PropName{"font-style", Prop::FontStyle},
    PropName{"font-weight", Prop::FontWeight},
    PropName{"letter-spacing", Prop::LetterSpacing},
    PropName{"lighting-color", Prop::LightingColor},
    PropName{"marker-end", Prop::MarkerEnd},
    PropName{"marker-mid", Prop::MarkerMid},
    PropName{"marker-start", Prop::MarkerStart},
    PropName{"mask", Prop::Mask},
    PropName{"mask-type", Prop::MaskType},
    PropName{"mix-blend-mode", Prop::MixBlendMode},
    PropName{"opacity", Prop::Opacity},
    PropName{"overflow", Prop::Overflow},
    PropName{"paint-order", Prop::PaintOrder},
    PropName{"stop-color", Prop::StopColor},
    PropName{"stop-opacity", Prop::StopOpacity},
    PropName{"stroke", Prop::Stroke},
    PropName{"stroke-dasharray", Prop::StrokeDasharray},
    PropName{"stroke-dashoffset", Prop::StrokeDashoffset},
    PropName{"stroke-linecap", Prop::StrokeLinecap},
    PropName{"stroke-linejoin", Prop::StrokeLinejoin},
    PropName{"stroke-miterlimit", Prop::StrokeMiterlimit},
    PropName{"stroke-opacity", Prop::StrokeOpacity},
    PropName{"stroke-width", Prop::StrokeWidth},
    PropName{"text-anchor", Prop::TextAnchor},
    PropName{"text-decoration", Prop::TextDecoration},
    PropName{"transform", Prop::Transform},
    PropName{"transform-origin", Prop::TransformOrigin},
    PropName{"visibility", Prop::Visibility},
    PropName{"word-spacing", Prop::WordSpacing},
    PropName{"writing-mode", Prop::WritingMode},
};
// Breaks the build when a property is added without a name here. It checks the count only, not the
// order or duplicates.
static_assert(kProps.size() == kPropCount);

Error invalido(std::string razon) { return Error(std::move(razon)); }

// Splits at the first colon: "xlink:href" sets prefix to "xlink" and returns "href". Both results
// are views into qname, so they last only as long as its characters do.
std::string_view local_part(std::string_view qname, std::string_view& prefix) {
  const auto colon = qname.find(':');
  if (colon == std::string_view::npos) {
    prefix = {};
    return qname;
  }
  prefix = qname.substr(0, colon);
  return qname.substr(colon + 1);
}

// Inflates a gzip stream (members one after another are joined), refusing to grow past the
// text limit: a tiny bomb is stopped after writing at most that much.
std::expected<std::vector<std::uint8_t>, Error> inflate_gzip(std::span<const std::uint8_t> in) {
  // Zeroed fields leave the allocator callbacks null, which makes zlib use its default ones.
  z_stream z{};
  // 15 asks for the largest window, 32 KiB; adding 16 makes zlib accept a gzip wrapper only.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::unexpected(invalido("no se pudo descomprimir"));
  std::vector<std::uint8_t> out;
  std::size_t used = 0;
  std::size_t in_pos = 0;
  int rc = Z_OK;
  for (;;) {
    // avail_in is narrower than size_t on 64-bit platforms, so the input is fed in pieces of at
    // most 1 GiB, each only once the previous one is used up.
    if (z.avail_in == 0 && in_pos < in.size()) {
      const std::size_t n = std::min<std::size_t>(in.size() - in_pos, 1u << 30);
      z.next_in = const_cast<Bytef*>(in.data() + in_pos);
      z.avail_in = static_cast<uInt>(n);
      in_pos += n;
    }
    // The output is full, or still empty in the first round. It starts at 64 KiB and doubles from
    // there, capped at the limit plus one byte.
    if (used == out.size()) {
      // One byte over the limit is enough to know the limit is passed.
      if (out.size() > limits::kMaxTextBytes) {
        inflateEnd(&z);
        return std::unexpected(invalido(fmt::format(
            "el contenido descomprimido supera {} MiB", limits::kMaxTextBytes >> 20)));
      }
      out.resize(std::min(limits::kMaxTextBytes + 1, std::max<std::size_t>(out.size() * 2, 1u << 16)));
    }
    // Set again in each round, because the resize above may have moved the buffer.
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, 1u << 30));
    const std::size_t before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    used += before - z.avail_out;
    // One gzip member has ended. inflateReset keeps next_in and avail_in, so the next member is
    // read from where this one stopped and its output is appended. Trailing bytes that are not
    // another member end in an error.
    if (rc == Z_STREAM_END) {
      if (z.avail_in == 0 && in_pos == in.size()) break;
      if (inflateReset(&z) != Z_OK) break;
      continue;
    }
    // No input is left and there was still room to write, so the stream is cut short. Without this
    // exit the loop would repeat the same call forever.
    if (rc == Z_BUF_ERROR && z.avail_out > 0 && z.avail_in == 0 && in_pos == in.size()) break;
    // Z_BUF_ERROR with a full buffer only means that the next round must grow it; other codes,
    // such as corrupt data, end the loop.
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::unexpected(invalido("el svgz está dañado o incompleto"));
  out.resize(used);
  return out;
}

// Called only when parsing has failed. The returned views are string literals, so they can be
// kept; codes without a case share the general message.
std::string_view pugi_status_text(pugi::xml_parse_status s) {
  switch (s) {
    case pugi::status_out_of_memory: return "sin memoria para el XML";
    case pugi::status_unrecognized_tag: return "etiqueta no reconocida";
    case pugi::status_bad_pi: return "instrucción de proceso mal formada";
    case pugi::status_bad_comment: return "comentario mal formado";
    case pugi::status_bad_cdata: return "sección CDATA mal formada";
    case pugi::status_bad_doctype: return "declaración DOCTYPE mal formada";
    case pugi::status_bad_pcdata: return "texto mal formado";
    case pugi::status_bad_start_element: return "etiqueta de apertura mal formada";
    case pugi::status_bad_attribute: return "atributo mal formado";
    case pugi::status_bad_end_element: return "etiqueta de cierre mal formada";
    case pugi::status_end_element_mismatch: return "etiqueta de cierre que no corresponde";
    case pugi::status_no_document_element: return "no hay elemento raíz";
    default: return "XML mal formado";
  }
}

// Expects a code point up to 0x10FFFF that is not a surrogate, which unescape has already checked.
// For U+00E9, 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes the five predefined entities and character references; anything else after '&'
// is a reference to an entity nobody declared, which XML does not allow.
bool unescape(std::string_view raw, std::string& out) {
  // Callers can reuse one string for several calls. When the result is false, it may hold part of
  // the text.
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const auto semi = raw.find(';', i);
    // At most 11 characters may stand between '&' and ';'. The longest code point, "&#x10FFFF;",
    // has its semicolon 9 places on and fits.
    if (semi == std::string_view::npos || semi - i > 12) return false;
    const std::string_view name = raw.substr(i + 1, semi - i - 1);
    // The loop's own increment then steps past the semicolon. Decoded characters are not scanned
    // again, so "&amp;lt;" yields the text "&lt;" and not "<".
    i = semi;
    static constexpr std::pair<std::string_view, char> predefined[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& [n, c] : predefined)
      if (name == n) out += c, done = true;
    if (done) continue;
    if (name.size() < 2 || name[0] != '#') return false;
    // Only a lowercase x marks hexadecimal. In "&#X41;" the X is read as a decimal digit and
    // refused.
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t code = 0;
    for (char c : digits) {
      const int d = hex ? (c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1)
                        : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (d < 0) return false;
      // "&#x41;" goes 4, then 4 * 16 + 1 = 65, which is 'A'. Checking the range after each digit
      // also keeps a long number from wrapping around 32 bits.
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      if (code > 0x10FFFF) return false;
    }
    // Only characters XML allows.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
    // Refuses "&#0;" and surrogates such as "&#xD800;", which have no valid UTF-8 form.
    if (!allowed) return false;
    append_utf8(out, code);
  }
  return true;
}

}  // namespace

std::optional<Prop> prop_by_name(std::string_view n) {
  if (const auto* p = lookup(kProps, n)) return p->value;
  return std::nullopt;
}

// Members are destroyed in reverse order, so the tree goes before the buffer it may point into.
// After an in-place parse, text must not be resized or changed.
struct Document::Xml {
  std::vector<std::uint8_t> text;  // decompressed text, parsed in place
  pugi::xml_document doc;
  // A deque because emplace_back leaves existing strings where they are. A vector would move them
  // as it grew, and views into short strings would dangle.
  std::deque<std::string> unescaped;  // attribute values that held references, decoded
};

Document::Document() : xml_(std::make_unique<Xml>()) {}
// These are defaulted here, below the definition of Xml, because destroying what xml_ owns needs
// the complete type.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// Gives an index into elements_. When several elements carry the same id, it is the first in
// document order.
std::optional<std::uint32_t> Document::by_id(std::string_view id) const {
  auto it = ids_.find(id);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> Document::by_href(std::string_view href) const {
  // Only references into this document: nothing is ever fetched.
  if (href.size() < 2 || href.front() != '#') return std::nullopt;
  // "#a" looks up "a". A lone "#" and "other.svg#a" have already been turned away above.
  return by_id(href.substr(1));
}

// The element array, made from pugixml's tree in document order: namespaces resolved,
// attributes decoded and checked, the character data of `style` and of text content with the
// place each element child takes in it.
class DocumentBuilder {
 public:
  // On failure d is left partly filled, so the caller has to discard it, as load does.
  static std::expected<void, Error> build(Document& d, const pugi::xml_node root, std::uint64_t max_renderable,
                                          bool text) {
    DocumentBuilder b(d, max_renderable, text);
    if (auto r = b.walk(root); !r) return r;
    b.index_ids();
    return {};
  }

 private:
  struct Frame {
    pugi::xml_node node;
    std::uint32_t index;
    // Size of bindings_ before this element's own declarations; shrinking back to it when the
    // frame is popped ends their scope.
    std::size_t ns_mark;
  };
  // Text content waiting for its element children: the character offset of each, in order.
  struct Pending {
    std::vector<std::uint32_t> offsets;
    // Position in offsets of the next child to be placed.
    std::size_t next;
  };

  DocumentBuilder(Document& d, std::uint64_t max_renderable, bool text)
      : d_(d), max_renderable_(max_renderable), text_(text) {}

  std::optional<std::string_view> resolve(std::string_view prefix) const {
    // Goes from the newest binding back, so an inner declaration hides an outer one with the same
    // prefix. An empty prefix with no default namespace gives nullopt, unlike xmlns="", which
    // gives an empty URI.
    for (std::size_t i = bindings_.size(); i-- > 0;)
      if (bindings_[i].first == prefix) return bindings_[i].second;
    if (prefix == "xml") return std::string_view("http://www.w3.org/XML/1998/namespace");
    return std::nullopt;
  }

  // Runs before the element's own name is resolved, since a declaration also applies to the
  // element that carries it. The default namespace is stored under an empty prefix.
  void declare_namespaces(pugi::xml_node n) {
    for (auto a = n.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name == "xmlns") bindings_.emplace_back(std::string_view{}, a.value());
      else if (name.starts_with("xmlns:")) bindings_.emplace_back(name.substr(6), a.value());
    }
  }

  // An SVG element's attributes: references decoded, no `<` inside and none repeated; those
  // without a namespace kept, `xml:space`, and xlink's `href` where there is no plain one.
  std::expected<void, Error> read_attributes(pugi::xml_node n, Element& e) {
    // Held back until the loop ends, because a plain href may come after the xlink one.
    std::optional<std::string_view> xlink_href;
    std::vector<std::string_view> names;
    for (auto a = n.first_attribute(); a; a = a.next_attribute()) {
      names.push_back(a.name());
      std::string_view value = a.value();
      // Tested before decoding, so that a properly written "&lt;" is accepted.
      if (value.find('<') != std::string_view::npos)
        return std::unexpected(invalido("XML mal formado: «<» dentro de un atributo"));
      if (value.find('&') != std::string_view::npos) {
        std::string decoded;
        if (!unescape(value, decoded))
          return std::unexpected(invalido("XML mal formado: referencia a una entidad no declarada"));
        // The decoded string is stored in Xml, so the view stays valid after this loop turn.
        // Values without '&' stay views into the parsed buffer.
        value = d_.xml_->unescaped.emplace_back(std::move(decoded));
      }
      std::string_view aprefix;
      const std::string_view alocal = local_part(a.name(), aprefix);
      if (aprefix.empty()) {
        // The default namespace declaration is not kept as an attribute; declare_namespaces has
        // already recorded it.
        if (alocal != "xmlns") e.attrs.emplace_back(alocal, value);
      } else if (alocal == "href" && resolve(aprefix) == kXlinkNs) {
        xlink_href = value;
      } else if (alocal == "space" && aprefix == "xml") {
        e.attrs.emplace_back("xml:space", value);
      }
    }
    // Sorting brings equal names together, so one pass over neighbours finds a repeat without
    // comparing every pair.
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
      return std::unexpected(invalido("XML mal formado: un atributo repetido"));
    if (xlink_href && !e.attr("href")) e.attrs.emplace_back("href", *xlink_href);
    return {};
  }

  // The character data of `style`, and of text content when the document is loaded for text.
  std::expected<void, Error> read_text(pugi::xml_node n, Element& e) {
    // textPath has no Tag of its own here, so it arrives as Unknown and is told apart by name.
    const bool content =
        text_ && (e.tag == Tag::Text || e.tag == Tag::Tspan || (e.tag == Tag::Unknown && e.name == "textPath"));
    if (e.tag != Tag::Style && !content) return {};
    std::string decoded;
    for (auto c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_cdata) {
        // Entities have no meaning inside CDATA, so this text is added without decoding.
        e.text += c.value();
      } else if (c.type() == pugi::node_pcdata) {
        if (!unescape(c.value(), decoded))
          return std::unexpected(invalido("XML mal formado: referencia a una entidad no declarada"));
        e.text += decoded;
      } else if (content && c.type() == pugi::node_element) {
        // Element children become elements in this order: each takes its place later.
        offsets_.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(e.text.size(), 0xFFFFFFFFu)));
      }
    }
    return {};
  }

  // Where the element stands in its parent's text, and the places its own children take.
  void place_in_text(Element& e, std::uint32_t parent, std::uint32_t index) {
    // Only text content with element children has an entry in pending_, so children of other
    // parents find nothing. Foreign children take an offset too; skipping them would shift the
    // places of their later siblings.
    if (parent != kNone && text_) {
      // Children are added in document order, each right after its earlier siblings' subtrees.
      if (auto it = pending_.find(parent); it != pending_.end() && it->second.next < it->second.offsets.size()) {
        e.text_offset = it->second.offsets[it->second.next++];
        // Erased once the last child is placed, so the map holds only elements with children still
        // to come.
        if (it->second.next == it->second.offsets.size()) pending_.erase(it);
      }
    }
    // read_text has just filled offsets_ for this same element. They are moved to its index and
    // the list is left empty for the next one.
    if (!offsets_.empty()) {
      pending_.emplace(index, Pending{std::move(offsets_), 0});
      offsets_.clear();
    }
  }

  // Has to run before e is appended, since index is the slot e is about to take. Following
  // last_child makes adding a sibling constant-time.
  void link(Element& e, std::uint32_t parent, std::uint32_t index) {
    if (parent == kNone) return;
    Element& p = d_.elements_[parent];
    if (p.last_child == kNone) {
      p.first_child = index;
    } else {
      d_.elements_[p.last_child].next_sibling = index;
      e.prev_sibling = p.last_child;
    }
    p.last_child = index;
  }

  // Adds one element under parent. A frame is pushed only for an SVG element, and walk uses that
  // to decide whether to descend.
  std::expected<void, Error> add(pugi::xml_node n, std::uint32_t parent) {
    if (d_.elements_.size() >= limits::kMaxElements)
      return std::unexpected(invalido(fmt::format("más de {} elementos", limits::kMaxElements)));
    // stack_ holds the open ancestors, so its size is the depth of the new element, with the root
    // at 0.
    if (stack_.size() >= limits::kMaxDepth) return std::unexpected(invalido(depth_error_text()));
    // Taken before the declarations are read, so that going back to it removes them as well.
    const std::size_t mark = bindings_.size();
    declare_namespaces(n);
    std::string_view prefix;
    const std::string_view local = local_part(n.name(), prefix);
    // A prefix that nobody declared leaves this empty, and the element is then treated as foreign.
    const auto ns = resolve(prefix);
    Element e;
    // An unprefixed element with no default namespace in scope is taken as SVG: hand-written
    // files often leave out the declaration.
    const bool svg = ns ? *ns == kSvgNs : prefix.empty();
    e.tag = svg ? tag_by_name(local) : Tag::Foreign;
    // The counter moves only for tags that counted() accepts. With a maximum of 3, the fourth such
    // element fails before its attributes are read.
    if (counted(e.tag, text_) && ++renderables_ > max_renderable_)
      return std::unexpected(invalido(too_many_elements_text(max_renderable_)));
    e.name = local;
    e.parent = parent;
    // A foreign element keeps its name and its links in the array, but gets no attributes or text.
    if (svg) {
      if (auto r = read_attributes(n, e); !r) return r;
      if (auto r = read_text(n, e); !r) return r;
    }
    const auto index = static_cast<std::uint32_t>(d_.elements_.size());
    place_in_text(e, parent, index);
    link(e, parent, index);
    d_.elements_.push_back(std::move(e));
    if (svg) stack_.push_back({n, index, mark});
    else bindings_.resize(mark);  // the subtree of a foreign element is not read
    return {};
  }

  // Depth-first with an explicit stack: each frame walks its node's children in order.
  std::expected<void, Error> walk(pugi::xml_node root) {
    if (auto r = add(root, kNone); !r) return r;
    // Runs parallel to stack_: each entry is the next child to look at for the frame at the same
    // depth.
    std::vector<pugi::xml_node> cursor{root.first_child()};
    while (!stack_.empty()) {
      pugi::xml_node& c = cursor.back();
      while (c && c.type() != pugi::node_element) c = c.next_sibling();
      if (!c) {
        // All children are done, so the namespaces this element declared go out of scope.
        bindings_.resize(stack_.back().ns_mark);
        stack_.pop_back();
        cursor.pop_back();
        continue;
      }
      const pugi::xml_node child = c;
      // Moved on before cursor grows: the push_back below may reallocate and leave c dangling,
      // which is also why child is a copy.
      c = c.next_sibling();
      const std::size_t before = stack_.size();
      if (auto r = add(child, stack_.back().index); !r) return r;
      // The stack has not grown after a foreign element, so its children are passed over.
      if (stack_.size() > before) cursor.push_back(child.first_child());
    }
    return {};
  }

  // Runs after the walk, when elements_ is complete. emplace leaves an existing key alone, which
  // makes the first of several equal ids win.
  void index_ids() {
    for (std::uint32_t i = 0; i < d_.elements_.size(); ++i) {
      const Element& e = d_.elements_[i];
      if (e.tag == Tag::Foreign) continue;
      if (auto id = e.attr("id"); id && !id->empty()) d_.ids_.emplace(*id, i);
    }
  }

  Document& d_;
  const std::uint64_t max_renderable_;
  const bool text_;
  std::uint64_t renderables_ = 0;
  // Every declaration in scope, innermost last.
  std::vector<std::pair<std::string_view, std::string_view>> bindings_;  // prefix → uri
  std::vector<Frame> stack_;
  // Keyed by the index of the parent whose children are still to be placed.
  std::unordered_map<std::uint32_t, Pending> pending_;
  // Carries offsets from read_text to place_in_text within one add(); empty between elements.
  std::vector<std::uint32_t> offsets_;
};

std::expected<Document, Error> Document::load(std::span<const std::uint8_t> data, std::uint64_t max_renderable,
                                             bool text) {
  Document d;
  // 0x1F 0x8B opens every gzip stream, and XML text cannot begin with 0x1F.
  const bool gz = data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B;
  if (gz) {
    auto text = inflate_gzip(data);
    if (!text) return std::unexpected(text.error());
    d.xml_->text = std::move(*text);
  } else if (data.size() > limits::kMaxTextBytes) {
    return std::unexpected(invalido(fmt::format("el documento supera {} MiB", limits::kMaxTextBytes >> 20)));
  }

  {
    // Within this block text means the bytes to be parsed and hides the flag of the same name.
    const std::span<const std::uint8_t> text =
        gz ? std::span<const std::uint8_t>(d.xml_->text) : data;
    // Each tag needs a '<' and each attribute an '=', so these counts bound what pugixml will
    // allocate before it builds anything. Those inside comments or text are counted too, so the
    // real numbers can only be lower.
    const auto lt = static_cast<std::size_t>(std::count(text.begin(), text.end(), '<'));
    const auto eq = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
    if (lt > limits::kMaxMarkup || eq > limits::kMaxEquals)
      return std::unexpected(invalido(fmt::format("más de {} elementos", limits::kMaxElements)));
  }

  // The doctype is parsed only to be inspected; references are decoded here, not by pugixml,
  // so that an undeclared entity is an error as XML wants, and nothing else is ever expanded.
  // Text needs the white space between its children too; those nodes are bounded by the markup
  // counted above.
  const unsigned flags = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_doctype | pugi::parse_pi |
                         (text ? pugi::parse_ws_pcdata : 0u);
  pugi::xml_parse_result res;
  if (gz) {
    // A valid gzip stream can still inflate to nothing.
    if (d.xml_->text.empty()) return std::unexpected(invalido("el documento está vacío"));
    // pugixml changes this buffer while parsing and keeps names and values as pointers into it.
    res = d.xml_->doc.load_buffer_inplace(d.xml_->text.data(), d.xml_->text.size(), flags);
  } else {
    if (data.empty()) return std::unexpected(invalido("el documento está vacío"));
    // load_buffer parses a copy of its own, so the caller's bytes need not outlive this call.
    res = d.xml_->doc.load_buffer(data.data(), data.size(), flags);
  }
  // The offset in the message counts bytes of the decompressed text when the input was gzip.
  if (!res)
    return std::unexpected(invalido(fmt::format("{} (byte {})", pugi_status_text(res.status), res.offset)));

  pugi::xml_node root;
  // Only top-level nodes are seen here. The first element becomes the root, and style sheet
  // instructions count only when they come before it.
  for (auto n = d.xml_->doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_doctype) {
      // Entity declarations are how "billion laughs" documents grow; no SVG needs them.
      const std::string_view dt = n.value();
      if (dt.find("<!ENTITY") != std::string_view::npos)
        return std::unexpected(invalido("el DOCTYPE declara entidades"));
    } else if (n.type() == pugi::node_element && !root) {
      root = n;
    } else if (n.type() == pugi::node_pi && !root && std::string_view(n.name()) == "xml-stylesheet") {
      // Pseudo-attributes: href and type (a sheet of another type is not CSS).
      const std::string_view v = n.value();
      // Finds name="value" in the instruction's text. In href="a.css" type="text/css", asking for
      // href finds quotes at 5 and 11 and returns the 5 characters between them.
      auto pseudo = [&](std::string_view name) -> std::optional<std::string_view> {
        for (std::size_t at = v.find(name); at != std::string_view::npos; at = v.find(name, at + 1)) {
          std::size_t k = at + name.size();
          // The name must start the text or follow white space, so "type" is not matched inside
          // "mimetype".
          if (at > 0 && !is_space(v[at - 1])) continue;
          while (k < v.size() && is_space(v[k])) ++k;
          if (k >= v.size() || v[k] != '=') continue;
          ++k;
          while (k < v.size() && is_space(v[k])) ++k;
          if (k >= v.size() || (v[k] != '"' && v[k] != '\'')) continue;
          // The closing quote must be of the same kind as the opening one, so the other kind may
          // appear inside the value.
          const std::size_t end = v.find(v[k], k + 1);
          if (end == std::string_view::npos) return std::nullopt;
          return v.substr(k + 1, end - k - 1);
        }
        return std::nullopt;
      };
      // A missing type counts as CSS; one such as " Text/CSS " passes too, once trimmed and
      // lowercased.
      const auto type = pseudo("type");
      if (auto href = pseudo("href"); href && (!type || ascii_lower(trim(*type)) == "text/css"))
        d.sheet_hrefs_.emplace_back(*href);
    }
  }
  if (!root) return std::unexpected(invalido("no hay elemento raíz"));

  // The caller's limit can lower the built-in maximum but not raise it.
  if (auto r = DocumentBuilder::build(d, root, std::min<std::uint64_t>(max_renderable, limits::kMaxExpansion), text);
      !r)
    return std::unexpected(r.error());
  // walk adds the root first, so it is element 0. An <svg> bound to another namespace is tagged
  // Foreign and is refused here as well.
  if (d.elements_.empty() || d.elements_[0].tag != Tag::Svg)
    return std::unexpected(invalido("el elemento raíz no es <svg>"));
  // Comes last because the elements, the id index and sheet_hrefs_ are all in place by now.
  if (auto r = apply_style_sheets(d); !r) return std::unexpected(r.error());
  return d;
}

}  // namespace platform::svg
