#pragma once
// Frames being drawn, as images' owners see them: an image its displays hold is changed in
// place only while none is.
namespace platform::scene::detail {

// Held by a rasteriser for the whole of a frame; waits while an image is being changed in place.
class DrawingFrame {
 public:
  DrawingFrame();
  ~DrawingFrame();
  DrawingFrame(const DrawingFrame&) = delete;
  DrawingFrame& operator=(const DrawingFrame&) = delete;
};

}  // namespace platform::scene::detail
