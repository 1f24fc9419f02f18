// Image revisions (ImageData::revise) and what the rasteriser keeps of a large scaled image:
// the kept samples must give the frame the pixels of filtering the image in place, also after
// revisions that changed parts of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "drawing.hpp"
#include "platform/scene_raster.hpp"
#include "resample.hpp"

using namespace platform::scene;

namespace {

constexpr std::uint32_t kW = 700, kH = 520;  // above the size that is sampled apart
constexpr std::uint32_t kFrameW = 320, kFrameH = 240;

// Detail in every pixel (and some transparency), so a wrong sample shows.
std::vector<std::uint8_t> pattern(std::uint32_t seed) {
  std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
  std::uint32_t v = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < px.size(); ++i) {
    v = v * 1664525u + 1013904223u;
    px[i] = std::uint8_t(v >> 24);
    if (i % 4 == 3 && (i / 4) % 7 == 0) px[i] = 255;
  }
  return px;
}

// Writes a value into every byte of a rectangle of a kW-wide RGBA buffer.
void pintar(std::vector<std::uint8_t>& px, PixelRect r, std::uint8_t v) {
  for (std::uint32_t y = r.y0; y < std::min(r.y1, kH); ++y)
    for (std::uint32_t x = r.x0; x < std::min(r.x1, kW); ++x) std::memset(&px[(std::size_t{y} * kW + x) * 4], v, 4);
}

std::shared_ptr<const ImageData> revised(std::shared_ptr<const ImageData> base, std::vector<PixelRect> rects,
                                         std::uint8_t v) {
  return ImageData::revise(std::move(base), rects, [&](std::vector<std::uint8_t>& px) {
    for (const PixelRect& r : rects) pintar(px, r, v);
  });
}

struct Dibujo {
  const char* nombre;
  Affine transform;
  ImageQuality quality = ImageQuality::Medium;
  Extend extend = Extend::Pad;
};

// The canvas as the editor draws it: a panel, a clip, the image, a stroke over it.
Scene escena(const std::shared_ptr<const ImageData>& img, const Dibujo& d) {
  Scene s;
  s.fill(Fill::NonZero, Affine::identity(), Color::rgba8(40, 44, 52), std::nullopt, Rect{0, 0, kFrameW, kFrameH});
  s.push_layer({}, 1, Affine::identity(), Rect{10.5, 8, 300, 231.25});
  ImageBrush b{img};
  b.quality = d.quality;
  b.x_extend = b.y_extend = d.extend;
  s.fill(Fill::NonZero, d.transform, b, std::nullopt, Rect{0, 0, double(kW), double(kH)});
  Stroke st;
  st.width = 2;
  s.stroke(st, Affine::identity(), Color::rgba8(255, 255, 255, 200), std::nullopt, Rect{40, 40, 120, 90});
  s.pop_layer();
  return s;
}

std::vector<std::uint8_t> pintado(Rasterizer& r, const Scene& s) {
  auto out = r.render(s, kFrameW, kFrameH, {0, 0, 0, 1});
  EXPECT_TRUE(out.has_value());
  return out.value_or(std::vector<std::uint8_t>{});
}

std::vector<std::uint8_t> en_sitio(const Scene& s) {
  Rasterizer r;
  r.keep_resampled_images(false);
  return pintado(r, s);
}

// Where two frames first differ, for the failure message.
std::string primera_diferencia(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "pixel (" + std::to_string(i / 4 % kFrameW) + ", " + std::to_string(i / 4 / kFrameW) + ") byte " +
             std::to_string(i % 4) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
  return "";
}

const Dibujo kDibujos[] = {
    {"fit, downscaled", Affine::translate(12.37, 9.8) * Affine::scale(0.4127)},
    {"best filter", Affine::translate(3.5, -20.25) * Affine::scale(0.31), ImageQuality::High},
    {"nearest, odd scale", Affine::translate(-7.1, 2.6) * Affine::scale(0.77), ImageQuality::Low},
    {"zoomed in", Affine::translate(-801.3, -402.9) * Affine::scale(3.7)},
    {"turned", Affine::translate(160, -60) * Affine::rotate(0.5) * Affine::scale(0.35)},
    {"repeated, half off the frame", Affine::translate(170.25, 120.5) * Affine::scale(0.6), ImageQuality::Medium,
     Extend::Repeat},
};

}  // namespace

TEST(Resampled, KeptSamplesGiveTheFrameOfFilteringInPlace) {
  const auto img = ImageData::create(kW, kH, pattern(1));
  for (const Dibujo& d : kDibujos) {
    SCOPED_TRACE(d.nombre);
    const Scene s = escena(img, d);
    Rasterizer r;
    const auto frio = pintado(r, s);
    EXPECT_EQ(r.resampled_images(), 1u);
    const auto tibio = pintado(r, s);
    const auto esperado = en_sitio(s);
    EXPECT_EQ(primera_diferencia(frio, esperado), "");
    EXPECT_EQ(primera_diferencia(tibio, esperado), "");
  }
}

TEST(Resampled, ARevisionIsSampledAgainWhereItChanged) {
  struct Caso {
    const char* nombre;
    std::vector<std::vector<PixelRect>> pasos;  // the revisions made between two frames each
  };
  const Caso casos[] = {
      {"one dab a frame", {{{300, 200, 340, 230}}, {{320, 210, 360, 250}}, {{0, 0, 1, 1}}}},
      {"at the image's edges", {{{0, 100, 12, 160}, {kW - 5, 0, kW, 40}}, {{200, kH - 3, 260, kH}}}},
      {"several revisions before a frame", {{{100, 100, 130, 120}, {400, 300, 410, 330}}}},
      {"past the image (cut)", {{{kW - 10, kH - 10, kW + 50, kH + 50}}}},
      {"a band an undo brings back (split among threads)", {{{20, 90, 690, 401}}}},
  };
  for (const Dibujo& d : kDibujos)
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(d.nombre) + " / " + c.nombre);
      auto img = ImageData::create(kW, kH, pattern(2));
      Rasterizer r;
      pintado(r, escena(img, d));
      std::uint8_t v = 10;
      for (const auto& paso : c.pasos) {
        // Each rectangle its own revision, the frame only after all of them.
        for (const PixelRect& rect : paso) img = revised(img, {rect}, v += 37);
        const Scene s = escena(img, d);
        ASSERT_EQ(primera_diferencia(pintado(r, s), en_sitio(s)), "");
      }
    }
}

TEST(Resampled, OnlyLargeImagesDrawnWholeOutsideGroupsAreKept) {
  const Dibujo d = kDibujos[0];
  const auto grande = ImageData::create(kW, kH, pattern(3));
  {
    Rasterizer r;  // moved by whole pixels: the frame copies the image as it is
    pintado(r, escena(grande, {"", Affine::translate(-20, -30)}));
    EXPECT_EQ(r.resampled_images(), 0u);
  }
  {
    Rasterizer r;  // inside a group the frame is not the device
    Scene s;
    s.push_layer({}, 0.5f, Affine::identity(), Rect{0, 0, kFrameW, kFrameH});
    s.append(escena(grande, d));
    s.pop_layer();
    EXPECT_EQ(primera_diferencia(pintado(r, s), en_sitio(s)), "");
    EXPECT_EQ(r.resampled_images(), 0u);
  }
  {
    Rasterizer r;  // a small image
    const auto chica = ImageData::create(64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 200));
    Scene s;
    s.fill(Fill::NonZero, Affine::scale(0.5), ImageBrush{chica}, std::nullopt, Rect{0, 0, 64, 64});
    pintado(r, s);
    EXPECT_EQ(r.resampled_images(), 0u);
  }
  {
    Rasterizer r;  // unused for a while: dropped like images
    pintado(r, escena(grande, d));
    Scene vacia;
    for (std::uint32_t i = 0; i < Rasterizer::kImageCacheFrames; ++i) pintado(r, vacia);
    EXPECT_EQ(r.resampled_images(), 0u);
  }
}

TEST(ImageData, ARevisionMovesTheSoleOwnersBytesAndRemembersWhatChanged) {
  auto base = ImageData::create(kW, kH, pattern(4));
  const std::uint64_t id0 = base->id();
  const std::uint8_t* datos = base->pixels().data();
  auto uno = revised(std::move(base), {{5, 5, 9, 9}, {kW - 2, kH - 2, kW + 9, kH + 9}}, 1);
  ASSERT_NE(uno, nullptr);
  EXPECT_EQ(uno->pixels().data(), datos);
  ASSERT_EQ(uno->ancestors().size(), 1u);
  EXPECT_EQ(uno->ancestors()[0].id, id0);
  // The rectangle past the image is cut to it.
  EXPECT_EQ(uno->ancestors()[0].changed, (std::vector<PixelRect>{{5, 5, 9, 9}, {kW - 2, kH - 2, kW, kH}}));

  // Each ancestor gathers the changes since it. A long series thins out its older ancestors but
  // keeps reaching back to the first image, whose many rectangles become their bounding box.
  auto img = uno;
  for (std::uint32_t i = 0; i < 3 * ImageData::kMaxAncestors; ++i)
    img = revised(std::move(img), {{i, 2 * i, i + 1, 2 * i + 1}}, 2);
  const auto& a = img->ancestors();
  EXPECT_LE(a.size(), ImageData::kMaxAncestors);
  EXPECT_GT(a.size(), ImageData::kMaxAncestors / 2);
  EXPECT_EQ(a[0].changed.size(), 1u);
  EXPECT_EQ(a[1].changed.size(), 2u);
  EXPECT_EQ(a.back().id, id0);
  ASSERT_FALSE(a.back().changed.empty());
  EXPECT_LE(a.back().changed.size(), ImageData::kMaxChangedRects);
  EXPECT_EQ(a.back().changed.front(), (PixelRect{0, 0, kW, kH}));  // (5, 5) to the far corner
  for (std::size_t k = 1; k < a.size(); ++k) EXPECT_GT(a[k - 1].id, a[k].id);
  std::vector<PixelRect> muchos;
  for (std::uint32_t i = 0; i <= ImageData::kMaxChangedRects; ++i) muchos.push_back({i, 3, i + 2, 4 + i});
  img = revised(std::move(img), muchos, 3);
  EXPECT_EQ(img->ancestors()[0].changed, (std::vector<PixelRect>{{0, 3, ImageData::kMaxChangedRects + 2, 4 + ImageData::kMaxChangedRects}}));

  // An edit that changes the length gives no image.
  EXPECT_EQ(ImageData::revise(std::move(img), {}, [](std::vector<std::uint8_t>& px) { px.pop_back(); }), nullptr);
  EXPECT_EQ(ImageData::revise(nullptr, {}, [](std::vector<std::uint8_t>&) {}), nullptr);
}

TEST(ImageData, ARevisionOfAHeldImageReusesAReleasedAncestorsBuffer) {
  // As in painting: a frame holds each image until the next frame, and a step revises it.
  auto actual = ImageData::create(kW, kH, pattern(5));
  auto vista = actual;
  std::vector<std::uint8_t> esperado(actual->pixels().begin(), actual->pixels().end());
  const std::uint8_t* primero = nullptr;
  for (std::uint32_t paso = 0; paso < 4; ++paso) {
    const PixelRect r{10 * paso, 7 * paso, 10 * paso + 30, 7 * paso + 20};
    pintar(esperado, r, std::uint8_t(paso + 100));
    actual = revised(std::move(actual), {r}, std::uint8_t(paso + 100));
    ASSERT_NE(actual, nullptr);
    EXPECT_TRUE(std::ranges::equal(actual->pixels(), esperado)) << "step " << paso;
    // The held image keeps its own pixels.
    EXPECT_NE(vista->pixels().data(), actual->pixels().data());
    if (paso == 0) primero = vista->pixels().data();
    // From the second step on, the buffer the last frame let go of comes back.
    if (paso == 1) {
      EXPECT_EQ(actual->pixels().data(), primero);
    }
    vista = actual;  // the next frame
  }
}

TEST(ImageData, ARevisionAfterTheReleasedBufferWentIsStillExact) {
  // A frame holds each image; the editor going idle lets the kept-aside buffer go between two
  // series of revisions, and the next revision of a held image copies it whole instead.
  auto actual = ImageData::create(kW, kH, pattern(8));
  auto vista = actual;
  std::vector<std::uint8_t> esperado(actual->pixels().begin(), actual->pixels().end());
  for (std::uint32_t paso = 0; paso < 4; ++paso) {
    const PixelRect r{13 * paso, 5 * paso, 13 * paso + 40, 5 * paso + 25};
    pintar(esperado, r, std::uint8_t(paso + 60));
    actual = revised(std::move(actual), {r}, std::uint8_t(paso + 60));
    vista = actual;  // the next frame: the one before is released and kept aside
    if (paso == 1) {
      EXPECT_EQ(ImageData::released_bytes(), std::size_t{kW} * kH * 4);
      ImageData::drop_released();
      EXPECT_EQ(ImageData::released_bytes(), 0u);
    }
    ASSERT_NE(actual, nullptr);
    EXPECT_TRUE(std::ranges::equal(actual->pixels(), esperado)) << "step " << paso;
  }
  ImageData::drop_released();
}

TEST(ImageData, ARewriteNeverCopiesAndLeavesAHeldBaseAsItWas) {
  const auto llenar = [](std::uint8_t v) { return [v](std::vector<std::uint8_t>& px) { std::ranges::fill(px, v); }; };
  // Held by a frame: its bytes stay, the new image has what was written and names it.
  auto actual = ImageData::create(kW, kH, pattern(6));
  auto vista = actual;
  const std::vector<std::uint8_t> antes(vista->pixels().begin(), vista->pixels().end());
  actual = ImageData::rewrite(std::move(actual), llenar(7));
  ASSERT_NE(actual, nullptr);
  EXPECT_TRUE(std::ranges::equal(vista->pixels(), antes));
  EXPECT_TRUE(std::ranges::all_of(actual->pixels(), [](std::uint8_t b) { return b == 7; }));
  ASSERT_EQ(actual->ancestors().size(), 1u);
  EXPECT_EQ(actual->ancestors()[0].id, vista->id());
  EXPECT_EQ(actual->ancestors()[0].changed, (std::vector<PixelRect>{{0, 0, kW, kH}}));
  // The frame lets go of the one it held: its buffer serves the next rewrite of a held image.
  const std::uint8_t* suelto = vista->pixels().data();
  vista = actual;
  auto otra = ImageData::rewrite(std::move(actual), llenar(9));
  ASSERT_NE(otra, nullptr);
  EXPECT_EQ(otra->pixels().data(), suelto);
  EXPECT_TRUE(std::ranges::all_of(otra->pixels(), [](std::uint8_t b) { return b == 9; }));
  EXPECT_TRUE(std::ranges::all_of(vista->pixels(), [](std::uint8_t b) { return b == 7; }));
  // Its sole owner's bytes are moved.
  vista.reset();
  const std::uint8_t* propios = otra->pixels().data();
  auto sola = ImageData::rewrite(std::move(otra), llenar(3));
  ASSERT_NE(sola, nullptr);
  EXPECT_EQ(sola->pixels().data(), propios);
  EXPECT_EQ(ImageData::rewrite(std::move(sola), [](std::vector<std::uint8_t>& px) { px.push_back(0); }), nullptr);
  EXPECT_EQ(ImageData::rewrite(nullptr, llenar(1)), nullptr);
}

// A buffer made ahead is what the next rewrite of a held image of its length writes into; it
// takes the place of one of another length, not of one of its own, and an empty one is refused.
TEST(ImageData, ASpareMadeAheadServesTheNextRewriteOfAHeldImage) {
  ImageData::drop_released();
  ASSERT_TRUE(ImageData::keep_spare(std::vector<std::uint8_t>(64, 2)));
  std::vector<std::uint8_t> hecho(std::size_t{kW} * kH * 4, 0);
  const std::uint8_t* donde = hecho.data();
  EXPECT_FALSE(ImageData::keep_spare({}));
  ASSERT_TRUE(ImageData::keep_spare(std::move(hecho)));
  std::vector<std::uint8_t> otro(std::size_t{kW} * kH * 4, 1);
  EXPECT_FALSE(ImageData::keep_spare(std::move(otro)));
  EXPECT_EQ(otro.size(), std::size_t{kW} * kH * 4) << "refused, left as it was";
  EXPECT_EQ(ImageData::released_bytes(), std::size_t{kW} * kH * 4);
  auto actual = ImageData::create(kW, kH, pattern(6));
  const auto vista = actual;
  actual = ImageData::rewrite(std::move(actual), [](std::vector<std::uint8_t>& px) { std::ranges::fill(px, 5); });
  ASSERT_NE(actual, nullptr);
  EXPECT_EQ(actual->pixels().data(), donde);
  EXPECT_EQ(ImageData::released_bytes(), 0u);
  EXPECT_TRUE(std::ranges::equal(vista->pixels(), pattern(6)));
}

// A revision of a held image whose released ancestor is not kept copies it whole into a spare
// of its length when one is kept (the shown composite while an export reads it), the bytes those
// of the plain copy.
TEST(ImageData, ARevisionOfAHeldImageCopiesIntoAKeptSpare) {
  ImageData::drop_released();
  std::vector<std::uint8_t> hecho(std::size_t{kW} * kH * 4, 0xEE);
  const std::uint8_t* donde = hecho.data();
  ASSERT_TRUE(ImageData::keep_spare(std::move(hecho)));
  auto actual = ImageData::create(kW, kH, pattern(4));
  const auto leido = actual;
  std::vector<std::uint8_t> esperado = pattern(4);
  const PixelRect r{12, 9, 61, 40};
  pintar(esperado, r, 77);
  actual = revised(std::move(actual), {r}, 77);
  ASSERT_NE(actual, nullptr);
  EXPECT_EQ(actual->pixels().data(), donde);
  EXPECT_EQ(ImageData::released_bytes(), 0u);
  EXPECT_TRUE(std::ranges::equal(actual->pixels(), esperado));
  EXPECT_TRUE(std::ranges::equal(leido->pixels(), pattern(4)));
  // Without a spare the copy is a fresh one, the same bytes.
  auto otra = ImageData::create(kW, kH, pattern(4));
  const auto leida = otra;
  otra = revised(std::move(otra), {r}, 77);
  ASSERT_NE(otra, nullptr);
  EXPECT_TRUE(std::ranges::equal(otra->pixels(), esperado));
  ImageData::drop_released();
}

namespace {

std::vector<std::uint8_t> bytes_of(const std::shared_ptr<const ImageData>& img) {
  return {img->pixels().begin(), img->pixels().end()};
}

enum class Paso { Revise, Rewrite };

PixelRect rect_del_paso(std::uint32_t k) { return {9 * k, 4 * k, 9 * k + 50, 4 * k + 33}; }

// What step k writes: a rectangle, or every byte.
void escribir(std::vector<std::uint8_t>& px, Paso p, std::uint32_t k) {
  if (p == Paso::Rewrite)
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 7 + k);
  else
    pintar(px, rect_del_paso(k), std::uint8_t(k + 30));
}

// One step as painting makes it: a revision over a rectangle, or a rewrite of every byte.
std::shared_ptr<const ImageData> paso(std::shared_ptr<const ImageData> img, Paso p, std::uint32_t k) {
  const auto editar = [p, k](std::vector<std::uint8_t>& px) { escribir(px, p, k); };
  if (p == Paso::Rewrite) return ImageData::rewrite(std::move(img), editar);
  const PixelRect r = rect_del_paso(k);
  return ImageData::revise(std::move(img), std::span(&r, 1), editar);
}

}  // namespace

TEST(ImageData, UnderItsDisplaysAlonePaintingChangesTheBytesInPlaceAndDrawsAsACopyWould) {
  for (const Paso p : {Paso::Revise, Paso::Rewrite}) {
    SCOPED_TRACE(p == Paso::Revise ? "revise" : "rewrite");
    ImageData::drop_released();
    // The model holds the image; the view's last frame and the one before hold displays of it.
    auto actual = ImageData::create(kW, kH, pattern(11));
    auto esperado = pattern(11);
    const std::uint8_t* datos = actual->pixels().data();
    Rasterizer r;
    std::shared_ptr<const ImageData> antes, vista = ImageData::shown(actual);
    EXPECT_EQ(ImageData::shown(vista), vista);  // a display's display is itself
    std::vector<std::uint8_t> frame = pintado(r, escena(vista, kDibujos[0]));
    for (std::uint32_t k = 0; k < 5; ++k) {
      const std::uint64_t id_visto = vista->id();
      actual = paso(std::move(actual), p, k);
      escribir(esperado, p, k);
      ASSERT_NE(actual, nullptr);
      EXPECT_EQ(actual->pixels().data(), datos) << "step " << k;
      EXPECT_EQ(bytes_of(actual), esperado) << "step " << k;
      // The displayed image shows the new bytes under its own id.
      EXPECT_EQ(vista->id(), id_visto);
      EXPECT_EQ(vista->pixels().data(), datos);
      // No whole buffer is kept aside for the next step.
      EXPECT_EQ(ImageData::released_bytes(), 0u);
      // The next frame draws the new image: as a frame of a fresh image of its bytes.
      antes = std::move(vista);
      vista = ImageData::shown(actual);
      frame = pintado(r, escena(vista, kDibujos[0]));
      const auto fresca = ImageData::create(kW, kH, esperado);
      const auto de_una_copia = en_sitio(escena(fresca, kDibujos[0]));
      EXPECT_EQ(frame, de_una_copia) << "step " << k << ": " << primera_diferencia(frame, de_una_copia);
    }
    // The displays let go: the image's own bytes stay whole.
    antes.reset();
    vista.reset();
    EXPECT_EQ(bytes_of(actual), esperado);
  }
  ImageData::drop_released();
}

TEST(ImageData, AnyOwnerButDisplaysOrAFrameBeingDrawnKeepsTheBytes) {
  // Each case: how the image is held besides the model's reference when the next step comes.
  struct Caso {
    const char* nombre;
    bool otro_dueno;     // a plain reference (an export reading it)
    bool dibujando;      // a rasteriser is drawing a frame
    bool por_la_vista;   // the step is made through a display's reference
  };
  const Caso casos[] = {
      {"another owner beside the displays", true, false, false},
      {"a frame being drawn", false, true, false},
      {"revised through a display's reference", false, false, true},
  };
  for (const Paso p : {Paso::Revise, Paso::Rewrite})
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(c.nombre) + (p == Paso::Revise ? ", revise" : ", rewrite"));
      auto actual = ImageData::create(kW, kH, pattern(12));
      const auto original = bytes_of(actual);
      auto vista = ImageData::shown(actual);
      std::shared_ptr<const ImageData> otro = c.otro_dueno ? actual : nullptr;
      std::optional<detail::DrawingFrame> cuadro;
      if (c.dibujando) cuadro.emplace();
      std::shared_ptr<const ImageData> nueva;
      if (c.por_la_vista)
        nueva = paso(vista, p, 2);
      else
        nueva = paso(std::move(actual), p, 2);
      cuadro.reset();
      ASSERT_NE(nueva, nullptr);
      EXPECT_NE(nueva->pixels().data(), vista->pixels().data());
      EXPECT_EQ(bytes_of(vista), original);
      if (otro) { EXPECT_EQ(bytes_of(otro), original); }
      if (actual) { EXPECT_EQ(bytes_of(actual), original); }
      // Taking the pixels through a display copies them too.
      if (c.por_la_vista) {
        EXPECT_EQ(ImageData::take_pixels(std::shared_ptr(vista)), original);
        EXPECT_EQ(bytes_of(actual), original);
      }
      ImageData::drop_released();
    }
}

TEST(ImageData, AReplacementFreesTheBytesOfAnImageOnlyDisplaysHold) {
  const auto girado = [](std::uint8_t v) { return std::vector<std::uint8_t>(std::size_t{kW} * kH * 4, v); };
  // Only displays hold it: the new bytes go into the displays' buffer, the old ones are freed.
  {
    auto viejo = ImageData::create(kW, kH, pattern(13));
    const auto vista = ImageData::shown(viejo);
    auto nuevo = ImageData::replace(std::move(viejo), kH, kW, girado(5));
    ASSERT_NE(nuevo, nullptr);
    EXPECT_EQ(nuevo->width(), kH);
    EXPECT_EQ(nuevo->height(), kW);
    // One buffer lives: the displays' image shows the new bytes.
    EXPECT_EQ(vista->pixels().data(), nuevo->pixels().data());
    EXPECT_EQ(bytes_of(nuevo), girado(5));
    EXPECT_EQ(vista->width(), kW);
    EXPECT_EQ(vista->pixels().size(), std::size_t{kW} * kH * 4);
  }
  // Held otherwise (or a length that differs): the old image keeps its bytes.
  {
    auto viejo = ImageData::create(kW, kH, pattern(14));
    const auto original = bytes_of(viejo);
    const auto otro = viejo;
    const auto vista = ImageData::shown(viejo);
    auto nuevo = ImageData::replace(std::move(viejo), kH, kW, girado(6));
    ASSERT_NE(nuevo, nullptr);
    EXPECT_EQ(bytes_of(otro), original);
    EXPECT_EQ(bytes_of(vista), original);
    EXPECT_EQ(bytes_of(nuevo), girado(6));
    auto corto = ImageData::create(kW, kH, pattern(15));
    const auto vista_corto = ImageData::shown(corto);
    auto otro_corto = ImageData::replace(std::move(corto), 4, 4, std::vector<std::uint8_t>(64, 1));
    ASSERT_NE(otro_corto, nullptr);
    EXPECT_EQ(bytes_of(vista_corto), pattern(15));
    EXPECT_EQ(ImageData::replace(nullptr, 0, 4, {}), nullptr);
  }
}

TEST(Resampled, MirroredBandsHoldEveryRowOnceSymmetricAboutTheMiddle) {
  for (const auto& [y0, y1] : {std::pair{0, 1}, {0, 2}, {3, 10}, {5, 6}, {7, 244}, {0, 719}, {11, 12 + 2 * 9}})
    for (const std::size_t n : {1u, 2u, 3u, 8u, 40u}) {
      SCOPED_TRACE(std::to_string(y0) + ".." + std::to_string(y1) + " in " + std::to_string(n));
      const auto parts = detail::mirrored_bands(y0, y1, n);
      EXPECT_LE(parts.size(), n);
      std::vector<int> seen(std::size_t(y1 - y0), 0);
      for (const auto& part : parts) {
        int lo = y1, hi = y0;
        for (const auto& [a, b] : part) {
          ASSERT_LT(a, b);
          for (int y = a; y < b; ++y) ++seen[std::size_t(y - y0)];
          lo = std::min(lo, a), hi = std::max(hi, b);
        }
        EXPECT_EQ(lo - y0, y1 - hi);  // its reach is centred on the middle
        if (part.size() == 2) { EXPECT_EQ(part[0].first - y0, y1 - part[1].second); }
      }
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), y1 - y0);
    }
}

// The kept samples taken on several threads are those of one operation over the box and of
// filtering in place: odd sides, several scales, a whole rewrite and a revision of a part.
TEST(Resampled, SamplesTakenInBandsAreThoseOfOnePass) {
  constexpr std::uint32_t w = 901, h = 677, fw = 333, fh = 251;
  auto image = [&](std::uint32_t seed) {
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    std::uint32_t v = seed * 2654435761u + 1;
    for (auto& b : px) b = std::uint8_t((v = v * 1664525u + 1013904223u) >> 24);
    return px;
  };
  auto scene = [&](const std::shared_ptr<const ImageData>& img, const Dibujo& d) {
    Scene s;
    s.fill(Fill::NonZero, Affine::identity(), Color::rgba8(40, 44, 52), std::nullopt, Rect{0, 0, fw, fh});
    ImageBrush b{img};
    b.quality = d.quality;
    b.x_extend = b.y_extend = d.extend;
    s.fill(Fill::NonZero, d.transform, b, std::nullopt, Rect{0, 0, double(w), double(h)});
    return s;
  };
  const Dibujo dibujos[] = {
      {"fitted", Affine::translate(3.37, 1.8) * Affine::scale(0.3641)},
      {"past half", Affine::translate(-5.5, 7.25) * Affine::scale(0.7713)},
      {"far down", Affine::translate(20.1, 30.6) * Affine::scale(0.1337)},
      {"zoomed in", Affine::translate(-401.3, -202.9) * Affine::scale(2.31)},
      {"turned", Affine::translate(120, -50) * Affine::rotate(0.3) * Affine::scale(0.29)},
      {"best filter, repeated", Affine::translate(17.5, 3.25) * Affine::scale(0.45), ImageQuality::High, Extend::Repeat},
  };
  const std::vector<PixelRect> part{{100, 90, 431, 333}};
  for (const Dibujo& d : dibujos) {
    SCOPED_TRACE(d.nombre);
    auto img = ImageData::create(w, h, image(1));
    Rasterizer bands, one;
    auto frames = [&](const Scene& s) {
      detail::resample_in_one_pass = false;
      const auto a = bands.render(s, fw, fh, {0, 0, 0, 1});
      detail::resample_in_one_pass = true;
      const auto b = one.render(s, fw, fh, {0, 0, 0, 1});
      detail::resample_in_one_pass = false;
      Rasterizer in_place;
      in_place.keep_resampled_images(false);
      const auto c = in_place.render(s, fw, fh, {0, 0, 0, 1});
      ASSERT_TRUE(a && b && c);
      EXPECT_TRUE(*a == *b);
      EXPECT_TRUE(*a == *c);
    };
    frames(scene(img, d));
    const auto next = image(2);
    img = ImageData::rewrite(std::move(img), [&](std::vector<std::uint8_t>& px) { px = next; });
    frames(scene(img, d));
    img = ImageData::revise(std::move(img), part, [&](std::vector<std::uint8_t>& px) {
      for (std::uint32_t y = part[0].y0; y < part[0].y1; ++y)
        std::memset(&px[(std::size_t{y} * w + part[0].x0) * 4], int(y), std::size_t(part[0].x1 - part[0].x0) * 4);
    });
    frames(scene(img, d));
  }
}
