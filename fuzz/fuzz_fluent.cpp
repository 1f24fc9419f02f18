// links: platform_fluent
// dict: fluent
// Fluent resources are outside input (the user's override files): parsing and formatting every
// message must end with text or errors, within the resolver's limits, for any bytes.
#include "platform/fluent.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace platform::fluent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const Resource resource = Resource::parse(source);
  for (const auto& e : resource.errors())
    if (e.line == 0 || e.column == 0 || e.message.empty()) std::abort();

  // The first line doubles as a locale id, so plural rules of many languages are exercised.
  auto locale = parse_language_id(source.substr(0, source.find('\n')));
  Bundle bundle(locale ? *locale : *parse_language_id(size % 2 ? "ar" : "en-US"));
  bundle.add_resource(resource, size % 3 == 0);
  bundle.add_resource(resource, true);

  Args args;
  args.set("n", Number{static_cast<double>(size % 7) + (size % 5 ? 0.0 : 0.5), {}});
  args.set("s", std::string("uno"));
  args.set("x", Number{-1e300, {PluralType::ordinal, 3}});
  for (const auto& id : resource.message_ids()) {
    std::vector<std::string> errors;
    const auto text = bundle.format(id, args, errors);
    if (text && text->size() > kMaxOutput && text->size() > source.size()) std::abort();
  }
  return 0;
}
