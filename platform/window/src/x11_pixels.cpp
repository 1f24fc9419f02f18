// MIT-SHM presentation on an XCB connection of its own, so that waiting for the server's copy
// neither reads nor reorders the events of SDL's Xlib connection.
#include "platform/x11_pixels.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace platform::window {
namespace {

using platform::gpu::PixelBox;

// Owns a reply that XCB allocated with malloc and frees it at scope end. Null means the request
// failed, so test it before using ->. It must not be copied, as both copies would free the same
// reply.
template <class T>
struct Reply {
  T* p = nullptr;
  ~Reply() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. A null
// error is reported as code 0.
std::string error_text(const char* what, xcb_generic_error_t* e) {
  std::string t = std::string(what) + " (X error " + std::to_string(e ? e->error_code : 0) + ")";
  std::free(e);
  return t;
}

// Holds one image in memory shared with the X server. create() connects, checks the window's
// format and makes the first image; the caller then writes into pixels() and send() has the server
// copy boxes to the same place in the window. The image takes the first w_ * h_ * 4 bytes of a
// mapping of cap_ bytes, with no padding between rows.
class X11Shm final : public platform::gpu::PixelPresenter {
 public:
  static std::expected<std::unique_ptr<X11Shm>, std::string> create(const std::string& display, xcb_window_t window,
                                                                    std::shared_ptr<std::atomic<bool>> whole_owed);
  // The segment and the GC are given back over the connection, so it closes last. This also cleans
  // up an object that create() gave up on halfway, hence the tests.
  ~X11Shm() override {
    release();
    if (gc_) xcb_free_gc(c_, gc_);
    if (c_) xcb_disconnect(c_);
  }

  // A zero side becomes 1, so the image is never empty. On failure the old size and the old memory
  // stay in use.
  std::expected<void, std::string> resize(std::uint32_t w, std::uint32_t h) override {
    w = std::max(w, 1u), h = std::max(h, 1u);
    if (w == w_ && h == h_ && mem_) return {};
    const std::size_t bytes = std::size_t(w) * h * 4;
    // The mapping grows but never shrinks. 1920 x 1080 needs 8,294,400 bytes and gets 8 MiB
    // (8,388,608); any smaller image then reuses it.
    if (bytes > cap_) {
      // Whole mebibytes, so a window that grows a little does not remap at every size.
      const std::size_t mib = std::size_t(1) << 20, cap = (bytes + mib - 1) / mib * mib;
      if (auto r = attach(cap); !r) return r;
    }
    w_ = w, h_ = h;
    // The rows now have another length or lie in new memory, so the earlier content no longer fits
    // and the whole image has to be drawn again.
    whole_owed_->store(true);
    return {};
  }
  std::uint32_t width() const override { return w_; }
  std::uint32_t height() const override { return h_; }
  // The span is stale after a resize() that succeeds: the size changes and the memory may have
  // moved.
  std::span<std::uint8_t> pixels() override { return {mem_, std::size_t(w_) * h_ * 4}; }
  std::size_t stride() const override { return std::size_t(w_) * 4; }
  // Reads and clears in one atomic step, so a request set by another holder of the flag is not
  // lost in between.
  bool take_whole_owed() override { return whole_owed_->exchange(false); }

  std::expected<void, std::string> send(std::span<const PixelBox> boxes) override {
    if (!mem_) return std::unexpected(std::string("no shared image"));
    std::vector<xcb_void_cookie_t> cookies;
    for (PixelBox b : boxes) {
      // Clips a copy of the box to the image. In an image 200 wide, a box from 190 to 260 becomes
      // 190 to 200, 10 pixels wide.
      b.x1 = std::min(b.x1, w_), b.y1 = std::min(b.y1, h_);
      // Drops boxes that are empty or wholly outside, which also keeps the unsigned subtractions
      // below from wrapping.
      if (b.x0 >= b.x1 || b.y0 >= b.y1) continue;
      // The full image size tells the server the row length; source and destination positions are
      // equal. The 0 after the format asks for no completion event, since the round trip below
      // does that job.
      cookies.push_back(xcb_shm_put_image_checked(c_, window_, gc_, std::uint16_t(w_), std::uint16_t(h_),
                                                  std::uint16_t(b.x0), std::uint16_t(b.y0), std::uint16_t(b.x1 - b.x0),
                                                  std::uint16_t(b.y1 - b.y0), std::int16_t(b.x0), std::int16_t(b.y0),
                                                  depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg_, 0));
    }
    if (cookies.empty()) return {};
    // A round trip: once its reply is here, the server has copied every box before it, and
    // the image may be written again.
    Reply<xcb_get_input_focus_reply_t> sync{xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)};
    if (!sync || xcb_connection_has_error(c_)) return std::unexpected(std::string("the X connection broke"));
    // The server has already answered a later request, so these checks find their results without
    // another wait.
    for (auto ck : cookies)
      if (xcb_generic_error_t* e = xcb_request_check(c_, ck)) return std::unexpected(error_text("ShmPutImage", e));
    return {};
  }

 private:
  X11Shm() = default;

  // Builds and attaches the new memory completely before letting go of the old, so that any
  // failure leaves the present image usable.
  std::expected<void, std::string> attach(std::size_t cap) {
    const int fd = memfd_create("quandor-shm", MFD_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string("memfd_create failed"));
    // The file starts with no bytes; touching mapped pages past its end would raise SIGBUS.
    if (ftruncate(fd, off_t(cap)) != 0) {
      close(fd);
      return std::unexpected(std::string("ftruncate failed"));
    }
    void* m = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
      close(fd);
      return std::unexpected(std::string("mmap failed"));
    }
    // A new id, because the old segment is still attached at this point. The 1 in the attach call
    // makes the server's access read-only.
    const xcb_shm_seg_t seg = xcb_generate_id(c_);
    // XCB sends the descriptor and closes it; the mapping keeps the memory.
    if (xcb_generic_error_t* e = xcb_request_check(c_, xcb_shm_attach_fd_checked(c_, seg, fd, 1))) {
      munmap(m, cap);
      return std::unexpected(error_text("ShmAttachFd", e));
    }
    // The check above also yields null when the connection has died, so null alone does not prove
    // that the server took the memory.
    if (xcb_connection_has_error(c_)) {
      munmap(m, cap);
      return std::unexpected(std::string("the X connection broke passing the shared memory"));
    }
    release();
    mem_ = static_cast<std::uint8_t*>(m), cap_ = cap, seg_ = seg;
    return {};
  }
  // Can be called repeatedly, as the fields are reset. munmap needs the old cap_, so the reset
  // comes last.
  void release() {
    if (seg_ && c_) xcb_shm_detach(c_, seg_);
    if (mem_) munmap(mem_, cap_);
    mem_ = nullptr, cap_ = 0, seg_ = 0;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::uint8_t depth_ = 24;
  xcb_shm_seg_t seg_ = 0;
  std::uint8_t* mem_ = nullptr;
  // Bytes mapped, not bytes in use.
  std::size_t cap_ = 0;
  std::uint32_t w_ = 0, h_ = 0;
  std::shared_ptr<std::atomic<bool>> whole_owed_;
};

// The visual of `id` among the screens' depths.
const xcb_visualtype_t* visual_of(const xcb_setup_t* setup, xcb_visualid_t id) {
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == id) return v.data;
  return nullptr;
}

// Each early return destroys p, whose destructor undoes what was set up so far.
std::expected<std::unique_ptr<X11Shm>, std::string> X11Shm::create(const std::string& display, xcb_window_t window,
                                                                   std::shared_ptr<std::atomic<bool>> whole_owed) {
  std::unique_ptr<X11Shm> p(new X11Shm());
  p->window_ = window;
  // The flag is never null after this, so the other methods use it unchecked. It starts true
  // because nothing has been drawn yet.
  p->whole_owed_ = whole_owed ? std::move(whole_owed) : std::make_shared<std::atomic<bool>>(true);
  p->whole_owed_->store(true);
  p->c_ = xcb_connect(display.c_str(), nullptr);
  xcb_connection_t* c = p->c_;
  // xcb_connect returns an object even on failure, and that object still has to be disconnected;
  // the destructor does it.
  if (xcb_connection_has_error(c)) return std::unexpected("no X connection to " + display);
  // XCB keeps this reply in its own cache, so it is not wrapped in Reply and must not be freed.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
  if (!ext || !ext->present) return std::unexpected(std::string("the X server has no MIT-SHM"));
  Reply<xcb_shm_query_version_reply_t> ver{xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)};
  if (!ver || ver->major_version < 1 || (ver->major_version == 1 && ver->minor_version < 2))
    return std::unexpected(std::string("the X server's MIT-SHM takes no file descriptors (before 1.2)"));
  Reply<xcb_get_geometry_reply_t> geo{xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
  Reply<xcb_get_window_attributes_reply_t> at{
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)};
  if (!geo || !at) return std::unexpected(std::string("the window is not there"));
  const xcb_setup_t* setup = xcb_get_setup(c);
  // Depth 24 does not settle the pixel size, while stride() counts on four bytes per pixel.
  bool bpp32 = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == geo->depth) bpp32 = f.data->bits_per_pixel == 32;
  const xcb_visualtype_t* v = visual_of(setup, at->visual);
  // With the low byte first, the masks put blue in byte 0, green in byte 1 and red in byte 2. The
  // test of v must stay ahead of the reads through it.
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || !bpp32 || (geo->depth != 24 && geo->depth != 32) || !v ||
      (v->_class != XCB_VISUAL_CLASS_TRUE_COLOR && v->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) ||
      v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 ||
      v->blue_mask != 0xFF)
    return std::unexpected("the window's pixels are not B, G, R, X (depth " + std::to_string(geo->depth) + ", visual class " +
                           std::to_string(v ? int(v->_class) : -1) + ")");
  p->depth_ = geo->depth;
  p->gc_ = xcb_generate_id(c);
  const std::uint32_t no_exposures = 0;
  if (xcb_generic_error_t* e =
          xcb_request_check(c, xcb_create_gc_checked(c, p->gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures))) {
    // Keeps the destructor from freeing a GC that was not created.
    p->gc_ = 0;
    return std::unexpected(error_text("CreateGC", e));
  }
  // A first image at the window's size proves that the server takes the memory.
  if (auto r = p->resize(geo->width, geo->height); !r) return std::unexpected(r.error());
  return p;
}

}  // namespace

std::expected<std::unique_ptr<platform::gpu::PixelPresenter>, std::string> x11_shm_presenter(
    const std::string& display, std::uint64_t window, std::shared_ptr<std::atomic<bool>> whole_owed) {
  auto p = X11Shm::create(display, xcb_window_t(window), std::move(whole_owed));
  if (!p) return std::unexpected(p.error());
  return std::unique_ptr<platform::gpu::PixelPresenter>(std::move(*p));
}

}  // namespace platform::window
