// The GPU device the renderer draws with: a small device-and-context interface shaped like the
// one the renderer was designed against (textures, render targets, state objects, dynamic
// buffers, shaders, input layouts, read-back through staging textures, a swap chain), with two
// implementations: OpenGL 3.3 core over an SDL2 window, and a no-device implementation that keeps
// every object on the CPU and draws nothing. Enumerations use the numbering the renderer's
// tables use (blend factors, comparisons, stencil operations, formats, bind flags), so the
// renderer passes its values through unchanged.
// Coordinates are top-left: row 0 of every render target and read-back is its top row, and
// depth runs 0 to 1. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

// ---- Result codes (negative = failure) ----
constexpr int32_t kGpuOk = 0;
constexpr int32_t kGpuErrorFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kGpuErrorInvalidArg = static_cast<int32_t>(0x80070057);
constexpr int32_t kGpuErrorOutOfMemory = static_cast<int32_t>(0x8007000E);
constexpr int32_t kGpuErrorUnsupported = static_cast<int32_t>(0x887A0004);
constexpr int32_t kGpuErrorDeviceRemoved = static_cast<int32_t>(0x887A0005);

// ---- Formats, bind flags, usages ----
enum GpuFormat : int32_t {
  kGpuFormatUnknown = 0,
  kGpuFormatRGBA32F = 2,
  kGpuFormatRGB32F = 6,
  kGpuFormatRG32F = 16,
  kGpuFormatRGBA8 = 28,
  kGpuFormatRGBA8UInt = 30,
  kGpuFormatR32F = 41,
  kGpuFormatD24S8 = 45,
  kGpuFormatR16F = 54,
  kGpuFormatBC1 = 71,
  kGpuFormatBC2 = 74,
  kGpuFormatBC3 = 77,
  kGpuFormatB5G6R5 = 85,
  kGpuFormatBGRA8 = 87,
};
constexpr uint32_t kGpuBindVertexBuffer = 0x1;
constexpr uint32_t kGpuBindIndexBuffer = 0x2;
constexpr uint32_t kGpuBindConstantBuffer = 0x4;
constexpr uint32_t kGpuBindShaderResource = 0x8;
constexpr uint32_t kGpuBindRenderTarget = 0x20;
constexpr uint32_t kGpuBindDepthStencil = 0x40;
enum GpuUsage : int32_t { kGpuUsageDefault = 0, kGpuUsageDynamic = 2, kGpuUsageStaging = 3 };
enum GpuMap : int32_t { kGpuMapWriteDiscard = 4, kGpuMapWriteNoOverwrite = 5 };
// Primitive topologies.
enum GpuTopology : int32_t {
  kGpuTopologyPointList = 1,
  kGpuTopologyLineList = 2,
  kGpuTopologyLineStrip = 3,
  kGpuTopologyTriangleList = 4,
  kGpuTopologyTriangleStrip = 5,
};
// Bytes per pixel of an uncompressed format (0 for block-compressed and unknown ones).
int32_t GpuFormat_BytesPerPixel(int32_t format);

// ---- Object descriptions ----
struct GpuTextureDesc {
  int32_t width = 0;
  int32_t height = 0;
  int32_t mipLevels = 1;
  int32_t format = kGpuFormatRGBA8;
  int32_t sampleCount = 1;
  int32_t usage = kGpuUsageDefault;
  uint32_t bindFlags = kGpuBindShaderResource;
};
struct GpuBufferDesc {
  int32_t bytes = 0;
  int32_t usage = kGpuUsageDefault;
  uint32_t bindFlags = kGpuBindVertexBuffer;
};
// Blend factors 1 zero, 2 one, 3 source colour, 4 inverse source colour, 5 source alpha,
// 6 inverse source alpha, 7 destination alpha, 8 inverse destination alpha, 9 destination colour,
// 10 inverse destination colour, 11 source alpha saturated, 14 blend factor, 15 inverse blend
// factor; operation 1 add.
struct GpuBlendDesc {
  bool enable = false;
  int32_t src = 2, dest = 1, op = 1;
  int32_t srcAlpha = 2, destAlpha = 1, opAlpha = 1;
  uint8_t writeMask = 15;  // bit 0 red, 1 green, 2 blue, 3 alpha
};
// Comparisons 1 never .. 8 always; stencil operations 1 keep .. 8 decrement (wrapping).
struct GpuDepthStencilDesc {
  bool depthEnable = false;
  bool depthWrite = true;
  int32_t depthFunc = 2;
  bool stencilEnable = false;
  uint8_t stencilReadMask = 0xFF;
  uint8_t stencilWriteMask = 0xFF;
  int32_t stencilFailOp = 1, stencilDepthFailOp = 1, stencilPassOp = 1, stencilFunc = 8;
};
// Cull 1 none, 2 front (clockwise) faces, 3 back (counter-clockwise) faces.
struct GpuRasterizerDesc {
  bool wireframe = false;
  int32_t cull = 1;
  bool scissor = true;
};
struct GpuSamplerDesc {
  bool magLinear = true, minLinear = true, mipLinear = true, anisotropic = false;
  bool clampU = true, clampV = true;
  float mipBias = 0.0f, minLod = 0.0f, maxLod = 16.0f;
  int32_t maxAnisotropy = 16;
};
// One input-layout element: semantic name and index, element format, byte offset.
struct GpuInputElement {
  std::string semantic;
  int32_t semanticIndex = 0;
  int32_t format = kGpuFormatRGB32F;
  int32_t offset = 0;
};
// A shader stage: GLSL 330 core source, the uniform blocks it declares with the slots they bind
// to, and its samplers with their texture slots. Vertex inputs are named in_<SEMANTIC><index>.
struct GpuShaderDesc {
  std::string source;
  std::vector<std::pair<std::string, int32_t>> blocks;
  std::vector<std::pair<std::string, int32_t>> samplers;
};

// ---- Objects (owned by the caller; destroyed before the device) ----
struct GpuTexture {
  virtual ~GpuTexture() = default;
  GpuTextureDesc desc;
};
struct GpuBuffer {
  virtual ~GpuBuffer() = default;
  GpuBufferDesc desc;
};
struct GpuBlendState {
  virtual ~GpuBlendState() = default;
  GpuBlendDesc desc;
};
struct GpuDepthStencilState {
  virtual ~GpuDepthStencilState() = default;
  GpuDepthStencilDesc desc;
};
struct GpuRasterizerState {
  virtual ~GpuRasterizerState() = default;
  GpuRasterizerDesc desc;
};
struct GpuSamplerState {
  virtual ~GpuSamplerState() = default;
  GpuSamplerDesc desc;
};
// A vertex shader knows the inputs it reads, as (semantic, index) pairs.
struct GpuVertexShader {
  virtual ~GpuVertexShader() = default;
  std::vector<std::pair<std::string, int32_t>> inputs;
};
struct GpuPixelShader {
  virtual ~GpuPixelShader() = default;
};
struct GpuInputLayout {
  virtual ~GpuInputLayout() = default;
  std::vector<GpuInputElement> elements;
};

enum GpuShaderStage : int32_t { kGpuStageVertex = 0, kGpuStagePixel = 1 };
constexpr int32_t kGpuMaxColourTargets = 4;
constexpr int32_t kGpuMaxStages = 8;

// ---- The device and its immediate context ----
class GpuDevice {
 public:
  virtual ~GpuDevice() = default;

  // -- Facts --
  virtual const char* Description() const = 0;  // renderer name
  virtual bool IsSoftware() const = 0;           // a software rasteriser (the fallback device)
  virtual int32_t MaxTextureSize() const = 0;
  // Number of quality levels for 'format' at 'samples' per pixel; 0 when unsupported.
  virtual int32_t MultisampleQualityLevels(int32_t format, int32_t samples) const = 0;

  // -- Creation: kGpuOk and a new object in *out, or a failure code and *out left null --
  virtual int32_t CreateTexture2D(const GpuTextureDesc& desc, const void* level0, int32_t rowPitch,
                                  std::unique_ptr<GpuTexture>* out) = 0;
  virtual int32_t CreateBuffer(const GpuBufferDesc& desc, const void* initial,
                               std::unique_ptr<GpuBuffer>* out) = 0;
  // Blend, depth-stencil and rasterizer states hold only their description, which the device
  // applies when a draw binds them; every device makes them the same way.
  virtual int32_t CreateBlendState(const GpuBlendDesc& desc, std::unique_ptr<GpuBlendState>* out) {
    return RecordState(desc, out);
  }
  virtual int32_t CreateDepthStencilState(const GpuDepthStencilDesc& desc,
                                          std::unique_ptr<GpuDepthStencilState>* out) {
    return RecordState(desc, out);
  }
  virtual int32_t CreateRasterizerState(const GpuRasterizerDesc& desc,
                                        std::unique_ptr<GpuRasterizerState>* out) {
    return RecordState(desc, out);
  }
  virtual int32_t CreateSamplerState(const GpuSamplerDesc& desc,
                                     std::unique_ptr<GpuSamplerState>* out) = 0;
  virtual int32_t CreateVertexShader(const GpuShaderDesc& desc,
                                     std::unique_ptr<GpuVertexShader>* out) = 0;
  virtual int32_t CreatePixelShader(const GpuShaderDesc& desc,
                                    std::unique_ptr<GpuPixelShader>* out) = 0;
  // Fails (kGpuErrorInvalidArg) when the shader reads an input the elements do not provide.
  virtual int32_t CreateInputLayout(const GpuInputElement* elements, int32_t count,
                                    const GpuVertexShader* shader,
                                    std::unique_ptr<GpuInputLayout>* out) = 0;
  // The compile or link log of the last failed shader creation.
  virtual const std::string& LastShaderLog() const = 0;

  // -- Output merger and rasteriser --
  // Binds up to four colour targets and a depth target; all null binds the back buffer.
  virtual void SetRenderTargets(GpuTexture* const colour[kGpuMaxColourTargets],
                                GpuTexture* depth) = 0;
  virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  // Clears a colour target (null: the back buffer) to red, green, blue, alpha in 0..1.
  virtual void ClearRenderTarget(GpuTexture* target, const float rgba[4]) = 0;
  virtual void ClearDepthStencil(GpuTexture* target, float depth, uint8_t stencil) = 0;
  virtual void SetBlendState(const GpuBlendState* state) = 0;
  virtual void SetDepthStencilState(const GpuDepthStencilState* state, uint32_t stencilRef) = 0;
  virtual void SetRasterizerState(const GpuRasterizerState* state) = 0;

  // -- Pipeline --
  virtual void SetSamplers(int32_t first, int32_t count, GpuSamplerState* const* states) = 0;
  virtual void SetShaderResource(int32_t stage, GpuTexture* texture) = 0;
  virtual void SetVertexBuffer(GpuBuffer* buffer, int32_t stride, int32_t byteOffset) = 0;
  virtual void SetInputLayout(GpuInputLayout* layout) = 0;
  virtual void SetTopology(int32_t topology) = 0;
  virtual void SetVertexShader(GpuVertexShader* shader) = 0;
  virtual void SetPixelShader(GpuPixelShader* shader) = 0;
  virtual void SetConstantBuffer(int32_t stage, int32_t slot, GpuBuffer* buffer) = 0;
  virtual void Draw(int32_t vertexCount, int32_t firstVertex) = 0;
  // Binds the buffer of 16-bit indices that DrawIndexed reads, from 'byteOffset' (even).
  virtual void SetIndexBuffer(GpuBuffer* buffer, int32_t byteOffset) = 0;
  // Draws the primitives of 'indexCount' indices from 'firstIndex' on: each index names a vertex
  // of the bound vertex buffer, counted from its byte offset.
  virtual void DrawIndexed(int32_t indexCount, int32_t firstIndex) = 0;

  // -- Resources --
  // Maps bytes [offset, offset + bytes) of a dynamic buffer for writing; null on failure.
  virtual void* Map(GpuBuffer* buffer, int32_t mapType, int32_t offset, int32_t bytes) = 0;
  virtual void Unmap(GpuBuffer* buffer) = 0;
  // Replaces the first 'bytes' bytes of a default-usage buffer.
  virtual void UpdateBuffer(GpuBuffer* buffer, const void* data, int32_t bytes) = 0;
  // Uploads a rectangle of one mip level.
  virtual void UpdateTexture(GpuTexture* texture, int32_t level, int32_t x, int32_t y,
                             int32_t width, int32_t height, const void* data,
                             int32_t rowPitch) = 0;
  // Copies a rectangle of level 0 of 'source' to the origin of a staging texture.
  virtual void CopyToStaging(GpuTexture* staging, GpuTexture* source, int32_t x, int32_t y,
                             int32_t width, int32_t height) = 0;
  // Maps a staging texture for reading: its rows, top first, 'rowPitch' bytes apart.
  virtual int32_t MapStaging(GpuTexture* staging, const uint8_t** data, int32_t* rowPitch) = 0;
  virtual void UnmapStaging(GpuTexture* staging) = 0;
  // Resolves a multisampled texture into a single-sampled one of the same size and format.
  virtual void Resolve(GpuTexture* destination, GpuTexture* source) = 0;
  // Copies every pixel of level 0 of 'source' onto level 0 of 'destination', which has the same
  // size and format (neither multisampled nor staging). False, with nothing done, when the device
  // does not copy between these two.
  virtual bool CopyTexture(GpuTexture* /*destination*/, GpuTexture* /*source*/) { return false; }
  virtual void Flush() = 0;

  // -- Swap chain (the window's back buffer) --
  virtual int32_t ResizeBackBuffer(int32_t width, int32_t height) = 0;
  virtual int32_t BackBufferWidth() const = 0;
  virtual int32_t BackBufferHeight() const = 0;
  // Shows the back buffer, waiting for 'interval' vertical blanks (0 = none).
  virtual int32_t Present(int32_t interval) = 0;
  // Whether commands are held to run in order later rather than now (a device that lets the
  // rasteriser finish a frame while the next one starts); reads and deletions run them first.
  virtual bool Queuing() const { return false; }

 private:
  template <typename State, typename Desc>
  static int32_t RecordState(const Desc& desc, std::unique_ptr<State>* out) {
    *out = std::make_unique<State>();
    (*out)->desc = desc;
    return kGpuOk;
  }
};

// Which device GpuDevice_Create makes.
enum GpuDriverType : int32_t {
  kGpuDriverHardware = 0,  // OpenGL on a hardware renderer
  kGpuDriverSoftware = 1,  // OpenGL on a software rasteriser
  kGpuDriverNone = 2,      // the no-device implementation
};

// Creates a device drawing into 'window' (which must exist). For the OpenGL drivers the window
// needs OpenGL support; a hardware request fails on a software renderer and the reverse.
int32_t GpuDevice_Create(SDL_Window* window, int32_t driverType, std::unique_ptr<GpuDevice>* out);
// The no-device implementation: objects live on the CPU (buffers and staging textures have real
// memory, render targets read back as zero), nothing is drawn, every call succeeds.
std::unique_ptr<GpuDevice> GpuDevice_CreateNull(int32_t backBufferWidth, int32_t backBufferHeight);
