// The buffer_* built-ins over the buffer table (the surface pair and the asynchronous groups are
// registered by their own modules).
#pragma once

// Registers the buffer built-ins in their fixed order.
void Buffer_RegisterBuiltins();
