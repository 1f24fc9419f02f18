/*
 * Covers two things: how leaves get their size from a natural size or from shaped text, and the
 * layer probe that sums up reported frames in one line. The layout engine passes known dimensions
 * and available space, which reach measure_node and measure_text_node directly here, or through
 * standard_measure when a whole tree is computed. measured_height does the same for a single view
 * at a given width. The layer limit and the probe are process-wide, so tests that change them put
 * them back.
 */
#include "quandor_compositor/render/medicion.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "fixture.hpp"

using namespace quandor_compositor;
namespace medicion_detail = quandor_compositor::medicion::detail;
using quandor_compositor::medicion::AvailableSize;
using quandor_compositor::medicion::KnownDimensions;
using quandor_compositor::medicion::kProbeFile;
using quandor_compositor::medicion::kProbeReport;
using quandor_compositor::medicion::max_capas;
using quandor_compositor::medicion::measure_node;
using quandor_compositor::medicion::measure_text_node;
using quandor_compositor::medicion::measured_height;
using quandor_compositor::medicion::reportar_capas;
using quandor_compositor::medicion::set_max_capas;
using quandor_compositor::medicion::sonda_capas_activa;
using quandor_compositor::medicion::standard_measure;

using AS = platform::layout::AvailableSpace;
namespace fs = std::filesystem;

namespace {
TextMeasure text_of(std::string text, float size = 20) {
  TextMeasure t;
  t.text = std::move(text);
  t.size = size;
  t.align = 0;
  return t;
}
// The height defaults to max-content because the width is the limit under test.
AvailableSize avail(AS w, AS h = AS::max_content()) { return {w, h}; }
}  // namespace

TEST(Medicion, IntrinsicSizes) {
  // A known side wins over the available space. 400×300 in 200 px gives 200 × 300 / 400 = 150,
  // while a known width of 100 gives 75 although only 50 is available. A known height of 50 is
  // taken as it is and the width still comes from the 200, so the aspect is lost. A natural width
  // of 0 has no ratio to scale by, so the height stays 300.
  struct Case {
    const char* name;
    float iw, ih;
    KnownDimensions known;
    AS width;
    float w, h;
  } cases[] = {
      {"definite narrower keeps the aspect", 400, 300, {}, AS::definite(200), 200, 150},
      {"known height wins", 400, 300, {std::nullopt, 50.0f}, AS::definite(200), 200, 50},
      {"zero width keeps the height", 0, 300, {}, AS::definite(200), 0, 300},
      {"max-content is the natural width", 400, 300, {}, AS::max_content(), 400, 300},
      {"min-content is zero wide", 400, 300, {}, AS::min_content(), 0, 0},
      {"known width", 400, 300, {100.0f, std::nullopt}, AS::definite(50), 100, 75},
      {"NaN available width gives the natural width", 40, 30, {}, AS::definite(std::nanf("")), 40, 30},
      {"negative and NaN sizes measure 0", -5, std::nanf(""), {}, AS::definite(100), 0, 0},
  };
  for (const auto& c : cases) {
    Mounted m;
    m.intrinsic_sizes.emplace(7, IntrinsicSize{c.iw, c.ih});
    auto s = measure_node(m, qc_fixture::typesetter(), c.known, avail(c.width), 7);
    EXPECT_FLOAT_EQ(s.width, c.w) << c.name;
    EXPECT_FLOAT_EQ(s.height, c.h) << c.name;
  }
  // A node with no natural size and no text takes no room.
  Mounted empty;
  auto s = measure_node(empty, qc_fixture::typesetter(), {}, avail(AS::definite(100)), 7);
  EXPECT_EQ(s.width, 0);
  EXPECT_EQ(s.height, 0);
}

TEST(Medicion, TextNodeWidthLimits) {
  auto& ts = qc_fixture::typesetter();
  const auto one = measure_text_node(ts, text_of("ab"), {}, avail(AS::max_content()));
  ASSERT_GT(one.height, 0);
  // One line's height is the unit for the checks below: a text's height divided by it gives the
  // number of lines.
  const float line = one.height;

  // Min-content: one word per line.
  const auto words = measure_text_node(ts, text_of("ab cd ef"), {}, avail(AS::min_content()));
  EXPECT_FLOAT_EQ(words.height, 3 * line);

  // Max-content: no limit, trailing spaces counted.
  const auto trailing = measure_text_node(ts, text_of("ab   "), {}, avail(AS::max_content()));
  EXPECT_GT(trailing.width, one.width);

  // A known width that the text exactly fills keeps it on one line (limit + 1 px).
  const auto full = measure_text_node(ts, text_of("ab cd"), {}, avail(AS::max_content()));
  // The available width of 1 px would force a wrap, so staying on one line also shows that the
  // known width is the one used.
  const auto exact = measure_text_node(ts, text_of("ab cd"), {full.width, std::nullopt}, avail(AS::definite(1)));
  EXPECT_FLOAT_EQ(exact.height, line);
  // Narrower than that wraps.
  const auto narrow = measure_text_node(ts, text_of("ab cd"), {full.width - 5, std::nullopt}, avail(AS::definite(1)));
  // Even with the extra pixel the limit is 4 px short of the text, so the second word moves to a
  // new line.
  EXPECT_FLOAT_EQ(narrow.height, 2 * line);

  // no_wrap ignores the known width and reports the full width.
  TextMeasure nw = text_of("ab cd   ");
  nw.no_wrap = true;
  const auto unwrapped = measure_text_node(ts, nw, {10.0f, std::nullopt}, avail(AS::definite(10)));
  EXPECT_FLOAT_EQ(unwrapped.height, line);
  // The three trailing spaces count towards the width, which makes it larger than that of the same
  // text without them.
  EXPECT_GT(unwrapped.width, full.width);
}

TEST(Medicion, TextFirstBaselineAlignsTexts) {
  qc_fixture::use_private_fontconfig();
  auto& ts = qc_fixture::typesetter();
  // The first line's baseline, inside that line; wrapping keeps it.
  const auto one = measure_text_node(ts, text_of("ab"), {}, avail(AS::max_content()));
  ASSERT_TRUE(one.first_baseline.has_value());
  EXPECT_GT(*one.first_baseline, 0);
  EXPECT_LT(*one.first_baseline, one.height);
  const auto wrapped = measure_text_node(ts, text_of("ab cd ef"), {}, avail(AS::min_content()));
  ASSERT_TRUE(wrapped.first_baseline.has_value());
  EXPECT_FLOAT_EQ(*wrapped.first_baseline, *one.first_baseline);

  // Texts of different sizes in a baseline-aligned row stand on one line.
  const Color k{0, 0, 0, 1};
  quandor_layout::LayoutTree tree;
  Mounted m = montaje::mount(tree, View::new_()
                                       .align_items(platform::layout::AlignItems::baseline)
                                       .children(kids(View::new_().text_aligned("Ab", 12, k, 0),
                                                      View::new_().text_aligned("Ab", 30, k, 0))));
  auto r = tree.compute_with_measure_reciclando(m.root, 400, 300, standard_measure(m, ts), std::nullopt);
  ASSERT_TRUE(r.has_value());
  // The engine returns its own id type; bits is the value under which the layout map keeps the
  // rectangle.
  auto cs = tree.engine().child_at({m.root}, 0), cl = tree.engine().child_at({m.root}, 1);
  ASSERT_TRUE(cs && cl);
  const auto small = r->get(cs->bits), large = r->get(cl->bits);
  ASSERT_TRUE(small && large);
  // Baselines are measured from the top of the text, so adding the rectangle's y gives a position
  // in the row that can be compared between the two.
  const float b_small = *measure_text_node(ts, text_of("Ab", 12), {}, avail(AS::max_content())).first_baseline;
  const float b_large = *measure_text_node(ts, text_of("Ab", 30), {}, avail(AS::max_content())).first_baseline;
  // The smaller text has less height above its baseline, so its top must sit lower to bring both
  // baselines level.
  EXPECT_GT(small->y, large->y);
  EXPECT_NEAR(small->y + b_small, large->y + b_large, 1.0);  // within the rounding of the edges
}

TEST(Medicion, MeasuredHeight) {
  qc_fixture::use_private_fontconfig();
  const Color k{0, 0, 0, 1};
  auto panel = [&] {
    return View::new_()
        .flex_direction(platform::layout::FlexDirection::column)
        .padding_px(5)
        .children(kids(View::new_().height_px(30), View::new_().text_aligned("ab cd ef", 20, k, 0)));
  };
  const float wide = measured_height(panel(), 1000);
  const float narrow = measured_height(panel(), 30);
  // The fixed child's 30 px and the padding of 5 px above and below make 40, so anything more
  // comes from the text.
  EXPECT_GT(wide, 40);
  EXPECT_GT(narrow, wide);  // the text wraps at the narrow width
  // An unusable width, NaN here and negative below, must not spoil a height that the view sets
  // itself.
  EXPECT_EQ(measured_height(View::new_().height_px(25), std::nanf("")), 25);
  EXPECT_EQ(measured_height(View::new_().height_px(25), -10), 25);
}

TEST(MedicionDeathTest, ReentrantMeasurementStops) {
  qc_fixture::use_private_fontconfig();
  // with_measuring_ts has the typesetter lent out while the lambda runs, and measured_height wants
  // it again. The program stops with a message instead of going on, and the death test keeps that
  // stop in a child process.
  EXPECT_DEATH(medicion_detail::with_measuring_ts([](Typesetter&) { measured_height(View::new_(), 10); }),
               "called again from inside a measurement");
}

TEST(Medicion, LayerLimit) {
  EXPECT_EQ(max_capas(), 4u);
  // Zero is refused and the earlier limit stays in force.
  set_max_capas(0);
  EXPECT_EQ(max_capas(), 4u);
  set_max_capas(6);
  EXPECT_EQ(max_capas(), 6u);
  // Back to the starting value, which the first check of this test relies on when tests are
  // repeated in one process.
  set_max_capas(4);
}

// Each probe test gets a fresh private runtime directory as $XDG_RUNTIME_DIR, and the probe's
// process-wide state forgotten before and after, so neither leaks into the tests that follow.
class Sonda : public testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the later setenv may invalidate the pointer. The optional keeps
    // an unset variable apart from a set one, so TearDown knows whether to restore or unset it.
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) antes_ = v;
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/qc-sonda-XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    ASSERT_NE(d, nullptr);
    ::chmod(d, 0700);
    dir_ = d;
    ::setenv("XDG_RUNTIME_DIR", d, 1);
    // Comes after the variable is set, so what the probe reads afresh belongs to the new
    // directory.
    medicion_detail::restart_probe();
  }
  void TearDown() override {
    antes_ ? ::setenv("XDG_RUNTIME_DIR", antes_->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
    medicion_detail::restart_probe();
    std::error_code ec;
    // dir_ is empty if mkdtemp failed, because TearDown runs even after a failed assertion in
    // SetUp. The error code keeps a failed removal from throwing.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  const fs::path& private_dir() const { return dir_; }

 private:
  fs::path dir_;
  std::optional<std::string> antes_;
};

TEST_F(Sonda, EnvironmentSwitch) {
  EXPECT_FALSE(medicion_detail::environment_switch(nullptr));
  // The value is compared as text, not read as a number: "0" switches off but "00" below switches
  // on.
  EXPECT_FALSE(medicion_detail::environment_switch("0"));
  EXPECT_TRUE(medicion_detail::environment_switch(""));
  EXPECT_TRUE(medicion_detail::environment_switch("1"));
  EXPECT_TRUE(medicion_detail::environment_switch("00"));
}

TEST_F(Sonda, SwitchFileMustBeOwnRegularFile) {
  const fs::path dir = private_dir();
  const fs::path sw = dir / kProbeFile;
  EXPECT_FALSE(medicion_detail::valid_probe_file(sw));
  // The target is a regular file, so a check that followed the link would accept it; the link
  // itself has to be examined.
  std::ofstream(dir / "target") << "x";
  fs::create_symlink(dir / "target", sw);
  EXPECT_FALSE(medicion_detail::valid_probe_file(sw));  // a link does not count
  fs::remove(sw);
  fs::create_directory(sw);
  EXPECT_FALSE(medicion_detail::valid_probe_file(sw));
  fs::remove(sw);
  std::ofstream(sw) << "";
  EXPECT_TRUE(medicion_detail::valid_probe_file(sw));
  // If the variable is set in the environment it can decide the answer itself, so the file's
  // effect is checked only without it.
  if (::getenv("QUANDOR_DEBUG_CAPAS") == nullptr) {
    EXPECT_TRUE(sonda_capas_activa());
  }
}

TEST_F(Sonda, ReportLine) {
  const fs::path dir = private_dir();
  // A link planted where the report goes is never written through.
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "intacto";
  fs::create_symlink(victim, dir / kProbeReport);

  medicion_detail::restart_probe();
  // The arguments are the depth, the two image counts and the node count: (2, 1, 3, 5) further
  // down prints as "5n×1 img 1/3 prof 2". Two equal reports in a row are merged into "12n×2".
  reportar_capas(1, 0, 0, 12);
  reportar_capas(1, 0, 0, 12);
  // A line is written by the first report that arrives after a second has passed, and that report
  // is included in it. The sleep therefore lets the third call below close the window and appear
  // as "3n×1".
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  testing::internal::CaptureStderr();
  reportar_capas(1, 0, 0, 3);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string want = "quandor-capas · en 1s por árbol: 12n×2 img 0/0 prof 1 | 3n×1 img 0/0 prof 1 · pico histórico 1";
  // The refused report file does not hold back the line on stderr.
  EXPECT_EQ(err, want + "\n");
  {
    std::ifstream in(victim);
    std::string s;
    std::getline(in, s);
    EXPECT_EQ(s, "intacto");
  }
  // Without the link the report file holds the line.
  fs::remove(dir / kProbeReport);
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  testing::internal::CaptureStderr();
  reportar_capas(2, 1, 3, 5);
  const std::string err2 = testing::internal::GetCapturedStderr();
  std::ifstream in(dir / kProbeReport);
  std::string line;
  std::getline(in, line);
  // The counts start anew after a line is written, so the 12n and 3n entries are gone, while the
  // peak lives on across windows and rises from 1 to 2.
  EXPECT_EQ(line, "quandor-capas · en 1s por árbol: 5n×1 img 1/3 prof 2 · pico histórico 2");
  EXPECT_EQ(err2, line + "\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / kProbeReport).c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
