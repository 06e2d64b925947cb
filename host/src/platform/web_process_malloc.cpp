#include "platform/web_process_malloc.h"

#include <cstdlib>
#include <string_view>

namespace halvex {

// The pictures a web process decodes and draws (video frames, deck pages, canvases) are a few
// megabytes each. Left to its sliding threshold, glibc puts such blocks in its heaps once one has
// been freed, and a heap keeps every page it has touched: the Stage's web process then grows with
// each video and deck shown. Blocks from their own mapping go back the moment they are freed.
std::string web_process_tunables(const char* inherited) {
  const std::string ours =
      "glibc.malloc.mmap_threshold=" + std::to_string(kWebProcessMmapThreshold);
  const std::string_view given = inherited ? inherited : "";
  if (given.empty()) return ours;
  if (given.find("glibc.malloc.mmap_threshold=") != std::string_view::npos)
    return std::string(given);
  return std::string(given) + ":" + ours;
}

void tune_web_process_malloc() {
  ::setenv("GLIBC_TUNABLES", web_process_tunables(std::getenv("GLIBC_TUNABLES")).c_str(), 1);
}

}  // namespace halvex
