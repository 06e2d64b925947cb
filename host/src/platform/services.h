#pragma once
// The narrow seam between the host's commands and the desktop platform (windows, events,
// threads, secrets). Command bodies and the dispatcher see only these interfaces; the GTK/WebKit
// layer under platform/gtk implements them. Nothing outside platform/gtk includes a GTK header.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

using Json = nlohmann::ordered_json;

// The answer to one command: a JSON value, or one sentence of failure text.
struct CommandResult {
  bool ok = true;
  Json value;         // when ok
  std::string error;  // when !ok

  static CommandResult success(Json v) { return {true, std::move(v), {}}; }
  static CommandResult failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// One-shot reply channel; may be called from any thread (the platform hops to the UI thread).
using Reply = std::function<void(CommandResult)>;

// Runs work on the UI (main) thread; safe to call from any thread.
class UiThread {
 public:
  virtual ~UiThread() = default;
  virtual void post(std::function<void()> work) = 0;
};

// Runs work on a worker thread (the asynchronous commands).
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void spawn(std::function<void()> work) = 0;
};

// Delivers an event to every window; safe to call from any thread.
class EventBus {
 public:
  virtual ~EventBus() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

// The operating system's credential store, one entry per key under the application's service.
// Failures throw std::runtime_error carrying the one-sentence text for the page.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual std::optional<std::string> get(const std::string& key) = 0;
  virtual void set(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
  // Opens the connection to the store ahead of the first call; failures wait for that call.
  virtual void prepare() {}
  // Any thread: makes the call in progress, if any, give up soon; later calls are not affected.
  virtual void interrupt() {}
};

// Runs credential-store calls away from the UI thread, since a keyring may prompt or hang. Each
// call's value (or the failure text it throws) reaches its reply, or a failure once a bound passed.
class SecretCalls {
 public:
  using Call = std::function<Json(SecretStore&)>;
  virtual ~SecretCalls() = default;
  virtual void run(Call call, Reply reply) = 0;
};

}  // namespace halvex

namespace halvex {

// The Stage window's five commands, carried out by the window layer. open and close create or
// destroy a window, so they run as deferred main-loop work and answer through the reply then.
class StageControl {
 public:
  virtual ~StageControl() = default;
  virtual void open_stage(Reply reply) = 0;                   // null, or a failure text
  virtual void close_stage(Reply reply) = 0;                  // StageCloseOutcome
  virtual CommandResult set_fullscreen(bool fullscreen) = 0;  // the same boolean, or a failure text
  virtual void mounted() = 0;
  virtual Json window_report() = 0;  // array of StageWindowInfo, sorted by label
};

}  // namespace halvex
