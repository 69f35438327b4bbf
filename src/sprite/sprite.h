// The sprite record: one sprite asset's frames (as texture-page entries, and for sprites made at
// run time as frame bitmaps and the textures made from them), its collision masks, origin,
// bounding box, frame speed, kind and nine-slice settings.
//
// Invariants:
// - a sprite read from the data file has 'frames' pointing into the file image ('owns_frames'
//   false) and no bitmaps or textures of its own;
// - a sprite made or changed at run time keeps one bitmap per frame, one texture per bitmap and
//   its own page entries ('owned_frames', 'owns_frames' true), each covering its whole texture;
// - 'masks' is empty or holds masks of width x height bytes; one mask serves every frame when
//   there are fewer masks than frames (a frame picks mask frame mod the mask count).
// The counts of the arrays are the vectors' sizes. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sprite/bitmap32.h"
#include "sprite/texture_table.h"

class CInstance;
class TBitmap;
class IBitmapLoader;
struct VectorData;

constexpr int32_t kSpriteTypeBitmap = 0;
constexpr int32_t kSpriteTypeVector = 1;
constexpr int32_t kSpriteTypeSkeleton = 2;
// The frame count of a skeleton sprite: its frames come from its animations.
constexpr int32_t kSkeletonFrameCount = 0x7FFFFFFF;

constexpr int32_t kBBoxModeAutomatic = 0;
constexpr int32_t kBBoxModeFullImage = 1;
constexpr int32_t kBBoxModeManual = 2;

// One collision mask: width x height bytes, row-major, 1 solid and 0 empty.
struct SpriteMask {
  std::vector<uint8_t> pixels;
};

// Shapes a collision mask can be made in (sprite_collision_mask's kind).
constexpr int32_t kMaskKindPrecise = 0;
constexpr int32_t kMaskKindRectangle = 1;
constexpr int32_t kMaskKindEllipse = 2;
constexpr int32_t kMaskKindDiamond = 3;

// A rectangle in room pixels for the precise tests: an instance's bounding box or a shape's
// bounds (left <= right, top <= bottom).
struct SpriteRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

class CDS_List;
class CNineSliceData;
class Sprite_GCProxy;

class CSprite {
 public:
  CSprite() = default;
  CSprite(const CSprite&) = delete;
  CSprite& operator=(const CSprite&) = delete;
  virtual ~CSprite() { Free(); }

  // ---- Record upkeep ----
  // Releases everything the sprite holds and restores the defaults, except the frame speed and
  // its unit, the rotated-box switch and the per-frame-mask switch. Every loader starts here.
  void Free();
  // Attaches a nine-slice object (null detaches it). The collector owns the object: the sprite's
  // proxy keeps it reachable while it is attached, and the previous one is left to the collector.
  void SetNineSlice(CNineSliceData* data);

  // ---- Frames, bitmaps and textures ----
  // Frees the built masks.
  void ClearMasks();
  // Frees every frame texture (entries become -1; the array stays).
  void FreeTextures();
  // One texture per frame bitmap (a sprite drawing from data-file pages keeps them).
  void CreateTextures();
  // Own page entries, one per bitmap, each covering its whole texture.
  void BuildOwnedFrames();
  // Rebuilds frame bitmaps from the texture pages; false for a non-bitmap sprite or a failed
  // read-back (the bitmaps made so far stay).
  bool BitmapsFromTextures();
  // A new 32-bit copy of frame 'frame''s bitmap, or null.
  std::unique_ptr<TBitmap> FrameToTBitmap(int32_t frame) const;

  // ---- Masks and box ----
  // Unpacks the data file's packed masks on first use.
  void EnsureMasks();
  // Precise masks from the frame bitmaps (alpha not 0 is solid).
  void BuildMasksFromBitmaps();
  // Recomputes 'radius' and the bounding box for the current mode.
  void ComputeBoundingBox();
  // The mask used by frame 'frame' (any integer, wrapped), or null when no masks are built.
  const SpriteMask* MaskForFrame(int32_t frame) const;
  // Rebuilds the masks of a bitmap sprite in shape 'kind' (kMaskKind*), a pixel solid when its
  // alpha exceeds 'tolerance' (alpha x 2^24), and sets the box by 'mode' (the rectangle
  // 'rect' for the manual mode, clamped to the frame). Sprites drawing from the data file's
  // pages keep no masks. One mask per frame either way; without 'separate' each frame's mask
  // also holds frame 0's shape.
  void SetCollisionMask(bool separate, int32_t mode, const SpriteRect& rect, int32_t kind,
                        uint32_t tolerance);
  // Fills 'target' from 'bitmap' in shape 'kind', then adds every pixel of 'previous' (may be
  // null).
  void BuildMaskFrame(const SpriteMask* previous, SpriteMask* target, const CBitmap32* bitmap,
                      int32_t mode, int32_t kind, uint32_t tolerance) const;
  // A mode 0 to 2 other than the current one is stored and the box recomputed; else nothing.
  void SetBBoxMode(int32_t mode);
  // Stores the box, only in the manual mode.
  void SetBoundingBox(const SpriteRect& rect);

  // ---- Precise tests ----
  // Called once the instance's bounding box 'box' overlaps the shape. 'frame' is the image
  // index truncated; (x, y) the instance position, the angle in degrees. The point, rectangle,
  // ellipse and line tests take the position and shape rounded to whole pixels. A sprite that
  // asks for masks but has none built is solid everywhere in its box; one without frames is
  // never hit.
  bool CollidePoint(int32_t frame, const SpriteRect& box, float x, float y, float xscale,
                    float yscale, float angle, float px, float py);
  bool CollideRect(int32_t frame, const SpriteRect& box, float x, float y, float xscale,
                   float yscale, float angle, const SpriteRect& rect);
  // 'rect' is the ellipse's bounding rectangle.
  bool CollideEllipse(int32_t frame, const SpriteRect& box, float x, float y, float xscale,
                      float yscale, float angle, const SpriteRect& rect);
  // x1 <= x2, the line already clipped to the box.
  bool CollideLine(int32_t frame, const SpriteRect& box, float x, float y, float xscale,
                   float yscale, float angle, float x1, float y1, float x2, float y2);
  // Instance against instance with unrounded positions: this sprite as drawn by the first,
  // 'other' by the second. The default mode's sampling at pixel centres.
  bool CollideSprite(int32_t frame1, const SpriteRect& box1, float x1, float y1, float xscale1,
                     float yscale1, float angle1, CSprite* other, int32_t frame2,
                     const SpriteRect& box2, float x2, float y2, float xscale2, float yscale2,
                     float angle2);
  // The same in the collision-compatibility mode: whole pixels of inclusive boxes.
  bool CollideSpriteOption(int32_t frame1, const SpriteRect& box1, float x1, float y1,
                           float xscale1, float yscale1, float angle1, CSprite* other,
                           int32_t frame2, const SpriteRect& box2, float x2, float y2,
                           float xscale2, float yscale2, float angle2);

  // ---- Loading ----
  // The pixels of 'pixels' (width x height words) cut into 'imageCount' frames.
  bool LoadFromPixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t imageCount,
                      bool precise, bool transparent, bool smooth, int32_t xOrigin,
                      int32_t yOrigin, bool path32);
  bool LoadFromJPEGData(const uint8_t* data, uint32_t length, int32_t imageCount, bool precise,
                        bool transparent, bool smooth, int32_t xOrigin, int32_t yOrigin,
                        bool path32);
  bool LoadFromGIFData(const uint8_t* data, uint32_t length, int32_t imageCount, bool precise,
                       bool transparent, bool smooth, int32_t xOrigin, int32_t yOrigin,
                       bool path32);
  bool LoadFromPNGData(const uint8_t* data, uint32_t length, int32_t imageCount, bool precise,
                       bool transparent, bool smooth, int32_t xOrigin, int32_t yOrigin,
                       bool path32);
  // Decodes 'data' by its first bytes (FF D8 FF: JPEG, "GIF8": GIF, 89 "PNG": PNG); false for
  // any other signature or a failed decode.
  bool LoadFromImageData(const uint8_t* data, uint32_t length, int32_t imageCount, bool precise,
                         bool transparent, bool smooth, int32_t xOrigin, int32_t yOrigin,
                         bool path32);
  // A skeleton (".json") or an image file, read through the sandbox. 'preload' is not used.
  bool LoadFromFile(const char* path, int32_t imageCount, bool precise, bool transparent,
                    bool smooth, bool preload, int32_t xOrigin, int32_t yOrigin, bool path32);
  // Cuts the loader's first image into 'imageCount' frames.
  void LoadStrip(const IBitmapLoader& loader, bool transparent, bool smooth, int32_t imageCount,
                 bool path32);
  // One frame from 'bitmap'; keeps the sprite's name and index.
  void LoadFromBitmap(TBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload,
                      int32_t xOrigin, int32_t yOrigin, bool path32);

  // ---- Copies and edits ----
  // Whether every frame has its bitmap: false for a sprite drawing from the data file's pages,
  // which must be duplicated before its frames can be edited.
  bool HasFrameBitmaps() const;
  // Becomes a deep copy of the bitmap sprite 'source' (frames, size, origin, box, flags,
  // nine-slice settings); a source of another kind leaves this sprite unchanged. Name, index,
  // speed and kind are not copied. Shared data-file page entries stay shared.
  void CopyFrom(const CSprite& source);
  // Appends copies of 'source''s frames, each resized to this sprite's size by nearest pixel;
  // a sprite with no frames takes the source's size. Reported and refused when either sprite
  // lacks frame bitmaps.
  void Merge(const CSprite& source);
  // Appends one frame converted from 'bitmap' and resized to the sprite's size (a sprite with no
  // frames takes the bitmap's size). The caller makes sure the sprite has its frame bitmaps.
  void AddFrameFromBitmap(TBitmap* bitmap, bool transparent, bool smooth, bool path32);
  // Each frame n's alpha becomes at most the brightness of 'source''s frame (n mod its frame
  // count). Reported and refused when either sprite draws from the data file's pages; the box
  // and masks are kept.
  void SetAlphaFromSprite(const CSprite& source);

  // ---- Drawing (bodies in the drawing subsystem) ----
  // Angles in degrees; colours 0xBBGGRR words; frames wrap (-1 is the last frame).
  void Draw(float frame, float x, float y, float xscale, float yscale, float angle,
            uint32_t colour, float alpha) const;
  void DrawSimple(int32_t frame, float x, float y) const;
  void DrawInstance(CInstance* instance) const;
  void DrawInstanceSimple(CInstance* instance) const;
  void DrawGeneral(int32_t frame, float left, float top, float width, float height, float x,
                   float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                   uint32_t c3, uint32_t c4, float alpha) const;
  void DrawPart(int32_t frame, float left, float top, float width, float height, float x,
                float y, float xscale, float yscale, uint32_t colour, float alpha) const;
  void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3,
               float x4, float y4, uint32_t colour, float alpha) const;
  void DrawStretched(int32_t frame, float x, float y, float width, float height,
                     uint32_t colour, float alpha) const;
  void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled,
                 bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                 uint32_t colour, float alpha) const;
  // The frame's page entry (or, without 'frames', its texture index as a pointer-sized
  // integer); -1 for vector sprites and sprites with no frames.
  intptr_t GetTexturePageEntry(int32_t frame) const;

  // ---- Frame queries ----
  // The used rectangle (left, top, right, bottom) of frame 'frame' (0 .. count - 1): its page
  // entry's trimmed image, else its bitmap's opaque pixels; all 0 for a frame outside the sprite
  // or one with neither. A vector frame gives its timeline bounds (all 0 without vector data).
  std::array<float, 4> GetFrameRect(int32_t frame) const;
  // The slot search under the point (x, y) of a skeleton sprite drawn by 'instance', into
  // 'list'. False unless an instance and a list are given and the sprite is a skeleton sprite;
  // the runner has no skeleton runtime, so no skeleton sprite holds data to pose and search:
  // false then too, the list left as it was.
  bool SkeletonFindSlots(CInstance* instance, float x, float y, CDS_List* list) const;

  // ---- Fields ----
  std::vector<SpriteMask> masks;
  std::vector<std::unique_ptr<CBitmap32>> bitmaps;
  std::vector<int32_t> textures;            // texture-table indices, -1 = none
  std::vector<TexturePageEntry*> frames;    // one per frame; null entries allowed
  std::vector<TexturePageEntry> owned_frames;  // what 'frames' points to when 'owns_frames'
  bool has_frames = false;                  // 'frames' is set (it may still be empty)
  const uint8_t* packed_masks = nullptr;    // inside the data file image
  const char* name = nullptr;               // shared with the sprite list's name
  CNineSliceData* nineslice = nullptr;     // owned by the collector
  Sprite_GCProxy* gc_proxy = nullptr;      // keeps 'nineslice' reachable; null without one
  int32_t bbox_mode = kBBoxModeAutomatic;
  float bbox_left = 0.0f, bbox_top = 0.0f, bbox_right = 0.0f, bbox_bottom = 0.0f;
  int32_t num_subimages = 0;
  int32_t width = 1, height = 1;
  int32_t xoffset = 0, yoffset = 0;
  int32_t radius = 0;
  int32_t index = 0;
  int32_t num_packed_masks = 0;
  float playback_speed = 30.0f;
  int32_t playback_speed_type = 0;
  int32_t type = kSpriteTypeBitmap;
  bool vector_from_file = false;
  std::shared_ptr<VectorData> vector_data;  // vector sprites: shapes and timeline, else null
  bool use_mask = true;
  bool rotated_bbox = false;
  bool masks_built = false;
  bool transparent = true;
  bool smooth = false;
  bool preload = true;
  bool per_frame_masks = true;
  bool owns_frames = false;

 private:
  // Points 'frames' at 'owned_frames'.
  void BindOwnedFrames();
  // The proxy forgets the sprite and leaves the global container; 'gc_proxy' becomes null.
  void DetachGCProxy();
  // Lets go of the nine-slice object (deleted only while the collector is off) and the proxy.
  void ReleaseNineSlice();
};

// The sprite's bounding box (left, top, right, bottom) scaled by |xscale| and |yscale| relative to
// its origin, without rotation; an enabled nine-slice stretches only its centre band. Negative
// scales mirror the box (the edge that was the left one truncated toward zero); with 'compat'
// (the game's collision-compatibility option) right and bottom are 1 less.
std::array<float, 4> CollisionMask_BoundingBox(const CSprite& sprite, float xscale, float yscale,
                                               bool compat);

// Whether the sprite has a nine-slice record that is enabled.
bool Sprite_HasEnabledNineSlice(const CSprite& sprite);

// Bytes of one packed mask of a width x height frame in the data file (0 for an empty frame).
int64_t Sprite_PackedMaskBytes(int32_t width, int32_t height);
// The largest distance from the origin (xoffset, yoffset) to a corner of a width x height frame,
// each corner's distance rounded up first.
int32_t Sprite_CornerRadius(int32_t width, int32_t height, int32_t xoffset, int32_t yoffset);
