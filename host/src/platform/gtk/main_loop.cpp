#include "platform/gtk/main_loop.h"

#include <glib.h>

#include <cstdio>
#include <memory>
#include <thread>

namespace halvex::gtk {

void GlibUiThread::post(std::function<void()> work) {
  auto* heap = std::make_unique<std::function<void()>>(std::move(work)).release();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void ThreadTaskRunner::spawn(std::function<void()> work) {
  ++active_;
  std::thread([this, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[presenter] a task failed: %s\n", e.what());
    }
    --active_;
  }).detach();
}

}  // namespace halvex::gtk
