// A GPU device that passes every call to the no-device implementation but can be told to fail
// mapping buffers or presenting, so the renderer's handling of those failures can be driven, and
// that remembers what the latest draw read and, on request, the vertices of every draw.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "host/gpu_device.h"

namespace test {

// Wraps an inner no-device GPU device and forwards calls to it, stepping in on only a few. Map can
// be made to fail and notes where each buffer's memory starts, while SetVertexBuffer,
// SetIndexBuffer and SetTopology keep the latest bindings. Draw and DrawIndexed count the call
// and, while recording is on, combine the bindings with the noted memory to copy out the vertices.
// A buffer must therefore have been mapped through this wrapper and bound before a draw for that
// draw to be recorded.
class FaultyDevice final : public GpuDevice {
 public:
  FaultyDevice() : inner_(GpuDevice_CreateNull(64, 64)) {}

  // Read at each Map call, so a test can switch it on and off between calls.
  bool failMaps = false;
  // Any value but kGpuOk is returned from Present as it stands, and the inner device does not
  // present.
  int32_t presentResult = kGpuOk;
  // Counts failed Map calls too.
  int32_t maps = 0;

  const char* Description() const override { return inner_->Description(); }
  bool IsSoftware() const override { return inner_->IsSoftware(); }
  int32_t MaxTextureSize() const override { return inner_->MaxTextureSize(); }
  int32_t MultisampleQualityLevels(int32_t f, int32_t s) const override {
    return inner_->MultisampleQualityLevels(f, s);
  }
  int32_t CreateTexture2D(const GpuTextureDesc& d, const void* p, int32_t r,
                          std::unique_ptr<GpuTexture>* o) override {
    return inner_->CreateTexture2D(d, p, r, o);
  }
  int32_t CreateBuffer(const GpuBufferDesc& d, const void* p,
                       std::unique_ptr<GpuBuffer>* o) override {
    return inner_->CreateBuffer(d, p, o);
  }
  int32_t CreateBlendState(const GpuBlendDesc& d, std::unique_ptr<GpuBlendState>* o) override {
    return inner_->CreateBlendState(d, o);
  }
  int32_t CreateDepthStencilState(const GpuDepthStencilDesc& d,
                                  std::unique_ptr<GpuDepthStencilState>* o) override {
    return inner_->CreateDepthStencilState(d, o);
  }
  int32_t CreateRasterizerState(const GpuRasterizerDesc& d,
                                std::unique_ptr<GpuRasterizerState>* o) override {
    return inner_->CreateRasterizerState(d, o);
  }
  int32_t CreateSamplerState(const GpuSamplerDesc& d, std::unique_ptr<GpuSamplerState>* o) override {
    return inner_->CreateSamplerState(d, o);
  }
  int32_t CreateVertexShader(const GpuShaderDesc& d, std::unique_ptr<GpuVertexShader>* o) override {
    return inner_->CreateVertexShader(d, o);
  }
  int32_t CreatePixelShader(const GpuShaderDesc& d, std::unique_ptr<GpuPixelShader>* o) override {
    return inner_->CreatePixelShader(d, o);
  }
  int32_t CreateInputLayout(const GpuInputElement* e, int32_t n, const GpuVertexShader* s,
                            std::unique_ptr<GpuInputLayout>* o) override {
    return inner_->CreateInputLayout(e, n, s, o);
  }
  const std::string& LastShaderLog() const override { return inner_->LastShaderLog(); }
  void SetRenderTargets(GpuTexture* const c[kGpuMaxColourTargets], GpuTexture* d) override {
    inner_->SetRenderTargets(c, d);
  }
  void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) override { inner_->SetViewport(x, y, w, h); }
  void SetScissor(int32_t l, int32_t t, int32_t r, int32_t b) override { inner_->SetScissor(l, t, r, b); }
  void ClearRenderTarget(GpuTexture* t, const float c[4]) override { inner_->ClearRenderTarget(t, c); }
  void ClearDepthStencil(GpuTexture* t, float d, uint8_t s) override { inner_->ClearDepthStencil(t, d, s); }
  void SetBlendState(const GpuBlendState* s) override { inner_->SetBlendState(s); }
  void SetDepthStencilState(const GpuDepthStencilState* s, uint32_t r) override {
    inner_->SetDepthStencilState(s, r);
  }
  void SetRasterizerState(const GpuRasterizerState* s) override { inner_->SetRasterizerState(s); }
  void SetSamplers(int32_t f, int32_t n, GpuSamplerState* const* s) override { inner_->SetSamplers(f, n, s); }
  void SetShaderResource(int32_t s, GpuTexture* t) override { inner_->SetShaderResource(s, t); }
  void SetVertexBuffer(GpuBuffer* b, int32_t s, int32_t o) override {
    lastVertexOffset = o;
    vertexBuffer_ = b;
    stride_ = s;
    inner_->SetVertexBuffer(b, s, o);
  }
  void SetInputLayout(GpuInputLayout* l) override { inner_->SetInputLayout(l); }
  void SetTopology(int32_t t) override {
    topology_ = t;
    inner_->SetTopology(t);
  }
  void SetVertexShader(GpuVertexShader* s) override { inner_->SetVertexShader(s); }
  void SetPixelShader(GpuPixelShader* s) override { inner_->SetPixelShader(s); }
  void SetConstantBuffer(int32_t st, int32_t sl, GpuBuffer* b) override { inner_->SetConstantBuffer(st, sl, b); }
  void Draw(int32_t n, int32_t f) override {
    ++draws;
    lastDrawVertices = n;
    // The copy is taken now because the caller may map the buffer again after the draw and
    // overwrite the vertices.
    if (recordDraws) Record(n, f);
    inner_->Draw(n, f);
  }
  void SetIndexBuffer(GpuBuffer* b, int32_t o) override {
    indexBuffer_ = b;
    indexOffset_ = o;
    inner_->SetIndexBuffer(b, o);
  }
  void DrawIndexed(int32_t n, int32_t f) override {
    // An indexed draw counts in both totals: 5 draws with 2 indexed means 3 calls to Draw.
    ++draws;
    ++indexedDraws;
    lastDrawVertices = n;
    if (recordDraws) RecordIndexed(n, f);
    inner_->DrawIndexed(n, f);
  }
  void* Map(GpuBuffer* b, int32_t t, int32_t o, int32_t n) override {
    ++maps;
    // Returns before mapped_ is touched, so a buffer mapped earlier keeps its noted start.
    if (failMaps) return nullptr;
    // The pointer is taken to be already advanced by o, so subtracting o gives the buffer's first
    // byte: a map at offset 256 returning start + 256 is stored as start.
    void* p = inner_->Map(b, t, o, n);
    // The no-device buffer is one block of CPU memory: remember where it starts.
    if (p != nullptr) mapped_[b] = static_cast<uint8_t*>(p) - o;
    return p;
  }
  void Unmap(GpuBuffer* b) override { inner_->Unmap(b); }
  void UpdateBuffer(GpuBuffer* b, const void* d, int32_t n) override { inner_->UpdateBuffer(b, d, n); }
  void UpdateTexture(GpuTexture* t, int32_t l, int32_t x, int32_t y, int32_t w, int32_t h,
                     const void* d, int32_t p) override {
    inner_->UpdateTexture(t, l, x, y, w, h, d, p);
  }
  void CopyToStaging(GpuTexture* s, GpuTexture* t, int32_t x, int32_t y, int32_t w, int32_t h) override {
    inner_->CopyToStaging(s, t, x, y, w, h);
  }
  int32_t MapStaging(GpuTexture* s, const uint8_t** d, int32_t* p) override {
    return inner_->MapStaging(s, d, p);
  }
  void UnmapStaging(GpuTexture* s) override { inner_->UnmapStaging(s); }
  void Resolve(GpuTexture* d, GpuTexture* s) override { inner_->Resolve(d, s); }
  void Flush() override { inner_->Flush(); }
  int32_t ResizeBackBuffer(int32_t w, int32_t h) override { return inner_->ResizeBackBuffer(w, h); }
  int32_t BackBufferWidth() const override { return inner_->BackBufferWidth(); }
  int32_t BackBufferHeight() const override { return inner_->BackBufferHeight(); }
  int32_t Present(int32_t interval) override {
    return presentResult != kGpuOk ? presentResult : inner_->Present(interval);
  }

  int32_t draws = 0;
  int32_t indexedDraws = 0;
  int32_t lastDrawVertices = -1;  // vertex (or index) count of the latest draw
  int32_t lastVertexOffset = -1;  // byte offset of the latest vertex-buffer bind

  // One draw as the device read it: topology, vertex stride and the vertex bytes.
  struct DrawnVertices {
    int32_t topology;
    int32_t stride;
    // Packed without gaps: with stride 20, 120 bytes are 6 vertices.
    std::vector<uint8_t> bytes;
  };
  // Takes effect from the next draw. Nothing here empties drawn, so a test that wants only later
  // draws clears it first.
  bool recordDraws = false;
  // Every draw made while recordDraws is on; an indexed draw as the vertices its indices name,
  // in index order.
  std::vector<DrawnVertices> drawn;

 private:
  // Copies n consecutive vertices. A draw with no vertices, or from a buffer with no noted start,
  // adds nothing to drawn although draws still counts it, so the two can differ.
  void Record(int32_t n, int32_t first) {
    auto it = mapped_.find(vertexBuffer_);
    if (it == mapped_.end() || n <= 0) return;
    // With bind offset 64, first 3 and stride 16 the copy starts at byte 64 + 48 = 112, and n = 2
    // takes 32 bytes.
    const uint8_t* start = it->second + lastVertexOffset + static_cast<size_t>(first) * stride_;
    drawn.push_back({topology_, stride_, std::vector<uint8_t>(start, start + static_cast<size_t>(n) * stride_)});
  }

  // Follows each index to its vertex, so the result has the same form as a plain draw. A vertex
  // named twice is stored twice: a quad with indices 0 1 2 2 1 3 gives six vertices, not four.
  void RecordIndexed(int32_t n, int32_t first) {
    auto vertices = mapped_.find(vertexBuffer_);
    auto indices = mapped_.find(indexBuffer_);
    if (vertices == mapped_.end() || indices == mapped_.end() || n <= 0) return;
    const uint8_t* base = vertices->second + lastVertexOffset;
    // Indices are read as 16-bit, hence the factor 2. With indexOffset_ 12 and first 6, reading
    // starts at byte 12 + 12 = 24.
    const uint8_t* index = indices->second + indexOffset_ + static_cast<size_t>(first) * 2;
    DrawnVertices d{topology_, stride_, {}};
    for (int32_t i = 0; i < n; ++i) {
      uint16_t k;
      // memcpy reads the index without needing an address aligned for uint16_t.
      std::memcpy(&k, index + static_cast<size_t>(i) * 2, 2);
      // Indices count from the bound vertex offset, not from the buffer's start.
      const uint8_t* v = base + static_cast<size_t>(k) * stride_;
      d.bytes.insert(d.bytes.end(), v, v + stride_);
    }
    drawn.push_back(std::move(d));
  }

  std::unique_ptr<GpuDevice> inner_;
  // The pointers are not owned, and recording reads through them after Unmap, so a bound buffer
  // must still exist when it is drawn.
  std::map<GpuBuffer*, uint8_t*> mapped_;
  GpuBuffer* vertexBuffer_ = nullptr;
  int32_t stride_ = 0;
  GpuBuffer* indexBuffer_ = nullptr;
  int32_t indexOffset_ = 0;
  int32_t topology_ = 0;
};

}  // namespace test
