// The particle built-ins of types, systems, particles and emitters: short handlers over the
// engine operations, then the table. Integers are read as int32, reals as floats, flags as
// booleans; only the queries and creations set a result. A bad index does nothing.
#include "draw/particle_builtins.h"

#include <iterator>

#include "draw/particle_system.h"
#include "draw/particle_types.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

// The new type's index goes back as a real. Scripts hand it in again as argument 0 of the other
// part_type calls.
void F_PartTypeCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, ParticleType_Create());
}

// The handler does not test the index itself; like the other setters here it leaves that to the
// engine operation, and it leaves the result untouched.
void F_PartTypeDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_Destroy(ArgGetInt32(argc, args, 0));
}

// The answer is a real 1 or 0, not a boolean value, as in the other exists queries of this table.
void F_PartTypeExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, ParticleType_Exists(ArgGetInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_PartTypeClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_Clear(ArgGetInt32(argc, args, 0));
}

// Both arguments are plain integers, so swapping them would still compile; the type index comes
// first throughout the part_type group.
void F_PartTypeShape(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetShape(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}

// The type and sprite indices come first, then three flags in script order. The flags share one
// C++ type, so the compiler would not notice a changed order.
void F_PartTypeSprite(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetSprite(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetBool(argc, args, 2), ArgGetBool(argc, args, 3), ArgGetBool(argc, args, 4));
}

// Size, speed and direction share one layout, an index and four floats. When copying one of them,
// check the engine call, since the wrong one would compile just as well.
void F_PartTypeSize(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetSize(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2), ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4));
}

void F_PartTypeScale(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetScale(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2));
}

// Both limits are read as int32, so a fractional lifetime cannot reach the engine.
void F_PartTypeLife(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetLife(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2));
}

// Step and death take the same three integers and differ only in the operation they call.
// Arguments 1 and 2 pass through in script order, with no check of either here.
void F_PartTypeStep(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetStep(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2));
}

void F_PartTypeDeath(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetDeath(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2));
}

void F_PartTypeSpeed(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetSpeed(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2), ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4));
}

void F_PartTypeDirection(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetDirection(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2), ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4));
}

// The layout of size, speed and direction with one flag added at the end, which is why its row in
// the table says 6 and not 5.
void F_PartTypeOrientation(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetOrientation(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2), ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4),
                              ArgGetBool(argc, args, 5));
}

// The two values are floats, unlike the integer pairs of life, step and death.
void F_PartTypeGravity(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetGravity(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2));
}

// Colours of a type are passed on as signed int32, while F_PartParticlesCreateColour converts its
// colour to uint32_t.
void F_PartTypeColourMix(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetColourMix(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2));
}

// Six integers follow the index. F_PartTypeColourHsv reads exactly the same layout, so only the
// engine call tells the two colour models apart.
void F_PartTypeColourRgb(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetColourRGB(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), ArgGetInt32(argc, args, 3), ArgGetInt32(argc, args, 4), ArgGetInt32(argc, args, 5),
                            ArgGetInt32(argc, args, 6));
}

void F_PartTypeColourHsv(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetColourHSV(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), ArgGetInt32(argc, args, 3), ArgGetInt32(argc, args, 4), ArgGetInt32(argc, args, 5),
                            ArgGetInt32(argc, args, 6));
}

// One, two and three colours have a handler each instead of one that looks at argc, so each has a
// fixed argument count in the table. The alpha handlers are split the same way.
void F_PartTypeColour1(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetColour1(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}

void F_PartTypeColour2(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetColour2(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2));
}

void F_PartTypeColour3(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetColour3(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), ArgGetInt32(argc, args, 3));
}

// Alphas are read as floats, where the matching colour handlers read integers.
void F_PartTypeAlpha1(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetAlpha1(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1));
}

void F_PartTypeAlpha2(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetAlpha2(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2));
}

void F_PartTypeAlpha3(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetAlpha3(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2), ArgGetFloat(argc, args, 3));
}

void F_PartTypeBlend(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleType_SetBlend(ArgGetInt32(argc, args, 0), ArgGetBool(argc, args, 1));
}

// Scripts pass nothing; -1 and true are fixed here, so a script that wants another depth or draw
// order has to set it with a later call.
void F_PartSystemCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, ParticleSystem_Create(-1, true));
}

void F_PartSystemDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleSystem_Destroy(ArgGetInt32(argc, args, 0));
}

void F_PartSystemExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, ParticleSystem_Exists(ArgGetInt32(argc, args, 0)) ? 1.0 : 0.0);
}

// The second argument is fixed to true and cannot be chosen by the script.
void F_PartSystemClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleSystem_Clear(ArgGetInt32(argc, args, 0), true);
}

void F_PartSystemDrawOrder(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleSystem_SetDrawOrder(ArgGetInt32(argc, args, 0), ArgGetBool(argc, args, 1));
}

// The depth passes through a float, so whole numbers are exact only up to 16777216; 16777217 would
// arrive as 16777216.
void F_PartSystemDepth(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleSystem_SetDepth(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1));
}

void F_PartSystemPosition(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleSystem_SetPosition(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2));
}

// Automatic update and automatic drawing are two separate settings, each with its own call, so
// changing one here passes nothing on about the other.
void F_PartSystemAutomaticUpdate(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleSystem_SetAutoUpdate(ArgGetInt32(argc, args, 0), ArgGetBool(argc, args, 1));
}

void F_PartSystemAutomaticDraw(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleSystem_SetAutoDraw(ArgGetInt32(argc, args, 0), ArgGetBool(argc, args, 1));
}

// Acts on the one system named by the script, as does F_PartSystemDrawit; neither loops over the
// systems here.
void F_PartSystemUpdate(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleSystem_Update(ArgGetInt32(argc, args, 0));
}

void F_PartSystemDrawit(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleSystem_DrawIt(ArgGetInt32(argc, args, 0));
}

// The order is system, x, y and then two integers. The position is read as floats, so fractions of
// a pixel are kept.
void F_PartParticlesCreate(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleSystem_CreateParticles(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2), ArgGetInt32(argc, args, 3), ArgGetInt32(argc, args, 4));
}

// The colour sits at argument 4, which pushes the last integer of F_PartParticlesCreate from 4 to
// 5. This handler also goes through Particle_CreateAt instead of ParticleSystem_CreateParticles,
// so a change to one path does not cover the other by itself. The cast to uint32_t keeps the 32
// bits: -1 becomes 4294967295.
void F_PartParticlesCreateColour(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Particle_CreateAt(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2), ArgGetInt32(argc, args, 3),
                    static_cast<uint32_t>(ArgGetInt32(argc, args, 4)), ArgGetInt32(argc, args, 5));
}

void F_PartParticlesClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleSystem_ClearParticles(ArgGetInt32(argc, args, 0));
}

// The count is converted to a real on its way into the result, like the indices returned by the
// create handlers.
void F_PartParticlesCount(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, ParticleSystem_CountParticles(ArgGetInt32(argc, args, 0)));
}

// The argument is the system that will own the emitter. The returned index is not enough alone:
// the other emitter calls take the system first and the emitter second, and only
// F_PartEmitterDestroyAll does with the system.
void F_PartEmitterCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, ParticleEmitter_Create(ArgGetInt32(argc, args, 0)));
}

void F_PartEmitterDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleEmitter_Destroy(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}

void F_PartEmitterDestroyAll(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleEmitter_DestroyAll(ArgGetInt32(argc, args, 0));
}

// Asks about the pair, so the same emitter index can give different answers for different systems.
void F_PartEmitterExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, ParticleEmitter_Exists(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1)) ? 1.0 : 0.0);
}

void F_PartEmitterClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleEmitter_Clear(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}

// The four floats at 2 to 5 stand between two pairs of integers: system and emitter before them,
// two settings after them. With 8 arguments it is the longest call in the table.
void F_PartEmitterRegion(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleEmitter_SetRegion(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetFloat(argc, args, 2), ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4), ArgGetFloat(argc, args, 5), ArgGetInt32(argc, args, 6),
                            ArgGetInt32(argc, args, 7));
}

// Burst and stream read the same four integers in the same order; only the operation behind them
// differs.
void F_PartEmitterBurst(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleEmitter_Burst(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), ArgGetInt32(argc, args, 3));
}

void F_PartEmitterStream(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ParticleEmitter_SetStream(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), ArgGetInt32(argc, args, 3));
}

// Each row holds the script name, the handler and the argument count, which is one more than the
// highest index the handler reads; change both together when an argument is added. Names
// containing color also appear with colour and point to the same handler, so a new colour function
// needs two rows. The handlers are local to this source file, so scripts can reach one only
// through a row here.
constexpr BuiltinDef kParticleDefs[] = {

    {"part_type_create", F_PartTypeCreate, 0},

    {"part_type_destroy", F_PartTypeDestroy, 1},

    {"part_type_exists", F_PartTypeExists, 1},

    {"part_type_clear", F_PartTypeClear, 1},

    {"part_type_shape", F_PartTypeShape, 2},

    {"part_type_sprite", F_PartTypeSprite, 5},

    {"part_type_size", F_PartTypeSize, 5},

    {"part_type_scale", F_PartTypeScale, 3},

    {"part_type_life", F_PartTypeLife, 3},

    {"part_type_step", F_PartTypeStep, 3},

    {"part_type_death", F_PartTypeDeath, 3},

    {"part_type_speed", F_PartTypeSpeed, 5},

    {"part_type_direction", F_PartTypeDirection, 5},

    {"part_type_orientation", F_PartTypeOrientation, 6},

    {"part_type_gravity", F_PartTypeGravity, 3},

    {"part_type_color_mix", F_PartTypeColourMix, 3},

    {"part_type_color_rgb", F_PartTypeColourRgb, 7},

    {"part_type_color_hsv", F_PartTypeColourHsv, 7},

    {"part_type_color1", F_PartTypeColour1, 2},

    {"part_type_color2", F_PartTypeColour2, 3},

    {"part_type_color3", F_PartTypeColour3, 4},

    {"part_type_colour_mix", F_PartTypeColourMix, 3},

    {"part_type_colour_rgb", F_PartTypeColourRgb, 7},

    {"part_type_colour_hsv", F_PartTypeColourHsv, 7},

    {"part_type_colour1", F_PartTypeColour1, 2},

    {"part_type_colour2", F_PartTypeColour2, 3},

    {"part_type_colour3", F_PartTypeColour3, 4},

    {"part_type_alpha1", F_PartTypeAlpha1, 2},

    {"part_type_alpha2", F_PartTypeAlpha2, 3},

    {"part_type_alpha3", F_PartTypeAlpha3, 4},

    {"part_type_blend", F_PartTypeBlend, 2},

    {"part_system_create", F_PartSystemCreate, 0},

    {"part_system_destroy", F_PartSystemDestroy, 1},

    {"part_system_exists", F_PartSystemExists, 1},

    {"part_system_clear", F_PartSystemClear, 1},

    {"part_system_draw_order", F_PartSystemDrawOrder, 2},

    {"part_system_depth", F_PartSystemDepth, 2},

    {"part_system_position", F_PartSystemPosition, 3},

    {"part_system_automatic_update", F_PartSystemAutomaticUpdate, 2},

    {"part_system_automatic_draw", F_PartSystemAutomaticDraw, 2},

    {"part_system_update", F_PartSystemUpdate, 1},

    {"part_system_drawit", F_PartSystemDrawit, 1},

    {"part_particles_create", F_PartParticlesCreate, 5},

    {"part_particles_create_color", F_PartParticlesCreateColour, 6},

    {"part_particles_create_colour", F_PartParticlesCreateColour, 6},

    {"part_particles_clear", F_PartParticlesClear, 1},

    {"part_particles_count", F_PartParticlesCount, 1},

    {"part_emitter_create", F_PartEmitterCreate, 1},

    {"part_emitter_destroy", F_PartEmitterDestroy, 2},

    {"part_emitter_destroy_all", F_PartEmitterDestroyAll, 1},

    {"part_emitter_exists", F_PartEmitterExists, 2},

    {"part_emitter_clear", F_PartEmitterClear, 2},

    {"part_emitter_region", F_PartEmitterRegion, 8},

    {"part_emitter_burst", F_PartEmitterBurst, 4},

    {"part_emitter_stream", F_PartEmitterStream, 4},

};

}  // namespace

void Particle_RegisterBuiltins() {
  // The row count is taken from the array, so a new row is registered without a number to update.
  // The table has static storage, so pointers into it stay valid for the whole run.
  CodeRegisterBuiltins(kParticleDefs, std::size(kParticleDefs));
}
