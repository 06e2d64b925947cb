/*
 * Both runners pass their work through run_guarded, which prints any exception to stderr and lets
 * nothing propagate. For posted work, the callable is boxed on the heap and given to a
 * default-priority idle source, which runs it once. Spawned work runs on a new detached thread.
 */
#include "platform/gtk/main_loop.h"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

namespace halvex::gtk {

namespace {

// Nothing may unwind into GLib's C frames: that would end the program.
void run_guarded(const std::function<void()>& work, const char* where) {
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[presenter] %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "[presenter] %s failed\n", where);
  }
}

}  // namespace

void GlibUiThread::post(std::function<void()> work) {
  // release hands the box to GLib; the destroy notify deletes it once the source is gone, even if
  // the source is removed before it runs.
  auto* heap = std::make_unique<std::function<void()>>(std::move(work)).release();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        run_guarded(*static_cast<std::function<void()>*>(data), "work on the main loop");
        // Returning G_SOURCE_REMOVE makes each posted job run only once.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void ThreadTaskRunner::spawn(std::function<void()> work) {
  std::thread([work = std::move(work)] { run_guarded(work, "a task"); }).detach();
}

}  // namespace halvex::gtk
