// The frame's GPU passes: which nodes get a blur or a filter, the frame's pixels against the
// CPU raster of the same scene with the passes done on the CPU (offscreen on lavapipe, and on
// the screen of an Xvfb), GPU painters and the overlay that lies above them.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>

#include "child/scene_steps.hpp"
#include "eventloop/gpu_steps.hpp"
#include "platform/scene_raster.hpp"
#include "platform/testkit/proceso.hpp"
#include "platform/testkit/xvfb.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_ui/perf.hpp"
#include "runtime.hpp"
#include "found_window.hpp"

using namespace quandor_ui;
using namespace std::chrono_literals;
namespace pw = platform::window;
namespace qc = quandor_compositor;
using scene_steps::Caja;
using scene_steps::en;
using qc::Color;

namespace {

// A view mounted and laid out at the window's size.
struct Mounted {
  quandor_layout::LayoutTree tree;
  // Kept after the constructor because `reference` paints the nodes with the same typesetter that
  // measured them.
  std::unique_ptr<quandor_text::Typesetter> ts = std::make_unique<quandor_text::Typesetter>();
  RenderCache::Part part;
  explicit Mounted(View v, float w = float(scene_steps::kAncho), float h = float(scene_steps::kAlto)) {
    part.mounted = qc::montaje::mount(tree, std::move(v));
    auto l = tree.compute_with_measure_reciclando(part.mounted.root, w, h, qc::medicion::standard_measure(part.mounted, *ts),
                                                  std::nullopt);
    // A failed layout leaves `part.layout` as it was constructed, so the failure shows up in the
    // comparisons that follow and not here.
    if (l) part.layout = std::move(*l);
  }
};

View raiz(std::vector<View> kids) { return View().width_px(400).height_px(300).children(std::move(kids)); }

qc::FilterOp blur_op(float r) { return {qc::FilterOp::Blur{r}}; }
// The fifth value of a row is its offset, so index 4 is red's. Everything else is zero: the matrix
// serves only to be recognised by that one number in `compare`.
qc::FilterOp matrix_op(float bias_r) {
  std::array<float, 20> m{};
  m[4] = bias_r;
  return {qc::FilterOp::ColorMatrix{m}};
}
// Stands in a filter list to show that a shadow yields no pass.
qc::FilterOp shadow_op() { return {qc::FilterOp::DropShadow{}}; }

// A pass as the test writes it: the box and the blur's sigma, or the red offset of a matrix.
struct Expected {
  Caja box;
  bool blur;
  // The sigma when `blur` is set, otherwise the value expected at index 4 of the matrix.
  float valor;
};

// The kind of each pass is asserted before its value is read, since `std::get` on the other
// alternative would throw. A failed assertion leaves only this function; the caller goes on with
// its next list, which is why each message carries the case's name. Values are compared exactly
// because they should come through the passes unchanged.
void compare(const std::vector<redraw::BoxStep>& got, const std::vector<Expected>& want, const char* test_case) {
  ASSERT_EQ(got.size(), want.size()) << test_case;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& g = got[i];
    const auto& w = want[i];
    EXPECT_EQ(g.box, (quandor_hal::RectF{w.box.x, w.box.y, w.box.w, w.box.h})) << test_case << " #" << i;
    ASSERT_EQ(std::holds_alternative<float>(g.op), w.blur) << test_case << " #" << i;
    const float valor = w.blur ? std::get<float>(g.op) : std::get<std::array<float, 20>>(g.op)[4];
    EXPECT_EQ(valor, w.valor) << test_case << " #" << i;
  }
}

TEST(GpuSteps, OnlyTheOutermostBlurredOrFilteredNodesGetPassesInListOrder) {
  struct Case {
    const char* nombre;
    // A function, so that each case's views are built when it runs and can be moved into the tree.
    std::function<std::vector<View>()> kids;
    std::vector<Expected> blurs, filtros;
  };
  const Caja a{10, 10, 100, 80}, b{200, 20, 50, 50}, dentro{20, 20, 30, 30};
  const std::vector<Case> cases = {
      {"sin pasos", [&] { std::vector<View> k; k.push_back(en(a).background(Color::rgba8(1, 2, 3))); return k; }, {}, {}},
      {"dos blurs hermanos",
       [&] {
         std::vector<View> k;
         k.push_back(en(a).backdrop_blur(2));
         k.push_back(en(b).backdrop_blur(5));
         return k;
       },
       {{a, true, 2}, {b, true, 5}}, {}},
      {"un blur dentro de otro no cuenta; su hermano siguiente sí",
       [&] {
         // The inner box lies within the first one, and its sigma of 9 must not appear. The
         // sibling after it must, which shows that skipping a subtree does not end the walk.
         std::vector<View> in;
         in.push_back(en(dentro).backdrop_blur(9));
         std::vector<View> k;
         k.push_back(en(a).backdrop_blur(3).children(std::move(in)));
         k.push_back(en(b).backdrop_blur(4));
         return k;
       },
       {{a, true, 3}, {b, true, 4}}, {}},
      {"la lista de filtros en su orden, sin la sombra",
       [&] {
         std::vector<View> k;
         // One node gives two passes on the same box: the matrix first, then the blur. The shadow
         // between them leaves no gap and no entry.
         k.push_back(en(a).filters({matrix_op(0.25f), shadow_op(), blur_op(6)}));
         return k;
       },
       {}, {{a, false, 0.25f}, {a, true, 6}}},
      {"filtros anidados: solo los del nodo de fuera",
       [&] {
         std::vector<View> in;
         in.push_back(en(dentro).filters({blur_op(1)}));
         std::vector<View> k;
         k.push_back(en(a).filters({matrix_op(0.5f)}).children(std::move(in)));
         k.push_back(en(b).filters({blur_op(7)}));
         return k;
       },
       {}, {{a, false, 0.5f}, {b, true, 7}}},
      {"blur y filtros en el mismo nodo: una lista cada uno",
       [&] {
         std::vector<View> k;
         k.push_back(en(a).backdrop_blur(2).filters({blur_op(3)}));
         return k;
       },
       {{a, true, 2}}, {{a, true, 3}}},
  };
  // Every case is checked twice, first by a walk without a summary and then with one; both ways
  // must give the same lists.
  for (const auto& c : cases) {
    Mounted m(raiz(c.kids()));
    compare(redraw::background_blurs(m.part), c.blurs, c.nombre);
    compare(redraw::filtros(m.part), c.filtros, c.nombre);
    // The frame's way: only the nodes its summary names are read, to the same passes.
    m.part.summary = qc::summarize(m.part.mounted.nodes);
    compare(redraw::background_blurs(m.part), c.blurs, c.nombre);
    compare(redraw::filtros(m.part), c.filtros, c.nombre);
  }
}

// ---- the frame against the CPU ----

using Pixeles = std::vector<std::uint8_t>;  // RGBA rows

std::uint8_t a_byte(float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The separable Gaussian of the blur compositor on 8-bit RGBA: the horizontal pass over the
// box's columns and its rows grown by the radius, stored as bytes, then the vertical pass.
void blur_cpu(Pixeles& px, std::uint32_t W, std::uint32_t H, Caja c, float sigma) {
  // Three sigmas each side, at most 32 pixels: a sigma of 2 gives a radius of 6 and 13 weights,
  // while 11 would give 33 and is cut to 32. Sigma must be above 0, since the weights divide by
  // its square.
  const int r = int(std::min(std::ceil(3 * sigma), 32.0f));
  std::vector<float> w(std::size_t(2 * r + 1));
  for (int i = -r; i <= r; ++i) w[std::size_t(i + r)] = std::exp(-float(i * i) / (2 * sigma * sigma));
  // The box is cut to the image, so the writes below stay inside it even if the box reaches past
  // an edge.
  const int x0 = std::max(0, int(c.x)), y0 = std::max(0, int(c.y));
  const int x1 = std::min(int(W), int(c.x + c.w)), y1 = std::min(int(H), int(c.y + c.h));
  auto at = [&](int x, int y) { return &px[(std::size_t(y) * W + std::size_t(x)) * 4]; };
  // The horizontal pass reads `px` and writes this copy, and the vertical pass does the reverse.
  // Neither may read what it has already blurred.
  Pixeles h(px);
  // The vertical pass reads up to `r` rows above and below the box, so those rows need their
  // horizontal blur too; without them the box's upper and lower edges would mix in unblurred rows.
  for (int y = std::max(0, y0 - r); y < std::min(int(H), y1 + r); ++y)
    for (int x = x0; x < x1; ++x)
      for (int ch = 0; ch < 4; ++ch) {
        float s = 0, sw = 0;
        for (int i = -r; i <= r; ++i) {
          // Past the image's edge the last pixel is repeated. Pixels outside the box but inside
          // the image are read as they are, so the surroundings bleed into the box.
          s += w[std::size_t(i + r)] * at(std::clamp(x + i, 0, int(W) - 1), y)[ch] / 255.0f;
          sw += w[std::size_t(i + r)];
        }
        // The weights are not normalised beforehand, so the sum is divided by their total.
        // Rounding to a byte here matters to the result, as the second pass starts from the
        // rounded value.
        h[(std::size_t(y) * W + std::size_t(x)) * 4 + std::size_t(ch)] = a_byte(s / sw);
      }
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int ch = 0; ch < 4; ++ch) {
        float s = 0, sw = 0;
        for (int i = -r; i <= r; ++i) {
          s += w[std::size_t(i + r)] * h[(std::size_t(std::clamp(y + i, 0, int(H) - 1)) * W + std::size_t(x)) * 4 +
                                          std::size_t(ch)] /
               255.0f;
          sw += w[std::size_t(i + r)];
        }
        at(x, y)[ch] = a_byte(s / sw);
      }
}

// The box is not cut to the image, so it must lie wholly inside it.
void cpu_matrix(Pixeles& px, std::uint32_t W, Caja c, const std::array<float, 20>& m) {
  for (int y = int(c.y); y < int(c.y + c.h); ++y)
    for (int x = int(c.x); x < int(c.x + c.w); ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * W + std::size_t(x)) * 4];
      // All four inputs are copied first, because each row of the matrix needs the old channels
      // while the loop overwrites them.
      const float in[4] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
      for (int row = 0; row < 4; ++row) {
        // Starts from the row's offset and adds the four products. With only an offset of 0.25 in
        // the first row, red becomes 0.25 * 255 = 63.75, stored as 64, and the other channels
        // become 0.
        float v = m[std::size_t(row * 5 + 4)];
        for (int k = 0; k < 4; ++k) v += m[std::size_t(row * 5 + k)] * in[k];
        p[row] = a_byte(v);
      }
    }
}

// The scene of scene_steps on the CPU rasteriser, blurred and filtered on the CPU.
Pixeles reference() {
  using namespace scene_steps;
  Mounted m(vista());
  platform::scene::Scene scene;
  platform::geometry::Affine xf;
  qc::rango::paint_range(scene, m.part.mounted.nodes, m.part.layout, *m.ts, std::nullopt, std::nullopt, 0,
                         m.part.mounted.nodes.size(), xf);
  platform::scene::Rasterizer raster;
  auto px = raster.render(scene, kAncho, kAlto, {0, 0, 0, 1});
  // An empty result stands for a failed render; callers check the size or emptiness before they
  // compare.
  if (!px) return {};
  // Blur first, then the matrix: if the two boxes overlapped, the other order would give different
  // pixels.
  blur_cpu(*px, kAncho, kAlto, kBlur, kSigma);
  cpu_matrix(*px, kAncho, kFilter, kMatrix);
  return std::move(*px);
}

// Pixels whose channels differ by more than `tol` (RGB of `got`, `stride` bytes a pixel).
std::size_t distinct(const Pixeles& want, const Pixeles& got, std::size_t stride, int tol, std::string* first_one) {
  std::size_t n = 0;
  // `want` has four bytes a pixel whatever `stride` is, and both must hold the whole scene, as no
  // size is checked here. A pixel counts once, however many of its channels differ, and
  // `first_one` is written only for the first.
  for (std::size_t i = 0; i < std::size_t(scene_steps::kAncho) * scene_steps::kAlto; ++i)
    for (std::size_t ch = 0; ch < 3; ++ch)
      if (std::abs(int(want[i * 4 + ch]) - int(got[i * stride + ch])) > tol) {
        if (!n && first_one) {
          std::ostringstream o;
          o << "(" << i % scene_steps::kAncho << "," << i / scene_steps::kAncho << ") canal " << ch << ": "
            << int(want[i * 4 + ch]) << " vs " << int(got[i * stride + ch]);
          *first_one = o.str();
        }
        ++n;
        break;
      }
  return n;
}

// The app of these tests: the passes' scene, or a grey window with a GPU painter and an
// overlay view, as the flags say.
class Pasos : public App {
 public:
  // Set by `Session` after the runtime is built; the painters read it during a frame, so it must
  // be set before the loop runs.
  Runtime* rt = nullptr;
  bool main_painter = false, with_overlay = false, overlay_painter = false;
  // Goes up with each call of `view`, and so tells the tests how many full frames were built.
  int views = 0;
  struct Call {
    std::uint64_t target = 0;
    qc::PaintRect rect;
    std::uint32_t w = 0, h = 0;
    // True when both the device and the queue handed to the painter are the runtime's own device.
    bool stack_device = false;
  };
  std::vector<Call> principal, overlay;

  Model init() override { return Model(0); }
  Model update(Model m, Msg, const Handle&) override { return m; }
  std::string title() override { return "pasos"; }
  Msg on_file_drop(const std::string&) override { return {}; }

  View view(const Model&) override {
    ++views;
    // Without any flag the app shows the scene that `reference` draws, so the two can be compared
    // pixel by pixel.
    if (!main_painter && !with_overlay && !overlay_painter) return scene_steps::vista();
    std::vector<View> kids;
    if (main_painter) kids.push_back(en({0, 0, 100, 100}).gpu_painter(painter(principal)));
    return View().width_px(200).height_px(200).background(Color::rgba8(128, 128, 128)).children(std::move(kids));
  }
  std::optional<View> view_overlay(const Model&) override {
    if (!with_overlay) return std::nullopt;
    std::vector<View> kids;
    kids.push_back(en({40, 40, 20, 20}).background(Color::rgba8(255, 0, 0)));
    if (overlay_painter) kids.push_back(en({150, 150, 10, 10}).gpu_painter(painter(overlay)));
    return View().width_px(200).height_px(200).children(std::move(kids));
  }

 private:
  // Paints its box opaque white with a colour matrix of its own, as a GPU painter would.
  std::function<void(const qc::GpuPaintTarget&)> painter(std::vector<Call>& log) {
    // Holds the log by reference. The log is a member of the app, so the app must outlive every
    // view that carries this painter.
    return [this, &log](const qc::GpuPaintTarget& t) {
      auto& st = *rt->state;
      const auto* target = static_cast<const platform::gpu::Image*>(t.target_view);
      log.push_back({target->id(), t.rect, t.target_w, t.target_h,
                     t.device == &st.hal->device && t.queue == &st.hal->device});
      // Made at the first paint, because it needs the runtime's device, and kept for later frames.
      if (!white) white = quandor_hal::ColorFilterCompositor::create(*st.hal);
      std::array<float, 20> m{};
      // These are the offsets of the four rows. With every factor zero, each channel comes out as
      // 1, that is 255, whatever was there before.
      m[4] = m[9] = m[14] = m[19] = 1;
      white->apply(*st.hal, *static_cast<platform::gpu::GraphicsEncoder*>(t.encoder), *target, t.target_w, t.target_h,
                    {t.rect.x, t.rect.y, t.rect.w, t.rect.h}, m);
    };
  }
  std::optional<quandor_hal::ColorFilterCompositor> white;
};

struct Session {
  pw::FakeEventLoop loop;
  Pasos app;
  std::unique_ptr<Runtime> rt;
  Session() {
    // The runtime takes the app and the loop's proxy, so both are declared before it, and the
    // pointer back to it can be filled in only afterwards.
    rt = std::make_unique<Runtime>(app, Handle::proxy(loop.proxy()), RuntimeOptions{true});
    app.rt = rt.get();
  }
  // Reads the offscreen image as it stands after the loop has ended. A failed read gives an empty
  // vector, so callers check the size before they index it.
  Pixeles leer() {
    auto& st = *rt->state;
    auto px = st.hal->device.read_image(*st.surface->offscreen_image());
    return px ? std::move(*px) : Pixeles{};
  }
};

TEST(GpuSteps, TheFrameIsTheCpuRasterWithItsBlurAndColourMatrixAndLeavesTheCheapPathClosed) {
  Session c;
  c.loop.at(5ms, 0, pw::ev::RedrawRequested{});  // passes were used: a full frame again
  // The counter is shared by the process, so it is compared with its value from before the run. It
  // must not move: with passes in use, the redraw calls `view` a second time and does not reuse
  // the last frame.
  const auto retained = perf::RETENIDOS.load();
  ASSERT_TRUE(c.loop.run(*c.rt));
  EXPECT_EQ(c.app.views, 2);
  EXPECT_EQ(perf::RETENIDOS.load(), retained);
  ASSERT_TRUE(c.rt->state->last_frame);
  EXPECT_TRUE(c.rt->state->last_frame->used_passes);

  const Pixeles want = reference();
  const Pixeles got = c.leer();
  ASSERT_EQ(want.size(), std::size_t(scene_steps::kAncho) * scene_steps::kAlto * 4);
  ASSERT_EQ(got.size(), want.size());
  std::string first_one;
  // Up to 2 steps a channel are let through for the rounding differences between GPU and CPU.
  EXPECT_EQ(distinct(want, got, 4, 2, &first_one), 0u) << first_one;
  // The blur did soften the stripes: a white stripe's middle inside the box is no longer white.
  const std::size_t i = (std::size_t(150) * scene_steps::kAncho + 343) * 4;
  EXPECT_LT(got[i], 230) << int(got[i]);
}

TEST(GpuSteps, GpuPaintersDrawIntoTheFrameAndASeparateOverlayLiesAboveThem) {
  struct Case {
    bool main_painter;
    bool separate;  // the overlay goes to its own image, composited last
  };
  // With a painter in the main view the overlay's painter must get an image other than the
  // frame's; without one it must get the frame's own.
  for (const Case test_case : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(test_case.main_painter ? "con pintor principal" : "sin pintor principal");
    Session c;
    c.app.main_painter = test_case.main_painter;
    c.app.with_overlay = c.app.overlay_painter = true;
    // The resize makes the window as large as the 200 by 200 views, so coordinates in the views
    // are also pixels in the image read back.
    c.loop.at(5ms, 0, pw::ev::Resized{200, 200});
    ASSERT_TRUE(c.loop.run(*c.rt));
    auto& st = *c.rt->state;
    const std::uint64_t frame_id = st.surface->offscreen_image()->id();
    ASSERT_FALSE(c.app.overlay.empty());
    // The last call is the one that counts: earlier ones may belong to frames drawn before the
    // resize.
    const auto& o = c.app.overlay.back();
    EXPECT_EQ(o.rect, (qc::PaintRect{150, 150, 10, 10}));
    EXPECT_EQ(o.w, 200u);
    EXPECT_EQ(o.h, 200u);
    EXPECT_TRUE(o.stack_device);
    EXPECT_EQ(o.target == frame_id, !test_case.separate);
    if (test_case.main_painter) {
      ASSERT_FALSE(c.app.principal.empty());
      EXPECT_EQ(c.app.principal.back().target, frame_id);
      EXPECT_EQ(c.app.principal.back().rect, (qc::PaintRect{0, 0, 100, 100}));
    }
    EXPECT_TRUE(st.last_frame->used_passes);

    const Pixeles px = c.leer();
    ASSERT_EQ(px.size(), 200u * 200 * 4);
    auto rgb = [&](int x, int y) {
      const std::uint8_t* p = &px[(std::size_t(y) * 200 + std::size_t(x)) * 4];
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The overlay's red square covers the painter's white; the overlay's own painter whitens
    // its box in either case; the rest stays as the scene drew it.
    EXPECT_EQ(rgb(50, 50), (std::array<int, 3>{255, 0, 0}));
    // (10, 10) lies in the main painter's box but outside the overlay's square at 40 to 60, so it
    // is white only when that painter exists. (120, 30) lies in no box and keeps the grey.
    EXPECT_EQ(rgb(10, 10), test_case.main_painter ? (std::array<int, 3>{255, 255, 255}) : (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(rgb(155, 155), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb(120, 30), (std::array<int, 3>{128, 128, 128}));
  }
}

// ---- on the screen ----

class PasosVentana : public ::testing::Test {
 protected:
  // One server serves the whole suite; it is made before the first test and deleted after the
  // last.
  static void SetUpTestSuite() { server_ = new platform::testkit::Xvfb(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // A skip in `SetUp` also keeps the test's body from running, so the body can count on a
    // running server and a way to take screenshots.
    if (!server_->running()) GTEST_SKIP() << "Xvfb could not be started";
    if (!platform::testkit::have_import()) GTEST_SKIP() << "ImageMagick is not installed";
  }
  std::vector<std::string> env() const {
    return {server_->env(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "QUANDOR_UI_SLOW_MS", "QUANDOR_UI_SLOW_VIEW_MS"};
  }
  static platform::testkit::Xvfb* server_;
};
platform::testkit::Xvfb* PasosVentana::server_ = nullptr;

TEST_F(PasosVentana, TheWindowShowsTheBlurAndTheColourMatrixAsTheCpuComputesThem) {
  using namespace scene_steps;
  platform::testkit::Child app({APP_EXE, "pasos"}, env());
  std::string l;
  // Waits for the app's `init` line; the loop also ends if the output does, and then the window
  // search below is what fails.
  while (app.line(l) && l != "init") {
  }
  const auto [id, x, y, w, h] = find_window("prueba", env());
  ASSERT_NE(id, 0u);
  // The window must have the scene's exact size, because `distinct` walks both images with the
  // scene's width and height.
  ASSERT_EQ(w, int(kAncho));
  ASSERT_EQ(h, int(kAlto));

  const Pixeles want = reference();
  ASSERT_FALSE(want.empty());
  // The frame may still be on its way through lavapipe's copy to X: ask until it matches.
  Pixeles win;
  std::size_t wrong = 0;
  std::string first_one;
  for (int i = 0; i < 50; ++i) {
    // The picture runs from the screen's corner to the window's far corner, so its rows are `x +
    // w` pixels wide, and the window is cut out of it row by row below.
    const auto shot = platform::testkit::screenshot(server_->display(), unsigned(x + w), unsigned(y + h));
    if (shot.size() == std::size_t(x + w) * std::size_t(y + h) * 3) {
      win.clear();
      for (int row = 0; row < h; ++row) {
        const auto* from = &shot[(std::size_t(row + y) * std::size_t(x + w) + std::size_t(x)) * 3];
        win.insert(win.end(), from, from + std::size_t(w) * 3);
      }
      // The cut-out has three bytes a pixel, hence the stride of 3 against the four of the
      // reference.
      wrong = distinct(want, win, 3, 2, &first_one);
      if (wrong == 0) break;
    }
    std::this_thread::sleep_for(100ms);
  }
  // Needed before the count is trusted: if no screenshot ever had the right size, `wrong` would
  // still be its initial 0 and the test would pass without comparing anything.
  ASSERT_FALSE(win.empty());
  EXPECT_EQ(wrong, 0u) << first_one;
  platform::testkit::Child close({X_HELPER, "close", std::to_string(id)}, env());
  ASSERT_EQ(close.finish(), 0);
  EXPECT_EQ(app.finish(), 0);
}

}  // namespace
