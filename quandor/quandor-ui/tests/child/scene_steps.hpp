#pragma once
// A window of 1180 × 720 whose frame needs the GPU passes: sharp stripes under a backdrop
// blur, and a striped block under a colour matrix. Shared by the child that shows it and the
// tests that compute what it must look like on the CPU.
#include <array>
#include <vector>

#include "quandor_compositor/view.hpp"

namespace scene_steps {

using quandor_compositor::Color;
using quandor_compositor::View;

struct Caja {
  float x, y, w, h;
};
inline constexpr std::uint32_t kAncho = 1180, kAlto = 720;
// The blur's box straddles the stripes' edge, so it also blurs into the plain background.
inline constexpr Caja kDashes{40, 40, 420, 300}, kBlur{300, 100, 240, 160};
inline constexpr float kSigma = 3.5f;
inline constexpr Caja kBlock{600, 80, 320, 240}, kFilter{640, 120, 200, 140};
// Red and blue swapped, green halved, alpha kept, plus a little red.
inline constexpr std::array<float, 20> kMatrix{0, 0, 1, 0, 0.1f,  //
                                               0, 0.5f, 0, 0, 0,  //
                                               1, 0, 0, 0, 0,     //
                                               0, 0, 0, 1, 0};

inline View en(Caja c) {
  namespace ly = platform::layout;
  ly::Sides<ly::Dimension> at;
  at.left = ly::Dimension::px(c.x);
  at.top = ly::Dimension::px(c.y);
  return View().position(ly::Position::absolute).inset(at).width_px(c.w).height_px(c.h);
}

// Vertical stripes of 6 px, white and near-black, over the box.
inline std::vector<View> dashes(Caja c, float x_from) {
  std::vector<View> out;
  for (float x = 0; x + 6 <= c.w; x += 12)
    out.push_back(en({x_from + x, c.y, 6, c.h}).background(Color::rgba8(250, 250, 250)));
  return out;
}

inline View vista() {
  std::vector<View> kids;
  kids.push_back(en(kDashes).background(Color::rgba8(16, 16, 24)));
  for (auto& r : dashes(kDashes, kDashes.x)) kids.push_back(std::move(r));
  kids.push_back(en(kBlock).background(Color::rgba8(230, 120, 40)));
  for (auto& r : dashes(kBlock, kBlock.x)) kids.push_back(std::move(r));
  // A blur nested inside the blurred node is not applied on its own.
  std::vector<View> dentro;
  dentro.push_back(en({20, 20, 40, 40}).backdrop_blur(12));
  kids.push_back(en(kBlur).backdrop_blur(kSigma).children(std::move(dentro)));
  kids.push_back(en(kFilter).filters({quandor_compositor::FilterOp{quandor_compositor::FilterOp::ColorMatrix{kMatrix}}}));
  return View().width_px(float(kAncho)).height_px(float(kAlto)).background(Color::rgba8(20, 40, 90))
      .children(std::move(kids));
}

}  // namespace scene_steps
