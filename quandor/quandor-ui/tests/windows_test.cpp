// On the fake window system with offscreen frames on lavapipe: the wheel policy from the
// suite's settings and its watcher, pinch and rotation, the key probe line, the over-layer
// pass, the GPU rebuild after a device loss, and secondary windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "eventloop/over.hpp"
#include "platform/scene_raster.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_entrada/entrada.hpp"
#include "rueda.hpp"
#include "runtime.hpp"

using namespace quandor_ui;
using namespace std::chrono_literals;
namespace pw = platform::window;
namespace qe = quandor_entrada;
namespace fs = std::filesystem;

namespace {

// The over pass's traces are read once per process: on before any frame.
const bool kTraces = (setenv("QUANDOR_DEBUG_OVER", "", 1), true);

struct Tmp {
  fs::path dir;
  Tmp() {
    char t[] = "/tmp/quandor-ui-ventanas-XXXXXX";
    dir = mkdtemp(t);
  }
  ~Tmp() { fs::remove_all(dir); }
};

void escribir(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  const fs::path tmp = p.string() + ".tmp";
  std::ofstream(tmp) << text;
  fs::rename(tmp, p);
}

void seeded_and_watched() {
  Tmp t;
  const auto home = t.dir;
  platform::sys::Env env = [home](std::string_view n) -> std::optional<std::string> {
    if (n == "XDG_CONFIG_HOME") return (home / "config").string();
    if (n == "HOME") return home.string();
    return std::nullopt;
  };
  const fs::path cfg = home / "config" / "zett" / "config.json";
  escribir(cfg, R"({"entrada": {"rueda_raton": " natural "}})");

  // Under fyrone the settings are not read and no watcher starts.
  setenv("XDG_CURRENT_DESKTOP", "KDE: FYRONE ", 1);
  EXPECT_FALSE(rueda::seed_with(env));
  EXPECT_EQ(qe::politica_rueda().mouse, qe::SentidoRueda::Traditional);
  unsetenv("XDG_CURRENT_DESKTOP");

  ASSERT_TRUE(rueda::seed_with(env));
  EXPECT_EQ(qe::politica_rueda().mouse, qe::SentidoRueda::Natural);
  EXPECT_EQ(qe::politica_rueda().touchpad, qe::SentidoRueda::Traditional);
  // An edit while the program runs flips the next wheel event, without a restart.
  escribir(cfg, R"({"entrada": {"rueda_raton": "clasico", "rueda_touchpad": "natural"}})");
  for (int i = 0; i < 200 && qe::politica_rueda().touchpad != qe::SentidoRueda::Natural; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(qe::politica_rueda().mouse, qe::SentidoRueda::Traditional);
  EXPECT_EQ(qe::politica_rueda().touchpad, qe::SentidoRueda::Natural);
  EXPECT_FLOAT_EQ(rueda::normalizar(pw::PixelDelta{0, 40}).second, 2.0f);
  qe::fijar_politica_rueda(false, false);
}

// The first watcher a process starts is its watcher for good, and it keeps writing the policy:
// the seeding runs in a fresh run of this binary (the threadsafe style execs it anew), so it is
// the first there and its watcher never reaches the other tests.
TEST(WheelSettings, SeededFromTheSettingsAndFlippedByTheWatcher) {
  const std::string estilo = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        seeded_and_watched();
        std::fflush(stdout);
        std::_Exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, estilo);
}

TEST(KeyProbe, TheLineCarriesTheKeyAsItArrived) {
  pw::KeyboardInput in;
  in.logical = {pw::LogicalKey::Kind::Character, "\"a", 0};
  in.text = "\"a";
  qe::Modifiers m;
  m.shift = true;
  EXPECT_EQ(helpers::key_probe_line(-5, in, m),
            "quandor-key: t=0 state=Pressed repeat=false logical=Character(\"\\\"a\") text=Some(\"\\\"a\") "
            "text_all_mods=None mods=Some(Modifiers { shift: true, ctrl: false, alt: false, meta: false })");
  in.logical = {pw::LogicalKey::Kind::Named, "F13", 0};
  in.text.reset();
  in.state = pw::ElementState::Released;
  in.repeat = true;
  EXPECT_EQ(helpers::key_probe_line(1234, in, {}),
            "quandor-key: t=1234 state=Released repeat=true logical=Named(F13) text=None text_all_mods=None "
            "mods=Some(Modifiers { shift: false, ctrl: false, alt: false, meta: false })");
}

// ---- an app with a view per test ------------------------------------------------------------

struct Views : App {
  std::function<View()> vista = [] { return View(); };
  std::function<View()> ventana = [] { return View(); };
  std::vector<std::string> got;
  std::vector<std::string> keys;
  Model init() override { return Model(0); }
  Model update(Model m, Msg msg, const Handle&) override {
    if (auto* t = msg.como<std::string>()) got.push_back(*t);
    ++*m.como<int>();
    return m;
  }
  View view(const Model&) override { return vista(); }
  View view_window(const Model&) override { return ventana(); }
  Msg on_key(const Model&, const qe::KeyEvent& k) override {
    const std::string name = std::holds_alternative<std::string>(k.key) ? std::get<std::string>(k.key) : "named";
    keys.push_back(name + (k.modifiers.ctrl ? "+ctrl" : "") + (k.modifiers.alt ? "+alt" : "") +
                   (k.text ? " text=" + *k.text : "") + (k.repeat ? " repeat" : ""));
    return {};
  }
  std::string title() override { return "ventanas"; }
  Msg on_file_drop(const std::string&) override { return {}; }
};

struct ViewsSession {
  pw::FakeEventLoop loop;
  Views app;
  std::unique_ptr<Runtime> rt;
  ViewsSession(std::uint32_t w = 200, std::uint32_t h = 100) {
    rt = std::make_unique<Runtime>(app, Handle::proxy(loop.proxy()), RuntimeOptions{true, [this] { return loop.now(); }});
    loop.at(0ms, 0, pw::ev::Resized{w, h});
  }
  void run() { ASSERT_TRUE(loop.run(*rt)); }
};

View box_at(float x, float y, float w, float h) {
  namespace pl = platform::layout;
  return View()
      .position(pl::Position::absolute)
      .inset({pl::Dimension::px(x), pl::Dimension::autom(), pl::Dimension::px(y), pl::Dimension::autom()})
      .width_px(w)
      .height_px(h);
}

TEST(Gestures, PinchAndRotationReachTheHandlerUnderThePointer) {
  using P = pw::TouchPhase;
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  ViewsSession c;
  std::vector<std::tuple<int, float, float, float>> scale, rotate;
  c.app.vista = [&] {
    std::vector<View> k;
    k.push_back(box_at(20, 10, 50, 50)
                    .on_scale([&](std::uint8_t f, float a, float x, float y) {
                      scale.push_back({f, a, x, y});
                      return Msg();
                    })
                    .on_rotate([&](std::uint8_t f, float a, float x, float y) {
                      rotate.push_back({f, a, x, y});
                      return Msg(std::string("giro"));
                    }));
    return View().width_px(200).height_px(100).children(std::move(k));
  };
  c.loop.at(0ms, 0, pw::ev::CursorMoved{30, 20});
  c.loop.at(10ms, 0, pw::ev::Pinch{0.5, P::Started});
  c.loop.at(11ms, 0, pw::ev::Pinch{0.25, P::Moved});
  c.loop.at(12ms, 0, pw::ev::Pinch{double(kNaN), P::Moved});
  c.loop.at(13ms, 0, pw::ev::Pinch{0.25, P::Ended});
  c.loop.at(14ms, 0, pw::ev::Rotation{90, P::Moved});
  c.loop.at(15ms, 0, pw::ev::Rotation{kNaN, P::Moved});
  c.loop.at(16ms, 0, pw::ev::Rotation{90, P::Cancelled});
  c.loop.at(17ms, 0, pw::ev::CursorMoved{150, 80});  // off the node: nothing
  c.loop.at(18ms, 0, pw::ev::Pinch{0.5, P::Moved});
  c.loop.exit_at(50ms);
  c.run();
  using T = std::tuple<int, float, float, float>;
  EXPECT_EQ(scale, (std::vector<T>{{0, 1, 10, 10}, {1, 1.25f, 10, 10}, {1, 1, 10, 10}, {2, 1, 10, 10}}));
  EXPECT_EQ(rotate, (std::vector<T>{{1, 90 * 0.017453292f, 10, 10}, {1, 0, 10, 10}, {2, 0, 10, 10}}));
  EXPECT_EQ(c.app.got, (std::vector<std::string>{"giro", "giro", "giro"}));
}

// A character typed with AltGr comes from the window system as text with ctrl and alt clear:
// it reaches the app as text and arms the runtime's repeat; Ctrl+Alt+Q stays a shortcut.
TEST(Keys, AltGrTextArmsTheRepeatAndCtrlAltDoesNot) {
  struct Case {
    const char* name;
    pw::Modifiers mods;
    const char* ch;
    std::optional<std::string> text;
    std::vector<std::string> want;
  } cases[] = {
      {"AltGr+Q on a German layout", {}, "@", "@", {"@ text=@", "@ text=@ repeat", "@ text=@ repeat"}},
      {"Ctrl+Alt+Q", {false, true, true, false}, "q", std::nullopt, {"q+ctrl+alt"}},
  };
  for (const auto& k : cases) {
    ViewsSession c;
    c.loop.at(5ms, 0, pw::ev::ModifiersChanged{k.mods});
    c.loop.at(10ms, 0, pw::ev::Keyboard{{{pw::LogicalKey::Kind::Character, k.ch, 0}, k.text, pw::ElementState::Pressed, false}});
    c.loop.exit_at(10ms + 600ms + 50ms);  // the first repeat at 600 ms, then every 40 ms
    c.run();
    EXPECT_EQ(c.app.keys, k.want) << k.name;
  }
}

// ---- the over-layer pass ---------------------------------------------------------------------

TEST(OverPass, ClipAndTraceLines) {
  const auto clip = redraw::over::recorte(quandor_compositor::capas::OverBox{92, 42, 128, 68}, 1920, 1080, false);
  ASSERT_TRUE(clip);
  EXPECT_EQ(*clip, (quandor_hal::RectF{64, 32, 64, 64}));
  EXPECT_EQ(redraw::over::clip_line(*clip, 1920, 1080), "[over] recorte 64x64 en (64,32) — 0.2% del frame 1920x1080");
  struct Case {
    const char* name;
    quandor_compositor::capas::OverBox box;
    std::optional<quandor_hal::RectF> want;
  } cases[] = {
      {"the shadowed box", {89, 35, 139, 75}, quandor_hal::RectF{64, 32, 96, 64}},
      {"negative corners raised to 0", {-40, -3, 10, 10}, quandor_hal::RectF{0, 0, 32, 32}},
      {"cut to the frame", {1900, 1070, 2000, 1100}, quandor_hal::RectF{1888, 1056, 32, 24}},
      {"entirely right of the frame", {2000, 10, 2100, 20}, std::nullopt},
      {"NaN", {std::numeric_limits<float>::quiet_NaN(), 0, 10, 10}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(redraw::over::recorte(c.box, 1920, 1080, false), c.want) << c.name;
  EXPECT_EQ(redraw::over::recorte(quandor_compositor::capas::OverBox{92, 42, 128, 68}, 1920, 1080, true), std::nullopt);
  EXPECT_EQ(redraw::over::change_line(true, 64, 64, true, "nada", ""), "[over] ACIERTO scratch 64x64 reusa=true cambió: nada | ");
  EXPECT_EQ(redraw::over::change_line(false, 64, 96, false, "path_data", "[3] 1→2.5"),
            "[over] falla   scratch 64x96 reusa=false cambió: path_data | [3] 1→2.5");
}

// An over painter that fills its box, on a node inside a 100 × 40 panel that clips, the node
// reaching 14 px below the panel: on a node that clips its own content (a text field's box)
// the painter is cut to the panel, as the node's content is; on a node that does not, it draws
// its whole box, as before. The scene's origin is the pass's (ox, oy).
TEST(OverPass, APainterOnAClippingNodeIsCutToWhatOfItIsVisible) {
  namespace qc = quandor_compositor;
  namespace sc = platform::scene;
  static qc::Typesetter ts;
  auto pintar = [](bool clips, float ox, float oy) {
    qc::View campo = qc::View()
                         .width_px(80)
                         .height_px(34)
                         .margin({platform::layout::Dimension::px(10), platform::layout::Dimension::px(0),
                                  platform::layout::Dimension::px(20), platform::layout::Dimension::px(0)})
                         .clip(clips)
                         .paint_over([](sc::Scene& s, qc::Typesetter&, qc::PaintRect b) {
                           s.fill(sc::Fill::NonZero, platform::geometry::Affine::identity(), sc::Color{1, 0, 0, 1},
                                  std::nullopt, sc::Rect{b.x, b.y, b.x + b.w, b.y + b.h});
                         });
    std::vector<qc::View> kids;
    kids.push_back(std::move(campo));
    qc::View panel = qc::View().width_px(100).height_px(40).clip(true).children(std::move(kids));
    std::vector<qc::View> raiz;
    raiz.push_back(std::move(panel));
    quandor_layout::LayoutTree tree;
    const auto m = qc::montaje::mount(tree, qc::View().width_px(120).height_px(80).children(std::move(raiz)));
    auto l = tree.compute_with_measure_reciclando(m.root, 120, 80, qc::medicion::standard_measure(m, ts), std::nullopt);
    EXPECT_TRUE(l.has_value());
    sc::Scene s;
    EXPECT_TRUE(redraw::over::run_painters(s, m.nodes, *l, ts, ox, oy));
    auto px = sc::Rasterizer().render(s, 120, 80, sc::Color{0, 0, 0, 1});
    EXPECT_TRUE(px.has_value());
    return px.value_or(std::vector<std::uint8_t>(120 * 80 * 4));
  };
  auto rojo = [](const std::vector<std::uint8_t>& px, int x, int y) { return px[(std::size_t(y) * 120 + x) * 4] > 128; };
  const auto cut = pintar(true, 0, 0), integer = pintar(false, 0, 0), moved = pintar(true, 10, 10);
  EXPECT_TRUE(rojo(cut, 50, 30));
  EXPECT_TRUE(rojo(cut, 50, 39));
  EXPECT_FALSE(rojo(cut, 50, 41)) << "the caret's painter draws below its panel";
  EXPECT_FALSE(rojo(cut, 50, 50));
  EXPECT_TRUE(rojo(integer, 50, 50));
  EXPECT_TRUE(rojo(moved, 40, 20));
  EXPECT_FALSE(rojo(moved, 40, 40));
}

// A red over-layer box over a blue one in 1920 × 1080: the first frame renders into a new
// 64 × 64 scratch, an unchanged frame is a hit, a move inside the cells renders again into
// the same texture, a box grown past a cell makes a new one. The content shows in the frame.
TEST(OverPass, ScratchReuseAndTheFramesPixels) {
  ASSERT_TRUE(kTraces);
  ViewsSession c(1920, 1080);
  float x = 100, w = 20;
  c.app.vista = [&] {
    std::vector<View> k;
    k.push_back(box_at(90, 40, 60, 30).background(quandor_compositor::Color::rgba8(0, 0, 255)));
    k.push_back(box_at(x, 50, w, 10).background(quandor_compositor::Color::rgba8(255, 0, 0)).over_layer(true));
    return View().width_px(1920).height_px(1080).children(std::move(k));
  };
  std::vector<std::uint8_t> px;
  struct Hook : pw::Handler {
    ViewsSession* c;
    float *x, *w;
    std::vector<std::uint8_t>* px;
    int frames = 0;
    void resumed(pw::ActiveLoop& l) override { c->rt->resumed(l); }
    void window_event(pw::ActiveLoop& l, pw::WindowId id, const pw::WindowEvent& e) override {
      c->rt->window_event(l, id, e);
      if (!std::holds_alternative<pw::ev::RedrawRequested>(e)) return;
      auto& st = *c->rt->state;
      if (++frames == 1) *px = *st.hal->device.read_image(*st.surface->offscreen_image());
      if (frames == 2) *x = 98;  // still inside the same 32-px cells
      if (frames == 3) *w = 60;
      if (frames < 4) {
        st.invalidar_render();
        st.window->request_redraw();
      }
    }
    void user_event(pw::ActiveLoop& l, std::unique_ptr<pw::UserBox> e) override { c->rt->user_event(l, std::move(e)); }
    void about_to_wait(pw::ActiveLoop& l) override { c->rt->about_to_wait(l); }
  } hook;
  hook.c = &c;
  hook.x = &x;
  hook.w = &w;
  hook.px = &px;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(c.loop.run(hook));
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (std::size_t a = 0, b; (b = err.find('\n', a)) != std::string::npos; a = b + 1)
    if (err.compare(a, 7, "[over] ") == 0 && err.compare(a, 13, "[over] capa #") != 0 &&
        err.compare(a, 13, "[over] total ") != 0)
      lines.push_back(err.substr(a, b - a).substr(0, err.substr(a, b - a).find(" cambió:")));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[over] recorte 64x64 en (64,32) — 0.2% del frame 1920x1080",
                       "[over] falla   scratch 64x64 reusa=false",
                       "[over] recorte 64x64 en (64,32) — 0.2% del frame 1920x1080",
                       "[over] ACIERTO scratch 64x64 reusa=true",
                       "[over] recorte 64x64 en (64,32) — 0.2% del frame 1920x1080",
                       "[over] falla   scratch 64x64 reusa=true",
                       "[over] recorte 128x64 en (64,32) — 0.4% del frame 1920x1080",
                       "[over] falla   scratch 128x64 reusa=false",
                   }))
      << err;
  // The over box lies above the blue one; the main pass left it out.
  ASSERT_EQ(px.size(), std::size_t(1920) * 1080 * 4);
  auto at = [&](int x, int y) {
    const std::size_t i = (std::size_t(y) * 1920 + x) * 4;
    return std::array<int, 3>{px[i], px[i + 1], px[i + 2]};
  };
  EXPECT_EQ(at(110, 55), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(95, 45), (std::array<int, 3>{0, 0, 255}));
}

// ---- the GPU rebuild ------------------------------------------------------------------------

// A lost device on the second frame: the rebuild keeps model and focus; with no adapter
// (QUANDOR_GPU_BACKEND=gl, read at each set-up) it fails once per frame until unset, each
// failure asking for the next frame a little later instead of spinning.
TEST(DeviceLoss, RebuildKeepsTheModelAndIsRetriedAfterEachFrameUntilItSucceeds) {
  using K = quandor_hal::SurfaceError::Kind;
  ViewsSession c;
  struct Hook : pw::Handler {
    ViewsSession* c;
    int redraws = 0;
    void resumed(pw::ActiveLoop& l) override { c->rt->resumed(l); }
    void window_event(pw::ActiveLoop& l, pw::WindowId id, const pw::WindowEvent& e) override {
      auto* rt = c->rt.get();
      const bool redraw = std::holds_alternative<pw::ev::RedrawRequested>(e);
      if (redraw && rt->state) {
        ++redraws;
        if (redraws == 2) {
          rt->state->focus = 7;
          rt->state->model = Model(41);
          rt->state->surface->fallos.push_back({K::DeviceLost, ""});
          setenv("QUANDOR_GPU_BACKEND", "gl", 1);
        }
        if (redraws == 5) unsetenv("QUANDOR_GPU_BACKEND");
      }
      rt->window_event(l, id, e);
    }
    void user_event(pw::ActiveLoop& l, std::unique_ptr<pw::UserBox> e) override { c->rt->user_event(l, std::move(e)); }
    void about_to_wait(pw::ActiveLoop& l) override { c->rt->about_to_wait(l); }
  } hook;
  hook.c = &c;
  c.loop.at(5ms, 0, pw::ev::CursorMoved{1, 1});
  c.loop.at(6ms, 0, pw::ev::Resized{200, 100});
  c.loop.exit_at(1s);  // each failed attempt asks for the next frame 100 ms later
  testing::internal::CaptureStderr();
  ASSERT_TRUE(c.loop.run(hook));
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("QUANDOR_GPU_BACKEND");
  auto count = [&](const std::string& s) {
    std::size_t n = 0;
    for (std::size_t p = err.find(s); p != std::string::npos; p = err.find(s, p + 1)) ++n;
    return n;
  };
  // Redraws 2, 3 and 4 fail (one line each); the fifth, with the back end back, succeeds.
  EXPECT_EQ(count("quandor-ui: rebuild de device tras DeviceLost falló: "), 3u) << err;
  EXPECT_EQ(count("; reintento al próximo frame"), 3u) << err;
  EXPECT_EQ(count("quandor-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+0 secundaria/s)."),
            1u)
      << err;
  ASSERT_TRUE(c.rt->state);
  EXPECT_FALSE(c.rt->state->device_lost);
  EXPECT_EQ(*c.rt->state->model->como<int>(), 41);
  EXPECT_EQ(c.rt->state->focus, std::optional<std::uint64_t>(7));
  EXPECT_GE(c.rt->state->surface->presented, 2u);  // frames keep coming after the rebuild
}

// ---- secondary windows ----------------------------------------------------------------------

TEST(SecondaryWindows, OpenDrawClickDragKeysAndClose) {
  ViewsSession c;
  std::vector<float> drags;
  c.app.ventana = [&] {
    std::vector<View> k;
    k.push_back(box_at(0, 0, 40, 40).background(quandor_compositor::Color::rgba8(0, 200, 0)).on_click(Msg(std::string("clic"))));
    k.push_back(box_at(50, 0, 40, 40).draggable([&](quandor_compositor::DragPhase, float dx, float) {
      drags.push_back(dx);
      return Msg();
    }));
    return View().width_px(120).height_px(60).children(std::move(k));
  };
  Handle h = Handle::proxy(c.loop.proxy());
  std::vector<std::uint8_t> px;
  struct Hook : pw::Handler {
    ViewsSession* c;
    std::vector<std::uint8_t>* px;
    void resumed(pw::ActiveLoop& l) override { c->rt->resumed(l); }
    void window_event(pw::ActiveLoop& l, pw::WindowId id, const pw::WindowEvent& e) override {
      c->rt->window_event(l, id, e);
      if (!c->rt->secondaries.empty() && px->empty()) {
        auto& s = c->rt->secondaries[0];
        if (s.render_cache) *px = *c->rt->state->hal->device.read_image(*s.surface->offscreen_image());
      }
    }
    void user_event(pw::ActiveLoop& l, std::unique_ptr<pw::UserBox> e) override { c->rt->user_event(l, std::move(e)); }
    void about_to_wait(pw::ActiveLoop& l) override { c->rt->about_to_wait(l); }
  } hook;
  hook.c = &c;
  hook.px = &px;
  ASSERT_TRUE(h.enviar(ue::OpenWindow{"segunda", 9, 120, 60}));
  ASSERT_TRUE(h.enviar(ue::OpenWindow{"segunda otra vez", 9, 120, 60}));  // only focuses it
  pw::Modifiers ctrl;
  ctrl.ctrl = true;
  c.loop.at(10ms, 1, pw::ev::CursorMoved{10, 10});
  c.loop.at(11ms, 1, pw::ev::MouseInput{pw::ElementState::Pressed, pw::MouseButton::Left});
  c.loop.at(12ms, 1, pw::ev::MouseInput{pw::ElementState::Released, pw::MouseButton::Left});
  c.loop.at(13ms, 1, pw::ev::CursorMoved{60, 10});
  c.loop.at(14ms, 1, pw::ev::MouseInput{pw::ElementState::Pressed, pw::MouseButton::Left});
  c.loop.at(15ms, 1, pw::ev::CursorMoved{70, 12});
  c.loop.at(16ms, 1, pw::ev::CursorMoved{75, 12});
  c.loop.at(17ms, 1, pw::ev::MouseInput{pw::ElementState::Released, pw::MouseButton::Left});
  c.loop.at(18ms, 1, pw::ev::ModifiersChanged{ctrl});
  pw::KeyboardInput k{{pw::LogicalKey::Kind::Character, "x", 0}, std::nullopt, pw::ElementState::Pressed, false};
  c.loop.at(19ms, 1, pw::ev::Keyboard{k});
  pw::KeyboardInput tab{{pw::LogicalKey::Kind::Named, "Tab", 0}, std::nullopt, pw::ElementState::Pressed, false};
  c.loop.at(20ms, 1, pw::ev::Keyboard{tab});
  c.loop.at(30ms, 1, pw::ev::CloseRequested{});
  c.loop.at(40ms, 1, pw::ev::CursorMoved{10, 10});  // the closed window's events are ignored
  c.loop.at(41ms, 1, pw::ev::MouseInput{pw::ElementState::Pressed, pw::MouseButton::Left});
  c.loop.exit_at(60ms);
  ASSERT_TRUE(c.loop.run(hook));
  ASSERT_EQ(c.loop.windows().size(), 2u);
  EXPECT_EQ(c.loop.windows()[1]->title(), "segunda");
  EXPECT_GE(c.loop.windows()[1]->focus_requests(), 1);
  EXPECT_EQ(c.app.got, std::vector<std::string>{"clic"});
  EXPECT_EQ(drags, (std::vector<float>{10, 5, 0}));  // two moves, then the end
  // Its own modifiers; Tab is an ordinary key there.
  EXPECT_EQ(c.app.keys, (std::vector<std::string>{"x+ctrl", "named+ctrl"}));
  EXPECT_TRUE(c.rt->secondaries.empty());
  // Its own view in its own frame: the green box at its corner over black.
  ASSERT_EQ(px.size(), std::size_t(120) * 60 * 4);
  EXPECT_EQ(px[(5 * 120 + 5) * 4 + 1], 200);
  EXPECT_EQ(px[(5 * 120 + 100) * 4 + 1], 0);
}

}  // namespace
