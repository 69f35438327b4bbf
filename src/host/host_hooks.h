// The host layer's entries in the hooks tables of the layers below it.
#pragma once

// Fills the platform hooks the host serves: the message pump for waits and the crash reports'
// save directory. Called once, early in start-up, and by test fixtures that need them.
void Host_InstallHooks();
