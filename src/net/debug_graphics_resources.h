// The graphics resources of a paused-state reply: which textures and surfaces are alive.
#pragma once

class IBuffer;

// 'wanted': u32 the number of live textures, an s32 texture index each (ascending), then u32 the
// number of surfaces, an s32 surface id and s32 texture index each (ascending by id). Not
// 'wanted': u32 0 and u32 0.
void Debug_WriteGraphicsResources(IBuffer* buffer, bool wanted);
