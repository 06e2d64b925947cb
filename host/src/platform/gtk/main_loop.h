#pragma once
// Posting work to the GTK main thread, and running tasks on worker threads.

#include <atomic>
#include <functional>

#include "platform/services.h"

namespace halvex::gtk {

// Runs work on the default main context, always deferred (never inline, even on the main thread),
// so a caller never re-enters itself.
class GlibUiThread final : public UiThread {
 public:
  void post(std::function<void()> work) override;
};

// One detached thread per task: the asynchronous commands are few and some (downloads) run long,
// so a pool would only add a queue.
class ThreadTaskRunner final : public TaskRunner {
 public:
  void spawn(std::function<void()> work) override;
  int active() const { return active_.load(); }

 private:
  std::atomic<int> active_{0};
};

}  // namespace halvex::gtk
