// Loaded by WebKit into each web process, and into no other process, at its start: before the
// process loads any page.
//
// Run by root, the web process is root inside bubblewrap's namespaces (no user namespace is made),
// so it gives up root for the unprivileged account first, after opening the folders bubblewrap
// made root's alone above what it mounted; one that cannot must not load a page, and ends (WebKit
// then reports it as crashed).
//
// The pictures a web process decodes and draws (video frames, deck pages, canvases) are a few
// megabytes each. Left to its sliding threshold, glibc puts such blocks in its heaps once one has
// been freed, and a heap keeps every page it has touched: the Stage's web process then grows with
// each video and deck shown. Blocks from their own mapping go back the moment they are freed.

#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstdlib>

#include "platform/sandbox_folders.h"
#include "platform/web_process_malloc.h"
#include "platform/web_process_privileges.h"

namespace {

// GStreamer keeps its plugin registry in the user's cache folder, which the web process no longer
// reaches once it is nobody (root's cache folder is root's alone): each web process would scan
// every plugin again, seconds, before its first video. It reads the registry while still root;
// WebKit's own initialisation later finds GStreamer ready.
void read_media_registry() {
  using InitCheck = gboolean (*)(int*, char***, GError**);
  if (const auto init = reinterpret_cast<InitCheck>(dlsym(RTLD_DEFAULT, "gst_init_check"))) {
    init(nullptr, nullptr, nullptr);
  }
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  if (halvex::holds_root_power()) {
    halvex::open_sandbox_parent_folders();
    read_media_registry();
    if (const auto failure = halvex::give_up_root(halvex::unprivileged_account())) {
      std::fprintf(stderr, "Halvex Presenter: %s.\n", failure->c_str());
      std::abort();
    }
  }
  if (halvex::sets_mmap_threshold(std::getenv("GLIBC_TUNABLES"))) return;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(halvex::kWebProcessMmapThreshold));
}
