// Buffers and their memory: small buffers share blocks, large ones get their own allocation.
#include <algorithm>
#include <cstring>
#include <limits>

#include "vk.hpp"

namespace platform::gpu {

using detail::api_error;

namespace detail {

Block::~Block() {
  if (mapped) vkUnmapMemory(root->device, memory);
  if (memory) vkFreeMemory(root->device, memory, nullptr);
}

BufferObj::~BufferObj() {
  if (buffer) vkDestroyBuffer(root->device, buffer, nullptr);
  if (own && recycler) recycler->give({own, own_type, own_size});
  else if (own) vkFreeMemory(root->device, own, nullptr);
}

std::optional<Recycler::Entry> Recycler::take(std::uint32_t type, VkDeviceSize size) {
  // Best fit, and at most a quarter larger: a big allocation is not spent on a small buffer.
  std::size_t best = kept.size();
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (kept[i].type == type && kept[i].size >= size && kept[i].size - size <= size / 4 &&
        (best == kept.size() || kept[i].size < kept[best].size))
      best = i;
  if (best == kept.size()) return std::nullopt;
  const Entry e = kept[best];
  kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(best));
  bytes -= e.size;
  return e;
}

void Recycler::give(const Entry& e) {
  if (e.size > cap || bytes > cap - e.size) {
    vkFreeMemory(root->device, e.memory, nullptr);
    return;
  }
  kept.push_back(e);
  bytes += e.size;
}

void Recycler::free_all() {
  for (const Entry& e : kept) vkFreeMemory(root->device, e.memory, nullptr);
  kept.clear();
  bytes = 0;
}

}  // namespace detail

namespace {

// Buffers up to this size are placed in shared blocks of kBlockSize: composition makes many
// tiny parameter and placeholder buffers, and drivers may cap the number of allocations.
constexpr VkDeviceSize kSmall = VkDeviceSize{64} << 10;
constexpr VkDeviceSize kBlockSize = VkDeviceSize{4} << 20;

constexpr VkMemoryPropertyFlags kVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags kCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// Memory types that can hold the buffer, best first. A later one is tried when an allocation
// in an earlier one fails (a small host-visible device heap fills up, for instance).
std::vector<std::uint32_t> candidate_types(const VkPhysicalDeviceMemoryProperties& mp,
                                           std::uint32_t bits, Memory kind) {
  struct Want {
    VkMemoryPropertyFlags flags;
  };
  std::vector<Want> wants;
  switch (kind) {
    case Memory::Device: wants = {{kLocal}, {0}}; break;
    case Memory::Upload: wants = {{kVisible | kCoherent | kLocal}, {kVisible | kCoherent}}; break;
    case Memory::Readback:
      wants = {{kVisible | kCoherent | kCached}, {kVisible | kCached}, {kVisible | kCoherent}, {kVisible}};
      break;
  }
  std::vector<std::uint32_t> out;
  for (const Want& w : wants)
    for (std::uint32_t i = 0; i < mp.memoryTypeCount; ++i)
      if ((bits & (1u << i)) && (mp.memoryTypes[i].propertyFlags & w.flags) == w.flags &&
          std::find(out.begin(), out.end(), i) == out.end())
        out.push_back(i);
  return out;
}

VkBufferUsageFlags usage_flags(std::uint32_t usage) {
  VkBufferUsageFlags f = 0;
  if (usage & kStorage) f |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  if (usage & kUniform) f |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (usage & kCopySrc) f |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (usage & kCopyDst) f |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  return f;
}

VkDeviceSize align_up(VkDeviceSize v, VkDeviceSize a) { return a <= 1 ? v : (v + a - 1) / a * a; }

}  // namespace

std::uint64_t Buffer::size() const noexcept { return obj_ ? obj_->size : 0; }

namespace {

// A small buffer bound in the open block of its memory type, a new block made (and mapped when
// host-visible) when the open one has no room. False when this type gives no block: `last`
// says why.
std::expected<bool, Error> place_in_block(detail::Core& core, detail::BufferObj& obj, const VkMemoryRequirements& req,
                                          std::uint32_t type, bool visible, VkResult& last) {
  const auto& root = core.root;
  const VkDevice dev = root->device;
  auto& open = core.blocks[type];
  if (open && align_up(open->used, req.alignment) + req.size > open->size) open.reset();
  if (!open) {
    auto b = std::make_shared<detail::Block>();
    b->root = root;
    b->size = kBlockSize;
    VkMemoryAllocateInfo mai{};
    mai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    mai.allocationSize = kBlockSize;
    mai.memoryTypeIndex = type;
    last = vkAllocateMemory(dev, &mai, nullptr, &b->memory);
    if (last != VK_SUCCESS) {
      b->memory = VK_NULL_HANDLE;
      return false;
    }
    if (visible) {
      last = vkMapMemory(dev, b->memory, 0, VK_WHOLE_SIZE, 0, &b->mapped);
      if (last != VK_SUCCESS) {
        b->mapped = nullptr;
        return false;
      }
    }
    root->name(VK_OBJECT_TYPE_DEVICE_MEMORY, b->memory, core.label + "-block-" + std::to_string(core.block_count++));
    open = std::move(b);
  }
  const VkDeviceSize at = align_up(open->used, req.alignment);
  last = vkBindBufferMemory(dev, obj.buffer, open->memory, at);
  if (last != VK_SUCCESS) return std::unexpected(api_error("vkBindBufferMemory", last));
  open->used = at + req.size;
  obj.block = open;
  obj.offset = at;
  return true;
}

// A buffer bound in memory of its own, recycled when a freed piece of the type and size is
// kept. False when this type gives no memory: `last` says why.
std::expected<bool, Error> place_own(detail::Core& core, detail::BufferObj& obj, const VkMemoryRequirements& req,
                                     std::uint32_t type, std::string_view label, VkResult& last) {
  const auto& root = core.root;
  const VkDevice dev = root->device;
  if (auto e = core.recycler->take(type, req.size)) {
    obj.own = e->memory;
    obj.own_size = e->size;
  } else {
    VkMemoryAllocateInfo mai{};
    mai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = type;
    last = vkAllocateMemory(dev, &mai, nullptr, &obj.own);
    if (last != VK_SUCCESS) {
      obj.own = VK_NULL_HANDLE;
      return false;
    }
    obj.own_size = req.size;
  }
  obj.own_type = type;
  obj.recycler = core.recycler;
  last = vkBindBufferMemory(dev, obj.buffer, obj.own, 0);
  if (last != VK_SUCCESS) return std::unexpected(api_error("vkBindBufferMemory", last));
  root->name(VK_OBJECT_TYPE_DEVICE_MEMORY, obj.own, label);
  return true;
}

}  // namespace

std::expected<Buffer, Error> Device::create_buffer(std::uint64_t size, Memory memory,
                                                   std::uint32_t usage, std::string_view label) {
  const auto& root = core_->root;
  const VkDevice dev = root->device;
  auto obj = std::make_shared<detail::BufferObj>();
  obj->root = root;
  obj->size = std::max<std::uint64_t>(size, 1);
  obj->kind = memory;

  VkBufferCreateInfo bci{};
  bci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bci.size = obj->size;
  bci.usage = usage_flags(usage);
  bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (const VkResult r = vkCreateBuffer(dev, &bci, nullptr, &obj->buffer); r != VK_SUCCESS) {
    obj->buffer = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateBuffer", r));
  }
  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(dev, obj->buffer, &req);
  const std::vector<std::uint32_t> types = candidate_types(root->memory, req.memoryTypeBits, memory);
  if (types.empty())
    return std::unexpected(Error{Error::Kind::Api, "vkAllocateMemory: no memory type fits"});

  VkResult last = VK_ERROR_OUT_OF_DEVICE_MEMORY;
  // Readback memory is mapped and invalidated as a whole, so it never shares a block.
  const bool shared = req.size <= kSmall && memory != Memory::Readback;
  for (std::uint32_t type : types) {
    const bool visible = root->memory.memoryTypes[type].propertyFlags & kVisible;
    obj->coherent = root->memory.memoryTypes[type].propertyFlags & kCoherent;
    const auto placed = shared ? place_in_block(*core_, *obj, req, type, visible, last)
                               : place_own(*core_, *obj, req, type, label, last);
    if (!placed) return std::unexpected(placed.error());
    if (*placed) break;
  }
  if (!obj->block && !obj->own) return std::unexpected(api_error("vkAllocateMemory", last));
  root->name(VK_OBJECT_TYPE_BUFFER, obj->buffer, label);
  Buffer b;
  b.obj_ = std::move(obj);
  return b;
}

std::expected<Buffer, Error> Device::create_buffer_init(std::span<const std::uint8_t> contents,
                                                        std::uint32_t usage,
                                                        std::string_view label) {
  auto b = create_buffer(contents.size(), Memory::Upload, usage, label);
  if (!b) return b;
  detail::BufferObj& o = *b->obj_;
  const VkDevice dev = o.root->device;
  void* p = nullptr;
  if (o.block) {
    p = static_cast<std::uint8_t*>(o.block->mapped) + o.offset;
  } else if (const VkResult r = vkMapMemory(dev, o.own, 0, VK_WHOLE_SIZE, 0, &p); r != VK_SUCCESS) {
    return std::unexpected(api_error("vkMapMemory", r));
  }
  if (!contents.empty()) std::memcpy(p, contents.data(), contents.size());
  if (o.size > contents.size())
    std::memset(static_cast<std::uint8_t*>(p) + contents.size(), 0, o.size - contents.size());
  if (o.own) vkUnmapMemory(dev, o.own);
  // Upload memory is host-coherent: the submission makes these writes visible to the device.
  return b;
}

std::expected<void, Error> Buffer::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!obj_ || obj_->kind != Memory::Readback || offset > obj_->size ||
      out.size() > obj_->size - offset)
    return std::unexpected(Error{Error::Kind::Api, "read: outside a readback buffer"});
  const VkDevice dev = obj_->root->device;
  void* p = nullptr;
  if (const VkResult r = vkMapMemory(dev, obj_->own, 0, VK_WHOLE_SIZE, 0, &p); r != VK_SUCCESS)
    return std::unexpected(api_error("vkMapMemory", r));
  if (!obj_->coherent) {
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = obj_->own;
    range.offset = 0;
    range.size = VK_WHOLE_SIZE;
    if (const VkResult r = vkInvalidateMappedMemoryRanges(dev, 1, &range); r != VK_SUCCESS) {
      vkUnmapMemory(dev, obj_->own);
      return std::unexpected(api_error("vkInvalidateMappedMemoryRanges", r));
    }
  }
  if (!out.empty()) std::memcpy(out.data(), static_cast<const std::uint8_t*>(p) + offset, out.size());
  vkUnmapMemory(dev, obj_->own);
  return {};
}

}  // namespace platform::gpu
