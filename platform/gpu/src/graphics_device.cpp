// The graphics device: instance, adapter choice with a graphics queue, 2D images with their
// views, staging uploads and readback. Every submission is one command buffer and one fence.
#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/gpu_graphics.hpp"
#include "vk.hpp"

namespace platform::gpu {

namespace detail {

struct GraphicsCore {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t family = 0;
  VkPhysicalDeviceMemoryProperties memory{};
  VkCommandPool pool = VK_NULL_HANDLE;
  GraphicsAdapterInfo info;
  std::string label;
  bool dynamic_rendering = false;
  bool surfaces = false;  // made with a window system's extensions and VK_KHR_swapchain
  // The staging buffer of image writes, kept between them: a fresh one faults its pages in on
  // every write (a frame's upload), which on a loaded machine cost more than the copy.
  struct Subida {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkDeviceSize capacidad = 0;
  } subida;
  std::mutex subida_m;
  // The warm-up blit (see `calentar_blit`): what it uses lives as long as the device.
  struct Calentamiento {
    VkImage imagenes[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    VkDeviceMemory memorias[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    bool hecho = false;
  } calentamiento;

  GraphicsCore() = default;
  GraphicsCore(const GraphicsCore&) = delete;
  GraphicsCore& operator=(const GraphicsCore&) = delete;
  ~GraphicsCore() {
    if (device) {
      vkDeviceWaitIdle(device);
      for (int i = 0; i < 2; ++i) {
        if (calentamiento.imagenes[i]) vkDestroyImage(device, calentamiento.imagenes[i], nullptr);
        if (calentamiento.memorias[i]) vkFreeMemory(device, calentamiento.memorias[i], nullptr);
      }
      if (calentamiento.fence) vkDestroyFence(device, calentamiento.fence, nullptr);
      if (calentamiento.cb) vkFreeCommandBuffers(device, pool, 1, &calentamiento.cb);
      if (subida.mapped) vkUnmapMemory(device, subida.memory);
      if (subida.buffer) vkDestroyBuffer(device, subida.buffer, nullptr);
      if (subida.memory) vkFreeMemory(device, subida.memory, nullptr);
      if (pool) vkDestroyCommandPool(device, pool, nullptr);
      vkDestroyDevice(device, nullptr);
    }
    if (instance) {
      keep_drivers_mapped();
      vkDestroyInstance(instance, nullptr);
    }
  }

  std::optional<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const {
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i)
      if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags) return i;
    return std::nullopt;
  }
};

struct ImageObj {
  std::shared_ptr<GraphicsCore> core;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  std::uint32_t width = 0, height = 0;
  TextureFormat format;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  std::uint64_t id = 0;
  ~ImageObj() {
    if (view) vkDestroyImageView(core->device, view, nullptr);
    if (image) vkDestroyImage(core->device, image, nullptr);
    if (memory) vkFreeMemory(core->device, memory, nullptr);
  }
};

}  // namespace detail

namespace {

using detail::api_error;

VkFormat vk_format(TextureFormat f) {
  using K = TextureFormat::Kind;
  switch (f.kind) {
    case K::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case K::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
    case K::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case K::Bgra8UnormSrgb: return VK_FORMAT_B8G8R8A8_SRGB;
    case K::Rgb10a2Unorm: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case K::Rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case K::R8Unorm: return VK_FORMAT_R8_UNORM;
    case K::Other: return VkFormat(f.vk_format);
  }
  return VK_FORMAT_UNDEFINED;
}

std::uint32_t graphics_family(VkPhysicalDevice pd) {
  std::uint32_t n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, nullptr);
  std::vector<VkQueueFamilyProperties> fams(n);
  vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, fams.data());
  for (std::uint32_t i = 0; i < n; ++i)
    if ((fams[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && fams[i].queueCount > 0) return i;
  return UINT32_MAX;
}

std::atomic<std::uint64_t> next_image_id{1};

void barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
  VkImageMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &b);
}

// A host-visible buffer that lives for one submission.
struct Staging {
  detail::GraphicsCore* core;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  ~Staging() {
    if (mapped) vkUnmapMemory(core->device, memory);
    if (buffer) vkDestroyBuffer(core->device, buffer, nullptr);
    if (memory) vkFreeMemory(core->device, memory, nullptr);
  }
};

std::expected<void, Error> make_staging(detail::GraphicsCore& core, VkDeviceSize size, Staging& s) {
  VkBufferCreateInfo bi{};
  bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bi.size = std::max<VkDeviceSize>(size, 4);
  bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (VkResult r = vkCreateBuffer(core.device, &bi, nullptr, &s.buffer); r != VK_SUCCESS)
    return std::unexpected(api_error("vkCreateBuffer", r));
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(core.device, s.buffer, &req);
  const auto type = core.memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!type) return std::unexpected(Error{Error::Kind::Api, "no host-visible memory"});
  VkMemoryAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = *type;
  if (VkResult r = vkAllocateMemory(core.device, &ai, nullptr, &s.memory); r != VK_SUCCESS)
    return std::unexpected(api_error("vkAllocateMemory", r));
  if (VkResult r = vkBindBufferMemory(core.device, s.buffer, s.memory, 0); r != VK_SUCCESS)
    return std::unexpected(api_error("vkBindBufferMemory", r));
  if (VkResult r = vkMapMemory(core.device, s.memory, 0, VK_WHOLE_SIZE, 0, &s.mapped); r != VK_SUCCESS) {
    s.mapped = nullptr;
    return std::unexpected(api_error("vkMapMemory", r));
  }
  return {};
}

// Writes larger than this get a staging buffer of their own, dropped after them.
constexpr VkDeviceSize kSubidaGuardada = VkDeviceSize(16) << 20;

// The kept staging buffer, grown to hold `size` bytes; the caller holds `core.subida_m`.
std::expected<void, Error> subida_para(detail::GraphicsCore& core, VkDeviceSize size) {
  auto& k = core.subida;
  if (k.buffer && k.capacidad >= size) return {};
  // Whole mebibytes, so a window that grows a little does not make one at every size.
  const VkDeviceSize mib = VkDeviceSize(1) << 20;
  const VkDeviceSize cap = std::min(kSubidaGuardada, (size + mib - 1) / mib * mib);
  Staging nuevo{&core};
  if (auto r = make_staging(core, cap, nuevo); !r) return r;
  if (k.mapped) vkUnmapMemory(core.device, k.memory);
  if (k.buffer) vkDestroyBuffer(core.device, k.buffer, nullptr);
  if (k.memory) vkFreeMemory(core.device, k.memory, nullptr);
  k.buffer = std::exchange(nuevo.buffer, VK_NULL_HANDLE);
  k.memory = std::exchange(nuevo.memory, VK_NULL_HANDLE);
  k.mapped = std::exchange(nuevo.mapped, nullptr);
  k.capacidad = cap;
  return {};
}

// A staging buffer for `size` bytes: the kept one, locked in `lock`, when it is small enough,
// else one of its own in `st`. Its user waits for its copy before the lock goes.
struct Intermedio {
  VkBuffer buffer = VK_NULL_HANDLE;
  void* mapped = nullptr;
};
std::expected<Intermedio, Error> intermedio(detail::GraphicsCore& core, VkDeviceSize size,
                                            std::unique_lock<std::mutex>& lock, Staging& st) {
  if (size <= kSubidaGuardada) {
    lock.lock();
    if (auto r = subida_para(core, size); !r) return std::unexpected(r.error());
    return Intermedio{core.subida.buffer, core.subida.mapped};
  }
  if (auto r = make_staging(core, size, st); !r) return std::unexpected(r.error());
  return Intermedio{st.buffer, st.mapped};
}

// Records with `f` into a fresh command buffer, submits it and waits for its fence.
template <class F>
std::expected<void, Error> one_shot(detail::GraphicsCore& core, F&& f) {
  VkCommandBufferAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  ai.commandPool = core.pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  if (VkResult r = vkAllocateCommandBuffers(core.device, &ai, &cb); r != VK_SUCCESS)
    return std::unexpected(api_error("vkAllocateCommandBuffers", r));
  struct Free {
    detail::GraphicsCore& core;
    VkCommandBuffer cb;
    VkFence fence = VK_NULL_HANDLE;
    ~Free() {
      if (fence) vkDestroyFence(core.device, fence, nullptr);
      vkFreeCommandBuffers(core.device, core.pool, 1, &cb);
    }
  } guard{core, cb};
  VkCommandBufferBeginInfo bi{};
  bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cb, &bi);
  f(cb);
  if (VkResult r = vkEndCommandBuffer(cb); r != VK_SUCCESS) return std::unexpected(api_error("vkEndCommandBuffer", r));
  VkFenceCreateInfo fi{};
  fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (VkResult r = vkCreateFence(core.device, &fi, nullptr, &guard.fence); r != VK_SUCCESS)
    return std::unexpected(api_error("vkCreateFence", r));
  VkSubmitInfo si{};
  si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  if (VkResult r = vkQueueSubmit(core.queue, 1, &si, guard.fence); r != VK_SUCCESS)
    return std::unexpected(api_error("vkQueueSubmit", r));
  if (VkResult r = vkWaitForFences(core.device, 1, &guard.fence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS)
    return std::unexpected(api_error("vkWaitForFences", r));
  return {};
}

}  // namespace

std::uint32_t bytes_per_pixel(TextureFormat f) noexcept {
  using K = TextureFormat::Kind;
  switch (f.kind) {
    case K::Rgba8Unorm: case K::Rgba8UnormSrgb: case K::Bgra8Unorm: case K::Bgra8UnormSrgb: case K::Rgb10a2Unorm:
      return 4;
    case K::Rgba16Float: return 8;
    case K::R8Unorm: return 1;
    case K::Other: return 0;
  }
  return 0;
}

std::uint32_t Image::width() const noexcept { return obj_ ? obj_->width : 0; }
std::uint32_t Image::height() const noexcept { return obj_ ? obj_->height : 0; }
TextureFormat Image::format() const noexcept { return obj_ ? obj_->format : TextureFormat{}; }
std::uint64_t Image::id() const noexcept { return obj_ ? obj_->id : 0; }

std::expected<GraphicsDevice, Error> GraphicsDevice::create(const GraphicsOptions& options) {
  // Only Vulkan has a driver on this platform.
  if (!options.backends.contains(Backends::Vulkan)) return std::unexpected(Error{Error::Kind::NoAdapter, {}});
  auto core = std::make_shared<detail::GraphicsCore>();
  core->label = options.label;
  std::vector<const char*> exts;
  for (const auto& e : options.instance_extensions) exts.push_back(e.c_str());
  const auto instance = detail::create_instance(options.label, exts);
  if (!instance) return std::unexpected(Error{Error::Kind::NoAdapter, {}});
  core->instance = *instance;
  core->surfaces = !options.instance_extensions.empty();
  auto found = detail::physical_devices(core->instance);
  if (!found) return std::unexpected(Error{Error::Kind::NoAdapter, {}});
  const auto& devices = found->devices;
  const auto& props = found->properties;
  std::vector<GraphicsCandidate> candidates;
  for (std::size_t i = 0; i < devices.size(); ++i)
    candidates.push_back({detail::type_of(props[i].deviceType), graphics_family(devices[i]) != UINT32_MAX, false});
  const int chosen = choose_graphics_adapter(candidates, options.power, false);
  if (chosen < 0) return std::unexpected(Error{Error::Kind::NoAdapter, {}});
  const auto& p = props[std::size_t(chosen)];
  core->physical = devices[std::size_t(chosen)];
  core->family = graphics_family(core->physical);
  vkGetPhysicalDeviceMemoryProperties(core->physical, &core->memory);
  core->info.name = p.deviceName;
  core->info.type = candidates[std::size_t(chosen)].type;
  core->info.max_texture_1d = p.limits.maxImageDimension1D;
  core->info.max_texture_2d = p.limits.maxImageDimension2D;
  core->info.max_texture_3d = p.limits.maxImageDimension3D;

  // Passes draw with dynamic rendering (core in Vulkan 1.3).
  VkPhysicalDeviceVulkan13Features supported{};
  supported.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  if (p.apiVersion >= VK_API_VERSION_1_3 && detail::api_version() >= VK_API_VERSION_1_3) {
    VkPhysicalDeviceFeatures2 f2{};
    f2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    f2.pNext = &supported;
    vkGetPhysicalDeviceFeatures2(core->physical, &f2);
  }
  core->dynamic_rendering = supported.dynamicRendering == VK_TRUE;
  VkPhysicalDeviceVulkan13Features enable{};
  enable.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  enable.dynamicRendering = VK_TRUE;

  const float priority = 1;
  VkDeviceQueueCreateInfo qci{};
  qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  qci.queueFamilyIndex = core->family;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  VkDeviceCreateInfo dci{};
  dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  if (core->dynamic_rendering) dci.pNext = &enable;
  const char* swapchain_ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  if (core->surfaces) {
    dci.enabledExtensionCount = 1;
    dci.ppEnabledExtensionNames = &swapchain_ext;
  }
  if (VkResult r = vkCreateDevice(core->physical, &dci, nullptr, &core->device); r != VK_SUCCESS) {
    core->device = VK_NULL_HANDLE;
    return std::unexpected(Error{Error::Kind::DeviceRequest, std::string(detail::result_name(r))});
  }
  vkGetDeviceQueue(core->device, core->family, 0, &core->queue);
  VkCommandPoolCreateInfo pci{};
  pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = core->family;
  if (VkResult r = vkCreateCommandPool(core->device, &pci, nullptr, &core->pool); r != VK_SUCCESS) {
    core->pool = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateCommandPool", r));
  }
  GraphicsDevice d;
  d.core_ = std::move(core);
  return d;
}

const GraphicsAdapterInfo& GraphicsDevice::adapter() const noexcept { return core_->info; }

std::expected<Image, Error> GraphicsDevice::create_image(std::uint32_t width, std::uint32_t height, TextureFormat format,
                                                         std::uint32_t usage, std::string_view) {
  auto& core = *core_;
  if (width == 0 || height == 0 || width > core.info.max_texture_2d || height > core.info.max_texture_2d ||
      bytes_per_pixel(format) == 0)
    return std::unexpected(Error{Error::Kind::Api, "image size or format not supported"});
  auto obj = std::make_shared<detail::ImageObj>();
  obj->core = core_;
  obj->width = width, obj->height = height, obj->format = format;
  obj->id = next_image_id.fetch_add(1, std::memory_order_relaxed);
  VkImageCreateInfo ii{};
  ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  ii.imageType = VK_IMAGE_TYPE_2D;
  ii.format = vk_format(format);
  ii.extent = {width, height, 1};
  ii.mipLevels = 1;
  ii.arrayLayers = 1;
  ii.samples = VK_SAMPLE_COUNT_1_BIT;
  ii.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Copies in and out are always allowed: uploads and readback go through them.
  ii.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (usage & kImageSampled) ii.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (usage & kImageStorage) ii.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (usage & kImageRender) ii.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (VkResult r = vkCreateImage(core.device, &ii, nullptr, &obj->image); r != VK_SUCCESS) {
    obj->image = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateImage", r));
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(core.device, obj->image, &req);
  const auto type = core.memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)
                        .or_else([&] { return core.memory_type(req.memoryTypeBits, 0); });
  if (!type) return std::unexpected(Error{Error::Kind::Api, "no memory type for the image"});
  VkMemoryAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = *type;
  if (VkResult r = vkAllocateMemory(core.device, &ai, nullptr, &obj->memory); r != VK_SUCCESS) {
    obj->memory = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkAllocateMemory", r));
  }
  if (VkResult r = vkBindImageMemory(core.device, obj->image, obj->memory, 0); r != VK_SUCCESS)
    return std::unexpected(api_error("vkBindImageMemory", r));
  VkImageViewCreateInfo vi{};
  vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  vi.image = obj->image;
  vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vi.format = ii.format;
  vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (VkResult r = vkCreateImageView(core.device, &vi, nullptr, &obj->view); r != VK_SUCCESS) {
    obj->view = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateImageView", r));
  }
  // Into the resting layout, contents zeroed so that a first readback is defined.
  auto* img = obj.get();
  auto r = one_shot(core, [&](VkCommandBuffer cb) {
    barrier(cb, img->image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, img->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
    barrier(cb, img->image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
  });
  if (!r) return std::unexpected(r.error());
  obj->layout = VK_IMAGE_LAYOUT_GENERAL;
  Image out;
  out.obj_ = std::move(obj);
  return out;
}

std::expected<void, Error> GraphicsDevice::write_image(const Image& image, std::uint32_t x, std::uint32_t y,
                                                       std::uint32_t w, std::uint32_t h,
                                                       std::span<const std::uint8_t> bytes, std::size_t bytes_per_row) {
  if (!image) return std::unexpected(Error{Error::Kind::Api, "no image"});
  auto& obj = *image.obj_;
  const std::size_t bpp = bytes_per_pixel(obj.format);
  if (w == 0 || h == 0) return {};
  if (x >= obj.width || y >= obj.height || w > obj.width - x || h > obj.height - y)
    return std::unexpected(Error{Error::Kind::Api, "region outside the image"});
  const std::size_t row = std::size_t(w) * bpp;
  if (bytes_per_row < row || bytes.size() < bytes_per_row * (h - 1) + row)
    return std::unexpected(Error{Error::Kind::Api, "source shorter than the region"});
  auto& core = *core_;
  const VkDeviceSize size = VkDeviceSize(row) * h;
  // The write waits for its copy, so the kept buffer is free again when it returns.
  std::unique_lock<std::mutex> lock(core.subida_m, std::defer_lock);
  Staging st{&core};
  auto in = intermedio(core, size, lock, st);
  if (!in) return std::unexpected(in.error());
  const VkBuffer buffer = in->buffer;
  void* const mapped = in->mapped;
  for (std::uint32_t r = 0; r < h; ++r)
    std::memcpy(static_cast<std::uint8_t*>(mapped) + std::size_t(r) * row, bytes.data() + std::size_t(r) * bytes_per_row,
                row);
  return one_shot(core, [&](VkCommandBuffer cb) {
    barrier(cb, obj.image, obj.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageOffset = {std::int32_t(x), std::int32_t(y), 0};
    c.imageExtent = {w, h, 1};
    vkCmdCopyBufferToImage(cb, buffer, obj.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
    barrier(cb, obj.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
  });
}

std::expected<std::vector<std::uint8_t>, Error> GraphicsDevice::read_image(const Image& image) {
  if (!image) return std::unexpected(Error{Error::Kind::Api, "no image"});
  auto& obj = *image.obj_;
  auto& core = *core_;
  const std::size_t size = std::size_t(obj.width) * obj.height * bytes_per_pixel(obj.format);
  Staging st{&core};
  if (auto r = make_staging(core, size, st); !r) return std::unexpected(r.error());
  auto r = one_shot(core, [&](VkCommandBuffer cb) {
    barrier(cb, obj.image, obj.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageExtent = {obj.width, obj.height, 1};
    vkCmdCopyImageToBuffer(cb, obj.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, st.buffer, 1, &c);
    barrier(cb, obj.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
  });
  if (!r) return std::unexpected(r.error());
  const auto* p = static_cast<const std::uint8_t*>(st.mapped);
  return std::vector<std::uint8_t>(p, p + size);
}

std::expected<void, Error> GraphicsDevice::read_image_rows(const Image& image, std::uint32_t y0, std::uint32_t y1,
                                                           std::span<std::uint8_t> dst, std::size_t dst_stride) {
  if (!image) return std::unexpected(Error{Error::Kind::Api, "no image"});
  auto& obj = *image.obj_;
  if (y0 >= y1) return {};
  if (y1 > obj.height) return std::unexpected(Error{Error::Kind::Api, "rows outside the image"});
  const std::size_t row = std::size_t(obj.width) * bytes_per_pixel(obj.format), h = y1 - y0;
  if (dst_stride < row || dst.size() < dst_stride * (h - 1) + row)
    return std::unexpected(Error{Error::Kind::Api, "destination shorter than the rows"});
  auto& core = *core_;
  const VkDeviceSize size = VkDeviceSize(row) * h;
  // The kept buffer of the writes serves: both wait for their copy before they return.
  std::unique_lock<std::mutex> lock(core.subida_m, std::defer_lock);
  Staging st{&core};
  auto in = intermedio(core, size, lock, st);
  if (!in) return std::unexpected(in.error());
  const VkBuffer buffer = in->buffer;
  const void* const mapped = in->mapped;
  auto r = one_shot(core, [&](VkCommandBuffer cb) {
    barrier(cb, obj.image, obj.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageOffset = {0, std::int32_t(y0), 0};
    c.imageExtent = {obj.width, std::uint32_t(h), 1};
    vkCmdCopyImageToBuffer(cb, obj.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &c);
    barrier(cb, obj.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
  });
  if (!r) return r;
  for (std::size_t i = 0; i < h; ++i)
    std::memcpy(dst.data() + i * dst_stride, static_cast<const std::uint8_t*>(mapped) + i * row, row);
  return {};
}

// ---- samplers, pass pipelines and the graphics encoder ----

namespace detail {

struct SamplerObj {
  std::shared_ptr<GraphicsCore> core;
  VkSampler sampler = VK_NULL_HANDLE;
  ~SamplerObj() {
    if (sampler) vkDestroySampler(core->device, sampler, nullptr);
  }
};

struct PassPipelineObj {
  std::shared_ptr<GraphicsCore> core;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  ~PassPipelineObj() {
    if (pipeline) vkDestroyPipeline(core->device, pipeline, nullptr);
    if (layout) vkDestroyPipelineLayout(core->device, layout, nullptr);
    if (set_layout) vkDestroyDescriptorSetLayout(core->device, set_layout, nullptr);
  }
};

struct GraphicsEncoderObj {
  std::shared_ptr<GraphicsCore> core;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<void>> kept;  // what the recorded passes refer to
  std::vector<VkDescriptorPool> pools;
  std::vector<std::unique_ptr<Staging>> uniforms;
  std::uint32_t passes = 0;
  bool open = true;
  ~GraphicsEncoderObj() {
    for (VkDescriptorPool p : pools) vkDestroyDescriptorPool(core->device, p, nullptr);
    uniforms.clear();
    if (cb) vkFreeCommandBuffers(core->device, core->pool, 1, &cb);
  }
};

}  // namespace detail

namespace {

std::expected<VkShaderModule, Error> shader(VkDevice dev, std::span<const std::uint8_t> spirv) {
  if (spirv.empty() || spirv.size() % 4 != 0) return std::unexpected(Error{Error::Kind::Api, "SPIR-V is not whole words"});
  std::vector<std::uint32_t> words(spirv.size() / 4);
  std::memcpy(words.data(), spirv.data(), spirv.size());
  VkShaderModuleCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  ci.codeSize = spirv.size();
  ci.pCode = words.data();
  VkShaderModule m = VK_NULL_HANDLE;
  if (VkResult r = vkCreateShaderModule(dev, &ci, nullptr, &m); r != VK_SUCCESS)
    return std::unexpected(api_error("vkCreateShaderModule", r));
  return m;
}

}  // namespace

std::expected<Sampler, Error> GraphicsDevice::create_sampler(Filter filter, std::string_view) {
  auto obj = std::make_shared<detail::SamplerObj>();
  obj->core = core_;
  VkSamplerCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  ci.magFilter = ci.minFilter = filter == Filter::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  ci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  ci.addressModeU = ci.addressModeV = ci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  ci.minLod = 0;
  ci.maxLod = 32;
  if (VkResult r = vkCreateSampler(core_->device, &ci, nullptr, &obj->sampler); r != VK_SUCCESS) {
    obj->sampler = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateSampler", r));
  }
  Sampler s;
  s.obj_ = std::move(obj);
  return s;
}

namespace detail {

struct TextureLayoutObj {
  std::shared_ptr<GraphicsCore> core;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  ~TextureLayoutObj() {
    if (layout) vkDestroyDescriptorSetLayout(core->device, layout, nullptr);
  }
};

struct TextureBindGroupObj {
  std::shared_ptr<GraphicsCore> core;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::string label;
  TextureLayout layout;
  Image image;
  Sampler sampler;
  ~TextureBindGroupObj() {
    if (pool) vkDestroyDescriptorPool(core->device, pool, nullptr);
  }
};

}  // namespace detail

std::expected<TextureLayout, Error> GraphicsDevice::create_texture_layout(std::string_view) {
  auto obj = std::make_shared<detail::TextureLayoutObj>();
  obj->core = core_;
  const VkDescriptorSetLayoutBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
  VkDescriptorSetLayoutCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  ci.bindingCount = 2;
  ci.pBindings = bindings;
  if (VkResult r = vkCreateDescriptorSetLayout(core_->device, &ci, nullptr, &obj->layout); r != VK_SUCCESS) {
    obj->layout = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateDescriptorSetLayout", r));
  }
  TextureLayout l;
  l.obj_ = std::move(obj);
  return l;
}

std::expected<TextureBindGroup, Error> GraphicsDevice::create_bind_group(const TextureLayout& layout, const Image& image,
                                                                  const Sampler& sampler, std::string_view label) {
  if (!layout || !image || !sampler)
    return std::unexpected(Error{Error::Kind::Api, "a bind group needs a layout, an image and a sampler"});
  if (layout.obj_->core != core_ || image.obj_->core != core_ || sampler.obj_->core != core_)
    return std::unexpected(Error{Error::Kind::Api, "the layout, image and sampler must come from this device"});
  auto obj = std::make_shared<detail::TextureBindGroupObj>();
  obj->core = core_;
  obj->label = std::string(label);
  obj->layout = layout;
  obj->image = image;
  obj->sampler = sampler;
  const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1}, {VK_DESCRIPTOR_TYPE_SAMPLER, 1}};
  VkDescriptorPoolCreateInfo pci{};
  pci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pci.maxSets = 1;
  pci.poolSizeCount = 2;
  pci.pPoolSizes = sizes;
  if (VkResult r = vkCreateDescriptorPool(core_->device, &pci, nullptr, &obj->pool); r != VK_SUCCESS) {
    obj->pool = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateDescriptorPool", r));
  }
  VkDescriptorSetAllocateInfo dai{};
  dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  dai.descriptorPool = obj->pool;
  dai.descriptorSetCount = 1;
  dai.pSetLayouts = &layout.obj_->layout;
  if (VkResult r = vkAllocateDescriptorSets(core_->device, &dai, &obj->set); r != VK_SUCCESS)
    return std::unexpected(api_error("vkAllocateDescriptorSets", r));
  // Images rest in the general layout between commands.
  const VkDescriptorImageInfo img{VK_NULL_HANDLE, image.obj_->view, VK_IMAGE_LAYOUT_GENERAL};
  const VkDescriptorImageInfo smp{sampler.obj_->sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
  VkWriteDescriptorSet w[2]{};
  for (int i = 0; i < 2; ++i) {
    w[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w[i].dstSet = obj->set;
    w[i].dstBinding = std::uint32_t(i);
    w[i].descriptorCount = 1;
  }
  w[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, w[0].pImageInfo = &img;
  w[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER, w[1].pImageInfo = &smp;
  vkUpdateDescriptorSets(core_->device, 2, w, 0, nullptr);
  TextureBindGroup g;
  g.obj_ = std::move(obj);
  return g;
}

const std::string& TextureBindGroup::label() const noexcept { return obj_->label; }
const TextureLayout& TextureBindGroup::layout() const noexcept { return obj_->layout; }
const Image& TextureBindGroup::image() const noexcept { return obj_->image; }
const Sampler& TextureBindGroup::sampler() const noexcept { return obj_->sampler; }

namespace {

// The pass's bindings (its texture, its sampler and its uniforms) and the pipeline layout over
// them; a handle that failed is left null.
std::optional<Error> create_pass_layouts(VkDevice device, bool uniform_in_vertex, detail::PassPipelineObj& obj) {
  const VkDescriptorSetLayoutBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
       VkShaderStageFlags(uniform_in_vertex ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT), nullptr}};
  VkDescriptorSetLayoutCreateInfo sli{};
  sli.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  sli.bindingCount = 3;
  sli.pBindings = bindings;
  if (VkResult r = vkCreateDescriptorSetLayout(device, &sli, nullptr, &obj.set_layout); r != VK_SUCCESS) {
    obj.set_layout = VK_NULL_HANDLE;
    return api_error("vkCreateDescriptorSetLayout", r);
  }
  VkPipelineLayoutCreateInfo pli{};
  pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  pli.setLayoutCount = 1;
  pli.pSetLayouts = &obj.set_layout;
  if (VkResult r = vkCreatePipelineLayout(device, &pli, nullptr, &obj.layout); r != VK_SUCCESS) {
    obj.layout = VK_NULL_HANDLE;
    return api_error("vkCreatePipelineLayout", r);
  }
  return std::nullopt;
}

VkPipelineColorBlendAttachmentState blend_attachment(Blend blend) {
  VkPipelineColorBlendAttachmentState att{};
  att.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  if (blend != Blend::Replace) {
    att.blendEnable = VK_TRUE;
    att.srcColorBlendFactor = blend == Blend::StraightOver ? VK_BLEND_FACTOR_SRC_ALPHA : VK_BLEND_FACTOR_ONE;
    att.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    att.colorBlendOp = VK_BLEND_OP_ADD;
    att.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    att.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    att.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  return att;
}

// A full-screen pass's pipeline: triangles without vertex input, one RGBA8 attachment blended
// as `att` says, the viewport and scissor set when drawing.
VkResult create_pass_graphics(VkDevice device, VkPipelineLayout layout, VkShaderModule vs, VkShaderModule fs,
                              const VkPipelineColorBlendAttachmentState& att, VkPipeline* pipeline) {
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vs;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fs;
  stages[1].pName = "main";
  VkPipelineVertexInputStateCreateInfo vin{};
  vin.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  VkPipelineInputAssemblyStateCreateInfo ia{};
  ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo vp{};
  vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  vp.viewportCount = vp.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo rs{};
  rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rs.lineWidth = 1;
  VkPipelineMultisampleStateCreateInfo ms{};
  ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendStateCreateInfo cb{};
  cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  cb.attachmentCount = 1;
  cb.pAttachments = &att;
  const VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo ds{};
  ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  ds.dynamicStateCount = 2;
  ds.pDynamicStates = dyn;
  const VkFormat color = VK_FORMAT_R8G8B8A8_UNORM;
  VkPipelineRenderingCreateInfo ri{};
  ri.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachmentFormats = &color;
  VkGraphicsPipelineCreateInfo gi{};
  gi.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  gi.pNext = &ri;
  gi.stageCount = 2;
  gi.pStages = stages;
  gi.pVertexInputState = &vin;
  gi.pInputAssemblyState = &ia;
  gi.pViewportState = &vp;
  gi.pRasterizationState = &rs;
  gi.pMultisampleState = &ms;
  gi.pColorBlendState = &cb;
  gi.pDynamicState = &ds;
  gi.layout = layout;
  return vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &gi, nullptr, pipeline);
}

}  // namespace

std::expected<PassPipeline, Error> GraphicsDevice::create_pass_pipeline(const PassPipelineDesc& desc) {
  auto& core = *core_;
  if (!core.dynamic_rendering) return std::unexpected(Error{Error::Kind::Api, "the device has no dynamic rendering"});
  auto obj = std::make_shared<detail::PassPipelineObj>();
  obj->core = core_;
  if (auto e = create_pass_layouts(core.device, desc.uniform_in_vertex, *obj)) return std::unexpected(std::move(*e));
  auto vs = shader(core.device, desc.vertex);
  if (!vs) return std::unexpected(vs.error());
  auto fs = shader(core.device, desc.fragment);
  if (!fs) {
    vkDestroyShaderModule(core.device, *vs, nullptr);
    return std::unexpected(fs.error());
  }
  const VkResult r = create_pass_graphics(core.device, obj->layout, *vs, *fs, blend_attachment(desc.blend), &obj->pipeline);
  vkDestroyShaderModule(core.device, *vs, nullptr);
  vkDestroyShaderModule(core.device, *fs, nullptr);
  if (r != VK_SUCCESS) {
    obj->pipeline = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateGraphicsPipelines", r));
  }
  PassPipeline p;
  p.obj_ = std::move(obj);
  return p;
}

std::expected<GraphicsEncoder, Error> GraphicsDevice::create_encoder(std::string_view) {
  auto obj = std::make_shared<detail::GraphicsEncoderObj>();
  obj->core = core_;
  VkCommandBufferAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  ai.commandPool = core_->pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  if (VkResult r = vkAllocateCommandBuffers(core_->device, &ai, &obj->cb); r != VK_SUCCESS) {
    obj->cb = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkAllocateCommandBuffers", r));
  }
  VkCommandBufferBeginInfo bi{};
  bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(obj->cb, &bi);
  GraphicsEncoder e;
  e.obj_ = std::move(obj);
  return e;
}

std::uint32_t GraphicsEncoder::passes() const noexcept { return obj_ ? obj_->passes : 0; }

namespace {

// The pass's descriptor set, from a pool of its own (kept in `pools` until the encoder is done):
// the source image, the sampler and the uniform buffer.
std::expected<VkDescriptorSet, Error> pass_descriptor_set(VkDevice device, std::vector<VkDescriptorPool>& pools,
                                                          VkDescriptorSetLayout layout, VkImageView source,
                                                          VkSampler sampler, VkBuffer uniforms) {
  const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1}, {VK_DESCRIPTOR_TYPE_SAMPLER, 1},
                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}};
  VkDescriptorPoolCreateInfo pci{};
  pci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pci.maxSets = 1;
  pci.poolSizeCount = 3;
  pci.pPoolSizes = sizes;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (VkResult r = vkCreateDescriptorPool(device, &pci, nullptr, &pool); r != VK_SUCCESS)
    return std::unexpected(api_error("vkCreateDescriptorPool", r));
  pools.push_back(pool);
  VkDescriptorSetAllocateInfo dai{};
  dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  dai.descriptorPool = pool;
  dai.descriptorSetCount = 1;
  dai.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (VkResult r = vkAllocateDescriptorSets(device, &dai, &set); r != VK_SUCCESS)
    return std::unexpected(api_error("vkAllocateDescriptorSets", r));
  const VkDescriptorImageInfo img{VK_NULL_HANDLE, source, VK_IMAGE_LAYOUT_GENERAL};
  const VkDescriptorImageInfo smp{sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
  const VkDescriptorBufferInfo buf{uniforms, 0, VK_WHOLE_SIZE};
  VkWriteDescriptorSet w[3]{};
  for (int i = 0; i < 3; ++i) {
    w[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w[i].dstSet = set;
    w[i].dstBinding = std::uint32_t(i);
    w[i].descriptorCount = 1;
  }
  w[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, w[0].pImageInfo = &img;
  w[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER, w[1].pImageInfo = &smp;
  w[2].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, w[2].pBufferInfo = &buf;
  vkUpdateDescriptorSets(device, 3, w, 0, nullptr);
  return set;
}

// The pass recorded: after whatever came before (uploads, earlier passes), rendering into the
// target's view over its whole size, cut to the pass's scissor when it has one.
void record_pass(VkCommandBuffer cb, VkImageView target, std::uint32_t width, std::uint32_t height,
                 VkPipeline pipeline, VkPipelineLayout layout, VkDescriptorSet set,
                 const std::optional<Scissor>& scissor, std::uint32_t vertices) {
  VkMemoryBarrier mb{};
  mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0, nullptr,
                       0, nullptr);
  VkRenderingAttachmentInfo color{};
  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  color.imageView = target;
  color.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
  color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo ri{};
  ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  ri.renderArea = {{0, 0}, {width, height}};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &color;
  vkCmdBeginRendering(cb, &ri);
  const VkViewport viewport{0, 0, float(width), float(height), 0, 1};
  vkCmdSetViewport(cb, 0, 1, &viewport);
  VkRect2D sc{{0, 0}, {width, height}};
  if (scissor) {
    const auto& s = *scissor;
    const std::uint32_t x = std::min(s.x, width), y = std::min(s.y, height);
    sc = {{std::int32_t(x), std::int32_t(y)}, {std::min(s.w, width - x), std::min(s.h, height - y)}};
  }
  vkCmdSetScissor(cb, 0, 1, &sc);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
  vkCmdDraw(cb, vertices, 1, 0, 0);
  vkCmdEndRendering(cb);
}

}  // namespace

std::expected<void, Error> GraphicsEncoder::draw(const Pass& pass) {
  if (!obj_ || !obj_->open) return std::unexpected(Error{Error::Kind::Api, "the encoder is finished"});
  if (!pass.pipeline || !pass.pipeline->obj_ || !pass.target || !*pass.target || !pass.source || !*pass.source ||
      !pass.sampler || !pass.sampler->obj_)
    return std::unexpected(Error{Error::Kind::Api, "a pass needs a pipeline, a target, a source and a sampler"});
  auto& e = *obj_;
  auto& core = *e.core;
  const auto& pipe = *pass.pipeline->obj_;
  auto& target = *pass.target->obj_;
  auto& source = *pass.source->obj_;
  // Its own uniform buffer, so passes recorded together keep their own records.
  auto ubo = std::make_unique<Staging>(Staging{&core});
  if (auto r = make_staging(core, std::max<std::size_t>(pass.uniforms.size(), 16), *ubo); !r) return r;
  std::memset(ubo->mapped, 0, std::max<std::size_t>(pass.uniforms.size(), 16));
  if (!pass.uniforms.empty()) std::memcpy(ubo->mapped, pass.uniforms.data(), pass.uniforms.size());
  const auto set = pass_descriptor_set(core.device, e.pools, pipe.set_layout, source.view,
                                       pass.sampler->obj_->sampler, ubo->buffer);
  if (!set) return std::unexpected(set.error());
  record_pass(e.cb, target.view, target.width, target.height, pipe.pipeline, pipe.layout, *set, pass.scissor,
              pass.vertices);
  e.uniforms.push_back(std::move(ubo));
  e.kept.push_back(pass.pipeline->obj_);
  e.kept.push_back(pass.sampler->obj_);
  e.kept.push_back(pass.target->obj_);
  e.kept.push_back(pass.source->obj_);
  ++e.passes;
  return {};
}

std::expected<void, Error> GraphicsDevice::submit_and_wait(GraphicsEncoder&& encoder) {
  auto obj = std::move(encoder.obj_);
  if (!obj || !obj->open) return std::unexpected(Error{Error::Kind::Api, "the encoder is finished"});
  obj->open = false;
  auto& core = *core_;
  VkMemoryBarrier mb{};
  mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(obj->cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0,
                       nullptr, 0, nullptr);
  if (VkResult r = vkEndCommandBuffer(obj->cb); r != VK_SUCCESS) return std::unexpected(api_error("vkEndCommandBuffer", r));
  VkFenceCreateInfo fi{};
  fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  VkFence fence = VK_NULL_HANDLE;
  if (VkResult r = vkCreateFence(core.device, &fi, nullptr, &fence); r != VK_SUCCESS)
    return std::unexpected(api_error("vkCreateFence", r));
  VkSubmitInfo si{};
  si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &obj->cb;
  VkResult r = vkQueueSubmit(core.queue, 1, &si, fence);
  if (r == VK_SUCCESS) r = vkWaitForFences(core.device, 1, &fence, VK_TRUE, UINT64_MAX);
  vkDestroyFence(core.device, fence, nullptr);
  if (r != VK_SUCCESS) return std::unexpected(api_error("vkQueueSubmit", r));
  return {};
}

// ---- window targets: surface and swapchain ----

namespace detail {

struct WindowTargetObj {
  std::shared_ptr<GraphicsCore> core;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  std::vector<VkImage> images;
  SwapchainConfig config;
  VkFence fence = VK_NULL_HANDLE;
  std::uint64_t serial = 0;  // counts the swapchains made: a new one holds no pictures yet

  void destroy_swapchain() {
    if (swapchain) {
      vkDeviceWaitIdle(core->device);
      vkDestroySwapchainKHR(core->device, swapchain, nullptr);
    }
    swapchain = VK_NULL_HANDLE;
    images.clear();
  }
  void destroy_surface() {
    destroy_swapchain();
    if (surface) vkDestroySurfaceKHR(core->instance, surface, nullptr);
    surface = VK_NULL_HANDLE;
  }
  ~WindowTargetObj() {
    destroy_surface();
    if (fence) vkDestroyFence(core->device, fence, nullptr);
  }
};

}  // namespace detail

namespace {

std::optional<TextureFormat> format_of(VkFormat f) {
  using K = TextureFormat::Kind;
  switch (f) {
    case VK_FORMAT_R8G8B8A8_UNORM: return TextureFormat::of(K::Rgba8Unorm);
    case VK_FORMAT_R8G8B8A8_SRGB: return TextureFormat::of(K::Rgba8UnormSrgb);
    case VK_FORMAT_B8G8R8A8_UNORM: return TextureFormat::of(K::Bgra8Unorm);
    case VK_FORMAT_B8G8R8A8_SRGB: return TextureFormat::of(K::Bgra8UnormSrgb);
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return TextureFormat::of(K::Rgb10a2Unorm);
    case VK_FORMAT_R16G16B16A16_SFLOAT: return TextureFormat::of(K::Rgba16Float);
    case VK_FORMAT_UNDEFINED: return std::nullopt;
    default: return TextureFormat{K::Other, std::uint32_t(f)};
  }
}

VkPresentModeKHR vk_mode(PresentMode m) {
  switch (m) {
    case PresentMode::Fifo: return VK_PRESENT_MODE_FIFO_KHR;
    case PresentMode::FifoRelaxed: return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
    case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

VkCompositeAlphaFlagBitsKHR vk_alpha(AlphaMode a) {
  switch (a) {
    case AlphaMode::PreMultiplied: return VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
    case AlphaMode::PostMultiplied: return VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR;
    case AlphaMode::Inherit: return VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    default: return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  }
}

SwapStatus status_of(VkResult r) {
  switch (r) {
    case VK_SUCCESS: return SwapStatus::Success;
    case VK_SUBOPTIMAL_KHR: return SwapStatus::Suboptimal;
    case VK_TIMEOUT:
    case VK_NOT_READY: return SwapStatus::Timeout;
    case VK_ERROR_OUT_OF_DATE_KHR: return SwapStatus::Outdated;
    case VK_ERROR_SURFACE_LOST_KHR: return SwapStatus::Lost;
    case VK_ERROR_DEVICE_LOST: return SwapStatus::DeviceLost;
    default: return SwapStatus::Other;
  }
}

std::string name_of(VkResult r) {
  switch (r) {
    case VK_SUBOPTIMAL_KHR: return "Suboptimal";
    case VK_ERROR_OUT_OF_DATE_KHR: return "Outdated";
    case VK_ERROR_SURFACE_LOST_KHR: return "Lost";
    default: return std::string(detail::result_name(r));
  }
}

}  // namespace

std::expected<WindowTarget, std::string> GraphicsDevice::create_window_target(const NativeWindow& window) {
  if (!core_->surfaces) return std::unexpected(std::string("the device was made without a window system"));
  auto obj = std::make_shared<detail::WindowTargetObj>();
  obj->core = core_;
  auto s = window.create_surface(core_->instance);
  if (!s) return std::unexpected(s.error());
  obj->surface = reinterpret_cast<VkSurfaceKHR>(*s);
  VkBool32 ok = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(core_->physical, core_->family, obj->surface, &ok);
  if (!ok) return std::unexpected(std::string("the graphics queue cannot present to this surface"));
  VkFenceCreateInfo fi{};
  fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (VkResult r = vkCreateFence(core_->device, &fi, nullptr, &obj->fence); r != VK_SUCCESS)
    return std::unexpected(std::string(detail::result_name(r)));
  WindowTarget t;
  t.obj_ = std::move(obj);
  return t;
}

bool WindowTarget::has_surface() const noexcept { return obj_ && obj_->surface; }

std::expected<SurfaceCaps, std::string> WindowTarget::caps() const {
  if (!has_surface()) return std::unexpected(std::string("no surface"));
  auto& c = *obj_->core;
  SurfaceCaps out;
  std::uint32_t n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(c.physical, obj_->surface, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> fs(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(c.physical, obj_->surface, &n, fs.data());
  for (std::uint32_t i = 0; i < n; ++i)
    if (auto f = format_of(fs[i].format); f && std::find(out.formats.begin(), out.formats.end(), *f) == out.formats.end())
      out.formats.push_back(*f);
  vkGetPhysicalDeviceSurfacePresentModesKHR(c.physical, obj_->surface, &n, nullptr);
  std::vector<VkPresentModeKHR> ms(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(c.physical, obj_->surface, &n, ms.data());
  for (std::uint32_t i = 0; i < n; ++i) {
    if (ms[i] == VK_PRESENT_MODE_FIFO_KHR) out.present_modes.push_back(PresentMode::Fifo);
    if (ms[i] == VK_PRESENT_MODE_FIFO_RELAXED_KHR) out.present_modes.push_back(PresentMode::FifoRelaxed);
    if (ms[i] == VK_PRESENT_MODE_IMMEDIATE_KHR) out.present_modes.push_back(PresentMode::Immediate);
    if (ms[i] == VK_PRESENT_MODE_MAILBOX_KHR) out.present_modes.push_back(PresentMode::Mailbox);
  }
  VkSurfaceCapabilitiesKHR sc{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(c.physical, obj_->surface, &sc);
  const std::pair<VkCompositeAlphaFlagBitsKHR, AlphaMode> alphas[] = {
      {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, AlphaMode::Opaque},
      {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, AlphaMode::PreMultiplied},
      {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, AlphaMode::PostMultiplied},
      {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, AlphaMode::Inherit}};
  for (auto [bit, mode] : alphas)
    if (sc.supportedCompositeAlpha & bit) out.alpha_modes.push_back(mode);
  return out;
}

namespace {
void calentar_blit(detail::GraphicsCore& c, VkFormat destino, std::uint32_t ancho, std::uint32_t alto);
}  // namespace

std::expected<void, std::string> WindowTarget::configure(const SwapchainConfig& config) {
  if (!has_surface()) return std::unexpected(std::string("no surface"));
  auto& c = *obj_->core;
  VkSurfaceCapabilitiesKHR sc{};
  if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(c.physical, obj_->surface, &sc); r != VK_SUCCESS)
    return std::unexpected(name_of(r));
  if (!(sc.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT))
    return std::unexpected(std::string("the swapchain images cannot be copied into"));
  VkSwapchainCreateInfoKHR ci{};
  ci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  ci.surface = obj_->surface;
  ci.minImageCount = std::max(sc.minImageCount, 2u);
  if (sc.maxImageCount) ci.minImageCount = std::min(ci.minImageCount, sc.maxImageCount);
  ci.imageFormat = vk_format(config.format);
  ci.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  ci.imageExtent = {config.width, config.height};
  ci.imageArrayLayers = 1;
  ci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
  if (!(sc.supportedTransforms & ci.preTransform)) ci.preTransform = sc.currentTransform;
  ci.compositeAlpha = vk_alpha(config.alpha);
  if (!(sc.supportedCompositeAlpha & ci.compositeAlpha)) ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  ci.presentMode = vk_mode(config.present_mode);
  ci.clipped = VK_TRUE;
  ci.oldSwapchain = obj_->swapchain;
  VkSwapchainKHR sw = VK_NULL_HANDLE;
  vkDeviceWaitIdle(c.device);
  if (VkResult r = vkCreateSwapchainKHR(c.device, &ci, nullptr, &sw); r != VK_SUCCESS) return std::unexpected(name_of(r));
  obj_->destroy_swapchain();
  obj_->swapchain = sw;
  ++obj_->serial;
  std::uint32_t n = 0;
  vkGetSwapchainImagesKHR(c.device, sw, &n, nullptr);
  obj_->images.resize(n);
  vkGetSwapchainImagesKHR(c.device, sw, &n, obj_->images.data());
  obj_->config = config;
  calentar_blit(c, ci.imageFormat, config.width, config.height);
  return {};
}

Acquired WindowTarget::acquire() {
  if (!obj_ || !obj_->swapchain) return {SwapStatus::Lost, 0, "Lost"};
  auto& c = *obj_->core;
  std::uint32_t index = 0;
  vkResetFences(c.device, 1, &obj_->fence);
  const VkResult r = vkAcquireNextImageKHR(c.device, obj_->swapchain, 2'000'000'000ull, VK_NULL_HANDLE, obj_->fence, &index);
  if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) {
    if (VkResult w = vkWaitForFences(c.device, 1, &obj_->fence, VK_TRUE, UINT64_MAX); w != VK_SUCCESS)
      return {status_of(w), 0, name_of(w)};
  }
  return {status_of(r), index, name_of(r)};
}

namespace {

// The blit onto a swapchain image: the whole source stretched onto the whole image, or (with
// `rows`) rows of the source onto the same rows of an image already presented, whose other
// rows must survive the layout change.
// A software device (llvmpipe) compiles a blit's shaders the first time it runs one, 150-300 ms
// that fell on the window's first present. One small blit between the frames' formats, of
// the same power-of-two-ness and filter, is submitted without waiting when the first swapchain
// is made, so the driver's queue compiles them while the first frame is being drawn.
void calentar_blit(detail::GraphicsCore& c, VkFormat destino, std::uint32_t ancho, std::uint32_t alto) {
  auto& k = c.calentamiento;
  if (k.hecho || c.info.type != DeviceType::Cpu) return;
  k.hecho = true;
  auto pot = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  const std::uint32_t w = pot(ancho) ? 16 : 24, h = pot(alto) ? 16 : 24;
  const VkFormat formatos[2] = {VK_FORMAT_R8G8B8A8_UNORM, destino};
  for (int i = 0; i < 2; ++i) {
    VkImageCreateInfo ii{};
    ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = formatos[i];
    ii.extent = {w, h, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(c.device, &ii, nullptr, &k.imagenes[i]) != VK_SUCCESS) return;
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(c.device, k.imagenes[i], &req);
    const auto type = c.memory_type(req.memoryTypeBits, 0);
    if (!type) return;
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *type;
    if (vkAllocateMemory(c.device, &ai, nullptr, &k.memorias[i]) != VK_SUCCESS) return;
    if (vkBindImageMemory(c.device, k.imagenes[i], k.memorias[i], 0) != VK_SUCCESS) return;
  }
  VkCommandBufferAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  ai.commandPool = c.pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  if (vkAllocateCommandBuffers(c.device, &ai, &k.cb) != VK_SUCCESS) {
    k.cb = VK_NULL_HANDLE;
    return;
  }
  VkCommandBufferBeginInfo bi{};
  bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(k.cb, &bi);
  barrier(k.cb, k.imagenes[0], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  barrier(k.cb, k.imagenes[1], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  VkImageBlit b{};
  b.srcSubresource = b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  b.srcOffsets[1] = b.dstOffsets[1] = {std::int32_t(w), std::int32_t(h), 1};
  vkCmdBlitImage(k.cb, k.imagenes[0], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, k.imagenes[1],
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b, VK_FILTER_NEAREST);
  if (vkEndCommandBuffer(k.cb) != VK_SUCCESS) return;
  VkFenceCreateInfo fi{};
  fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (vkCreateFence(c.device, &fi, nullptr, &k.fence) != VK_SUCCESS) {
    k.fence = VK_NULL_HANDLE;
    return;
  }
  VkSubmitInfo si{};
  si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &k.cb;
  (void)vkQueueSubmit(c.queue, 1, &si, k.fence);
}

SwapStatus blit_onto(detail::WindowTargetObj& t, std::uint32_t index, detail::ImageObj& src,
                     std::optional<std::pair<std::uint32_t, std::uint32_t>> rows, std::string* name) {
  if (!t.swapchain || index >= t.images.size()) return SwapStatus::Lost;
  auto& c = *t.core;
  const VkImage dst = t.images[index];
  auto r = one_shot(c, [&](VkCommandBuffer cb) {
    barrier(cb, dst, rows ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED,
            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    barrier(cb, src.image, src.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkImageBlit b{};
    b.srcSubresource = b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    if (rows) {
      b.srcOffsets[0] = b.dstOffsets[0] = {0, std::int32_t(rows->first), 0};
      b.srcOffsets[1] = b.dstOffsets[1] = {std::int32_t(src.width), std::int32_t(rows->second), 1};
    } else {
      b.srcOffsets[1] = {std::int32_t(src.width), std::int32_t(src.height), 1};
      b.dstOffsets[1] = {std::int32_t(t.config.width), std::int32_t(t.config.height), 1};
    }
    vkCmdBlitImage(cb, src.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b,
                   VK_FILTER_NEAREST);
    barrier(cb, src.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    barrier(cb, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  });
  if (!r) {
    if (name) *name = r.error().text;
    return r.error().text.find("VK_ERROR_DEVICE_LOST") != std::string::npos ? SwapStatus::DeviceLost : SwapStatus::Other;
  }
  return SwapStatus::Success;
}

}  // namespace

SwapStatus WindowTarget::blit(std::uint32_t index, const Image& source, std::string* name) {
  if (!obj_ || !source) return SwapStatus::Lost;
  return blit_onto(*obj_, index, *source.obj_, std::nullopt, name);
}

SwapStatus WindowTarget::blit_rows(std::uint32_t index, const Image& source, std::uint32_t y0, std::uint32_t y1,
                                   std::string* name) {
  if (!obj_ || !source) return SwapStatus::Lost;
  // Rows outside both images, or none, leave the image as it is.
  y1 = std::min({y1, source.height(), obj_->config.height});
  if (y0 >= y1) return obj_->swapchain && index < obj_->images.size() ? SwapStatus::Success : SwapStatus::Lost;
  if (source.width() != obj_->config.width || source.height() != obj_->config.height)
    return blit_onto(*obj_, index, *source.obj_, std::nullopt, name);
  return blit_onto(*obj_, index, *source.obj_, std::pair{y0, y1}, name);
}

std::uint64_t WindowTarget::swapchain_serial() const noexcept { return obj_ ? obj_->serial : 0; }

std::uint32_t WindowTarget::image_count() const noexcept {
  return obj_ && obj_->swapchain ? std::uint32_t(obj_->images.size()) : 0;
}

SwapStatus WindowTarget::queue_present(std::uint32_t index, std::string* name) {
  if (!obj_ || !obj_->swapchain || index >= obj_->images.size()) return SwapStatus::Lost;
  auto& c = *obj_->core;
  VkPresentInfoKHR pi{};
  pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  pi.swapchainCount = 1;
  pi.pSwapchains = &obj_->swapchain;
  pi.pImageIndices = &index;
  const VkResult p = vkQueuePresentKHR(c.queue, &pi);
  if (name) *name = name_of(p);
  return status_of(p);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> WindowTarget::current_extent() const {
  if (!has_surface()) return std::nullopt;
  VkSurfaceCapabilitiesKHR sc{};
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(obj_->core->physical, obj_->surface, &sc) != VK_SUCCESS) return std::nullopt;
  if (sc.currentExtent.width == UINT32_MAX) return std::nullopt;
  return std::pair{sc.currentExtent.width, sc.currentExtent.height};
}

void WindowTarget::release_surface() {
  if (obj_) obj_->destroy_surface();
}

std::expected<void, std::string> WindowTarget::recreate_surface(const NativeWindow& window) {
  if (!obj_) return std::unexpected(std::string("no target"));
  obj_->destroy_surface();
  auto s = window.create_surface(obj_->core->instance);
  if (!s) return std::unexpected(s.error());
  obj_->surface = reinterpret_cast<VkSurfaceKHR>(*s);
  return {};
}

std::expected<void, std::string> WindowTarget::replace_surface(const NativeWindow& window) {
  if (!obj_) return std::unexpected(std::string("no target"));
  auto s = window.create_surface(obj_->core->instance);
  if (!s) return std::unexpected(s.error());
  obj_->destroy_surface();
  obj_->surface = reinterpret_cast<VkSurfaceKHR>(*s);
  return {};
}

}  // namespace platform::gpu
