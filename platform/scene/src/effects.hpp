#pragma once
// What cairo 1.16 cannot draw: sweep gradients, Gaussian-blurred rounded rectangles and the
// luminance of a layer. All write cairo's native premultiplied ARGB32 (one uint32 a pixel).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/scene.hpp"

namespace platform::scene::detail {

// A colour ramp sampled at kRampSize points, premultiplied ARGB32.
struct Ramp {
  static constexpr int kRampSize = 1024;
  std::array<std::uint32_t, kRampSize> lut;
};
// Colours are interpolated premultiplied, as cairo does for the other gradients.
void make_ramp(std::span<const ColorStop> stops, float alpha, Ramp& out);
// t mapped into [0, 1] by the extend mode.
double apply_extend(double t, Extend e);

// An ARGB32 pixel rectangle whose pixel (0, 0) sits at device pixel (ox, oy).
struct Target {
  std::uint32_t* px;
  int stride;  // in pixels
  int w, h;
  int ox, oy;
};

// `to_gradient` maps device points to gradient space; pixels are sampled at their centres.
void sweep_fill(const Target& t, const Affine& to_gradient, const Sweep& g, Extend e, const Ramp& ramp);

// Coverage in [0, 1] of a rounded rectangle blurred by a Gaussian of std-dev sigma (> 0),
// at point (x, y) of its own space: the rectangle's separable blur minus the blurred corner
// notches, each integrated over kCornerSlices strips of exact Gaussian weight.
constexpr int kCornerSlices = 16;
float blurred_rrect_alpha(double x, double y, const Rect& r, double radius, double sigma);

// Beyond this many standard deviations a Gaussian's tail stays under half of 1/255.
constexpr double kBlurTail = 3.2;

// Buffers a blur reuses from call to call.
struct BlurScratch {
  std::vector<float> alpha, colx, rowy, corner;
  std::vector<double> edges;
};

// What the blur evaluates in the device when `transform` keeps axes aligned (none otherwise):
// the rectangle there, the deviation along each axis with its 1 / (√2 σ), the corner radii.
struct AxisBlur {
  Rect d;
  double sigx, sigy, sx, sy;
  double rx, ry;
};
std::optional<AxisBlur> axis_blur(const Affine& transform, const Rect& r, double radius, double sigma);

// The blurred rounded rectangle in `color`. `transform` maps its space to the device; when
// it keeps axes aligned the blur is evaluated separably per row and column, otherwise pixel
// by pixel through the inverse.
void blur_fill(const Target& t, const Affine& transform, const Rect& r, double radius, double sigma, Color color,
               BlurScratch& scratch);

// Every pixel becomes its luminance (of the premultiplied colour, so alpha is folded in) in
// all four channels: a mask for destination-in.
void luminance_to_alpha(const Target& t);

}  // namespace platform::scene::detail
