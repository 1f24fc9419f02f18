// The views of the framework, its widgets and the editor set nothing the engine refuses to
// lay out. Flex containers lay out every style value; what a grid refuses (baseline
// alignment, automatic margins of its items, absolute boxes placed in its areas) can only
// come from a source that builds a grid, so such a source must not also use those values.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(Views, NoViewSetsAStyleTheEngineRefuses) {
  const fs::path root = MORVEX_SOURCE_DIR;
  constexpr std::array refused = {"AlignItems::baseline", "Dimension::autom()", "Position::absolute"};
  std::size_t scanned = 0;
  std::vector<std::string> grids;
  for (const char* top : {"quandor", "morvex"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / top)) {
      if (!e.is_regular_file()) continue;
      const fs::path& p = e.path();
      if (p.extension() != ".cpp" && p.extension() != ".hpp") continue;
      const std::string rel = fs::relative(p, root).string();
      if (rel.find("/tests/") != std::string::npos || rel.find("/bench/") != std::string::npos) continue;
      std::ifstream f(p);
      std::stringstream ss;
      ss << f.rdbuf();
      const std::string text = ss.str();
      ++scanned;
      if (text.find("Display::grid") == std::string::npos) continue;
      grids.push_back(rel);
      for (const char* value : refused)
        EXPECT_EQ(text.find(value), std::string::npos) << rel << " builds a grid and uses " << value;
    }
  }
  EXPECT_GT(scanned, 100u);  // the walk found the sources
  RecordProperty("grid_sources", static_cast<int>(grids.size()));
}
