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
#include <system_error>
#include <thread>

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

// GStreamer reads a plugin the first time a video needs it, on the page's own thread: the first
// video a web process plays waits for its decoder's libraries (libav alone, 36 MB and 130 ms on a
// quiet machine) to be read and linked, a second and more on a busy one, while the Stage can show
// neither the new item nor black in time. They are read in the background as the process starts.
void preload_media_plugins() {
  using InitCheck = gboolean (*)(int*, char***, GError**);
  using LoadByName = void* (*)(const char*);
  using Unref = void (*)(void*);
  const auto init = reinterpret_cast<InitCheck>(dlsym(RTLD_DEFAULT, "gst_init_check"));
  const auto load = reinterpret_cast<LoadByName>(dlsym(RTLD_DEFAULT, "gst_plugin_load_by_name"));
  const auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "gst_object_unref"));
  if (!init || !load || !unref) return;
  try {
    std::thread([init, load, unref] {
      if (!init(nullptr, nullptr, nullptr)) return;
      // What WebKit plays the program's MP4 (H.264, AAC) and WebM (VP8, VP9, Opus, Vorbis) with; a
      // plugin this machine lacks is skipped.
      for (const char* name : {"coreelements", "typefindfunctions", "playback", "isomp4",
                               "matroska", "videoparsersbad", "audioparsers", "libav", "vpx",
                               "opus", "vorbis", "videoconvertscale", "audioconvert",
                               "audioresample", "volume", "app", "autodetect", "pulseaudio"}) {
        if (void* plugin = load(name)) unref(plugin);
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without the thread, the first video reads its plugins itself.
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
  // Only once root is given up: a thread started before would keep root's capabilities.
  preload_media_plugins();
  if (halvex::sets_mmap_threshold(std::getenv("GLIBC_TUNABLES"))) return;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(halvex::kWebProcessMmapThreshold));
}
