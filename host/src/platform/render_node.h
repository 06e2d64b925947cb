#pragma once
// Whether this machine has a graphics device WebKit can draw with: a DRM render node (renderD*)
// in the given folder that this process may open for reading and writing. Without one, WebKit's
// accelerated compositing runs on Mesa's software rasteriser, which is slower than drawing on the
// processor directly: a full-screen picture reached the screen about twice as late.

#include <filesystem>

namespace halvex {

bool has_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace halvex
