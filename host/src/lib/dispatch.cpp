#include "lib/dispatch.h"

#include <array>
#include <exception>
#include <stdexcept>

#include "lib/sha256.h"
#include "store/blob_commands.h"

namespace halvex {

namespace {

constexpr std::array<std::string_view, 16> kCommands = {
    "blob_list",         "secret_get",        "secret_set",         "state_read",
    "sha256_hex",        "state_write",       "blob_delete",        "secret_delete",
    "stage_mounted",     "window_report",     "cancel_download",    "blob_delete_item",
    "download_artifact", "open_stage_window", "close_stage_window", "stage_set_fullscreen"};

// A request the dispatcher refuses before the body runs; what() is the whole reply text.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string quoted(std::string_view s) { return "`" + std::string(s) + "`"; }

Store& need_state(std::string_view command, Store* store) {
  if (store == nullptr) {
    throw ArgumentError("state not managed for field `state` on command " + quoted(command) +
                        ". You must call `.manage()` before using this command");
  }
  return *store;
}

// Reads the argument `key` with `read`, turning absence and refusals into the dispatcher's texts.
template <typename Read>
auto need_arg(std::string_view command, const Json& args, std::string_view key, Read read) {
  const std::string prefix =
      "invalid args " + quoted(key) + " for command " + quoted(command) + ": ";
  const std::string k(key);
  if (!args.is_object() || !args.contains(k)) {
    throw ArgumentError(prefix + "command " + std::string(command) + " missing required key " + k);
  }
  try {
    return read(args.at(k));
  } catch (const ReadError& e) {
    throw ArgumentError(prefix + e.what());
  }
}

std::string need_text(std::string_view command, const Json& args, std::string_view key) {
  return need_arg(command, args, key, [](const Json& v) { return read_string(v); });
}

// Runs `body`, turning any exception into its failure text.
template <typename Body>
CommandResult guarded(Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return CommandResult::failure(e.what());
  } catch (...) {
    return CommandResult::failure("the command failed unexpectedly");
  }
}

}  // namespace

bool is_host_command(std::string_view name) {
  if (name.size() < 9 || name.size() > 20) return false;
  for (auto c : kCommands) {
    if (c == name) return true;
  }
  return false;
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(SecretStore& secrets, StageControl& stage, TaskRunner& tasks, UiThread& ui,
                       EventBus& events)
    : secrets_(secrets), stage_(stage), tasks_(tasks), ui_(ui), events_(events) {}

bool Dispatcher::invoke(const std::string& name, const Json& args, Reply reply,
                        const std::string& window) {
  if (!is_host_command(name)) return false;
  if (name == "download_artifact") {
    start_download(args, std::move(reply), window);
  } else if (name == "open_stage_window") {
    defer_stage(true, std::move(reply));
  } else if (name == "close_stage_window") {
    defer_stage(false, std::move(reply));
  } else {
    reply(run_inline(name, args));
  }
  return true;
}

CommandResult Dispatcher::run_inline(std::string_view name, const Json& args) {
  return guarded([&]() -> CommandResult {
    Store* store = store_.load();
    if (name == "blob_list") {
      Store& s = need_state(name, store);
      return CommandResult::success(blob_list(s));
    }
    if (name == "secret_get") {
      const std::string key = need_text(name, args, "key");
      const auto value = secrets_.get(key);
      return CommandResult::success(value ? Json(*value) : Json(nullptr));
    }
    if (name == "secret_set") {
      const std::string key = need_text(name, args, "key");
      const std::string value = need_text(name, args, "value");
      // The credential store applies its own limits on keys and values.
      secrets_.set(key, value);
      return CommandResult::success(nullptr);
    }
    if (name == "secret_delete") {
      const std::string key = need_text(name, args, "key");
      secrets_.remove(key);
      return CommandResult::success(nullptr);
    }
    if (name == "state_read") {
      Store& s = need_state(name, store);
      const auto text = s.read_state();
      return CommandResult::success(text ? Json(*text) : Json(nullptr));
    }
    if (name == "state_write") {
      Store& s = need_state(name, store);
      s.write_state(need_text(name, args, "json"));
      return CommandResult::success(nullptr);
    }
    if (name == "sha256_hex") {
      const Sha256Payload payload = need_arg(name, args, "payload", read_sha256_payload);
      return CommandResult::success(hex_sha256(std::span(payload.data)));
    }
    if (name == "blob_delete") {
      Store& s = need_state(name, store);
      blob_delete(s, need_text(name, args, "handle"));
      return CommandResult::success(nullptr);
    }
    if (name == "blob_delete_item") {
      Store& s = need_state(name, store);
      return CommandResult::success(blob_delete_item(s, need_text(name, args, "itemId")));
    }
    if (name == "cancel_download") {
      Store& s = need_state(name, store);
      s.downloads().cancel(need_text(name, args, "key"));
      return CommandResult::success(nullptr);
    }
    if (name == "stage_mounted") {
      stage_.mounted();
      return CommandResult::success(nullptr);
    }
    if (name == "window_report") {
      return CommandResult::success(stage_.window_report());
    }
    if (name == "stage_set_fullscreen") {
      const bool fullscreen =
          need_arg(name, args, "fullscreen", [](const Json& v) { return read_bool(v); });
      return stage_.set_fullscreen(fullscreen);
    }
    return CommandResult::failure(command_not_found_text(name));
  });
}

void Dispatcher::page_gone(const std::string& window) {
  if (Store* store = store_.load()) store->downloads().cancel_owner(window);
}

void Dispatcher::start_download(const Json& args, Reply reply, const std::string& window) {
  constexpr std::string_view kName = "download_artifact";
  // Arguments are read here on the UI thread: a refusal answers at once, and the download is
  // admitted before cancel_download or the page's going away can arrive.
  Store* store = nullptr;
  DownloadRequest request;
  const CommandResult refused = guarded([&]() -> CommandResult {
    store = &need_state(kName, store_.load());
    request = need_arg(kName, args, "request", read_download_request);
    return CommandResult::success(nullptr);
  });
  if (!refused.ok) {
    reply(refused);
    return;
  }
  Ticket ticket = store->downloads().admit(request.key, window);
  // A task that never starts must not hold up the key's later downloads.
  struct Unadmit {
    Store* store;
    Ticket ticket;
    bool armed = true;
    ~Unadmit() {
      if (armed) store->downloads().release(ticket);
    }
  } unadmit{store, ticket};
  tasks_.spawn([this, store, ticket, request = std::move(request), reply = std::move(reply)]() {
    CommandResult result = guarded([&]() -> CommandResult {
      if (!download_) throw std::runtime_error("downloads are not available in this build");
      return CommandResult::success(download_(ticket, request, *store, events_));
    });
    // However the body ended, the next download of the key may start.
    store->downloads().release(ticket);
    reply(std::move(result));
  });
  unadmit.armed = false;
}

void Dispatcher::defer_stage(bool open, Reply reply) {
  // Windows are created and destroyed from the main loop, after this request has returned.
  ui_.post([this, open, reply = std::move(reply)]() {
    try {
      if (open) {
        stage_.open_stage(reply);
      } else {
        stage_.close_stage(reply);
      }
    } catch (const std::exception& e) {
      reply(CommandResult::failure(e.what()));
    }
  });
}

}  // namespace halvex
