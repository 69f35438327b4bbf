// Registration of the asynchronous buffer built-ins (buffer_save_async, buffer_load_async and
// the buffer_async_group_ calls).
#pragma once

void BufferAsync_RegisterBuiltins();
