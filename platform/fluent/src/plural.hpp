#pragma once
// CLDR plural categories through ICU, created on first use and shared by concurrent formatters.
#include "platform/fluent.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace platform::fluent::detail {

class PluralRules {
 public:
  explicit PluralRules(const LanguageId& locale);
  ~PluralRules();
  PluralRules(const PluralRules&) = delete;
  PluralRules& operator=(const PluralRules&) = delete;

  // "zero", "one", "two", "few", "many" or "other" for a number written as `decimal` (plain
  // decimal text) with at least `min_fraction` visible fraction digits.
  std::string category(PluralType type, std::string_view decimal, std::uint32_t min_fraction) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::fluent::detail
