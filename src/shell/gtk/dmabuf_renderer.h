#pragma once

// WebKitGTK draws through its DMA-BUF renderer, which sets up GL in the UI
// process before it starts the first web process, even with hardware
// acceleration off, where nothing of that set-up is used: without a render
// node (Compositing::off) it only puts the first page off, by 55 to 80 ms on
// a machine without a GPU. The engine takes the choice only from the
// environment (WEBKIT_DISABLE_DMABUF_RENDERER), read when its first view is
// made. This can go once the engine skips that set-up itself when
// acceleration is off.

#include "shell/gtk/compositing.h"

namespace talvane::shell::gtk {

// Whether the renderer's set-up is wasted here: compositing is off, and
// `environment` (entries NAME=value, ending with a null pointer) holds no
// WEBKIT_ variable, since a user who sets any of the engine's variables
// chooses its renderer for themselves.
bool dmabuf_renderer_is_wasted(Compositing compositing, const char* const* environment);

// Turns the renderer off for this process and its engine where it is
// wasted, and for no program this process starts. Call it before any other
// thread runs.
void skip_wasted_dmabuf_renderer();

}  // namespace talvane::shell::gtk
