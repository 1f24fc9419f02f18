#include "platform/numeric.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace platform::numeric {

namespace {

template <typename F>
F par(F v) {
  if (!std::isfinite(v)) return v;
  F piso = std::floor(v);
  F resto = v - piso;  // exact for binary floating point
  if (resto > F(0.5)) return piso + F(1);
  if (resto < F(0.5)) return piso;
  return std::fmod(piso, F(2)) == F(0) ? piso : piso + F(1);
}

// Expands a shortest scientific form ("d.ddde±x") into plain decimal digits.
template <typename F>
std::string sin_exponente(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool negativo = false;
  std::size_t i = 0;
  if (sci[0] == '-') { negativo = true; i = 1; }
  std::size_t e = sci.find('e');
  std::string mant = sci.substr(i, e - i);
  int exp = std::atoi(sci.c_str() + e + 1);
  std::string digitos;
  for (char c : mant) if (c != '.') digitos.push_back(c);
  // digitos = d1 d2 ... dn, value = 0.d1d2...dn × 10^(exp+1)
  int punto = exp + 1;  // digits before the decimal point
  std::string out;
  if (negativo) out.push_back('-');
  if (punto <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-punto), '0');
    out += digitos;
  } else if (static_cast<std::size_t>(punto) >= digitos.size()) {
    out += digitos;
    out.append(static_cast<std::size_t>(punto) - digitos.size(), '0');
  } else {
    out += digitos.substr(0, static_cast<std::size_t>(punto));
    out.push_back('.');
    out += digitos.substr(static_cast<std::size_t>(punto));
  }
  return out;
}

}  // namespace

float redondear_par(float v) noexcept { return par(v); }
double redondear_par(double v) noexcept { return par(v); }

std::string texto(float v) { return sin_exponente(v); }
std::string texto(double v) { return sin_exponente(v); }

std::string fijo(double v, int decimales) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (decimales < 0) decimales = 0;
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimales);
  if (res.ec != std::errc{}) return texto(v);
  return std::string(buf, res.ptr);
}

bool cpu_avx2() noexcept {
  static const bool hay = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return hay;
}

}  // namespace platform::numeric
