// What a file may make the reader build, and what the reader names when it leaves something out:
// descriptors' long lists and their values over the file, blocks past the file's end.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "decode.hpp"
#include "descriptor.hpp"
#include "platform/psd.hpp"
#include "descriptor_builder.hpp"
#include "psd_builder.hpp"

namespace {

using namespace psd_test;
namespace psd_detail = platform::psd::detail;

// A list of n copies of one value.
Bytes vlls_of_copies(const Bytes& item, std::uint32_t n) {
  Bytes o;
  text(o, "VlLs");
  be(o, n, 4);
  for (std::uint32_t i = 0; i < n; ++i) append(o, item);
  return o;
}
const Bytes kShadow = objc(descriptor("DrSh", {{"enab", boolean(true)}, {"Dstn", untf("#Pxl", 5)}}));

File one_named_layer(Bytes blocks) {
  File f;
  f.width = 20, f.height = 10;
  f.layers.push_back(raw_layer(0, 0, 2, 2, {{0, 10}, {1, 20}, {2, 30}, {-1, 40}}, "sombra"));
  f.layers[0].blocks = std::move(blocks);
  return f;
}

// A long list of plain values is read over past its first few thousand: built whole it cost
// some 100 bytes for each of its 5 (32 M booleans: 2.4 GB).
TEST(Bounds, ALongListOfPlainValuesKeepsItsFirstAndSaysSo) {
  const std::uint32_t n = 100000;
  const Bytes d = descriptor("null", {{"flags", vlls_of_copies(boolean(true), n)}, {"Scl ", untf("#Prc", 50)}});
  psd_detail::DescriptorBudget budget;
  const psd_detail::Descriptor read = psd_detail::read_descriptor(d);
  const auto* list = read.list("flags");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->size(), psd_detail::kMaxListValues);
  EXPECT_DOUBLE_EQ(read.number("Scl ", 0), 50);  // what follows still reads
  EXPECT_EQ(budget.take_notices(),
            std::vector<std::string>{"95904 valores de listas demasiado largas en descriptores, no leídos"});
  // Objects are kept, each weighed.
  const Bytes objects = descriptor("null", {{"list", vlls_of_copies(kShadow, 5000)}});
  EXPECT_EQ(psd_detail::read_descriptor(objects).list("list")->size(), 5000u);
}

// The values built over a file are bounded: past them a block is left out, and named.
TEST(Bounds, ValuesPastTheFilesBudgetLeaveTheirBlockOutNamed) {
  psd_detail::DescriptorBudget budget(1000);
  const Bytes small = descriptor("null", {{"list", vlls_of_copies(kShadow, 150)}});  // 451 values
  EXPECT_NO_THROW(psd_detail::read_descriptor(small));
  EXPECT_NO_THROW(psd_detail::read_descriptor(small));
  EXPECT_THROW(psd_detail::read_descriptor(small), psd_detail::Failure);  // the file's third: past 1000
  EXPECT_EQ(budget.left, 0u);

  // Through a file: its effects block past the bound is named; the layer reads.
  File f = one_named_layer(lfx2({{"masterFXSwitch", boolean(true)}, {"list", vlls_of_copies(kShadow, 400)}, {"DrSh", kShadow}}));
  platform::psd::Limits limits;
  limits.max_descriptor_values = 1000;
  const auto doc = platform::psd::read(build(f), limits);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_TRUE(doc->layers[0].effects.empty());
  EXPECT_EQ(doc->notices, std::vector<std::string>{
                              "bloque 'lfx2' de la capa 'sombra' ilegible, no leído: descriptor: más de 1000 valores "
                              "en el archivo"});
  EXPECT_EQ(platform::psd::read(build(f))->layers[0].effects.size(), 1u);  // within the program's bound
}

// What used to be dropped without a word: a long list beside the effects (which still read), a
// block that does not read, a block longer than what is left.
TEST(Bounds, WhatTheReaderLeavesOutIsNamed) {
  const std::uint32_t n = 1u << 20;
  const Bytes cut = [] {
    Bytes b = block("SoCo", {0, 0, 0, 16, 0, 0, 0});
    return b;
  }();
  Bytes too_long = block("iOpa", {1, 2, 3, 4});
  too_long[11] = 200;  // its length: more than is left
  struct Case {
    const char* what;
    Bytes blocks;
    std::size_t effects;
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {"a million flags beside a shadow",
       lfx2({{"masterFXSwitch", boolean(true)}, {"flags", vlls_of_copies(boolean(false), n)}, {"DrSh", kShadow}}), 1,
       {std::to_string(n - psd_detail::kMaxListValues) + " valores de listas demasiado largas en descriptores, no leídos"}},
      {"a solid fill cut short", cut, 0,
       {"bloque 'SoCo' de la capa 'sombra' ilegible, no leído: descriptor: se necesitan 4 bytes y quedan 3"}},
      {"a block past the record's end", too_long, 0,
       {"el bloque 'iOpa' de la capa 0 declara 200 bytes y quedan 4: no se lee, ni lo que le sigue"}},
      {"nothing left out", lfx2({{"DrSh", kShadow}}), 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto doc = platform::psd::read(build(one_named_layer(c.blocks)));
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->layers[0].effects.size(), c.effects);
    EXPECT_EQ(doc->notices, c.notices);
  }
}

// A PSB's tagged block after the layers may declare an 8-byte length: one past the file's end
// is named, not skipped without a word.
TEST(Bounds, AGlobalBlockPastTheFilesEndIsNamed) {
  for (const std::string key : {"Lr16", "LMsk", "FMsk"}) {
    SCOPED_TRACE(key);
    File f;
    f.version = 2;
    f.width = f.height = 4;
    f.layers.push_back(raw_layer(0, 0, 4, 4, {{0, 1}, {1, 2}, {2, 3}}));
    Bytes tail;
    text(tail, "8BIM");
    text(tail, key);
    be(tail, std::uint64_t{1} << 40, 8);
    tail.insert(tail.end(), 16, 0);
    f.section_tail = tail;
    const auto doc = platform::psd::read(build(f));
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_EQ(doc->notices.size(), 1u);
    EXPECT_EQ(doc->notices[0], "el bloque '" + key + "' declara 1099511627776 bytes y quedan 16: no se lee, ni lo que le sigue");
  }
}

// An embedded profile the file's mode converts through but cannot use is named.
TEST(Bounds, AnUnusableProfileIsNamed) {
  File f;
  f.width = f.height = 2;
  Bytes res;
  text(res, "8BIM");
  be(res, 0x040F, 2);
  be(res, 0, 2);
  be(res, 64, 4);
  res.insert(res.end(), 64, 0x41);
  f.resources = res;
  const auto doc = platform::psd::read(build(f));
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->notices,
            std::vector<std::string>{"el perfil ICC incrustado no se puede leer: los colores se leen como sRGB"});
}

}  // namespace
