#pragma once

#include <filesystem>

namespace talvane::shell::gtk {

// How the web engine may draw pages: with its own default, which composites
// on the GPU, or with hardware acceleration off.
enum class Compositing { engine_default, off };

// Without a DRM render node that this process can open for reading and
// writing, the engine composites with software GL, which paints later and
// costs a pulsing dot many times the CPU of drawing without compositing;
// with one, GPU compositing and WebGL are worth keeping.
Compositing compositing_for(const std::filesystem::path& device_folder);

// Where the kernel lists DRM devices: TALVANE_DRI_FOLDER when set and not
// empty (the benchmark measures the other policy on the same machine that
// way), else /dev/dri.
std::filesystem::path render_node_folder();

}  // namespace talvane::shell::gtk
