// The entry layer's own start-up step and the per-frame hand-over of the input block.
#pragma once

// Early platform start-up: zeroes the pending input block and installs the SIGINT/SIGTERM quit
// handlers. (The memory manager is started by the runner's own start-up.)
void PlatformInit();
// Shut-down counterpart of the platform start-up; nothing to release on Linux.
void PlatformShutdownGdiplus();
// Copies the whole pending input block over the current one; called before every frame.
void CopyPendingInputBlock();
