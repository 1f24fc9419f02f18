// Every test starts in the locale a fresh process has (es-PE), whatever the test before it
// chose: the locale is the process's, and a test that switches it need not put it back for
// the others to pass in any order.
#include <gtest/gtest.h>

#include "vandu_localize/vandu_localize.hpp"

namespace {

class IdiomaPorPrueba : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { (void)vandu_localize::set_locale("es-PE"); }
};

[[maybe_unused]] const bool kRegistrado = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new IdiomaPorPrueba);
  return true;
}();

}  // namespace
