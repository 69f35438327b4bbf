// The main thread's window-message pump.
#pragma once

// Handles pending window and input events; does nothing while no window exists.
void PumpMessages();
