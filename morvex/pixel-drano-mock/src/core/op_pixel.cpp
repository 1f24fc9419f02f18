// The operation's labels and its compact encoding (a stored format: the case order is fixed).
#include <array>

#include "pixel_drano_core/pixel_drano_core.hpp"
#include "platform/encoding.hpp"
#include "platform/try.hpp"

namespace pixel_drano_core {

namespace {

namespace enc = platform::encoding;

// Indexed by the variant's own index, so the labels must follow the order of its alternatives. The
// assertion below compares only the counts; two swapped labels would still compile.
constexpr std::array<std::string_view, 7> kNombres = {
    "segmentar", "inpaint", "restyle", "generar", "escalar", "profundidad", "generar-sembrado"};
static_assert(kNombres.size() == std::variant_size_v<OpPixel::variant>);

Error de_codificacion(enc::Error e) { return Error::Codificacion{enc::message(e)}; }

// A text the writer would put out unreadable.
bool utf8_valido(const std::optional<std::string>& s) { return !s || enc::valid_utf8(*s); }

// Writes a presence flag, then the text only if there is one, which keeps an absent prompt
// distinct from an empty one. leer_prompt_opcional must mirror this order.
void prompt_opcional(enc::Writer& w, const std::optional<std::string>& p) {
  w.option(p.has_value());
  if (p) w.text(*p);
}

std::expected<std::optional<std::string>, enc::Error> leer_prompt_opcional(enc::Reader& r) {
  MVX_TRY(bool hay, r.option());
  if (!hay) return std::optional<std::string>{};
  MVX_TRY(std::string p, r.text());
  return std::optional<std::string>{std::move(p)};
}

// The counterpart of codificar(): each case reads its fields in the order they are written there,
// so a change to one side needs the same change in the other.
std::expected<OpPixel, enc::Error> leer(enc::Reader& r) {
  // The bound is the number of labels, 7, so the default branch below stands for index 6. With an
  // eighth case, index 7 would also reach default and be read as a GenerarSembrado until it got
  // its own branch.
  MVX_TRY(std::uint32_t caso, r.case_index(kNombres.size()));
  switch (caso) {
    case 0: {
      MVX_TRY(auto p, leer_prompt_opcional(r));
      return OpPixel::Segmentar{std::move(p)};
    }
    case 1: {
      MVX_TRY(auto p, leer_prompt_opcional(r));
      return OpPixel::Inpaint{std::move(p)};
    }
    case 2: {
      MVX_TRY(std::string p, r.text());
      return OpPixel::Restyle{std::move(p)};
    }
    case 3: {
      MVX_TRY(std::string p, r.text());
      MVX_TRY(std::uint32_t ancho, r.u32());
      MVX_TRY(std::uint32_t alto, r.u32());
      return OpPixel::Generar{std::move(p), ancho, alto};
    }
    case 4: {
      MVX_TRY(std::uint32_t factor, r.u32());
      return OpPixel::Escalar{factor};
    }
    case 5: return OpPixel::Profundidad{};
    default: {
      MVX_TRY(std::string p, r.text());
      MVX_TRY(std::uint32_t ancho, r.u32());
      MVX_TRY(std::uint32_t alto, r.u32());
      MVX_TRY(std::uint64_t semilla, r.u64());
      return OpPixel::GenerarSembrado{std::move(p), ancho, alto, semilla};
    }
  }
}

}  // namespace

std::string_view OpPixel::nombre() const noexcept { return kNombres[index()]; }

bool OpPixel::necesita_entrada() const noexcept {
  return !std::holds_alternative<Generar>(*this) && !std::holds_alternative<GenerarSembrado>(*this);
}

std::expected<std::vector<std::uint8_t>, Error> OpPixel::codificar() const {
  enc::Writer w;
  // For Profundidad this index, 5, is the whole encoding, which is why no branch below mentions
  // it.
  w.case_index(static_cast<std::uint32_t>(index()));
  // Stays true for Escalar and Profundidad, which carry no text. The other branches set it from
  // their prompt and write regardless; the verdict is taken once, after the chain.
  bool legible = true;
  if (const auto* op = std::get_if<Segmentar>(this)) {
    legible = utf8_valido(op->prompt);
    prompt_opcional(w, op->prompt);
  } else if (const auto* op = std::get_if<Inpaint>(this)) {
    legible = utf8_valido(op->prompt);
    prompt_opcional(w, op->prompt);
  } else if (const auto* op = std::get_if<Restyle>(this)) {
    legible = enc::valid_utf8(op->prompt);
    w.text(op->prompt);
  } else if (const auto* op = std::get_if<Generar>(this)) {
    legible = enc::valid_utf8(op->prompt);
    w.text(op->prompt);
    w.u32(op->ancho);
    w.u32(op->alto);
  } else if (const auto* op = std::get_if<Escalar>(this)) {
    w.u32(op->factor);
  } else if (const auto* op = std::get_if<GenerarSembrado>(this)) {
    legible = enc::valid_utf8(op->prompt);
    w.text(op->prompt);
    w.u32(op->ancho);
    w.u32(op->alto);
    w.u64(op->semilla);
  }
  // Whatever was written so far is discarded with the writer, so a caller never receives a partial
  // encoding.
  if (!legible) return std::unexpected(de_codificacion(enc::Error::InvalidUtf8));
  return std::move(w.out);
}

// leer stops after the last field of its case and nothing compares the reader's position with the
// end, which is how trailing bytes come to be ignored.
std::expected<OpPixel, Error> OpPixel::decodificar(std::span<const std::uint8_t> bytes) {
  enc::Reader r(bytes);
  auto op = leer(r);
  if (!op) return std::unexpected(de_codificacion(op.error()));
  return std::move(*op);
}

}  // namespace pixel_drano_core
