/*
 * Turns a record into compact bytes and back by walking its type at compile time. Escritor and
 * Lector each put a value through one `if constexpr` chain that picks the wire form from the
 * static type; a type no branch claims goes to its `campos` overload, which calls the same visitor
 * again with the record's fields. The two chains test types in the same order, so a change to one
 * branch needs its twin in the other. The reader keeps its first error and skips the values after
 * it, so `resultado` must be checked before what was filled in is used.
 */
#pragma once
// One description of each record's fields, in wire order, drives both the compact writer and
// the compact reader, so the two cannot drift apart. A record lists its fields with
// MVX_CAMPOS; variants (the sum types derive from std::variant) are the case index followed
// by the case's fields; enumerations are their case index, checked against kCasos on reading.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "morvex_core/tipos.hpp"
#include "platform/encoding.hpp"

namespace morvex_core::compacto {

using platform::encoding::Error;
using platform::encoding::Reader;
using platform::encoding::Writer;

// Number of cases of each enumeration on the wire; specialised beside the enumerations.
template <class E>
inline constexpr std::uint32_t kCasos = 0;

// Least bytes one list element takes on the wire, so a count the input cannot hold fails
// before anything is reserved.
template <class T>
inline constexpr std::size_t kMinBytes = 1;
template <>
inline constexpr std::size_t kMinBytes<float> = 4;
// One more than the 16 bytes an Id holds: ids go through `uuid`, not through `raw` as other byte
// arrays do.
template <>
inline constexpr std::size_t kMinBytes<Id> = 17;
template <>
inline constexpr std::size_t kMinBytes<Digest> = 32;

// Matches the structs that derive from std::variant: the base's own class name is inherited as the
// member type `variant`. It gives both visitors the case list without naming each sum type.
template <class T>
concept Suma = requires { typename T::variant; } && std::is_base_of_v<typename T::variant, T>;

template <class T>
struct EsVector : std::false_type {};
template <class T>
struct EsVector<std::vector<T>> : std::true_type {};
template <class T>
struct EsOpcional : std::false_type {};
template <class T>
struct EsOpcional<std::optional<T>> : std::true_type {};
template <class T>
struct EsArray : std::false_type {};
template <class T, std::size_t N>
struct EsArray<std::array<T, N>> : std::true_type {};

class Escritor {
 public:
  explicit Escritor(Writer& w) : w_(w) {}

  // The comma fold runs left to right, so the order of the arguments is the order on the wire.
  template <class... T>
  void operator()(const T&... v) {
    (uno(v), ...);
  }
  // For field groups that write a tag of their own ahead of their fields, as ColaVector does.
  Writer& writer() { return w_; }

 private:
  // The order of the branches matters: Id is itself a std::array of bytes and has to be caught
  // before EsArray, and a byte vector before EsVector, or each would get the wrong form.
  template <class T>
  void uno(const T& v) {
    if constexpr (requires { v.escribir(*this); }) {
      // A field group with its own layout (fields added to a record after its first form).
      v.escribir(*this);
    } else if constexpr (std::is_same_v<T, float>) {
      w_.f32(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      w_.boolean(v);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      w_.u32(v);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      w_.i32(v);
    } else if constexpr (std::is_enum_v<T>) {
      // An enumeration without its kCasos entry stops the build here, since the reader would have
      // no bound to check its index against.
      static_assert(kCasos<T> > 0);
      w_.case_index(static_cast<std::uint32_t>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
      w_.text(v);
    } else if constexpr (std::is_same_v<T, Id>) {
      w_.uuid(v);
    } else if constexpr (EsArray<T>::value) {
      // No count is written in either case, because the size is part of the type: a Color is 4 raw
      // bytes, a six-float matrix is six `f32` in a row.
      if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
        w_.raw(v);
      } else {
        for (const auto& e : v) uno(e);
      }
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      w_.bytes(v);
    } else if constexpr (EsVector<T>::value) {
      w_.length(v.size());
      for (const auto& e : v) uno(e);
    } else if constexpr (EsOpcional<T>::value) {
      w_.option(v.has_value());
      if (v) uno(*v);
    } else if constexpr (Suma<T>) {
      // The index goes first because the reader must know which case to build. An empty case such
      // as ComandoPath::Cerrar, index 3, is its index and nothing more.
      w_.case_index(static_cast<std::uint32_t>(v.index()));
      std::visit([&](const auto& c) { uno(c); }, v);
    } else if constexpr (std::is_empty_v<T>) {
    } else if constexpr (requires { v.escribir(w_, *this); }) {
      v.escribir(w_, *this);
    } else {
      // Found through the namespace of `*this` when the template is instantiated, so `campos`
      // overloads declared after this header still count.
      campos(*this, v);
    }
  }

  Writer& w_;
};

class Lector {
 public:
  explicit Lector(Reader& r) : r_(r) {}

  template <class... T>
  void operator()(T&... v) {
    (uno(v), ...);
  }

  std::expected<void, Error> resultado() const {
    if (error_) return std::unexpected(*error_);
    return {};
  }
  Reader& reader() { return r_; }
  bool fallido() const { return error_.has_value(); }
  // Keeps the first failure; those reported after it may only be its consequences.
  void fallar(Error e) {
    if (!error_) error_ = e;
  }

 private:
  // The cast is what turns a case index into its enumeration. On failure `dest` keeps the value it
  // had.
  template <class X, class T>
  void tomar(std::expected<X, Error> e, T& dest) {
    if (e) dest = static_cast<T>(std::move(*e));
    else error_ = e.error();
  }

  template <class T, std::size_t... I>
  void caso(T& v, std::uint32_t idx, std::index_sequence<I...>) {
    ((idx == I ? (uno(v.template emplace<I>()), 0) : 0), ...);
  }

  template <class T>
  void uno(T& v) {
    // Makes the folds and loops stop reading after a failure without a check of their own.
    if (error_) return;
    if constexpr (requires { v.leer(*this); }) {
      v.leer(*this);
    } else if constexpr (std::is_same_v<T, float>) {
      tomar(r_.f32(), v);
    } else if constexpr (std::is_same_v<T, bool>) {
      tomar(r_.boolean(), v);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      tomar(r_.u32(), v);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      tomar(r_.i32(), v);
    } else if constexpr (std::is_enum_v<T>) {
      tomar(r_.case_index(kCasos<T>), v);
    } else if constexpr (std::is_same_v<T, std::string>) {
      tomar(r_.text(), v);
    } else if constexpr (std::is_same_v<T, Id>) {
      tomar(r_.uuid(), v);
    } else if constexpr (EsArray<T>::value) {
      if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
        if (auto ok = r_.raw(v); !ok) error_ = ok.error();
      } else {
        for (auto& e : v) uno(e);
      }
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      tomar(r_.bytes(), v);
    } else if constexpr (EsVector<T>::value) {
      using E = typename T::value_type;
      auto n = r_.count(kMinBytes<E>);
      if (!n) {
        error_ = n.error();
        return;
      }
      v.clear();
      // An element can be far larger in memory than its least size on the wire, so the reserve is
      // bounded using sizeof(E) too, not by the count alone.
      v.reserve(r_.bounded_reserve(*n, sizeof(E)));
      // After a failure the vector keeps the elements read so far, the broken one included.
      for (std::size_t i = 0; i < *n && !error_; ++i) uno(v.emplace_back());
    } else if constexpr (EsOpcional<T>::value) {
      auto hay = r_.option();
      if (!hay) {
        error_ = hay.error();
      } else if (*hay) {
        uno(v.emplace());
      } else {
        // The target may hold a value from before the read.
        v.reset();
      }
    } else if constexpr (Suma<T>) {
      constexpr auto n = std::variant_size_v<typename T::variant>;
      auto idx = r_.case_index(static_cast<std::uint32_t>(n));
      if (!idx) {
        error_ = idx.error();
        return;
      }
      caso(v, *idx, std::make_index_sequence<n>{});
    } else if constexpr (std::is_empty_v<T>) {
    } else if constexpr (requires { v.leer(r_, *this); }) {
      // Nested reads made through `*this` may have recorded an error already; that earlier one is
      // kept.
      if (auto e = v.leer(r_, *this); !e && !error_) error_ = e.error();
    } else {
      campos(*this, v);
    }
  }

  Reader& r_;
  std::optional<Error> error_;
};

}  // namespace morvex_core::compacto

// The fields of `Tipo`, in wire order, named through `v`.
#define MVX_CAMPOS(Tipo, ...)                                                         \
  template <class A, class S>                                                         \
    requires std::is_same_v<std::remove_const_t<S>, Tipo>                             \
  void campos(A& a, S& v) {                                                           \
    a(__VA_ARGS__);                                                                   \
  }
