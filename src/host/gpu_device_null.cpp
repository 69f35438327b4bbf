// The no-device implementation of the GPU device: every object exists on the CPU, dynamic
// buffers and staging textures have real memory (so a caller's writes land somewhere it can
// inspect), textures and render targets hold nothing and read back as zero, draws do nothing.
#include <cstring>

#include "host/gpu_device.h"

namespace {

// Staging is filled only for kGpuUsageStaging textures. MapStaging relies on this and takes an
// empty vector to mean that the texture can't be mapped.
struct NullTexture : GpuTexture {
  std::vector<uint8_t> staging;
};

// CreateBuffer sizes memory to exactly desc.bytes and nothing resizes it later, so Map and
// UpdateBuffer can check against desc.bytes, and a mapped pointer stays valid for as long as the
// buffer lives.
struct NullBuffer : GpuBuffer {
  std::vector<uint8_t> memory;
};

// Objects passed back in are downcast with static_cast and no type check, so buffers and staging
// textures must come from this device's own Create methods.
class NullDevice final : public GpuDevice {
 public:
  NullDevice(int32_t width, int32_t height) : width_(width), height_(height) {}

  const char* Description() const override { return "no device"; }
  bool IsSoftware() const override { return true; }
  int32_t MaxTextureSize() const override { return 16384; }
  // One quality level for a single sample and none for any other count, so a caller that asks
  // first finds no multisampling here.
  int32_t MultisampleQualityLevels(int32_t, int32_t samples) const override {
    return samples == 1 ? 1 : 0;
  }

  int32_t CreateTexture2D(const GpuTextureDesc& desc, const void*, int32_t,
                          std::unique_ptr<GpuTexture>* out) override {
    // Cleared first, so a rejected description leaves the caller with null and not an earlier
    // texture.
    out->reset();
    if (desc.width <= 0 || desc.height <= 0 || desc.width > 16384 || desc.height > 16384) {
      return kGpuErrorInvalidArg;
    }
    auto texture = std::make_unique<NullTexture>();
    texture->desc = desc;
    // Only staging textures need a known pixel size, so other usages are accepted without a look
    // at their format.
    if (desc.usage == kGpuUsageStaging) {
      int32_t bpp = GpuFormat_BytesPerPixel(desc.format);
      if (bpp == 0) return kGpuErrorInvalidArg;
      // Widened before multiplying: 16384 x 16384 at 8 bytes a pixel is 2^31, one more than
      // int32_t holds. The caller's initial pixels are ignored, even for staging.
      texture->staging.assign(static_cast<size_t>(desc.width) * desc.height * bpp, 0);
    }
    *out = std::move(texture);
    return kGpuOk;
  }
  int32_t CreateBuffer(const GpuBufferDesc& desc, const void* initial,
                       std::unique_ptr<GpuBuffer>* out) override {
    out->reset();
    if (desc.bytes <= 0) return kGpuErrorInvalidArg;
    auto buffer = std::make_unique<NullBuffer>();
    buffer->desc = desc;
    buffer->memory.assign(static_cast<size_t>(desc.bytes), 0);
    // Reads desc.bytes bytes, so the initial data must be at least that long; without it the
    // buffer stays zeroed.
    if (initial != nullptr) std::memcpy(buffer->memory.data(), initial, buffer->memory.size());
    *out = std::move(buffer);
    return kGpuOk;
  }
  int32_t CreateSamplerState(const GpuSamplerDesc& desc,
                             std::unique_ptr<GpuSamplerState>* out) override {
    *out = std::make_unique<GpuSamplerState>();
    (*out)->desc = desc;
    return kGpuOk;
  }
  // The description is never read, so any shader source or bytecode succeeds, and LastShaderLog
  // stays empty.
  int32_t CreateVertexShader(const GpuShaderDesc&, std::unique_ptr<GpuVertexShader>* out) override {
    *out = std::make_unique<GpuVertexShader>();
    return kGpuOk;
  }
  int32_t CreatePixelShader(const GpuShaderDesc&, std::unique_ptr<GpuPixelShader>* out) override {
    *out = std::make_unique<GpuPixelShader>();
    return kGpuOk;
  }
  int32_t CreateInputLayout(const GpuInputElement* elements, int32_t count, const GpuVertexShader*,
                            std::unique_ptr<GpuInputLayout>* out) override {
    out->reset();
    if (count <= 0) return kGpuErrorInvalidArg;
    auto layout = std::make_unique<GpuInputLayout>();
    // The elements are copied into the layout, so the caller's array needn't outlive the call.
    layout->elements.assign(elements, elements + count);
    *out = std::move(layout);
    return kGpuOk;
  }
  const std::string& LastShaderLog() const override { return log_; }

  // From here to DrawIndexed no argument is read or kept, so nulls are harmless and the order of
  // calls doesn't matter.
  void SetRenderTargets(GpuTexture* const*, GpuTexture*) override {}
  void SetViewport(int32_t, int32_t, int32_t, int32_t) override {}
  void SetScissor(int32_t, int32_t, int32_t, int32_t) override {}
  void ClearRenderTarget(GpuTexture*, const float*) override {}
  void ClearDepthStencil(GpuTexture*, float, uint8_t) override {}
  void SetBlendState(const GpuBlendState*) override {}
  void SetDepthStencilState(const GpuDepthStencilState*, uint32_t) override {}
  void SetRasterizerState(const GpuRasterizerState*) override {}
  void SetSamplers(int32_t, int32_t, GpuSamplerState* const*) override {}
  void SetShaderResource(int32_t, GpuTexture*) override {}
  void SetVertexBuffer(GpuBuffer*, int32_t, int32_t) override {}
  void SetInputLayout(GpuInputLayout*) override {}
  void SetTopology(int32_t) override {}
  void SetVertexShader(GpuVertexShader*) override {}
  void SetPixelShader(GpuPixelShader*) override {}
  void SetConstantBuffer(int32_t, int32_t, GpuBuffer*) override {}
  void Draw(int32_t, int32_t) override {}
  void SetIndexBuffer(GpuBuffer*, int32_t) override {}
  void DrawIndexed(int32_t, int32_t) override {}

  // Returns a pointer straight into the buffer's memory, so writes take effect at once and Unmap
  // has nothing to copy back. In a 256-byte buffer, offset 192 with 64 bytes is accepted, while 65
  // bytes gives null.
  void* Map(GpuBuffer* buffer, int32_t, int32_t offset, int32_t bytes) override {
    auto* b = static_cast<NullBuffer*>(buffer);
    if (b == nullptr || offset < 0 || bytes <= 0 || offset + bytes > b->desc.bytes) return nullptr;
    return b->memory.data() + offset;
  }
  void Unmap(GpuBuffer*) override {}
  void UpdateBuffer(GpuBuffer* buffer, const void* data, int32_t bytes) override {
    auto* b = static_cast<NullBuffer*>(buffer);
    if (b == nullptr || bytes <= 0) return;
    // Writes from the start of the buffer and cuts off what doesn't fit: 300 bytes into a 256-byte
    // buffer copies 256, and 100 bytes leaves the last 156 as they were.
    std::memcpy(b->memory.data(), data, bytes < b->desc.bytes ? bytes : b->desc.bytes);
  }
  void UpdateTexture(GpuTexture*, int32_t, int32_t, int32_t, int32_t, int32_t, const void*,
                     int32_t) override {}
  void CopyToStaging(GpuTexture*, GpuTexture*, int32_t, int32_t, int32_t, int32_t) override {}
  // Rows are packed with no padding, so 100 pixels of 4 bytes give a pitch of 400. On failure
  // neither output is written.
  int32_t MapStaging(GpuTexture* staging, const uint8_t** data, int32_t* rowPitch) override {
    auto* s = static_cast<NullTexture*>(staging);
    if (s == nullptr || s->staging.empty()) return kGpuErrorInvalidArg;
    *data = s->staging.data();
    *rowPitch = s->desc.width * GpuFormat_BytesPerPixel(s->desc.format);
    return kGpuOk;
  }
  void UnmapStaging(GpuTexture*) override {}
  void Resolve(GpuTexture*, GpuTexture*) override {}
  void Flush() override {}

  // Any size is accepted, as only the two numbers change and no pixels are allocated.
  int32_t ResizeBackBuffer(int32_t width, int32_t height) override {
    width_ = width;
    height_ = height;
    return kGpuOk;
  }
  int32_t BackBufferWidth() const override { return width_; }
  int32_t BackBufferHeight() const override { return height_; }
  // Succeeds at once whatever the argument, so it never paces the caller's frame loop.
  int32_t Present(int32_t) override { return kGpuOk; }

 private:
  int32_t width_, height_;
  std::string log_;
};

}  // namespace

std::unique_ptr<GpuDevice> GpuDevice_CreateNull(int32_t backBufferWidth,
                                                int32_t backBufferHeight) {
  return std::make_unique<NullDevice>(backBufferWidth, backBufferHeight);
}
