#pragma once
// Compute on Vulkan: one device and compute queue, buffers, compute pipelines from SPIR-V,
// bind groups, recorded passes with automatic barriers, one fence wait per submission and
// mapped readback. Every object is named through VK_EXT_debug_utils when the loader has it.
//
// Objects are shared handles: copies refer to the same Vulkan object, which is destroyed with
// its last handle (the device lives until every object made from it is gone). A device and
// everything made from it are used by one thread at a time.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gpu {

struct Error {
  enum class Kind : std::uint8_t {
    NoAdapter,      // no instance, or no physical device of the class asked for
    DeviceRequest,  // vkCreateDevice (or the queue) failed
    Api,            // any later call failed: allocation, creation, submission, mapping
  };
  Kind kind = Kind::Api;
  std::string text;  // "vkAllocateMemory: VK_ERROR_OUT_OF_DEVICE_MEMORY"; empty for NoAdapter
  std::string message() const;
};

// Which physical devices a device may be made on.
enum class AdapterClass : std::uint8_t {
  Hardware,  // discrete, integrated or virtual GPUs (discrete first)
  Any,       // those, then any other device with a compute queue (CPU drivers such as lavapipe)
};

enum class DeviceType : std::uint8_t { Other, Integrated, Discrete, Virtual, Cpu };

// What `choose_adapter` sees of one physical device.
struct AdapterCandidate {
  DeviceType type = DeviceType::Other;
  bool compute = false;  // has a queue family with compute
};

// The index of the device to use, or -1: the first of the best type the class admits, in
// the order discrete, integrated, virtual (then other and CPU for `Any`).
int choose_adapter(std::span<const AdapterCandidate> candidates, AdapterClass cls) noexcept;

struct DeviceOptions {
  std::string label;  // names the device; internal objects are named from it
  AdapterClass adapters = AdapterClass::Any;
  // Called with every name given to an object or a command region, whether or not the
  // loader can pass names on to the driver.
  std::function<void(std::string_view)> on_label;
  // Up to this many bytes of large allocations whose buffers are gone are kept for buffers
  // of a like size, until the end of the next submission (which frees what it did not take):
  // recording the same work again then touches no fresh memory. 0 keeps nothing.
  std::uint64_t keep_bytes = 0;
};

struct AdapterInfo {
  std::string name;
  DeviceType type = DeviceType::Other;
  std::uint32_t api_version = 0;
  bool debug_names = false;  // VK_EXT_debug_utils is on
};

enum class BindingType : std::uint8_t { StorageRead, StorageReadWrite, Uniform };

// Where a buffer's memory lives.
enum class Memory : std::uint8_t {
  Device,    // for the device alone (fastest for it); contents undefined until written
  Upload,    // written by the host once, at creation; read by the device
  Readback,  // written by the device, read by the host after the submission
};

// Usage bits.
inline constexpr std::uint32_t kStorage = 1u << 0;
inline constexpr std::uint32_t kUniform = 1u << 1;
inline constexpr std::uint32_t kCopySrc = 1u << 2;
inline constexpr std::uint32_t kCopyDst = 1u << 3;

namespace detail {
struct Core;
struct BufferObj;
struct LayoutObj;
struct PipelineLayoutObj;
struct ShaderObj;
struct PipelineObj;
struct BindGroupObj;
struct EncoderObj;
}  // namespace detail

class Buffer {
 public:
  Buffer() = default;
  std::uint64_t size() const noexcept;
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  // Copies `out.size()` bytes from `offset` of a Readback buffer into `out`, after the
  // submission that wrote it has been waited for.
  std::expected<void, Error> read(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  friend class Device;
  friend class Encoder;
  std::shared_ptr<detail::BufferObj> obj_;
};

class BindGroupLayout {
 public:
  BindGroupLayout() = default;

 private:
  friend class Device;
  std::shared_ptr<detail::LayoutObj> obj_;
};

class PipelineLayout {
 public:
  PipelineLayout() = default;

 private:
  friend class Device;
  std::shared_ptr<detail::PipelineLayoutObj> obj_;
};

class ShaderModule {
 public:
  ShaderModule() = default;

 private:
  friend class Device;
  std::shared_ptr<detail::ShaderObj> obj_;
};

class ComputePipeline {
 public:
  ComputePipeline() = default;

 private:
  friend class Device;
  friend class Encoder;
  std::shared_ptr<detail::PipelineObj> obj_;
};

class BindGroup {
 public:
  BindGroup() = default;

 private:
  friend class Device;
  friend class Encoder;
  std::shared_ptr<detail::BindGroupObj> obj_;
};

// A command buffer being recorded. A barrier is recorded before any command that reads or
// writes a buffer written since the last barrier, or writes one read since it; `finish`
// ends with a barrier that makes the device's writes visible to the host. The encoder keeps
// everything it records alive until it is submitted and waited for, or dropped.
class Encoder {
 public:
  Encoder() = default;
  // One compute dispatch of (x, y, z) workgroups inside a labelled region.
  void dispatch(std::string_view pass_label, const ComputePipeline& pipeline,
                const BindGroup& group, std::uint32_t x, std::uint32_t y, std::uint32_t z);
  void fill_zero(const Buffer& buffer);
  void copy(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
            std::uint64_t dst_offset, std::uint64_t size);
  std::uint32_t barriers() const noexcept;  // recorded so far

 private:
  friend class Device;
  std::shared_ptr<detail::EncoderObj> obj_;
};

class Device {
 public:
  Device() = default;
  // Makes an instance, chooses a physical device of the class asked for and makes the device
  // with one compute queue. No instance or no such device: NoAdapter.
  static std::expected<Device, Error> create(const DeviceOptions& options);

  const AdapterInfo& adapter() const noexcept;

  // Zero-sized requests get one byte. Upload buffers are written with `contents` (padded
  // with zeros to `size`), the others start undefined.
  std::expected<Buffer, Error> create_buffer(std::uint64_t size, Memory memory,
                                             std::uint32_t usage, std::string_view label);
  std::expected<Buffer, Error> create_buffer_init(std::span<const std::uint8_t> contents,
                                                  std::uint32_t usage, std::string_view label);

  std::expected<BindGroupLayout, Error> create_bind_group_layout(
      std::span<const BindingType> bindings, std::string_view label);
  std::expected<PipelineLayout, Error> create_pipeline_layout(const BindGroupLayout& layout,
                                                              std::string_view label);
  // `spirv` is the module's bytes (a whole number of 32-bit words).
  std::expected<ShaderModule, Error> create_shader_module(std::span<const std::uint8_t> spirv,
                                                          std::string_view label);
  std::expected<ComputePipeline, Error> create_compute_pipeline(const PipelineLayout& layout,
                                                                const ShaderModule& module,
                                                                std::string_view entry,
                                                                std::string_view label);
  // Binding i of the layout gets buffers[i], whole.
  std::expected<BindGroup, Error> create_bind_group(const BindGroupLayout& layout,
                                                    std::span<const Buffer> buffers,
                                                    std::string_view label);

  std::expected<Encoder, Error> create_encoder(std::string_view label);
  // Ends the encoder, submits it as one command buffer and waits for its one fence. The
  // encoder cannot be used afterwards.
  std::expected<void, Error> submit_and_wait(Encoder&& encoder);

 private:
  std::shared_ptr<detail::Core> core_;
};

}  // namespace platform::gpu
