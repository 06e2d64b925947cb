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

#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstdlib>

#include "platform/sandbox_folders.h"
#include "platform/web_process_malloc.h"
#include "platform/web_process_privileges.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  if (halvex::holds_root_power()) {
    halvex::open_sandbox_parent_folders();
    if (const auto failure = halvex::give_up_root(halvex::unprivileged_account())) {
      std::fprintf(stderr, "Halvex Presenter: %s.\n", failure->c_str());
      std::abort();
    }
  }
  if (halvex::sets_mmap_threshold(std::getenv("GLIBC_TUNABLES"))) return;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(halvex::kWebProcessMmapThreshold));
}
