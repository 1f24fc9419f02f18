#pragma once
// The byte helpers these tests share.
#include "platform/testkit/bytes.hpp"

namespace prueba {
using platform::testkit::be8;
using platform::testkit::hex;
using platform::testkit::hex_texto;
using platform::testkit::repetido;
using platform::testkit::texto;
using platform::testkit::unir;
}  // namespace prueba

inline std::vector<std::uint8_t> bytes_hex(std::string_view s) { return platform::testkit::hex(s); }
