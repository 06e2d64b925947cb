// Loaded by WebKit into each web process, and into no other process: the pictures a web process
// decodes and draws (video frames, deck pages, canvases) are a few megabytes each. Left to its
// sliding threshold, glibc puts such blocks in its heaps once one has been freed, and a heap keeps
// every page it has touched: the Stage's web process then grows with each video and deck shown.
// Blocks from their own mapping go back the moment they are freed.

#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdlib>

#include "platform/web_process_malloc.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  if (halvex::sets_mmap_threshold(std::getenv("GLIBC_TUNABLES"))) return;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(halvex::kWebProcessMmapThreshold));
}
