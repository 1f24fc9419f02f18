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

  // "zero", "one", "two", "few", "many" or "other" for the number as it would be written, with
  // its visible fraction digits.
  std::string category(const Number& n) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::fluent::detail
