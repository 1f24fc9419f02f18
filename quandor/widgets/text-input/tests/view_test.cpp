// The field's view: its nodes, handlers and accessibility, and its pixels through the CPU
// scene rasteriser against committed pictures (QUANDOR_UPDATE_GOLDENS=1 rewrites them).
#include "quandor_widget_text_input/view.hpp"

#include <png.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/scene_raster.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/rango.hpp"

using namespace quandor_widget_text_input;
namespace qc = quandor_compositor;
namespace fs = std::filesystem;

namespace {

// No machine fonts: the typesetter's embedded ones only.
const bool kPrivateFontconfig = [] {
  // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/quandor-text-input-test-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) std::abort();
  const fs::path root(dir);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the variable below points at it. The config names no font directory, and the cache
  // stays inside the same temporary directory.
  std::ofstream(root / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n<cachedir>"
                                     << (root / "cache").string() << "</cachedir>\n</fontconfig>\n";
  // Fontconfig reads this variable when it loads its configuration, so it has to be set before the
  // first text is shaped. Running it from a static initialiser puts it ahead of the test bodies;
  // the last argument replaces a value inherited from the shell.
  setenv("FONTCONFIG_FILE", (root / "fonts.conf").c_str(), 1);
  return true;
}();

// Built on the first call, which comes from a running test and so after the font setup above, then
// shared by the later ones.
qc::Typesetter& ts() {
  static qc::Typesetter t;
  return t;
}

// px holds four bytes per pixel, row after row, and stays empty when rasterising fails.
struct Pintado {
  platform::scene::Scene scene;
  std::vector<std::uint8_t> px;
};

// Mounts, lays out, paints, then runs the over-layer painters as the runtime does.
Pintado pintar(View v, float w, float h) {
  (void)kPrivateFontconfig;
  Pintado p;
  quandor_layout::LayoutTree tree;
  qc::Mounted m = qc::montaje::mount(tree, std::move(v));
  auto r = tree.compute_with_measure_reciclando(m.root, w, h, qc::medicion::standard_measure(m, ts()), std::nullopt);
  EXPECT_TRUE(r.has_value());
  platform::geometry::Affine xf;
  qc::rango::paint_range(p.scene, m.nodes, *r, ts(), std::nullopt, std::nullopt, 0, m.nodes.size(), xf);
  // These run after the whole normal paint so that their marks land on top of the nodes. They also
  // write to the field's state, the box width for one, so a painted view can change what the next
  // build_input on the same state gives.
  for (const auto& n : m.nodes)
    if (n.raro().paint_over)
      if (auto b = r->get(n.layout_id)) (*n.raro().paint_over)(p.scene, ts(), qc::PaintRect{b->x, b->y, b->w, b->h});
  platform::scene::Rasterizer ras;
  auto px = ras.render(p.scene, std::uint32_t(w), std::uint32_t(h), {0.05f, 0.06f, 0.08f, 1});
  EXPECT_TRUE(px.has_value());
  if (px) p.px = std::move(*px);
  return p;
}

// The return type has to be void because ASSERT_NE leaves the function with a bare return. A file
// that can't be opened ends only this helper; the calling test carries on, marked as failed.
void save_png(const fs::path& f, const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
  FILE* fp = std::fopen(f.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, fp);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding, w * 4 bytes apart: 880 bytes for a 220 wide picture. The cast
  // widens the offset before the multiplication.
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, px.data() + std::size_t(y) * w * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(fp);
}

// Returns an empty vector on failure and leaves w and h as they were. The format is set between
// the two libpng calls because PNG_IMAGE_SIZE depends on it and the second call converts to it, so
// the bytes come out as 8 bit RGBA whatever the file stores.
std::vector<std::uint8_t> read_png(const fs::path& f, std::uint32_t& w, std::uint32_t& h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, f.c_str())) return {};
  img.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) return {};
  w = img.width;
  h = img.height;
  return out;
}

// In update mode the picture is written and nothing is compared, so such a run can't fail on a
// difference.
void golden(const char* name, const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
  const fs::path f = fs::path(TEST_DATA_DIR) / (std::string(name) + ".png");
  if (std::getenv("QUANDOR_UPDATE_GOLDENS")) {
    save_png(f, px, w, h);
    return;
  }
  std::uint32_t gw = 0, gh = 0;
  const auto want = read_png(f, gw, gh);
  ASSERT_FALSE(want.empty()) << "missing golden " << f;
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  std::size_t off = 0;
  // A channel counts as different only when it is more than 8 levels away. One in 500 may be: a
  // 220 × 50 picture has 44000 channels, so 88 pass and 89 fail. The size checks above keep the
  // index inside the stored picture.
  for (std::size_t i = 0; i < px.size(); ++i)
    if (std::abs(int(px[i]) - int(want[i])) > 8) ++off;
  EXPECT_LE(off, px.size() / 500) << name << ": " << off << " channels differ";
  // The rendered picture goes to the temporary directory for comparing by eye; the committed one
  // is not touched.
  if (off > px.size() / 500) save_png(fs::path(::testing::TempDir()) / (std::string(name) + ".got.png"), px, w, h);
}

// With w = 220 the 8 px padding leaves the field an area of 204 × 34.
View on_canvas(View campo, float w) {
  std::vector<View> k;
  k.push_back(std::move(campo));
  return View::new_()
      .width_px(w)
      .height_px(50)
      .padding_px(8)
      .children(std::move(k));
}

// Gives the event a payload type of its own, so a test can ask a message for it with como<Evt>().
struct Evt {
  TextInputEvent e;
};

}  // namespace

TEST(TextInputView, NodesAndAccessibility) {
  TextInputState s;
  const TextInputPalette pal;
  // Empty, unfocused and framed. The outer node carries the border colour, its only child is the
  // box with the background, and the box's first child is the text. With no text typed that node
  // shows the placeholder, while the accessible value stays empty.
  View v = build_input(s, "Buscar\xe2\x80\xa6", false, pal, sink::Click{Message(7)}, true);
  EXPECT_EQ(v.background_v, pal.borde);
  ASSERT_TRUE(v.semantics);
  EXPECT_EQ(v.semantics->role, qc::Role::TextInput);
  EXPECT_EQ(*v.semantics->description, "Buscar\xe2\x80\xa6");
  EXPECT_EQ(*v.semantics->value, "");
  ASSERT_EQ(v.kids.size(), 1u);
  const View& caja = v.kids[0];
  EXPECT_EQ(caja.background_v, pal.fondo);
  EXPECT_TRUE(caja.clip_v);
  EXPECT_TRUE(caja.painter);  // sheen
  EXPECT_FALSE(caja.rare && caja.rare->paint_over);  // no caret without focus
  ASSERT_TRUE(caja.kids[0].text_spec);
  EXPECT_EQ(caja.kids[0].text_spec->color, pal.placeholder);
  EXPECT_EQ(v.rare->cursor, 2);
  ASSERT_TRUE(v.rare->shadow);
  EXPECT_FLOAT_EQ(v.rare->shadow->color.a, 44 / 255.0f);
  // The message is type-erased, so the int put in above is read back by naming its type.
  EXPECT_EQ(*v.on_click_msg.como<int>(), 7);
  EXPECT_FALSE(v.rare->on_click_at);

  s.set_text("x");
  // Focused, frameless and with text: the accessible description is now empty although a
  // placeholder is still passed, and the shadow is stronger, 60 / 255 against 44 / 255.
  View f = build_input(s, "Buscar", true, pal, sink::Click{}, false);
  EXPECT_EQ(*f.semantics->description, "");
  EXPECT_EQ(*f.semantics->value, "x");
  EXPECT_EQ(f.background_v, pal.fondo_foco);  // frameless: the frame takes the background
  EXPECT_FLOAT_EQ(f.rare->shadow->color.a, 60 / 255.0f);
  EXPECT_DOUBLE_EQ(f.rare->shadow->blur, 6.0);
  EXPECT_EQ(f.kids[0].kids[0].text_spec->color, pal.texto);

  // Turning the relief off removes both the frame's shadow and the box's sheen painter.
  TextInputPalette flat;
  flat.relieve = false;
  View r = build_input(s, "", true, flat, sink::Click{}, true);
  EXPECT_FALSE(r.rare->shadow);
  EXPECT_FALSE(r.kids[0].painter);

  // The three letters show as three bullets (U+2022, three UTF-8 bytes apiece), and the accessible
  // value stays empty so that assistive technology doesn't read out the hidden text.
  TextInputState m = TextInputState::masked();
  m.set_text("abc");
  View mv = build_input(m, "", true, pal, sink::Click{}, true);
  EXPECT_EQ(*mv.semantics->value, "");
  EXPECT_EQ(mv.kids[0].kids[0].text_spec->text, "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2");
}

TEST(TextInputView, HandlersMakeEvents) {
  TextInputState s;
  // The callback wraps what the view's handlers produce. Calling a handler directly with chosen
  // numbers then shows which event it makes, with no mounting or hit testing involved.
  View v = text_input_view_full(s, "", true, TextInputPalette{}, [](TextInputEvent e) { return Message(Evt{e}); });
  auto down = (*v.rare->on_click_at)(3, 4, 100, 34);
  ASSERT_TRUE(down.como<Evt>());
  const auto* pd = std::get_if<evento::PointerDown>(&down.como<Evt>()->e);
  ASSERT_TRUE(pd);
  EXPECT_EQ(pd->x, 3);
  // After the phase come the movement and then the position: 5 has to arrive as dx and 3 as x,
  // which catches swapped pairs.
  auto drag = (*v.rare->draggable_at)(qc::DragPhase::Move, 5, 0, 3, 4);
  const auto* d = std::get_if<evento::Drag>(&drag.como<Evt>()->e);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->dx, 5);
  EXPECT_EQ(d->x, 3);
  auto end = (*v.rare->draggable_at)(qc::DragPhase::End, 0, 0, 3, 4);
  EXPECT_TRUE(std::holds_alternative<evento::DragEnd>(end.como<Evt>()->e));
  auto rc = (*v.rare->on_right_click_screen)(300, 200, 0, 0);
  EXPECT_TRUE(std::holds_alternative<evento::RightClick>(rc.como<Evt>()->e));
}

TEST(TextInputView, SheenAlpha) {
  EXPECT_FLOAT_EQ(brightness_alpha(Color{0, 0, 0, 1}), 0.16f);
  EXPECT_FLOAT_EQ(brightness_alpha(Color{1, 1, 1, 1}), 0.06f);
}

TEST(TextInputView, PainterStoresTheBoxWidthAndSkipsANarrowBox) {
  TextInputState s;
  s.set_text("hola");
  View v = build_input(s, "", true, TextInputPalette{}, sink::Click{}, true);
  platform::scene::Scene scene;
  (*v.kids[0].rare->paint_over)(scene, ts(), qc::PaintRect{0, 0, 15, 30});
  // The painter writes through a cell it shares with the state, so the width shows up in s. It is
  // stored even though the 15 px box is too narrow to draw in.
  EXPECT_EQ(s.ancho_caja->get(), 15.0f);
  EXPECT_TRUE(scene.encoding().draw_tags.empty());  // nothing drawn in a box under 20 px
  (*v.kids[0].rare->paint_over)(scene, ts(), qc::PaintRect{0, 0, 150, 30});
  EXPECT_FALSE(scene.encoding().draw_tags.empty());
}

TEST(TextInputView, Pictures) {
  const TextInputPalette pal;
  const float W = 220, H = 50;
  {
    TextInputState s;
    golden("unfocused_placeholder", pintar(on_canvas(build_input(s, "Buscar\xe2\x80\xa6", false, pal, sink::Click{}, true), W), W, H).px, W, H);
  }
  {
    TextInputState s;
    s.set_text("hola mundo");
    // Column 5 is the "m" of "mundo" and 10 is the end of the line, so the selection covers
    // "mundo" with the caret at its end.
    s.editor.set_caret_at(0, 5);
    s.editor.extend_selection_to(0, 10);
    golden("focused_selection_caret", pintar(on_canvas(build_input(s, "", true, pal, sink::Click{}, true), W), W, H).px, W, H);
  }
  {
    TextInputState s = TextInputState::masked();
    s.set_text("secreto");
    golden("masked", pintar(on_canvas(build_input(s, "", true, pal, sink::Click{}, true), W), W, H).px, W, H);
  }
  {
    TextInputState s;
    s.set_text("un texto bastante largo que no cabe en la caja del campo");
    // The first frame stores the box width; the second is scrolled to the caret end.
    pintar(on_canvas(build_input(s, "", true, pal, sink::Click{}, true), W), W, H);
    EXPECT_GT(s.scroll_x(s.display_text()), 0.0f);
    golden("scrolled_to_caret", pintar(on_canvas(build_input(s, "", true, pal, sink::Click{}, true), W), W, H).px, W, H);
  }
  {
    TextInputState s;
    s.set_text("sin marco");
    golden("frameless", pintar(on_canvas(build_input(s, "", false, pal, sink::Click{}, false), W), W, H).px, W, H);
  }
  {
    TextInputState s;
    s.set_text("sin relieve");
    TextInputPalette flat = pal;
    flat.relieve = false;
    golden("relief_off", pintar(on_canvas(build_input(s, "", true, flat, sink::Click{}, true), W), W, H).px, W, H);
  }
}
