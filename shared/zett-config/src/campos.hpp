/*
 * Reads JSON nodes into typed fields and turns containers back into JSON values, for the settings
 * records. The field readers share one result type, so a record's reader can switch on the key
 * index and return the outcome directly. leer_registro runs such a reader over a whole record and
 * stops at its first failure.
 */
#pragma once
// Short forms for reading and writing the fields of the settings records.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.hpp"

namespace zett_config::campos {

namespace json = platform::json;
using Hecho = std::expected<void, json::Error>;

// On failure the destination keeps its old value and the error moves on to the caller.
template <typename T, typename U>
Hecho poner(T& destino, std::expected<U, json::Error> leido) {
  if (!leido) return std::unexpected(std::move(leido).error());
  destino = static_cast<T>(std::move(*leido));
  return {};
}

inline Hecho texto(std::string& d, json::Node n) { return poner(d, json::read_string(n)); }
inline Hecho booleano(bool& d, json::Node n) { return poner(d, json::read_bool(n)); }
// The limit given to read_unsigned must match the width of the destination, because poner casts
// without a check of its own.
inline Hecho u8(std::uint8_t& d, json::Node n) { return poner(d, json::read_unsigned(n, UINT8_MAX, "u8")); }
inline Hecho u32(std::uint32_t& d, json::Node n) { return poner(d, json::read_unsigned(n, UINT32_MAX, "u32")); }
inline Hecho u64(std::uint64_t& d, json::Node n) { return poner(d, json::read_unsigned(n, UINT64_MAX, "u64")); }
inline Hecho f64(double& d, json::Node n) { return poner(d, json::read_f64(n)); }

// Null and absence both mean unset.
inline Hecho booleano_opcional(std::optional<bool>& d, json::Node n) {
  if (n.kind() == json::Kind::Null) {
    d.reset();
    return {};
  }
  if (n.kind() != json::Kind::Bool) return std::unexpected(json::type_error(n, "un booleano opcional"));
  d = n.as_bool();
  return {};
}

inline Hecho u32_opcional(std::optional<std::uint32_t>& d, json::Node n) {
  if (n.kind() == json::Kind::Null) {
    d.reset();
    return {};
  }
  // Read into a local first, so a bad number leaves `d` as it was.
  std::uint32_t v = 0;
  if (auto r = u32(v, n); !r) return r;
  d = v;
  return {};
}

// Runs the record reader and hands back the record, or the first failure.
template <typename T, typename Keys, typename F>
std::expected<T, json::Error> leer_registro(json::Node n, std::string_view nombre, const Keys& claves, T inicial,
                                            F&& campo, bool lista = true) {
  // `campo` writes straight into `inicial`, so keys missing from the document keep the values the
  // caller put there. The set of seen keys is dropped here; a record with required keys has to
  // call read_record itself, as the reader of Estaca does.
  auto vistos = json::read_record(
      n, nombre, claves, [&](std::size_t i, json::Node v) -> Hecho { return campo(inicial, i, v); }, lista);
  if (!vistos) return std::unexpected(std::move(vistos).error());
  return inicial;
}

// ---- writing ----
inline json::Value textos(const std::vector<std::string>& v) {
  json::Value::Array a;
  for (const std::string& s : v) a.push_back(json::Value::string(s));
  return json::Value::array(std::move(a));
}
inline json::Value enteros(const std::vector<std::uint64_t>& v) {
  json::Value::Array a;
  for (std::uint64_t u : v) a.push_back(json::Value::unsigned_int(u));
  return json::Value::array(std::move(a));
}
inline json::Value mapa(const std::map<std::string, std::string>& m) {
  json::Value::Object o;
  for (const auto& [k, v] : m) o.emplace(k, json::Value::string(v));
  return json::Value::object(std::move(o));
}
inline json::Value mapa(const std::map<std::string, bool>& m) {
  json::Value::Object o;
  for (const auto& [k, v] : m) o.emplace(k, json::Value::boolean(v));
  return json::Value::object(std::move(o));
}

}  // namespace zett_config::campos
