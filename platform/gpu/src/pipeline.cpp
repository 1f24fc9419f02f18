// Bind-group layouts, pipeline layouts, shader modules, compute pipelines, bind groups.
#include <cstring>

#include "vk.hpp"

namespace platform::gpu {

using detail::api_error;

namespace detail {

LayoutObj::~LayoutObj() {
  if (layout) vkDestroyDescriptorSetLayout(root->device, layout, nullptr);
}
PipelineLayoutObj::~PipelineLayoutObj() {
  if (layout) vkDestroyPipelineLayout(root->device, layout, nullptr);
}
ShaderObj::~ShaderObj() {
  if (module) vkDestroyShaderModule(root->device, module, nullptr);
}
PipelineObj::~PipelineObj() {
  if (pipeline) vkDestroyPipeline(root->device, pipeline, nullptr);
}
BindGroupObj::~BindGroupObj() {
  // Freed on its own before its pool: Mesa 22 keeps a named set's name otherwise.
  if (set) vkFreeDescriptorSets(root->device, pool, 1, &set);
  if (pool) vkDestroyDescriptorPool(root->device, pool, nullptr);
}

}  // namespace detail

namespace {

VkDescriptorType descriptor_type(BindingType t) {
  return t == BindingType::Uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                   : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

}  // namespace

std::expected<BindGroupLayout, Error> Device::create_bind_group_layout(
    std::span<const BindingType> bindings, std::string_view label) {
  auto obj = std::make_shared<detail::LayoutObj>();
  obj->root = core_->root;
  obj->bindings.assign(bindings.begin(), bindings.end());
  std::vector<VkDescriptorSetLayoutBinding> b(bindings.size());
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    b[i].binding = static_cast<std::uint32_t>(i);
    b[i].descriptorType = descriptor_type(bindings[i]);
    b[i].descriptorCount = 1;
    b[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
  }
  VkDescriptorSetLayoutCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  ci.bindingCount = static_cast<std::uint32_t>(b.size());
  ci.pBindings = b.data();
  if (const VkResult r = vkCreateDescriptorSetLayout(obj->root->device, &ci, nullptr, &obj->layout);
      r != VK_SUCCESS) {
    obj->layout = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateDescriptorSetLayout", r));
  }
  obj->root->name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, obj->layout, label);
  BindGroupLayout out;
  out.obj_ = std::move(obj);
  return out;
}

std::expected<PipelineLayout, Error> Device::create_pipeline_layout(const BindGroupLayout& layout,
                                                                    std::string_view label) {
  auto obj = std::make_shared<detail::PipelineLayoutObj>();
  obj->root = core_->root;
  obj->set_layout = layout.obj_;
  VkPipelineLayoutCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  ci.setLayoutCount = 1;
  ci.pSetLayouts = &layout.obj_->layout;
  if (const VkResult r = vkCreatePipelineLayout(obj->root->device, &ci, nullptr, &obj->layout);
      r != VK_SUCCESS) {
    obj->layout = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreatePipelineLayout", r));
  }
  obj->root->name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, obj->layout, label);
  PipelineLayout out;
  out.obj_ = std::move(obj);
  return out;
}

std::expected<ShaderModule, Error> Device::create_shader_module(std::span<const std::uint8_t> spirv,
                                                                std::string_view label) {
  if (spirv.empty() || spirv.size() % 4 != 0)
    return std::unexpected(Error{Error::Kind::Api, "shader module: not a whole number of words"});
  // Copied into words: the embedded bytes carry no alignment promise of their own.
  std::vector<std::uint32_t> words(spirv.size() / 4);
  std::memcpy(words.data(), spirv.data(), spirv.size());
  auto obj = std::make_shared<detail::ShaderObj>();
  obj->root = core_->root;
  VkShaderModuleCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  ci.codeSize = spirv.size();
  ci.pCode = words.data();
  if (const VkResult r = vkCreateShaderModule(obj->root->device, &ci, nullptr, &obj->module);
      r != VK_SUCCESS) {
    obj->module = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateShaderModule", r));
  }
  obj->root->name(VK_OBJECT_TYPE_SHADER_MODULE, obj->module, label);
  ShaderModule out;
  out.obj_ = std::move(obj);
  return out;
}

std::expected<ComputePipeline, Error> Device::create_compute_pipeline(const PipelineLayout& layout,
                                                                      const ShaderModule& module,
                                                                      std::string_view entry,
                                                                      std::string_view label) {
  auto obj = std::make_shared<detail::PipelineObj>();
  obj->root = core_->root;
  obj->layout = layout.obj_;
  const std::string name(entry);
  VkComputePipelineCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  ci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  ci.stage.module = module.obj_->module;
  ci.stage.pName = name.c_str();
  ci.layout = layout.obj_->layout;
  if (const VkResult r = vkCreateComputePipelines(obj->root->device, VK_NULL_HANDLE, 1, &ci,
                                                  nullptr, &obj->pipeline);
      r != VK_SUCCESS) {
    obj->pipeline = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateComputePipelines", r));
  }
  obj->root->name(VK_OBJECT_TYPE_PIPELINE, obj->pipeline, label);
  ComputePipeline out;
  out.obj_ = std::move(obj);
  return out;
}

std::expected<BindGroup, Error> Device::create_bind_group(const BindGroupLayout& layout,
                                                          std::span<const Buffer> buffers,
                                                          std::string_view label) {
  const auto& kinds = layout.obj_->bindings;
  if (buffers.size() != kinds.size())
    return std::unexpected(Error{Error::Kind::Api, "bind group: one buffer per binding"});
  auto obj = std::make_shared<detail::BindGroupObj>();
  obj->root = core_->root;
  obj->layout = layout.obj_;
  const VkDevice dev = obj->root->device;

  std::uint32_t storage = 0, uniform = 0;
  for (BindingType t : kinds) (t == BindingType::Uniform ? uniform : storage) += 1;
  VkDescriptorPoolSize sizes[2];
  std::uint32_t nsizes = 0;
  if (storage) sizes[nsizes++] = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage};
  if (uniform) sizes[nsizes++] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uniform};
  VkDescriptorPoolCreateInfo pci{};
  pci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pci.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  pci.maxSets = 1;
  pci.poolSizeCount = nsizes;
  pci.pPoolSizes = sizes;
  if (const VkResult r = vkCreateDescriptorPool(dev, &pci, nullptr, &obj->pool); r != VK_SUCCESS) {
    obj->pool = VK_NULL_HANDLE;
    return std::unexpected(api_error("vkCreateDescriptorPool", r));
  }
  VkDescriptorSetAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  ai.descriptorPool = obj->pool;
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &layout.obj_->layout;
  if (const VkResult r = vkAllocateDescriptorSets(dev, &ai, &obj->set); r != VK_SUCCESS)
    return std::unexpected(api_error("vkAllocateDescriptorSets", r));

  std::vector<VkDescriptorBufferInfo> infos(buffers.size());
  std::vector<VkWriteDescriptorSet> writes(buffers.size());
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    if (!buffers[i].obj_)
      return std::unexpected(Error{Error::Kind::Api, "bind group: empty buffer handle"});
    // A binding over the device's range limit is undefined behaviour: refuse it here.
    const VkDeviceSize limit = kinds[i] == BindingType::Uniform ? obj->root->max_uniform_range
                                                                : obj->root->max_storage_range;
    if (buffers[i].obj_->size > limit)
      return std::unexpected(Error{Error::Kind::Api, "bind group: binding " + std::to_string(i) +
                                                         " is larger than the device allows"});
    obj->buffers.push_back(buffers[i].obj_);
    infos[i] = {buffers[i].obj_->buffer, 0, VK_WHOLE_SIZE};
    writes[i] = VkWriteDescriptorSet{};
    writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[i].dstSet = obj->set;
    writes[i].dstBinding = static_cast<std::uint32_t>(i);
    writes[i].descriptorCount = 1;
    writes[i].descriptorType = descriptor_type(kinds[i]);
    writes[i].pBufferInfo = &infos[i];
  }
  vkUpdateDescriptorSets(dev, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
  obj->root->name(VK_OBJECT_TYPE_DESCRIPTOR_POOL, obj->pool, std::string(label) + "-pool");
  obj->root->name(VK_OBJECT_TYPE_DESCRIPTOR_SET, obj->set, label);
  BindGroup out;
  out.obj_ = std::move(obj);
  return out;
}

}  // namespace platform::gpu
