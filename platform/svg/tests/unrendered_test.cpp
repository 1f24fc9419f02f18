// What a file asks for and the tree does not draw so is named, under what the file calls it; a
// file that asks for nothing of the kind names nothing.
#include <gtest/gtest.h>

#include "svg_test_util.hpp"

namespace {

using namespace svg_test;
using Names = std::map<std::string, std::uint64_t>;

TEST(Unrendered, WhatIsNotDrawnAsAskedIsNamed) {
  struct Case {
    const char* body;
    Names names;
  };
  const Case cases[] = {
      // Values that change nothing are not named.
      {R"(<rect width="5" height="5" paint-order="normal" vector-effect="none" style="clip: auto"/>)", {}},
      {R"(<rect width="5" height="5" paint-order="stroke" stroke="red"/>)", {{"paint-order=\"stroke\"", 1}}},
      {R"(<path d="M0 0h5" stroke="red" style="vector-effect: non-scaling-stroke !important"/>)",
       {{"vector-effect=\"non-scaling-stroke\"", 1}}},
      {R"(<style>@media (min-width: 10px) { rect { fill: red } } rect { color-interpolation: linearRGB }</style>)"
       R"(<rect width="5" height="5"/>)",
       {{"@media=\"(min-width: 10px)\" (no se aplica)", 1}, {"color-interpolation=\"linearRGB\"", 1}}},
      {R"(<rect width="5" height="5"><animate attributeName="x" to="3" dur="1s"/></rect><hatch><x/></hatch>)",
       {{"<animate>", 1}, {"<hatch>", 1}}},
      // Elements that draw nothing anyway are not named.
      {R"(<title>t</title><desc/><metadata><rdf/></metadata><script/><foreignObject><div/></foreignObject>)", {}},
      {R"~(<filter id="f"><feBlend in2="BackgroundImage"/></filter><rect width="5" height="5" filter="url(#f)"/>)~",
       {{"in=\"BackgroundImage\"", 1}}},
      // Without a folder no sheet beside the file is read.
      {R"(<style>@import "otra.css";</style><rect width="5" height="5"/>)", {{"@import=\"otra.css\" (no se lee)", 1}}},
      // Long values are cut at a character's start.
      {R"~(<rect width="5" height="5" filter="ñññññññññññññññññññññññññ(1)"/>)~",
       {{"filter=\"ññññññññññññ…\"", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(parse_ok(doc(c.body)).unrendered.others, c.names);
  }
}

// Past 32 names the rest are counted under one.
TEST(Unrendered, NamesAreBounded) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "<rect width=\"5\" height=\"5\" paint-order=\"stroke m" + std::to_string(i) + "\"/>";
  const Names names = parse_ok(doc(body)).unrendered.others;
  EXPECT_EQ(names.size(), 33u);
  EXPECT_EQ(names.at("…"), 8u);
}

}  // namespace
