#include "color.hpp"

#include <fmt/format.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "parallel.hpp"

namespace platform::psd::detail {

namespace {

struct ProfileCloser {
  void operator()(void* p) const noexcept { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

Profile open_embedded(std::span<const std::uint8_t> icc) {
  if (icc.empty() || icc.size() > UINT32_MAX) return nullptr;
  return Profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// The same primaries and white as `p` with linear curves: 32-bit documents hold linear light.
// A profile without colorants (a table-based one) gives none.
Profile linearised(cmsHPROFILE p) {
  if (!p || cmsGetColorSpace(p) != cmsSigRgbData) return nullptr;
  const auto* r = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, cmsSigRedColorantTag));
  const auto* g = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, cmsSigGreenColorantTag));
  const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, cmsSigBlueColorantTag));
  const auto* w = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, cmsSigMediaWhitePointTag));
  if (!r || !g || !b) return nullptr;
  Profile out(cmsCreateProfilePlaceholder(nullptr));
  if (!out) return nullptr;
  cmsHPROFILE o = out.get();
  cmsSetProfileVersion(o, 4.3);
  cmsSetDeviceClass(o, cmsSigDisplayClass);
  cmsSetColorSpace(o, cmsSigRgbData);
  cmsSetPCS(o, cmsSigXYZData);
  cmsToneCurve* lin = cmsBuildGamma(nullptr, 1.0);
  bool ok = lin && cmsWriteTag(o, cmsSigRedColorantTag, r) && cmsWriteTag(o, cmsSigGreenColorantTag, g) &&
            cmsWriteTag(o, cmsSigBlueColorantTag, b) && cmsWriteTag(o, cmsSigMediaWhitePointTag, w ? w : cmsD50_XYZ()) &&
            cmsWriteTag(o, cmsSigRedTRCTag, lin) && cmsWriteTag(o, cmsSigGreenTRCTag, lin) &&
            cmsWriteTag(o, cmsSigBlueTRCTag, lin);
  if (lin) cmsFreeToneCurve(lin);
  return ok ? std::move(out) : nullptr;
}

Profile linear_srgb() {
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* lin = cmsBuildGamma(nullptr, 1.0);
  if (!lin) return nullptr;
  cmsToneCurve* curves[3] = {lin, lin, lin};
  Profile p(cmsCreateRGBProfile(&d65, &primaries, curves));
  cmsFreeToneCurve(lin);
  return p;
}

// The sRGB curve from linear light, for a 16-bit sample.
std::uint8_t srgb_from_linear(std::uint16_t v) {
  const double l = v / 65535.0;
  const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::lround(e * 255.0), 0L, 255L));
}

}  // namespace

struct Converter::Lcms {
  cmsHTRANSFORM t = nullptr;
  std::uint32_t in_bytes = 1;  // per sample
  ~Lcms() {
    if (t) cmsDeleteTransform(t);
  }
};

Converter::Converter(const ColourSource& src) : mode_(src.mode), depth_(src.depth), transparent_(src.transparent_index) {
  switch (mode_) {
    case kRgb: stored_ = answered_ = 3; break;
    case kLab: stored_ = 3, answered_ = 3; break;
    case kCmyk: stored_ = 4, answered_ = 3; break;
    case kIndexed: stored_ = 1, answered_ = 3; break;
    default: stored_ = answered_ = 1; break;
  }
  if (mode_ == kIndexed) {
    palette_.assign(768, 0);
    std::copy_n(src.palette.begin(), std::min<std::size_t>(src.palette.size(), 768), palette_.begin());
  }
  const bool wide = depth_ == 32;
  const std::uint32_t intent = INTENT_RELATIVE_COLORIMETRIC;
  const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION;
  // Made only for a conversion: most files need none, and a reader of many small files (or of
  // one file's bands) would otherwise pay for the profile every time.
  auto make = [&](cmsHPROFILE in, cmsUInt32Number fin, std::uint32_t in_bytes) {
    Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return;
    auto l = std::make_unique<Lcms>();
    l->t = cmsCreateTransform(in, fin, srgb.get(), TYPE_RGB_8, intent, flags);
    // Black-point compensation needs to find the profile's black; a profile it cannot find it in
    // is used without.
    if (!l->t) l->t = cmsCreateTransform(in, fin, srgb.get(), TYPE_RGB_8, intent, flags & ~cmsFLAGS_BLACKPOINTCOMPENSATION);
    l->in_bytes = in_bytes;
    if (l->t) lcms_ = std::move(l);
  };
  Profile emb = open_embedded(src.icc);
  // The modes that convert through an embedded profile say when they cannot.
  const char* instead = mode_ == kCmyk ? "las tintas se convierten por la fórmula simple" : "los colores se leen como sRGB";
  const auto unused = [&](const char* why) {
    if (!src.icc.empty() && (mode_ == kCmyk || mode_ == kRgb))
      notice_ = fmt::format("el perfil ICC incrustado {}: {}", why, instead);
  };
  const cmsColorSpaceSignature wanted = mode_ == kCmyk ? cmsSigCmykData : cmsSigRgbData;
  if (!src.icc.empty() && !emb) unused("no se puede leer");
  else if (emb && cmsGetColorSpace(emb.get()) != wanted) unused("es de otro espacio de color");
  if (mode_ == kCmyk && emb && cmsGetColorSpace(emb.get()) == cmsSigCmykData) {
    make(emb.get(), TYPE_CMYK_8_REV, 1);  // the file stores 255 for no ink
    if (!lcms_) unused("no sirve para convertir");
  } else if (mode_ == kLab) {
    Profile lab(cmsCreateLab4Profile(nullptr));
    if (lab) make(lab.get(), TYPE_Lab_8, 1);
  } else if (mode_ == kRgb && wide) {
    Profile lin = linearised(emb.get());
    if (!lin && emb && cmsGetColorSpace(emb.get()) == cmsSigRgbData)
      notice_ = "el perfil ICC incrustado no da sus primarios: la luz lineal se lee con los de sRGB";
    if (!lin) lin = linear_srgb();
    if (lin) make(lin.get(), TYPE_RGB_16, 2);
  } else if (mode_ == kRgb && emb && cmsGetColorSpace(emb.get()) == cmsSigRgbData) {
    make(emb.get(), TYPE_RGB_8, 1);
    if (!lcms_) unused("no sirve para convertir");
    // A profile that gives sRGB's colours (to a level) leaves the file's bytes as they are.
    if (lcms_) {
      std::vector<std::uint8_t> in, out;
      for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
          for (int b = 0; b < 256; b += 15) in.insert(in.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
      out.resize(in.size());
      cmsDoTransform(lcms_->t, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
      bool same = true;
      for (std::size_t i = 0; i < in.size() && same; ++i) same = std::abs(int{in[i]} - int{out[i]}) <= 1;
      if (same) lcms_.reset();
    }
  }
}

Converter::~Converter() = default;

bool Converter::changes() const noexcept {
  return lcms_ || mode_ == kIndexed || mode_ == kCmyk || depth_ == 32;
}

namespace {

// Pixels below which a conversion stays on one thread, and the chunk Little CMS is handed.
constexpr std::uint64_t kMinPart = std::uint64_t{1} << 16;
constexpr std::uint64_t kChunk = 4096;

// [first, last) pixels of each of `parts` parts, whole chunks but for the end.
struct Part {
  std::uint64_t first = 0, last = 0;
};
Part part_of(std::uint64_t pixels, std::uint32_t parts, std::uint32_t p) {
  const std::uint64_t chunks = (pixels + kChunk - 1) / kChunk;
  return {std::min(pixels, chunks * p / parts * kChunk), std::min(pixels, chunks * (p + 1) / parts * kChunk)};
}

// 16-bit samples narrowed in place by parts at once: each part writes its 8-bit outputs from
// the start of its own samples (never past a sample it has still to read), then the parts are
// moved down in order, each to its place.
void close_up(std::vector<std::uint8_t>& plane, std::uint64_t pixels, std::uint32_t parts) {
  for (std::uint32_t p = 1; p < parts; ++p) {
    const Part r = part_of(pixels, parts, p);
    std::memmove(plane.data() + r.first, plane.data() + 2 * r.first, r.last - r.first);
  }
}

// A chunk of planes interleaved for Little CMS: S samples of B bytes a pixel.
template <std::uint32_t S, std::uint32_t B>
void interleave(const std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t at, std::uint64_t n,
                std::uint8_t* in) {
  for (std::uint32_t k = 0; k < S; ++k) {
    const std::uint8_t* src = planes[k].data() + at * B;
    std::uint8_t* dst = in + k * B;
    for (std::uint64_t i = 0; i < n; ++i) {
      if constexpr (B == 1) dst[i * S] = src[i];
      else std::memcpy(dst + i * S * B, src + i * B, B);
    }
  }
}

void interleave(std::uint32_t stored, std::uint32_t bytes, const std::vector<std::vector<std::uint8_t>>& planes,
                std::uint64_t at, std::uint64_t n, std::uint8_t* in) {
  switch (stored * 4 + bytes) {
    case 3 * 4 + 1: return interleave<3, 1>(planes, at, n, in);
    case 4 * 4 + 1: return interleave<4, 1>(planes, at, n, in);
    case 3 * 4 + 2: return interleave<3, 2>(planes, at, n, in);
    case 4 * 4 + 2: return interleave<4, 2>(planes, at, n, in);
    case 1 * 4 + 1: return interleave<1, 1>(planes, at, n, in);
    case 1 * 4 + 2: return interleave<1, 2>(planes, at, n, in);
    default:
      for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint32_t k = 0; k < stored; ++k)
          std::memcpy(in + (i * stored + k) * bytes, planes[k].data() + (at + i) * bytes, bytes);
  }
}

}  // namespace

void Converter::convert(std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t pixels,
                        std::vector<std::uint8_t>* alpha) const {
  if (planes.size() < stored_) return;
  const std::uint32_t in_bytes = depth_ == 32 ? 2 : 1;
  for (std::uint32_t k = 0; k < stored_; ++k)
    if (planes[k].size() != pixels * in_bytes) return;
  if (answered_ > planes.size()) planes.resize(answered_);
  // Every pixel is converted on its own, so parts of the image run at once and give the bytes
  // one pass gives. Little CMS reads a transform without changing it: its threads share it.
  const std::uint32_t parts = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(pixels / kMinPart, 1, threads_ ? threads_ : usable_cores()));
  if (mode_ == kIndexed) return indexed(planes, pixels, parts, alpha);
  if (!lcms_ && depth_ == 32) return linear_to_srgb(planes, pixels, parts);
  if (!lcms_ && mode_ == kCmyk) return ink_as_light(planes, pixels, parts);
  if (lcms_) through_lcms(planes, pixels, parts, in_bytes);
}

// One plane of indices in, three of colours out.
void Converter::indexed(std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t pixels, std::uint32_t parts,
                        std::vector<std::uint8_t>* alpha) const {
  std::vector<std::uint8_t>& idx = planes[0];
  planes[1].resize(pixels);
  planes[2].resize(pixels);
  const bool hole = transparent_ && alpha && (alpha->empty() || alpha->size() == pixels);
  if (hole && alpha->empty()) alpha->assign(pixels, 255);
  std::uint8_t *red = idx.data(), *green = planes[1].data(), *blue = planes[2].data();
  std::uint8_t* shown = hole ? alpha->data() : nullptr;
  const std::uint8_t* pal = palette_.data();
  const std::uint16_t clear = transparent_.value_or(0);
  for_parts(parts, [&](std::uint32_t p) {
    const Part r = part_of(pixels, parts, p);
    for (std::uint64_t i = r.first; i < r.last; ++i) {
      const std::uint8_t v = red[i];
      if (shown && v == clear) shown[i] = 0;
      green[i] = pal[256 + v];
      blue[i] = pal[512 + v];
      red[i] = pal[v];
    }
  });
}

// Grey (or RGB without a transform) in linear light: the sRGB curve, channel by channel.
void Converter::linear_to_srgb(std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t pixels,
                               std::uint32_t parts) const {
  static const std::array<std::uint8_t, 65536> kCurve = [] {
    std::array<std::uint8_t, 65536> t{};
    for (std::size_t v = 0; v < t.size(); ++v) t[v] = srgb_from_linear(static_cast<std::uint16_t>(v));
    return t;
  }();
  for (std::uint32_t k = 0; k < stored_; ++k) {
    std::vector<std::uint8_t>& plane = planes[k];
    for_parts(parts, [&](std::uint32_t p) {
      const Part r = part_of(pixels, parts, p);
      std::uint8_t* d = plane.data();
      for (std::uint64_t i = r.first; i < r.last; ++i) {
        std::uint16_t v;
        std::memcpy(&v, d + 2 * i, 2);
        d[r.first + i] = kCurve[v];
      }
    });
    close_up(plane, pixels, parts);
    plane.resize(pixels);
    plane.shrink_to_fit();
  }
}

// CMYK without a profile: ink as light, each colour its ink against the black (255 is no ink).
void Converter::ink_as_light(std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t pixels,
                             std::uint32_t parts) const {
  std::uint8_t* ink[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  const std::uint8_t* black = planes[3].data();
  for_parts(parts, [&](std::uint32_t p) {
    const Part r = part_of(pixels, parts, p);
    for (std::uint64_t i = r.first; i < r.last; ++i) {
      const std::uint32_t k = black[i];
      for (int c = 0; c < 3; ++c) ink[c][i] = static_cast<std::uint8_t>((ink[c][i] * k + 127) / 255);
    }
  });
  planes.erase(planes.begin() + 3);
}

// Through Little CMS a chunk at a time: interleave, transform, write back into the first
// planes (a chunk's samples are read before any of its outputs land; 16-bit ones from the
// start of the part, closed up after).
void Converter::through_lcms(std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t pixels,
                             std::uint32_t parts, std::uint32_t in_bytes) const {
  for_parts(parts, [&](std::uint32_t p) {
    const Part r = part_of(pixels, parts, p);
    const std::uint64_t shift = in_bytes > 1 ? r.first : 0;
    std::vector<std::uint8_t> in(kChunk * stored_ * in_bytes), out(kChunk * 3);
    for (std::uint64_t at = r.first; at < r.last; at += kChunk) {
      const std::uint64_t n = std::min(kChunk, r.last - at);
      interleave(stored_, in_bytes, planes, at, n, in.data());
      cmsDoTransform(lcms_->t, in.data(), out.data(), static_cast<cmsUInt32Number>(n));
      const std::uint8_t* o = out.data();
      for (std::uint32_t k = 0; k < 3; ++k) {
        std::uint8_t* d = planes[k].data() + shift + at;
        for (std::uint64_t i = 0; i < n; ++i) d[i] = o[i * 3 + k];
      }
    }
  });
  for (std::uint32_t k = 0; k < 3; ++k) {
    if (in_bytes > 1) close_up(planes[k], pixels, parts);
    planes[k].resize(pixels);
    if (in_bytes > 1) planes[k].shrink_to_fit();
  }
  planes.erase(planes.begin() + 3, planes.begin() + stored_);
}

}  // namespace platform::psd::detail
