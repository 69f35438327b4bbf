// The room draw of one frame, in its fixed order: Pre Draw on the screen; each visible view
// through its camera into its port of the application surface (or its own surface) with Draw
// Begin, the layers (or the legacy backgrounds, tiles and instances), Draw End; Post Draw on the
// screen; the application surface into the window; the GUI pass; the cursor.
//
// Newer-behaviour games look through cameras (the default camera stands for the whole target);
// older games set the graphics view area from the view directly and follow their object here.
// The application surface is made by the first draw that wants it and kept between frames; a
// surface that cannot be made (no device) leaves the frame drawing straight to the screen.
#include "room/room_draw.h"

#include <algorithm>
#include <cmath>

#include "data/game_image.h"
#include "draw/cull_rect.h"
#include "draw/draw_depth.h"
#include "draw/draw_hooks.h"
#include "draw/draw_primitives.h"
#include "draw/gpu_state.h"
#include "draw/graphics_frame.h"
#include "draw/graphics_state.h"
#include "draw/sprite_draw.h"
#include "draw/surfaces.h"
#include "host/window.h"
#include "instance/event_dispatch.h"
#include "instance/event_lists.h"
#include "instance/instance_box.h"
#include "instance/object_types.h"
#include "platform/timing.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/render_states.h"
#include "render/vertex_batch.h"
#include "room/background.h"
#include "room/camera.h"
#include "room/layer.h"
#include "room/layer_draw.h"
#include "room/room.h"
#include "room/room_list.h"
#include "room/view_cache.h"
#include "room/window_views.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/instance.h"
#include "vm/environment_variables.h"
#include "vm/errors.h"

// Read afresh on each Display_GetGUIMatrices call. A negative width or height means none was set,
// and the application surface or render size is used instead.
DisplayGuiSettings g_DisplayGuiSettings;
// A running total: Room_DrawView adds the time of its clear and Room_Draw the time of leaving the
// application surface.
int64_t g_RoomDrawClearTimeUs = 0;
int32_t g_CursorFrame = 0;
// Each pointer may be null and is tested before its call. Without particleMaxDepth no particle
// depth enters the merge in DrawDepthOrdered.
RoomDrawHooks g_RoomDrawHooks;

namespace {

// Subtypes of the draw event. They index g_EventCounts and g_EventLists through SingleHandler, so
// they must match the numbers under which the objects' events are listed.
constexpr int32_t kDrawPreDraw = 76, kDrawBegin = 72, kDrawEnd = 73;
constexpr int32_t kDrawPostDraw = 77, kDrawGuiBegin = 74, kDrawGui = 64, kDrawGuiEnd = 75;
// Stands for "no particle depth left". The test is a strict greater-than, so a depth at or below
// this value also counts as none.
constexpr float kNoParticleDepth = -1.0e8f;
// One of these bits is enough to keep an instance from drawing, whatever its visible flag says.
constexpr uint32_t kInstanceFlagsNotDrawn =
    kInstanceFlagDestroyed | kInstanceFlagDeactivated | kInstanceFlagDeferredDestroy;
constexpr int32_t kClearColour = 1;
constexpr int32_t kClearDepthStencil = 2;

bool NewerBehaviour() { return g_GameFile.header.newBehaviour; }

void RenderSize(int32_t* width, int32_t* height) { Graphics_GetRenderSize(width, height); }

CullRect WholeRect(float width, float height) { return {0.0f, 0.0f, width, height}; }

// Set the rectangle through here rather than directly, so that the invalidation is not left out.
void SetCullRect(const CullRect& rect) {
  g_GraphicsState.cullRect = rect;
  Graphics_InvalidateCullRect();
}

bool Drawable(const CInstance* i) {
  return (i->instanceFlags & kInstanceFlagVisible) != 0 &&
         (i->instanceFlags & kInstanceFlagsNotDrawn) == 0;
}

bool Handles(const CInstance* i, int32_t type, int32_t subtype) {
  return i->objectType != nullptr && Object_HasEvent(i->objectType, type, subtype);
}

// The whole-target view: the default camera in newer games, the view area in older ones.
void SetWholeView(float width, float height) {
  if (NewerBehaviour()) {
    Camera_SetupDefaultView(0.0f, 0.0f, width, height, 0.0f);
  } else {
    Graphics_SetViewArea(0.0f, 0.0f, width, height, 0.0f);
  }
}

// ---- Event passes ----

// One pass's shared state: the clear still owed before the first event, and whether the pass
// sets the drawing depth from the layers.
struct EventPass {
  int32_t type;
  int32_t subtype;
  // Dropped by the first event that runs, so a pass clears at most once, and not at all when no
  // handler runs.
  bool clearPending;
  bool setsDepth;
  // Tells the caller whether the owed clear was done. Room_Draw does it itself when this stays
  // false.
  bool cleared = false;

  void Run(CInstance* i) {
    // The clear has to come before the event, or it would wipe out what the first handler drew.
    if (clearPending) {
      Draw_Clear(Window_GetColour());
      clearPending = false;
      cleared = true;
    }
    PerformEventSafe(i, i, type, subtype);
  }
};

// Rooms without layers: every drawable instance handling the event, highest depth first.
void PassInListOrder(CRoom* room, EventPass* pass) {
  for (CInstance* i = room != nullptr ? room->ActiveHead() : nullptr; i != nullptr;) {
    // Read before the event runs, so the walk does not depend on this instance's links after its
    // handler has had a chance to change them.
    CInstance* next = CRoom::ActiveTowardTail(i);
    if (Drawable(i) && Handles(i, pass->type, pass->subtype)) pass->Run(i);
    i = next;
  }
}

// The instance that alone gets this event when only one object type handles it and that type
// has a single instance; null when the pass must walk the layers. '*nothing' is set when no
// live instance handles the event at all.
CInstance* SingleHandler(int32_t type, int32_t subtype, bool* nothing) {
  *nothing = false;
  // Numbers outside the tables leave '*nothing' false, so the caller falls back to the full layer
  // walk instead of reading past the arrays.
  if (type < 0 || type >= kEventListTypes || subtype < 0 || subtype >= kEventListSubtypes) {
    return nullptr;
  }
  const int32_t count = g_EventListCounts[type][subtype];
  const EventList& list = g_EventLists[type][subtype];
  CInstance* first = nullptr;
  bool single = false;
  int32_t counted = 0;
  for (int32_t n = 0; n < count; ++n) {
    const CObjectType* t = Object_Get(list.elements[n]);
    if (t == nullptr || t->ownInstances.First() == nullptr) continue;
    CInstance* i = t->ownInstances.First();
    if ((i->instanceFlags & (kInstanceFlagDestroyed | kInstanceFlagDeferredDestroy)) != 0) {
      continue;
    }
    ++counted;
    first = i;
    // This describes only the last type counted, which is enough because the return also demands
    // that just one type is listed.
    single = t->ownInstances.Count() == 1;
  }
  if (counted == 0) {
    *nothing = true;
    return nullptr;
  }
  // The test is on listed types, not on those with live instances. With two types listed and only
  // one of them populated the answer is null, and the layers are walked.
  return count == 1 && single ? first : nullptr;
}

void PassSingleInstance(CRoom* room, CInstance* i, EventPass* pass) {
  CLayer* layer = Layer_FindById(room, i->layer);
  // Returning here is balanced because Layer_Begin has not run yet. Past this point Layer_End must
  // be reached with the same type, subtype and shader flag.
  if (layer == nullptr || !layer->visible) return;
  const bool shader = Layer_Begin(layer, pass->type, pass->subtype);
  // SingleHandler does not look at the visible or deactivated flags, so the instance is tested
  // here.
  if (Drawable(i) && Handles(i, pass->type, pass->subtype)) {
    if (pass->setsDepth) Layer_SetDrawDepth(layer);
    pass->Run(i);
  }
  Layer_End(layer, shader, pass->type, pass->subtype);
}

// Layer by layer from the deepest; each layer's instance elements lie at the front of its list
// with deactivated instances' elements behind the active ones, so the first deactivated
// instance ends that layer's walk.
void PassByLayers(CRoom* room, EventPass* pass) {
  LayerWalk walk(room);
  while (CLayer* layer = walk.Next()) {
    if (!layer->visible) continue;
    const bool shader = Layer_Begin(layer, pass->type, pass->subtype);
    if (pass->setsDepth) Layer_SetDrawDepth(layer);
    for (CLayerElement* e = layer->elements.first;
         e != nullptr && e->kind == LayerElementKind::Instance;) {
      // Taken before the event for the same reason as in PassInListOrder: the handler may change
      // the list.
      CLayerElement* next = e->next;
      CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
      if (i != nullptr) {
        // The break leaves only the element loop, so Layer_End below still closes the layer.
        if ((i->instanceFlags & kInstanceFlagDeactivated) != 0) break;
        if (Drawable(i) && Handles(i, pass->type, pass->subtype)) pass->Run(i);
      }
      e = next;
    }
    Layer_End(layer, shader, pass->type, pass->subtype);
  }
}

void RunEventPass(const CullRect& rect, EventPass* pass) {
  SetCullRect(rect);
  CRoom* room = Room_Current();
  if (room == nullptr || room->layers.count == 0) {
    PassInListOrder(room, pass);
    return;
  }
  // Both shortcuts skip Layer_Begin and Layer_End for the other layers, so they are taken only
  // while no script instance is set.
  if (g_LayerSystem.scriptInstance == nullptr) {
    bool nothing = false;
    CInstance* single = SingleHandler(pass->type, pass->subtype, &nothing);
    // No event runs on this path, so an owed clear stays owed and the pass reports that it did not
    // clear.
    if (nothing) return;
    if (single != nullptr) {
      PassSingleInstance(room, single, pass);
      return;
    }
  }
  PassByLayers(room, pass);
}

// ---- The legacy depth-ordered pass ----

void DrawTileLegacy(const CRoomTile& t) {
  const CBackground* bg = Background_Get(t.background);
  if (bg == nullptr) return;
  // The far corner of the scaled tile, for the culling test: a tile at x 100, 32 wide and scaled
  // by 2, ends at 164.
  const float x2 = t.x + static_cast<float>(t.width) * t.xScale;
  const float y2 = t.y + static_cast<float>(t.height) * t.yScale;
  if (!CullRect_Touches(Graphics_GetCullRect(), t.x, t.y, x2, y2)) return;
  Background_DrawPart(bg, static_cast<float>(t.left), static_cast<float>(t.top),
                      static_cast<float>(t.width), static_cast<float>(t.height), t.x, t.y,
                      t.xScale, t.yScale, t.blend, t.alpha);
}

CInstance* NextDrawable(CInstance* i) {
  while (i != nullptr && !Drawable(i)) i = CRoom::ActiveTowardTail(i);
  return i;
}

// Gives tiles.size() when no visible tile is left, which DrawDepthOrdered takes as the end of the
// tiles.
size_t NextVisibleTile(const CRoom* room, size_t n) {
  while (n < room->tiles.size() && !room->tiles[n].visible) ++n;
  return n;
}

// Instances, tiles and particle depths merged by decreasing depth; on equal depths an instance
// goes first, then a particle depth, then a tile.
void DrawDepthOrdered(CRoom* room) {
  // Only the head of each source is compared, so the active list and the tiles must already run
  // from high depth to low. Room_Draw sorts the tiles before it draws the views.
  CInstance* inst = NextDrawable(room->ActiveHead());
  size_t tile = NextVisibleTile(room, 0);
  float particle = g_RoomDrawHooks.particleMaxDepth != nullptr ? g_RoomDrawHooks.particleMaxDepth()
                                                               : kNoParticleDepth;
  for (;;) {
    const bool haveParticle = particle > kNoParticleDepth;
    const bool haveTile = tile < room->tiles.size();
    if (inst == nullptr && !haveParticle && !haveTile) break;
    // A source that has run out gets minus infinity, so it loses to each one that still has
    // something to draw.
    const float instDepth = inst != nullptr ? inst->depth : -HUGE_VALF;
    const float tileDepth = haveTile ? room->tiles[tile].depth : -HUGE_VALF;
    const float partDepth = haveParticle ? particle : -HUGE_VALF;
    // Instances at depths 100 and 0 with tiles at 100 and 50 come out as instance 100, tile 100,
    // tile 50, instance 0.
    if (inst != nullptr && instDepth >= partDepth && instDepth >= tileDepth) {
      // The cap keeps the content in front of the backgrounds, which draw at 12000. It changes the
      // drawing depth only: an instance at 15000 is drawn at 11000 but still takes its turn by
      // 15000.
      Draw_SetDepth(std::min(11000.0f, instDepth));
      // The neighbour is read before the draw, which may run the instance's own code. NextDrawable
      // tests the flags afterwards, so changes made by that code count.
      CInstance* next = CRoom::ActiveTowardTail(inst);
      Layer_DrawInstance(inst);
      inst = NextDrawable(next);
    } else if (haveParticle && partDepth >= tileDepth) {
      Draw_SetDepth(std::min(11000.0f, partDepth));
      if (g_RoomDrawHooks.particleDrawAtDepth != nullptr) {
        // The hooks get the uncapped depth, because particleNextDepthBelow searches on from it.
        // That hook must return a lower depth each time, or the loop would not end.
        g_RoomDrawHooks.particleDrawAtDepth(particle);
      }
      particle = g_RoomDrawHooks.particleNextDepthBelow != nullptr
                     ? g_RoomDrawHooks.particleNextDepthBelow(particle)
                     : kNoParticleDepth;
    } else {
      Draw_SetDepth(std::min(11000.0f, tileDepth));
      DrawTileLegacy(room->tiles[tile]);
      tile = NextVisibleTile(room, tile + 1);
    }
  }
  GR_Batch_Flush();
}

void DrawBackgroundSlots(const CRoom* room, const CullRect& rect, bool foreground) {
  for (const CRoomBackground& b : room->backgrounds) {
    if (!b.visible || b.foreground != foreground) continue;
    const CBackground* bg = Background_Get(b.index);
    if (bg == nullptr) continue;
    // The rectangle is passed as a corner and a size, the area that a tiled background has to
    // cover.
    Background_DrawStretched(bg, b.x, b.y, b.xScale, b.yScale, b.hTiled, b.vTiled, rect.left,
                             rect.top, rect.right - rect.left, rect.bottom - rect.top, b.blend,
                             b.alpha);
  }
}

void DrawLegacyContent(CRoom* room, const CullRect& rect) {
  // The background slots lie at 12000, behind the merged content, and the foreground slots at
  // -12000. The final -13000 stays in force for Draw End, since a pass over a room without layers
  // sets no depth of its own.
  Draw_SetDepth(12000.0f);
  DrawBackgroundSlots(room, rect, false);
  DrawDepthOrdered(room);
  Draw_SetDepth(-12000.0f);
  DrawBackgroundSlots(room, rect, true);
  Draw_SetDepth(-13000.0f);
}

// ---- Views ----

// An older game's view follows its object itself, by the cameras' rule.
void FollowOwnTarget(CRoom* room, CView& v) {
  CInstance* i = Camera_FollowedInstance(v.followObject);
  if (i == nullptr) return;
  if ((i->instanceFlags & kInstanceFlagBBoxDirty) != 0) CInstance_ComputeBBox(i);
  // The position is floored first, so an instance at x 100.7 is followed as if it stood at 100.
  v.viewX = Camera_FollowAxis(std::floor(i->x), v.viewX, v.viewWidth,
                              static_cast<float>(v.hBorder), static_cast<float>(v.hSpeed), true,
                              room->width);
  v.viewY = Camera_FollowAxis(std::floor(i->y), v.viewY, v.viewHeight,
                              static_cast<float>(v.vBorder), static_cast<float>(v.vSpeed), true,
                              room->height);
}

// Runs a view's camera begin script and applies it; the camera or null.
CCamera* BeginViewCamera(const CView& v) {
  // A cameraId that names no camera gives null. The matrices then stay as they were and the view
  // is still drawn.
  CCamera* camera = Camera_SetActive(v.cameraId);
  if (camera != nullptr) {
    camera->RunBeginScript();
    camera->Apply();
  }
  return camera;
}

void EndViewCamera(const CView& v) {
  // The camera is looked up again by id because code run while drawing the view may have changed
  // the active one. Setting -1 afterwards leaves no camera active.
  CCamera* camera = Camera_SetActive(v.cameraId);
  if (camera != nullptr) camera->RunEndScript();
  Camera_SetActive(-1);
}

void DrawOneView(const CView& v) {
  bool pushed = false;
  if (v.surfaceId != -1 && Surface_Exists(v.surfaceId)) {
    // Vertices still queued belong to the old target and must be drawn before it changes.
    GR_Batch_Flush();
    if (NewerBehaviour()) Camera_SetActive(v.cameraId);
    // Remembers whether the set worked, so that the reset below has a matching set and the surface
    // stack stays balanced.
    pushed = Surface_SetTarget(0, v.surfaceId);
    Graphics_SetViewport(0, 0, Surface_GetWidth(v.surfaceId), Surface_GetHeight(v.surfaceId));
  } else {
    const ApplicationSurfaceState& a = g_ApplicationSurface;
    // Ports are scaled from port space onto the application surface and truncated. With ports
    // spanning 640 on a surface 1280 wide the scale is 2, and a port at x 320 starts at pixel 640.
    Graphics_SetViewport(static_cast<int32_t>(static_cast<float>(v.portX) * a.portScaleX),
                         static_cast<int32_t>(static_cast<float>(v.portY) * a.portScaleY),
                         static_cast<int32_t>(static_cast<float>(v.portWidth) * a.portScaleX),
                         static_cast<int32_t>(static_cast<float>(v.portHeight) * a.portScaleY));
  }
  if (NewerBehaviour()) {
    BeginViewCamera(v);
  } else {
    Graphics_SetViewArea(v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.angle);
  }
  // The cull rectangle is asked for only after the camera or view area is in place, since it has
  // to describe this view.
  Room_DrawView(Graphics_GetCullRect());
  if (NewerBehaviour()) EndViewCamera(v);
  if (pushed) Surface_ResetTarget();
}

void DrawViews(CRoom* room) {
  if (room != nullptr && room->viewsEnabled) {
    // One clear before all the views, in the window's colour. Doing it inside the loop would erase
    // the views already drawn.
    if (room->clearViewBackground) Draw_Clear(Window_GetColour());
    for (int32_t n = 0; n < kRoomSlotCount; ++n) {
      Room_CurrentView = n;
      if (room->views[n].visible) DrawOneView(room->views[n]);
    }
    GR_Batch_Flush();
    return;
  }
  Room_CurrentView = 0;
  GR_Batch_Flush();
  Graphics_SetViewport(0, 0, Surface_AppWidth, Surface_AppHeight);
  // Without views the whole room is fitted to the whole surface: a 320 by 240 room on a 640 by 480
  // surface is drawn at twice its size. With no room the mapping is one to one.
  const float w = static_cast<float>(room != nullptr ? room->width : Surface_AppWidth);
  const float h = static_cast<float>(room != nullptr ? room->height : Surface_AppHeight);
  SetWholeView(w, h);
  Room_DrawView(Graphics_GetCullRect());
}

// ---- The application surface ----

// Makes, keeps, resizes or frees the application surface for this frame; the frame draws into
// it when it exists.
void PrepareApplicationSurface() {
  ApplicationSurfaceState& a = g_ApplicationSurface;
  int32_t rw = 0, rh = 0;
  RenderSize(&rw, &rh);
  if (!a.enabled) {
    // While the surface is disabled its size follows the render size, so code that reads
    // Surface_AppWidth or Surface_AppHeight still gets usable numbers.
    Surface_AppWidth = rw;
    Surface_AppHeight = rh;
    if (Graphics_ApplicationSurface >= 0 && Surface_Exists(Graphics_ApplicationSurface)) {
      Surface_Free(Graphics_ApplicationSurface, true);
    }
    Graphics_ApplicationSurface = kApplicationSurfaceNone;
    a.inUse = false;
    return;
  }
  // Here inUse still holds the previous frame's answer, so the requested size counts only until a
  // surface is in use. Later changes arrive through Surface_PendingAppSize.
  if (!a.inUse && a.requestedWidth > 0 && a.requestedHeight > 0) {
    Surface_AppWidth = a.requestedWidth;
    Surface_AppHeight = a.requestedHeight;
  }
  // Never sized yet (or sized by no one): the surface starts at the render size.
  if (Surface_AppWidth <= 0 || Surface_AppHeight <= 0) {
    Surface_AppWidth = rw;
    Surface_AppHeight = rh;
  }
  const int32_t id = Graphics_ApplicationSurface;
  if (id < 0 || !Surface_Exists(id)) {
    const int32_t made = Surface_Create(Surface_AppWidth, Surface_AppHeight, -1);
    Graphics_ApplicationSurface = made >= 0 ? made : kApplicationSurfaceNone;
    if (made >= 0) Window_SetBaseSize(Surface_AppWidth, Surface_AppHeight);
  }
  SurfacePendingAppSize& pending = Surface_PendingAppSize;
  // A request waits while there is no surface to resize. It is dropped before the attempt, so a
  // failed resize is not tried again every frame and the old size stays.
  if (pending.pending && Graphics_ApplicationSurface >= 0) {
    pending.pending = false;
    if (Surface_Resize(Graphics_ApplicationSurface, pending.width, pending.height)) {
      Surface_AppWidth = pending.width;
      Surface_AppHeight = pending.height;
    }
  }
  a.inUse = Graphics_ApplicationSurface >= 0;
}

// The GUI pass: window projection, the GUI view, and the three GUI events.
void DrawGuiPass() {
  ApplicationSurfaceState& a = g_ApplicationSurface;
  // Held only around the GUI events. The inGuiPass hook set in RoomDraw_InstallHooks reports it to
  // the drawing code.
  a.inGuiPass = true;
  Display_SetWindowProjection();
  GuiSpace gui;
  // Worked out here as well because Display_SetWindowProjection keeps its own result to itself,
  // and the events need the rectangle for culling.
  Display_GetGUIMatrices(&gui);
  for (int32_t subtype : {kDrawGuiBegin, kDrawGui, kDrawGuiEnd}) {
    Room_DrawEventPass(gui.rect, kEventDraw, subtype);
  }
  a.inGuiPass = false;
}

void DrawCursor() {
  const CSprite* sprite = Sprite_Get(g_CursorSprite);
  if (sprite == nullptr) return;
  int32_t rw = 0, rh = 0;
  RenderSize(&rw, &rh);
  Matrix44 view = kMatrixIdentity;
  // The projection is centred on zero, so window pixels are moved by half the window: in an 800
  // pixel window x 0 lands at -400. Only the view matrix is set here, and the projection is the
  // one DrawGuiPass left, so the cursor has to follow that pass.
  view.At(3, 0) = -static_cast<float>(rw) / 2.0f;
  view.At(3, 1) = -static_cast<float>(rh) / 2.0f;
  view.At(3, 2) = 16000.0f;
  GR_D3D_SetMatrix(0, view.m);
  const bool savedNoCull = Graphics_NoCull;
  // The current cull rectangle is in GUI units while the mouse position is in window pixels, so
  // culling against it could drop a cursor that is on screen.
  Graphics_NoCull = true;
  sprite->Draw(static_cast<float>(g_CursorFrame), static_cast<float>(Window_GetMouseX()),
               static_cast<float>(Window_GetMouseY()), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
  Graphics_NoCull = savedNoCull;
}

}  // namespace

// ---- Event passes ----

void Room_DrawEventPass(const CullRect& rect, int32_t type, int32_t subtype) {
  // No clear is owed, and the layers set the drawing depth.
  EventPass pass{type, subtype, false, true};
  RunEventPass(rect, &pass);
}

bool Room_DrawEventPassClearing(const CullRect& rect, int32_t type, int32_t subtype, bool clear) {
  // Unlike Room_DrawEventPass, this pass leaves the drawing depth alone.
  EventPass pass{type, subtype, clear, false};
  RunEventPass(rect, &pass);
  return pass.cleared;
}

// ---- Views ----

void Room_UpdateViews() {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  if (!room->viewsEnabled) {
    for (int32_t n = 0; n < kRoomSlotCount; ++n) Window_ClearViewRecord(n);
    return;
  }
  // All views are moved before the loop below records them, so the records hold this frame's
  // positions.
  for (int32_t n = 0; n < kRoomSlotCount; ++n) {
    CView& v = room->views[n];
    if (!v.visible) continue;
    if (NewerBehaviour()) {
      // The camera's Update runs with Room_CurrentView naming the view it belongs to.
      Room_CurrentView = n;
      if (CCamera* camera = Camera_Get(v.cameraId)) camera->Update();
      Room_CurrentView = 0;
    } else {
      FollowOwnTarget(room, v);
    }
  }
  // Starting values that the first visible port replaces. With no visible view the maximum stays
  // below the minimum, and the scale below falls back to 1.
  float minX = 999999.0f, minY = 999999.0f, maxX = -999999.0f, maxY = -999999.0f;
  for (int32_t n = 0; n < kRoomSlotCount; ++n) {
    Window_ClearViewRecord(n);
    const CView& v = room->views[n];
    if (!v.visible) continue;
    const float px = static_cast<float>(v.portX), py = static_cast<float>(v.portY);
    const float pw = static_cast<float>(v.portWidth), ph = static_cast<float>(v.portHeight);
    Window_SetViewRecord(n, px, py, pw, ph, v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.angle,
                         v.surfaceId, v.cameraId);
    minX = std::min(minX, px);
    maxX = std::max(maxX, px + pw);
    minY = std::min(minY, py);
    maxY = std::max(maxY, py + ph);
  }
  // No visible view, or ports of no extent: the surface maps onto the target one to one.
  ApplicationSurfaceState& a = g_ApplicationSurface;
  // Two ports side by side, at 0 to 640 and 640 to 1280, span 1280 pixels. A surface 640 wide then
  // gives a scale of 0.5.
  a.portScaleX = maxX > minX ? static_cast<float>(Surface_AppWidth) / (maxX - minX) : 1.0f;
  a.portScaleY = maxY > minY ? static_cast<float>(Surface_AppHeight) / (maxY - minY) : 1.0f;
}

void Room_DrawView(const CullRect& rect) {
  SetCullRect(rect);
  CRoom* room = Room_Current();
  if (room != nullptr) {
    // Either setting causes a clear of depth and stencil, but the colour is cleared only with
    // showColour. With clearDisplayBuffer alone the picture drawn so far is kept.
    int32_t flags = room->clearDisplayBuffer ? kClearDepthStencil : 0;
    if (room->showColour) flags |= kClearColour;
    if (flags != 0) {
      const int64_t t0 = Timing_Time();
      // What is queued was drawn before the clear and must reach the target before it, not after.
      GR_Batch_Flush();
      // The OR makes the colour opaque: 0x0000FF is cleared as 0xFF0000FF.
      GR_D3D_Clear(0xFF000000u | room->colour, 1.0f, flags | kClearDepthStencil);
      g_RoomDrawClearTimeUs += Timing_Time() - t0;
    }
  }
  Room_DrawEventPass(rect, kEventDraw, kDrawBegin);
  if (room != nullptr && room->layers.count > 0) {
    Room_DrawLayers(rect);
  } else if (room != nullptr) {
    DrawLegacyContent(room, rect);
  }
  Room_DrawEventPass(rect, kEventDraw, kDrawEnd);
}

// ---- The frame ----

void Room_Draw() {
  ApplicationSurfaceState& a = g_ApplicationSurface;
  // Has to come first, because it settles inUse and the surface size that the rest of the frame
  // reads.
  PrepareApplicationSurface();
  int32_t rw = 0, rh = 0;
  RenderSize(&rw, &rh);
  const float w = static_cast<float>(rw), h = static_cast<float>(rh);
  Graphics_SetViewport(0, 0, rw, rh);
  SetWholeView(w, h);
  // Pre Draw goes to the screen, where ports are not scaled. Room_UpdateViews sets the real scale
  // later, and leaves 1 when views are off.
  a.portScaleX = 1.0f;
  a.portScaleY = 1.0f;

  CRoom* room = Room_Current();
  const bool clearDisplay = room != nullptr && room->clearDisplayBuffer;
  const bool cleared =
      Room_DrawEventPassClearing(WholeRect(w, h), kEventDraw, kDrawPreDraw, clearDisplay);
  bool clearLater = false;
  // No Pre Draw handler ran, so the screen is still to be cleared. With the application surface in
  // use this waits until the target is the screen again, just before Post Draw.
  if (clearDisplay && !cleared) {
    if (a.inUse) {
      clearLater = true;
    } else {
      Draw_Clear(Window_GetColour());
    }
  }
  // Without a device no target can be set: the frame then draws as without the surface.
  if (a.inUse && !Surface_SetTarget(0, Graphics_ApplicationSurface)) a.inUse = false;
  // Must come before DrawViews, which uses the port scale and the view positions set here.
  Room_UpdateViews();
  if (room == nullptr || room->layers.count == 0) {
    // DrawDepthOrdered merges the tiles in list order and relies on this sort. Rooms with layers
    // do not take that path.
    if (room != nullptr) room->SortTiles();
  }
  DrawViews(room);

  if (a.inUse) {
    const int64_t t0 = Timing_Time();
    Surface_ResetTarget();
    g_RoomDrawClearTimeUs += Timing_Time() - t0;
  }
  Graphics_SetViewport(0, 0, rw, rh);
  Graphics_SetViewArea(0.0f, 0.0f, w, h, 0.0f);
  // Post Draw is again on the screen, so it sees a scale of 1. The views' scale is put back
  // afterwards for the rest of the frame.
  const float savedScaleX = a.portScaleX, savedScaleY = a.portScaleY;
  a.portScaleX = 1.0f;
  a.portScaleY = 1.0f;
  if (clearLater) Draw_Clear(Window_GetColour());
  Room_DrawEventPass(WholeRect(w, h), kEventDraw, kDrawPostDraw);

  // Each surface set during the frame must have been reset by now, or the remaining steps would
  // draw into a leftover target. On an imbalance the application surface, GUI and cursor are
  // skipped for this frame.
  if (Surface_StackDepth() != 0) {
    ReportErrorText("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    return;
  }
  a.portScaleX = savedScaleX;
  a.portScaleY = savedScaleY;
  if (NewerBehaviour()) Draw_SetDepth(0.0f);
  // With autoDraw off the surface is not copied to the window here, and showing it is left to the
  // game's own drawing.
  if (a.autoDraw && a.inUse) {
    Room_DrawApplicationSurface(0.0f, 0.0f, w, h, g_GRDisplay.keepAspect, true);
  }
  DrawGuiPass();
  DrawCursor();
  Room_CurrentView = 0;
}

void Room_DrawApplicationSurface(float x, float y, float width, float height, bool keepAspect,
                                 bool resetStates) {
  // Earlier drawing is flushed under its own states, and the second flush draws the copy before
  // GPUState_ApplyAll brings the game's states back.
  GR_Batch_Flush();
  const int32_t id = Graphics_ApplicationSurface;
  if (Surface_GetTexture(id) < 0) return;
  const float sw = static_cast<float>(Surface_GetWidth(id));
  const float sh = static_cast<float>(Surface_GetHeight(id));
  if (sw <= 0.0f || sh <= 0.0f) return;
  if (resetStates) {
    // With blending and the tests off the copy is opaque, so alpha values left in the surface do
    // not let the screen show through.
    for (int32_t state : {kRSCullMode, kRSZEnable, kRSLighting, kRSFogEnable,
                          kRSAlphaBlendEnable, kRSAlphaTestEnable, kRSStencilEnable}) {
      GR_D3D_SetRenderState(state, 0);
    }
  }
  float left = 0.0f, top = 0.0f, right = width, bottom = height;
  if (keepAspect) {
    // The height the picture would have at full width decides where the bars go. A 640 by 480
    // surface in 1920 by 1080 would need 1440, which is too tall, so it is drawn 1440 wide from x
    // 240 to 1680. A spare height gives bars above and below instead.
    const float fullWidthHeight = width * sh / sw;
    if (height > fullWidthHeight) {
      top = (height - fullWidthHeight) / 2.0f;
      bottom = top + fullWidthHeight;
    } else if (height < fullWidthHeight) {
      left = (width - height * sw / sh) / 2.0f;
      right = left + height * sw / sh;
    }
  }
  Surface_DrawStretched(id, x + left, y + top, right - left, bottom - top, 0xFFFFFF, 1.0f);
  GR_Batch_Flush();
  if (resetStates) GPUState_ApplyAll();
}

// ---- GUI space ----

void Display_GetGUIMatrices(GuiSpace* out) {
  int32_t rw = 0, rh = 0;
  RenderSize(&rw, &rh);
  const float w = static_cast<float>(rw), h = static_cast<float>(rh);
  const bool surface = g_ApplicationSurface.inUse || Surface_Exists(Graphics_ApplicationSurface);
  const DisplayGuiSettings& s = g_DisplayGuiSettings;
  // A size that was set wins, zero included. Next comes the application surface's size, and the
  // render size when there is no surface.
  const float guiW = static_cast<float>(s.width >= 0 ? s.width : surface ? Surface_AppWidth : rw);
  const float guiH =
      static_cast<float>(s.height >= 0 ? s.height : surface ? Surface_AppHeight : rh);
  int32_t l = 0, t = 0, r = 0, b = 0;
  Window_GetAppSurfaceRect(&l, &t, &r, &b);
  GuiSpace& g = *out;
  if (s.maximise) {
    // The GUI's origin goes to the window's top left corner, seen from the centre. The floor keeps
    // it on whole pixels: a width of 801 gives -401.
    g.offsetX = -std::floor(w * 0.5f);
    g.offsetY = -std::floor(h * 0.5f);
    if (s.maximiseOffsetX != kGuiOffsetUnset) g.offsetX += s.maximiseOffsetX;
    if (s.maximiseOffsetY != kGuiOffsetUnset) g.offsetY += s.maximiseOffsetY;
    g.scaleX = s.maximiseScaleX;
    g.scaleY = s.maximiseScaleY;
  } else {
    // A GUI of no size keeps the window's own scale rather than dividing by zero.
    g.scaleX = guiW > 0.0f ? static_cast<float>(r - l) / guiW : 1.0f;
    g.scaleY = guiH > 0.0f ? static_cast<float>(b - t) / guiH : 1.0f;
    // The GUI is stretched over the rectangle the application surface fills, centred in the
    // window. A rectangle 1440 wide with a GUI 640 wide gives a scale of 2.25 and an offset of
    // -720.
    g.offsetX = -static_cast<float>(r - l) * 0.5f;
    g.offsetY = -static_cast<float>(b - t) * 0.5f;
  }
  // The inverse and the rectangle below divide by the scale, so zero is replaced by 1.
  if (g.scaleX == 0.0f) g.scaleX = 1.0f;
  if (g.scaleY == 0.0f) g.scaleY = 1.0f;
  g.view = kMatrixIdentity;
  g.view.At(0, 0) = g.scaleX;
  g.view.At(1, 1) = g.scaleY;
  g.view.At(3, 0) = g.offsetX;
  g.view.At(3, 1) = g.offsetY;
  g.view.At(3, 2) = 16000.0f;
  g.inverse = kMatrixIdentity;
  g.inverse.At(0, 0) = 1.0f / g.scaleX;
  g.inverse.At(1, 1) = 1.0f / g.scaleY;
  // The inverse starts from window pixels counted from the corner, not the centre, hence the extra
  // half width. At width 1920, scale 2.25 and offset -720, pixel 240 maps to GUI x 0.
  g.inverse.At(3, 0) = -(w * 0.5f + g.offsetX) / g.scaleX;
  g.inverse.At(3, 1) = -(h * 0.5f + g.offsetY) / g.scaleY;
  g.inverse.At(3, 2) = -1.0f;
  // The window's edges in GUI units, rounded outwards so that nothing partly visible is culled.
  // The same numbers give -107 to 747, wider than the 640 of the GUI because the side bars count
  // too.
  g.rect.left = std::floor((-w * 0.5f - g.offsetX) / g.scaleX);
  g.rect.right = std::ceil((w * 0.5f - g.offsetX) / g.scaleX);
  g.rect.top = std::floor((-h * 0.5f - g.offsetY) / g.scaleY);
  g.rect.bottom = std::ceil((h * 0.5f - g.offsetY) / g.scaleY);
}

void Display_SetGUIScale() {
  GuiSpace gui;
  Display_GetGUIMatrices(&gui);
  GR_D3D_SetMatrix(0, gui.view.m);
  SetCullRect(gui.rect);
}

void Display_SetWindowProjection() {
  int32_t rw = 0, rh = 0;
  RenderSize(&rw, &rh);
  Graphics_SetViewport(0, 0, rw, rh);
  Matrix44 projection;
  // The negative height turns the y axis over, so y grows downwards. The GUI view's z of 16000
  // puts depth 0 between the near plane at 1 and the far plane at 32000.
  Matrix_BuildOrtho(projection, static_cast<float>(rw), -static_cast<float>(rh), 1.0f, 32000.0f);
  GR_D3D_SetMatrix(1, projection.m);
  // Sets the view matrix and cull rectangle that go with this projection, so callers need only
  // this one call.
  Display_SetGUIScale();
}

// ---- Room start ----

void Room_ComputeViewExtent() {
  const CRoom* room = Room_Current();
  if (room == nullptr) return;
  int32_t width = room->width, height = room->height;
  if (room->viewsEnabled) {
    // The smallest size allowed with views on, which also covers the case of no visible view.
    width = 8;
    height = 8;
    for (const CView& v : room->views) {
      if (!v.visible) continue;
      // The right and bottom port edges count, not the sizes: ports at 0 to 640 and 640 to 1280
      // make 1280.
      width = std::max(width, v.portX + v.portWidth);
      height = std::max(height, v.portY + v.portHeight);
    }
  }
  const int32_t bw = GR_D3D_GetBackBufferWidth(), bh = GR_D3D_GetBackBufferHeight();
  // The back buffer limits the size only when its own size is known, that is positive.
  if (bw > 0) width = std::min(width, bw);
  if (bh > 0) height = std::min(height, bh);
  // The render size is set only when the result differs from the window's base size, so entering a
  // room of the same size changes nothing.
  if (width != Window_GetBaseWidth() || height != Window_GetBaseHeight()) {
    Graphics_SetRenderSize(width, height);
  }
}

void RoomDraw_InstallHooks() {
  // The flag is read at each call of the hook, so the answer follows DrawGuiPass as it sets and
  // clears it.
  g_DrawHooks.inGuiPass = [] { return g_ApplicationSurface.inGuiPass; };
  g_DrawHooks.setWindowProjection = Display_SetWindowProjection;
  WindowViews_InstallHooks();
}
