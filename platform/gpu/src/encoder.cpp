// Command recording with barriers where commands meet, one submission, one fence wait.
#include <algorithm>
#include <cassert>

#include "vk.hpp"

namespace platform::gpu {

using detail::api_error;

namespace detail {

EncoderObj::~EncoderObj() {
  // The command buffer goes with its pool; a submitted one has been waited for already.
  if (pool) vkDestroyCommandPool(root->device, pool, nullptr);
}

void EncoderObj::before(std::span<const VkBuffer> reads, std::span<const VkBuffer> writes) {
  auto in = [](const std::vector<VkBuffer>& set, VkBuffer b) {
    return std::find(set.begin(), set.end(), b) != set.end();
  };
  bool hazard = false;
  for (VkBuffer b : reads) hazard = hazard || in(written, b);
  for (VkBuffer b : writes) hazard = hazard || in(written, b) || in(read, b);
  if (hazard) {
    VkMemoryBarrier mb{};
    mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    mb.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    mb.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                       VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                       VK_ACCESS_TRANSFER_WRITE_BIT;
    const VkPipelineStageFlags stages =
        VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    vkCmdPipelineBarrier(commands, stages, stages, 0, 1, &mb, 0, nullptr, 0, nullptr);
    ++barriers;
    written.clear();
    read.clear();
  }
  for (VkBuffer b : reads)
    if (!in(read, b)) read.push_back(b);
  for (VkBuffer b : writes)
    if (!in(written, b)) written.push_back(b);
}

}  // namespace detail

void Encoder::dispatch(std::string_view pass_label, const ComputePipeline& pipeline,
                       const BindGroup& group, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  detail::EncoderObj& e = *obj_;
  assert(e.open && pipeline.obj_ && group.obj_ && "un pase sobre un codificador abierto");
  assert(group.obj_->layout == pipeline.obj_->layout->set_layout &&
         "el grupo y el pipeline comparten la disposición");
  std::vector<VkBuffer> reads, writes;
  const auto& kinds = group.obj_->layout->bindings;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const VkBuffer b = group.obj_->buffers[i]->buffer;
    reads.push_back(b);
    if (kinds[i] == BindingType::StorageReadWrite) writes.push_back(b);
  }
  e.before(reads, writes);

  const std::string label(pass_label);
  if (e.root->on_label) e.root->on_label(label);
  if (e.root->begin_label) {
    VkDebugUtilsLabelEXT l{};
    l.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
    l.pLabelName = label.c_str();
    e.root->begin_label(e.commands, &l);
  }
  vkCmdBindPipeline(e.commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.obj_->pipeline);
  vkCmdBindDescriptorSets(e.commands, VK_PIPELINE_BIND_POINT_COMPUTE,
                          pipeline.obj_->layout->layout, 0, 1, &group.obj_->set, 0, nullptr);
  vkCmdDispatch(e.commands, x, y, z);
  if (e.root->end_label) e.root->end_label(e.commands);
  e.kept.push_back(pipeline.obj_);
  e.kept.push_back(group.obj_);
}

void Encoder::fill_zero(const Buffer& buffer) {
  detail::EncoderObj& e = *obj_;
  assert(e.open && buffer.obj_ && "un relleno sobre un codificador abierto");
  const VkBuffer b = buffer.obj_->buffer;
  e.before({}, std::span<const VkBuffer>(&b, 1));
  // vkCmdFillBuffer works in words: a size that is not a multiple of four is rounded down.
  const VkDeviceSize size = buffer.obj_->size / 4 * 4;
  if (size) vkCmdFillBuffer(e.commands, b, 0, size, 0);
  e.kept.push_back(buffer.obj_);
}

void Encoder::copy(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
                   std::uint64_t dst_offset, std::uint64_t size) {
  detail::EncoderObj& e = *obj_;
  assert(e.open && src.obj_ && dst.obj_ && "una copia sobre un codificador abierto");
  assert(src_offset <= src.obj_->size && size <= src.obj_->size - src_offset &&
         dst_offset <= dst.obj_->size && size <= dst.obj_->size - dst_offset &&
         "la copia cabe en ambos buffers");
  if (size == 0) return;
  const VkBuffer s = src.obj_->buffer, d = dst.obj_->buffer;
  e.before(std::span<const VkBuffer>(&s, 1), std::span<const VkBuffer>(&d, 1));
  const VkBufferCopy region{src_offset, dst_offset, size};
  vkCmdCopyBuffer(e.commands, s, d, 1, &region);
  e.kept.push_back(src.obj_);
  e.kept.push_back(dst.obj_);
}

std::uint32_t Encoder::barriers() const noexcept { return obj_ ? obj_->barriers : 0; }

std::expected<Encoder, Error> Device::create_encoder(std::string_view label) {
  auto obj = std::make_shared<detail::EncoderObj>();
  obj->root = core_->root;
  obj->label = label;
  const VkDevice dev = obj->root->device;
  VkCommandPoolCreateInfo pci{};
  pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pci.queueFamilyIndex = core_->queue_family;
  if (const VkResult r = vkCreateCommandPool(dev, &pci, nullptr, &obj->pool); r != VK_SUCCESS) {
    obj->pool = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateCommandPool", r));
  }
  VkCommandBufferAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  ai.commandPool = obj->pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  if (const VkResult r = vkAllocateCommandBuffers(dev, &ai, &obj->commands); r != VK_SUCCESS)
    return std::unexpected(api_error("vkAllocateCommandBuffers", r));
  VkCommandBufferBeginInfo bi{};
  bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (const VkResult r = vkBeginCommandBuffer(obj->commands, &bi); r != VK_SUCCESS)
    return std::unexpected(api_error("vkBeginCommandBuffer", r));
  obj->root->name(VK_OBJECT_TYPE_COMMAND_POOL, obj->pool, obj->label + "-pool");
  obj->root->name(VK_OBJECT_TYPE_COMMAND_BUFFER, obj->commands, obj->label);
  Encoder e;
  e.obj_ = std::move(obj);
  return e;
}

std::expected<void, Error> Device::submit_and_wait(Encoder&& encoder) {
  const std::shared_ptr<detail::EncoderObj> e = std::move(encoder.obj_);
  assert(e && e->open && "se envía un codificador abierto");
  e->open = false;
  const VkDevice dev = e->root->device;

  // Whatever the device wrote becomes visible to the host once the fence has signalled.
  VkMemoryBarrier mb{};
  mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  mb.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(e->commands,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, nullptr, 0, nullptr);
  if (const VkResult r = vkEndCommandBuffer(e->commands); r != VK_SUCCESS)
    return std::unexpected(api_error("vkEndCommandBuffer", r));

  VkFence fence = VK_NULL_HANDLE;
  VkFenceCreateInfo fci{};
  fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (const VkResult r = vkCreateFence(dev, &fci, nullptr, &fence); r != VK_SUCCESS)
    return std::unexpected(api_error("vkCreateFence", r));
  e->root->name(VK_OBJECT_TYPE_FENCE, fence, e->label + "-fence");
  struct FenceGuard {
    VkDevice dev;
    VkFence f;
    ~FenceGuard() { vkDestroyFence(dev, f, nullptr); }
  } guard{dev, fence};

  VkSubmitInfo si{};

  si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &e->commands;
  if (const VkResult r = vkQueueSubmit(core_->queue, 1, &si, fence); r != VK_SUCCESS) {
    // Nothing was queued (or the device is gone): no command can still refer to our objects.
    return std::unexpected(api_error("vkQueueSubmit", r));
  }
  VkResult r;
  do {
    r = vkWaitForFences(dev, 1, &fence, VK_TRUE, UINT64_MAX);
  } while (r == VK_TIMEOUT);
  if (r != VK_SUCCESS) {
    // A lost device may still hold the commands: let every object wait for the device to idle.
    vkDeviceWaitIdle(dev);
    return std::unexpected(api_error("vkWaitForFences", r));
  }
  // Kept allocations this submission did not reuse are not needed for work like it.
  core_->recycler->free_all();
  return {};
}

}  // namespace platform::gpu
