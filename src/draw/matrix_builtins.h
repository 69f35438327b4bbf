// The script matrices and lights: building and combining 4x4 matrices (script arrays of 16
// numbers, row by row, row vectors, translation in items 12..14), the renderer's world, view and
// projection matrices, a 51-entry stack of matrices the scripts keep for themselves, and the
// eight lights with their ambient colour. Every refused call reports a run-time error and
// writes nothing (no result, no state). Main thread only.
#pragma once

#include <cstdint>

#include "platform/matrix.h"
#include "vm/builtins.h"

// ---- The light table (what user shaders receive) ----
constexpr int32_t kDrawLightCount = 8;
struct DrawLightTable {
  float directions[kDrawLightCount][4] = {};  // travel direction x, y, z and 1; zero for points
  float positions[kDrawLightCount][4] = {};   // x, y, z and range; zero for directional lights
  float colours[kDrawLightCount][4] = {};     // red, green, blue, alpha, each byte / 255
  float enabled[kDrawLightCount] = {};        // 1 on, 0 off
  int32_t types[kDrawLightCount] = {};        // 0 directional, 1 point
  bool lighting = false;                      // draw_set_lighting
  uint32_t ambient = 0xFFFFFFFFu;             // draw_light_define_ambient's colour, as given
};
extern DrawLightTable g_DrawLights;

// ---- The scripts' matrix stack ----
// Entry 'depth' is the top; entry 0 is the identity at start and after a clear.
constexpr int32_t kMatrixStackSize = 51;
struct MatrixStack {
  Matrix44 entries[kMatrixStackSize] = {};
  int32_t depth = 0;
};
extern MatrixStack g_MatrixStack;
// Depth 0 with the identity in entry 0.
void MatrixStack_Clear();

// ---- Handlers, registered by Graphics_RegisterMatrixFunctions ----
void F_MatrixGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixSet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixBuildIdentity(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                           RValue* args);
void F_MatrixBuild(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MatrixBuildLookat(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                         RValue* args);
void F_MatrixBuildProjectionOrtho(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                                  RValue* args);
void F_MatrixBuildProjectionPerspective(RValue& result, CInstance* self, CInstance* other,
                                        int32_t argc, RValue* args);
void F_MatrixBuildProjectionPerspectiveFov(RValue& result, CInstance* self, CInstance* other,
                                           int32_t argc, RValue* args);
void F_MatrixMultiply(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                      RValue* args);
void F_MatrixTransformVertex(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                             RValue* args);
void F_MatrixStackPush(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                       RValue* args);
void F_MatrixStackPop(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                      RValue* args);
void F_MatrixStackSet(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                      RValue* args);
void F_MatrixStackClear(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                        RValue* args);
void F_MatrixStackTop(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                      RValue* args);
void F_MatrixStackIsEmpty(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                          RValue* args);
void F_DrawLightDefineAmbient(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                              RValue* args);
void F_DrawLightDefineDirection(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                                RValue* args);
void F_DrawLightDefinePoint(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                            RValue* args);
void F_DrawLightEnable(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                       RValue* args);
void F_DrawSetLighting(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                       RValue* args);
void F_DrawLightGetAmbient(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                           RValue* args);
void F_DrawLightGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DrawGetLighting(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                       RValue* args);
