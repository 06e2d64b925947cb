/*
 * Answers the framework's own commands and routes shortcut presses back to pages. A command's
 * short name, such as "emit", is what argument errors quote. Each registered accelerator is mapped
 * to the label of the window that registered it. That map decides which single window gets a
 * press, and which grabs release_window lets go when that window's page ends.
 */
#include "platform/gtk/command_router.h"

#include <stdexcept>

#include "platform/app_config.h"
#include "platform/command_args.h"
#include "platform/gtk/web_app.h"

namespace halvex::gtk {

namespace {

constexpr const char* kShortcutEvent = "global-shortcut";

// The command's own name as the texts quote it: "plugin:event|emit" → "emit".
std::string short_name(const std::string& name) {
  // For example, "plugin:global-shortcut|register" gives "register"; a name with no bar is
  // returned whole.
  auto bar = name.find('|');
  return bar == std::string::npos ? name : name.substr(bar + 1);
}

// The argument under `key` must be a string; read_argument is given the command's short name along
// with the key.
std::string need_text(const std::string& command, const Json& args, const std::string& key) {
  return read_argument(command, args, key, [](const Json& v) { return read_string(v); });
}

std::vector<std::string> need_texts(const std::string& command, const Json& args,
                                    const std::string& key) {
  return read_argument(command, args, key, [](const Json& v) {
    // A value that is not an array fails with "invalid type: …, expected a sequence"; an array
    // element that is not a string fails inside read_string.
    if (!v.is_array())
      throw ReadError("invalid type: " + describe_unexpected(v) + ", expected a sequence");
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(read_string(e));
    return out;
  });
}

}  // namespace

CommandRouter::CommandRouter(WebApp& app, UiThread& ui, HostCommands host_commands)
    : app_(app),
      ui_(ui),
      host_commands_(std::move(host_commands)),
      shortcuts_([this](const std::string& accelerator) { on_press(accelerator); }) {}

void CommandRouter::handle(const std::string& label, const std::string& name, const Json& args,
                           Reply reply) {
  // rfind from position 0 is a prefix test: only names that start with "plugin:" take this branch.
  if (name.rfind("plugin:", 0) == 0) {
    if (label != config::kMainLabel && label != config::kStageLabel) {
      reply(CommandResult::failure(name + " not allowed on window \"" + label + "\""));
      return;
    }
    CommandResult result;
    // Any throw from the argument readers or GlobalShortcuts becomes a failure, so the reply is
    // always answered exactly once.
    try {
      result = framework(label, name, args);
    } catch (const std::exception& e) {
      result = CommandResult::failure(e.what());
    }
    reply(std::move(result));
    return;
  }
  // host_commands_ may be empty; a false answer means it left the reply alone, so the not-found
  // reply below is the only one.
  if (host_commands_ && host_commands_(label, name, args, reply)) return;
  reply(CommandResult::failure(command_not_found_text(name)));
}

CommandResult CommandRouter::framework(const std::string& label, const std::string& name,
                                       const Json& args) {
  const std::string command = short_name(name);
  if (name == "plugin:event|emit") {
    const std::string event = need_text(command, args, "event");
    // A request with no payload emits null.
    const Json payload = args.contains("payload") ? args.at("payload") : Json(nullptr);
    app_.emit(event, payload);
    return CommandResult::success(nullptr);
  }
  if (name == "plugin:global-shortcut|register") {
    // The accelerators are registered in order; if one throws, those before it stay grabbed and
    // mapped, and those after it are not tried.
    for (const auto& accelerator : need_texts(command, args, "shortcuts")) {
      shortcuts_.register_shortcut(accelerator);
      // This entry is written only after the grab succeeded, because register_shortcut throws on
      // any failure, a duplicate included.
      shortcut_window_[accelerator] = label;
    }
    return CommandResult::success(nullptr);
  }
  if (name == "plugin:global-shortcut|unregister") {
    for (const auto& accelerator : need_texts(command, args, "shortcuts")) {
      shortcuts_.unregister_shortcut(accelerator);
      shortcut_window_.erase(accelerator);
    }
    return CommandResult::success(nullptr);
  }
  if (name == "plugin:global-shortcut|unregister_all") {
    shortcuts_.unregister_all();
    shortcut_window_.clear();
    return CommandResult::success(nullptr);
  }
  if (name == "plugin:global-shortcut|is_registered") {
    return CommandResult::success(shortcuts_.is_registered(need_text(command, args, "shortcut")));
  }
  return CommandResult::failure(command_not_found_text(name));
}

void CommandRouter::release_window(const std::string& label) {
  // erase returns the next iterator, so entries can be removed while the map is being walked.
  for (auto it = shortcut_window_.begin(); it != shortcut_window_.end();) {
    if (it->second == label) {
      try {
        shortcuts_.unregister_shortcut(it->first);
      } catch (const std::exception&) {
        // Only accelerators that were registered are listed, so their text parses.
      }
      it = shortcut_window_.erase(it);
    } else {
      ++it;
    }
  }
}

void CommandRouter::on_press(const std::string& accelerator) {
  // The press reaches the window whose page registered the shortcut.
  auto it = shortcut_window_.find(accelerator);
  // A press for an accelerator that is no longer mapped is dropped.
  if (it == shortcut_window_.end()) return;
  // For example, it sends {"shortcut":"CommandOrControl+B","state":"Pressed"} as "global-shortcut"
  // to the registering window only.
  Json payload = Json::object();
  payload["shortcut"] = accelerator;
  payload["state"] = "Pressed";
  app_.emit_to(it->second, kShortcutEvent, payload);
}

}  // namespace halvex::gtk
