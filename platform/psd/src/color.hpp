#pragma once
// The file's colours to the RGB (or grey) 8-bit planes that the reader answers: CMYK and Lab
// through Little CMS (CMYK through the file's own profile, else the plain ink formula), an
// embedded RGB profile other than sRGB converted to sRGB, indexed colour through its palette,
// 32-bit linear light through the sRGB curve (or the file's profile with linear curves).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::psd::detail {

// Mode numbers as the header stores them.
enum FileMode : std::uint16_t {
  kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMultichannel = 7, kDuotone = 8, kLab = 9
};

struct ColourSource {
  std::uint16_t mode = kRgb;
  std::uint16_t depth = 8;
  std::span<const std::uint8_t> icc;      // the embedded profile, empty when none
  std::span<const std::uint8_t> palette;  // indexed: 256 reds, 256 greens, 256 blues
  std::optional<std::uint16_t> transparent_index;
};

class Converter {
 public:
  explicit Converter(const ColourSource& src);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Colour channels the file stores per pixel, and those the reader answers (3 or 1).
  std::uint32_t stored() const noexcept { return stored_; }
  std::uint32_t answered() const noexcept { return answered_; }

  // The stored colour planes of one image, in channel order, each of `pixels` samples (8-bit,
  // or 16-bit for 32-bit files), become the answered 8-bit planes. The first planes' storage
  // is reused: no more than a small chunk is held beside them. With a transparent palette
  // index, `alpha` (when given, of `pixels` bytes or empty) gets 0 where it shows.
  void convert(std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t pixels,
               std::vector<std::uint8_t>* alpha = nullptr) const;

  // Whether the profile or mode asks for any change of the decoded planes.
  bool changes() const noexcept;

  // Why an embedded profile that the mode would convert through is not used (it does not read,
  // is of another colour space, or Little CMS cannot convert with it), and what is done
  // instead; empty when it is used or there is none.
  const std::string& notice() const noexcept { return notice_; }

  // Threads a conversion may use: 0, the cores the process may run on.
  void set_threads(std::uint32_t n) noexcept { threads_ = n; }

 private:
  struct Lcms;
  void indexed(std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t pixels, std::uint32_t parts,
               std::vector<std::uint8_t>* alpha) const;
  void linear_to_srgb(std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t pixels, std::uint32_t parts) const;
  void ink_as_light(std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t pixels, std::uint32_t parts) const;
  void through_lcms(std::vector<std::vector<std::uint8_t>>& planes, std::uint64_t pixels, std::uint32_t parts,
                    std::uint32_t in_bytes) const;
  std::uint16_t mode_;
  std::uint16_t depth_;
  std::uint32_t stored_ = 1;
  std::uint32_t answered_ = 1;
  std::vector<std::uint8_t> palette_;
  std::optional<std::uint16_t> transparent_;
  std::unique_ptr<Lcms> lcms_;  // null: no transform
  std::uint32_t threads_ = 0;
  std::string notice_;
};

}  // namespace platform::psd::detail
