#include "lib/dispatch.h"

#include <array>
#include <exception>
#include <stdexcept>

#include "platform/sha256.h"
#include "store/blob_commands.h"

namespace halvex {

namespace {

// A request the dispatcher refuses before the body runs; what() is the whole reply text.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string quoted(std::string_view s) { return "`" + std::string(s) + "`"; }

// What a body gets: the command's name, its arguments and the shared state.
struct Request {
  std::string_view name;
  const Json& args;
  Store* store;
  StageControl& stage;

  Store& state() const {
    if (store == nullptr) {
      throw ArgumentError("state not managed for field `state` on command " + quoted(name) +
                          ". You must call `.manage()` before using this command");
    }
    return *store;
  }

  template <typename Read>
  auto arg(std::string_view key, Read read) const {
    return read_argument(name, args, key, read);
  }
  std::string text(std::string_view key) const {
    return arg(key, [](const Json& v) { return read_string(v); });
  }
};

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

enum class Runs { kInline, kSecret, kDownload, kOpenStage, kCloseStage };

using InlineBody = CommandResult (*)(const Request&);
// Reads the arguments now; the call it answers runs on the credential-store worker.
using SecretBody = SecretCalls::Call (*)(const Request&);

}  // namespace

struct Dispatcher::Command {
  std::string_view name;
  Runs runs;
  InlineBody body = nullptr;
  SecretBody secret = nullptr;
};

namespace {

using Command = Dispatcher::Command;

// The sixteen commands. A name is listed here together with what runs it, so none can be known
// without a body.
const std::array<Command, 16> kCommands = {{
    {"blob_list", Runs::kInline,
     [](const Request& r) { return CommandResult::success(blob_list(r.state())); }},
    {"secret_get", Runs::kSecret, nullptr,
     [](const Request& r) -> SecretCalls::Call {
       return [key = r.text("key")](SecretStore& s) {
         const auto value = s.get(key);
         return value ? Json(*value) : Json(nullptr);
       };
     }},
    {"secret_set", Runs::kSecret, nullptr,
     [](const Request& r) -> SecretCalls::Call {
       // The credential store applies its own limits on keys and values.
       return [key = r.text("key"), value = r.text("value")](SecretStore& s) {
         s.set(key, value);
         return Json(nullptr);
       };
     }},
    {"state_read", Runs::kInline,
     [](const Request& r) {
       const auto text = r.state().read_state();
       return CommandResult::success(text ? Json(*text) : Json(nullptr));
     }},
    {"sha256_hex", Runs::kInline,
     [](const Request& r) {
       const Sha256Payload payload = r.arg("payload", read_sha256_payload);
       return CommandResult::success(hex_sha256(std::span(payload.data)));
     }},
    {"state_write", Runs::kInline,
     [](const Request& r) {
       Store& s = r.state();
       s.write_state(r.text("json"));
       return CommandResult::success(nullptr);
     }},
    {"blob_delete", Runs::kInline,
     [](const Request& r) {
       Store& s = r.state();
       blob_delete(s, r.text("handle"));
       return CommandResult::success(nullptr);
     }},
    {"secret_delete", Runs::kSecret, nullptr,
     [](const Request& r) -> SecretCalls::Call {
       return [key = r.text("key")](SecretStore& s) {
         s.remove(key);
         return Json(nullptr);
       };
     }},
    {"stage_mounted", Runs::kInline,
     [](const Request& r) {
       r.stage.mounted();
       return CommandResult::success(nullptr);
     }},
    {"window_report", Runs::kInline,
     [](const Request& r) { return CommandResult::success(r.stage.window_report()); }},
    {"cancel_download", Runs::kInline,
     [](const Request& r) {
       Store& s = r.state();
       s.downloads().cancel(r.text("key"));
       return CommandResult::success(nullptr);
     }},
    {"blob_delete_item", Runs::kInline,
     [](const Request& r) {
       Store& s = r.state();
       return CommandResult::success(blob_delete_item(s, r.text("itemId")));
     }},
    {"download_artifact", Runs::kDownload},
    {"open_stage_window", Runs::kOpenStage},
    {"close_stage_window", Runs::kCloseStage},
    {"stage_set_fullscreen", Runs::kInline,
     [](const Request& r) {
       return r.stage.set_fullscreen(
           r.arg("fullscreen", [](const Json& v) { return read_bool(v); }));
     }},
}};

const Command* find_command(std::string_view name) {
  for (const auto& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

bool is_host_command(std::string_view name) { return find_command(name) != nullptr; }

Dispatcher::Dispatcher(SecretCalls& secrets, StageControl& stage, TaskRunner& tasks, UiThread& ui,
                       EventBus& events)
    : secrets_(secrets), stage_(stage), tasks_(tasks), ui_(ui), events_(events) {}

bool Dispatcher::invoke(const std::string& name, const Json& args, Reply reply,
                        const std::string& window) {
  const Command* command = find_command(name);
  if (command == nullptr) return false;
  // The caller is a GObject callback: nothing may escape into it, and the page must hear back.
  const Reply last_resort = reply;
  try {
    switch (command->runs) {
      case Runs::kInline:
        reply(run_inline(*command, args));
        break;
      case Runs::kSecret:
        run_secret(*command, args, std::move(reply));
        break;
      case Runs::kDownload:
        start_download(args, std::move(reply), window);
        break;
      case Runs::kOpenStage:
      case Runs::kCloseStage:
        defer_stage(command->runs == Runs::kOpenStage, std::move(reply));
        break;
    }
  } catch (const std::exception& e) {
    last_resort(CommandResult::failure(e.what()));
  } catch (...) {
    last_resort(CommandResult::failure("the command failed unexpectedly"));
  }
  return true;
}

CommandResult Dispatcher::run_inline(const Command& command, const Json& args) {
  return guarded([&] { return command.body(Request{command.name, args, store_.load(), stage_}); });
}

void Dispatcher::run_secret(const Command& command, const Json& args, Reply reply) {
  SecretCalls::Call call;
  const CommandResult refused = guarded([&] {
    call = command.secret(Request{command.name, args, store_.load(), stage_});
    return CommandResult::success(nullptr);
  });
  if (!refused.ok) return reply(refused);
  secrets_.run(std::move(call), std::move(reply));
}

void Dispatcher::page_gone(const std::string& window) {
  if (Store* store = store_.load()) store->downloads().cancel_owner(window);
}

void Dispatcher::when_downloads_ended(const std::string& window, std::function<void()> then) {
  Store* store = store_.load();
  if (!store) return ui_.post(std::move(then));
  store->downloads().when_owner_idle(
      window, [&ui = ui_, then = std::move(then)]() mutable { ui.post(std::move(then)); });
}

void Dispatcher::start_download(const Json& args, Reply reply, const std::string& window) {
  // Arguments are read here on the UI thread: a refusal answers at once, and the download is
  // admitted before cancel_download or the page's going away can arrive.
  Store* store = nullptr;
  DownloadRequest request;
  const CommandResult refused = guarded([&]() -> CommandResult {
    const Request r{"download_artifact", args, store_.load(), stage_};
    store = &r.state();
    request = r.arg("request", read_download_request);
    return CommandResult::success(nullptr);
  });
  if (!refused.ok) return reply(refused);
  const Ticket ticket = store->downloads().admit(request.key, window);
  const Reply on_refusal = reply;
  try {
    tasks_.spawn([this, store, ticket, request = std::move(request), reply = std::move(reply)]() {
      CommandResult result = guarded([&]() -> CommandResult {
        if (!download_) throw std::runtime_error("downloads are not available in this build");
        return CommandResult::success(download_(ticket, request, *store, events_));
      });
      // However the body ended, the next download of the key may start.
      store->downloads().release(ticket);
      reply(std::move(result));
    });
  } catch (const std::exception& e) {
    // A task that never starts must not hold up the key's later downloads.
    store->downloads().release(ticket);
    on_refusal(
        CommandResult::failure(std::string("the download could not be started: ") + e.what()));
  }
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
