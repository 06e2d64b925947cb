#pragma once
// The host's command dispatcher: one table of the sixteen command names, each with how it runs
// (inline on the calling thread, on the credential-store worker, as a task, or as main-loop work)
// and its body; the arguments are taken out of the request by key before the body runs, and the
// reply carries the result or the failure text.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "platform/command_args.h"
#include "platform/services.h"
#include "records/records.h"
#include "store/store.h"

namespace halvex {

// The download body, supplied by whoever wires the host (the dispatcher does not link it).
// Runs on a worker thread with the download's ticket in the store's registry; throws an
// exception whose what() is the failure sentence.
using DownloadHook =
    std::function<DownloadOutcome(const Ticket&, const DownloadRequest&, Store&, EventBus&)>;

// True for exactly the sixteen command names (case-sensitive).
bool is_host_command(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(SecretCalls& secrets, StageControl& stage, TaskRunner& tasks, UiThread& ui,
             EventBus& events);

  // The shared store, once set-up has opened it; until then commands that need it answer the
  // "state not managed" text. The store must outlive the dispatcher's tasks.
  void set_store(Store* store) { store_.store(store); }
  // Set before the first request.
  void set_download(DownloadHook hook) { download_ = std::move(hook); }

  // Called on the UI thread for each request from the page of window `window`. Answers false,
  // without touching `reply`, when `name` is not one of the sixteen commands; otherwise takes the
  // request and answers through `reply` exactly once, now or later from another thread. Never
  // throws.
  bool invoke(const std::string& name, const Json& args, Reply reply,
              const std::string& window = {});

  // The page of `window` went away (reloaded, navigated, its window closed): its downloads stop.
  // UI thread.
  void page_gone(const std::string& window);
  // Calls `then` on the UI thread once every download of `window`'s gone page has ended.
  void when_downloads_ended(const std::string& window, std::function<void()> then);

  struct Command;

 private:
  CommandResult run_inline(const Command& command, const Json& args);
  void run_secret(const Command& command, const Json& args, Reply reply);
  void start_download(const Json& args, Reply reply, const std::string& window);
  void defer_stage(bool open, Reply reply);

  SecretCalls& secrets_;
  StageControl& stage_;
  TaskRunner& tasks_;
  UiThread& ui_;
  EventBus& events_;
  std::atomic<Store*> store_{nullptr};
  DownloadHook download_;
};

}  // namespace halvex
