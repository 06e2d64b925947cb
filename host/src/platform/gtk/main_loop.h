#pragma once
// Posting work to the GTK main thread, and running tasks on worker threads.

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
// so a pool would only add a queue. spawn throws std::system_error when no thread can be started.
class ThreadTaskRunner final : public TaskRunner {
 public:
  void spawn(std::function<void()> work) override;
};

}  // namespace halvex::gtk
