/*
 * Maps a number to its plural category under one locale's ICU rules. The constructor only resolves
 * the locale; category() loads the rules and the formatter when first needed and keeps them in
 * Impl, all under one mutex.
 */
#include "plural.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include "platform/numeric.hpp"

#include <cmath>
#include <mutex>
#include <optional>

namespace platform::fluent::detail {

struct PluralRules::Impl {
  icu::Locale loc;
  bool loc_ok = false;
  std::mutex lock;
  // Index 0 is cardinal, 1 ordinal. A failed load leaves tried set and rules null, so it is not
  // repeated and later calls answer "other".
  bool tried[2] = {false, false};
  std::unique_ptr<icu::PluralRules> rules[2];
  std::optional<icu::number::LocalizedNumberFormatter> formatter;
};

PluralRules::PluralRules(const LanguageId& locale) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->loc = icu::Locale::forLanguageTag(locale.to_string(), status);
  impl_->loc_ok = U_SUCCESS(status);
}
// Defined here because unique_ptr can only delete Impl where the type is complete.
PluralRules::~PluralRules() = default;

std::string PluralRules::category(const Number& n) const {
  const PluralType type = n.options.type;
  const std::uint32_t min_fraction = n.options.minimum_fraction_digits.value_or(0);
  // Held to the end: although const, this method fills the caches behind impl_.
  std::lock_guard guard(impl_->lock);
  if (!impl_->loc_ok) return "other";
  const icu::Locale& loc = impl_->loc;
  UErrorCode status = U_ZERO_ERROR;
  const int k = type == PluralType::ordinal ? 1 : 0;
  if (!impl_->tried[k]) {
    impl_->tried[k] = true;
    impl_->rules[k].reset(icu::PluralRules::forLocale(
        loc, type == PluralType::ordinal ? UPLURAL_TYPE_ORDINAL : UPLURAL_TYPE_CARDINAL, status));
    if (U_FAILURE(status)) impl_->rules[k].reset();
  }
  if (!impl_->rules[k]) return "other";

  std::string out;
  // Whole numbers without fraction digits, the common case, need no formatting.
  if (min_fraction == 0 && std::trunc(n.value) == n.value && std::fabs(n.value) < 9007199254740992.0) {
    // NaN fails the trunc test and infinities the size test, so both take the formatting path
    // instead.
    impl_->rules[k]->select(n.value).toUTF8String(out);
    return out;
  }
  if (!impl_->formatter) impl_->formatter = icu::number::NumberFormatter::withLocale(loc);

  // Formatting the exact decimal keeps the visible fraction digits, which some rules read
  // ("1" is "one" in English, "1.0" is "other").
  const std::string decimal = numeric::texto(n.value);
  status = U_ZERO_ERROR;
  // minFraction pads but does not round: with 1, the value 1 is judged as "1.0"; with 2, 0.125
  // keeps its three digits.
  const auto formatted =
      impl_->formatter->precision(icu::number::Precision::minFraction(static_cast<int32_t>(min_fraction)))
          .formatDecimal(icu::StringPiece(decimal.data(), static_cast<int32_t>(decimal.size())), status);
  if (U_FAILURE(status)) return "other";
  const icu::UnicodeString keyword = impl_->rules[k]->select(formatted, status);
  if (U_FAILURE(status)) return "other";
  keyword.toUTF8String(out);
  return out;
}

}  // namespace platform::fluent::detail
